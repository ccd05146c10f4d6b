// The desktop files in a temporary XDG data folder, and the preferences
// the Edit menu writes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "EXE/commands.h"
#include "EXE/desktop_files.h"
#include "EXE/shell_settings.h"
#include "shell/shell_fixture.h"

namespace kvx::testing {
namespace {

// Gives an empty array when the file cannot be opened, so a missing file makes the later
// contains() checks fail instead of crashing.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each case shows the rules: the whole path goes in double quotes; a double quote, dollar sign or
// backquote gets a backslash that is itself doubled (so `"` becomes `\\"`), a backslash becomes
// four, and a percent sign is doubled.
TEST(DesktopFiles, ExecArgumentsAreQuotedForTheDesktopEntry) {
    const struct {
        const char* path;
        const char* quoted;
    } cases[] = {
        {"/opt/hx/halvexon", R"("/opt/hx/halvexon")"},
        {"/opt/my apps/hx", R"("/opt/my apps/hx")"},
        {"/opt/a\"b/$x/`c`", R"("/opt/a\\"b/\\$x/\\`c\\`")"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
        {"/opt/100%/hx", R"("/opt/100%%/hx")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoteExecArgument(QString::fromUtf8(c.path)).toStdString(), c.quoted);
}

// The temporary folder stands in for the XDG data folder, so nothing is written into the user's
// real home.
TEST(DesktopFiles, WrittenOnceIntoTheDataFolder) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString root = home.path();
    const QString executable = QStringLiteral("/opt/my \"hx\" $apps/halvexon");
    ASSERT_TRUE(registerDesktopFiles(root, executable));
    const QByteArray xml = readAll(root + QStringLiteral("/mime/packages/halvexon.xml"));
    for (const char* part : {"type=\"application/x-halvexon\"", "<glob pattern=\"*.hx\"/>",
                             "<comment>Halvexon HX File</comment>", "type=\"application/x-halvexon-data\"",
                             "<glob pattern=\"*.hxd\"/>", "<comment>Halvexon HXD File</comment>",
                             "<icon name=\"application-x-halvexon\"/>"})
        EXPECT_TRUE(xml.contains(part)) << part;
    const QByteArray entry = readAll(root + QStringLiteral("/applications/halvexon.desktop"));
    EXPECT_TRUE(entry.contains("Name=Halvexon Runtime\n"));
    EXPECT_TRUE(entry.contains("NoDisplay=true\n"));
    // The Exec line uses the same quoting that quoteExecArgument produces, followed by the %f file
    // argument.
    EXPECT_TRUE(entry.contains(R"(Exec="/opt/my \\"hx\\" \\$apps/halvexon" %f)" "\n")) << entry.constData();
    EXPECT_FALSE(entry.contains("MimeType="));
    EXPECT_FALSE(QImage(root + QStringLiteral("/icons/hicolor/48x48/mimetypes/application-x-halvexon.png")).isNull());
    // globs2 only exists when the external MIME database tool ran, so its absence is logged
    // instead of failing the test.
    if (QFileInfo::exists(root + QStringLiteral("/mime/globs2")))
        EXPECT_TRUE(readAll(root + QStringLiteral("/mime/globs2")).contains("application/x-halvexon:*.hx"));
    else
        GTEST_LOG_(INFO) << "update-mime-database is not installed: globs2 not checked";

    // A second start finds the files and writes nothing, even with one left.
    QFile::remove(root + QStringLiteral("/applications/halvexon.desktop"));
    // The false result means nothing was written: the removed .desktop file must still be absent
    // afterwards.
    EXPECT_FALSE(registerDesktopFiles(root, executable));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/applications/halvexon.desktop")));
}

// Reads an integer from the shell's settings group, or `fallback` when the key is absent. The
// tests pass -1 after a toggle so that a missing write shows up as a mismatch.
int32_t storedInt(const char* key, int32_t fallback) {
    const auto store = openShellSettings();
    store->beginGroup(QLatin1String(kSettingsGroup));
    return store->value(QLatin1String(key), fallback).toInt();
}

using Preferences = ShellTest;

TEST_F(Preferences, ThickLinesTwiceRestoresTheSetting) {
    loadApplication();
    DocumentCommands* commands = frame->commands();
    const int32_t before = storedInt("ThickLines", 0);
    commands->perform(kCmdThickLines);
    // A stored 0 becomes 1 and any other value becomes 0. For example, starting from 0 the setting
    // is 1 and the view's driver options have thickLines on.
    EXPECT_EQ(storedInt("ThickLines", -1), before != 0 ? 0 : 1);
    EXPECT_EQ(view->driverOptions().thickLines, before == 0);
    commands->perform(kCmdThickLines);
    EXPECT_EQ(storedInt("ThickLines", -1), before);
    commands->perform(kCmdInteractiveHighlight);
    // Only the agreement between the block's flag and the stored value is checked, after each of
    // the two toggles.
    EXPECT_EQ(host.block()->interactiveHighlight, storedInt("InteractiveHilight", -1));
    commands->perform(kCmdInteractiveHighlight);
    EXPECT_EQ(host.block()->interactiveHighlight, storedInt("InteractiveHilight", -1));
}

TEST(BackgroundColour, StoredValueRoundTrips) {
    const struct {
        QColor colour;
        int32_t stored;
    } cases[] = {{QColor(229, 229, 229), 15066597}, {QColor(255, 0, 0), 0xFF}, {QColor(1, 2, 3), 0x030201}};
    for (const auto& c : cases) {
        EXPECT_EQ(settingFromColor(c.colour), c.stored);
        EXPECT_EQ(colorFromSetting(c.stored), c.colour);
    }
    {
        const auto store = openShellSettings();
        store->beginGroup(QLatin1String(kSettingsGroup));
        store->setValue(QStringLiteral("BkColor"), 0x030201);
    }
    const auto store = openShellSettings();
    EXPECT_EQ(colorFromSetting(readShellSettings(*store).bkColor), QColor(1, 2, 3));
    // Clears the store so the colour written here does not remain for later tests.
    store->clear();
}

}  // namespace
}  // namespace kvx::testing
