// What the window system shows of the program under a real X server (xvfb-run): the main window's and
// the boxes' titles as the window manager reads them, the boxes' Chinese buttons, the menus' marks
// in every style and their separators, and the program's icon. Screenshots go to the test's own folder
// (support::shotPath) for a look by eye.
#include "XvfbProgram.h"
#include "online/Form11.h"
#include "online/OnLineFrm.h"
#include "online/RegFrm.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/MenuItem.h"
#include "platform/forms/TextBox.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"
#include "records/RecordFile.h"
#include "sheet/Form1.h"
#include "sheet/Form10.h"
#include "sheet/Form12.h"
#include "sheet/Form13.h"
#include "sheet/Form2.h"
#include "sheet/Form5.h"
#include "sheet/Form6.h"
#include "sheet/Form7.h"
#include "sheet/Form8.h"
#include "sheet/Form9.h"
#include "startup/Form3.h"
#include "startup/Form4.h"
#include "startup/Module1.h"
#include "startup/SubMain.h"
#include "support/QtTestSupport.h"
#include "support/WindowSystem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using support::property;
using support::windowSystemTitle;
using support::x11;

void saveScreen(const QString& name) {
    EXPECT_FALSE(support::screenshot(name).isNull()) << name.toStdString();
}

QStringList buttonTexts(const QWidget* box) {
    QStringList out;
    if (auto* bb = box->findChild<QDialogButtonBox*>())
        for (const QAbstractButton* b : bb->buttons())
            out.append(QString(b->text()).remove(u'&'));
    out.sort();
    return out;
}

QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

// What a real box showed while it was open, and the button that closed it.
struct SeenBox {
    QString title;
    QString windowSystemTitle;
    QStringList buttons;
};

// Runs open, which opens a real modal box or window; once it is on the screen (and framed, under a
// window manager) look(box) runs, and the box is closed as with its close box unless look closed it.
void duringModal(const std::function<void()>& open, const std::function<void(QWidget*)>& look) {
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QPointer<QWidget> box = QApplication::activeModalWidget();
        if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        poll.stop();
        EXPECT_TRUE(support::upOnScreen(box)) << "the box did not come up on the screen";
        look(box);
        if (box && box->isVisible())
            box->close();
    });
    poll.start();
    platform::script::end(); // real boxes
    open();
    platform::script::begin();
}

// Runs f, which opens a real modal box or window; once it is on screen it is looked at, photographed,
// and closed with the button whose text starts with closeWith (empty: closed as with its close box).
SeenBox whileBoxIsOpen(const std::function<void()>& f, const QString& shotName, const QString& closeWith) {
    SeenBox seen;
    duringModal(f, [&](QWidget* box) {
        seen.title = box->windowTitle();
        seen.windowSystemTitle = windowSystemTitle(box);
        seen.buttons = buttonTexts(box);
        saveScreen(shotName);
        if (auto* bb = box->findChild<QDialogButtonBox*>(); bb && !closeWith.isEmpty())
            for (QAbstractButton* b : bb->buttons())
                if (QString(b->text()).remove(u'&').startsWith(closeWith)) {
                    b->click();
                    return;
                }
    });
    return seen;
}

// The program up with one named worker, 张三.
sheet::Form1* startWithWorker(XvfbProgram& p) {
    return p.start([](const QString& recordFile) {
        for (const auto& [key, value] : {std::pair{u"当前总子菜单项", u"1"}, std::pair{u"1", u"张三"}})
            ASSERT_EQ(platform::IniFile::write(recordFile, u"多人记工", key, value),
                      platform::IniFile::WriteResult::Ok);
    });
}

