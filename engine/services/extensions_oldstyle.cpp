// Old-style extension libraries: the entry table, the trampoline, the
// adapter with its input loop, and the 35 callbacks.
#include "engine/services/extensions_oldstyle.h"

#include <cstring>

#include "engine/context/errors.h"
#include "engine/context/symbols.h"
#include "engine/services/engine_api.h"
#include "engine/services/tables.h"
#include "engine/services/tasks.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine/vm/exec_errors.h"

namespace kvx {

namespace {

// Process-wide: the entries of every old-style library, the last slot kept
// for a terminator.
FunctionTableEntry gEntries[kOldStyleEntrySlots];
// Number of filled slots in gEntries. Each successful addOldStyleDescriptors call adds one group
// entry plus one entry per descriptor, and no code here lowers it.
int32_t gEntryCount = 0;
// One slot stays free so that registerOldStyleEntries can write a zeroed terminator right after
// the last filled entry.
constexpr int32_t kUsableEntries = kOldStyleEntrySlots - 1;

// Value-handle kinds.
constexpr int32_t kHandleOther = 0, kHandleArray = 1, kHandleList = 2, kHandleStruct = 3, kHandleStructArray = 4;

// prepareCallbackBlock stores extensionContext(ctx) in the block, and engineContext maps it back
// for every callback.
EngineContext* contextOf(KvxCallbackBlock* b) { return engineContext(b->context); }

// A callback answers 0 on failure and leaves the code in lastError. When the function itself
// answers 0, finishCall returns that code.
int32_t fail(KvxCallbackBlock* b, int32_t code) {
    b->lastError = code;
    return 0;
}

// Converts an engine status to the callback convention: 1 for kOk, otherwise 0 with the status
// kept in lastError.
int32_t result(KvxCallbackBlock* b, int32_t status) { return status == kOk ? 1 : fail(b, status); }

// Depth of input i (from 1); false with 125 outside 1..nargin.
bool inputDepth(KvxCallbackBlock* b, int32_t i, int32_t* depth) {
    // Inputs lie below every output pushed so far, with input 1 deepest and depth 0 the top.
    // Example: nargin 3 and 2 outputs pushed give input 1 depth 4 and input 3 depth 2.
    if (i < 1 || i > b->nargin) {
        b->lastError = kTooFewArgin;
        return false;
    }
    *depth = (b->nargin - i) + b->outputsPushed;
    return true;
}

// Runs a push within the data stack below the scratch bytes handed out by
// callback 5, so that a value never overwrites them (3 when it would);
// the scratch area then starts beyond the new top.
template <typename Push>
int32_t guardedPush(KvxCallbackBlock* b, Push push) {
    EngineContext* ctx = contextOf(b);
    char* cells = reinterpret_cast<char*>(ctx->dataCells());
    // cbScratch hands bytes out from the high end of the free area, so scratch + scratchBytes is
    // the lowest handed-out byte. Its cell index bounds the push. Example: 0x100 bytes past the
    // cells plus 0x80 free gives limit 48.
    const int64_t limit = (b->scratch + b->scratchBytes - cells) / 8;  // first cell handed out
    const int32_t saved = ctx->dataCapacity;
    // Capacity is only ever lowered, never raised. A push that would reach the handed-out bytes
    // then fails inside the engine instead of writing over them.
    if (limit + 1 < saved) ctx->dataCapacity = static_cast<int32_t>(limit + 1);
    const int32_t status = push(ctx);
    // Restored whether or not the push succeeded, so later engine work sees the full stack again.
    ctx->dataCapacity = saved;
    if (status != kOk) return status;
    char* top = reinterpret_cast<char*>(dataTop(ctx));
    // The new value may cover the low end of the free scratch area. The free area shrinks by the
    // overlap and starts at the new top, while bytes already handed out keep their addresses.
    if (top > b->scratch) {
        b->scratchBytes -= top - b->scratch;
        b->scratch = top;
    }
    return kOk;
}

// A pushing callback: refused while a text buffer is open; the value counts
// as an output.
template <typename Push>
int32_t pushOutput(KvxCallbackBlock* b, Push push) {
    // A textBufferSize of -1 means no buffer is open. While one is open it must remain the top
    // value, so no other value may be pushed.
    if (b->textBufferSize >= 0) return fail(b, kIllegal);
    const int32_t status = guardedPush(b, push);
    if (status != kOk) return fail(b, status);
    // The count feeds inputDepth, foldOutput, cbSetOptions and finishCall, which all need to know
    // how many values sit above the inputs.
    b->outputsPushed += 1;
    return 1;
}

// Shape and data of an array held by a descriptor and its data.
int32_t describeArray(KvxCallbackBlock* b, const ValueDescriptor& d, uint64_t* data, int32_t* ndims, int32_t* dims,
                      int32_t* elementSize, int32_t* kind, void** elements) {
    // A null block reports kind NULL with zero dimensions and a null data pointer. dims is left
    // untouched.
    if (isBlockFlags(d.flags) && d.third == kBlockNull) {
        if (ndims) *ndims = 0;
        if (elementSize) *elementSize = 0;
        if (kind) *kind = KVX_KIND_NULL;
        if (elements) *elements = nullptr;
        return 1;
    }
    ArrayView view;
    if (viewArrayData(d, data, &view) != kOk) return fail(b, kWrongType);
    int32_t size = 0, k = 0;
    // Char arrays report 2-byte elements and logical arrays 1-byte elements. Floating codes give 8
    // or 4 bytes, doubled by nothing here: complex is reported through kind only.
    if (view.subtype == kBlockCharArray) {
        size = 2, k = KVX_KIND_CHAR;
    } else if (view.subtype == kBlockLogicalArray) {
        size = 1, k = KVX_KIND_LOGICAL;
    } else if (isDoubleCode(view.code) || isSingleCode(view.code)) {
        size = isDoubleCode(view.code) ? 8 : 4;
        k = isComplexCode(view.code) ? KVX_KIND_COMPLEX : KVX_KIND_REAL;
    } else if (isIntegerCode(view.code)) {
        // For integer codes the element size comes from the low seven bits of the code, and
        // signedness from the kCodeUnsigned bit.
        size = view.code & 0x7F;
        k = (view.code & kCodeUnsigned) != 0 ? KVX_KIND_UNSIGNED : KVX_KIND_SIGNED;
    } else {
        return fail(b, kWrongType);
    }
    if (ndims) *ndims = view.ndims;
    // The caller's dims buffer must hold view.ndims entries. No bound is checked here.
    if (dims) std::memcpy(dims, view.dims(), sizeof(int32_t) * static_cast<size_t>(view.ndims));
    if (elementSize) *elementSize = size;
    if (kind) *kind = k;
    if (elements) *elements = view.elements;
    return 1;
}

// Classifies a value for the handle API. Plain matrices and typed arrays become arrays, lists and
// cells become lists, structs and struct arrays keep their kinds, and everything else becomes
// kHandleOther. The handle keeps the given pointers.
void fillHandle(const ValueDescriptor* d, void* data, KvxValueHandle* handle) {
    int32_t kind = kHandleOther;
    if (isPlainMatrixFlags(d->flags) || isTypedArray(*d)) {
        kind = kHandleArray;
    } else if (isContainerFlags(d->flags)) {
        switch (d->third) {
        case kContainerList:
        case kContainerCell: kind = kHandleList; break;
        case kContainerStruct: kind = kHandleStruct; break;
        case kContainerStructArray: kind = kHandleStructArray; break;
        default: break;
        }
    }
    handle->kind = kind;
    handle->pad = 0;
    handle->descriptor = d;
    handle->data = data;
}

// An element record is read through its descriptor layout at its own address; its payload comes
// from r->data().
void fillHandle(ElementRecord* r, KvxValueHandle* handle) {
    fillHandle(reinterpret_cast<const ValueDescriptor*>(r), r->data(), handle);
}

// Records, element count and field count of a container handle.
bool containerOf(KvxCallbackBlock* b, const KvxValueHandle* h, ElementRecord** first, int32_t* numel,
                 int32_t* fields) {
    // Only list, struct and struct-array handles (kinds 2 to 4) are containers. Array and other
    // handles fail with kWrongType.
    if (h == nullptr || h->kind < kHandleList || h->kind > kHandleStructArray) {
        b->lastError = kWrongType;
        return false;
    }
    // getContainerShape supplies the field count, the element count and the first element record
    // from the handle's descriptor and data.
    const int32_t status =
        getContainerShape(contextOf(b), static_cast<ElementRecord*>(h->data), fields,
                          static_cast<const ValueDescriptor*>(h->descriptor), '?', nullptr, nullptr, numel, first);
    if (status != kOk) b->lastError = status;
    return status == kOk;
}

// The field record named `name` among `count` records from `r`, or null.
ElementRecord* findField(KvxCallbackBlock* b, ElementRecord* r, int32_t count, const char* name) {
    // The name is looked up but never interned, so an unknown name yields id 0, as does a null
    // name. The loop then does not run and null is returned. Otherwise records are walked with
    // next() and compared by nameId.
    const int32_t id = name != nullptr ? findSymbol(contextOf(b), name, -1) : 0;
    for (int32_t i = 0; id != 0 && i < count; ++i, r = r->next())
        if (r->nameId == id) return r;
    return nullptr;
}

// --- the 35 callbacks ---

int32_t cbGetMatrix(KvxCallbackBlock* b, int32_t input, int32_t* rows, int32_t* cols, double** re, double** im) {
    int32_t depth = 0;
    // The 1-based input number becomes a stack depth, and the engine result is turned into 1 or 0
    // with lastError.
    if (!inputDepth(b, input, &depth)) return 0;
    return result(b, getMatrix(contextOf(b), depth, rows, cols, re, im));
}

int32_t cbGetString(KvxCallbackBlock* b, int32_t input, char** text, int32_t* length) {
    int32_t depth = 0;
    if (!inputDepth(b, input, &depth)) return 0;
    return result(b, getNarrowString(contextOf(b), depth, text, length));
}

int32_t cbPushMatrix(KvxCallbackBlock* b, int32_t rows, int32_t cols, double** re, double** im) {
    // pushMatrix hands back pointers to the new value's real and imaginary storage for the library
    // to fill.
    return pushOutput(b, [&](EngineContext* ctx) -> int32_t { return pushMatrix(ctx, rows, cols, re, im); });
}

int32_t cbOpenTextBuffer(KvxCallbackBlock* b, int32_t size, char** buffer) {
    // Only one text buffer may be open at a time.
    if (b->textBufferSize >= 0 || size < 0) return fail(b, kIllegal);
    // size counts bytes and the buffer holds 2-byte units, so half the bytes plus one unit are
    // reserved. Example: size 9 gives 5 units, which is 10 bytes.
    int32_t units = size / 2 + 1;
    const int32_t status =
        guardedPush(b, [&](EngineContext* ctx) -> int32_t { return pushByteTextBuffer(ctx, &units, buffer); });
    if (status != kOk) return fail(b, status);
    // The open buffer already counts as an output. Storing its byte size marks it open until
    // cbCloseTextBuffer.
    b->textBufferSize = size;
    b->outputsPushed += 1;
    return 1;
}

int32_t cbCloseTextBuffer(KvxCallbackBlock* b) {
    // The buffer stays open if widening fails, because textBufferSize is reset only after success.
    if (b->textBufferSize < 0) return fail(b, kIllegal);
    const int32_t size = b->textBufferSize;
    // widenTextBuffer converts the byte text of the open buffer into a character value. It runs
    // under guardedPush so that it cannot spread over handed-out scratch bytes.
    const int32_t status = guardedPush(b, [&](EngineContext* ctx) -> int32_t { return widenTextBuffer(ctx, size); });
    if (status != kOk) return fail(b, status);
    b->textBufferSize = -1;
    return 1;
}

void* cbScratch(KvxCallbackBlock* b, int32_t bytes) {
    // Requests are rounded up to whole 8-byte cells. Example: 10 bytes with 64 free leaves 48 free
    // and returns scratch + 48, the high end of the area.
    const int64_t rounded = (int64_t{bytes} + 7) & ~int64_t{7};
    if (bytes < 0 || rounded > b->scratchBytes) {
        b->lastError = kDataOverflow;
        return nullptr;
    }
    b->scratchBytes -= rounded;
    return b->scratch + b->scratchBytes;
}

// Writes the text and then a newline to stream 1, with null printed as empty. It returns the
// engine status itself rather than 1 or 0.
int32_t cbPrintLine(KvxCallbackBlock* b, const char* text) {
    EngineContext* ctx = contextOf(b);
    const int32_t status = writeText(ctx, 1, text != nullptr ? text : "", -1);
    return status != kOk ? status : writeNewline(ctx, 1);
}

int32_t cbGetArray(KvxCallbackBlock* b, int32_t input, int32_t* ndims, int32_t* dims, int32_t* elementSize,
                   int32_t* kind, void** data) {
    int32_t depth = 0;
    // Reads the descriptor and data at the input's depth and describes them like a handle array.
    if (!inputDepth(b, input, &depth)) return 0;
    EngineContext* ctx = contextOf(b);
    return describeArray(b, *descriptorAt(ctx, depth), valueData(ctx, depth), ndims, dims, elementSize, kind,
                         data);
}

// Callback 8 with one dimension of -1: the largest size that fits in the
// free scratch area (the whole free data stack while none is handed out).
void fitDimension(KvxCallbackBlock* b, int32_t ndims, int32_t* dims, int32_t unknown, int64_t elementBytes) {
    // Multiplies every other dimension, counting negatives as 0, then divides the free scratch
    // minus the array header by the bytes per slice. Example: dims {-1, 3}, 8-byte elements and
    // 960 bytes of room give 40. No room or a zero dimension gives 0.
    int64_t others = 1;
    for (int32_t k = 0; k < ndims; ++k)
        if (k != unknown) others *= dims[k] < 0 ? 0 : dims[k];
    const int64_t header = 8 * (2 + typedHeaderCells(ndims));
    const int64_t room = b->scratchBytes - header;
    int64_t n = others > 0 && room > 0 ? room / (elementBytes * others) : 0;
    // The fitted size is capped at kMaxIntegerElements before it is narrowed to int32.
    if (n > kMaxIntegerElements) n = kMaxIntegerElements;
    dims[unknown] = static_cast<int32_t>(n);
}

int32_t cbPushArray(KvxCallbackBlock* b, int32_t ndims, int32_t* dims, int32_t elementSize, int32_t kind,
                    void** data) {
    // dims may be null only for zero dimensions.
    if (ndims < 0 || ndims > kMaxDims || (ndims > 0 && dims == nullptr)) return fail(b, kIllegal);
    int32_t unknown = -1;
    // At most one dimension may be -1; a second one fails with kBadSize.
    for (int32_t k = 0; k < ndims; ++k) {
        if (dims[k] != -1) continue;
        if (unknown >= 0) return fail(b, kBadSize);
        unknown = k;
    }
    // Accepted pairs: 1-, 2- or 4-byte signed or unsigned integers, 8- or 4-byte real or complex,
    // 2-byte char, 1-byte logical, and NULL with any size.
    const bool integer = (kind == KVX_KIND_SIGNED || kind == KVX_KIND_UNSIGNED) &&
                         (elementSize == 1 || elementSize == 2 || elementSize == 4);
    const bool floating = (kind == KVX_KIND_REAL || kind == KVX_KIND_COMPLEX) && (elementSize == 8 || elementSize == 4);
    const bool valid = integer || floating || (kind == KVX_KIND_CHAR && elementSize == 2) ||
                       (kind == KVX_KIND_LOGICAL && elementSize == 1) || kind == KVX_KIND_NULL;
    if (!valid) return fail(b, kIllegal);
    // With a -1 dimension nothing is pushed and no output is counted. The caller gets the fitted
    // dims back and can call again with them.
    if (unknown >= 0) {
        fitDimension(b, ndims, dims, unknown, int64_t{elementSize} * (kind == KVX_KIND_COMPLEX ? 2 : 1));
        return 1;
    }
    return pushOutput(b, [&](EngineContext* ctx) -> int32_t {
        // A NULL push hands back no data pointer.
        if (kind == KVX_KIND_NULL) {
            if (data) *data = nullptr;
            return pushNull(ctx);
        }
        void* out = nullptr;
        int32_t status = kOk;
        if (integer) {
            // The last argument selects unsigned storage (1) or signed storage (0).
            status = pushIntegerArray(ctx, ndims, dims, elementSize, kind == KVX_KIND_UNSIGNED ? 1 : 0, &out);
        } else if (floating && elementSize == 8) {
            double* re = nullptr;
            double* im = nullptr;
            // The imaginary pointer is requested only for complex kinds. data receives the real
            // part's storage.
            status = pushDoubleArray(ctx, ndims, dims, &re, kind == KVX_KIND_COMPLEX ? &im : nullptr);
            out = re;
        } else if (floating) {
            float* re = nullptr;
            float* im = nullptr;
            status = pushSingleArray(ctx, ndims, dims, &re, kind == KVX_KIND_COMPLEX ? &im : nullptr);
            out = re;
        } else if (kind == KVX_KIND_CHAR) {
            char16_t* text = nullptr;
            status = pushCharArray(ctx, ndims, dims, &text);
            out = text;
        } else {
            uint8_t* flags = nullptr;
            status = pushLogicalArray(ctx, ndims, dims, &flags);
            out = flags;
        }
        if (data) *data = out;
        return status;
    });
}

int32_t cbGetHandle(KvxCallbackBlock* b, int32_t input, KvxValueHandle* handle) {
    // The handle points straight at the input's descriptor and data on the stack.
    int32_t depth = 0;
    if (!inputDepth(b, input, &depth)) return 0;
    EngineContext* ctx = contextOf(b);
    fillHandle(descriptorAt(ctx, depth), valueData(ctx, depth), handle);
    return 1;
}

int32_t cbHandleArray(KvxCallbackBlock* b, const KvxValueHandle* h, int32_t* ndims, int32_t* dims,
                      int32_t* elementSize, int32_t* kind, void** data) {
    // Only array handles qualify; lists, structs and other kinds fail with kWrongType.
    if (h == nullptr || h->kind != kHandleArray) return fail(b, kWrongType);
    return describeArray(b, *static_cast<const ValueDescriptor*>(h->descriptor), static_cast<uint64_t*>(h->data),
                         ndims, dims, elementSize, kind, data);
}

int32_t cbHandleCount(KvxCallbackBlock* b, const KvxValueHandle* h, int32_t* count) {
    ElementRecord* first = nullptr;
    int32_t numel = 0, fields = 0;
    if (!containerOf(b, h, &first, &numel, &fields)) return 0;
    // Lists report their element count, while structs and struct arrays report their field count.
    if (count) *count = h->kind == kHandleList ? numel : fields;
    return 1;
}

int32_t cbListElement(KvxCallbackBlock* b, const KvxValueHandle* h, int32_t index, KvxValueHandle* element) {
    if (h == nullptr || h->kind != kHandleList) return fail(b, kWrongType);
    ElementRecord* r = nullptr;
    int32_t numel = 0, fields = 0;
    if (!containerOf(b, h, &r, &numel, &fields)) return 0;
    // Index is 1-based. Example: index 3 steps over two records from the first.
    if (index < 1 || index > numel) return fail(b, kIndexOutOfRange);
    for (int32_t i = 1; i < index; ++i) r = r->next();
    fillHandle(r, element);
    return 1;
}

int32_t cbFieldName(KvxCallbackBlock* b, const KvxValueHandle* h, int32_t index, char* name) {
    if (h == nullptr || (h->kind != kHandleStruct && h->kind != kHandleStructArray)) return fail(b, kWrongType);
    ElementRecord* r = nullptr;
    int32_t numel = 0, fields = 0;
    if (!containerOf(b, h, &r, &numel, &fields)) return 0;
    // Field names are read from the first element's records, so a struct array needs at least one
    // element.
    if (index < 1 || index > fields || (h->kind == kHandleStructArray && numel < 1))
        return fail(b, kIndexOutOfRange);
    for (int32_t i = 1; i < index; ++i) r = r->next();
    const char* text = nullptr;
    int32_t length = 0;
    // When the name cannot be found the result is an empty string. The name buffer must hold 32
    // bytes: up to 31 characters and a NUL.
    if (getSymbolName(contextOf(b), r->nameId, &text, &length) != kOk) length = 0;
    if (length > 31) length = 31;
    std::memcpy(name, text, static_cast<size_t>(length));
    name[length] = '\0';
    return 1;
}

int32_t cbField(KvxCallbackBlock* b, const KvxValueHandle* h, const char* name, KvxValueHandle* value) {
    // Only a single struct qualifies; struct arrays use cbArrayField.
    if (h == nullptr || h->kind != kHandleStruct) return fail(b, kWrongType);
    ElementRecord* r = nullptr;
    int32_t numel = 0, fields = 0;
    if (!containerOf(b, h, &r, &numel, &fields)) return 0;
    // An unknown name fails with kUndefField, the same as a name that is not a field.
    ElementRecord* field = findField(b, r, fields, name);
    if (field == nullptr) return fail(b, kUndefField);
    fillHandle(field, value);
    return 1;
}

int32_t cbArrayField(KvxCallbackBlock* b, const KvxValueHandle* h, int32_t element, const char* name,
                     KvxValueHandle* value) {
    if (h == nullptr || h->kind != kHandleStructArray) return fail(b, kWrongType);
    ElementRecord* r = nullptr;
    int32_t numel = 0, fields = 0;
    if (!containerOf(b, h, &r, &numel, &fields)) return 0;
    if (element < 1 || element > numel) return fail(b, kIndexOutOfRange);
    // Records run element by element with `fields` records each, so element k starts after
    // (k-1)*fields records. Example: 3 fields and element 2 skip 3 records. The int64 product
    // cannot overflow.
    for (int64_t i = 0; i < int64_t{element - 1} * fields; ++i) r = r->next();
    ElementRecord* field = findField(b, r, fields, name);
    if (field == nullptr) return fail(b, kUndefField);
    fillHandle(field, value);
    return 1;
}

// Each of these pushes one empty value and counts it as an output.
int32_t cbPushNull(KvxCallbackBlock* b) { return pushOutput(b, [](EngineContext* ctx) -> int32_t { return pushNull(ctx); }); }

int32_t cbPushEmptyList(KvxCallbackBlock* b) {
    return pushOutput(b, [](EngineContext* ctx) -> int32_t { return pushEmptyList(ctx); });
}

int32_t cbPushEmptyStruct(KvxCallbackBlock* b) {
    return pushOutput(b, [](EngineContext* ctx) -> int32_t { return pushEmptyStruct(ctx); });
}

// Folds the top output into the one below it.
template <typename Fold>
int32_t foldOutput(KvxCallbackBlock* b, Fold fold) {
    // A fold needs the top value and the container below it, so it needs at least two outputs and
    // no open buffer. One output fewer remains afterwards.
    if (b->textBufferSize >= 0) return fail(b, kIllegal);
    if (b->outputsPushed < 2) return fail(b, kIllegal);
    const int32_t status = guardedPush(b, fold);
    if (status != kOk) return fail(b, status);
    b->outputsPushed -= 1;
    return 1;
}

int32_t cbAppendToList(KvxCallbackBlock* b) {
    // The top output is appended to the list output below it.
    return foldOutput(b, [](EngineContext* ctx) -> int32_t { return appendToList(ctx); });
}

int32_t cbAppendField(KvxCallbackBlock* b, const char* name) {
    // A null name is refused before any value changes.
    if (name == nullptr) return fail(b, kIllegal);
    return foldOutput(b, [&](EngineContext* ctx) -> int32_t {
        int32_t id = 0;
        // The name is interned, so it is created if it is missing, with at most 31 characters. The
        // top output then becomes the named field of the struct below.
        const int32_t status = internSymbol(ctx, name, -1, 31, &id);
        return status != kOk ? status : appendNamedField(ctx, id);
    });
}

int32_t cbToStructArray(KvxCallbackBlock* b, int32_t ndims, const int32_t* dims) {
    // The top output is replaced in place, so the output count does not change.
    if (b->textBufferSize >= 0 || b->outputsPushed < 1) return fail(b, kIllegal);
    return result(b, guardedPush(b, [&](EngineContext* ctx) -> int32_t {
                      int32_t status = listToStructArray(ctx);
                      // The reshape runs only when the conversion succeeded and dims were given.
                      if (status == kOk && ndims > 0 && dims != nullptr) status = reshapeContainer(ctx, ndims, dims);
                      return status;
                  }));
}

// A negative length means the text is NUL-terminated.
int32_t cbWriteStream(KvxCallbackBlock* b, int32_t stream, const char* text, int32_t length, int32_t lineMode) {
    EngineContext* ctx = contextOf(b);
    if (text == nullptr) return fail(b, kIllegal);
    const int32_t n = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
    // With lineMode 0, or for streams 4 and 5, the text goes out in one write.
    if (lineMode == 0 || stream == 4 || stream == 5) return result(b, writeText(ctx, stream, text, n));
    int32_t start = 0;
    // Splits at each '\n' and writes every newline through writeNewline. Example: "ab\ncd" writes
    // "ab", a newline, then "cd", with no newline after text that has no trailing '\n'.
    for (int32_t i = 0; i <= n; ++i) {
        if (i < n && text[i] != '\n') continue;
        // Empty segments, such as consecutive newlines, skip writeText.
        int32_t status = i > start ? writeText(ctx, stream, text + start, i - start) : kOk;
        if (status == kOk && i < n) status = writeNewline(ctx, stream);
        if (status != kOk) return fail(b, status);
        start = i + 1;
    }
    return 1;
}

int32_t cbRaiseError(KvxCallbackBlock* b, const char* identifier, const char* message) {
    // The callback always answers 0. lastError takes the code from raising the error, or kUnknown
    // when raising returned kOk.
    const int32_t code = raiseErrorById(contextOf(b), identifier, -1, message, -1);
    return fail(b, code != kOk ? code : kUnknown);
}

int32_t cbGetScalar(KvxCallbackBlock* b, int32_t input, double* re, double* im) {
    int32_t depth = 0;
    if (!inputDepth(b, input, &depth)) return 0;
    ArrayView view;
    EngineContext* ctx = contextOf(b);
    // Only plain matrices (subtype 0) and typed arrays are read; char, logical and others fail
    // with kWrongType47.
    if (viewArray(ctx, depth, &view) != kOk || (view.subtype != 0 && view.subtype != kBlockTypedArray))
        return fail(b, kWrongType47);
    if (view.numel != 1) return fail(b, kNonScalarArg);
    double r = 0, i = 0;
    const int32_t code = view.code;
    if (isDoubleCode(code)) {
        // A complex value stores its imaginary part right after the real part.
        r = static_cast<const double*>(view.elements)[0];
        if (isComplexCode(code)) i = static_cast<const double*>(view.elements)[1];
    } else if (isSingleCode(code)) {
        r = static_cast<const float*>(view.elements)[0];
        if (isComplexCode(code)) i = static_cast<const float*>(view.elements)[1];
    } else if (isIntegerCode(code)) {
        const bool isUnsigned = (code & kCodeUnsigned) != 0;
        const auto* p = static_cast<const uint8_t*>(view.elements);
        // Integer bytes are copied out with memcpy and converted to double by signedness. Any size
        // other than 1, 2 or 4 is read as 8 bytes, where values beyond 2^53 lose precision.
        switch (code & 0x7F) {
        case 1: r = isUnsigned ? double(p[0]) : double(int8_t(p[0])); break;
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            r = isUnsigned ? double(v) : double(int16_t(v));
            break;
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            r = isUnsigned ? double(v) : double(int32_t(v));
            break;
        }
        default: {
            uint64_t v;
            std::memcpy(&v, p, 8);
            r = isUnsigned ? double(v) : double(int64_t(v));
            break;
        }
        }
    } else {
        return fail(b, kWrongType47);
    }
    if (re) *re = r;
    if (im) *im = i;
    return 1;
}

int32_t cbPushObject(KvxCallbackBlock* b, int32_t bytes, void** data) {
    // The block is 4 bytes larger than asked: its first 4 bytes hold the requested size, and the
    // library receives the address just past them.
    if (bytes < 0) return fail(b, kIllegal);
    return pushOutput(b, [&](EngineContext* ctx) -> int32_t {
        void* block = nullptr;
        const int32_t status = pushClassBlock(ctx, bytes + 4, &block);
        if (status != kOk) return status;
        std::memcpy(block, &bytes, 4);
        if (data) *data = static_cast<char*>(block) + 4;
        return kOk;
    });
}

int32_t cbGetObject(KvxCallbackBlock* b, int32_t input, int32_t* bytes, void** data) {
    int32_t depth = 0;
    if (!inputDepth(b, input, &depth)) return 0;
    int32_t size = 0;
    void* block = nullptr;
    // The value must be a class block.
    if (getClassBlock(contextOf(b), depth, &size, &block) != kOk) return fail(b, kWrongType);
    int32_t stored = 0;
    if (size >= 4) std::memcpy(&stored, block, 4);
    // The stored size must fit in the block after its 4-byte prefix. Example: a 20-byte block
    // accepts a stored size of 0 to 16.
    if (size < 4 || stored < 0 || stored > size - 4) return fail(b, kWrongType);
    if (bytes) *bytes = stored;
    if (data) *data = static_cast<char*>(block) + 4;
    return 1;
}

// Callback 27: the top `count` outputs are name/value pairs for the option
// structure pushed just below them; each name must be one of its fields.
// The struct is rebuilt with those fields replaced; the pairs are dropped.
int32_t cbSetOptions(KvxCallbackBlock* b, int32_t count) {
    // Outputs from the top are value, name, value, name and so on, with the struct at depth count.
    // Example: count 4 puts the struct at 4, name 1 at 3, value 1 at 2, name 2 at 1 and value 2 at
    // 0.
    if (b->textBufferSize >= 0 || count < 0 || count % 2 != 0 || count + 1 > b->outputsPushed)
        return fail(b, kIllegal);
    EngineContext* ctx = contextOf(b);
    // The value at depth count must be the struct.
    if (isStructValue(ctx, count) != 1) return fail(b, kWrongType);
    // Check every name first, so that nothing changes on an error.
    for (int32_t pair = 0; pair < count; pair += 2) {
        char name[32];
        int32_t length = 0;
        const int32_t depth = count - 1 - pair;  // the name of the pair
        // Names longer than 31 characters are cut at 31.
        if (copyStringArgument(ctx, depth, name, sizeof name - 1, &length) != kOk) return fail(b, kWrongType);
        name[length] = '\0';
        const int32_t id = findSymbol(ctx, name, length);
        int32_t fields = 0;
        ElementRecord* first = nullptr;
        if (getContainerArgument(ctx, count, 's', nullptr, nullptr, nullptr, &fields, &first) != kOk)
            return fail(b, kWrongType);
        // An id of 0 means the name was never interned, so it cannot be one of the struct's
        // fields.
        if (id == 0 || findField(b, first, fields, name) == nullptr) return fail(b, kUnknownOpt);
    }
    const int32_t status = guardedPush(b, [&](EngineContext* c) -> int32_t {
        int32_t fields = 0;
        // Builds a new struct on top field by field, in the old struct's field order.
        int32_t st = getContainerArgument(c, count, 's', nullptr, nullptr, nullptr, &fields, nullptr);
        if (st != kOk) return st;
        if ((st = pushEmptyStruct(c)) != kOk) return st;
        for (int32_t f = 1; f <= fields && st == kOk; ++f) {
            int32_t id = 0;
            // After pushEmptyStruct the old struct lies one deeper, at count + 1.
            if ((st = getFieldNameId(c, count + 1, f, &id)) != kOk) break;
            // The last pair naming this field wins.
            int32_t valueDepth = -1;
            for (int32_t pair = 0; pair < count; pair += 2) {
                char name[32];
                int32_t length = 0;
                // Names were already checked above, so a failed copy here just skips the pair.
                if (copyStringArgument(c, count - pair, name, sizeof name - 1, &length) != kOk) continue;
                // Later pairs overwrite valueDepth, so the last pair naming the field wins.
                if (findSymbol(c, name, length) == id) valueDepth = count - pair - 1;
            }
            // Depths are one more for the struct being built.
            st = valueDepth >= 0 ? duplicateValues(c, valueDepth, 1) : pushStructField(c, count + 1, id);
            if (st == kOk) st = appendNamedField(c, id);
        }
        if (st != kOk) return st;
        // Removes count + 1 values starting at depth 1, keeping the new struct on top.
        return dropValues(c, 1, count + 1);  // the pairs and the old struct
    });
    if (status != kOk) return fail(b, status);
    // The struct is still counted once, while the count pairs are gone.
    b->outputsPushed -= count;
    return 1;
}

int32_t cbPushScalar(KvxCallbackBlock* b, double re, double im) {
    return pushOutput(b, [&](EngineContext* ctx) -> int32_t { return pushComplex(ctx, re, im); });
}

int32_t cbPushLogical(KvxCallbackBlock* b, uint8_t value) {
    return pushOutput(b, [&](EngineContext* ctx) -> int32_t { return pushLogical(ctx, value); });
}

// A pending user break fails the callback with kHalted so that the library can stop.
int32_t cbCheckBreak(KvxCallbackBlock* b) { return pollUserBreak(contextOf(b)) ? fail(b, kHalted) : 1; }

// Copies of inputs first..last on top (the last on top); their count.
int32_t copyInputs(KvxCallbackBlock* b, int32_t first, int32_t last, int32_t* count) {
    int32_t top = 0, bottom = 0;
    // bottom serves only to validate the first input. Example: nargin 5 and no outputs give first
    // 2 depth 3 and last 4 depth 1, so count is 3.
    if (!inputDepth(b, first, &bottom) || !inputDepth(b, last, &top)) return 0;
    if (last < first) return fail(b, kIllegal);
    *count = last - first + 1;
    // The copies lie above the outputs without being counted. Both callers drop them again.
    return result(b, guardedPush(b, [&](EngineContext* ctx) -> int32_t { return duplicateValues(ctx, top, *count); }));
}

int32_t cbMessageSize(KvxCallbackBlock* b, int32_t first, int32_t last, int32_t* size) {
    int32_t count = 0;
    if (!copyInputs(b, first, last, &count)) return 0;
    EngineContext* ctx = contextOf(b);
    int32_t measured = 0;
    // The copies are measured and then dropped. The size includes room for the EventPoster header.
    const int32_t status = measureCallbackArguments(ctx, count - 1, count - 1, &measured);
    dropValues(ctx, 0, count);
    if (status != kOk) return fail(b, status);
    if (size) *size = measured + static_cast<int32_t>(sizeof(EventPoster));
    return 1;
}

int32_t cbPackMessage(KvxCallbackBlock* b, int32_t first, int32_t last, void* message) {
    if (message == nullptr) return fail(b, kIllegal);
    int32_t count = 0;
    if (!copyInputs(b, first, last, &count)) return 0;
    EngineContext* ctx = contextOf(b);
    auto* poster = static_cast<EventPoster*>(message);
    // The message starts with the EventPoster header, and the packed arguments follow it. The
    // buffer is expected to be as large as cbMessageSize reported.
    const int32_t status = packCallbackMessage(ctx, count - 1, count - 1, poster, poster + 1);
    dropValues(ctx, 0, count);
    return result(b, status);
}

int32_t cbReverseOutputs(KvxCallbackBlock* b) {
    if (b->textBufferSize >= 0) return fail(b, kIllegal);
    // Reverses the order of every output pushed so far.
    return result(b, reverseValues(contextOf(b), b->outputsPushed));
}

// A new named block is taken from the low end of the data-stack region,
// which moves the data stack up: the scratch area starts that much later.
int32_t cbNamedBlock(KvxCallbackBlock* b, const char* name, int32_t bytes, void** data) {
    EngineContext* ctx = contextOf(b);
    const char* before = reinterpret_cast<const char*>(ctx->dataCells());
    const int32_t status = getNamedDataBlock(ctx, name, bytes, data);
    // Only an upward move shifts the scratch start, and the shift is limited to the free scratch
    // size so that scratchBytes stays at or above zero.
    const int64_t moved = reinterpret_cast<const char*>(ctx->dataCells()) - before;
    if (moved > 0) {
        const int64_t shift = moved < b->scratchBytes ? moved : b->scratchBytes;
        b->scratch += shift;
        b->scratchBytes -= shift;
    }
    return result(b, status);
}

// The callbacks in slot order.
const KvxCallbacks kCallbacks = {
    .getMatrix = cbGetMatrix,
    .getString = cbGetString,
    .pushMatrix = cbPushMatrix,
    .openTextBuffer = cbOpenTextBuffer,
    .closeTextBuffer = cbCloseTextBuffer,
    .scratch = cbScratch,
    .printLine = cbPrintLine,
    .getArray = cbGetArray,
    .pushArray = cbPushArray,
    .getHandle = cbGetHandle,
    .handleArray = cbHandleArray,
    .handleCount = cbHandleCount,
    .listElement = cbListElement,
    .fieldName = cbFieldName,
    .field = cbField,
    .arrayField = cbArrayField,
    .pushNull = cbPushNull,
    .pushEmptyList = cbPushEmptyList,
    .appendToList = cbAppendToList,
    .pushEmptyStruct = cbPushEmptyStruct,
    .appendField = cbAppendField,
    .toStructArray = cbToStructArray,
    .writeStream = cbWriteStream,
    .raiseError = cbRaiseError,
    .getScalar = cbGetScalar,
    .pushObject = cbPushObject,
    .getObject = cbGetObject,
    .setOptions = cbSetOptions,
    .pushScalar = cbPushScalar,
    .pushLogical = cbPushLogical,
    .checkBreak = cbCheckBreak,
    .messageSize = cbMessageSize,
    .packMessage = cbPackMessage,
    .reverseOutputs = cbReverseOutputs,
    .namedBlock = cbNamedBlock,
};

// --- the adapter ---

// Drops what the function pushed (an open text buffer included).
void dropOutputs(EngineContext* ctx, KvxCallbackBlock* b, int32_t extra) {
    // Removes the function's outputs from the top; an open text buffer is one of them.
    dropValues(ctx, 0, b->outputsPushed + extra);
}

// Turns the function's answer into the call's result. `extra` values (the
// line of the input loop) lie between the inputs and the outputs. Sets
// *again when the function asked for a line.
int32_t finishCall(EngineContext* ctx, KvxCallbackBlock* b, int32_t answer, int32_t nargin, int32_t nargout,
                   bool named, bool* again) {
    *again = false;
    // An answer of 0 is a failure, and finishCall reports the recorded code or kUnknown when there
    // is none.
    if (answer == 0) {
        dropOutputs(ctx, b, 0);
        return b->lastError != 0 ? b->lastError : kUnknown;
    }
    // An answer of 2 asks for a line of input. Outputs are dropped but the inputs are kept for the
    // next call.
    if (answer == 2) {
        dropOutputs(ctx, b, 0);
        if (named) {
            return raiseErrorById(ctx, "KVX:badType", -1, "Stdin not supported with named arguments", -1);
        }
        *again = true;
        return kOk;
    }
    // A success with a text buffer still open is refused.
    if (b->textBufferSize >= 0) {
        dropOutputs(ctx, b, 0);
        return kIllegal;
    }
    const int32_t wanted = nargout < 0 ? 0 : nargout;
    if (b->outputsPushed < wanted) {
        dropOutputs(ctx, b, 0);
        return kTooManyArgout;
    }
    int32_t keep = wanted;
    int32_t status = kOk;
    // A negative nargout keeps exactly one value and pushes a void value when the function pushed
    // none.
    if (nargout < 0) {
        keep = 1;
        if (b->outputsPushed == 0) {
            status = pushVoid(ctx);
            if (status != kOk) return status;
            b->outputsPushed = 1;
        }
    }
    // Drops the last-pushed surplus and then the inputs under the kept outputs. Example: nargin 2,
    // nargout 1 and 3 pushed drop the top 2, then 2 inputs at depth 1, leaving the first output.
    status = dropValues(ctx, 0, b->outputsPushed - keep);
    if (status == kOk) status = dropValues(ctx, keep, nargin);
    return status;
}

// The input loop: reads one line into a byte buffer on top (resuming after
// `partial` bytes already read) and calls the function again with the line
// as its last input, as long as it asks for more.
int32_t inputLoop(EngineContext* ctx, KvxOldFunction function, int32_t nargin, int32_t nargout, bool haveBuffer,
                  int32_t partial) {
    // Each pass reads one line and calls the function with it as input nargin + 1.
    for (;;) {
        int32_t status = kOk;
        if (!haveBuffer) {
            // A fresh buffer starts with no partial bytes. When resuming, the buffer already on
            // top and its partial length are reused.
            int32_t units = -2;  // half the free data stack
            char16_t* units16 = nullptr;
            if ((status = pushTextBuffer(ctx, &units, &units16)) != kOk) return status;
            partial = 0;
        }
        haveBuffer = false;
        ArrayView view;
        if ((status = viewArray(ctx, 0, &view)) != kOk) return status;
        // The buffer holds 2-byte units, so its byte capacity is twice its element count. A
        // partial count outside 0..capacity is reset to 0.
        const int64_t capacity = view.numel * 2;
        if (partial < 0 || partial > capacity) partial = 0;
        auto* bytes = static_cast<char*>(view.elements);
        int32_t got = 0;
        status = readStream(ctx, 0, bytes + partial, static_cast<int32_t>(capacity - partial), 1, &got);
        // A count outside the free room is treated as nothing read.
        if (got < 0 || got > capacity - partial) got = 0;
        const int32_t length = partial + got;
        // While no input is available, the partial line stays on the stack under a marker holding
        // its length. The next call of runOldStyleFunction finds the marker and resumes here.
        if (status == kStatusNoInput || status == kStatusRetryEnd) {
            // Waiting for input: the part read so far stays with a marker.
            const int32_t pushed = pushResumeMarker(ctx, length);
            return pushed != kOk ? pushed : status;
        }
        // End of input with some bytes read still delivers them as a line.
        if (status == kEof && length > 0) status = kOk;
        if (status != kOk) {
            // On an error the buffer is removed before returning.
            popValue(ctx);
            return status;
        }
        if ((status = widenTextBuffer(ctx, length)) != kOk) {
            popValue(ctx);
            return status;
        }
        // Each call gets a fresh block whose scratch area starts at the current top.
        KvxCallbackBlock block;
        prepareCallbackBlock(ctx, &block, nargin + 1, nargout);
        const int32_t answer = function(&block, nargin + 1, block.nargout);
        bool again = false;
        status = finishCall(ctx, &block, answer, nargin + 1, nargout, false, &again);
        if (!again) return status;
        // The function's outputs were already dropped by finishCall, so the line is now on top.
        popValue(ctx);  // the line: the next one takes its place
    }
}

}  // namespace

