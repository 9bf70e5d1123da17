#include "DesignFont.h"
#include "Form1.h"
#include "SCORE1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Echomemo"));
    const QIcon icon(QStringLiteral(":/icon.xpm"));
    if (!icon.isNull()) {
        QApplication::setWindowIcon(icon);
    }
    DesignFont::Install();

    Form1 form;
    // The lambda refers to form, which outlives the event loop below.
    SetScoreLevelReader([&form] { return form.Level; });
    form.Start();
    return app.exec();
}