// Opens a menu of the menu bar, and its first submenu (多人记工, 数据备份) as well, as a click does.
void openMenu(sheet::Form1* main, QMenu* menu) {
    QMenuBar* bar = main->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(support::runUntil([&] { return menu->isVisible(); })) << menu->title().toStdString();
    for (QAction* a : menu->actions())
        if (a->menu()) {
            menu->setActiveAction(a);
            ASSERT_TRUE(support::runUntil([&] { return a->menu()->isVisible(); })) << a->text().toStdString();
            EXPECT_TRUE(support::upOnScreen(a->menu())) << a->text().toStdString();
            break;
        }
    EXPECT_TRUE(support::upOnScreen(menu)) << menu->title().toStdString();
}

void closeMenus(sheet::Form1* main) {
    for (QMenu* m : main->findChildren<QMenu*>())
        m->hide();
    support::runUntil([&] { return !main->menuBar()->activeAction(); }, 500);
}

// The part of an open menu's entry left of its text, as the screen shows it: where a style draws a
// check box or a mark. Its width is where the text of the plain entry begins.
struct MarkColumn {
    QImage screen;
    QMenu* menu;
    int width = 0;

    MarkColumn(QMenu* m, QAction* plain, QImage shot) : screen(std::move(shot)), menu(m) {
        const QRect row = rowOf(plain);
        const QColor back = screen.pixelColor(row.left() + 3, row.center().y());
        for (int x = row.left() + 3; x < row.right() && !width; ++x)
            for (int y = row.top() + 2; y <= row.bottom() - 2; ++y)
                if (distance(screen.pixelColor(x, y), back) > 90) {
                    width = x - row.left() - 2;
                    break;
                }
    }
    QRect rowOf(QAction* a) const {
        return menu->actionGeometry(a).translated(menu->mapToGlobal(QPoint(0, 0)));
    }
    QImage of(QAction* a) const {
        const QRect row = rowOf(a);
        return screen.copy(row.left() + 3, row.top() + 2, width - 3, row.height() - 4);
    }
    static int distance(const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    }
    // Pixels of the two entries' columns that differ clearly.
    int differing(QAction* a, QAction* b) const {
        const QImage x = of(a), y = of(b);
        int n = 0;
        for (int j = 0; j < std::min(x.height(), y.height()); ++j)
            for (int i = 0; i < x.width(); ++i)
                n += distance(x.pixelColor(i, j), y.pixelColor(i, j)) > 60;
        return n;
    }
};

TEST(WindowSystemCheck, OnlyTickedMenuEntriesShowAMarkInEveryStyle) {
    ASSERT_NE(x11(), nullptr);
    XvfbProgram p;
    sheet::Form1* main = startWithWorker(p);
    ASSERT_NE(main, nullptr);
    // 张三 ticked, then the default worker again; 每日工资计算 switched on and off.
    main->MenuFenye2_Click(2);
    main->MenuFenye2_Click(1);
    auto wage = [&](const QString& on) {
        ASSERT_EQ(platform::IniFile::write(records::recordFilePath(), u"工资"_s, u"是否开启每日工资"_s, on),
                  platform::IniFile::WriteResult::Ok);
        main->RefreshPay();
    };
    ASSERT_EQ(platform::IniFile::write(records::recordFilePath(), u"工资", u"每日工资", u"100"),
              platform::IniFile::WriteResult::Ok);
    auto action = [&](const QString& name) { return support::find<QAction>(main, name); };
    QStringList checkable;
    for (QAction* a : main->findChildren<QAction*>())
        if (a->isCheckable())
            checkable << a->objectName();
    EXPECT_EQ(checkable.join(u' ').toStdString(), "MenuFenye2(1)");

    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    const QString own = qApp->style()->name();
    for (const QString& style : QStyleFactory::keys()) {
        SCOPED_TRACE(style.toStdString());
        QApplication::setStyle(style);
        for (const QString& on : {u"Yes"_s, u"No"_s}) {
            wage(on);
            const bool ticked = on == u"Yes"_s;
            openMenu(main, support::find<QMenu>(main, u"BianJi"_s));
            const MarkColumn edit(support::find<QMenu>(main, u"BianJi"_s), action(u"qcbyjl"_s),
                                  support::screenshot(u"marks-BianJi-"_s + style + u'-' + on));
            closeMenus(main);
            ASSERT_GT(edit.width, 8);
            if (ticked)
                EXPECT_GT(edit.differing(action(u"MeiRiGongZi"_s), action(u"qcbyjl"_s)), 10);
            else
                EXPECT_EQ(edit.differing(action(u"MeiRiGongZi"_s), action(u"qcbyjl"_s)), 0);
        }
        QMenu* file = support::find<QMenu>(main, u"WenJian"_s);
        openMenu(main, file);
        const MarkColumn workers(support::find<QMenu>(main, u"DuoRen"_s), action(u"MenuDadmAdd"_s),
                                 support::screenshot(u"marks-DuoRen-"_s + style));
        closeMenus(main);
        ASSERT_GT(workers.width, 8);
        EXPECT_GT(workers.differing(action(u"MenuFenye2(1)"_s), action(u"MenuDadmAdd"_s)), 10);
        EXPECT_EQ(workers.differing(action(u"MenuFenye2(2)"_s), action(u"MenuDadmAdd"_s)), 0);
    }
    QApplication::setStyle(own);
    main->UnloadMe();
}

