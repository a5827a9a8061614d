// Test entry for tests that need a Qt application object: widgets when built with
// VELMORA_TEST_WIDGETS, otherwise a core application.
#ifdef VELMORA_TEST_WIDGETS
#include <QApplication>
using App = QApplication;
#else
#include <QCoreApplication>
using App = QCoreApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv) {
#ifdef VELMORA_TEST_WIDGETS
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    App app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
