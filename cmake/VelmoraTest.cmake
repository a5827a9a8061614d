include(GoogleTest)
find_package(GTest REQUIRED)

# velmora_add_test(NAME SOURCES... LIBS... [LABELS...]): one test executable, run
# headless: offscreen Qt platform, and the browser sandbox off (tests run as root).
function(velmora_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} velmora_test_support GTest::gtest GTest::gtest_main velmora_flags)
  add_test(NAME ${name} COMMAND ${name})
  set(labels unit ${T_LABELS})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox;LC_ALL=C.UTF-8"
    LABELS "${labels}" TIMEOUT 300)
endfunction()
