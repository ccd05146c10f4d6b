// Function references and inline functions: str2fun, str2funincontext,
// fun2str, isfun and inline.
#include "engine/core/function_values.h"

#include <algorithm>
#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/compiler.h"
#include "engine/compiler/scanner.h"
#include "engine/context/errors.h"
#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/services/tables.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"

namespace kvx {

namespace {

// Lengths stored in the value formats below are int16, so names, function texts and compiled code
// are bounded by this.
constexpr int32_t kMaxInt16 = 32767;

bool isCharArray(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    return isBlockFlags(d->flags) && d->third == kBlockCharArray;
}
bool isBlockOf(EngineContext* ctx, int32_t depth, int32_t subtype) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    return isBlockFlags(d->flags) && d->third == subtype;
}

// The text of the char array at depth in the engine's 8-bit form, written to
// `out` (capacity bytes).
int32_t charArrayBytes(EngineContext* ctx, int32_t depth, char* out, int32_t capacity, int32_t* length) {
    char16_t* units = nullptr;
    int32_t count = 0;
    int32_t status = getCharArrayText(ctx, depth, &units, &count);
    if (status != kOk) return status;
    // A text that does not fit in capacity bytes gives kDataOverflow; callers use that status to
    // tell a too-long text from other failures.
    if (!encodeCharsetText(ctx, count, units, 0, out, capacity, length)) return kDataOverflow;
    return kOk;
}

// A bounded text writer.
struct TextOut {
    char* text;
    int32_t capacity;
    int32_t length = 0;
    bool overflow = false;
    // A piece that does not fit is dropped whole and sets overflow, which stays set; callers test
    // overflow once after all the pieces are added.
    void add(const char* s, int32_t n) {
        if (n < 0 || length + int64_t{n} > capacity) {
            overflow = true;
            return;
        }
        std::memcpy(text + length, s, static_cast<size_t>(n));
        length += n;
    }
    void add(const char* s) { add(s, static_cast<int32_t>(std::strlen(s))); }
    void add(char c) { add(&c, 1); }
    // Digits come out least significant first and are emitted in reverse: 305 fills digits with
    // '5', '0', '3' and adds "305"; zero still gives "0" because the loop body runs once.
    void addNumber(int32_t v) {
        char digits[12];
        int32_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 && n < 11);
        while (n > 0) add(digits[--n]);
    }
};

bool isLower(char c) { return c >= 'a' && c <= 'z'; }

// The parameter guessed for an expression: the standalone lowercase letter
// (not i or j) closest to x, the first among equally close ones; x if none.
char guessParameter(const char* text, int32_t length) {
    char best = 'x';
    int32_t bestDistance = 1000;
    for (int32_t k = 0; k < length; ++k) {
        const char c = text[k];
        if (!isLower(c) || c == 'i' || c == 'j') continue;
        // A letter touching another lowercase letter is part of a word and is skipped, so in
        // "sin(t)+a*t" only t and a qualify; t is 4 from x and a is 23, so t wins, and a tie keeps
        // the earlier letter because the test is strict.
        if ((k > 0 && isLower(text[k - 1])) || (k + 1 < length && isLower(text[k + 1]))) continue;
        const int32_t distance = c > 'x' ? c - 'x' : 'x' - c;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = c;
        }
    }
    return best;
}

// The name of a struct field record.
bool fieldName(EngineContext* ctx, const ElementRecord* r, const char** text, int32_t* length) {
    // Only negative name ids name a field; a record with any other id is refused.
    return r->nameId < 0 && getSymbolName(ctx, r->nameId, text, length) == kOk;
}

}  // namespace

