// The host built-ins for file names, the clock and stopwatch, environment
// variables, launchurl and the file dialogs, run as KVX command lines with
// the host table registered; the dialogs and the desktop through injected
// providers.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "engine/services/host_builtins.h"
#include "engine/services/host_services.h"
#include "engine/textio/numtext.h"
#include "engine/textio/text_conversion.h"
#include "vm_fixture.h"

namespace kvx::testing {
namespace {

// Each test gets a fresh engine with the host table registered and UTF-8 conversion in both
// directions, so non-ASCII text passes through disp and getenv byte for byte.
class HostBuiltins : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // The table must be registered before any command line names a host built-in; the ASSERT
        // stops the test if registration fails.
        ASSERT_EQ(registerFunctionTable(ctx, hostBuiltinTable()), kOk);
        ctx->decoder = utf8DecodeCallback;  // output in UTF-8
        ctx->encoder = utf8EncodeCallback;
    }
    // Standard output of a command line that must succeed.
    std::string run(const std::string& text) {
        // A failing line is reported here, and its output is still returned, so the failure also
        // shows as an output mismatch.
        const int32_t status = runCommandLine(text);
        EXPECT_EQ(status, kOk) << text << "\n" << capturedErr();
        return capturedOut();
    }
};

TEST_F(HostBuiltins, FullfileJoinsWithSlashes) {
    const struct {
        const char* call;
        const char* joined;
    } cases[] = {
        {"fullfile('x', 'y', 'z.txt')", "x/y/z.txt"},
        {"fullfile('x/', 'y')", "x/y"},  // no second separator
        {"fullfile('x', '')", "x/"},     // an empty last part keeps the one after the first
        {"fullfile('', 'y')", "y"},
        {"fullfile('x', '', 'y')", "x/y"},
        {"fullfile('/usr', 'lib/', 'f.so')", "/usr/lib/f.so"},
        {"fullfile('a')", "a"},
    };
    // Each result is wrapped in '<' and '>', so empty results and trailing separators stay
    // visible; for example, fullfile('x', '') must print "<x/>".
    for (const auto& c : cases)
        EXPECT_EQ(run(std::string("disp(['<' ") + c.call + " '>'])"), std::string("<") + c.joined + ">\n") << c.call;
    // A non-text part is refused with kWrongType47.
    EXPECT_EQ(runCommandLine("fullfile('x', 3)"), kWrongType47);
}

TEST_F(HostBuiltins, FilepartsSplitsAtTheLastSlashAndTheLastDot) {
    const struct {
        const char* path;
        const char* parts;  // dir|name|ext
    } cases[] = {
        {"a/b/c.txt", "a/b/|c|.txt"},
        {"/c.txt", "/|c|.txt"},
        {".bashrc", "|.bashrc|"},  // a leading dot belongs to the name
        {"a/.bashrc", "a/|.bashrc|"},
        {"x.tar.gz", "|x.tar|.gz"},
        {"dir.d/file", "dir.d/|file|"},
        {"a/b.", "a/|b|."},
        {"", "||"},
    };
    // The three outputs are joined with '|', so an empty directory, name or extension shows as an
    // empty field, as in "||" for the empty path.
    for (const auto& c : cases) {
        const std::string line =
            std::string("[d, n, e] = fileparts('") + c.path + "'); disp(['<' d '|' n '|' e '>'])";
        EXPECT_EQ(run(line), std::string("<") + c.parts + ">\n") << c.path;
    }
    // With a single output, only the directory part is returned.
    EXPECT_EQ(run("disp(fileparts('a/b/c.txt'))"), "a/b/\n");
    // A backslash is part of the name.
    EXPECT_EQ(run("[d, n] = fileparts(['a' char(92) 'b.c']); disp(['<' d '|' n '>'])"), "<|a\\b>\n");
    EXPECT_EQ(runCommandLine("fileparts(1)"), kWrongType47);
}