// Every window of the program with the border and title-bar buttons its design gives it.
struct Border {
    const char* window;
    std::function<platform::Form*()> make;
    bool titleBar, close, minimise, maximise;
};
const std::vector<Border>& programWindows() {
    static const std::vector<Border> windows = {
        {"Form1", [] { return new sheet::Form1; }, true, true, true, false},
        {"SubMain", [] { return new startup::SubMain; }, false, false, false, false},
        {"Form4", [] { return new startup::Form4; }, false, false, false, false},
        {"Form3", [] { return new startup::Form3; }, false, false, false, false},
        {"Form2", [] { return new sheet::Form2; }, false, false, false, false},
        {"Form5", [] { return new sheet::Form5; }, false, false, false, false},
        {"Form6", [] { return new sheet::Form6; }, true, false, false, false},
        {"Form7", [] { return new sheet::Form7; }, false, false, false, false},
        {"Form12", [] { return new sheet::Form12; }, false, false, false, false},
        {"Form8", [] { return new sheet::Form8; }, true, true, false, false},
        {"Form9", [] { return new sheet::Form9; }, true, true, false, false},
        {"Form10", [] { return new sheet::Form10; }, true, true, false, false},
        {"Form13", [] { return new sheet::Form13; }, true, true, false, false},
        {"OnLineFrm", [] { return new online::OnLineFrm; }, true, true, false, false},
        {"RegFrm", [] { return new online::RegFrm; }, true, true, false, false},
        {"Form11", [] { return new online::Form11; }, true, true, false, false},
    };
    return windows;
}

// Shows a window bare, with a program folder made from the assets: the window manager's activation
// runs none of its handlers.
struct BareWindows {
    BareWindows() {
        support::copyFolder(QStringLiteral(JGB_ASSETS_DIR), program.path());
        platform::setProgramFolder(program.path());
    }
    struct NoActivation : QObject {
        bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::WindowActivate; }
    } noHandlers;
    QTemporaryDir program;

    std::unique_ptr<platform::Form> show(const Border& b) {
        std::unique_ptr<platform::Form> w(b.make());
        w->installEventFilter(&noHandlers);
        w->show();
        EXPECT_TRUE(support::shownAndSettled(w.get()));
        return w;
    }
};

