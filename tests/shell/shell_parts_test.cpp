// The shell's smaller parts: settings and their clamps, the placement
// rule, the command line, the About box's text layout, text windows, and
// the name filters of the file dialog.
#include <csignal>

#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "EXE/about_box.h"
#include "EXE/desktop_services.h"
#include "EXE/hx_app.h"
#include "EXE/main_frame.h"
#include "EXE/package_loading.h"
#include "EXE/qt_text.h"
#include "EXE/shell_settings.h"
#include "EXE/text_window.h"
#include "shell/shell_fixture.h"

namespace kvx::testing {
namespace {

// Writes the values into the settings group, reads them back as the shell
// does, and removes them again.
ShellSettings readWith(const std::vector<std::pair<const char*, QVariant>>& values) {
    {
        // The inner scope ends the first store before a second one opens. Clearing first drops
        // keys left by earlier tests, and the sync puts the written values on disk, so only the
        // given keys are seen on reading.
        const auto store = openShellSettings();
        store->clear();
        store->beginGroup(QLatin1String(kSettingsGroup));
        for (const auto& [key, value] : values) store->setValue(QLatin1String(key), value);
        store->endGroup();
        store->sync();
    }
    // A fresh store reads the synced values back through the same reader the shell uses at start.
    const auto store = openShellSettings();
    const ShellSettings settings = readShellSettings(*store);
    // Clearing and syncing after the read leaves the settings empty again for the next case or
    // test.
    store->clear();
    store->sync();
    return settings;
}

// An invalid QVariant means the key is not written, so its default applies. The cases show the
// rules: defaults 33554432 and 134217728; a MemMin below 8388608 is raised to it; a MemMax below
// MemMin becomes MemMin (1000 gives 33554432); both are capped at 2146435072.
TEST(ShellSettings, MemoryLimitsAreClamped) {
    const struct {
        QVariant memMin, memMax;
        int64_t wantMin, wantMax;
    } cases[] = {
        {QVariant(), QVariant(), 33554432, 134217728},             // defaults
        {1000, QVariant(), 8388608, 134217728},                    // below 8 MB
        {QVariant(), 1000, 33554432, 33554432},                    // MemMax below MemMin
        {3000000000LL, 3000000000LL, 2146435072, 2146435072},      // above the ceiling
        {16777216, 20000000, 16777216, 20000000},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<const char*, QVariant>> values;
        // Only valid values are written, so an empty QVariant leaves the key absent rather than
        // storing an empty value.
        if (c.memMin.isValid()) values.emplace_back("MemMin", c.memMin);
        if (c.memMax.isValid()) values.emplace_back("MemMax", c.memMax);
        const ShellSettings s = readWith(values);
        // The input value goes into the failure message, so a failing case can be told from the
        // others.
        EXPECT_EQ(s.host.memMin, c.wantMin) << c.memMin.toString().toStdString();
        EXPECT_EQ(s.host.memMax, c.wantMax) << c.memMax.toString().toStdString();
    }
}

// Each case pairs a stored text with the letter kept. "5" and "k" are not accepted and fall back
// to 'g' and 'j'. Empty texts do the same. "E" stays upper case. "long" and "jj" keep their first
// letter. A non-ASCII letter falls back to 'g'.
TEST(ShellSettings, FormatLettersAreReducedToOne) {
    const struct {
        const char* type;
        const char* imag;
        char wantType, wantImag;
    } cases[] = {
        {"5", "k", 'g', 'j'}, {"", "", 'g', 'j'}, {"E", "i", 'E', 'i'}, {"long", "jj", 'l', 'j'}, {"\xC3\xA9", "j", 'g', 'j'},
    };
    for (const auto& c : cases) {
        // QString::fromUtf8 turns the two UTF-8 bytes of the last case into one character, so the
        // reader sees a single non-ASCII letter.
        const ShellSettings s = readWith({{"FormatType", QString::fromUtf8(c.type)}, {"FormatImagSymbol", QString::fromUtf8(c.imag)}});
        EXPECT_EQ(s.host.formatType, c.wantType) << c.type;
        EXPECT_EQ(s.host.imaginarySymbol, c.wantImag) << c.imag;
    }
    // Other keys pass through unchanged. FigFontSize is not written here, so -11 is its default.
    const ShellSettings s = readWith({{"CodeOptimization", 7}, {"ThickLines", 1}, {"FigFontName", "Serif"}});
    EXPECT_EQ(s.host.codeOptimization, 7);
    EXPECT_EQ(s.thickLines, 1);
    EXPECT_EQ(s.figFontName, QStringLiteral("Serif"));
    EXPECT_EQ(s.figFontSize, -11);
}

// A clear and sync, then removing the file, start the check with no settings file at all. If
// reading stored any default, the sync after it would recreate the file.
TEST(ShellSettings, ReadingWritesNothing) {
    const auto store = openShellSettings();
    store->clear();
    store->sync();
    const QString file = store->fileName();
    QFile::remove(file);
    readShellSettings(*store);
    store->sync();
    EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
}

// The desktop is 800 x 600, and 32 is the margin that keeps a restored window on the desktop. The
// helper turns left/right/top/bottom into the rectangle to restore, or into nothing.
TEST(Placement, StoredRectanglesOnTheDesktopAreRestored) {
    const QRect desktop(0, 0, 800, 600);
    auto placed = [&](int l, int r, int t, int b) {
        StoredPlacement p;
        p.left = l, p.right = r, p.top = t, p.bottom = b;
        return placementToRestore(p, desktop, 32);
    };
    EXPECT_EQ(placed(100, 500, 50, 400), QRect(QPoint(100, 50), QSize(400, 350)));
    // Left 780 is past 800 - 32 = 768, so it moves to 768. Right 990 stays, so the width is 990 -
    // 768 = 222.
    EXPECT_EQ(placed(780, 990, 10, 300), QRect(QPoint(768, 10), QSize(222, 290)));  // left moved in, right kept
    // Top 590 is past 600 - 32 = 568, so it moves to 568. Bottom 700 stays, so the height is 700 -
    // 568 = 132.
    EXPECT_EQ(placed(10, 300, 590, 700), QRect(QPoint(10, 568), QSize(290, 132)));
    // Left 900 lies beyond the desktop's right edge of 800, so nothing is restored. Compare this
    // with 780, which is moved in.
    EXPECT_FALSE(placed(900, 990, 10, 300));  // off the desktop
    EXPECT_FALSE(placed(-1, -1, -1, -1));     // nothing stored
    EXPECT_FALSE(placed(500, 100, 10, 300));  // left beyond right
    // Wide desktops: a window beyond 1000 pixels is restored.
    StoredPlacement wide;
    wide.left = 1500, wide.right = 2300, wide.top = 100, wide.bottom = 700;
    // The 3840 x 1080 desktop holds 1500..2300 x 100..700 whole, so the rectangle comes back
    // unchanged at 800 x 600.
    EXPECT_EQ(placementToRestore(wide, QRect(0, 0, 3840, 1080), 32), QRect(QPoint(1500, 100), QSize(800, 600)));
}

// The console switch is recognised bare or after -, / or --, but only in lower case ("Console" is
// ignored). The first other argument is the file. Later files and unknown options such as "-x" go
// to ignored, in order.
TEST(CommandLine, ConsoleInEveryFormAndOneFile) {
    const struct {
        QStringList arguments;
        bool console;
        QString file;
        QStringList ignored;
    } cases[] = {
        {{"console"}, true, "", {}},
        {{"-console"}, true, "", {}},
        {{"/console"}, true, "", {}},
        {{"--console"}, true, "", {}},
        {{"Console"}, false, "", {"Console"}},
        {{"app.hxp", "console"}, true, "app.hxp", {}},
        {{"a.hxp", "b.hxp", "-x"}, false, "a.hxp", {"b.hxp", "-x"}},
    };
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments);
        EXPECT_EQ(line.console, c.console) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.file, c.file);
        EXPECT_EQ(line.ignored, c.ignored);
    }
}

