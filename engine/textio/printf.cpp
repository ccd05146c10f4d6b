// The printf engine and the sprintf and fprintf built-ins.
#include "engine/textio/printf.h"

#include <cmath>
#include <cstring>

#include "engine/context/symbols.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"

namespace kvx {
namespace {

// One element of a value argument read as a number.
struct NumberElement {
    double x;
    // Set for int64 and uint64 elements only; when false, `bits` stays zero and `x` alone carries
    // the value.
    bool exact64;   // an int64 or uint64 element: `bits` holds it exactly
    // Tells whether `bits` is read as unsigned; it is meaningful only when `exact64` is set.
    bool unsigned64;
    // The raw 64-bit pattern, kept beside `x` because a double loses integers above 2^53.
    uint64_t bits;
};

// Walks the value arguments element by element. Argument k sits at depth
// firstDepth - k; an argument is looked at (and refused with 46 when it is
// no numeric array) only when the walk reaches it.
class ArgumentCursor {
public:
    // The cursor walks `count` arguments; argument k sits at depth firstDepth - k. No argument is
    // read before the first seek.
    ArgumentCursor(EngineContext* ctx, int32_t firstDepth, int32_t count)
        : ctx_(ctx), firstDepth_(firstDepth), count_(count) {}

    // Moves past used-up arguments; *has tells whether an element remains.
    int32_t seek(bool* has) {
        // The loop passes over empty arguments and fully used ones, so the values [] and [1 2]
        // yield the elements 1 and 2 only.
        while (index_ < count_) {
            if (!loaded_) {
                // An argument is viewed once, when the walk first reaches it. It is kept in
                // `view_` until nextArgument clears `loaded_`.
                if (viewArray(ctx_, firstDepth_ - index_, &view_) != kOk) return kWrongType;
                loaded_ = true;
            }
            if (element_ < view_.numel) {
                *has = true;
                return kOk;
            }
            nextArgument();
        }
        *has = false;
        return kOk;
    }

    // For "%s": like seek, but an empty argument reached afresh counts as
    // one argument (of no characters) instead of being passed over.
    int32_t seekArgument(bool* has) {
        while (index_ < count_) {
            if (!loaded_) {
                if (viewArray(ctx_, firstDepth_ - index_, &view_) != kOk) return kWrongType;
                loaded_ = true;
            }
            // Testing element_ == 0 means any argument reached afresh counts, even one with no
            // elements. An argument left partly used by an earlier conversion counts until its
            // last element is taken.
            if (element_ < view_.numel || element_ == 0) {
                *has = true;
                return kOk;
            }
            nextArgument();
        }
        *has = false;
        return kOk;
    }

    // The current element (after a successful seek), then advances.
    NumberElement takeNumber() { return numberAt(element_++); }
    // Both take methods expect a seek that set *has to true; they do not check the bound
    // themselves.
    int32_t takeInteger() { return integerAt(element_++); }

    // Elements left in the current argument.
    int64_t remaining() const { return view_.numel - element_; }
    // Clearing `loaded_` makes the next seek view the following argument again instead of reusing
    // `view_`.
    void nextArgument() {
        ++index_;
        element_ = 0;
        loaded_ = false;
    }

private:
    NumberElement numberAt(int64_t i) const {
        NumberElement e{0, false, false, 0};
        const void* p = view_.elements;
        switch (view_.code) {
        case kCodeDouble:
        // Complex codes read the element at index i the same way as the real codes of the same
        // precision.
        case kCodeDoubleComplex: e.x = static_cast<const double*>(p)[i]; break;
        case kCodeSingle:
        case kCodeSingleComplex: e.x = static_cast<const float*>(p)[i]; break;
        case kCodeInt8: e.x = static_cast<const int8_t*>(p)[i]; break;
        case kCodeUint8: e.x = static_cast<const uint8_t*>(p)[i]; break;
        case kCodeInt16: e.x = static_cast<const int16_t*>(p)[i]; break;
        case kCodeUint16: e.x = static_cast<const uint16_t*>(p)[i]; break;
        case kCodeInt32: e.x = static_cast<const int32_t*>(p)[i]; break;
        case kCodeUint32: e.x = static_cast<const uint32_t*>(p)[i]; break;
        case kCodeInt64:
        case kCodeUint64:
            e.bits = static_cast<const uint64_t*>(p)[i];
            e.exact64 = true;
            e.unsigned64 = view_.code == kCodeUint64;
            // `x` is derived from `bits` for the floating conversions. An int64 element is read
            // through a signed cast, so -1 gives -1.0, not 1.8e19.
            e.x = e.unsigned64 ? static_cast<double>(e.bits) : static_cast<double>(static_cast<int64_t>(e.bits));
            break;
        // Any other element code leaves the element as all zeros, so it prints as 0.
        default: break;
        }
        return e;
    }

