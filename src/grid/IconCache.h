#pragma once
// The cell pictures of the program folder's icon files. A file is decoded again whenever it has
// changed on disk since it was last read (size, modification time, inode), so a different picture
// put in its place shows at the next use. A missing or unreadable file gives a null pixmap.
#include <QPixmap>
#include <QString>

#include <map>

namespace grid {

class IconCache {
  public:
    // The picture for a 16 x 16 cell.
    QPixmap picture(const QString& path);

  private:
    struct Entry {
        long long size = -1;
        long long modifiedNs = 0;
        unsigned long long inode = 0;
        QPixmap pixmap;
    };
    std::map<QString, Entry> entries_;
};

} // namespace grid