// Includes the group entries, so the count can serve as the start index for
// registerOldStyleEntries.
int32_t oldStyleEntryCount() { return gEntryCount; }

int32_t addOldStyleDescriptors(const char* fileName, const KvxDescriptor* descriptors, int32_t n,
                               std::string* reason) {
    if (n <= 0) return kOk;
    // Needs one slot for the group entry plus n for the functions. The reported room subtracts
    // that group slot.
    if (int64_t{gEntryCount} + 1 + n > kUsableEntries) {
        *reason = "too many old-style functions: " + std::to_string(n) + ", room for " +
                  std::to_string(kUsableEntries - gEntryCount > 0 ? kUsableEntries - gEntryCount - 1 : 0);
        return kExt;
    }
    // Every descriptor must describe a function: a null address would run
    // the host data, an empty name would end the table early and a name
    // that is no function name would turn into a marker or a hook.
    for (int32_t i = 0; i < n; ++i) {
        const KvxDescriptor& d = descriptors[i];
        // A leading '<' marks a method. The character after any such prefix must be a letter or an
        // underscore.
        const char c = d.name[d.name[0] == '<' ? 1 : 0];
        const bool startsName = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (d.function == nullptr || !startsName) {
            *reason = "descriptor " + std::to_string(i + 1) + " is no function";
            return kExt;
        }
    }
    // The group entry is '@' followed by the file name up to the first '.' or 30 characters. Zero
    // initialisation ends the name.
    FunctionTableEntry group{};
    group.name[0] = '@';
    for (int32_t i = 0; i < 30 && fileName[i] != '\0' && fileName[i] != '.'; ++i) group.name[i + 1] = fileName[i];
    gEntries[gEntryCount++] = group;
    for (int32_t i = 0; i < n; ++i) {
        const KvxDescriptor& d = descriptors[i];
        FunctionTableEntry e{};
        // Every function goes through the trampoline, which reads the library function's address
        // back from data.
        e.function = oldStyleTrampoline;
        e.data = reinterpret_cast<intptr_t>(d.function);
        const bool method = d.name[0] == '<';
        // Methods get classField 1 and plain functions -1.
        e.classField = method ? 1 : -1;
        const char* name = d.name + (method ? 1 : 0);
        // The length is bounded by the descriptor's name field, and at most 31 bytes are copied.
        // The rest of the zeroed entry stays zero.
        const size_t length = strnlen(name, sizeof d.name - (method ? 1 : 0));
        std::memcpy(e.name, name, length < 31 ? length : 31);
        // Only the low 8 bits of each argument count are kept, as a signed byte.
        e.minIn = static_cast<int8_t>(d.minIn & 0xFF);
        e.maxIn = static_cast<int8_t>(d.maxIn & 0xFF);
        e.minOut = static_cast<int8_t>(d.minOut & 0xFF);
        e.maxOut = static_cast<int8_t>(d.maxOut & 0xFF);
        gEntries[gEntryCount++] = e;
    }
    return kOk;
}

