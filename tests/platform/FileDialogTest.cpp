// The real file dialogs under a session whose locale is not Chinese (ctest runs this with LANG and LC_ALL
// set to C.UTF-8): kinds, sizes and dates read Chinese, and no kind or date is cut short in its column or
// out of sight at the dialog's opening size.
#include "platform/forms/Dialogs.h"
#include "support/QtTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace platform;

namespace {
// The dialog's list as a user reads it: one row of texts per entry, keyed by name.
using Rows = QMap<QString, QStringList>;

Rows rowsOf(const QTreeView& list) {
    Rows rows;
    const QAbstractItemModel* m = list.model();
    for (int r = 0; r < m->rowCount(list.rootIndex()); ++r) {
        QStringList texts;
        for (int c = 0; c < m->columnCount(list.rootIndex()); ++c)
            texts.append(m->index(r, c, list.rootIndex()).data().toString());
        rows.insert(texts.constFirst(), texts);
    }
    return rows;
}

// The columns whose texts are wider than the column shows (the view then elides them).
QStringList cutShort(const QTreeView& list) {
    QStringList cut;
    const QAbstractItemModel* m = list.model();
    QStyleOptionViewItem option;
    option.initFrom(&list);
    for (int r = 0; r < m->rowCount(list.rootIndex()); ++r) {
        for (int c = 1; c < m->columnCount(list.rootIndex()); ++c) {
            const QModelIndex i = m->index(r, c, list.rootIndex());
            if (list.itemDelegateForIndex(i)->sizeHint(option, i).width() > list.columnWidth(c))
                cut.append(i.data().toString());
        }
    }
    return cut;
}

// The headings of the columns that reach beyond the list's visible width (seen only when scrolled).
QStringList outsideTheView(const QTreeView& list) {
    QStringList outside;
    const QAbstractItemModel* m = list.model();
    for (int c = 0; c < m->columnCount(list.rootIndex()); ++c)
        if (!list.isColumnHidden(c) &&
            list.columnViewportPosition(c) + list.columnWidth(c) > list.viewport()->width())
            outside.append(m->headerData(c, Qt::Horizontal).toString());
    return outside;
}

// Opens the real dialog for the request, runs look(dialog) once its folder is listed with every entry's
// kind, then closes it the way finish(dialog) says; returns what the dialog returned.
QString withRealDialog(bool save, const FileDialogRequest& request, int entries,
                       const std::function<void(QFileDialog&, QTreeView&)>& look,
                       const std::function<void(QFileDialog&)>& finish) {
    bool looked = false;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* list = d ? d->findChild<QTreeView*>(u"treeView"_s) : nullptr;
        if (d && waited.elapsed() > 20000) {
            poll.stop();
            ADD_FAILURE() << "the dialog did not list its folder: " << (list ? rowsOf(*list).size() : -1)
                          << " entries";
            d->reject();
            return;
        }
        if (!list || !list->isVisible())
            return;
        const Rows rows = rowsOf(*list);
        bool listed = rows.size() == entries;
        for (const QStringList& row : rows)
            listed = listed && !row.value(2).isEmpty() && !row.value(3).isEmpty();
        if (!listed)
            return;
        support::processEvents(); // the widening that follows the listing
        poll.stop();
        look(*d, *list);
        looked = true;
        finish(*d);
    });
    poll.start();
    const QString path = save ? saveFileDialog(request) : openFileDialog(request);
    EXPECT_TRUE(looked) << request.title.toStdString();
    return path;
}

class FileDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        script::end(); // the real dialogs open
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + u"/记录"_s;
        ASSERT_TRUE(QDir().mkpath(folder + u"/子目录"_s));
        write(u"三月记工情况.txt"_s, QByteArray(47, 'x'));
        write(u"背景.bmp"_s, QByteArray(3000, 'x'));
        write(u"载入.png"_s, QByteArray(1, 'x'));
        write(u"照片.jpg"_s, QByteArray(2 * 1024 * 1024 + 100, 'x'));
        write(u"九月记工情况.txt"_s, QByteArray(1023, 'x'));
        write(u"大图.gif"_s, {}, 3 * (qint64(1) << 29)); // 1.5 GiB, sparse: no disk space taken
    }
    void TearDown() override { script::begin(); }
    void write(const QString& name, const QByteArray& bytes, qint64 size = -1) {
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
        ASSERT_TRUE(f.flush());
        if (size >= 0) {
            ASSERT_TRUE(f.resize(size));
        }
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // The date as a Chinese reader writes it.
    QString dateOf(const QString& name) const {
        return QLocale(QLocale::Chinese, QLocale::China)
            .toString(QFileInfo(folder + u'/' + name).lastModified(), QLocale::ShortFormat);
    }
    QString kindOf(const QString& name) const {
        return QMimeDatabase().mimeTypeForFile(folder + u'/' + name).comment();
    }

    QTemporaryDir dir;
    QString folder;
    const QDateTime modified{QDate(2024, 12, 16), QTime(9, 5)};
};
} // namespace

TEST(FileDialogLocale, TheSessionLocaleIsNotChinese) {
    ASSERT_EQ(QLocale::system().language(), QLocale::C) << "run this test with LANG=C.UTF-8 LC_ALL=C.UTF-8";
}

