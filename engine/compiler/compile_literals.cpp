// Number, string and inline-data literals of the expression compiler.
#include <charconv>
#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/compile_internal.h"
#include "engine/compiler/scanner.h"
#include "engine/context/context.h"
#include "engine/context/status.h"

namespace kvx {

namespace {

// Gives 0 to 15 for a hex digit and -1 otherwise. OR-ing 0x20 folds an ASCII upper-case letter
// onto its lower-case form, so 'F' and 'f' both give 15.
int32_t hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// Looks for "int" anywhere in [start, end). "uint" contains it too, so one scan decides whether a
// number run goes to the integer-literal path.
bool containsInt(const char* text, int32_t start, int32_t end) {
    for (int32_t i = start; i + 3 <= end; ++i) {
        if (std::memcmp(text + i, "int", 3) == 0) return true;
    }
    return false;
}

// True when `word` appears at `position` and fits before `length`. The length test keeps memcmp
// from reading past the text.
bool startsWithWord(const char* text, int32_t length, int32_t position, const char* word) {
    int32_t n = static_cast<int32_t>(std::strlen(word));
    return position + n <= length && std::memcmp(text + position, word, static_cast<size_t>(n)) == 0;
}

// Writes an opcode followed by an 8-byte double as four 16-bit words in native byte order, so 5
// words are needed. alignForDouble first pads so that the payload starts on an 8-byte boundary.
int32_t emitDouble(CodeBuffer* code, int32_t opcode, double value) {
    if (!alignForDouble(code) || !code->has(5)) return kCodeOverflow;
    code->word(opcode);
    std::memcpy(code->code + code->position, &value, sizeof value);
    code->position += 4;
    return kOk;
}

// Digits after "0x", "0b" or "0" + digit: the radix and where the digits start.
int32_t radixAt(const char* text, int32_t length, int32_t p, int32_t* digitsStart) {
    // Examples: "0x1F" gives radix 16 with digits at p+2, "0b10" gives 2, and "017" gives 8 with
    // digits at p+1. "0x" not followed by a hex digit, or a lone "0", falls through to radix 10.
    if (p + 1 < length && text[p] == '0') {
        char next = static_cast<char>(text[p + 1] | 0x20);
        if (next == 'x' && p + 2 < length && hexValue(text[p + 2]) >= 0) {
            *digitsStart = p + 2;
            return 16;
        }
        if (next == 'b' && p + 2 < length && (text[p + 2] == '0' || text[p + 2] == '1')) {
            *digitsStart = p + 2;
            return 2;
        }
        if (isDigit(text[p + 1])) {
            *digitsStart = p + 1;
            return 8;
        }
    }
    *digitsStart = p;
    return 10;
}

// hexValue already accepts letters, so a digit at or above the radix is rejected here. For example
// '9' in radix 8 gives -1 and ends the digit run.
int32_t digitValue(char c, int32_t radix) {
    int32_t d = hexValue(c);
    return (d >= 0 && d < radix) ? d : -1;
}

// An integer-typed literal such as 12int8 or 0xFFuint32.
int32_t compileIntegerLiteral(const char* text, int32_t length, int32_t* position, CodeBuffer* code) {
    // The digits accumulate in 64 bits and wrap modulo 2^64 if the literal is longer. Only the low
    // bits matter for each size.
    int32_t q = 0;
    int32_t radix = radixAt(text, length, *position, &q);
    uint64_t value = 0;
    for (int32_t d; q < length && (d = digitValue(text[q], radix)) >= 0; ++q) {
        value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    }
    bool isUnsigned;
    if (startsWithWord(text, length, q, "uint")) {
        isUnsigned = true;
        q += 4;
    } else if (startsWithWord(text, length, q, "int")) {
        isUnsigned = false;
        q += 3;
    } else {
        return kUnrecognizedToken;  // the caller names the character
    }
    // Reads at most four suffix digits. A fifth digit sets the size to -1, so it lands in the
    // default case. "int08" still reads as size 8.
    int32_t size = 0, digits = 0;
    while (q < length && isDigit(text[q]) && digits < 4) {
        size = size * 10 + (text[q++] - '0');
        ++digits;
    }
    if (q < length && isDigit(text[q])) size = -1;
    // Sizes 8 and 16 take only this truncated low word. For example "300int8" writes the word 300.
    const int16_t low16 = static_cast<int16_t>(value & 0xFFFF);
    // Five words covers the longest form: the opcode plus four words for a 64-bit value.
    if (!code->has(5)) return kCodeOverflow;
    switch (size) {
    case 8:
        code->word(isUnsigned ? kOpPushuint8 : kOpPushint8);
        code->word(low16);
        break;
    case 16:
        code->word(isUnsigned ? kOpPushuint16 : kOpPushint16);
        code->word(low16);
        break;
    case 32: {
        uint32_t low32 = static_cast<uint32_t>(value);
        // The one-word form is used when the 32-bit value equals the sign extension of its low 16
        // bits. For 0xFFFFFFFFuint32, low16 is -1, which extends back to 0xFFFFFFFF, so the short
        // form is used. For 70000int32 the values differ, so the long form writes the low word and
        // then the high word.
        if (low32 == static_cast<uint32_t>(static_cast<int32_t>(low16))) {
            code->word(isUnsigned ? kOpPushuint32 : kOpPushint32);
            code->word(low16);
        } else {
            code->word(isUnsigned ? kOpPushuint32l : kOpPushint32l);
            code->word(static_cast<int32_t>(low32 & 0xFFFF));
            code->word(static_cast<int32_t>(low32 >> 16));
        }
        break;
    }
    case 64:
        // Same rule as for 32 bits, applied to the full 64-bit value. The long form writes four
        // words, least significant first.
        if (value == static_cast<uint64_t>(static_cast<int64_t>(low16))) {
            code->word(isUnsigned ? kOpPushuint64 : kOpPushint64);
            code->word(low16);
        } else {
            code->word(isUnsigned ? kOpPushuint64l : kOpPushint64l);
            for (int32_t i = 0; i < 4; ++i) code->word(static_cast<int32_t>((value >> (16 * i)) & 0xFFFF));
        }
        break;
    // Also reached when no size digits followed (size 0), when there were too many digits (-1), or
    // for sizes such as 12.
    default:
        return kUnsupportedIntSize;
    }
    *position = q;
    return kOk;
}

}  // namespace

bool alignForDouble(CodeBuffer* code) {
    // (position + 1) % 4 == 0 means the word after the opcode sits at an 8-byte offset. For
    // example, at position 5 two nops are written, the opcode goes at 7 and the payload at 8. On
    // failure the nops already written stay.
    while ((code->position + 1) % 4 != 0) {
        if (!code->has(1)) return false;
        code->word(kOpNop);
    }
    return true;
}

int32_t compileNumberLiteral(const char* text, int32_t length, int32_t* position, CodeBuffer* code) {
    const int32_t p = *position;
    int32_t runEnd = p;
    while (runEnd < length && isIdentifierChar(text[runEnd])) ++runEnd;
    if (containsInt(text, p, runEnd)) {
        int32_t status = compileIntegerLiteral(text, length, position, code);
        // For "12xint8" the suffix test fails at 'x'. The position is moved to just after the
        // digits so the error points at that character.
        if (status == kUnrecognizedToken) {
            // Name the character where "int" or "uint" was expected.
            int32_t q = 0;
            int32_t radix = radixAt(text, length, p, &q);
            while (q < length && digitValue(text[q], radix) >= 0) ++q;
            *position = q;
        }
        return status;
    }
    double value = 0;
    bool integral = true;  // written without a fraction and without a negative exponent
    int32_t q = 0;
    int32_t radix = radixAt(text, length, p, &q);
    // Hex, binary and octal literals are whole numbers. They accumulate in long double, with no
    // fraction or exponent read.
    if (radix != 10) {
        long double accumulated = 0;
        for (int32_t d; q < length && (d = digitValue(text[q], radix)) >= 0; ++q) {
            accumulated = accumulated * radix + d;
        }
        value = static_cast<double>(accumulated);
    } else {
        q = p;
        while (q < length && isDigit(text[q])) ++q;
        if (q < length && text[q] == '.') {
            char next = q + 1 < length ? text[q + 1] : '\0';
            if (!(next == '*' || next == '/' || next == '^' || next == '\\')) {
                integral = false;
                ++q;
                while (q < length && isDigit(text[q])) ++q;
            }
        }
        // The exponent is consumed only if digits follow, so in "2e" the 'e' is left unread. "1e3"
        // stays integral, but "1e-3" does not.
        if (q < length && (text[q] == 'e' || text[q] == 'E')) {
            int32_t e = q + 1;
            bool negative = false;
            if (e < length && (text[e] == '+' || text[e] == '-')) negative = text[e++] == '-';
            if (e < length && isDigit(text[e])) {
                while (e < length && isDigit(text[e])) ++e;
                if (negative) integral = false;
                q = e;
            }
        }
        // Correctly rounded to the nearest double.
        auto result = std::from_chars(text + p, text + q, value, std::chars_format::general);
        // from_chars does not store a value on a range error. This looks for the exponent's sign
        // instead: "1e400" gives infinity and "1e-400" gives zero.
        if (result.ec == std::errc::result_out_of_range) {
            // Too large gives infinity, too small zero.
            const char* e = text + p;
            while (e < text + q && *e != 'e' && *e != 'E') ++e;
            bool negativeExponent = e + 1 < text + q && e[1] == '-';
            value = negativeExponent ? 0.0 : __builtin_inf();
        } else if (result.ec != std::errc()) {
            value = 0;
        }
    }
    bool imaginary = false, single = false;
    // An i or j suffix makes the literal imaginary. A "single" suffix may follow it.
    if (q < length && (text[q] == 'i' || text[q] == 'j')) {
        imaginary = true;
        ++q;
    }
    if (startsWithWord(text, length, q, "single")) {
        single = true;
        q += 6;
    }
    *position = q;
    // Single-precision literals use the same aligned 8-byte payload as doubles.
    if (single) return emitDouble(code, imaginary ? kOpPushsingleimag : kOpPushsinglereal, value);
    if (!code->has(2)) return kCodeOverflow;
    // Zero compiles to push0 even when imaginary, so 0i and 0 give the same code.
    if (value == 0) {
        code->word(kOpPush0);
    } else if (value == 1) {
        code->word(imaginary ? kOpPushj : kOpPush1);
    } else if (integral && value >= -32768 && value <= 32767 && value == static_cast<int32_t>(value)) {
        code->word(imaginary ? kOpPushintimag : kOpPushrealint);
        code->word(static_cast<int32_t>(value));
    } else {
        return emitDouble(code, imaginary ? kOpPushimag : kOpPushreal, value);
    }
    return kOk;
}

// Each unit is written as its own word from two words after the start, leaving room for the
// header. Once the closing quote is found, the header is filled in, and for narrow strings the
// units are packed into bytes in place.
int32_t compileStringLiteral(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                             CodeBuffer* code) {
    int32_t p = *position;
    const char quote = text[p++];
    const int32_t start = code->position;
    const int32_t data = start + 2;
    // A double-quoted literal is always wide. A single-quoted one is wide if the setting says so,
    // or if any unit exceeds 255.
    bool wide = quote == '"' || (ctx && wideStrings(ctx));
    int32_t units = 0;
    auto append = [&](uint32_t unit) -> int32_t {
        // Two limits are checked: the count must fit the signed 16-bit length word, and each unit
        // needs room in the code buffer.
        if (units >= kMaxStringOperand) return kExprTooLarge;
        if (data + units + 1 > code->limit) return kCodeOverflow;
        code->code[data + units++] = static_cast<uint16_t>(unit);
        if (unit > 255) wide = true;
        return kOk;
    };
    if (!code->has(2)) return kCodeOverflow;
    while (true) {
        if (p >= length) return kUnterminatedString;
        char c = text[p];
        int32_t status = kOk;
        if (c == quote) {
            // In a single-quoted literal a doubled quote stands for one quote. In a double-quoted
            // literal the quote always ends the string.
            if (quote == '\'' && p + 1 < length && text[p + 1] == '\'') {
                status = append('\'');
                p += 2;
            } else {
                ++p;
                break;
            }
        } else if (c == '\\') {
            if (p + 1 >= length) return kUnterminatedString;
            char e = text[p + 1];
            p += 2;
            uint32_t unit = 0;
            switch (e) {
            case '"': case '\'': case '\\': unit = static_cast<uint8_t>(e); break;
            case 'a': unit = 7; break;
            case 'b': unit = 8; break;
            case 'f': unit = 12; break;
            case 'n': unit = 10; break;
            case 'r': unit = 13; break;
            case 't': unit = 9; break;
            case 'v': unit = 11; break;
            case 'x':
            case 'u':
            case 'U': {
                int32_t most = e == 'x' ? 2 : e == 'u' ? 4 : 8, digits = 0;
                uint64_t v = 0;
                for (int32_t d; digits < most && p < length && (d = hexValue(text[p])) >= 0; ++p, ++digits) {
                    v = v * 16 + static_cast<uint64_t>(d);
                }
                if (digits == 0) return kUnknownEscape;
                if (e != 'U' || v <= 0xFFFF) {
                    if (e == 'U' && v >= 0xD800 && v <= 0xDFFF) continue;  // a surrogate code gives nothing
                    if (e == 'U' && (v & 0xFFFE) == 0xFFFE && v > 0xFFFF) continue;
                    unit = static_cast<uint32_t>(v);
                    break;
                }
                // Values above 0x10FFFF, or ending in FFFE or FFFF, give nothing. Otherwise a
                // surrogate pair is formed. For example \U0001F600 leaves 0xF600 after the
                // subtraction, giving the units 0xD83D and 0xDE00.
                if (v > 0x10FFFF || (v & 0xFFFE) == 0xFFFE) continue;  // no character
                v -= 0x10000;
                status = append(0xD800 + static_cast<uint32_t>(v >> 10));
                if (status != kOk) return status;
                unit = 0xDC00 + static_cast<uint32_t>(v & 0x3FF);
                break;
            }
            default:
                // An octal escape takes up to three digits in all. "\101" gives 65, and "\777"
                // gives 511, which makes the string wide.
                if (e >= '0' && e <= '7') {
                    unit = static_cast<uint32_t>(e - '0');
                    for (int32_t more = 0; more < 2 && p < length && text[p] >= '0' && text[p] <= '7'; ++more) {
                        unit = unit * 8 + static_cast<uint32_t>(text[p++] - '0');
                    }
                    break;
                }
                return kUnknownEscape;
            }
            status = append(unit);
        } else if (static_cast<uint8_t>(c) >= 128 && ctx && ctx->decoder) {
            char16_t decoded[2] = {0, 0};
            int32_t before = p;
            int32_t n = ctx->decoder(reinterpret_cast<const uint8_t*>(text), decoded, &p, length);
            if (n <= 0 || p <= before || p > length) {
                p = before + 1;
                status = append(static_cast<uint8_t>(c));
            } else {
                for (int32_t i = 0; i < n && i < 2 && status == kOk; ++i) status = append(decoded[i]);
            }
        } else {
            status = append(static_cast<uint8_t>(c));
            ++p;
        }
        if (status != kOk) return status;
    }
    if (wide) {
        code->code[start] = kOpPushwstring;
        code->code[start + 1] = static_cast<uint16_t>(units);
        code->position = data + units;
    } else {
        // Pack the units as bytes, two per word in memory order, in place.
        uint8_t* bytes = reinterpret_cast<uint8_t*>(code->code + data);
        for (int32_t i = 0; i < units; ++i) {
            uint16_t unit = code->code[data + i];
            bytes[i] = static_cast<uint8_t>(unit);
        }
        // The odd final byte gets a zero partner, so every word in the payload is fully set.
        if (units % 2 != 0) bytes[units] = 0;
        code->code[start] = kOpPushstring;
        code->code[start + 1] = static_cast<uint16_t>(units);
        code->position = data + (units + 1) / 2;
    }
    *position = p;
    return kOk;
}

// The wide form stores each raw byte as its own word, without decoding. The narrow form copies the
// bytes. For example, 5 narrow bytes take 2 + 3 = 5 words.
int32_t emitStringLiteral(CodeBuffer* code, int32_t length, EngineContext* ctx, const char* text) {
    if (length < 0 || length > kMaxStringOperand) return kExprTooLarge;
    bool wide = ctx && wideStrings(ctx);
    int32_t words = 2 + (wide ? length : (length + 1) / 2);
    if (!code->has(words)) return kCodeOverflow;
    code->word(wide ? kOpPushwstring : kOpPushstring);
    code->word(length);
    if (wide) {
        for (int32_t i = 0; i < length; ++i) code->word(static_cast<uint8_t>(text[i]));
    } else {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(code->code + code->position);
        std::memcpy(bytes, text, static_cast<size_t>(length));
        if (length % 2 != 0) bytes[length] = 0;
        code->position += (length + 1) / 2;
    }
    return kOk;
}

int32_t compileBase64Literal(const char* text, int32_t length, int32_t* position, CodeBuffer* code) {
    int32_t p = *position + 8;  // past "@/base64"
    auto sextet = [](char c) -> int32_t {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    int32_t first = p;
    while (p < length && sextet(text[p]) >= 0) ++p;
    // A remainder of 1 cannot encode any byte. For example, 6 characters give 3 + (2 - 1) = 4
    // bytes and need exactly two '=' characters.
    int32_t chars = p - first;
    if (chars % 4 == 1) return kBadBase64Data;
    int64_t bytes = int64_t{chars} / 4 * 3 + (chars % 4 == 0 ? 0 : chars % 4 - 1);
    int32_t padding = chars % 4 == 0 ? 0 : 4 - chars % 4;
    for (int32_t i = 0; i < padding; ++i) {
        if (p >= length || text[p] != '=') return kBadBase64Data;
        ++p;
    }
    // Padding is required to complete a group of four, and no extra '=' may follow it.
    if (p < length && text[p] == '=') return kBadBase64Data;
    // The header is three words: the opcode and the byte count as low and high 16-bit halves. The
    // bytes follow, packed two per word.
    int64_t words = 3 + (bytes + 1) / 2;
    if (code->position + words > code->limit) return kCodeOverflow;
    code->word(kOpPushuint8array);
    code->word(static_cast<int32_t>(bytes & 0xFFFF));
    code->word(static_cast<int32_t>((bytes >> 16) & 0xFFFF));
    uint8_t* out = reinterpret_cast<uint8_t*>(code->code + code->position);
    uint32_t accumulator = 0;
    int32_t bits = 0;
    int64_t written = 0;
    for (int32_t i = first; i < first + chars; ++i) {
        // Each character adds 6 bits. Whenever 8 are available, the top byte is written. Bits
        // shifted out of the 32-bit accumulator are already used, and the cast drops stale higher
        // bits.
        accumulator = (accumulator << 6) | static_cast<uint32_t>(sextet(text[i]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[written++] = static_cast<uint8_t>(accumulator >> bits);
        }
    }
    // As with strings, an odd byte count gets a zero pad byte.
    if (bytes % 2 != 0) out[bytes] = 0;
    code->position += static_cast<int32_t>((bytes + 1) / 2);
    *position = p;
    return kOk;
}

}  // namespace kvx
