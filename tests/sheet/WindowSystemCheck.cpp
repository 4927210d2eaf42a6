// What the window system shows of the program under a real X server (xvfb-run): the main window's and
// the boxes' titles as the window manager reads them, the boxes' Chinese buttons, the menus' ticks and
// separators, and the program's icon. Screenshots go to /tmp/jgb-xvfb-*.png for a look by eye.
#include "XvfbProgram.h"
#include "platform/forms/ComboBox.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/MenuItem.h"
#include "platform/forms/TextBox.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"
#include "records/RecordFile.h"
#include "sheet/Form1.h"
#include "startup/Form3.h"
#include "startup/Module1.h"
#include "support/QtTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace Qt::StringLiterals;

namespace {

xcb_connection_t* x11() {
    auto* x = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->connection() : nullptr;
}

xcb_atom_t atom(const char* name) {
    auto cookie = xcb_intern_atom(x11(), 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(x11(), cookie, nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// The bytes of a window property, as the window manager reads them.
QByteArray property(const QWidget* w, const char* name, xcb_atom_t type) {
    const auto id = static_cast<xcb_window_t>(w->window()->winId());
    auto cookie = xcb_get_property(x11(), 0, id, atom(name), type, 0, 1 << 20);
    xcb_get_property_reply_t* r = xcb_get_property_reply(x11(), cookie, nullptr);
    QByteArray out;
    if (r) {
        out =
            QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        free(r);
    }
    return out;
}

// The title a window manager shows: _NET_WM_NAME (UTF-8), as Qt sets it for every top-level window.
QString windowSystemTitle(const QWidget* w) {
    return QString::fromUtf8(property(w, "_NET_WM_NAME", atom("UTF8_STRING")));
}

void saveScreen(const QString& name) {
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(u"/tmp/jgb-xvfb-"_s + name + u".png"_s)) << name.toStdString();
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

// Runs f, which opens a real modal box or window; once it is on screen it is looked at, photographed,
// and closed with the button whose text starts with closeWith (empty: closed as with its close box).
SeenBox whileBoxIsOpen(const std::function<void()>& f, const QString& shotName, const QString& closeWith) {
    SeenBox seen;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        poll.stop();
        QTest::qWait(200);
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
        box->close();
    });
    poll.start();
    platform::script::end(); // real boxes
    f();
    platform::script::begin();
    return seen;
}

TEST(WindowSystemCheck, TitlesButtonsMenusAndIcon) {
    ASSERT_NE(QGuiApplication::platformName(), u"offscreen"_s);
    ASSERT_NE(x11(), nullptr);
    XvfbProgram p;
    sheet::Form1* main = p.start([](const QString& recordFile) {
        for (const auto& [key, value] : {std::pair{u"当前总子菜单项", u"1"}, std::pair{u"1", u"张三"}})
            ASSERT_EQ(platform::IniFile::write(recordFile, u"多人记工", key, value),
                      platform::IniFile::WriteResult::Ok);
    });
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

    // Menus as drawn: a check box only on the entries the program ticks (the workers, 每日工资计算), plain
    // lines for separators.
    std::set<QString> checkable;
    for (QMenu* m : main->findChildren<QMenu*>())
        for (QAction* a : m->actions()) {
            if (a->isCheckable())
                checkable.insert(a->objectName());
            EXPECT_TRUE(!a->isSeparator() || a->text().isEmpty()) << a->objectName().toStdString();
        }
    EXPECT_EQ(checkable, (std::set<QString>{u"MenuFenye2(1)"_s, u"MenuFenye2(2)"_s, u"MeiRiGongZi"_s}));
    QMenuBar* bar = main->menuBar();
    for (QAction* top : bar->actions()) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
        QMenu* menu = top->menu();
        ASSERT_TRUE(support::runUntil([&] { return menu->isVisible(); })) << top->text().toStdString();
        // The submenu (多人记工, 数据备份) open as well.
        for (QAction* a : menu->actions())
            if (a->menu()) {
                menu->setActiveAction(a);
                ASSERT_TRUE(support::runUntil([&] { return a->menu()->isVisible(); }))
                    << a->text().toStdString();
                break;
            }
        QTest::qWait(200);
        saveScreen(u"menu-"_s + top->menu()->objectName());
        for (QMenu* m : main->findChildren<QMenu*>())
            m->hide();
        support::runUntil([&] { return !menu->isVisible(); });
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
    QTest::qWait(200);
    saveScreen(u"window-Form3"_s);
    set->UnloadMe();

    main->UnloadMe();
}

} // namespace