int32_t makeFunctionReference(EngineContext* ctx, int32_t library) {
    if (!isCharArray(ctx, 0)) return kWrongType47;
    int64_t freeBytes = 0;
    void* freeStart = nullptr;
    getFreeDataSpace(ctx, &freeBytes, &freeStart);
    // The name is encoded into the top end of the free space, in a quarter of it but at most 32768
    // bytes; when the room is that cap, an overflow means the name exceeds kMaxInt16 and is
    // reported as kObjTooLarge instead.
    const int64_t room = std::min<int64_t>(freeBytes / 4, kMaxInt16 + 1);
    if (room < 8) return kDataOverflow;
    char* name = static_cast<char*>(freeStart) + (freeBytes - room);
    int32_t length = 0;
    int32_t status = charArrayBytes(ctx, 0, name, static_cast<int32_t>(room), &length);
    if (status == kDataOverflow && room > kMaxInt16) return kObjTooLarge;
    if (status != kOk) return status;
    if (length > kMaxInt16) return kObjTooLarge;
    // With the char array popped, the reference block is pushed as int16 name length, int16 owning
    // library, the name and a terminating zero; the name is moved with memmove, which stays
    // correct if the new block reaches over it.
    popValue(ctx);
    void* data = nullptr;
    status = pushBlockValue(ctx, 4 + length + 1, kBlockFunctionReference, &data);
    if (status != kOk) return status;
    auto* bytes = static_cast<char*>(data);
    std::memmove(bytes + 4, name, static_cast<size_t>(length));
    const int16_t n = static_cast<int16_t>(length), owner = static_cast<int16_t>(library);
    std::memcpy(bytes, &n, 2);
    std::memcpy(bytes + 2, &owner, 2);
    bytes[4 + length] = '\0';
    return kOk;
}

