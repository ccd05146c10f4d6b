// kvxdis: compiles KVX source text and prints the code one instruction a
// line (position, mnemonic, operands).
//
// Text is compiled as the runner compiles it: the statements outside every
// function first, then each function the text defines, with statement
// markers (stmtinfo), which persistent variables need.
//
//   kvxdis [-O level] [-n] [-f] [-e text | file]
//     -O level  optimisation level (default 4)
//     -n        leave out the statement markers
//     -f        compile the text as a function (it must start with a header)
//     -e text   compile this text instead of a file
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/runtime/builtin_manifest.h"
#include "engine/compiler/bytecode.h"
#include "engine/compiler/compiler.h"
#include "engine/context/block_memory.h"
#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine/services/library.h"

namespace {

constexpr int64_t kBlockBytes = int64_t{8} << 20;

int usage() {
    std::fprintf(stderr, "usage: kvxdis [-O level] [-n] [-f] [--without-host-table] [-e text | file]\n");
    return 2;
}

// Compiles the text from `position` (line `line`) as command text
// (functionIndex -1; function definitions skipped) or as the function whose
// header starts there (the index of its entry, in `library`), and prints
// the code. Buffers grow
// until the code and the variable names fit.
bool disassemble(kvx::EngineContext* ctx, const std::string& text, int32_t position, int32_t line,
                 int32_t functionIndex, int32_t library = 0) {
    const bool command = functionIndex == kvx::kCommandTextIndex;
    std::vector<uint16_t> code(size_t{1} << 16);
    std::vector<char> names(size_t{256} * 32);
    kvx::CompileResult result;
    int32_t status = kvx::kOk;
    for (;;) {
        kvx::VariableTable workspace{names.data(), 0, static_cast<int32_t>(names.size() / 32)};
        kvx::CompileRequest request;
        request.text = text.data() + position;
        request.length = static_cast<int32_t>(text.size()) - position;
        request.startLine = line;
        request.code = code.data();
        request.capacity = static_cast<int32_t>(code.size());
        request.functionIndex = functionIndex;
        request.scope = library;
        request.variables = command ? &workspace : nullptr;
        request.skipFunctionDefinitions = command;
        request.stopAtNextFunction = !command;
        request.libraryCode = true;
        ctx->errorFunction = functionIndex;
        status = kvx::compileFunction(ctx, request, &result);
        if (status == kvx::kVarTableOverflow && names.size() < (size_t{1} << 26)) {
            names.resize(names.size() * 2);
        } else if (status == kvx::kCodeOverflow && code.size() < (size_t{1} << 30)) {
            code.resize(code.size() * 2);
        } else {
            break;
        }
    }
    if (status != kvx::kOk) {
        std::fprintf(stderr, "kvxdis: error %d at line %d\n", status, ctx->errorLine);
        return false;
    }
    if (result.headerWords > 0) {
        std::printf("; header: flags %d, variables %d, inputs %d, outputs %d, line %d\n", code[0], code[1], code[2],
                    code[3], code[4]);
    }
    for (int32_t at = result.headerWords; at < result.length;) {
        char buffer[256];
        int32_t n = kvx::disassembleInstruction(code.data() + at, result.length - at, buffer, sizeof buffer);
        if (n < 0) {
            std::printf("%5d  <truncated>\n", at);
            break;
        }
        std::printf("%5d  %s\n", at, buffer);
        at += n;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int level = 4;
    bool markers = true, function = false, mainTableOnly = false;
    std::string text;
    bool haveText = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-O" && i + 1 < argc) {
            level = std::atoi(argv[++i]);
        } else if (arg == "-n") {
            markers = false;
        } else if (arg == "-f") {
            function = true;
        } else if (arg == "--without-host-table") {
            mainTableOnly = true;
        } else if (arg == "-e" && i + 1 < argc) {
            text = argv[++i];
            haveText = true;
        } else if (!arg.empty() && arg[0] != '-' && !haveText) {
            std::ifstream in(arg, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "kvxdis: cannot read %s\n", arg.c_str());
                return 1;
            }
            std::ostringstream all;
            all << in.rdbuf();
            text = all.str();
            haveText = true;
        } else {
            return usage();
        }
    }
    if (!haveText) return usage();
    if (level < 0 || level > 255) return usage();

    kvx::EngineBlock block;
    kvx::EngineContext* ctx = nullptr;
    int32_t status = block.map(kBlockBytes) ? kvx::createEngineContext(kBlockBytes, block.data(), &ctx) : kvx::kInit;
    if (status != kvx::kOk) {
        std::fprintf(stderr, "kvxdis: engine creation failed (%d)\n", status);
        return 1;
    }
    // Calls bind to the registered built-ins exactly as in the runner.
    status = mainTableOnly ? kvx::registerFunctionTable(ctx, kvx::mainBuiltinTable())
                           : kvx::registerManifestTables(ctx);
    if (status != kvx::kOk) {
        std::fprintf(stderr, "kvxdis: built-in registration failed (%d)\n", status);
        return 1;
    }
    ctx->optimisationLevel = static_cast<uint8_t>(level);
    ctx->compilerOption[0] = markers ? 1 : 0;

    if (function) return disassemble(ctx, text, 0, 1, 0) ? 0 : 1;
    // Command text, as the runner takes it: the statements outside every
    // function, then each function the text defines.
    if (!disassemble(ctx, text, 0, 1, kvx::kCommandTextIndex)) return 1;
    // The functions get entries of their own in a library, as the runner's
    // do, so that their persistent and global variables have an owner.
    int32_t library = 0;
    status = kvx::findOrCreateLibrary("_cli", 4, ctx, true, &library);
    if (status != kvx::kOk) {
        std::fprintf(stderr, "kvxdis: error %d\n", status);
        return 1;
    }
    kvx::HeaderScanState scan;
    for (;;) {
        kvx::FunctionHeaderScan header;
        status = kvx::scanFunctionHeader(ctx, text.data(), static_cast<int32_t>(text.size()), &scan, false, &header);
        if (status == kvx::kEof) break;
        if (status != kvx::kOk) {
            std::fprintf(stderr, "kvxdis: error %d at line %d\n", status, scan.line);
            return 1;
        }
        std::printf("\n; function %.*s, line %d\n", header.nameLength, text.data() + header.nameStart, header.line);
        int32_t index = 0;
        status = kvx::declareFunction(ctx, text.data() + header.nameStart, header.nameLength,
                                      text.data() + header.qualifierStart, header.qualifierLength, library,
                                      header.isPrivate, false, header.hidden, -1, &index);
        if (status != kvx::kOk) {
            std::fprintf(stderr, "kvxdis: error %d at line %d\n", status, header.line);
            return 1;
        }
        if (!disassemble(ctx, text, header.position, header.line, index, library)) return 1;
    }
    return 0;
}
