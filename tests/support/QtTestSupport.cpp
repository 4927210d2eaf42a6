/*
 * Lets tests drive Qt forms and observe the program's end without leaving the test process. Once
 * installEndHooks has run, an end discards the open forms and throws ProgramEnded, which
 * endsProgram catches or, when it rises inside an event, TestApplication::notify swallows. A quit
 * merely sets a flag. The fixture clears both marks before and after a test, so one test's end
 * does not show in the next.
 */
#include "QtTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

namespace support {
namespace {
bool& quitSeen() {
    static bool q = false;
    return q;
}
} // namespace

bool runUntil(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() >= timeoutMs)
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents may leave deleteLater objects waiting, so they are deleted here
        // explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

void copyFolder(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        // Keeps the path below from: with from "/a" and to "/b", "/a/x/y.txt" goes to
        // "/b/x/y.txt". QFile::copy does not overwrite a file already there.
        const QString dst = to + src.mid(from.size());
        QDir().mkpath(QFileInfo(dst).absolutePath());
        QFile::copy(src, dst);
    }
}

void processEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool programEnded() {
    return platform::programEnded();
}
bool programQuit() {
    return quitSeen();
}
void resetEnd() {
    platform::resetProgramEnd();
    quitSeen() = false;
}

bool endsProgram(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::ProgramEnded&) {
        return true;
    }
    // An end swallowed by notify does not reach the catch above, so the platform's own mark is
    // asked as well.
    return platform::programEnded();
}

void click(QWidget* w) {
    if (!w)
        return;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void press(QWidget* w) {
    if (!w)
        return;
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void click(QAction* a) {
    if (a)
        a->trigger();
}

void FormsTest::SetUp() {
    platform::forms::discardAll();
    processEvents();
    platform::script::begin();
    resetEnd();
}

void FormsTest::TearDown() {
    platform::forms::discardAll();
    processEvents();
    resetEnd();
}

// Called by the test main.
bool TestApplication::notify(QObject* receiver, QEvent* e) {
    try {
        return QApplication::notify(receiver, e);
    } catch (const platform::ProgramEnded&) {
        return true;
    }
}

void installEndHooks() {
    platform::setEndHook([] {
        platform::forms::discardAll();
        throw platform::ProgramEnded{};
    });
    platform::setQuitHook([] { quitSeen() = true; });
}

} // namespace support
