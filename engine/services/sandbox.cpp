// The built-ins sandbox and sandboxtrust.
#include "engine/services/sandbox.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/errors.h"
#include "engine/services/library.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

namespace {

// Longest function name sandboxtrust accepts; its buffer has one byte more, so a copied name
// always ends in a zero byte.
constexpr int32_t kMaxName = 32;

// Recognizes [] for varin: a plain matrix of size zero.
bool isEmptyMatrix(const ValueDescriptor* d) { return isPlainMatrixFlags(d->flags) && d->size == 0; }

}  // namespace

int32_t builtinSandbox(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    if (nargin < 1 || nargin > 2) return kIncorrectNargin;
    bool variables = false;
    if (nargin == 2) {
        // With two arguments varin is on top at position 0, and the source lies below it at
        // position nargin - 1, where the string is later taken from.
        const ValueDescriptor* d = descriptorAt(ctx, 0);
        if (isContainerFlags(d->flags) && d->third == kContainerStruct) variables = true;
        else if (!isEmptyMatrix(d)) return kWrongType47;
    }
    int32_t status = kOk;
    if (nargout < 0) {
        // The call's result when nothing is asked for: void, under the arguments.
        status = pushVoid(ctx);
        if (status == kOk) status = rotateValues(ctx, nargin + 1, nargin);
        if (status != kOk) return status;
    }

    // The source as host bytes, moved to the far end of the data stack's
    // capacity, which is then withheld while the text compiles.
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    status = encodeStringArgument(ctx, nargin - 1, 0, &bytes, &length);
    if (status != kOk) return status;
    // The text gets whole 8-byte cells, one more than length / 8: 16 bytes take 3 cells, 0 bytes
    // take 1.
    const int64_t cells = int64_t{length} / 8 + 1;
    if (cells > int64_t{ctx->dataCapacity} - ctx->dataTop) return kDataOverflow;
    char* text = reinterpret_cast<char*>(ctx->dataCells() + (ctx->dataCapacity - cells));
    std::memmove(text, bytes, static_cast<size_t>(length));
    // Once its bytes sit at the far end, the source value is dropped; a struct varin stays on the
    // stack for kCommandWorkspaceOnTop.
    status = dropValues(ctx, nargin - 1, 1);
    if (status != kOk) return status;
    if (nargin == 2 && !variables) vm::popTop(ctx);  // []: no variables

    uint32_t options = kCommandOpenFrameFirst | kCommandStoreReturn;
    if (variables) options |= kCommandWorkspaceOnTop;
    if (nargout > 0) options |= kCommandReturnVariables;
    const int32_t capacity = ctx->dataCapacity;
    // Lowering the capacity keeps anything compileCommandText pushes off the text; it is restored
    // before the status is tested, so failures restore it too.
    ctx->dataCapacity -= static_cast<int32_t>(cells);
    status = compileCommandText(ctx, text, length, nargout > 0 ? 1 : 0, currentLibrary(ctx), options);
    ctx->dataCapacity = capacity;
    if (status != kOk) return status;
    // Set only after a successful compile, on the frame current at that point.
    currentFrame(ctx)->sandbox = 1;
    return kOk;
}

int32_t builtinSandboxtrust(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    if (nargin != 1) return kIncorrectNargin;
    char name[kMaxName + 1] = {};
    int32_t length = 0;
    int32_t library = currentLibrary(ctx);
    int32_t bytes = 0, subtype = 0;
    void* data = nullptr;
    if (getBlockValue(ctx, &bytes, 0, &subtype, &data) == kOk && subtype == kBlockFunctionReference) {
        // int16 name length, int16 library, the name.
        int16_t words[2];
        std::memcpy(words, data, sizeof words);
        // The name must lie inside the block: with 10 bytes, a length of 7 needs 11 and gives 47,
        // as does a negative length.
        if (words[0] < 0 || 4 + int64_t{words[0]} > bytes) return kWrongType47;
        // A longer name cannot be found, so it is reported as undefined and is never copied into
        // the 33-byte buffer.
        if (words[0] > kMaxName) return raiseErrorByCode(ctx, kUndefFun, -1, 0, -1, nullptr);
        length = words[0];
        std::memcpy(name, static_cast<const char*>(data) + 4, static_cast<size_t>(length));
        // A library index outside the entry table is ignored, and the running frame's library is
        // kept.
        if (words[1] >= 0 && words[1] < ctx->entryCount) library = words[1];
    } else {
        if (!isCharValue(ctx, 0)) return kWrongType47;
        const int32_t status = copyStringArgument(ctx, 0, name, sizeof name, &length);
        if (status == kObjTooLarge) return raiseErrorByCode(ctx, kUndefFun, -1, 0, -1, nullptr);
        if (status != kOk) return status;
    }
    const int32_t index = findFunction(nullptr, name, length, ctx, 0, library, true, nullptr);
    if (index < 0) return raiseErrorByCode(ctx, kUndefFun, -1, 0, -1, name);
    // The trusted flag is in the compiled header, so the function is compiled before its position
    // is read.
    const int32_t status = ensureFunctionCompiled(ctx, index);
    if (status != kOk) return status;
    const int32_t position = functionEntryTable(ctx)[index].word2;
    if (position <= 0 || position >= ctx->nextCode) return kUndefFun;
    ctx->code()[position] |= static_cast<uint16_t>(kFunctionTrusted);
    // The argument is removed; a void takes its place when no output is asked for.
    vm::popTop(ctx);
    return nargout < 0 ? pushVoid(ctx) : kOk;
}

}  // namespace kvx