int32_t registerOldStyleEntries(EngineContext* ctx, int32_t from) {
    // An out-of-range start registers nothing and still answers kOk.
    if (from < 0 || from >= gEntryCount) return kOk;
    // The zeroed entry after the last one ends the table that registerFunctionTable reads from
    // `from` onward.
    gEntries[gEntryCount] = FunctionTableEntry{};
    return registerFunctionTable(ctx, gEntries + from);
}

void prepareCallbackBlock(EngineContext* ctx, KvxCallbackBlock* block, int32_t nargin, int32_t nargout) {
    // The memset leaves outputsPushed and lastError at zero.
    std::memset(block, 0, sizeof *block);
    block->head[0] = 62;
    block->head[1] = 63;
    block->callbacks = kCallbacks;
    block->context = extensionContext(ctx);
    block->nargin = nargin;
    // A negative nargout is passed to the library as 0; finishCall still sees the original value.
    block->nargout = nargout < 0 ? 0 : nargout;
    // No text buffer is open at first.
    block->textBufferSize = -1;
    // Scratch starts at the top of the data stack and covers all free cells, 8 bytes each.
    block->scratch = reinterpret_cast<char*>(dataTop(ctx));
    const int64_t free = freeDataCells(ctx);
    block->scratchBytes = free > 0 ? free * 8 : 0;
}