TEST_F(HostBuiltins, FilesepIsTheSlash) { EXPECT_EQ(run("disp(['<' filesep '>'])"), "</>\n"); }

TEST_F(HostBuiltins, GetenvDecodesUtf8AndAnswersEmptyWhenUnset) {
    ::setenv("HX_TEST_VALUE", "h\xC3\xA9llo \xF0\x9F\x98\x80", 1);
    ::unsetenv("HX_TEST_UNSET");
    // The bytes come back unchanged because the fixture decodes input and encodes output as UTF-8.
    EXPECT_EQ(run("disp(getenv('HX_TEST_VALUE'))"), "h\xC3\xA9llo \xF0\x9F\x98\x80\n");
    EXPECT_EQ(run("fprintf('%d\\n', length(getenv('HX_TEST_VALUE')))"), "8\n");  // 6 units, a pair
    EXPECT_EQ(run("fprintf('%d\\n', isempty(getenv('HX_TEST_UNSET')))"), "1\n");
    // Both calls that would change the environment answer kNotSupported.
    EXPECT_EQ(runCommandLine("setenv('A', 'b')"), kNotSupported);
    EXPECT_EQ(runCommandLine("unsetenv('A')"), kNotSupported);
}

// A clock whose readings the test sets: slot address -> (wall, cpu).
struct FakeClock {
    // These are the readings the test moves forward by hand; restarts and reads log every call, so
    // the test can check which slot was used and whether it was restarted.
    double wall = 0, cpu = 0;
    std::vector<std::pair<void*, int>> restarts;  // slot, cpu flag
    std::vector<void*> reads;
};
FakeClock gFake;
// Returns the elapsed time since the origin stored in the slot, using the cpu or the wall reading
// as cpuTime selects; on restart it stores the current reading, so later reads measure from that
// point. With origin 10 and wall 12.5 it returns 2.5.
double fakeClock(void* slot, int cpuTime, int restart, void*) {
    gFake.reads.push_back(slot);
    const double now = cpuTime ? gFake.cpu : gFake.wall;
    const double origin = *static_cast<double*>(slot);
    if (restart) {
        *static_cast<double*>(slot) = now;
        gFake.restarts.emplace_back(slot, cpuTime);
    }
    return now - origin;
}

TEST_F(HostBuiltins, TicAndTocUseTheStopwatchSlot) {
    // tic fails with kIllegal until a clock callback is installed.
    EXPECT_EQ(runCommandLine("tic"), kIllegal);  // no host clock
    double slots[4] = {};
    ctx->clock = fakeClock;
    ctx->clockStamps = slots;
    ctx->clockStampSize = 8;
    gFake = {};
    gFake.wall = 10;
    // tic restarts the stopwatch slot, which stores the wall reading 10 there.
    run("tic");
    ASSERT_EQ(gFake.restarts.size(), 1u);
    EXPECT_EQ(gFake.restarts[0].first, &slots[kStopwatchClockSlot]);
    EXPECT_EQ(slots[kStopwatchClockSlot], 10);
    gFake.wall = 12.5;
    // toc reads the same slot without restarting it: 12.5 - 10 = 2.5.
    EXPECT_EQ(run("fprintf('%g\\n', toc)"), "2.5\n");
    // A time stamp does not restart the stopwatch; toc of a stamp subtracts it.
    gFake.wall = 13;
    gFake.restarts.clear();
    // t = tic reads the slot without restarting it, so the stamp is 13 - 10 = 3. toc(t) at 14 then
    // gives 14 - 10 - 3 = 1.
    EXPECT_EQ(run("t = tic; fprintf('%g\\n', t)"), "3\n");
    EXPECT_TRUE(gFake.restarts.empty());
    gFake.wall = 14;
    EXPECT_EQ(run("fprintf('%g\\n', toc(t))"), "1\n");
    // CPUTime reads the processor clock.
    gFake.cpu = 7;
    // With CPUTime the restart is made with the cpu flag set; toc(CPUTime=true) at 7.25 then gives
    // 7.25 - 7 = 0.25.
    run("tic(CPUTime=true)");
    ASSERT_EQ(gFake.restarts.size(), 1u);
    EXPECT_EQ(gFake.restarts[0].second, 1);
    gFake.cpu = 7.25;
    EXPECT_EQ(run("fprintf('%g\\n', toc(CPUTime=true))"), "0.25\n");
    // Any named argument other than CPUTime gives kUnknownNamedArg; a positional argument to tic,
    // or two to toc, gives kTooManyArgin.
    EXPECT_EQ(runCommandLine("tic(Other=1)"), kUnknownNamedArg);
    EXPECT_EQ(runCommandLine("tic(1)"), kTooManyArgin);
    EXPECT_EQ(runCommandLine("toc(1, 2)"), kTooManyArgin);
    // The stamps point into this test's local array, so both pointers are cleared before the array
    // goes out of scope.
    ctx->clock = nullptr;
    ctx->clockStamps = nullptr;
}