namespace core {

int32_t str2fun(EngineContext* ctx, int32_t, int32_t) { return makeFunctionReference(ctx, currentLibrary(ctx)); }

int32_t str2funincontextInstruction(EngineContext* ctx, const uint16_t* operands) {
    // The operand is a library index; values outside 0 .. entryCount - 1 fall back to library 0.
    const int32_t library = static_cast<int16_t>(operands[0]);
    return makeFunctionReference(ctx, library >= 0 && library < ctx->entryCount ? library : 0);
}

int32_t isfun(EngineContext* ctx, int32_t, int32_t) {
    const bool yes = isBlockOf(ctx, 0, kBlockInlineFunction) || isBlockOf(ctx, 0, kBlockFunctionReference);
    // isfun consumes its argument whatever its type and always pushes a logical.
    popValue(ctx);
    return pushLogical(ctx, yes ? 1 : 0);
}

int32_t fun2str(EngineContext* ctx, int32_t, int32_t) {
    if (isBlockOf(ctx, 0, kBlockInlineFunction)) {
        const char* source = nullptr;
        int32_t length = 0;
        int32_t status = getInlineFunction(ctx, 0, &source, &length, nullptr);
        if (status != kOk) return status;
        if (length == 0) return kWrongType;
        // The text moves to the top before the value goes.
        status = pushCharsetString(ctx, length, source);
        if (status != kOk) return status;
        return dropValues(ctx, 1, 1);
    }
    if (isBlockOf(ctx, 0, kBlockFunctionReference)) {
        const ValueDescriptor* d = descriptorAt(ctx, 0);
        const auto* bytes = reinterpret_cast<const char*>(valueData(ctx, 0));
        int16_t length = 0;
        std::memcpy(&length, bytes, 2);
        // The stored length must fit the block, whose size counts 8-byte cells, else the value is
        // refused with 47.
        if (length < 0 || 4 + int64_t{length} > int64_t{d->size} * 8) return kWrongType47;
        int32_t status = pushCharsetString(ctx, length, bytes + 4);
        if (status != kOk) return status;
        return dropValues(ctx, 1, 1);
    }
    return kWrongType47;
}

namespace {

// What the inputs of inline ask for.
struct InlineRequest {
    int32_t nargin = 0;
    int32_t above = 0;          // values lying above the inputs
    bool complete = false;      // the text is a whole function definition
    bool allOutputs = false;
    int32_t boundInput = -1;    // the input holding the structure of bound values
    int32_t boundFields = 0;
    int32_t firstName = 0, nameCount = 0;  // parameter names: inputs firstName .. firstName + nameCount - 1
};

// Input 0 is the deepest value: with nargin 3 and one value above, input 0 is at depth 3 and input
// 2 at depth 1.
int32_t depthOfInput(const InlineRequest& r, int32_t input) { return r.nargin - 1 - input + r.above; }

int32_t parseInlineInputs(EngineContext* ctx, const char* text, int32_t length, InlineRequest* r) {
    int32_t position = 0;
    while (position < length && (isBlank(text[position]) || isLineBreak(text[position]))) ++position;
    if (position >= length) return kBadArg;
    int32_t at = position;
    // A text opening with the keyword function or define, after blanks and line breaks, is a whole
    // definition and is compiled verbatim.
    r->complete = matchKeyword(length, text, &at, "function") || matchKeyword(length, text, &at, "define");
    int32_t last = r->nargin - 1;  // inputs 1 .. last remain
    if (r->complete) {
        if (r->nargin > 2) return kTooManyArgin;
        // After a whole function text any value is the bound record, as the
        // value dump writes it back.
        if (r->nargin == 2) r->boundInput = 1;
        return kOk;
    }
    // Optional inputs are peeled from the end: a trailing logical is the all-outputs flag, then a
    // non-char input must be a scalar struct of bound values; for inline('a*x+b', 'x', s, true)
    // input 3 is the flag, input 2 the struct and input 1 the only name.
    if (last >= 1 && isLogicalValue(ctx, depthOfInput(*r, last)) == 1) {
        uint8_t value = 0;
        const int32_t status = getBooleanScalar(ctx, depthOfInput(*r, last), &value);
        if (status != kOk) return status;
        r->allOutputs = value != 0;
        --last;
    }
    if (last >= 1 && !isCharArray(ctx, depthOfInput(*r, last))) {
        const int32_t depth = depthOfInput(*r, last);
        if (isStructValue(ctx, depth) != 1 || descriptorAt(ctx, depth)->third != kContainerStruct) return kWrongType47;
        ElementRecord* first = nullptr;
        const int32_t status = getContainerElements(ctx, depth, &r->boundFields, &first);
        if (status != kOk) return status;
        // A struct with no fields is consumed but binds nothing.
        r->boundInput = r->boundFields > 0 ? last : -1;
        --last;
    }
    r->firstName = 1;
    r->nameCount = last;
    // Every remaining input from 1 on is a parameter name and must be a char array.
    for (int32_t input = 1; input <= last; ++input)
        if (!isCharArray(ctx, depthOfInput(*r, input))) return kWrongType47;
    return kOk;
}

// The number of the hidden parameter: empty (-1) when no parameter name is
// "_" followed by digits only, else one more than the last such name's.
int32_t hiddenParameterNumber(EngineContext* ctx, const InlineRequest& r, char* scratch, int32_t capacity) {
    int32_t number = -1;
    for (int32_t input = r.firstName; input < r.firstName + r.nameCount; ++input) {
        int32_t length = 0;
        // Names that fail to encode into the scratch buffer are passed over; a lone "_" qualifies
        // with value 0.
        if (charArrayBytes(ctx, depthOfInput(r, input), scratch, capacity, &length) != kOk) continue;
        if (length < 1 || scratch[0] != '_') continue;
        int32_t value = 0;
        bool digits = true;
        for (int32_t k = 1; k < length && digits; ++k) {
            digits = isDigit(scratch[k]);
            // Accumulation stops once value reaches 100000000, so a long digit run cannot overflow
            // it.
            if (digits && value < 100000000) value = value * 10 + (scratch[k] - '0');
        }
        // The last qualifying name decides, not the largest: names "_7" then "_2" give 3, and "_"
        // alone gives 1.
        if (digits) number = value + 1;
    }
    return number;
}

// Builds the function text around an expression.
int32_t buildFunctionText(EngineContext* ctx, const InlineRequest& r, const char* expression, int32_t length,
                          TextOut* out) {
    while (length > 0 && (isBlank(expression[0]) || isLineBreak(expression[0]))) {
        ++expression;
        --length;
    }
    char scratch[256];
    // The parameter list begins with the bound values: one field becomes a parameter of its own
    // name, several share one hidden parameter, "_" or "_" followed by the number.
    out->add(r.allOutputs ? "function varargout=f(" : "function y=f(");
    ElementRecord* fields = nullptr;
    int32_t count = 0;
    if (r.boundInput >= 0) getContainerElements(ctx, depthOfInput(r, r.boundInput), &count, &fields);
    const int32_t hidden = count > 1 ? hiddenParameterNumber(ctx, r, scratch, sizeof scratch) : -1;
    if (count == 1) {
        const char* name = nullptr;
        int32_t n = 0;
        if (!fieldName(ctx, fields, &name, &n)) return kWrongType47;
        out->add(name, n);
    } else if (count > 1) {
        out->add('_');
        if (hidden >= 0) out->addNumber(hidden);
    }
    if (count > 0 && r.nameCount > 0) out->add(',');
    for (int32_t k = 0; k < r.nameCount; ++k) {
        if (k > 0) out->add(',');
        int32_t n = 0;
        const int32_t room = out->capacity - out->length;
        // Parameter names are encoded straight into the output buffer in the room left, bypassing
        // add, so length is advanced by hand.
        const int32_t status = charArrayBytes(ctx, depthOfInput(r, r.firstName + k), out->text + out->length,
                                              room, &n);
        if (status != kOk) return status == kDataOverflow ? kDataOverflow : status;
        out->length += n;
    }
    // Without bound values or names the single parameter is guessed: inline('a*t^2') becomes
    // "function y=f(t);y=a*t^2;".
    if (count == 0 && r.nameCount == 0) out->add(guessParameter(expression, length));
    out->add(");");
    // Several fields are unpacked from the hidden parameter: with fields a and b, name x and no
    // "_N" names, the text begins "function y=f(_,x);(a,b)=deal(_{:});".
    if (count > 1) {
        out->add('(');
        const ElementRecord* f = fields;
        for (int32_t k = 0; k < count; ++k, f = f->next()) {
            const char* name = nullptr;
            int32_t n = 0;
            if (!fieldName(ctx, f, &name, &n)) return kWrongType47;
            if (k > 0) out->add(',');
            out->add(name, n);
        }
        out->add(")=deal(_");
        if (hidden >= 0) out->addNumber(hidden);
        out->add("{:});");
    }
    if (!r.allOutputs) {
        out->add("y=");
        out->add(expression, length);
        out->add(';');
        return out->overflow ? kDataOverflow : kOk;
    }
    // All outputs: the text must be a name, alone or directly followed by "(".
    while (length > 0 && (isBlank(expression[length - 1]) || isLineBreak(expression[length - 1]))) --length;
    const int32_t name = identifierLength(expression, length, 0);
    if (name == 0 || (name < length && expression[name] != '(')) return kInlineVarOutArgs;
    out->add("varargout=apply(@");
    out->add(expression, name);
    out->add(",{");
    if (name < length) {
        int32_t end = length;
        if (expression[end - 1] == ')') --end;
        out->add(expression + name + 1, end - name - 1);
    }
    out->add("},nargout);");
    return out->overflow ? kDataOverflow : kOk;
}

// Cells of the bound record: the structure itself, its single field's
// value, or a list of all field values.
int64_t boundRecordCells(EngineContext* ctx, const InlineRequest& r) {
    // Sizes are in 8-byte cells and each record takes two header cells beyond its size: fields of
    // sizes 3 and 1 give 2 + 5 + 3 = 10 cells, the first 2 for the enclosing list.
    if (r.boundInput < 0) return 0;
    const int32_t depth = depthOfInput(r, r.boundInput);
    // After a whole definition the bound input is copied as one record.
    if (r.complete) return int64_t{descriptorAt(ctx, depth)->size} + 2;
    ElementRecord* f = nullptr;
    int32_t count = 0;
    if (getContainerElements(ctx, depth, &count, &f) != kOk || count == 0) return 0;
    if (count == 1) return int64_t{f->size} + 2;
    int64_t cells = 2;
    for (int32_t k = 0; k < count; ++k, f = f->next()) cells += int64_t{f->size} + 2;
    return cells;
}

void writeBoundRecord(EngineContext* ctx, const InlineRequest& r, uint64_t* out) {
    const int32_t depth = depthOfInput(r, r.boundInput);
    if (r.complete) {
        copyValueToRecord(ctx, depth, out);
        return;
    }
    ElementRecord* f = nullptr;
    int32_t count = 0;
    getContainerElements(ctx, depth, &count, &f);
    auto* record = reinterpret_cast<ElementRecord*>(out);
    if (count == 1) {
        // Field records are copied with their headers and left unnamed by clearing nameId.
        std::memcpy(record, f, (static_cast<size_t>(f->size) + 2) * 8);
        record->nameId = 0;
        return;
    }
    record->flags = kFlagContainer;
    record->third = kContainerList;
    record->nameId = 0;
    auto* element = reinterpret_cast<ElementRecord*>(record->data());
    int64_t cells = 0;
    for (int32_t k = 0; k < count; ++k, f = f->next()) {
        std::memcpy(element, f, (static_cast<size_t>(f->size) + 2) * 8);
        element->nameId = 0;
        cells += int64_t{f->size} + 2;
        element = element->next();
    }
    // The list's size counts its element cells only, matching the extra 2 that boundRecordCells
    // adds for the list header.
    record->size = static_cast<int32_t>(cells);
}

// Removes the variable names from a compiled function header in place.
int32_t stripVariableNames(uint16_t* code, int32_t length) {
    const int16_t flags = static_cast<int16_t>(code[0]);
    if (flags & kFunctionNoNames) return length;
    const int32_t variables = static_cast<int16_t>(code[1]);
    const int32_t inputs = static_cast<int16_t>(code[2]);
    // The fixed words and one word per input stay; the name block of kVariableNameWords per
    // variable is cut out by shifting the rest down, and the flag marks the header as stripped.
    const int32_t keep = kCompiledFunctionFixedWords + inputs;
    const int32_t names = kVariableNameWords * variables;
    std::memmove(code + keep, code + keep + names, static_cast<size_t>(length - keep - names) * 2);
    code[0] = static_cast<uint16_t>(flags | kFunctionNoNames);
    return length - names;
}

// The only other result of buildBoundValueInPlace is kOk, so this value asks the caller for the
// ordinary build.
constexpr int32_t kNotBuiltInPlace = -1;

// Writes the head of an inline function value (int16 n, code, int16 m,
// text, zero padding up to recordStart) to `out`.
void writeValueHead(uint8_t* out, const uint16_t* code, int32_t words, const TextOut& text, int64_t recordStart) {
    const int64_t textEnd = 4 + 2 * int64_t{words} + text.length;
    // Code is moved before the length word is written, and with memmove, since code and out may
    // overlap.
    std::memmove(out + 2, code, static_cast<size_t>(words) * 2);
    const int16_t n = static_cast<int16_t>(words), m = static_cast<int16_t>(text.length);
    std::memcpy(out, &n, 2);
    std::memcpy(out + 2 + 2 * words, &m, 2);
    std::memcpy(out + 4 + 2 * words, text.text, static_cast<size_t>(text.length));
    std::memset(out + textEnd, 0, static_cast<size_t>(recordStart - textEnd));
}

// The value of an expression with bound values, built where the inputs lie:
// the fields of the bound structure slide once to their place behind the
// head, instead of being copied into a new value that is then moved down
// over the inputs. The scratch value is on top; its upper half (`staging`,
// `stagingBytes` long) holds the head meanwhile. kNotBuiltInPlace, with
// nothing changed, when the layout does not allow it.
int32_t buildBoundValueInPlace(EngineContext* ctx, const InlineRequest& r, const uint16_t* code, int32_t words,
                               const TextOut& text, int64_t recordStart, int64_t boundCells, uint8_t* staging,
                               int64_t stagingBytes) {
    if (r.complete || r.boundInput < 0 || recordStart > stagingBytes) return kNotBuiltInPlace;
    const int32_t structDepth = depthOfInput(r, r.boundInput);
    ElementRecord* first = nullptr;
    int32_t count = 0;
    if (getContainerElements(ctx, structDepth, &count, &first) != kOk || count < 1) return kNotBuiltInPlace;
    const int32_t structCells = descriptorAt(ctx, structDepth)->size;
    uint64_t* const structData = valueData(ctx, structDepth);
    // The fields must start at the struct's data and boundCells must equal structCells plus the
    // list header, so the struct's data is exactly the bound record's elements and can move as one
    // block.
    if (reinterpret_cast<uint64_t*>(first) != structData) return kNotBuiltInPlace;
    const int64_t listCells = count > 1 ? 2 : 0;
    if (listCells + structCells != boundCells) return kNotBuiltInPlace;
    // base is the data of input 0, the lowest input, where the new value will start.
    uint64_t* const base = valueData(ctx, r.nargin - 1 + r.above);
    const int64_t headCells = recordStart / 8;
    const int64_t totalCells = headCells + boundCells;
    // The fields' new place must stay below the staged head.
    if (base + totalCells > reinterpret_cast<uint64_t*>(staging)) return kNotBuiltInPlace;

    // The head is staged first and copied to base last, because the head's cells at base may cover
    // input data, the struct included, that is still read while the fields move.
    writeValueHead(staging, code, words, text, recordStart);
    uint64_t* const fields = base + headCells + listCells;
    // memmove, since the fields move down into a range that may overlap their old one.
    std::memmove(fields, structData, static_cast<size_t>(structCells) * 8);
    auto* f = reinterpret_cast<ElementRecord*>(fields);
    for (int32_t k = 0; k < count; ++k, f = f->next()) f->nameId = 0;
    if (count > 1) {
        auto* list = reinterpret_cast<ElementRecord*>(base + headCells);
        list->flags = kFlagContainer;
        list->third = kContainerList;
        list->nameId = 0;
        list->size = structCells;
    }
    std::memcpy(base, staging, static_cast<size_t>(recordStart));
    // All inputs and the scratch value lose their descriptors (three words each) and the data top
    // is set to the new value's end; one block descriptor for the inline value replaces them.
    ctx->descTop -= 3 * (r.nargin + r.above);
    ctx->dataTop = static_cast<int32_t>(base + totalCells - ctx->dataCells());
    int32_t* w = ctx->descriptorWords() + ctx->descTop;
    w[0] = kFlagBlock;
    w[1] = static_cast<int32_t>(totalCells);
    w[2] = kBlockInlineFunction;
    ctx->descTop += 3;
    return kOk;
}

}  // namespace

int32_t inlineFunction(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 1) return kTooFewArgin;
    InlineRequest r;
    r.nargin = nargin;
    if (!isCharArray(ctx, nargin - 1)) return kWrongType47;

