/*
 * Runs one Form1 under Qt's event loop; app must exist before any widget.
 */
#include <QApplication>

#include "form1.hpp"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Form1 window;
    window.show();
    return QApplication::exec();
}