// The extension folder is HXRuntimeExt in the running file's directory. A bare name with no
// directory gives the same result as a file at the root.
TEST(PackageLoading, ExtensionsLieBesideTheRunningFile) {
    EXPECT_EQ(extensionFolderOf("/opt/apps/sine"), "/opt/apps/HXRuntimeExt");
    EXPECT_EQ(extensionFolderOf("/sine"), "/HXRuntimeExt");
    EXPECT_EQ(extensionFolderOf("sine"), "/HXRuntimeExt");
}

TEST(AboutBox, BodyLinesDropEmptyLines) {
    // CRLF, LF and a lone CR all end a line. Empty lines are dropped, so the trailing CR adds no
    // empty entry.
    EXPECT_EQ(aboutBodyLines("Title\r\n\r\nInfo\nv1.0\r"), QStringList({"Title", "Info", "v1.0"}));
    EXPECT_EQ(aboutBodyLines(""), QStringList());
}

TEST(AboutBox, PaintsThePictureAndTheTexts) {
    // An empty first text with the credit line and three body lines. The box is 530 x 365, which
    // is 10 pixels more each way than the picture checked below.
    AboutBox box("", aboutCreditLine(), "Slider and sine\r\nPacked\r\n1.0");
    EXPECT_EQ(box.size(), QSize(530, 365));
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    box.paintContent(painter);
    painter.end();
    // Dark text pixels near the right margin where the body lines end.
    int dark = 0;
    // A grey value below 100 counts as a text pixel. More than 20 of them in this band shows the
    // body lines were painted there.
    for (int y = 150; y < 200; ++y)
        for (int x = 300; x < 510; ++x) dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
    const QImage picture = drawAboutPicture();
    EXPECT_EQ(picture.size(), QSize(520, 355));
}

