// kvxrun: runs KVX source from a file, standard input or the command line,
// the way the host's command line does. Functions defined in the text live
// in the library "_cli"; its statements run in the base workspace. Displayed
// results go to standard output; an uncaught error writes its report to
// standard error and the exit status is 1, as for an input that cannot be
// read; a usage error exits with 2. Ctrl+C cancels a running program.
// `kvxrun --help` explains the options. Standard input serves descriptor 0
// (fgetl, fscanf, fread).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/runtime/builtin_manifest.h"
#include "app/runtime/core_bindings.h"
#include "engine/context/block_memory.h"
#include "engine/context/context.h"
#include "engine/context/errors.h"
#include "engine/services/command_line.h"
#include "engine/services/dir_readlib.h"
#include "engine/services/extensions.h"
#include "engine/services/host_builtins.h"
#include "engine/services/tables.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"

namespace {

using namespace kvx;

volatile std::sig_atomic_t gInterrupted = 0;
int64_t gCancelAfter = -1;  // polls until a simulated cancel request; -1 none
int64_t gPolls = 0;
int64_t gBlockBytes = 0;     // 0: the default block
std::string gLibraryFolder;  // empty: no folder of libraries
bool gWithoutHostTable = false;  // register the main table only
bool gWithExtensions = false;    // load extension libraries matching gExtensionFilter
std::string gExtensionFilter;

// Used when the size of physical memory cannot be found.
constexpr int64_t kFallbackBlockBytes = int64_t{32} << 20;

const char kUsage[] =
    "usage: kvxrun [OPTIONS] FILE      run the KVX source in FILE; - reads it from standard input\n"
    "       kvxrun [OPTIONS] -e TEXT   run TEXT\n";

const char kHelp[] =
    "Options:\n"
    "  --block-bytes N        start the engine with a memory block of N bytes, from 7504 to 2147483647;\n"
    "                         the default is a quarter of physical memory, at most 2147483640 bytes.\n"
    "  --library-folder DIR   serve `use` and `include` of libraries from the .kvl files in DIR; a\n"
    "                         relative DIR is taken from the folder of FILE, else the working directory.\n"
    "  --extensions NAME      load the extension libraries NAME.so (and NAME.*.so) from the folder\n"
    "                         KVXExt beside kvxrun before any code is compiled; letters match in\n"
    "                         either case.\n"
    "  --help                 print this help and exit.\n"
    "Options for tests only:\n"
    "  --yield                run in yield mode, pausing at every backward jump and return and\n"
    "                         resuming at once, which must not change any result.\n"
    "  --cancel-after N       have the cancel test ask the program to stop at its Nth poll, as\n"
    "                         Ctrl+C does.\n"
    "  --without-host-table   register the engine's main built-in table only, so that calls reach\n"
    "                         the native built-ins that the host table's groups would take over.\n";

void onInterrupt(int) { gInterrupted = 1; }

bool cancelRequested(void*) {
    ++gPolls;
    return gInterrupted != 0 || (gCancelAfter >= 0 && gPolls >= gCancelAfter);
}

// A clock on which the pause interval of yield mode has always passed.
double elapsedClock(void*, int, int, void*) { return 1.0; }

// Results and reports keep their order when both streams go to one place:
// the other stream is flushed before either is written.
int32_t writeConsole(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    if (fd != 1 && fd != 2) return kBadFileID;
    std::fflush(fd == 1 ? stderr : stdout);
    if (length > 0) std::fwrite(text, 1, static_cast<size_t>(length), fd == 1 ? stdout : stderr);
    return kOk;
}

// I/O control of the console streams: a flush reaches the C stream; every
// other operation is accepted and does nothing.
int32_t controlConsole(EngineContext*, int32_t fd, int32_t op, int32_t*, intptr_t) {
    if (fd != 1 && fd != 2) return kBadFileID;
    if (op == kStreamFlush) std::fflush(fd == 1 ? stdout : stderr);
    return kOk;
}

// Standard input for descriptor 0. Mode byte 0: in line mode the engine
// asks for one byte at a time; a whole request (fread) is filled until end
// of file. Blocks until bytes arrive; end of file with nothing read is 306.
int32_t readConsole(EngineContext*, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t) {
    if (fd != 0) return kBadFileID;
    int32_t n = 0;
    while (n < size) {
        const size_t got = std::fread(buffer + n, 1, static_cast<size_t>(size - n), stdin);
        if (got == 0) break;
        n += static_cast<int32_t>(got);
    }
    *count = n;
    return n == 0 && size > 0 ? kEof : kOk;
}

const FunctionTableEntry* consoleTable() {
    static FunctionTableEntry table[4] = {};
    std::strcpy(table[0].name, "+write");
    table[0].function = asTableFunction(writeConsole);
    table[0].minIn = 1;  // a newline is LF
    std::strcpy(table[1].name, "+iocontrol");
    table[1].function = asTableFunction(controlConsole);
    std::strcpy(table[2].name, "+read");
    table[2].function = asTableFunction(readConsole);
    return table;
}

// A message of the runner's own, after every result written so far.
void complain(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "kvxrun: %s\n", message.c_str());
}