    // Doubles and singles rounded half up; integer elements as they are;
    // 64-bit elements by their low 32 bits.
    int32_t integerAt(int64_t i) const {
        NumberElement e = numberAt(i);
        // A 64-bit element is cut to its low 32 bits: 2^32 + 5 gives 5.
        if (e.exact64) return static_cast<int32_t>(static_cast<uint32_t>(e.bits));
        if (isDoubleCode(view_.code) || isSingleCode(view_.code)) return static_cast<int32_t>(roundedLow32(e.x));
        // Other integer codes fit in 32 bits, so this truncating conversion is exact.
        return static_cast<int32_t>(static_cast<int64_t>(e.x));
    }

    EngineContext* ctx_;
    int32_t firstDepth_;
    int32_t count_;
    // Index of the argument being walked. When it reaches `count_`, the values are used up.
    int32_t index_ = 0;
    // The next unused element of the current argument.
    int64_t element_ = 0;
    bool loaded_ = false;
    ArrayView view_{};
};

// The result text, a char array over the free part of the data stack.
struct Output {
    char16_t* data;
    // Size of `data` in char16_t units. Writing stops when `length` reaches it.
    int32_t capacity;
    int32_t length;
    const char* newline;  // null: character 10 stays as it is
    // Set once and never cleared. After it is set, every later write is dropped, and runFormat
    // stops at its next check.
    bool overflow;

