// The shell's run-time settings: QSettings (native format, user scope,
// organisation "Morvena", application = the executable's base name), group
// "1.0". Reading never writes; each value falls back to its default and is
// clamped as below.
#pragma once
#include <QSettings>
#include <QString>

#include <cstdint>
#include <memory>

#include "app/runtime/host_core.h"
#include "graphics/qtdriver/qt_painter_driver.h"

namespace kvx {

struct ShellSettings {
    // Memory, compiler options, highlighting and number display (clamped
    // as the host core says).
    HostSettings host;
    int32_t ignorePrivate = 0;
    int32_t limitMouseRate = 1;
    int32_t thickLines = 0;
    int32_t bkColor = 15066597;  // red, green and blue 229
    int32_t possibleErrorWarnings = 0;
    int32_t askBeforeClosing = 0;
    QString figFontName = QStringLiteral("Arial");
    int32_t figFontSize = -11;
};

// The figure font of the settings: the face cut to 31 characters, the
// stored height.
FigureFont figureFontOf(const ShellSettings& settings);

// The settings store of this executable.
std::unique_ptr<QSettings> openShellSettings();
constexpr const char* kSettingsGroup = "1.0";

ShellSettings readShellSettings(QSettings& store);
// The number-display values the document writes when it closes.
void writeDisplaySettings(QSettings& store, char formatType, int32_t nDigits, char imagSymbol, int32_t loose);

}  // namespace kvx
