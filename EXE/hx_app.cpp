#include "EXE/hx_app.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "EXE/commands.h"
#include "EXE/desktop_files.h"
#include "EXE/desktop_services.h"
#include "EXE/engine_host.h"
#include "EXE/figure_view.h"
#include "EXE/hx_document.h"
#include "EXE/main_frame.h"
#include "EXE/package_loading.h"
#include "EXE/qt_text.h"
#include "EXE/shell_settings.h"
#include "app/model/hx_errors.h"
#include "app/runtime/file_table.h"
#include "app/runtime/package_restore.h"

namespace kvx {

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    for (const QString& argument : arguments) {
        if (argument == QStringLiteral("console") || argument == QStringLiteral("-console") ||
            argument == QStringLiteral("/console") || argument == QStringLiteral("--console")) {
            line.console = true;
        } else if (line.file.isEmpty() && !argument.isEmpty() && !argument.startsWith(QLatin1Char('-')) &&
                   argument.compare(QStringLiteral("console"), Qt::CaseInsensitive) != 0) {
            line.file = argument;
        } else {
            if (!argument.isEmpty() && !argument.startsWith(QLatin1Char('-')) &&
                argument.compare(QStringLiteral("console"), Qt::CaseInsensitive) != 0)
                line.secondFile = true;
            line.ignored << argument;
        }
    }
    return line;
}

namespace {

bool setAndNotEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

bool displayNamed() { return setAndNotEmpty("DISPLAY") || setAndNotEmpty("WAYLAND_DISPLAY"); }

bool runsHeadless() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) return true;
    return !displayNamed();
}

namespace {

// While a handler runs, input waits, except the cancel keys: Ctrl+Break,
// Ctrl+Pause and Ctrl+C.
class HandlerInputFilter : public QObject {
public:
    explicit HandlerInputFilter(EngineHost* host) : host_(host) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!host_->handlerRunning()) return QObject::eventFilter(watched, event);
        switch (event->type()) {
            case QEvent::KeyPress: {
                const auto* key = static_cast<QKeyEvent*>(event);
                const bool control = (key->modifiers() & Qt::ControlModifier) != 0;
                if (control && (key->key() == Qt::Key_Cancel || key->key() == Qt::Key_Pause ||
                                key->key() == Qt::Key_C))
                    requestCancel();
                return true;
            }
            case QEvent::KeyRelease:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
                return true;
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    EngineHost* host_;
};

void pumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

// The error text of a code for the user: the engine's, else "Error N".
QString errorTextOf(EngineHost& host, int32_t code) {
    const char* text = getErrorText(code, host.block());
    if (text != nullptr && text[0] != '\0') return qStringFromEngineText(text);
    return QStringLiteral("Error %1").arg(code);
}

// The running file: the executable, as the system names it.
std::string executablePath() {
    const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return (path.isEmpty() ? QCoreApplication::applicationFilePath() : path).toUtf8().toStdString();
}

}  // namespace

int runHalvexon(int argc, char** argv) {
    // Without a display (none named, or an empty name) the offscreen
    // platform stands in; an X display that cannot be opened falls back to
    // it too, and is then reported. (The toolkit would otherwise end the
    // program before it could say what it found.)
    bool xDisplayAsked = false;
    if (!setAndNotEmpty("QT_QPA_PLATFORM")) {
        if (!displayNamed()) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else if (!setAndNotEmpty("WAYLAND_DISPLAY")) {
            setenv("QT_QPA_PLATFORM", "xcb;offscreen", 1);
            xDisplayAsked = true;
        }
    }
    QApplication application(argc, argv);
    if (xDisplayAsked && QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "halvexon: cannot open a display (DISPLAY=%s)\n", std::getenv("DISPLAY"));
        return 1;
    }
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const CommandLine line = parseCommandLine(arguments);
    if (line.secondFile) {
        std::fprintf(stderr, "usage: halvexon [console] [FILE]\n");
        return 2;
    }
    for (const QString& ignored : line.ignored)
        std::fprintf(stderr, "halvexon: ignoring the argument \"%s\"\n", ignored.toLocal8Bit().constData());
    const bool headless = runsHeadless();

    const auto store = openShellSettings();
    const ShellSettings settings = readShellSettings(*store);
    installInterruptHandler();
    // The file types and the runtime made known to the desktop (once).
    if (!headless) registerDesktopFiles(xdgDataHome(), QString::fromStdString(executablePath()));

    // The running file: the executable when it carries a package, else
    // FILE when given (hxfilepath answers it, and extensions lie beside it).
    std::string path = executablePath();
    {
        std::string package, damage;
        if (openPackage(path, &package, &damage) != 0 && damage.empty() && !line.file.isEmpty())
            path = QFileInfo(line.file).absoluteFilePath().toUtf8().toStdString();
    }
    EngineHost host;
    HostSettings hostSettings = settings.host;
    hostSettings.runningPath = path;
    host.startUp(hostSettings);
    host.possibleErrorWarnings = static_cast<uint8_t>(settings.possibleErrorWarnings);
    host.askBeforeClosing = static_cast<uint8_t>(settings.askBeforeClosing);
    HandlerInputFilter inputFilter(&host);
    application.installEventFilter(&inputFilter);
    setCancelEventPump(pumpEvents);
    QtDialogProvider dialogs;
    QtUrlOpener opener;
    setDialogProvider(&dialogs);
    setUrlOpener(&opener);

    DriverOptions options;
    options.thickLines = settings.thickLines != 0;
    options.figureFont = figureFontOf(settings);

    HxDocument document(&host);
    auto* view = new FigureView(&document, options);
    MainFrame frame(&document, view);
    host.packageInfo.clear();
    host.setConsoleOutput(line.console);

    // The package of the running file, else one the user picks.
    int32_t code = 0;
    std::string problem;
    PackageLoad load = loadPackageFile(host, path, &code, &problem);
    while (load == PackageLoad::NoPackage && !headless) {
        const QString chosen = QFileDialog::getOpenFileName(&frame, QString(), QString(),
                                                            QStringLiteral("Executables (*);;All files (*)"));
        if (chosen.isEmpty()) break;
        path = QFileInfo(chosen).absoluteFilePath().toUtf8().toStdString();
        load = loadPackageFile(host, path, &code, &problem);
    }
    // What is wrong with a package that failed its checks: on standard
    // error always, in a message box with a window.
    const QString failure = problem.empty() ? errorTextOf(host, code) : QString::fromStdString(problem);
    if (load == PackageLoad::Failed) std::fprintf(stderr, "%s\n", failure.toUtf8().constData());
    if (load != PackageLoad::Loaded && (headless || (load == PackageLoad::Failed && line.console))) {
        if (load != PackageLoad::Failed) std::fprintf(stderr, "No package found in %s\n", path.c_str());
        return 1;
    }
    if (load == PackageLoad::Failed) QMessageBox::warning(&frame, QStringLiteral("Halvexon Runtime"), failure);
    if (load == PackageLoad::Loaded) {
        document.attachFirstInstance();
        frame.applyApplicationOptions();
        frame.commands()->packageLoaded();
    }
    frame.show();
    view->update();
    const int result = application.exec();
    document.close();
    closeAllTableFiles();  // what KVX code left open
    setDialogProvider(nullptr);
    setUrlOpener(nullptr);
    setCancelEventPump(nullptr);
    return result;
}

}  // namespace kvx