// Every window's border and title-bar buttons as the window manager receives them (_MOTIF_WM_HINTS)
// and, under a window manager, the frame it puts around the window (_NET_FRAME_EXTENTS).
TEST(WindowSystemCheck, EveryWindowsBorderAndTitleBarButtons) {
    ASSERT_NE(x11(), nullptr);
    BareWindows bare;
    const bool managed = !support::windowManager().isEmpty();
    constexpr quint32 kFunctionsGiven = 1, kDecorationsGiven = 2;
    constexpr quint32 kMinimise = 8, kMaximise = 16, kClose = 32, kTitle = 8;
    for (const Border& b : programWindows()) {
        SCOPED_TRACE(b.window);
        const std::unique_ptr<platform::Form> w = bare.show(b);
        const support::MotifHints hints = support::motifHints(w.get());
        ASSERT_TRUE(hints.present);
        // Without a decorations hint the window manager gives its own: a title bar.
        EXPECT_EQ(!(hints.flags & kDecorationsGiven) || (hints.decorations & kTitle), b.titleBar);
        if (b.titleBar) {
            // The buttons: what the window may do, which is what its title bar offers.
            const bool given = hints.flags & kFunctionsGiven;
            EXPECT_EQ(!given || (hints.functions & kClose), b.close);
            EXPECT_EQ(!given || (hints.functions & kMinimise), b.minimise);
            EXPECT_EQ(!given || (hints.functions & kMaximise), b.maximise);
        }
        if (managed) {
            // The window manager's frame: a title bar where the window has one, nothing around a
            // title-less window, and no resizing. (Openbox offers minimise, maximise and close on
            // every window with a title bar whatever the hints say, so its actions are not compared.)
            const QMargins frame = support::frameExtents(w.get());
            EXPECT_EQ(frame.top() > frame.bottom(), b.titleBar) << frame.top() << " " << frame.bottom();
            if (!b.titleBar) {
                EXPECT_EQ(frame, QMargins());
            }
            EXPECT_FALSE(support::allowedActions(w.get()).contains(u"RESIZE"_s)) << "a fixed border";
        }
        saveScreen(u"border-"_s + QString::fromLatin1(b.window));
        w->hide();
    }
}

// What became of a window that the window manager was asked to minimise.
enum class AfterMinimise { NotMinimised, CameBack, StayedMinimised };

AfterMinimise minimiseAndWatch(QWidget* w) {
    const bool seen = support::minimiseAndSeeIt(w);
    const bool back = seen && support::runUntil([&] { return support::shownNormally(w); }, 2000);
    support::windowSystemSettled(); // and it stays
    if (!seen)
        return AfterMinimise::NotMinimised;
    return back && support::shownNormally(w) ? AfterMinimise::CameBack : AfterMinimise::StayedMinimised;
}

std::ostream& operator<<(std::ostream& out, AfterMinimise a) {
    const char* names[] = {"not minimised", "came back", "stayed minimised"};
    return out << names[int(a)];
}

// The window came back from being minimised: on the screen, with the keyboard focus.
void expectBackWithFocus(QWidget* w, const QString& shot) {
    const AfterMinimise after = minimiseAndWatch(w);
    saveScreen(shot);
    ASSERT_EQ(after, AfterMinimise::CameBack);
    EXPECT_TRUE(support::runUntil([&] { return support::hasInputFocus(w); }, 2000)) << "no keyboard focus";
}

// Openbox offers a minimise button on every window with a title bar whatever its hints say. A window
// that has none of its own comes back at once when minimised; the main window, which has one, stays
// minimised.
TEST(WindowSystemCheck, OnlyTheWindowWithAMinimiseButtonStaysMinimised) {
    ASSERT_NE(x11(), nullptr);
    if (support::windowManager().isEmpty())
        GTEST_SKIP() << "no window manager minimises";
    BareWindows bare;
    for (const Border& b : programWindows()) {
        if (b.window == std::string_view("Form7"))
            continue; // the print page prints and unloads itself half a second after it loads
        SCOPED_TRACE(b.window);
        const std::unique_ptr<platform::Form> w = bare.show(b);
        if (b.minimise)
            EXPECT_EQ(minimiseAndWatch(w.get()), AfterMinimise::StayedMinimised);
        else
            expectBackWithFocus(w.get(), u"minimised-"_s + QString::fromLatin1(b.window));
        w->hide();
    }
}