TEST_F(HostBuiltins, ClockIsOneLocalReading) {
    EXPECT_EQ(run("fprintf('%d %d\\n', size(clock))"), "1 6\n");
    // There are up to three attempts; if every one straddles a second boundary, the test ends
    // without checking the fields.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The clock the built-in reads: time() follows a coarser one, which
        // may still show the last second when the fine reading is past it.
        auto now = [] {
            timespec t{};
            clock_gettime(CLOCK_REALTIME, &t);
            return t.tv_sec;
        };
        const time_t before = now();
        double f[6];
        localClockFields(f);
        const time_t after = now();
        // When the second changes between the two readings, the fields could belong to either
        // second, so the comparison below could not be made reliably.
        if (before != after) continue;  // a second boundary between the readings
        tm local{};
        localtime_r(&before, &local);
        EXPECT_EQ(f[0], local.tm_year + 1900);
        EXPECT_EQ(f[1], local.tm_mon + 1);
        EXPECT_EQ(f[2], local.tm_mday);
        EXPECT_EQ(f[3], local.tm_hour);
        EXPECT_EQ(f[4], local.tm_min);
        // The seconds field is fractional and must lie in [tm_sec, tm_sec + 1).
        EXPECT_GE(f[5], local.tm_sec);
        EXPECT_LT(f[5], local.tm_sec + 1);
        EXPECT_NEAR(f[5] * 1000, std::round(f[5] * 1000), 1e-6);  // whole milliseconds (2.236 * 1000 is not 2236 exactly)
        return;
    }
}

TEST_F(HostBuiltins, PosixtimeIsSecondsSince1970) {
    const double now = static_cast<double>(time(nullptr));
    // The integer host time is subtracted inside KVX, so only a small difference is printed.
    const std::string out = run("disp(posixtime - " + std::to_string(static_cast<long long>(now)) + ")");
    const double difference = std::atof(out.c_str());
    // The window from -1 to 2 allows for the truncated integer and for a second passing between
    // the two readings.
    EXPECT_GE(difference, -1);
    EXPECT_LE(difference, 2);
}

// Records every URL it is asked to open and returns answer, so tests can see which calls reach the
// opener and what launchurl reports.
struct RecordingOpener : UrlOpener {
    std::vector<std::string> opened;
    bool answer = true;
    bool open(const std::string& url) override {
        opened.push_back(url);
        return answer;
    }
};

