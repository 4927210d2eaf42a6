#pragma once
// Helpers for window tests under the offscreen platform (linked through jgb_test_main).
//
//     class MyTest : public support::FormsTest {};          // clean forms, script and end state per case
//     auto* l = support::find<platform::Label>(form, u"Label57"_s);
//     support::click(support::find<QAction>(form, u"Exit"_s));
//     EXPECT_TRUE(support::endsProgram([&] { ... }));      // the explicit end (platform::endProgram)
//     EXPECT_TRUE(support::runUntil([] { return support::programQuit(); }));  // the normal end
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/system/ProgramEnd.h"

#include <QAction>
#include <QApplication>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace support {

// Runs the event loop until cond() holds or timeoutMs have passed; returns cond()'s last value.
bool runUntil(const std::function<bool()>& cond, int timeoutMs = 5000);
// Copies every file below the folder from into the folder to, sub-folders and all (a program folder
// made from the assets).
void copyFolder(const QString& from, const QString& to);

// Runs the pending events (posted events, queued activations, deferred deletes) a few times.
void processEvents();

// The explicit end (platform::endProgram) was called since the last reset.
bool programEnded();
// The normal end (no visible form left) happened since the last reset.
bool programQuit();
void resetEnd();
// Runs f and reports whether it ended the program explicitly; the end's exception stops there.
bool endsProgram(const std::function<void()>& f);

// The named child of root (a form, a control), failing the test when it is missing.
template <class T = QWidget> T* find(const QObject* root, const QString& name) {
    T* c = root ? root->findChild<T*>(name) : nullptr;
    EXPECT_NE(c, nullptr) << "no child named " << name.toStdString();
    return c;
}

// A left-button click in the middle of the widget (press and release), as a user makes it.
void click(QWidget* w);
// A mouse press alone (moving title-less windows, MouseDown handlers).
void press(QWidget* w);
// Triggers a menu entry, as a click on it does.
void click(QAction* a);

// The tests' application: the explicit end throws platform::ProgramEnded in tests, and an event handler
// that ends the program stops here, at the event loop's boundary, as the real process would stop at
// its exit.
class TestApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override;
};

// A window test: scripted dialogs, no forms, no end recorded, before and after each case.
class FormsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace support
