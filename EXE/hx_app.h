// The application: brings the shell up (settings, engine host, host
// tables, window), loads the package appended to the executable and runs
// the event loop.
//
//   halvexon [console|-console|/console|--console] [FILE]
//
// The package is read from the executable itself; only when it holds none
// is FILE opened instead (it then becomes the running path), else the user
// picks a file. Without a display (offscreen or minimal platform, or no
// display at all) a missing package or a restore error is reported on
// standard error and the program exits with 1. A second FILE is a usage
// error (exit 2); other arguments are ignored with a warning.
#pragma once
#include <QString>
#include <QStringList>

#include <string>

namespace kvx {

struct CommandLine {
    bool console = false;
    QString file;         // the first file name given
    QStringList ignored;  // every other argument ("Console" among them)
    bool secondFile = false;  // a file name after the first: a usage error
};

CommandLine parseCommandLine(const QStringList& arguments);  // without the program name

// True when DISPLAY or WAYLAND_DISPLAY names a display (is set, not empty).
bool displayNamed();
// True on the offscreen and minimal platforms, or without a display.
bool runsHeadless();

// The whole program; the exit code.
int runHalvexon(int argc, char** argv);

}  // namespace kvx