TEST_F(HostBuiltins, LaunchurlOpensOnlyKnownSchemesAndPlainFiles) {
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder; every file case
    // below lives inside it.
    char folder[] = "/tmp/hx_launchurl_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string document = std::string(folder) + "/read me.txt";
    const std::string program = std::string(folder) + "/run.sh";
    std::ofstream(document) << "text";
    std::ofstream(program) << "#!/bin/sh\n";
    // Mode 0755 sets the execute bits, which makes run.sh the executable case that isOpenableUrl
    // must refuse.
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    const struct {
        std::string url;
        bool opened;
    } cases[] = {
        {"http://example.org/", true},
        {"HTTPS://example.org/a?b=c", true},
        {"ftp://host/f", true},
        {"mailto:someone@example.org", true},
        {"news:comp.lang", true},
        {"nntp://host/g", true},
        {"gopher://host", true},
        {"file://" + std::string(folder) + "/read%20me.txt", true},
        {"file://localhost" + document, true},  // an unescaped blank is taken as it stands
        {"file://" + program, false},            // executable: never
        {"file://" + std::string(folder), false},  // a folder
        {"file:///nonexistent/file.txt", false},
        {"file://otherhost/etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ls -l; rm -rf /", false},
        {"/usr/bin/xterm", false},
        {"", false},
    };
    // The cases show that scheme matching ignores case (HTTPS) and that a file URL is accepted
    // only when it names an existing, non-executable plain file on no host or on localhost.
    for (const auto& c : cases) EXPECT_EQ(isOpenableUrl(c.url), c.opened) << c.url;
    // A percent escape is decoded with the localhost host as well as with an empty host.
    EXPECT_TRUE(isOpenableUrl("file://localhost" + std::string(folder) + "/read%20me.txt"));

    RecordingOpener opener;
    setUrlOpener(&opener);
    // launchurl returns 1 only when the URL is openable and the opener reports success.
    EXPECT_EQ(run("ok = launchurl('http://example.org/'); fprintf('%d\\n', ok)"), "1\n");
    // A refused URL never reaches the opener, so only three URLs are recorded: those of the first,
    // third and fourth calls.
    EXPECT_EQ(run("ok = launchurl('rm -rf /'); fprintf('%d\\n', ok)"), "0\n");
    run("launchurl('https://example.org/x')");
    opener.answer = false;
    // The opener's false answer is passed through as 0.
    EXPECT_EQ(run("ok = launchurl('http://example.org/'); fprintf('%d\\n', ok)"), "0\n");
    ASSERT_EQ(opener.opened.size(), 3u);
    EXPECT_EQ(opener.opened[1], "https://example.org/x");
    EXPECT_EQ(runCommandLine("launchurl(5)"), kWrongType47);
    setUrlOpener(nullptr);
    // Without an opener, launchurl answers 0 even for an allowed URL.
    EXPECT_EQ(run("ok = launchurl('http://example.org/'); fprintf('%d\\n', ok)"), "0\n");
    unlink(document.c_str());
    unlink(program.c_str());
    rmdir(folder);
}

// Records the title, filter and default name it receives, and answers with the scripted path and
// ok flag.
struct ScriptedDialogs : DialogProvider {
    bool ok = true;
    std::string answer;
    std::string title, filter, defaultName;
    bool openFile(const std::string& t, const std::string& f, std::string* path) override {
        title = t;
        filter = f;
        *path = answer;
        return ok;
    }
    bool saveFile(const std::string& t, const std::string& name, std::string* path) override {
        title = t;
        defaultName = name;
        *path = answer;
        return ok;
    }
};