// The engine in its memory block, which grows when an area overflows.
class Engine {
public:
    bool create(int64_t bytes, bool fileLines) {
        if (!block_.map(bytes)) return false;
        EngineContext* ctx = nullptr;
        if (createEngineContext(bytes, block_.data(), &ctx) != kOk) return false;
        ctx_ = ctx;
        resetEngine(ctx_);
        ctx_->compilerOption[0] = 1;  // statement markers: lines in error reports
        ctx_->optimisationLevel = 4;
        ctx_->commandTextLines = fileLines ? 1 : 0;
        ctx_->cancelTest = cancelRequested;
        installSystemClock(ctx_, clockMarks_);  // the host's clock: tic, toc, time slices
        ctx_->bomTest = utf8ByteOrderMarkLength;
        ctx_->decoder = utf8DecodeCallback;
        ctx_->encoder = utf8EncodeCallback;
        if (gWithoutHostTable ? registerFunctionTable(ctx_, mainBuiltinTable()) != kOk
                              : registerManifestTables(ctx_) != kOk)
            return false;
        if (registerFunctionTable(ctx_, consoleTable()) != kOk) return false;
        if (gWithExtensions) {
            // A library that cannot be used is reported on standard error;
            // the program runs with the others.
            uint8_t found = 0;
            loadExtensionFolder(&found, nullptr, ctx_, gExtensionFilter.data(),
                                static_cast<int32_t>(gExtensionFilter.size()));
        }
        return gLibraryFolder.empty() || installDirectoryReadlib(ctx_, gLibraryFolder.c_str()) == kOk;
    }

    // Grows the block for an area that overflowed (codes 1 to 6); false
    // when the growth policy, the system or the re-layout refuses.
    bool grow(int32_t overflow) { return growEngineBlock(block_, &ctx_, overflow, 0); }

    EngineContext* ctx() { return ctx_; }
    int64_t blockBytes() const { return block_.bytes(); }

private:
    EngineBlock block_;
    EngineContext* ctx_ = nullptr;
    int64_t clockMarks_[kEngineClockMarks] = {};
};

bool isOverflow(int32_t status) { return status >= kStackOverflow && status <= kCodeOverflow; }

// After an area overflowed for good: how large the block got, and how to
// give the program more room.
void explainOverflow(EngineContext* ctx, int64_t blockBytes) {
    int64_t next = 0;
    if (!chooseGrownBlockSize(0, &next, 0, contextBlockBytes(ctx))) {
        complain("out of memory: the engine's block is " + std::to_string(blockBytes) +
                 " bytes, the largest there is (--block-bytes cannot give more)");
    } else {
        complain("out of memory: the engine's block is " + std::to_string(blockBytes) +
                 " bytes; run with a larger --block-bytes (at most 2147483647)");
    }
}