    // Scratch: a value holding the given text and then the function text.
    const int32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
    // release restores both tops, discarding the scratch value and anything pushed after it,
    // before returning a failure.
    auto release = [&](int32_t status) {
        ctx->descTop = descTop;
        ctx->dataTop = dataTop;
        return status;
    };
    // The scratch takes a quarter of the free cells less 16, counted in bytes, up to 0x1000000
    // bytes; its upper half receives the given text and its lower half the function text built
    // from it.
    const int64_t scratchBytes = std::min<int64_t>((freeDataCells(ctx) - 16) / 4 * 8, 0x1000000);
    if (scratchBytes < 256) return kDataOverflow;
    void* scratchData = nullptr;
    int32_t status = pushBlockValue(ctx, static_cast<int32_t>(scratchBytes), kBlockInterpreterValue, &scratchData);
    if (status != kOk) return status;
    r.above = 1;  // the scratch value lies above the inputs
    auto* scratch = static_cast<char*>(scratchData);
    const int32_t half = static_cast<int32_t>(scratchBytes / 2);
    int32_t given = 0;
    status = charArrayBytes(ctx, depthOfInput(r, 0), scratch + half, half, &given);
    if (status != kOk) return release(status);
    status = parseInlineInputs(ctx, scratch + half, given, &r);
    if (status != kOk) return release(status);

