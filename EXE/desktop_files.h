// The file types and the application made known to the desktop, per user,
// the XDG way: a shared MIME-info package for *.hx (application/x-halvexon)
// and *.hxd (application/x-halvexon-data) under $XDG_DATA_HOME/mime, the
// MIME database updated by update-mime-database, a hidden desktop entry for
// the runtime, and hicolor icons. Once any of these files exists nothing is
// written again; failures are silent (the next start tries again).
#pragma once
#include <QString>

namespace kvx {

// $XDG_DATA_HOME, else ~/.local/share ("" when neither is known).
QString xdgDataHome();

// The shared MIME-info package.
QByteArray mimePackageXml();
// The desktop entry for an executable (Exec quoted per the Desktop Entry
// Specification; no MimeType: the runtime opens packages, not .hx files).
QByteArray desktopEntry(const QString& executable);
// An executable's path as a quoted Exec argument, escaped for a desktop
// entry's string value.
QString quoteExecArgument(const QString& path);

// True when any of the files is present under `dataHome`.
bool checkFileTypeRegistered(const QString& dataHome);
// Writes the files under `dataHome` unless checkFileTypeRegistered; runs
// update-mime-database on its mime folder. True when files were written.
bool registerDesktopFiles(const QString& dataHome, const QString& executable);

}  // namespace kvx