int run(const std::string& text, bool yieldMode, bool fileLines) {
    Engine engine;
    // A system that will not map the default block gets asked for half.
    int64_t bytes = gBlockBytes > 0 ? gBlockBytes : defaultEngineBlockBytes(kFallbackBlockBytes);
    while (!engine.create(bytes, fileLines)) {
        if (gBlockBytes > 0 || bytes <= kFallbackBlockBytes) {
            complain("the engine could not be created in a block of " + std::to_string(bytes) + " bytes" +
                     (gBlockBytes > 0 ? "; give --block-bytes a larger size" : ""));
            return 1;
        }
        bytes = std::max(bytes / 2 & ~int64_t{7}, kFallbackBlockBytes);
    }
    bindKvxCoreFunctions();
    std::signal(SIGINT, onInterrupt);
    if (yieldMode) engine.ctx()->clock = elapsedClock;

    // Compile; an area too small for the text grows the block and the text
    // is prepared again (the compiler's scratch space lies in the free data
    // stack, so running out of it, 186, grows the data stack). A running
    // program cannot go on after an overflow: the instruction that
    // overflowed may have changed its operands, so the run ends there.
    int32_t status = kOk;
    for (;;) {
        status = compileCommandLine(engine.ctx(), text.data(), static_cast<int32_t>(text.size()));
        const int32_t overflow = status == kCompOutOfMemory ? kDataOverflow : status;
        if (!isOverflow(overflow)) break;
        unwindCallFrames(engine.ctx(), 0);
        if (!engine.grow(overflow)) break;
    }
    if (status != kSuspended && status != kDebugging) reportUncaughtError(engine.ctx(), status, true);
    if (status == kSuspended) {
        do {
            status = runInterpreter(engine.ctx(), yieldMode ? 1 : 0);
        } while (status == kSuspended);
    }
    if (isOverflow(status)) explainOverflow(engine.ctx(), engine.blockBytes());
    std::fflush(stdout);
    return status == kOk ? 0 : 1;
}

// Makes the library folder absolute: a relative one is taken from the
// folder of the source file, or from the working directory without one.
bool resolveLibraryFolder(const char* sourceFile) {
    namespace fs = std::filesystem;
    fs::path folder(gLibraryFolder);
    if (folder.is_relative() && sourceFile != nullptr) folder = fs::path(sourceFile).parent_path() / folder;
    std::error_code error;
    folder = fs::absolute(folder, error);
    if (error || !fs::is_directory(folder, error)) {
        complain("no library folder " + gLibraryFolder);
        return false;
    }
    gLibraryFolder = folder.lexically_normal().string();
    return true;
}

// A whole decimal number in [low, high], nothing else.
bool parseWhole(const char* text, int64_t low, int64_t high, int64_t* value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

bool readAll(std::istream& in, std::string* text) {
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return !in.bad();
}

int usage() {
    std::fputs(kUsage, stderr);
    std::fputs("kvxrun --help explains the options.\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool yieldMode = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (option == "--yield") {
            yieldMode = true;
            continue;
        }
        if (option == "--without-host-table") {
            gWithoutHostTable = true;
            continue;
        }
        if (option != "--cancel-after" && option != "--block-bytes" && option != "--library-folder" &&
            option != "--extensions")
            break;
        if (i + 1 >= argc) {
            complain(option + " needs a value");
            return 2;
        }
        const char* value = argv[++i];
        if (option == "--library-folder") {
            gLibraryFolder = value;
        } else if (option == "--extensions") {
            gExtensionFilter = value;
            gWithExtensions = true;
            if (gExtensionFilter.empty() || gExtensionFilter.find('/') != std::string::npos) {
                complain("--extensions needs a library name without \"/\", not \"" + gExtensionFilter + "\"");
                return 2;
            }
        } else if (option == "--cancel-after") {
            if (!parseWhole(value, 0, INT64_MAX, &gCancelAfter)) {
                complain("--cancel-after needs a whole number of polls, not \"" + std::string(value) + "\"");
                return 2;
            }
        } else if (!parseWhole(value, kMinimumBlockBytes, 2147483647, &gBlockBytes)) {
            complain("--block-bytes needs a whole number of bytes from 7504 to 2147483647, not \"" +
                     std::string(value) + "\"");
            return 2;
        } else {
            gBlockBytes &= ~int64_t{7};  // whole cells
        }
    }
    const bool fromText = argc - i == 2 && std::strcmp(argv[i], "-e") == 0;
    const bool fromStdin = argc - i == 1 && std::strcmp(argv[i], "-") == 0;
    const bool fromFile = argc - i == 1 && (argv[i][0] != '-' || fromStdin);
    if (!fromText && !fromFile) {
        if (i < argc && argv[i][0] == '-' && std::strcmp(argv[i], "-e") != 0)
            complain("unknown option " + std::string(argv[i]));
        return usage();
    }
    const char* sourceFile = fromFile && !fromStdin ? argv[i] : nullptr;
    if (!gLibraryFolder.empty() && !resolveLibraryFolder(sourceFile)) return 2;
    if (fromText) return run(argv[i + 1], yieldMode, false);

    std::string text;
    if (fromStdin) {
        if (!readAll(std::cin, &text)) {
            complain("cannot read standard input");
            return 1;
        }
    } else {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file || !readAll(file, &text)) {
            complain("cannot read " + std::string(argv[i]));
            return 1;
        }
    }
    return run(text, yieldMode, true);
}
