// Instruction lengths and arities, opcode names, the operator table and the
// self-check of the instruction tables.
#include "engine/compiler/bytecode.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine/services/tables.h"

namespace kvx {

// Rows are in table order. getOperatorInfo indexes this array directly, and getOpcodeName scans it
// by implementing name. Precedence example: in a+b*c, '*' (21) binds more tightly than '+' (20),
// so b*c is grouped first.
const OperatorEntry kOperators[kOperatorCount + 1] = {
    {kOperatorBinary, 8, ";", "vertcat"},
    {kOperatorBinary, 10, ",", "horzcat"},
    {kOperatorBinary, 12, ":", "colon"},
    {kOperatorSpecial, 12, "?", "***"},
    {kOperatorSpecial, 13, "||", "***"},
    {kOperatorSpecial, 14, "&&", "***"},
    {kOperatorBinary, 15, "|", "or"},
    {kOperatorBinary, 17, "&", "and"},
    {kOperatorBinary, 19, "<=", "le"},
    {kOperatorBinary, 19, "<", "lt"},
    {kOperatorBinary, 19, ">=", "ge"},
    {kOperatorBinary, 19, ">", "gt"},
    {kOperatorBinary, 19, "===", "same"},
    {kOperatorBinary, 19, "==", "eq"},
    {kOperatorBinary, 19, "~==", "unsame"},
    {kOperatorBinary, 19, "~=", "ne"},
    {kOperatorBinary, 20, "+", "plus"},
    {kOperatorBinary, 20, "-", "minus"},
    {kOperatorBinary, 21, "*", "mtimes"},
    {kOperatorBinary, 21, "/", "mrdivide"},
    {kOperatorBinary, 21, "\\", "mldivide"},
    {kOperatorBinary, 21, ".*", "times"},
    {kOperatorBinary, 21, "./", "rdivide"},
    {kOperatorBinary, 21, ".\\", "ldivide"},
    {kOperatorBinary, 23, "^", "mpower"},
    {kOperatorBinary, 23, ".^", "power"},
    {kOperatorPrefix, 18, "~", "not"},
    {kOperatorPrefix, 22, "-", "uminus"},
    {kOperatorPrefix, 22, "+", "uplus"},
    {kOperatorPostfix, 24, "'", "ctranspose"},
    {kOperatorPostfix, 24, ".'", "transpose"},
    {kOperatorTableEnd, 0, "", ""},
};

namespace {

// Length from the row of an engine opcode, reading string lengths from the
// instruction. Returns -1 when a length word is negative.
int32_t lengthFromRow(const uint16_t* code, const OpcodeInfo& row) {
    // The length counts the opcode word plus the operand words. Example: a kOperandInt64 row with
    // count 2 gives 1 + 4*2 = 9 words.
    switch (row.operandKind) {
    case kOperandNone: return 1;
    case kOperandWords: return 1 + row.operandCount;
    case kOperandInt32:
    case kOperandInt32L: return 1 + 2 * row.operandCount;
    case kOperandInt64:
    case kOperandDouble: return 1 + 4 * row.operandCount;
    // Bytes are packed two per word, rounded up. Example: 5 bytes take (5+1)/2 = 3 words, plus the
    // opcode and length word, 5 in all.
    case kOperandBytes: {
        int32_t bytes = readWord(code + 1);
        return bytes < 0 ? -1 : 2 + (bytes + 1) / 2;
    }
    case kOperandWide: {
        int32_t units = readWord(code + 1);
        return units < 0 ? -1 : 2 + units;
    }
    case kOperandByteArray: {
        uint32_t bytes = readUint32Operand(code + 1);
        // Counts above 0x7FFFFFF0 are refused so that 3 + (N+1)/2 fits in int32. Example: N = 3
        // gives 3 + 2 = 5 words.
        return bytes > 0x7FFFFFF0u ? -1 : static_cast<int32_t>(3 + (int64_t(bytes) + 1) / 2);
    }
    // An operand kind outside the enumeration gives -1.
    default: return -1;
    }
}

// Works like strlen but stops at limit, for names that fill their array with no terminator, such
// as a 12-character core name.
size_t boundedLength(const char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

}  // namespace

// There is no bounds check: the caller must know the whole instruction is present. A bad length
// (-1) is reported as 1, so walkers still advance.
int32_t getInstructionLength(const uint16_t* code) {
    int32_t op = readWord(code);
    // A table-function call always carries a nargin and a nargout word, which makes 3 words.
    if (op >= kFirstTableOpcode) return 3;
    if (op < 0) return 1;
    int32_t length = lengthFromRow(code, kOpcodeInfo[op]);
    return length < 0 ? 1 : length;
}

int32_t getInstructionLengthWithin(const uint16_t* code, int64_t available) {
    if (available < 1) return -1;
    int32_t op = readWord(code);
    int32_t length;
    if (op >= kFirstTableOpcode) {
        length = 3;
    } else if (op < 0) {
        length = 1;
    } else {
        const OpcodeInfo& row = kOpcodeInfo[op];
        // These are the words that must exist before lengthFromRow reads a length.
        // kOperandByteArray needs 3 for its 32-bit count. kOperandBytes and kOperandWide, the only
        // kinds at or above kOperandBytes left after that test, need 2. Every other kind needs
        // only the opcode word.
        int32_t fixed = row.operandKind == kOperandByteArray ? 3 : row.operandKind >= kOperandBytes ? 2 : 1;
        if (available < fixed) return -1;
        length = lengthFromRow(code, row);
    }
    // Example: a kOperandBytes instruction whose length word says 10 bytes needs 2 + (10+1)/2 = 7
    // words. With available = 6 the result is -1.
    return (length < 0 || length > available) ? -1 : length;
}

int32_t getInstructionArity(const uint16_t* code, int32_t* nargin, int32_t* nargout) {
    int32_t op = readWord(code);
    int32_t in, out;
    // Table calls hold both counts as operands. Engine opcodes take nargin from the high nibble of
    // arity and nargout from the low nibble.
    if (op >= kFirstTableOpcode) {
        in = readWord(code + 1);
        out = readWord(code + 2);
    } else {
        // A negative word has no arity. kBadArg is returned and the outputs are left untouched.
        if (op < 0) return kBadArg;
        int32_t arity = kOpcodeInfo[op].arity;
        if (arity == kArityNotFunction) return kBadArg;
        int32_t operand = 1;
        in = arity >> 4;
        // operand advances only when nargin came from an operand, so a variable nargout is read
        // from the following word. Example: arity 0xFF reads words 1 and 2, while arity 0x1F reads
        // nargout from word 1.
        if (in == kArityFromOperand) in = readWord(code + operand++);
        out = arity & 0xF;
        if (out == kArityFromOperand) out = readWord(code + operand);
    }
    if (nargin) *nargin = in;
    if (nargout) *nargout = out;
    return kOk;
}

const char* getOpcodeMnemonic(int32_t opcode) {
    // Only engine opcodes have mnemonics, so table opcodes give null.
    if (opcode < 0 || opcode >= kEngineOpcodeCount) return nullptr;
    return kOpcodeMnemonics[opcode];
}

const CoreFunctionEntry* findCoreFunction(const char* name, int32_t length) {
    // No entry name can exceed 12 characters. A 12-character entry has no terminator, so 12 equal
    // characters are enough to match. A shorter name also needs the terminator right after it, so
    // it cannot match a longer entry with the same prefix.
    if (length <= 0 || length > 12) return nullptr;
    for (const CoreFunctionEntry* e = kCoreFunctions; e->opcode != kCoreTableEnd; ++e) {
        if (std::strncmp(e->name, name, static_cast<size_t>(length)) == 0 &&
            (length == 12 || e->name[length] == '\0'))
            return e;
    }
    return nullptr;
}

void getOpcodeName(int32_t opcode, const EngineContext* ctx, char* buffer32, bool asSymbol) {
    // The buffer is zero-filled first, so an opcode with no name leaves it all zero.
    std::memset(buffer32, 0, 32);
    const char* name = nullptr;
    size_t limit = 32;
    // A table opcode names the registered entry with global index opcode - 360. Without a context
    // the name stays unknown.
    if (opcode >= kFirstTableOpcode) {
        const FunctionTableEntry* entry =
            ctx ? getTableEntryByIndex(const_cast<EngineContext*>(ctx), opcode - kFirstTableOpcode) : nullptr;
        if (entry) name = entry->name;
    } else if (opcode >= 0) {
        for (const CoreFunctionEntry* e = kCoreFunctions; e->opcode != kCoreTableEnd; ++e) {
            if (e->opcode == opcode) {
                name = e->name;
                // A core name is bounded by its 12-byte array, which may lack a terminator.
                limit = sizeof e->name;
                break;
            }
        }
    }
    if (!name) return;
    size_t length = boundedLength(name, limit);
    if (asSymbol) {
        // Rows are matched on the full name length. So a name "minus" becomes "-", while "uminus"
        // reaches only its own row.
        for (const OperatorEntry* o = kOperators; o->kind != kOperatorTableEnd; ++o) {
            if (std::strlen(o->name) == length && std::memcmp(o->name, name, length) == 0) {
                std::memcpy(buffer32, o->symbol, std::strlen(o->symbol));
                return;
            }
        }
    }
    std::memcpy(buffer32, name, length);
}

const char* getBuiltinFunctionName(const EngineContext* ctx, const char** library, int32_t index, bool* trusted) {
    if (index < 0) return nullptr;
    // Indexes 0..280 are the core rows. From 281 on, the count runs over the callable entries of
    // the registered tables, in table order.
    if (index < kCoreFunctionCount) {
        if (library) *library = "KVX";
        if (trusted) *trusted = true;
        return kCoreFunctions[index].name;
    }
    if (!ctx) return nullptr;
    int32_t wanted = index - kCoreFunctionCount;
    EngineContext* mutableCtx = const_cast<EngineContext*>(ctx);
    for (int32_t t = 0; t < ctx->tableCount; ++t) {
        const RegisteredTable& table = mutableCtx->tables()[t];
        // Each table starts as library "KVX" until a marker entry names another library.
        if (library) *library = "KVX";
        for (int32_t i = 0; i < table.count; ++i) {
            const FunctionTableEntry& entry = table.entries[i];
            char first = entry.name[0];
            // A name starting with '!' or '@' is a library marker. The rest of its name becomes
            // the library of the entries that follow, '!' marks them trusted, and the marker
            // itself is not counted.
            if (first == '!' || first == '@') {
                if (library) *library = entry.name + 1;
                if (trusted) *trusted = first == '!';
                continue;
            }
            // Only names that begin with a letter or underscore are counted, so entries such as
            // the '+genericFun' hooks are skipped. Example: index 283 gives wanted = 2, which is
            // the third callable table entry.
            bool callable = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_';
            if (callable && wanted-- == 0) return entry.name;
        }
    }
    return nullptr;
}

const char* getOperatorInfo(int32_t index, int32_t* kind, const char** name, int32_t* precedence) {
    if (index < 0 || index >= kOperatorCount) return nullptr;
    const OperatorEntry& row = kOperators[index];
    if (kind) {
        // The internal kind codes 0, 1, 3 and 5 are mapped to the public numbering 1 to 4.
        switch (row.kind) {
        case kOperatorPrefix: *kind = 1; break;
        case kOperatorBinary: *kind = 2; break;
        case kOperatorPostfix: *kind = 3; break;
        default: *kind = 4; break;
        }
    }
    // The special rows ('?', '||', '&&') have no implementing function, so their placeholder name
    // is not returned.
    if (name) *name = row.kind == kOperatorSpecial ? nullptr : row.name;
    if (precedence) *precedence = row.precedence;
    return row.symbol;
}

namespace {

__attribute__((format(printf, 4, 5))) void appendFormatted(char* out, int32_t size, int32_t* used,
                                                            const char* format, ...) {
    // Once the buffer is full, further calls do nothing. On truncation vsnprintf still writes a
    // terminator, and *used is clamped to size.
    if (*used >= size) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(out + *used, static_cast<size_t>(size - *used), format, args);
    va_end(args);
    if (n > 0) *used += n;
    if (*used > size) *used = size;
}

}  // namespace

int32_t disassembleInstruction(const uint16_t* code, int64_t available, char* out, int32_t size) {
    if (size <= 0) return -1;
    out[0] = '\0';
    // The length is checked against available before any operand is read. An invalid instruction
    // gives -1 and leaves out empty.
    int32_t length = getInstructionLengthWithin(code, available);
    if (length < 0) return -1;
    int32_t used = 0;
    int32_t op = readWord(code);
    if (op >= kFirstTableOpcode) {
        // Prints the table index (opcode - 360), then the nargin and nargout words.
        appendFormatted(out, size, &used, "table %d %d %d", op - kFirstTableOpcode, readWord(code + 1), readWord(code + 2));
        return length;
    }
    if (op < 0) {
        // A negative word is printed as raw data and counts as one word.
        appendFormatted(out, size, &used, "word %d", op);
        return length;
    }
    const OpcodeInfo& row = kOpcodeInfo[op];
    appendFormatted(out, size, &used, "%s", kOpcodeMnemonics[op]);
    switch (row.operandKind) {
    case kOperandWords:
        for (int32_t i = 0; i < row.operandCount; ++i) appendFormatted(out, size, &used, " %d", readWord(code + 1 + i));
        break;
    case kOperandInt32:
    case kOperandInt32L:
        for (int32_t i = 0; i < row.operandCount; ++i) {
            // 32-bit operands print as signed, so 0xFFFFFFFF shows as -1.
            appendFormatted(out, size, &used, " %" PRId32, static_cast<int32_t>(readUint32Operand(code + 1 + 2 * i)));
        }
        break;
    case kOperandInt64:
        for (int32_t i = 0; i < row.operandCount; ++i) {
            appendFormatted(out, size, &used, " %" PRId64, static_cast<int64_t>(readUint64Operand(code + 1 + 4 * i)));
        }
        break;
    case kOperandDouble:
        // %.17g prints enough digits to recover the exact double.
        for (int32_t i = 0; i < row.operandCount; ++i) appendFormatted(out, size, &used, " %.17g", readDoubleOperand(code + 1 + 4 * i));
        break;
    case kOperandBytes: {
        int32_t n = readWord(code + 1);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(code + 2);
        appendFormatted(out, size, &used, " '");
        for (int32_t i = 0; i < n; ++i) {
            uint8_t b = bytes[i];
            if (b == '\'' || b == '\\') appendFormatted(out, size, &used, "\\%c", b);
            else if (b >= 32 && b < 127) appendFormatted(out, size, &used, "%c", b);
            else appendFormatted(out, size, &used, "\\x%02x", b);
        }
        appendFormatted(out, size, &used, "'");
        break;
    }
    case kOperandWide: {
        int32_t n = readWord(code + 1);
        appendFormatted(out, size, &used, " \"");
        for (int32_t i = 0; i < n; ++i) {
            uint16_t u = code[2 + i];
            if (u == '"' || u == '\\') appendFormatted(out, size, &used, "\\%c", u);
            else if (u >= 32 && u < 127) appendFormatted(out, size, &used, "%c", u);
            else appendFormatted(out, size, &used, "\\u%04x", u);
        }
        appendFormatted(out, size, &used, "\"");
        break;
    }
    case kOperandByteArray: {
        uint32_t n = readUint32Operand(code + 1);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(code + 3);
        appendFormatted(out, size, &used, " %u:", n);
        // Only the first 16 bytes are printed in hex after the count, followed by "..." when more
        // remain. Example: N = 3 prints " 3:" and six hex digits.
        for (uint32_t i = 0; i < n && i < 16; ++i) appendFormatted(out, size, &used, "%02x", bytes[i]);
        if (n > 16) appendFormatted(out, size, &used, "...");
        break;
    }
    default:
        break;
    }
    return length;
}

// Returns kInit at the first inconsistency it finds: a row out of opcode order, or operands
// without a kind or a kind without operands. It also rejects a core entry whose opcode is out of
// range, or count specs that disagree with the arity.
int32_t checkCoreTables() {
    for (int32_t i = 0; i < kEngineOpcodeCount; ++i) {
        const OpcodeInfo& row = kOpcodeInfo[i];
        if (row.opcode != i) return kInit;
        if ((row.operandCount > 0) != (row.operandKind != kOperandNone)) return kInit;
    }
    for (const CoreFunctionEntry* e = kCoreFunctions; e->opcode != kCoreTableEnd; ++e) {
        if (e->opcode < 0 || e->opcode >= kEngineOpcodeCount) return kInit;
        const OpcodeInfo& row = kOpcodeInfo[e->opcode];
        if (row.arity == kArityNotFunction) continue;
        bool inRange = isCountRange(e->narginSpec), outRange = isCountRange(e->nargoutSpec);
        // An exact spec must equal its arity nibble. Range specs must be read from operands, so
        // their number must equal operandCount. Example: a nargin range with an exact nargout of 1
        // needs operandCount 1 and a low nibble of 1.
        if (!inRange && e->narginSpec != (row.arity >> 4)) return kInit;
        if (!outRange && e->nargoutSpec != (row.arity & 0xF)) return kInit;
        if ((inRange || outRange) && int32_t(inRange) + int32_t(outRange) != row.operandCount) return kInit;
    }
    return kOk;
}

// The two compiler option bytes are read as flags, where any nonzero value means on.
bool emitStatementInfo(const EngineContext* ctx) { return ctx->compilerOption[0] != 0; }
bool wideStrings(const EngineContext* ctx) { return ctx->compilerOption[1] != 0; }
int32_t optimizationLevel(const EngineContext* ctx) { return ctx->optimisationLevel; }
bool discardAssertions(const EngineContext* ctx) { return ctx->discardAssertions != 0; }

}  // namespace kvx
