/*
 * Opens this executable's QSettings store and reads the shell settings from group kSettingsGroup.
 * Each value goes through a helper that returns the default when the key is missing or unreadable.
 * The host part is then clamped by clampHostSettings. writeDisplaySettings writes the four
 * number-display values back and syncs at once. Every access is bracketed by beginGroup and
 * endGroup, so the keys are plain names.
 */
#include "EXE/shell_settings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kvx {

std::unique_ptr<QSettings> openShellSettings() {
    // completeBaseName drops only the last suffix; an empty name falls back to a fixed application
    // name.
    const QString application = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Morvena"),
                                       application.isEmpty() ? QStringLiteral("halvexon") : application);
}

namespace {

// A missing key or a value that does not convert to a number (such as "abc") gives the fallback.
int64_t readInt(QSettings& store, const char* key, int64_t fallback) {
    const QVariant v = store.value(QLatin1String(key));
    if (!v.isValid()) return fallback;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    return ok ? n : fallback;
}

int32_t readInt32(QSettings& store, const char* key, int32_t fallback) {
    const int64_t n = readInt(store, key, fallback);
    // Out-of-range values fall back instead of being truncated: 5000000000 gives the fallback.
    return n < INT32_MIN || n > INT32_MAX ? fallback : static_cast<int32_t>(n);
}

// The first character of a text setting; 0 for an empty text or one that
// is not 8-bit (the clamps then choose the default).
char firstLetter(QSettings& store, const char* key, char fallback) {
    const QVariant v = store.value(QLatin1String(key));
    // Only a missing key gives the fallback here; an empty or non-ASCII text gives '\0' for the
    // clamp to replace.
    if (!v.isValid()) return fallback;
    const QString text = v.toString();
    if (text.isEmpty() || text.at(0).unicode() > 0x7F) return '\0';
    return static_cast<char>(text.at(0).unicode());
}

}  // namespace

ShellSettings readShellSettings(QSettings& store) {
    ShellSettings s;
    store.beginGroup(QLatin1String(kSettingsGroup));
    HostSettings& h = s.host;
    h.memMin = readInt(store, "MemMin", kDefaultMemMin);
    h.memMax = readInt(store, "MemMax", kDefaultMemMax);
    h.codeOptimization = readInt32(store, "CodeOptimization", 1);
    h.discardAssert = readInt32(store, "DiscardAssert", 0);
    h.interactiveHighlight = readInt32(store, "InteractiveHilight", 1);
    h.formatType = firstLetter(store, "FormatType", 'g');
    h.imaginarySymbol = firstLetter(store, "FormatImagSymbol", 'j');
    h.formatLoose = readInt32(store, "FormatLoose", 0);
    h.formatDigits = readInt32(store, "FormatNDigits", 4);
    // Clamping runs after every host field is read, so bad numbers and '\0' letters are corrected
    // together.
    clampHostSettings(&h);
    s.ignorePrivate = readInt32(store, "IgnorePrivate", 0);
    s.limitMouseRate = readInt32(store, "LimitMouseRate", 1);
    s.thickLines = readInt32(store, "ThickLines", 0);
    s.bkColor = readInt32(store, "BkColor", 15066597);
    s.possibleErrorWarnings = readInt32(store, "HXPossibleErrorWarnings", 0);
    s.askBeforeClosing = readInt32(store, "AskBeforeClosing", 0);
    // The font name is taken as any text, with no check.
    s.figFontName = store.value(QStringLiteral("FigFontName"), QStringLiteral("Arial")).toString();
    s.figFontSize = readInt32(store, "FigFontSize", -11);
    store.endGroup();
    return s;
}

FigureFont figureFontOf(const ShellSettings& settings) {
    FigureFont font;
    // A 40-character face keeps its first 31 characters.
    font.face = settings.figFontName.left(31).toStdString();
    font.height = settings.figFontSize;
    return font;
}

void writeDisplaySettings(QSettings& store, char formatType, int32_t nDigits, char imagSymbol, int32_t loose) {
    store.beginGroup(QLatin1String(kSettingsGroup));
    // Each letter is stored as a one-character text, the form firstLetter reads back.
    store.setValue(QStringLiteral("FormatType"), QString(QChar(formatType)));
    store.setValue(QStringLiteral("FormatNDigits"), nDigits);
    store.setValue(QStringLiteral("FormatImagSymbol"), QString(QChar(imagSymbol)));
    store.setValue(QStringLiteral("FormatLoose"), loose);
    store.endGroup();
    // sync writes the values to the store now rather than at some later time.
    store.sync();
}

}  // namespace kvx