TEST(AboutBox, AClickOrAKeyClosesIt) {
    // The QPointer becomes null once the box is deleted, so it can tell whether closing also
    // deleted the box.
    QPointer<AboutBox> box = showAboutBox("", aboutCreditLine(), "x");
    ASSERT_TRUE(box->isVisible());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(box, &key);
    QApplication::processEvents();
    // processEvents alone does not run deferred deletions outside an event loop. Sending them
    // explicitly makes the deleteLater of the close take effect here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());  // deleted when closed
}

TEST(TextWindow, ClosingOnlyHidesAndTheTextIsReadOnly) {
    TextWindow window("Help");
    window.setContent("a\tb\nline two");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.editor()->isReadOnly());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    // 480 / 1440 is a third of an inch, scaled by the logical DPI; at 96 DPI that is 32 pixels.
    EXPECT_NEAR(window.editor()->tabStopDistance(), 480.0 / 1440.0 * window.logicalDpiX(), 0.01);
    // Closing only hides the window. The text stays, and the next setContent shows the window
    // again.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.editor()->toPlainText(), QStringLiteral("a\tb\nline two"));
    window.setContent("again");
    EXPECT_TRUE(window.isVisible());
}

TEST(TextWindow, MarkupShowsFormattedText) {
    TextWindow window("Help");
    // "= Head" is a centred heading, **...** makes bold, and a "|=" cell is a bold table header
    // cell. The plain text shows the table row as tab-separated cells.
    window.setMarkup(QStringLiteral("= Head\n\n**bold** word\n\n|= A | 1 |"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.editor()->isReadOnly());
    QTextDocument* document = window.editor()->document();
    EXPECT_EQ(document->toPlainText(), QStringLiteral("Head\nbold word\nA\t1 \t\n"));
    const auto weightAt = [&](int position) {
        QTextCursor cursor(document);
        // In the plain text, H..d sit at 0..3 with the line break at 4, "bold" at 5..8 and "word"
        // at 10..13, A at 15 and 1 at 17. Moving one past the position reads the format of the
        // character at that position.
        cursor.setPosition(position + 1);  // the format of the character before the cursor
        return cursor.charFormat().fontWeight();
    };
    EXPECT_EQ(weightAt(5), QFont::Bold);     // "b"
    EXPECT_EQ(weightAt(11), QFont::Normal);  // "o" of "word"
    EXPECT_EQ(weightAt(15), QFont::Bold);    // "A"
    EXPECT_EQ(weightAt(17), QFont::Normal);  // "1"
    // Block 0 is the heading and is centred. Position 5 begins the body paragraph, which is not.
    EXPECT_TRUE(document->findBlock(0).blockFormat().alignment() & Qt::AlignHCenter);
    EXPECT_FALSE(document->findBlock(5).blockFormat().alignment() & Qt::AlignHCenter);
    EXPECT_EQ(window.editor()->textCursor().position(), 0);
}

TEST(DesktopServices, FiltersBecomeNameFilters) {
    // Pairs of description and patterns are separated by '|', and "||" ends the list. ';' between
    // patterns becomes a space, and "*.*" becomes "*".
    EXPECT_EQ(qtNameFilters("txt/html|*.txt;*.html|All files|*.*||"),
              QStringLiteral("txt/html (*.txt *.html);;All files (*)"));
    EXPECT_EQ(qtNameFilters(""), QString());
}

}  // namespace
}  // namespace kvx::testing

namespace kvx::testing {
namespace {

TEST(EngineText, InvalidBytesAreLeftOutAndPairsKept) {
    // The stray 0xFF byte between a and b is dropped. The valid four-byte sequence, which QString
    // holds as a surrogate pair, is kept whole.
    EXPECT_EQ(qStringFromEngineText("a\xFF" "b\xF0\x9F\x98\x80"), QString::fromUtf8("ab\xF0\x9F\x98\x80"));
    EXPECT_EQ(qStringFromEngineText(""), QString());
}

}  // namespace
}  // namespace kvx::testing

