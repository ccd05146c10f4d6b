/*
 * Implements the host's dialog and URL interfaces with Qt: file dialogs whose filter string is
 * converted by qtNameFilters, and URL opening through QDesktopServices.
 */
#include "EXE/desktop_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QStringList>
#include <QUrl>

namespace kvx {

QString qtNameFilters(const std::string& filter) {
    const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Example: "Text|*.txt;*.log|All|*.*||" gives "Text (*.txt *.log);;All (*)". The empty
    // description from the trailing "||" ends the loop, and a last description without patterns is
    // dropped by the i + 1 test.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (patterns == QStringLiteral("*.*")) patterns = QStringLiteral("*");
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

bool QtDialogProvider::openFile(const std::string& title, const std::string& filter, std::string* path) {
    const QString chosen =
        QFileDialog::getOpenFileName(nullptr, QString::fromUtf8(title), QString(), qtNameFilters(filter));
    // An empty name means the dialog was cancelled, and *path is then left as it was.
    if (chosen.isEmpty()) return false;
    *path = chosen.toUtf8().toStdString();
    return true;
}

bool QtDialogProvider::saveFile(const std::string& title, const std::string& defaultName, std::string* path) {
    // The dialog asks before overwriting by default.
    const QString chosen = QFileDialog::getSaveFileName(nullptr, QString::fromUtf8(title),
                                                        QString::fromUtf8(defaultName));
    if (chosen.isEmpty()) return false;
    *path = chosen.toUtf8().toStdString();
    return true;
}

bool QtUrlOpener::open(const std::string& url) {
    const QUrl address(QString::fromUtf8(url));
    // An invalid URL is refused without reaching the desktop services.
    return address.isValid() && QDesktopServices::openUrl(address);
}

}  // namespace kvx