// A form with a minimise button, minimised: showing it again restores it, raised and with the focus.
class Minimisable : public platform::Form {
  public:
    Minimisable() {
        setCaption(u"可最小化"_s);
        setMinButton(true);
        setClientSizeTwips(4500, 2250);
    }
};

TEST(WindowSystemCheck, ShowBringsBackAMinimisedForm) {
    ASSERT_NE(x11(), nullptr);
    if (support::windowManager().isEmpty())
        GTEST_SKIP() << "no window manager minimises";
    QWidget other; // holds the focus meanwhile
    other.setWindowTitle(u"另一个窗口"_s);
    other.resize(300, 200);
    other.show();
    Minimisable& f = platform::form<Minimisable>();
    f.Show();
    ASSERT_TRUE(support::runUntil([&] { return support::shownNormally(&f) && support::hasInputFocus(&f); }));
    ASSERT_EQ(minimiseAndWatch(&f), AfterMinimise::StayedMinimised);
    other.activateWindow();
    ASSERT_TRUE(support::runUntil([&] { return support::hasInputFocus(&other); }, 2000));
    f.Show();
    EXPECT_TRUE(support::runUntil([&] { return support::shownNormally(&f); }, 2000)) << "still minimised";
    EXPECT_TRUE(support::runUntil([&] { return support::hasInputFocus(&f); }, 2000)) << "no keyboard focus";
    saveScreen(u"shown-again"_s);
    f.UnloadMe();
    other.hide();
    support::windowSystemSettled(); // the window manager moves its focus while the other window is there
}