namespace kvx::testing {
namespace {

TEST(ShellSettings, TheFigureFontFaceKeeps31Characters) {
    const QString face40 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn");
    // The 40-letter face must come back as its first 31 letters. The height is taken from
    // FigFontSize as stored.
    const ShellSettings s = readWith({{"FigFontName", face40}, {"FigFontSize", -14}});
    const FigureFont font = figureFontOf(s);
    EXPECT_EQ(font.face, face40.left(31).toStdString());
    EXPECT_EQ(font.height, -14);
    // readWith({}) clears the store first, so this is the default face with no settings at all.
    EXPECT_EQ(figureFontOf(readWith({})).face, "Arial");
}

TEST(CancelTest, InterruptsAndRequestsAreAnsweredOnce) {
    // After a raised SIGINT, the next probe answers true once and then resets. requestCancel sets
    // the same one-shot answer without a signal.
    installInterruptHandler();
    EXPECT_FALSE(isCancelKeyPressed(nullptr));
    std::raise(SIGINT);
    EXPECT_TRUE(isCancelKeyPressed(nullptr));
    EXPECT_FALSE(isCancelKeyPressed(nullptr));  // once per press
    requestCancel();
    EXPECT_TRUE(isCancelKeyPressed(nullptr));
    // The probe lets the window system deliver input, at most every 50 ms.
    static int pumps = 0;
    setCancelEventPump([] { ++pumps; });
    // A hundred quick probes fall within far less than 50 ms. The pump then runs once, or twice if
    // the loop crosses one 50 ms step.
    for (int i = 0; i < 100; ++i) isCancelKeyPressed(nullptr);
    EXPECT_GE(pumps, 1);
    EXPECT_LE(pumps, 2);
    // Removing the pump keeps later probes from calling this test's lambda.
    setCancelEventPump(nullptr);
}

}  // namespace
}  // namespace kvx::testing

namespace kvx::testing {
namespace {

// The columns of an image band that hold dark (text) pixels: first and last.
std::pair<int, int> darkColumns(const QImage& image, int y0, int y1) {
    // The scan starts first at the width and last at -1. A band with no dark pixel therefore gives
    // last < first, which the tests check before using the pair.
    int first = image.width(), last = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) first = std::min(first, x), last = std::max(last, x);
    return {first, last};
}

TEST(AboutBox, AShortPictureCentresTheTextsBelowIt) {
    // A white 520 x 100 banner takes the place of the drawn picture. A picture this short puts the
    // texts below it, centred.
    QImage banner(520, 100, QImage::Format_ARGB32_Premultiplied);
    banner.fill(Qt::white);
    AboutBox box("First", aboutCreditLine(), "Body line", nullptr, banner);
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    box.paintContent(painter);
    painter.end();
    // The last line's baseline is y0 + 335 with y0 = 10: centred in the box.
    const auto [first, last] = darkColumns(image, 330, 346);
    ASSERT_GE(last, first);
    // The midpoint between the first and last dark columns of the last line must lie within 4
    // pixels of the image's centre.
    EXPECT_NEAR((first + last) / 2.0, image.width() / 2.0, 4);
    // The normal layout ends the same line at the right margin (x0 + 505).
    AboutBox normal("", aboutCreditLine(), "");
    QImage picture(normal.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p2(&picture);
    normal.paintContent(p2);
    p2.end();
    const auto [f2, l2] = darkColumns(picture, 330, 346);
    // Without a picture of its own, the box uses the normal layout, where the last line ends near
    // x = 510.
    EXPECT_NEAR(l2, 5 + 505, 3);
    EXPECT_LT(f2, l2);
}

}  // namespace
}  // namespace kvx::testing

namespace kvx::testing {
namespace {

TEST(ConsoleHooks, DescriptorsOneToThreeAreTheHosts) {
    EngineHost host;  // not started: the hooks need only the console switch
    // The host's address is the user data the hooks get, just as the engine passes it.
    const auto data = reinterpret_cast<intptr_t>(&host);
    const struct {
        int32_t fd;
        int32_t write, buffering, control;
    } cases[] = {
        {1, kOk, kOk, kOk}, {2, kOk, kOk, kOk}, {3, kOk, kOk, kBadFileID}, {4, kBadFileID, kBadFileID, kBadFileID},
        {0, kBadFileID, kBadFileID, kBadFileID},
    };
    for (const auto& c : cases) {
        // A zero-length write is enough to see whether the descriptor is accepted.
        EXPECT_EQ(EngineHost::writeConsoleOutput(nullptr, c.fd, "", 0, data), c.write) << c.fd;
        EXPECT_EQ(EngineHost::acceptBufferingControl(nullptr, c.fd, 1, data), c.buffering) << c.fd;
        EXPECT_EQ(EngineHost::acceptIoControl(nullptr, c.fd, 0, nullptr, data), c.control) << c.fd;
    }
}

}  // namespace
}  // namespace kvx::testing
