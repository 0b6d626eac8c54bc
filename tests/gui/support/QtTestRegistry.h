#pragma once

// Every Qt Test class of this folder is built into one program, which runs
// the class its first argument names (one process per class, as CTest runs
// them). A test file ends with OSTREL_QT_TEST(ClassName) where a program of
// its own would have QTEST_MAIN(ClassName).

#include <QApplication>
#include <QtTest>

namespace ostrel::guitest {

using QtTestRunner = int (*)(int argc, char** argv);

// Adds a class to the program's list; its name must be unique.
bool RegisterQtTest(const char* name, QtTestRunner run);

// What QTEST_MAIN does for one class: its initMain, then the application,
// then the class's slots.
template <class TestClass>
int RunQtTest(int argc, char** argv) {
    QTest::Internal::callInitMain<TestClass>();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace ostrel::guitest

#define OSTREL_QT_TEST(TestClass)                              \
    [[maybe_unused]] static const bool registered##TestClass = \
        ::ostrel::guitest::RegisterQtTest(#TestClass, &::ostrel::guitest::RunQtTest<TestClass>);
