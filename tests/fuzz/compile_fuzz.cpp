// libFuzzer target: any text either compiles or gives an error code; the
// scanner and the compiler never crash, hang or read out of bounds. The
// first input byte chooses the mode and the options.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/compiler.h"
#include "engine/compiler/scanner.h"
#include "engine/context/context.h"

namespace {

kvx::EngineContext* engine() {
    static std::vector<uint64_t> block((4 << 20) / 8);
    static kvx::EngineContext* ctx = nullptr;
    if (ctx == nullptr) kvx::createEngineContext(static_cast<int64_t>(block.size() * 8), block.data(), &ctx);
    return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    kvx::EngineContext* ctx = engine();
    if (ctx == nullptr) return 0;
    const uint8_t mode = data[0];
    // The text is copied to an exact-size buffer so that reading past it is caught.
    std::vector<char> text(data + 1, data + size);
    const int32_t length = static_cast<int32_t>(text.size());

    // The scanners on their own.
    {
        std::vector<char> buffer(256);
        int32_t position = 0, line = 1;
        kvx::ScannedStatement scanned;
        while (position < length) {
            int32_t before = position;
            kvx::skipBlanks(ctx, &position, text.data(), length, true, true, &line);
            if (position >= length) break;
            if (kvx::scanStatement(ctx, text.data(), length, &position, buffer.data(), 256, true, &scanned, &line) !=
                    kvx::kOk ||
                position == before) {
                if (!kvx::skipStatement(ctx, &position, text.data(), length, &line)) ++position;
            }
        }
    }

    ctx->optimisationLevel = mode & 7;
    ctx->compilerOption[0] = (mode >> 3) & 1;
    ctx->compilerOption[1] = (mode >> 4) & 1;
    ctx->discardAssertions = (mode >> 5) & 1;
    std::vector<uint16_t> code(4096);
    std::vector<char> names(16 * 32);
    kvx::VariableTable workspace{names.data(), 0, 16};
    kvx::CompileRequest request;
    request.text = text.data();
    request.length = length;
    request.code = code.data();
    request.capacity = static_cast<int32_t>(code.size());
    switch (mode >> 6) {
    case 0: request.functionIndex = kvx::kCommandTextIndex; request.variables = &workspace; break;
    case 1: request.functionIndex = 0; break;
    case 2: request.functionIndex = kvx::kInlineCodeIndex; request.variables = &workspace; request.wanted = 1; break;
    default:
        request.functionIndex = kvx::kCommandTextIndex;
        request.variables = &workspace;
        request.skipFunctionDefinitions = true;
        break;
    }
    request.libraryCode = (mode & 1) != 0;
    ctx->errorFunction = request.functionIndex;
    kvx::CompileResult result;
    if (kvx::compileFunction(ctx, request, &result) == kvx::kOk) {
        // The code walks from instruction to instruction up to its end.
        for (int32_t at = result.headerWords; at < result.length;) {
            int32_t n = kvx::getInstructionLengthWithin(code.data() + at, result.length - at);
            if (n < 0) __builtin_trap();
            at += n;
        }
    }
    kvx::clearEngineStacks(ctx);
    return 0;
}
