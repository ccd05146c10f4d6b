// kvxdis: compiles KVX source text and prints the code one instruction a
// line (position, mnemonic, operands).
//
//   kvxdis [-O level] [-s] [-f] [-e text | file]
//     -O level  optimisation level (default 4)
//     -s        write statement markers (stmtinfo)
//     -f        compile the text as a function (it must start with a header)
//     -e text   compile this text instead of a file
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/bytecode.h"
#include "engine/compiler.h"
#include "engine/context.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: kvxdis [-O level] [-s] [-f] [-e text | file]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int level = 4;
    bool markers = false, function = false;
    std::string text;
    bool haveText = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-O" && i + 1 < argc) {
            level = std::atoi(argv[++i]);
        } else if (arg == "-s") {
            markers = true;
        } else if (arg == "-f") {
            function = true;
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

    std::vector<uint64_t> block((8 << 20) / 8);
    kvx::EngineContext* ctx = nullptr;
    int32_t status = kvx::createEngineContext(static_cast<int64_t>(block.size() * 8), block.data(), &ctx);
    if (status != kvx::kOk) {
        std::fprintf(stderr, "kvxdis: engine creation failed (%d)\n", status);
        return 1;
    }
    ctx->optimisationLevel = static_cast<uint8_t>(level);
    ctx->compilerOption[0] = markers ? 1 : 0;

    std::vector<uint16_t> code(1 << 16);
    std::vector<char> names(256 * 32);
    kvx::VariableTable workspace{names.data(), 0, 256};
    kvx::CompileRequest request;
    request.text = text.data();
    request.length = static_cast<int32_t>(text.size());
    request.code = code.data();
    request.capacity = static_cast<int32_t>(code.size());
    request.functionIndex = function ? 0 : kvx::kCommandTextIndex;
    request.variables = function ? nullptr : &workspace;
    request.libraryCode = true;
    ctx->errorFunction = request.functionIndex;
    kvx::CompileResult result;
    status = kvx::compileFunction(ctx, request, &result);
    if (status != kvx::kOk) {
        std::fprintf(stderr, "kvxdis: error %d at line %d\n", status, ctx->errorLine);
        return 1;
    }
    if (result.headerWords > 0) {
        std::printf("; header: flags %d, variables %d, inputs %d, outputs %d, line %d\n", code[0], code[1], code[2],
                    code[3], code[4]);
    }
    for (int32_t at = result.headerWords; at < result.length;) {
        char line[256];
        int32_t n = kvx::disassembleInstruction(code.data() + at, result.length - at, line, sizeof line);
        if (n < 0) {
            std::printf("%5d  <truncated>\n", at);
            break;
        }
        std::printf("%5d  %s\n", at, line);
        at += n;
    }
    return 0;
}
