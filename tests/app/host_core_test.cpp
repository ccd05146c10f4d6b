// Host start-up: the block, the registration order of the host tables, the
// rows completed at registration, hxfilepath, the engine options and the
// growth of the block.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/runtime/builtin_manifest.h"
#include "app/runtime/host_core.h"
#include "app/runtime/package_format.h"
#include "engine/services/command_line.h"
#include "engine/services/tables.h"
#include "engine/services/tasks.h"
#include "engine/textio/streams.h"
#include "engine/vm/vm.h"
#include "lib/linalg/lapack_decomp.h"
#include "engine_fixture.h"
#include "source_paths.h"

namespace kvx {
namespace {

// Collects everything the capturing write callback receives, so a test can compare all output as
// one string.
struct Output {
    std::string text;
};

// Write callback given to the host. It accepts only file ids 1 and 2 and returns kBadFileID for
// any other. It appends exactly length bytes to the Output whose address arrives as the data word.
int32_t captureWrite(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t data) {
    if (fd != 1 && fd != 2) return kBadFileID;
    reinterpret_cast<Output*>(data)->text.append(text, static_cast<size_t>(length));
    return kOk;
}

// Global count shared with countQuit. A test zeroes it before the run whose quits it measures.
int32_t quitCalls = 0;
// Adds the callback's data word rather than 1, so with quitData 5 a single quit leaves quitCalls
// at 5.
int32_t countQuit(EngineContext*, int32_t, int32_t, intptr_t data) {
    quitCalls += static_cast<int32_t>(data);
    return kOk;
}

int32_t run(EngineContext* ctx, const std::string& line) { return kvx::testing::runCommandText(ctx, line); }

// A 2 MiB start that may grow to 8 MiB, and a running path holding multi-byte UTF-8, so hxfilepath
// can be checked to return the bytes unchanged.
HostSettings smallSettings() {
    HostSettings settings;
    settings.memMin = int64_t{2} << 20;
    settings.memMax = int64_t{8} << 20;
    settings.runningPath = "/opt/d\xC3\xA9mo/app";  // "démo"
    return settings;
}

TEST(HostCore, StartUpRegistersTheHostTablesInOrder) {
    Output out;
    HostServices services;
    services.write = asTableFunction(captureWrite);
    services.streamData = reinterpret_cast<intptr_t>(&out);
    services.quit = countQuit;
    services.quitData = 5;
    HostCore core;
    ASSERT_EQ(core.startUp(smallSettings(), services), kOk);
    ASSERT_NE(core.block(), nullptr);
    EngineContext* ctx = blockEngine(core.block());

    // Main table, host table, file table, figure group: searched newest first.
    ASSERT_EQ(ctx->tableCount, 4);
    // Index 0 holds the newest registration: the dialog table came last and the main table first.
    EXPECT_EQ(ctx->tables()[0].entries, dialogBuiltinTable());
    EXPECT_EQ(ctx->tables()[1].entries, core.tables().file.data());
    EXPECT_EQ(ctx->tables()[2].entries, core.tables().host.data());
    EXPECT_EQ(ctx->tables()[3].entries, mainBuiltinTable());
    // The LAPACK group of the host table shadows the main table's qr.
    const FunctionTableEntry* qr = findTableEntry(ctx, "qr", nullptr, 0, nullptr);
    ASSERT_NE(qr, nullptr);
    // Finding the LAPACK qr by name holds only because the host table, at index 2, is searched
    // before the main table at index 3.
    EXPECT_EQ(qr->function, lapackQr);
    // The window callbacks are the host's own; no creation callback.
    EXPECT_EQ(core.hooks().createWindow, nullptr);

    // quitCalls is global, so it is zeroed here before counting the quit in the next command.
    quitCalls = 0;
    ASSERT_EQ(run(ctx, "fprintf('%s|%d|%d|', hxfilepath(), hasfeature('fileio'), hasfeature('lapack')); quit"),
              kOk);
    // Both features report 1 with these services, and the path comes back byte for byte.
    EXPECT_EQ(out.text, "/opt/d\xC3\xA9mo/app|1|1|");
    // One quit with quitData 5 gives 5, and the command still ends with kOk.
    EXPECT_EQ(quitCalls, 5);
    // The static table keeps no run-time function.
    for (const FunctionTableEntry* row = hostBuiltinTable(); row->name[0] != '\0'; ++row) {
        // The loop stops at the row with an empty name; only the row named "+write" is checked.
        if (std::strcmp(row->name, "+write") == 0) {
            EXPECT_EQ(row->function, nullptr);
        }
    }

    // Sandboxed code may call the LAPACK library but not quit.
    ASSERT_EQ(run(ctx, "sandbox('x = inv(2); fprintf(''%g|'', x)'); fprintf('ok|')"), kOk);
    // Output accumulates: the earlier text stays, and the sandboxed inv(2) prints 0.5 before ok.
    EXPECT_EQ(out.text, "/opt/d\xC3\xA9mo/app|1|1|0.5|ok|");
    // quit inside a sandbox ends with a status other than kOk.
    EXPECT_NE(run(ctx, "sandbox('quit')"), kOk);
}

TEST(HostCore, StartUpSetsOptionsDisplayAndNamedBlock) {
    struct Case {
        int32_t optimisation;
        int32_t discard;
        char format;
        int32_t digits;
        uint8_t expectedLevel;
    };
    // An optimisation setting of 7 is expected to become level 4, while 0 stays 0. The discard,
    // format and digit settings are copied as given.
    for (const Case c : {Case{7, 1, 'E', 6, 4}, Case{0, 0, 'g', 4, 0}}) {
        HostSettings settings = smallSettings();
        settings.codeOptimization = c.optimisation;
        settings.discardAssert = c.discard;
        settings.formatType = c.format;
        settings.formatDigits = c.digits;
        settings.interactiveHighlight = 0;
        HostCore core;
        ASSERT_EQ(core.startUp(settings, HostServices{}), kOk);
        EngineContext* ctx = blockEngine(core.block());
        EXPECT_EQ(ctx->optimisationLevel, c.expectedLevel);
        EXPECT_EQ(ctx->discardAssertions, c.discard);
        EXPECT_EQ(ctx->displayStyle, c.format);
        EXPECT_EQ(ctx->displayDigits, c.digits);
        EXPECT_EQ(ctx->imaginaryUnit, 'j');
        EXPECT_EQ(ctx->displayLoose, 0);
        EXPECT_EQ(ctx->hostWords[0], 24);
        EXPECT_EQ(ctx->hostWords[1], -1);
        EXPECT_EQ(core.block()->interactiveHighlight, 0);
        EXPECT_EQ(core.block()->lineEndMode, kLineEndLf);
        EXPECT_EQ(core.block()->singleInstance, 1);
        EXPECT_NE(ctx->clock, nullptr);
        void* handle = nullptr;
        // The 4-byte named block has no declared type, so it is read through memcpy; a fresh host
        // holds 0 there.
        ASSERT_EQ(getNamedDataBlock(ctx, "winInstanceHandle", 4, &handle), kOk);
        int32_t word = -1;
        std::memcpy(&word, handle, 4);
        EXPECT_EQ(word, 0);
    }
}

TEST(HostCore, GrowthZeroFillsUpToTheMaximum) {
    HostCore core;
    HostSettings settings = smallSettings();
    ASSERT_EQ(core.startUp(settings, HostServices{}), kOk);
    void* block = core.block();
    int64_t size = core.blockBytes();
    // Asks for three 4096-byte pages beyond the 2 MiB start. grow reports the new pointer and size
    // through its out-parameters, and the holder is updated from the pointer afterwards.
    ASSERT_TRUE(HostCore::grow(&block, &size, size + 4096 * 3, &core));
    EXPECT_EQ(size, (int64_t{2} << 20) + 4096 * 3);
    EXPECT_EQ(core.blockBytes(), size);
    // Each newly granted byte, from the old size 2 << 20 up to the new one, must read as zero.
    for (int64_t i = (int64_t{2} << 20); i < size; ++i) ASSERT_EQ(static_cast<char*>(block)[i], 0) << i;
    *core.holder() = static_cast<AppBlockHeader*>(block);
    // At the maximum no more is granted.
    ASSERT_TRUE(HostCore::grow(&block, &size, settings.memMax, &core));
    *core.holder() = static_cast<AppBlockHeader*>(block);
    // With the block already at memMax, a request of 0 asks for more and is refused.
    EXPECT_FALSE(HostCore::grow(&block, &size, 0, &core));
    // A limit of 0 (as a damaged package may give) allows no growth.
    core.setMemoryMaximum(0);
    // Once the maximum is 0, a request of 0 fails.
    EXPECT_FALSE(HostCore::grow(&block, &size, 0, &core));
    // An explicit larger size also fails, and blockBytes keeps its old value.
    EXPECT_FALSE(HostCore::grow(&block, &size, size + 8192, &core));
    EXPECT_EQ(core.blockBytes(), size);
}

// A block within a sixteenth of the maximum still grows to the maximum, once,
// when asked for more or for a size that the maximum holds.
TEST(HostCore, GrowthReachesAMaximumCloseAbove) {
    // 2 << 20 has bit 13 clear, so the OR gives 2 MiB + 8192, a size the maximum holds.
    for (const int64_t requested : {int64_t{0}, int64_t{2} << 20 | 8192}) {
        HostCore core;
        HostSettings settings = smallSettings();
        // The maximum sits 64 KiB above the 2 MiB start, within a sixteenth (128 KiB) of it.
        settings.memMax = (int64_t{2} << 20) + 65536;
        ASSERT_EQ(core.startUp(settings, HostServices{}), kOk);
        void* block = core.block();
        int64_t size = core.blockBytes();
        ASSERT_EQ(size, int64_t{2} << 20);
        ASSERT_TRUE(HostCore::grow(&block, &size, requested, &core)) << requested;
        // A request of 0 jumps straight to memMax. The explicit size is granted exactly.
        EXPECT_EQ(size, requested == 0 ? settings.memMax : requested);
        *core.holder() = static_cast<AppBlockHeader*>(block);
        // Growing to memMax succeeds in both cases, including the case where the size already
        // equals it.
        EXPECT_TRUE(HostCore::grow(&block, &size, settings.memMax, &core));
        EXPECT_EQ(size, settings.memMax);
        *core.holder() = static_cast<AppBlockHeader*>(block);
        // At the maximum, neither a request for more nor a size 8 bytes past it is granted.
        EXPECT_FALSE(HostCore::grow(&block, &size, 0, &core));
        EXPECT_FALSE(HostCore::grow(&block, &size, settings.memMax + 8, &core));
    }
}

// The rows a started host registers are those of the checked-in manifest:
// the hash on its last line is what packages carry.
TEST(HostCore, RegisteredRowsHashIsTheManifests) {
    HostCore core;
    ASSERT_EQ(core.startUp(smallSettings(), HostServices{}), kOk);
    // The manifest is found under HX_SOURCE_DIR; only its last line is kept.
    std::ifstream in(std::string(HX_SOURCE_DIR) + "/tests/engine/builtin_manifest.list");
    std::string line, last;
    while (std::getline(in, line)) last = line;
    char hash[16];
    // The hash is printed as eight zero-padded lowercase hex digits; 16 bytes hold them and the
    // terminator.
    std::snprintf(hash, sizeof hash, "%08x", builtinRowsHash(blockEngine(core.block())));
    // Everything after the first space of the last line must read "fnv1a:" followed by those
    // digits.
    EXPECT_EQ(last.substr(last.find(' ') + 1), std::string("fnv1a:") + hash);
}

TEST(HostCore, TooSmallBlockIsReported) {
    HostSettings settings;
    settings.memMin = 4096;
    HostCore core;
    // A 4096-byte minimum is too small to start, and the failed start leaves no block.
    EXPECT_NE(core.startUp(settings, HostServices{}), kOk);
    EXPECT_EQ(core.block(), nullptr);
}

TEST(HostCore, SettingsAreClamped) {
    struct Case {
        int64_t min, max;
        char format, imaginary;
        int64_t expectedMin, expectedMax;
        char expectedFormat, expectedImaginary;
    };
    // Row one raises min 1000 to kMemSettingMin and replaces format '5' with 'g' and imaginary 'k'
    // with 'j'. Row two raises a max below min to the min and keeps 'E' and 'i'. Row three cuts 3
    // and 4 GiB to kMemSettingMax and turns a zero format into 'g'.
    const Case cases[] = {
        {1000, kDefaultMemMax, '5', 'k', kMemSettingMin, kDefaultMemMax, 'g', 'j'},
        {kDefaultMemMin, 1000, 'E', 'i', kDefaultMemMin, kDefaultMemMin, 'E', 'i'},
        {int64_t{3} << 30, int64_t{4} << 30, '\0', 'j', kMemSettingMax, kMemSettingMax, 'g', 'j'},
    };
    for (const Case& c : cases) {
        HostSettings s;
        s.memMin = c.min;
        s.memMax = c.max;
        s.formatType = c.format;
        s.imaginarySymbol = c.imaginary;
        clampHostSettings(&s);
        EXPECT_EQ(s.memMin, c.expectedMin);
        EXPECT_EQ(s.memMax, c.expectedMax);
        EXPECT_EQ(s.formatType, c.expectedFormat);
        EXPECT_EQ(s.imaginarySymbol, c.expectedImaginary);
    }
}

}  // namespace
}  // namespace kvx
