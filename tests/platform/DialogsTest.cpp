/*
 * Checks the message, input and file dialogs in two modes. Between script::begin() and
 * script::end() they take answers from queues and log what they would have shown, so calls return
 * without a user. After script::end() real modal boxes open, and a timer running in the box's own
 * event loop has to act on them. The mode is shared by the whole process, so a test that leaves
 * scripted mode must switch it back on.
 */
#include "platform/forms/Dialogs.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace platform;

// One answer is queued for two questions: the first call uses it up and the second falls back to
// the default for its buttons. Both calls are logged in order.
TEST(Dialogs, ScriptedAnswersAreTakenInOrderAndTextsLogged) {
    script::begin();
    script::answer(MsgResult::Yes);
    EXPECT_EQ(msgBox(u"第一"_s, MsgButtons::YesNo, u"警告"_s), MsgResult::Yes);
    // An empty queue answers the safe way: No for a question.
    EXPECT_EQ(msgBox(u"第二"_s, MsgButtons::YesNo, u"警告"_s), MsgResult::No);
    ASSERT_EQ(script::shown().size(), 2);
    EXPECT_EQ(script::shown()[0].text, u"第一"_s);
    EXPECT_EQ(script::shown()[1].title, u"警告"_s);
}

TEST(Dialogs, InputBoxesAndFileDialogsAnswerFromTheirQueuesAndCancelWhenEmpty) {
    script::begin();
    script::answerInput(u"张三"_s);
    script::answerFile(u"/home/工头/pic.png"_s);
    // The queued answer wins over the default text, which is only recorded in the log.
    EXPECT_EQ(inputBox(u"请输入新员工的姓名："_s, u"新增员工"_s, u"默认"_s), u"张三"_s);
    EXPECT_EQ(inputBox(u"再来一次"_s), QString()) << "an empty queue cancels";
    FileDialogRequest open{u"打开图片"_s, u"图片文件 [.png]|*.png|"_s, {}, {}, {}};
    EXPECT_EQ(openFileDialog(open), u"/home/工头/pic.png"_s);
    FileDialogRequest save{{}, u"Text Files (*.txt)|*.txt"_s, u"3月记工情况.txt"_s, u"/opt/prog"_s, {}};
    // The one queued file answer went to the open dialog, so this save dialog is cancelled and
    // returns an empty string despite its suggested file name.
    EXPECT_EQ(saveFileDialog(save), QString());

    // Input and file dialogs share one log in call order: the two input boxes are entries 0 and 1,
    // then open, then save.
    const auto& d = script::dialogs();
    ASSERT_EQ(d.size(), 4);
    EXPECT_EQ(d[0].kind, ShownDialog::Input);
    EXPECT_EQ(d[0].prompt, u"请输入新员工的姓名："_s);
    EXPECT_EQ(d[0].title, u"新增员工"_s);
    EXPECT_EQ(d[0].defaultText, u"默认"_s);
    EXPECT_EQ(d[2].kind, ShownDialog::Open);
    EXPECT_EQ(d[2].title, u"打开图片"_s);
    EXPECT_EQ(d[3].kind, ShownDialog::Save);
    EXPECT_EQ(d[3].request.fileName, u"3月记工情况.txt"_s);
    EXPECT_EQ(d[3].request.folder, u"/opt/prog"_s);
    EXPECT_TRUE(script::shown().isEmpty()) << "message boxes are logged apart";
}

// A Windows filter alternates label and patterns, separated by bars. Semicolons between patterns
// become spaces in Qt's brackets, a trailing bar adds nothing, and a label without patterns is
// dropped. A label that already ends in its pattern, as in Text Files (*.txt), does not get it
// twice.
TEST(Dialogs, WindowsFiltersBecomeQtNameFilters) {
    struct Case {
        QString windows;
        QStringList qt;
    } cases[] = {
        {u"图片文件 [.jpg][.gif][.bmp]|*.jpg;*.gif;*.bmp|"_s,
         {u"图片文件 [.jpg][.gif][.bmp] (*.jpg *.gif *.bmp)"_s}},
        {u"Text Files (*.txt)|*.txt"_s, {u"Text Files (*.txt)"_s}},
        {u"BMP图片(bmp)|*.bmp|所有文件|*.*"_s, {u"BMP图片(bmp) (*.bmp)"_s, u"所有文件 (*.*)"_s}},
        {u""_s, {}},
        {u"无模式|"_s, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qtNameFilters(c.windows), c.qt) << c.windows.toStdString();
}

// Qt's own Chinese translation is loaded whatever the session's locale: the boxes' standard buttons read
// as on a Chinese desktop, input boxes included.
TEST(Dialogs, StandardButtonsReadChinese) {
    script::begin();
    struct Case {
        MsgButtons buttons;
        QStringList texts;
    } cases[] = {
        {MsgButtons::Ok, {u"确定"_s}},
        {MsgButtons::YesNo, {u"是(Y)"_s, u"否(N)"_s}},
        {MsgButtons::OkCancel, {u"确定"_s, u"取消"_s}},
    };
    for (const auto& c : cases) {
        // Empties the log so that entry 0 belongs to the current case.
        script::clearShown();
        msgBox(u"文字"_s, c.buttons, u"提示"_s);
        ASSERT_EQ(script::shown().size(), 1);
        QStringList texts = script::shown()[0].buttonTexts;
        QStringList expected = c.texts;
        // Both lists are sorted because the order of the buttons depends on the platform style;
        // only the set of texts matters.
        texts.sort();
        expected.sort();
        EXPECT_EQ(texts, expected) << int(c.buttons);
    }
    script::clearShown();
    inputBox(u"请输入新员工的姓名："_s, u"新增员工"_s);
    ASSERT_EQ(script::dialogs().size(), 1);
    QStringList texts = script::dialogs()[0].buttonTexts;
    texts.sort();
    QStringList expected{u"确定"_s, u"取消"_s};
    expected.sort();
    EXPECT_EQ(texts, expected);
}

// A box has no minimise button. Minimised all the same (a window manager may draw the button on every
// window), it comes back at once: the program waits on it.
TEST(Dialogs, ABoxMinimisedComesBackAtOnce) {
    script::end(); // real boxes
    struct Case {
        const char* box;
        std::function<void()> open;
    } cases[] = {
        {"message box", [] { msgBox(u"密码错误！"_s, MsgButtons::Ok, u"提示"_s); }},
        {"input box", [] { inputBox(u"请输入新员工的姓名："_s, u"新增员工"_s); }},
        {"file dialog",
         [] {
             openFileDialog({u"打开图片"_s, u"图片文件 [.png]|*.png|"_s, {}, {}, {}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        bool minimised = false, restored = false;
        // Opening a box blocks until it closes, so the timer is what acts meanwhile: it fires
        // inside the box's nested event loop.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            // The box may not be up yet at an early tick; the next one tries again.
            if (!box || !box->isVisible())
                return;
            if (!minimised) {
                box->setWindowState(box->windowState() | Qt::WindowMinimized);
                minimised = true;
                // Minimising and checking happen in separate ticks, so the event loop can deliver
                // the state change and the box can restore itself in between.
                return;
            }
            poll.stop();
            restored = !box->windowState().testFlag(Qt::WindowMinimized);
            // Closing ends the nested loop and lets open() return; without it the test would hang.
            box->close();
        });
        poll.start();
        c.open();
        EXPECT_TRUE(minimised);
        EXPECT_TRUE(restored);
    }
    // Puts scripted mode back so that later tests in the process do not open real boxes.
    script::begin();
}