    void raw(char16_t u) {
        // A unit that does not fit is dropped. Because `length` then stays at `capacity`, every
        // later unit is dropped too.
        if (length >= capacity) {
            overflow = true;
            return;
        }
        data[length++] = u;
    }
    void put(char16_t u) {
        // Only `put` applies the newline text, so each character 10 becomes all the bytes of that
        // string. `raw` and `pad` write their unit as it is.
        if (u == 10 && newline) {
            for (const char* p = newline; *p; ++p) raw(static_cast<char16_t>(*p));
        } else {
            raw(u);
        }
    }
    void pad(int64_t n, char16_t u) {
        // A count of zero or less, such as a width smaller than the text, writes nothing.
        for (int64_t i = 0; i < n && !overflow; ++i) raw(u);
    }
    // Runs a number formatter over the unused part of the output, seen as
    // bytes, and widens its text in place (from the end, so that no byte is
    // overwritten before it is read).
    template <typename Format>
    void number(Format&& format) {
        if (overflow) return;
        // The free units are handed to the formatter as bytes, so it has twice `room` bytes of
        // space.
        const int32_t room = capacity - length;
        char* bytes = reinterpret_cast<char*>(data + length);
        int32_t pos = 0;
        const int32_t full = format(bytes, room + 1, &pos);
        // A return larger than the count written means the text was cut short. It is then
        // discarded, because `length` is not advanced.
        if (full > pos) {
            overflow = true;
            return;
        }
        // Byte i becomes unit i, which covers bytes 2i and 2i+1. Those bytes lie at or beyond i,
        // so going downward reads every byte before it is overwritten.
        for (int32_t i = pos - 1; i >= 0; --i) data[length + i] = static_cast<unsigned char>(bytes[i]);
        length += pos;
    }
};

// An underscore is tested beside this in runFormat, so either one ends the scan for a conversion
// letter.
bool isLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isConversionLetter(char16_t c) {
    switch (c) {
    case 'c': case 'd': case 'i': case 'o': case 'x': case 'X': case 's': case 'P':
    case 'f': case 'e': case 'n': case 'k': case 'g':
    case 'F': case 'E': case 'N': case 'K': case 'G':
        return true;
    default:
        return false;
    }
}

// The '0' flag takes effect only for these letters. For d, i, o, x, X, s and c it is ignored.
bool takesZeroPadding(char16_t c) {
    switch (c) {
    case 'f': case 'F': case 'e': case 'E': case 'n': case 'N': case 'g': case 'G': case 'k': case 'K': case 'P':
        return true;
    default:
        return false;
    }
}

struct Spec {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int32_t width = 0;
    // runFormat sets this to the default precision, or to -1 for 's', meaning no limit on the
    // characters taken.
    int32_t precision = 0;
    bool hasPrecision = false;
};

// Writes a number as the 'g' conversion would.
void writeGeneral(Output& out, const Spec& s, double x) {
    // The zero-padding flag is always passed as false, so a value printed this way is padded with
    // spaces.
    out.number([&](char* b, int32_t limit, int32_t* pos) {
        return formatDouble(b, s.precision, 'g', s.width, s.left, false, s.plus, s.space, false, s.alternate, limit,
                            x, pos);
    });
}

void writeInteger(Output& out, const Spec& s, const NumberElement& e) {
    // Without a precision, at least one digit is printed, so the value 0 prints as "0".
    const int32_t minDigits = s.hasPrecision ? s.precision : 1;
    if (e.exact64) {
        out.number([&](char* b, int32_t limit, int32_t* pos) {
            return formatInt64(b, pos, static_cast<int64_t>(e.bits), e.unsigned64, s.width, s.left, s.plus, s.space,
                               minDigits, limit);
        });
        return;
    }
    // NaN and Inf have no integer form, so %d prints them in the 'g' style.
    if (!std::isfinite(e.x)) return writeGeneral(out, s, e.x);
    // The value is rounded half up: 2.5 gives 3 and -2.5 gives -2.
    const double r = std::floor(e.x + 0.5);
    // The bounds lie inside the int64 range (about ±9.22e18), so the cast below is defined.
    if (r >= -9.2e18 && r <= 9.2e18) {
        // Values beyond 32 bits keep their full integer value.
        out.number([&](char* b, int32_t limit, int32_t* pos) {
            return formatInt64(b, pos, static_cast<int64_t>(r), false, s.width, s.left, s.plus, s.space, minDigits,
                               limit);
        });
        return;
    }
    // Beyond that range, the rounded value is printed as a fixed-point number with no decimals.
    out.number([&](char* b, int32_t limit, int32_t* pos) {
        return formatDouble(b, 0, 'f', s.width, s.left, false, s.plus, s.space, false, false, limit, r, pos);
    });
}

void writeRadix(Output& out, const Spec& s, const NumberElement& e, char16_t letter) {
    uint64_t value;
    // Negative values, and NaN or Inf, cannot be shown in octal or hex, so they go to the 'g'
    // form.
    if (e.exact64 && (e.unsigned64 || static_cast<int64_t>(e.bits) >= 0)) {
        value = e.bits;
    } else if (!e.exact64 && std::isfinite(e.x) && e.x >= 0) {
        // An element that is not 64-bit is turned into an unsigned value through roundedLow32.
        value = roundedLow32(e.x);
    } else {
        return writeGeneral(out, s, e.x);
    }
    const int32_t minDigits = s.hasPrecision ? s.precision : 1;
    out.number([&](char* b, int32_t limit, int32_t* pos) {
        if (letter == 'o') return formatOctal(minDigits, b, pos, value, s.width, s.left, s.alternate, limit);
        // formatHex takes the position before the buffer, which is the reverse of formatOctal's
        // order.
        return formatHex(minDigits, pos, b, value, s.width, s.left, letter == 'X', s.alternate, limit);
    });
}

void writeFloating(Output& out, const Spec& s, double x, char16_t letter) {
    char style;
    bool upper = false;
    // 'P' is passed on as it stands. Any other capital is lowered with `upper` set, so 'E' becomes
    // style 'e' printed in capitals.
    if (letter == 'P') {
        style = 'P';
    } else if (letter >= 'A' && letter <= 'Z') {
        style = static_cast<char>(letter - 'A' + 'a');
        upper = true;
    } else {
        style = static_cast<char>(letter);
    }
    out.number([&](char* b, int32_t limit, int32_t* pos) {
        return formatDouble(b, s.precision, style, s.width, s.left, upper, s.plus, s.space, s.zero, s.alternate,
                            limit, x, pos);
    });
}

// Walks the format over the values. Returns a status; the text is in out.
int32_t runFormat(const char16_t* fmt, int32_t flen, ArgumentCursor& args, int32_t defaultPrecision, Output& out) {
    // Records whether the current pass over the format took any value. Without it, a format with
    // no conversion would repeat forever.
    bool usedThisPass = false;
    int32_t fi = 0;
    for (;;) {
        while (fi < flen && !out.overflow) {
            const char16_t c = fmt[fi];
            if (c != '%') {
                out.put(c);
                ++fi;
                continue;
            }
            const int32_t afterPercent = fi + 1;
            // "%%" writes one '%' and uses no value.
            if (afterPercent < flen && fmt[afterPercent] == '%') {
                out.put('%');
                fi = afterPercent + 1;
                continue;
            }
            int32_t k = afterPercent;
            while (k < flen && !isLetter(fmt[k]) && fmt[k] != '_') ++k;
            if (k >= flen || !isConversionLetter(fmt[k])) {
                // Not a conversion: "%" is written and copying goes on at the letter.
                out.put('%');
                // With no such letter, copying resumes just after the '%', so "%5" comes out as
                // "%5". With an unknown letter, the text before that letter is dropped, so "%5q"
                // comes out as "%q".
                fi = k < flen ? k : afterPercent;
                continue;
            }
            const char16_t letter = fmt[k];
            Spec s;
            s.precision = letter == 's' ? -1 : defaultPrecision;
            // Flags may repeat and come in any order. The first other character ends them.
            fi = afterPercent;
            for (; fi < k; ++fi) {
                const char16_t f = fmt[fi];
                if (f == '-') s.left = true;
                else if (f == '+') s.plus = true;
                else if (f == ' ') s.space = true;
                else if (f == '#') s.alternate = true;
                else break;
            }
            bool has = false;
            // A '*' takes one element as a number and counts as using a value. If no element is
            // left, the whole output ends there.
            auto nextInteger = [&](int32_t* value) -> int32_t {
                int32_t status = args.seek(&has);
                if (status != kOk || !has) return status;
                *value = args.takeInteger();
                usedThisPass = true;
                return kOk;
            };
            if (fi < k && fmt[fi] == '*') {
                int32_t status = nextInteger(&s.width);
                if (status != kOk) return status;
                if (!has) return kOk;
                // A negative '*' width is clamped to zero; it does not turn on left alignment.
                if (s.width < 0) s.width = 0;
                ++fi;
            } else {
                // Only a '0' right after the flags counts as the zero flag. Later zeros are digits
                // of the width.
                if (fi < k && fmt[fi] == '0') s.zero = takesZeroPadding(letter);
                while (fi < k && fmt[fi] >= '0' && fmt[fi] <= '9') {
                    // Growth stops once the width reaches 10^8, so the result stays below 10^9 and
                    // never overflows int32.
                    if (s.width < 100000000) s.width = s.width * 10 + (fmt[fi] - '0');
                    ++fi;
                }
            }
            if (fi < k && fmt[fi] == '.') {
                ++fi;
                s.hasPrecision = true;
                s.precision = 0;
                if (fi < k && fmt[fi] == '*') {
                    int32_t status = nextInteger(&s.precision);
                    if (status != kOk) return status;
                    if (!has) return kOk;
                    if (s.precision < 0) s.precision = 0;
                    ++fi;
                } else {
                    while (fi < k && fmt[fi] >= '0' && fmt[fi] <= '9') {
                        if (s.precision < 100000000) s.precision = s.precision * 10 + (fmt[fi] - '0');
                        ++fi;
                    }
                }
            }
            // In "%5.2.3f" the scan stops at the second '.'. A '%' is written, then the letter is
            // copied as text, giving "%f".
            if (fi != k) {
                // Something else stands between the flags and the letter.
                out.put('%');
                fi = k;
                continue;
            }
            fi = k + 1;

            // Only 's' uses seekArgument, so an empty value still prints as an empty string there.
            int32_t status = letter == 's' ? args.seekArgument(&has) : args.seek(&has);
            if (status != kOk) return status;
            // Text before the first conversion that finds no value is kept. With no values at all,
            // "a%db" gives "a".
            if (!has) return kOk;  // out of values: the output ends here
            usedThisPass = true;
            switch (letter) {
            case 'c': {
                // A 'c' element is rounded and cut like a '*' number, then kept as one char16_t
                // unit.
                const char16_t u = static_cast<char16_t>(args.takeInteger());
                if (!s.left) out.pad(s.width - 1, s.zero ? u'0' : u' ');
                out.put(u);
                if (s.left) out.pad(s.width - 1, u' ');
                break;
            }
            case 's': {
                // The string is the rest of the current argument from its next element, so a
                // partly used argument gives only its tail.
                int64_t n = args.remaining();
                // With a precision, at most that many units are taken: "%.2s" of 'hello' gives
                // "he".
                if (s.precision >= 0 && n > s.precision) n = s.precision;
                if (!s.left) out.pad(s.width - n, u' ');
                for (int64_t i = 0; i < n && !out.overflow; ++i) out.put(static_cast<char16_t>(args.takeInteger()));
                if (s.left) out.pad(s.width - n, u' ');
                // The whole argument is finished here, so any characters past the precision are
                // passed over rather than used by the next conversion.
                args.nextArgument();
                break;
            }
            case 'd':
            case 'i':
                writeInteger(out, s, args.takeNumber());
                break;
            case 'o':
            case 'x':
            case 'X':
                writeRadix(out, s, args.takeNumber(), letter);
                break;
            default:
                // Every remaining letter (f, e, g, n, k, P, in either case) is printed from the
                // double, so here 64-bit values go through `x` too.
                writeFloating(out, s, args.takeNumber().x, letter);
                break;
            }
        }
        if (out.overflow) return kDataOverflow;
        // End of the format: start again while the pass used values and
        // values remain.
        if (!usedThisPass) return kOk;
        bool has = false;
        int32_t status = args.seek(&has);
        if (status != kOk) return status;
        if (!has) return kOk;
        usedThisPass = false;
        fi = 0;
    }
}

}  // namespace

int32_t formatWithPrintf(EngineContext* ctx, int32_t n, int32_t defaultPrecision, uint8_t newlineMode,
                         char** outText, int32_t* outLength) {
    // The first of the n arguments, at depth n - 1, is the format; any others are values.
    if (n < 1) return kTooFewArgin;
    if (!isCharValue(ctx, n - 1)) return kWrongType;
    // Used only when newlineMode is nonzero, in which case getStdoutNewline may replace this text.
    char newline[4] = {10, 0, 0, 0};
    if (newlineMode) getStdoutNewline(ctx, newline);

    // Half the free bytes, in units.
    int32_t capacity = -2;
    char16_t* data = nullptr;
    // On success the buffer is pushed on top of the stack, so every error path after this point
    // must pop it again.
    int32_t status = pushTextBuffer(ctx, &capacity, &data);
    if (status != kOk) return status;
    // With the buffer on top, the format is at depth n and the first value
    // argument at depth n - 1.
    char16_t* fmt = nullptr;
    int32_t flen = 0;
    status = getCharArrayText(ctx, n, &fmt, &flen);
    if (status != kOk) {
        popValue(ctx);
        return status;
    }
    // The values sit at depths n - 1 down to 1, so the last value lies just above the buffer.
    ArgumentCursor args(ctx, n - 1, n - 1);
    Output out{data, capacity, 0, newlineMode ? newline : nullptr, false};
    status = runFormat(fmt, flen, args, defaultPrecision, out);
    // The buffer is cut to the units actually written, then left on top as the result value.
    if (status == kOk) status = trimTextBuffer(ctx, out.length);
    if (status != kOk) {
        popValue(ctx);
        return status;
    }
    // Without outText, as for sprintf, the char array stays on the stack as the result.
    if (!outText) return kOk;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    // The buffer at depth 0 is encoded into bytes, which are then handed to the caller through
    // outText, and the buffer is popped.
    status = encodeStringArgument(ctx, 0, 0, &bytes, &length);
    popValue(ctx);
    if (status != kOk) return status;
    *outText = reinterpret_cast<char*>(bytes);
    if (outLength) *outLength = length;
    return kOk;
}

namespace {

// Takes the named argument "NPrec" (non-negative integer) when present.
int32_t takePrecision(EngineContext* ctx, int32_t* n, int32_t* precision) {
    // An id of 0 means the name is not in the symbol table, so no such named argument can have
    // been given.
    const int32_t id = findSymbol(ctx, "NPrec", 5);
    if (id == 0) return kOk;
    int32_t status = takeNamedInteger(ctx, n, id, 1, precision);
    // A missing "NPrec" is not an error: the default precision is kept.
    return status == kUnknownNamedArg ? kOk : status;
}

}  // namespace

int32_t builtinSprintf(EngineContext* ctx, int32_t nargin, int32_t /*nargout*/, intptr_t) {
    int32_t n = nargin;
    int32_t precision = kDefaultPrintfPrecision;
    int32_t status = takePrecision(ctx, &n, &precision);
    if (status != kOk) return status;
    // Once "NPrec" is taken out, any other named argument is refused.
    if (countNamedArguments(ctx, n) > 0) return kUnknownNamedArg;
    if (n < 1) return kTooFewArgin;
    // Mode 0 keeps character 10 as it is, so sprintf output holds bare newlines.
    status = formatWithPrintf(ctx, n, precision, 0, nullptr, nullptr);
    if (status != kOk) return status;
    // dropValues is given 1 here and 0 in builtinFprintf, where no result has been pushed on top.
    return dropValues(ctx, 1, n);
}

int32_t builtinFprintf(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t n = nargin;
    // Output goes to fd 1 unless a named fd or a leading numeric argument picks another.
    int32_t fd = 1;
    int32_t precision = kDefaultPrintfPrecision;
    int32_t status = takeNamedInteger(ctx, &n, ctx->idFd, 0, &fd);
    if (status != kOk && status != kUnknownNamedArg) return status;
    status = takePrecision(ctx, &n, &precision);
    if (status != kOk) return status;
    if (countNamedArguments(ctx, n) > 0) return kUnknownNamedArg;
    if (n < 1) return kTooFewArgin;
    int32_t formatCount = n;
    // A leading argument that is not a char array is a file id. It overrides any named fd and
    // shifts the format to the next argument.
    if (!isCharValue(ctx, n - 1)) {
        double value = 0;
        if (getRealScalar(ctx, n - 1, &value) != kOk || !std::isfinite(value)) return kNonScalarArg;
        // Out-of-range ids are refused before the cast, which would otherwise be undefined. A
        // fractional id such as 2.7 is truncated to 2.
        if (value > 2147483647.0 || value < -2147483648.0) return kBadFileID;
        fd = static_cast<int32_t>(value);
        formatCount = n - 1;
        if (formatCount < 1) return kTooFewArgin;
    }
    char* text = nullptr;
    int32_t length = 0;
    // The format is read from depth formatCount - 1, so a leading file id at depth n - 1 sits
    // below it and is never read as a value.
    status = formatWithPrintf(ctx, formatCount, precision, 1, &text, &length);
    if (status != kOk) return status;
    status = writeText(ctx, fd, text, length);
    if (status != kOk) return status;
    // All n positional arguments are dropped, including a leading file id.
    status = dropValues(ctx, 0, n);
    if (status != kOk) return status;
    // The count returned is the length of the encoded text written, which can differ from the
    // number of char16_t units.
    if (nargout >= 1) return pushDouble(ctx, length);
    // A negative nargout gets a void value pushed in place of a count.
    if (nargout < 0) return pushVoid(ctx);
    return kOk;
}

}  // namespace kvx