int32_t oldStyleTrampoline(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    // data is the function address stored by addOldStyleDescriptors.
    return runOldStyleFunction(ctx, reinterpret_cast<KvxOldFunction>(data), nargin, nargout);
}

int32_t runOldStyleFunction(EngineContext* ctx, KvxOldFunction function, int32_t nargin, int32_t nargout) {
    if (function == nullptr || nargin < 0) return kIllegal;
    int32_t partial = 0;
    // A resume marker on top means an earlier input loop was waiting for input. Its partial line
    // lies just below.
    if (ctx->descTop >= 3 && getResumeMarker(ctx, 0, &partial) == 1) {
        // Resumed after waiting for input: the partial line lies below the marker.
        popValue(ctx);
        return inputLoop(ctx, function, nargin, nargout, true, partial);
    }
    const int32_t pairs = countNamedArguments(ctx, nargin);
    int32_t status = kOk;
    if (pairs > 0) {
        if ((status = packNamedArguments(ctx, nargin, pairs)) != kOk) return status;
        // The named pairs are packed into one value. Example: nargin 5 with 2 pairs gives 5 - 4 +
        // 1 = 2 inputs.
        nargin = nargin - 2 * pairs + 1;
    }
    KvxCallbackBlock block;
    prepareCallbackBlock(ctx, &block, nargin, nargout);
    // The library receives the clamped nargout from the block.
    const int32_t answer = function(&block, nargin, block.nargout);
    bool again = false;
    status = finishCall(ctx, &block, answer, nargin, nargout, pairs > 0, &again);
    if (!again) return status;
    // A request for input starts the loop with a fresh buffer; named arguments never reach it.
    return inputLoop(ctx, function, nargin, nargout, false, 0);
}

}  // namespace kvx