// The help and about windows and the boxes are modal: the program waits on them. Minimised, they come
// back at once; so does the modeless error-code window, and choosing 错误代码详解 again keeps that one
// window.
TEST(WindowSystemCheck, ModalWindowsBoxesAndTheErrorCodesComeBackWhenMinimised) {
    ASSERT_NE(x11(), nullptr);
    if (support::windowManager().isEmpty())
        GTEST_SKIP() << "no window manager minimises";
    XvfbProgram p;
    sheet::Form1* main = startWithWorker(p);
    ASSERT_NE(main, nullptr);
    struct Case {
        const char* shown;
        std::function<void()> open;
    } cases[] = {
        {"BangZhu2", [&] { support::click(support::find<QAction>(main, u"BangZhu2"_s)); }},
        {"GuanYu", [&] { support::click(support::find<QAction>(main, u"GuanYu"_s)); }},
        {"message",
         [] {
             platform::msgBox(u"作者QQ号已复制到剪贴板,可直接粘贴！"_s, platform::MsgButtons::Ok, u"提示"_s);
         }},
        {"input", [&] { support::click(support::find<QAction>(main, u"MenuDadmAdd"_s)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        bool looked = false;
        duringModal(c.open, [&](QWidget* box) {
            looked = true;
            expectBackWithFocus(box, u"minimised-"_s + QString::fromLatin1(c.shown));
        });
        EXPECT_TRUE(looked);
    }

    QAction* errorCodes = support::find<QAction>(main, u"CuoWuText"_s);
    support::click(errorCodes);
    sheet::Form13* codes = nullptr;
    ASSERT_TRUE(support::runUntil([&] {
        return (codes = platform::loadedForm<sheet::Form13>()) && codes->windowHandle() &&
               codes->windowHandle()->isExposed() && !support::frameExtents(codes).isNull();
    }));
    expectBackWithFocus(codes, u"minimised-Form13"_s);
    main->activateWindow();
    ASSERT_TRUE(support::runUntil([&] { return support::hasInputFocus(main); }, 2000));
    support::click(errorCodes);
    EXPECT_EQ(platform::loadedForm<sheet::Form13>(), codes);
    EXPECT_TRUE(support::runUntil([&] { return support::hasInputFocus(codes); }, 2000))
        << "choosing it again brings it to the front";
    codes->UnloadMe();
    main->UnloadMe();
}

// The columns of a window's title bar, as the screen shows it, that hold the title's text: the span
// from the first to the last column unlike the title bar's own colour (taken row by row at the left
// end of the label), between the window icon at the left and the buttons at the right.
int titleTextSpan(const QWidget* w, const QString& shot) {
    const QImage screen = support::screenshot(shot);
    const QRect client = support::screenGeometry(w);
    const QMargins frame = support::frameExtents(w);
    const int top = client.top() - frame.top() + 3, bottom = client.top() - 3;
    const int left = client.left() - frame.left() + 24, right = client.right() + frame.right() - 3 * 18 - 6;
    int first = -1, last = -1;
    for (int x = left; x <= right; ++x)
        for (int y = top; y <= bottom; ++y) {
            const QColor c = screen.pixelColor(x, y), back = screen.pixelColor(left, y);
            if (std::abs(c.red() - back.red()) + std::abs(c.green() - back.green()) +
                    std::abs(c.blue() - back.blue()) >
                100) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    return first < 0 ? 0 : last - first + 1;
}

// Under a window manager, a message box with a short text shows its whole title: the title bar holds
// as much of it as a wide window's title bar does.
TEST(WindowSystemCheck, MessageBoxesAreWideEnoughForTheirTitles) {
    ASSERT_NE(x11(), nullptr);
    if (support::windowManager().isEmpty())
        GTEST_SKIP() << "no window manager draws title bars";
    platform::script::end();
    for (const QString& title : {u"提示"_s, u"警告"_s, u"更新提示"_s, u"数据备份 - 云端备份"_s,
                                 u"数据备份 - 本地同步"_s, u"岚舟记工表"_s}) {
        SCOPED_TRACE(title.toStdString());
        // The title in a wide window.
        QWidget wide;
        wide.setWindowTitle(title);
        wide.setFixedSize(700, 120);
        wide.show();
        ASSERT_TRUE(support::upOnScreen(&wide));
        const int whole = titleTextSpan(&wide, u"title-wide"_s);
        wide.hide();
        ASSERT_GT(whole, 10);

        int shown = -1, width = 0;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->windowHandle()->isExposed())
                return;
            poll.stop();
            EXPECT_TRUE(support::upOnScreen(box));
            shown = titleTextSpan(box, u"title-box"_s);
            width = support::screenGeometry(box).width();
            box->close();
        });
        poll.start();
        platform::msgBox(u"密码错误！"_s, platform::MsgButtons::Ok, title);
        EXPECT_GE(shown, whole - 2) << "the title bar of a box " << width << " pixels wide shows " << shown
                                    << " of the title's " << whole << " pixels";
    }
    platform::script::begin();
}

TEST(WindowSystemCheck, TitlesButtonsMenusAndIcon) {
    ASSERT_NE(QGuiApplication::platformName(), u"offscreen"_s);
    ASSERT_NE(x11(), nullptr);
    XvfbProgram p;
    sheet::Form1* main = startWithWorker(p);
    ASSERT_NE(main, nullptr);

    // The caption exactly, nothing appended.
    EXPECT_EQ(windowSystemTitle(main), u"岚舟记工表 V1.1 正式版 —— [感谢您的支持]"_s);

    // The program's icon on the window, for the window manager and the task bar: our drawing (a green
    // disc marks the first cell of its sheet).
    const QByteArray iconData = property(main, "_NET_WM_ICON", XCB_ATOM_CARDINAL);
    const auto* words = reinterpret_cast<const quint32*>(iconData.constData());
    const qsizetype count = iconData.size() / qsizetype(sizeof(quint32));
    bool found = false;
    for (qsizetype at = 0; at + 2 <= count;) {
        const quint32 w = words[at], h = words[at + 1];
        if (w == 0 || h == 0 || at + 2 + qsizetype(w) * h > count)
            break;
        if (w == 256 && h == 256) {
            const QColor mark = QColor::fromRgba(words[at + 2 + 101 * 256 + 82]);
            EXPECT_LT(mark.red(), 100);
            EXPECT_GT(mark.green(), 130);
            EXPECT_EQ(mark.alpha(), 255);
            found = true;
        }
        at += 2 + qsizetype(w) * h;
    }
    EXPECT_TRUE(found) << "no 256 x 256 icon among " << iconData.size() << " bytes of _NET_WM_ICON";

    // Every menu open, for a look by eye; separators are plain lines.
    for (QMenu* m : main->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            EXPECT_TRUE(!a->isSeparator() || a->text().isEmpty()) << a->objectName().toStdString();
    QMenuBar* bar = main->menuBar();
    for (QAction* top : bar->actions()) {
        openMenu(main, top->menu());
        saveScreen(u"menu-"_s + top->menu()->objectName());
        closeMenus(main);
    }

    // A confirmation box of the program: its own title and 是 / 否.
    const SeenBox warning = whileBoxIsOpen([&] { support::click(support::find<QAction>(main, u"qcbyjl"_s)); },
                                           u"box-warning"_s, u"否"_s);
    EXPECT_EQ(warning.title, u"警告"_s);
    EXPECT_EQ(warning.windowSystemTitle, u"警告"_s);
    EXPECT_EQ(warning.buttons, sorted({u"是(Y)"_s, u"否(N)"_s}));

    // The input box of 新增员工: its own title and 确定 / 取消.
    const SeenBox input = whileBoxIsOpen(
        [&] { support::click(support::find<QAction>(main, u"MenuDadmAdd"_s)); }, u"box-input"_s, u"取消"_s);
    EXPECT_EQ(input.windowSystemTitle, u"新增员工"_s);
    EXPECT_EQ(input.buttons, sorted({u"确定"_s, u"取消"_s}));

    // The save dialog of 保存记录 speaks Chinese as well.
    const SeenBox save =
        whileBoxIsOpen([&] { support::click(support::find<QWidget>(main, u"CommandButton1"_s)); },
                       u"dialog-save"_s, u"取消"_s);
    EXPECT_EQ(save.windowSystemTitle, u"保存记录"_s);
    EXPECT_EQ(save.buttons, sorted({u"保存(S)"_s, u"取消"_s}));

    // The program's own modal windows carry their captions alone.
    struct Window {
        QString menu;
        QString title;
    } windows[] = {
        {u"dayinbenyue"_s, u"打印本月记工情况"_s},
        {u"BangZhu2"_s, u"帮助 - 岚舟记工表"_s},
        {u"GuanYu"_s, u"关于 - 岚舟记工表"_s},
    };
    for (const auto& w : windows) {
        const SeenBox seen = whileBoxIsOpen([&] { support::click(support::find<QAction>(main, w.menu)); },
                                            u"window-"_s + w.menu, {});
        EXPECT_EQ(seen.windowSystemTitle, w.title) << w.menu.toStdString();
    }

    // 密码保护 without a password: the window that sets one, its boxes masked with "*".
    support::click(support::find<QAction>(main, u"MiBao"_s));
    startup::Form3* set = nullptr;
    ASSERT_TRUE(support::runUntil(
        [&] { return (set = platform::loadedForm<startup::Form3>()) && set->isVisible(); }));
    for (platform::TextBox* box : {set->Text1, set->Text2}) {
        auto* line = qobject_cast<QLineEdit*>(box->editor());
        QTest::keyClicks(line, u"abc123"_s);
        EXPECT_EQ(line->displayText(), u"******"_s);
    }
    EXPECT_TRUE(support::upOnScreen(set));
    saveScreen(u"window-Form3"_s);
    set->UnloadMe();

    main->UnloadMe();
}

} // namespace