TEST_F(HostBuiltins, FileDialogsGoThroughTheProvider) {
    ScriptedDialogs dialogs;
    setDialogProvider(&dialogs);
    dialogs.answer = "/home/u/d\xC3\xA9j\xC3\xA0.txt";
    // The newline-separated MIME list becomes a filter: text/plain and text/html contribute txt
    // and html, and image/none adds nothing.
    EXPECT_EQ(run("p = getfile('Pick one', sprintf('text/plain\\ntext/html\\nimage/none')); disp(p)"),
              "/home/u/d\xC3\xA9j\xC3\xA0.txt\n");
    EXPECT_EQ(dialogs.title, "Pick one");
    EXPECT_EQ(dialogs.filter, "txt/html|*.txt;*.html|All files|*.*||");
    // With no arguments, getfile passes an empty title and an empty filter.
    run("p = getfile;");
    EXPECT_EQ(dialogs.title, "");
    EXPECT_EQ(dialogs.filter, "");
    dialogs.answer = "/tmp/out.hxd";
    EXPECT_EQ(run("p = putfile('Save as', 'data.hxd'); disp(p)"), "/tmp/out.hxd\n");
    EXPECT_EQ(dialogs.defaultName, "data.hxd");
    dialogs.ok = false;
    // When the dialog reports failure, putfile and getfile both return empty text.
    EXPECT_EQ(run("p = putfile('Save as'); fprintf('%d\\n', isempty(p))"), "1\n");
    EXPECT_EQ(run("p = getfile('x'); fprintf('%d\\n', isempty(p))"), "1\n");
    setDialogProvider(nullptr);
    // With no provider installed, getfile still succeeds and returns empty text.
    EXPECT_EQ(run("p = getfile('x'); fprintf('%d\\n', isempty(p))"), "1\n");
    EXPECT_EQ(runCommandLine("getfile(1)"), kWrongType47);
}

TEST(FileFilter, CollectsTheFirstExtensionOfEachType) {
    // A filter consists of the joined descriptions, the patterns, a fixed "All files|*.*" pair and
    // a closing "||".
    EXPECT_EQ(fileFilterForMimeTypes("application/x-halvexon"), "hx|*.hx|All files|*.*||");
    EXPECT_EQ(fileFilterForMimeTypes("image/jpeg\timage/tiff"), "jpeg/tiff|*.jpeg;*.tiff|All files|*.*||");
    // An unknown type or empty input gives an empty filter, not just the All files pair.
    EXPECT_EQ(fileFilterForMimeTypes("text/unknown"), "");
    EXPECT_EQ(fileFilterForMimeTypes(""), "");
    // At most 100 characters of extensions.
    std::string many;
    for (int i = 0; i < 40; ++i) many += "application/postscript\n";
    const std::string filter = fileFilterForMimeTypes(many);
    // Repeated extensions are kept but capped at 100 characters: 33 "ps" with 32 slashes makes 98,
    // and one more "/ps" would reach 101.
    EXPECT_EQ(filter.substr(0, filter.find('|')).size(), 98u);  // 33 times "ps" and 32 slashes
}

TEST(TextConversion, FourByteSequencesAndSurrogatePairsRoundTrip) {
    const std::string smile = "a\xF0\x9F\x98\x80z";
    // The four-byte sequence becomes a surrogate pair, that is, two UTF-16 units.
    const std::u16string wide = utf8ToUtf16(smile);
    EXPECT_EQ(wide, std::u16string(u"a\xD83D\xDE00z"));
    EXPECT_EQ(utf16ToUtf8(wide), smile);  // one four-byte sequence, not two three-byte halves
    // The predicted UTF-8 length is 6 bytes: 1 + 4 + 1.
    EXPECT_EQ(utf8LengthOfUtf16(wide), smile.size());
    const std::string mixed = "\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF";
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(mixed)), mixed);
}

TEST(TextConversion, InvalidBytesAreDropped) {
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"a\xFF" "b", u"ab"},
        {"a\xC3", u"a"},                      // cut short
        {"\xC0\xAF" "x", u"x"},               // overlong
        {"\xED\xA0\xBD\xED\xB8\x80" "y", u"y"},  // encoded surrogate halves
        {"\x80\x80" "z", u"z"},
    };
    // Each invalid byte or sequence is dropped, and decoding resumes right after it, so the valid
    // letters around it survive.
    for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.bytes), c.text);
    EXPECT_EQ(utf16ToUtf8(u"x\xD800y"), "xy");  // a lone half has no encoding
}

}  // namespace
}  // namespace kvx::testing
