// The reference of bench_memory: a plain Qt Widgets window with one label, the program's name, in
// Qt's default font (a Chinese text, as every window of the program shows).
#include <QApplication>
#include <QLabel>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(u"岚舟记工表"_s);
    label.show();
    return QApplication::exec();
}
