// kvxrun: runs KVX source from a file or the command line, the way the
// host's command line does. Functions defined in the text live in the
// library "_cli"; its statements run in the base workspace. Displayed
// results go to standard output; an uncaught error writes its report to
// standard error and the exit status is 1. Ctrl+C cancels a running program.
//
//   kvxrun [OPTIONS] FILE
//   kvxrun [OPTIONS] -e 'TEXT'
//
// Options for tests: --cancel-after N makes the cancel test ask to stop at
// its Nth poll; --yield runs in yield mode, pausing at every backward jump
// and return and resuming at once, which must not change any result;
// --block-bytes N starts with a block of N bytes (32 MB by default).
// Standard input serves descriptor 0 (fgetl, fscanf, fread).
// --library-folder DIR serves `use` and `include` of libraries from the
// `.kvl` files in DIR; a relative DIR is taken from the folder of FILE, or
// from the working directory with -e.
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/builtin_manifest.h"
#include "engine/command_line.h"
#include "engine/context.h"
#include "engine/dir_readlib.h"
#include "engine/frames.h"
#include "engine/numtext.h"
#include "engine/streams.h"
#include "engine/tables.h"
#include "engine/vm.h"
#include "engine/core/core_bindings.h"

namespace {

using namespace kvx;

volatile std::sig_atomic_t gInterrupted = 0;
int64_t gCancelAfter = -1;  // polls until a simulated cancel request; -1 none
int64_t gPolls = 0;
int64_t gBlockBytes = int64_t{32} << 20;
std::string gLibraryFolder;  // empty: no folder of libraries

void onInterrupt(int) { gInterrupted = 1; }

bool cancelRequested(void*) {
    ++gPolls;
    return gInterrupted != 0 || (gCancelAfter >= 0 && gPolls >= gCancelAfter);
}

// A clock on which the pause interval of yield mode has always passed.
double elapsedClock(void*, int, int, void*) { return 1.0; }

int32_t writeConsole(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    if (fd != 1 && fd != 2) return kBadFileID;
    std::FILE* stream = fd == 1 ? stdout : stderr;
    if (length > 0) std::fwrite(text, 1, static_cast<size_t>(length), stream);
    if (fd == 2) std::fflush(stdout);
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

// The engine's memory block; grows when an area overflows.
class Engine {
public:
    bool create(int64_t bytes) {
        cells_.assign(static_cast<size_t>(bytes / 8), 0);
        EngineContext* ctx = nullptr;
        if (createEngineContext(bytes, cells_.data(), &ctx) != kOk) return false;
        ctx_ = ctx;
        bytes_ = bytes;
        resetEngine(ctx_);
        ctx_->compilerOption[0] = 1;   // statement markers: lines in error reports
        ctx_->optimisationLevel = 4;
        ctx_->cancelTest = cancelRequested;
        ctx_->bomTest = utf8ByteOrderMarkLength;
        ctx_->decoder = utf8DecodeCallback;
        ctx_->encoder = utf8EncodeCallback;
        if (registerManifestTables(ctx_) != kOk) return false;
        if (registerFunctionTable(ctx_, consoleTable()) != kOk) return false;
        return gLibraryFolder.empty() || installDirectoryReadlib(ctx_, gLibraryFolder.c_str()) == kOk;
    }

    // Grows the block for an area that overflowed (codes 1 to 6); false
    // when the growth policy or the re-layout refuses.
    bool grow(int32_t overflow) {
        int64_t size = 0;
        if (!chooseGrownBlockSize(int64_t{1} << 31, &size, 0, bytes_) || size <= bytes_) return false;
        convertContextToOffsets(ctx_);
        std::vector<uint64_t> bigger(static_cast<size_t>(size / 8), 0);
        std::memcpy(bigger.data(), cells_.data(), static_cast<size_t>(bytes_));
        cells_.swap(bigger);
        ctx_ = reinterpret_cast<EngineContext*>(cells_.data());
        rebaseContext(size, overflow, ctx_);
        const bool grown = contextBlockBytes(ctx_) > bytes_;
        bytes_ = size;
        return grown;
    }

    EngineContext* ctx() { return ctx_; }

private:
    std::vector<uint64_t> cells_;
    EngineContext* ctx_ = nullptr;
    int64_t bytes_ = 0;
};

bool isOverflow(int32_t status) { return status >= kStackOverflow && status <= kCodeOverflow; }

int run(const std::string& text, bool yieldMode) {
    Engine engine;
    if (!engine.create(gBlockBytes)) {
        std::cerr << "kvxrun: the engine could not be created\n";
        return 2;
    }
    bindKvxCoreFunctions();
    std::signal(SIGINT, onInterrupt);
    if (yieldMode) engine.ctx()->clock = elapsedClock;

    // Compile; an area too small for the text grows the block and the
    // command line is prepared again.
    int32_t status = kOk;
    for (int attempt = 0; attempt < 8; ++attempt) {
        status = prepareCommandLine(engine.ctx(), text.data(), static_cast<int32_t>(text.size()));
        if (!isOverflow(status)) break;
        unwindCallFrames(engine.ctx(), 0);
        if (!engine.grow(status)) break;
    }
    if (status != kSuspended) {
        std::fflush(stdout);
        return 1;
    }
    do {
        status = runInterpreter(engine.ctx(), yieldMode ? 1 : 0);
    } while (status == kSuspended);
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
        std::cerr << "kvxrun: no library folder " << gLibraryFolder << "\n";
        return false;
    }
    gLibraryFolder = folder.lexically_normal().string();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool yieldMode = false;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--yield") == 0) {
            yieldMode = true;
        } else if (std::strcmp(argv[i], "--cancel-after") == 0 && i + 1 < argc) {
            gCancelAfter = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--block-bytes") == 0 && i + 1 < argc) {
            gBlockBytes = std::atoll(argv[++i]) & ~int64_t{7};
        } else if (std::strcmp(argv[i], "--library-folder") == 0 && i + 1 < argc) {
            gLibraryFolder = argv[++i];
        } else {
            break;
        }
    }
    const bool fromText = argc - i == 2 && std::strcmp(argv[i], "-e") == 0;
    const bool fromFile = argc - i == 1 && argv[i][0] != '-';
    if ((fromText || fromFile) && !gLibraryFolder.empty() && !resolveLibraryFolder(fromFile ? argv[i] : nullptr))
        return 2;
    if (fromText) return run(argv[i + 1], yieldMode);
    if (fromFile) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::cerr << "kvxrun: cannot read " << argv[i] << "\n";
            return 2;
        }
        std::ostringstream text;
        text << file.rdbuf();
        return run(text.str(), yieldMode);
    }
    std::cerr << "usage: kvxrun [--yield] [--cancel-after N] [--block-bytes N] [--library-folder DIR] FILE\n"
                 "       kvxrun [options] -e TEXT\n";
    return 2;
}
