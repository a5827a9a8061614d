include(GoogleTest)
find_package(GTest REQUIRED)

# velmora_add_test(NAME SOURCES... LIBS... [LABELS...]): one test executable, run
# headless: offscreen Qt platform, and the browser sandbox off (tests run as root).
function(velmora_add_test name)
  cmake_parse_arguments(T "" "MAIN" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_MAIN STREQUAL "core")
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/qt_main.cpp)
    target_link_libraries(${name} PRIVATE Qt6::Core)
  elseif(T_MAIN STREQUAL "widgets")
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/qt_main.cpp)
    target_compile_definitions(${name} PRIVATE VELMORA_TEST_WIDGETS)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} velmora_test_support GTest::gtest velmora_flags)
  add_test(NAME ${name} COMMAND ${name})
  set(labels unit ${T_LABELS})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox;LC_ALL=C.UTF-8"
    LABELS "${labels}" TIMEOUT 300)
endfunction()