    TextOut out{scratch, half};
    // A whole definition is compiled as given; otherwise the text is built around the expression.
    // The result's length is stored as int16, hence the kMaxInt16 limit.
    if (r.complete) {
        out.add(scratch + half, given);
    } else {
        status = buildFunctionText(ctx, r, scratch + half, given, &out);
        if (status != kOk) return release(status);
    }
    if (out.overflow) return release(kDataOverflow);
    if (out.length > kMaxInt16) return release(kObjTooLarge);

    // Compile into the upper half of the free data stack.
    int64_t freeBytes = 0;
    void* freeStart = nullptr;
    getFreeDataSpace(ctx, &freeBytes, &freeStart);
    // Code goes at the middle of the free space above the scratch, in halfCells cells; its
    // capacity in 16-bit words is four per cell, capped at kMaxInt16.
    const int64_t halfCells = freeBytes / 16;
    if (halfCells < 16) return release(kDataOverflow);
    uint16_t* code = reinterpret_cast<uint16_t*>(ctx->dataCells() + ctx->dataTop + halfCells);
    CompileRequest request;
    request.scope = currentLibrary(ctx);
    request.text = out.text;
    request.length = out.length;
    request.code = code;
    request.capacity = static_cast<int32_t>(std::min<int64_t>(halfCells * 4, kMaxInt16));
    request.functionIndex = 0;
    request.libraryCode = findTableEntry(ctx, "+readfn", nullptr, 0, nullptr) != nullptr;
    CallFrame* frame = currentFrame(ctx);
    const int32_t frameFunction = frame != nullptr ? frame->function : -1;
    const int32_t frameLine = frame != nullptr ? frame->line : -1;
    // The current frame's function and line are saved first and put back if compiling fails, with
    // errorFunction set to -2 before the compile and again after a failure.
    ctx->errorFunction = -2;
    CompileResult result;
    status = compileFunction(ctx, request, &result);
    if (status != kOk) {
        ctx->errorFunction = -2;
        if ((frame = currentFrame(ctx)) != nullptr) {
            frame->function = frameFunction;
            frame->line = frameLine;
        }
        // In all-outputs mode a failed compile is reported as kInline, set as the current error,
        // instead of the compiler's status.
        if (r.allOutputs) {
            setCurrentError(ctx, kInline, nullptr, 0, false);
            return release(kInline);
        }
        return release(status);
    }
    const int32_t words = stripVariableNames(code, result.length);

