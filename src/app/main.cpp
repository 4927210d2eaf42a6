#include "startup/Module1.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(u"岚舟记工表"_s);
    startup::Main();
    return QApplication::exec();
}
