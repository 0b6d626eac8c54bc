#include <QApplication>

#include "ui/ZelkCfgSheet.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("ostrel-config");
    ostrel::CZelkCfgSheet sheet;
    sheet.show();
    return app.exec();
}