    // The value: int16 n, code, int16 m, text, padding, bound record.
    const int64_t textEnd = 4 + 2 * int64_t{words} + out.length;
    // The record start is textEnd rounded up to a multiple of 8: 10 code words and a 13-byte text
    // give textEnd 37 and recordStart 40.
    const int64_t recordStart = (textEnd + 7) / 8 * 8;
    const int64_t boundCells = boundRecordCells(ctx, r);
    const int64_t bytes = recordStart + boundCells * 8;
    if (bytes > 0x7FFFFFF0) return release(kObjTooLarge);
    status = buildBoundValueInPlace(ctx, r, code, words, out, recordStart, boundCells,
                                    reinterpret_cast<uint8_t*>(scratch + half), half);
    // The in-place build has already replaced the inputs and scratch by the value and set both
    // tops itself, so its result returns without release.
    if (status != kNotBuiltInPlace) return status;
    void* data = nullptr;
    status = pushBlockValue(ctx, static_cast<int32_t>(bytes), kBlockInlineFunction, &data);
    if (status != kOk) return release(status);
    auto* value = static_cast<uint8_t*>(data);
    writeValueHead(value, code, words, out, recordStart);
    // The value and the scratch now lie above the inputs.
    if (boundCells > 0) {
        // Two values now lie above the inputs, so depthOfInput needs above = 2 to reach the bound
        // struct.
        r.above = 2;
        writeBoundRecord(ctx, r, reinterpret_cast<uint64_t*>(value + recordStart));
    }
    // Dropping nargin + 1 values from depth 1 removes the scratch and all inputs, leaving the new
    // value where the inputs began.
    return dropValues(ctx, 1, nargin + 1);
}

void bindFunctionValues() {
    const CoreOpcodeBinding bindings[] = {
        {kOpInline, inlineFunction}, {kOpStr2fun, str2fun}, {kOpFun2str, fun2str}, {kOpIsfun, isfun}};
    // The four builtins go into the core opcode table; str2funincontext is bound as an
    // instruction, which reads its library from the operand.
    bindCoreOpcodes(bindings, 4);
    bindInstruction(kOpStr2funincontext, str2funincontextInstruction);
}

}  // namespace core
}  // namespace kvx