// Around each unit's edge: a size that rounds to 1024 of a unit reads as 1 of the next.
TEST(FileDialogSizes, EachSizeReadsInTheUnitItsRoundedValueFits) {
    constexpr qint64 KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;
    const struct {
        qint64 bytes;
        const char16_t* text;
    } cases[] = {
        {0, u"0 字节"},
        {1023, u"1023 字节"},
        {KiB, u"1.00 KB"},
        {KiB + 5, u"1.00 KB"},
        {KiB + 6, u"1.01 KB"},
        {1048570, u"1023.99 KB"}, // 1023.994 KB
        {1048571, u"1.00 MB"},    // 1023.995 KB
        {MiB - 1, u"1.00 MB"},
        {MiB, u"1.00 MB"},
        {GiB - MiB * 6 / 1000, u"1023.99 MB"}, // 1023.994 MB
        {GiB - MiB * 5 / 1000, u"1.00 GB"},    // 1023.995 MB
        {GiB - 1, u"1.00 GB"},
        {GiB, u"1.00 GB"},
        {TiB - 1, u"1.00 TB"},
        {TiB * 1023, u"1023.00 TB"},
        {TiB * 1024 - 1, u"1024.00 TB"}, // no unit above TB
        {TiB * 2048, u"2048.00 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileSizeText(c.bytes).toStdString(), QString::fromUtf16(c.text).toStdString()) << c.bytes;
}

// The three dialogs of the program, each on a folder with a sub-folder and the files its filter shows.
TEST_F(FileDialog, KindsSizesAndDatesReadChineseAndWhole) {
    struct Case {
        bool save;
        FileDialogRequest request;
        Rows expected; // name -> size, and kind "" for a file's own kind from the MIME database
    } cases[] = {
        {true,
         {u"保存记录"_s, u"Text Files (*.txt)|*.txt"_s, u"三月记工情况.txt"_s, {}, u"txt"_s, false},
         {{u"三月记工情况.txt"_s, {u"47 字节"_s}}, {u"九月记工情况.txt"_s, {u"1023 字节"_s}}}},
        {false,
         {u"打开图片"_s, u"图片文件 [.jpg][.gif][.bmp]|*.jpg;*.gif;*.bmp|"_s, {}, {}, {}, true},
         {{u"背景.bmp"_s, {u"2.93 KB"_s}}, {u"照片.jpg"_s, {u"2.00 MB"_s}}, {u"大图.gif"_s, {u"1.50 GB"_s}}}},
        {true,
         {u"保存图片"_s, u"BMP图片(bmp)|*.bmp|所有文件|*.*|"_s, {}, {}, u"bmp"_s, true},
         {{u"背景.bmp"_s, {u"2.93 KB"_s}}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.request.title.toStdString());
        c.request.folder = folder;
        withRealDialog(
            c.save, c.request, int(c.expected.size()) + 1,
            [&](QFileDialog& d, QTreeView& list) {
                EXPECT_EQ(d.windowTitle(), c.request.title);
                const Rows rows = rowsOf(list);
                EXPECT_EQ(rows.value(u"子目录"_s),
                          (QStringList{u"子目录"_s, {}, u"文件夹"_s, dateOf(u"子目录"_s)}))
                    << rows.value(u"子目录"_s).join(u" | "_s).toStdString();
                for (auto e = c.expected.cbegin(); e != c.expected.cend(); ++e) {
                    const QStringList want{e.key(), e.value().constFirst(), kindOf(e.key()),
                                           u"2024/12/16 09:05"_s};
                    EXPECT_EQ(rows.value(e.key()), want) << rows.value(e.key()).join(u" | "_s).toStdString();
                    EXPECT_TRUE(kindOf(e.key()).contains(QRegularExpression(u"\\p{Han}"_s)))
                        << "no Chinese kind for " << e.key().toStdString();
                }
                QStringList headers;
                for (int col = 0; col < list.model()->columnCount(list.rootIndex()); ++col)
                    headers.append(list.model()->headerData(col, Qt::Horizontal).toString());
                EXPECT_EQ(headers, (QStringList{u"名称"_s, u"体积"_s, u"类型"_s, u"修改日期"_s}));
                EXPECT_EQ(cutShort(list), QStringList()) << "texts cut short in their columns";
                EXPECT_EQ(outsideTheView(list), QStringList()) << "columns out of sight until scrolled";
                auto* types = d.findChild<QComboBox*>(u"fileTypeCombo"_s);
                ASSERT_NE(types, nullptr);
                EXPECT_EQ(types->currentText(), qtNameFilters(c.request.filter).constFirst());
                EXPECT_LE(types->fontMetrics().horizontalAdvance(types->currentText()), types->width());
            },
            [](QFileDialog& d) { d.reject(); });
    }
}

// The list with its Chinese texts still chooses files: a name typed in the save dialog is returned with its
// suffix, a file picked in the open dialog is returned as it is.
TEST_F(FileDialog, StillChoosesWhatTheUserPicks) {
    FileDialogRequest save{
        u"保存记录"_s, u"Text Files (*.txt)|*.txt"_s, u"三月记工情况.txt"_s, folder, u"txt"_s, false};
    const QString saved = withRealDialog(
        true, save, 3, [](QFileDialog&, QTreeView&) {},
        [](QFileDialog& d) {
            d.findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(u"四月记工情况"_s);
            static_cast<QDialog&>(d).accept(); // as the 保存 button does
        });
    EXPECT_EQ(saved, folder + u"/四月记工情况.txt"_s);

    FileDialogRequest open{u"打开图片"_s, u"图片文件 [.png]|*.png|"_s, {}, folder, {}, true};
    const QString opened = withRealDialog(
        false, open, 2,
        [](QFileDialog&, QTreeView& list) {
            const QAbstractItemModel* m = list.model();
            for (int r = 0; r < m->rowCount(list.rootIndex()); ++r)
                if (m->index(r, 0, list.rootIndex()).data().toString() == u"载入.png"_s)
                    list.setCurrentIndex(m->index(r, 0, list.rootIndex()));
        },
        [](QFileDialog& d) { static_cast<QDialog&>(d).accept(); });
    EXPECT_EQ(opened, folder + u"/载入.png"_s);
}
