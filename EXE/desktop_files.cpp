/*
 * Writes the per-user desktop integration files under a data folder: a MIME package built in
 * memory, a desktop entry whose Exec line quotes the executable, and three 48-pixel PNG icons
 * drawn with QPainter. registerDesktopFiles is the entry point. It does nothing when
 * checkFileTypeRegistered finds any one of the five paths in kAllFiles, so a partial set is never
 * completed. Each file goes through writeFile. Only a MIME package that was written successfully
 * triggers update-mime-database on the mime folder.
 */
#include "EXE/desktop_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QBuffer>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

extern char** environ;

namespace kvx {

namespace {

constexpr const char* kMimeFile = "mime/packages/halvexon.xml";
constexpr const char* kDesktopFile = "applications/halvexon.desktop";
constexpr const char* kAppIcon = "icons/hicolor/48x48/apps/halvexon.png";
constexpr const char* kHxIcon = "icons/hicolor/48x48/mimetypes/application-x-halvexon.png";
constexpr const char* kHxdIcon = "icons/hicolor/48x48/mimetypes/application-x-halvexon-data.png";
// The presence test walks this list, so a path written by registerDesktopFiles but missing here
// would not stop a second registration.
constexpr const char* kAllFiles[] = {kMimeFile, kDesktopFile, kAppIcon, kHxIcon, kHxdIcon};

// The parent folders are created first. QSaveFile writes to a temporary file and only commit()
// replaces the target, so a failed write leaves any earlier file in place and returns false.
bool writeFile(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes);
    return file.commit();
}

// A 48-pixel icon: a page with a wave; the data type's is filled with
// dots instead.
QImage drawIcon(bool data, bool application) {
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 110), 2));
    // The application icon's page is tinted blue; the two file-type icons use a near-white page.
    p.setBrush(application ? QColor(220, 232, 250) : QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(5, 3, 38, 42), 4, 4);
    p.setPen(QPen(QColor(200, 40, 40), 2.5));
    if (data) {
        // Five dots at x = 11, 17.5, 24, 30.5 and 37, each lifted by up to 9 pixels along a sine.
        for (int i = 0; i < 5; ++i) p.drawPoint(QPointF(11 + 6.5 * i, 24 - 9 * std::sin(i * 1.3)));
    } else {
        QPainterPath wave;
        wave.moveTo(9, 24);
        // One full sine period across x = 9..39, with amplitude 10 about y = 24. The brush is
        // cleared next so that the open path is not filled.
        for (int x = 9; x <= 39; ++x) wave.lineTo(x, 24 - 10 * std::sin((x - 9) / 30.0 * 2 * M_PI));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
    }
    p.end();
    return image;
}

// Encodes the image as PNG into an in-memory buffer, giving the bytes that writeFile stores.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs update-mime-database on the folder (found on PATH; no shell) and
// waits for it.
void updateMimeDatabase(const QString& folder) {
    const QByteArray dir = QFile::encodeName(folder);
    char program[] = "update-mime-database";
    char* argv[] = {program, const_cast<char*>(dir.constData()), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH for the program and passes argv directly, so the folder path is
    // never parsed by a shell. If the spawn fails, nothing is waited for.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return;
    int status = 0;
    // The wait is retried only when a signal interrupted it; the child's exit status is not used.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

QString xdgDataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only absolute values count. A relative XDG_DATA_HOME falls back to $HOME/.local/share, and
    // with no absolute HOME either the result is empty, which registerDesktopFiles refuses.
    if (data != nullptr && data[0] == '/') return QFile::decodeName(data);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return QFile::decodeName(home) + QStringLiteral("/.local/share");
    return {};
}

QByteArray mimePackageXml() {
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-halvexon\">\n"
        "    <comment>Halvexon HX File</comment>\n"
        "    <icon name=\"application-x-halvexon\"/>\n"
        "    <glob pattern=\"*.hx\"/>\n"
        "  </mime-type>\n"
        "  <mime-type type=\"application/x-halvexon-data\">\n"
        "    <comment>Halvexon HXD File</comment>\n"
        "    <icon name=\"application-x-halvexon-data\"/>\n"
        "    <glob pattern=\"*.hxd\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n");
}

QString quoteExecArgument(const QString& path) {
    // The quoting rule: ", `, $ and \ take a backslash inside the quotes;
    // a field code's % doubles. The string-value escape then doubles every
    // backslash.
    QString quoted = QStringLiteral("\"");
    // Example: /a b/$x% becomes "/a b/\$x%%" in this loop and "/a b/\\$x%%" after the doubling
    // below. Escaping first is what makes the added backslash get doubled too.
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

QByteArray desktopEntry(const QString& executable) {
    QString entry = QStringLiteral("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Halvexon Runtime\n"
                                   "NoDisplay=true\n"
                                   "Icon=halvexon\n"
                                   "Exec=");
    // %f lets the launcher pass one file path as the last argument.
    entry += quoteExecArgument(executable) + QStringLiteral(" %f\n");
    return entry.toUtf8();
}

bool checkFileTypeRegistered(const QString& dataHome) {
    for (const char* name : kAllFiles)
        if (QFileInfo::exists(dataHome + QLatin1Char('/') + QLatin1String(name))) return true;
    return false;
}

bool registerDesktopFiles(const QString& dataHome, const QString& executable) {
    // Returns false both when there is nowhere to write and when an earlier run left any of the
    // files; true only means the writes were attempted.
    if (dataHome.isEmpty() || checkFileTypeRegistered(dataHome)) return false;
    const QString root = dataHome + QLatin1Char('/');
    // The database update runs only after the package file was written; the desktop entry and the
    // icons are written regardless.
    if (writeFile(root + QLatin1String(kMimeFile), mimePackageXml())) updateMimeDatabase(root + QStringLiteral("mime"));
    writeFile(root + QLatin1String(kDesktopFile), desktopEntry(executable));
    writeFile(root + QLatin1String(kAppIcon), pngOf(drawIcon(false, true)));
    writeFile(root + QLatin1String(kHxIcon), pngOf(drawIcon(false, false)));
    writeFile(root + QLatin1String(kHxdIcon), pngOf(drawIcon(true, false)));
    return true;
}

}  // namespace kvx
