// The engine's number formatters. Each runs twice over one field writer:
// once only counting (to learn the length of the whole field) and once
// storing into the caller's bounded buffer.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/textio/numtext.h"

namespace kvx {
namespace {

// The limit of the counting Sink; it is so large that the counting pass is bounded only by it, and
// that pass's final pos is returned as the full field length.
constexpr int32_t kCountLimit = 1 << 30;
constexpr int32_t kMaxPrecision = 4096;  // digits beyond this are all noise

// A bounded field writer; without a buffer it only counts.
struct Sink {
    // Null in the counting pass, so put, digit and fill only advance pos.
    char* buf;
    int32_t limit;
    int32_t pos;

    // Appending rule: keep one byte free.
    void put(char c) {
        if (pos + 1 < limit) {
            if (buf) buf[pos] = c;
            ++pos;
        }
    }
    void text(const char* s) {
        while (*s) put(*s++);
    }
    // Digits of doubles keep two bytes free.
    void digit(char c) {
        if (pos + 2 < limit) {
            if (buf) buf[pos] = c;
            ++pos;
        }
    }
    // Fill rule: store while below the limit.
    void fill(char c, int64_t n) {
        // n is clamped to the room left, so a fill can reach the limit itself. Example: limit 10,
        // pos 7 and n 5 store 3 bytes.
        if (n <= 0) return;
        int64_t room = limit - pos;
        if (n > room) n = room;
        if (n <= 0) return;
        if (buf) std::memset(buf + pos, c, static_cast<size_t>(n));
        pos += static_cast<int32_t>(n);
    }
    // Right-aligns the field that starts at start to width, when it fits
    // with one byte to spare; zero padding goes after a leading sign.
    void alignRight(int32_t start, int32_t width, bool zeroPad, bool hasSign) {
        int32_t len = pos - start;
        // Does nothing when the field already fills the width, or when start + width would reach
        // the limit; padding that would not fit is dropped entirely rather than cut.
        if (len >= width || static_cast<int64_t>(start) + width >= limit) return;
        int32_t gap = width - len;
        if (buf) {
            // The field moves right by gap, then its front is filled. With zero padding the sign
            // is copied back to start, so zeros go between sign and digits: "-12" at width 6
            // becomes "-00012".
            std::memmove(buf + start + gap, buf + start, static_cast<size_t>(len));
            if (zeroPad) {
                int32_t signBytes = hasSign ? 1 : 0;
                if (hasSign) {
                    buf[start] = buf[start + gap];
                }
                std::memset(buf + start + signBytes, '0', static_cast<size_t>(gap));
            } else {
                std::memset(buf + start, ' ', static_cast<size_t>(gap));
            }
        }
        // pos advances by gap in the counting pass too, so both passes agree on the length.
        pos += gap;
    }
};

// Runs a field writer in counting mode, then for real; returns the full length.
template <typename Field>
int32_t runField(char* buffer, int32_t limit, int32_t* position, Field&& field) {
    // The field runs twice, so it must write only through its sink. The storing pass starts at the
    // caller's position and is skipped for a null buffer or a negative position; the full length
    // comes from the counting pass whatever the room.
    Sink counter{nullptr, kCountLimit, 0};
    field(counter);
    Sink sink{buffer, limit, *position};
    if (buffer && *position >= 0) field(sink);
    *position = sink.pos;
    return counter.pos;
}

// 10^k; the powers up to 10^22 are exact doubles, which pow also returns.
double pow10i(int32_t k) {
    static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (k >= 0 && k <= 22) return kExact[k];
    return std::pow(10.0, static_cast<double>(k));
}

// The styles that start in exponent form; 'k' and 'K' may switch to fixed form in step 7.
bool isExponentStyle(char style) {
    return style == 'e' || style == 'n' || style == 'k' || style == 'K' || style == 'P';
}
// The general styles, whose trailing fraction zeros step 6 removes.
bool isGeneralStyle(char style) { return style == 'g' || style == 'k' || style == 'K'; }
// These styles print all precision fraction digits, zeros included.
bool takesAllDigits(char style) { return style == 'f' || style == 'e' || style == 'n' || style == 'P'; }
// A letter outside these gets no fraction digits in step 5.
bool isKnownStyle(char style) { return style == 'f' || takesAllDigits(style) || isGeneralStyle(style); }

// The decimal digits of a magnitude rounded half up at one decimal place.
struct DecimalDigits {
    // Enough for 'f' with the largest precision below 0.1 and for any
    // integer part a double has.
    char text[kMaxPrecision + 400];
    int32_t length = 0;

    void setZero() {
        text[0] = '0';
        length = 1;
    }
};

// Adds one unit at the last of `length` decimal digits.
void incrementDigits(char* text, int32_t* length) {
    // Example: "199" becomes "200". "99" carries out of every digit, so the digits shift right and
    // a leading 1 gives "100" of length 3; the text needs room for one more digit.
    int32_t k = *length - 1;
    for (; k >= 0 && text[k] == '9'; --k) text[k] = '0';
    if (k >= 0) {
        ++text[k];
        return;
    }
    std::memmove(text + 1, text, static_cast<size_t>(*length));
    text[0] = '1';
    ++*length;
}

// Whether a * 10^k is a whole number (a finite, k >= 0): a is M * 2^e with
// M odd, and 10^k brings the factor 2^k.
bool isWholeAtDecimals(double a, int32_t k) {
    // frexp gives a = f * 2^exponent with f in [0.5, 1); f * 2^53 is the integer mantissa, and its
    // trailing zero bits raise the lowest power of two. Example: 0.25 has lowest -2, so k 2 is
    // whole (25) but k 1 is not (2.5).
    if (a == 0) return true;
    int32_t exponent = 0;
    const double fraction = std::frexp(a, &exponent);
    const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    const int32_t lowest = exponent - 53 + std::countr_zero(mantissa);
    return lowest + k >= 0;
}

// out = a / 10^place rounded half up to a whole number, as its decimal
// digits without leading zeros ("0" for zero). The digits are the exact
// ones of the double (a >= 0, finite).
void roundDecimal(double a, int32_t place, DecimalDigits* out) {
    // place <= 0 asks for -place fraction digits; place > 0 rounds away the lowest place integer
    // digits.
    char* text = out->text;
    const int32_t size = static_cast<int32_t>(sizeof out->text);
    int32_t length = 0;
    if (place <= 0) {
        // Fixed notation with -place decimals rounds correctly; only an
        // exact tie, which it may round to even, is rounded up instead.
        const int32_t decimals = -place;
        // When a * 10^(decimals + 1) is whole, one more decimal prints exactly and is rounded
        // here. Example: 2.5 at place 0 prints "2.5", becomes "25", drops the '5' and carries "2"
        // to "3", where fixed output with 0 decimals could give "2".
        const bool exactBelow = isWholeAtDecimals(a, decimals + 1);
        const auto r = std::to_chars(text, text + size, a, std::chars_format::fixed,
                                     exactBelow ? decimals + 1 : decimals);
        length = static_cast<int32_t>(r.ptr - text);
        int32_t point = length;
        for (int32_t k = 0; k < length; ++k)
            if (text[k] == '.') point = k;
        // Removing the point leaves the digits of the whole number a * 10^decimals.
        if (point < length) {
            std::memmove(text + point, text + point + 1, static_cast<size_t>(length - point - 1));
            --length;
        }
        if (exactBelow) {
            const char dropped = text[--length];
            if (length == 0) text[length++] = '0';
            if (dropped >= '5') incrementDigits(text, &length);
        }
    } else {
        // The whole part is exact: below 2^64 as an integer, above it the
        // double is whole. The digit below the place decides.
        if (a < 18446744073709551616.0) {
            length = static_cast<int32_t>(
                std::to_chars(text, text + size, static_cast<uint64_t>(a)).ptr - text);
        } else {
            length = static_cast<int32_t>(std::to_chars(text, text + size, a, std::chars_format::fixed, 0).ptr - text);
        }
        // Fewer digits than place means a / 10^place is below 0.1, which rounds to 0. Otherwise
        // the digit just below the place decides: 1250 at place 2 keeps "12" and rounds it up to
        // "13".
        if (length < place) {
            length = 0;
        } else {
            const bool up = text[length - place] >= '5';
            length -= place;
            if (length == 0) text[length++] = '0';
            if (up) incrementDigits(text, &length);
        }
        if (length == 0) text[length++] = '0';
    }
    // No leading zeros.
    int32_t first = 0;
    while (first + 1 < length && text[first] == '0') ++first;
    if (first > 0) {
        std::memmove(text, text + first, static_cast<size_t>(length - first));
        length -= first;
    }
    out->length = length;
}

void writeDouble(Sink& s, int32_t precision, char style, int32_t width, bool leftAlign, bool upperCase, bool plus,
                 bool space, bool zeroPad, bool alternate, double x) {
    const int32_t start = s.pos;
    // Precision is clamped to 0 through kMaxPrecision and a negative width counts as 0, which
    // keeps the digit buffer large enough.
    if (precision < 0) precision = 0;
    if (precision > kMaxPrecision) precision = kMaxPrecision;
    if (width < 0) width = 0;

    // 1. Not finite.
    if (!std::isfinite(x)) {
        const char* word;
        // A non-finite value is written as a word padded with spaces; zeroPad, precision and style
        // do not apply, and the plus and space options affect only positive infinity.
        if (std::isnan(x)) word = upperCase ? "NaN" : "nan";
        else if (x < 0) word = upperCase ? "-Inf" : "-inf";
        else if (plus) word = upperCase ? "+Inf" : "+inf";
        else if (space) word = upperCase ? " Inf" : " inf";
        else word = upperCase ? "Inf" : "inf";
        int32_t len = static_cast<int32_t>(std::strlen(word));
        if (!leftAlign) s.fill(' ', width - len);
        s.text(word);
        if (leftAlign) s.fill(' ', width - len);
        return;
    }

    // 2. Sign.
    char sign = x < 0 ? '-' : plus ? '+' : space ? ' ' : 0;
    // sign 0 means none. The sign is written before any digit, so alignRight finds it at start.
    if (sign) s.put(sign);
    double a = std::fabs(x);

    // 3. Form.
    bool exponentForm = isExponentStyle(style) || (style != 'f' && a >= 2e9) || a > 1e18 ||
                        (style != 'f' && a > 0 && a < 0.1);
    // exponentForm holds for the exponent styles, for any style but 'f' when a >= 2e9 or 0 < a <
    // 0.1, and even for 'f' above 1e18. For example, 'g' writes 0.05 in exponent form, while 'f'
    // keeps it fixed.
    int32_t E = 0;
    double m = a;
    if (exponentForm) {
        // 4. Exponent and mantissa.
        if (a > 0) E = static_cast<int32_t>(std::floor(std::log10(a)) * 1.0001);
        // Engineering and SI styles lower E to a multiple of 3; (E + 9999) % 3 stays nonnegative
        // for E down to -9999. E -4 gives 9995 % 3 = 2, so E becomes -6.
        if (style == 'n' || style == 'P') E -= (E + 9999) % 3;
        // SI letters cover 10^-24 to 10^24; beyond that the value is written in lower-case
        // engineering form.
        if (style == 'P' && (E < -24 || E > 24)) {
            style = 'n';
            upperCase = false;
        }
        // Computes a / 10^e. When 10^e overflows or underflows, or |e| exceeds 300, the division
        // is done in two halves so that m stays finite; a result that is still not finite becomes
        // 0.
        auto scale = [&](int32_t e) {
            double d = pow10i(e);
            double r = a / d;
            if (!std::isfinite(r) || d == 0 || std::fabs(e) > 300) {
                int32_t half = e / 2;
                r = (a / pow10i(half)) / pow10i(e - half);
            }
            return std::isfinite(r) ? r : 0.0;
        };
        m = scale(E);
        // log10 may land one short or one over near powers of ten.
        const double step = (style == 'n' || style == 'P') ? 1000.0 : 10.0;
        const int32_t stepE = (style == 'n' || style == 'P') ? 3 : 1;
        // One step of E brings m into [1, step): with 'e', m 0.99 lowers E by 1; with 'n', m 1000
        // raises E by 3.
        if (m > 0 && m < 1) {
            E -= stepE;
            m = scale(E);
        } else if (m >= step) {
            E += stepE;
            m = scale(E);
        }
    }

    // 5. Fraction digits, then the digits of a rounded half up at the last
    // of them: the exact digits of the double, so that many digits never
    // show the error of a floating-point mantissa.
    int32_t F = 0;
    // F, the number of fraction digits: styles that take all digits use the full precision. 'g',
    // 'k' and 'K' stop once the remaining fraction is within 1e-6 of a whole number, so 2.5 with
    // precision 4 gets F 1.
    if (isKnownStyle(style)) {
        double q = m - std::floor(m);
        while (F < precision) {
            if (!takesAllDigits(style) && !(q > 1e-6 && q < 0.999999)) break;
            q = 10 * q - std::floor(10 * q);
            ++F;
        }
    }
    DecimalDigits digits;
    if (exponentForm) {
        // Rounding may carry into a new leading digit: renormalise the
        // mantissa (9.999 with two digits is 1.00e1, not 10.00e0); a
        // mantissa that the scaling put one step off moves back too.
        const int32_t stepE = (style == 'n' || style == 'P') ? 3 : 1;
        // Each of up to four tries rounds a at place E - F and requires an integer part of 1 to
        // stepE digits, otherwise moving E a step. Example: 'e', precision 2, 9.999 gives "1000"
        // at E 0, so E becomes 1 and "100" prints 1.00e1.
        for (int32_t round = 0; round < 4; ++round) {
            roundDecimal(a, E - F, &digits);
            const int32_t integerPart = digits.length - F;
            if (a == 0 || (integerPart >= 1 && integerPart <= stepE)) break;
            E += integerPart > stepE ? stepE : -stepE;
        }
    } else {
        // In fixed form, the digits are a rounded to F decimals and read as one whole number.
        roundDecimal(a, -F, &digits);
    }
    int32_t fractionDigits = F;  // of `digits`; F may shrink below

    // 6. Trailing zeros of the general styles.
    if (isGeneralStyle(style)) {
        // Trailing zero digits lower F. Example: "250" with F 2 leaves F 1, giving "2.5"; F may
        // fall to -1, which step 9 treats as no fraction.
        int32_t kept = digits.length;
        while (F >= 0 && (kept == 0 || digits.text[kept - 1] == '0')) {
            --F;
            if (kept > 0) --kept;
        }
    }

    // 7. The shorter of fixed and exponent forms.
    if (style == 'k' || style == 'K') {
        // L measures the fixed form, A the exponent form with F fraction digits, and B an integer
        // mantissa with exponent u = E - F. 'k' takes the fixed form when L is no more than A and
        // B; 'K' also takes it when L is one more.
        int32_t L = E >= F ? E : (E >= 0 ? F + 1 : F - E + 1);
        int32_t A = F + 2 + (E < 0 ? 1 : 0) + ((E > 9 || E < -9) ? 2 : 1);
        int32_t u = E - F;
        int32_t B = F + 1 + (u < 0 ? 1 : 0) + ((u >= 10 || u <= -10) ? 2 : 1);
        bool fixed = style == 'k' ? (L <= A && L <= B) : (L - 1 <= A && L - 1 <= B);
        if (fixed) {
            // In fixed form the fraction shrinks by E (F 3 with E 2 keeps one decimal), and a is
            // rounded again because the place has changed.
            F = F >= E ? F - E : 0;
            roundDecimal(a, -F, &digits);
            fractionDigits = F;
            exponentForm = false;
        } else if (B < A) {
            // The integer mantissa: the digits up to the last one kept.
            digits.length -= fractionDigits - F;
            if (digits.length <= 0) digits.setZero();
            fractionDigits = 0;
            F = 0;
            // With u = E - F the digits read as an integer times 10^u, so 1.25e3 becomes 125e1.
            E = u;
        }
    }

    // 8. Integer digits.
    const int32_t integerLength = digits.length - fractionDigits;
    // An empty or zero integer part prints a single 0, so fixed 0.05 starts with "0".
    if (integerLength <= 0 || (integerLength == 1 && digits.text[0] == '0')) {
        s.digit('0');
    } else {
        for (int32_t k = 0; k < integerLength; ++k) s.digit(digits.text[k]);
    }
    // The position just after the integer digits; step 10 tests it to decide whether anything
    // useful still fits.
    const int32_t pointPos = s.pos;

    // 9. Fraction.
    if (F > 0 || alternate) {
        // The point is written when F > 0, or with the alternate flag even when there is no
        // fraction. Fraction places beyond the rounded digits print as 0.
        s.digit('.');
        for (int32_t k = 0; k < F; ++k) {
            const int32_t at = integerLength + k;
            s.digit(at >= 0 && at < digits.length ? digits.text[at] : '0');
        }
    }

    // 10. Exponent part.
    if (exponentForm) {
        char part[8];
        int32_t len = 0;
        // 'P' writes a space, then an SI letter when E / 3 is 1 to 8 or -1 to -8; at E 0 only the
        // space is written. With precision 1, 4.7e-6 gives "4.7 u".
        if (style == 'P') {
            static const char kUp[] = "kMGTPEZY";
            static const char kDown[] = "munpfazy";
            part[len++] = ' ';
            int32_t k = E / 3;
            if (k > 0 && k <= 8) part[len++] = kUp[k - 1];
            if (k < 0 && k >= -8) part[len++] = kDown[-k - 1];
        } else {
            // The other forms write e or E, a minus for a negative exponent and the exponent
            // digits without padding, such as "e-5" or "e12".
            part[len++] = upperCase ? 'E' : 'e';
            if (E < 0) part[len++] = '-';
            int32_t v = E < 0 ? -E : E;
            char digits[8];
            int32_t nd = 0;
            do {
                digits[nd++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v);
            while (nd) part[len++] = digits[--nd];
        }
        // When the exponent part would reach the limit, pos moves back so that the exponent ends
        // just before the limit, and the last digits give way. If the integer digits leave fewer
        // than five bytes, the whole field becomes "x".
        if (s.pos + len >= s.limit) {
            if (static_cast<int64_t>(pointPos) + 5 >= s.limit) {
                s.pos = start;
                s.put('x');
                return;
            }
            s.pos = s.limit - 1 - len;
        }
        for (int32_t i = 0; i < len; ++i) s.put(part[i]);
    }

    // 11. Width.
    if (leftAlign) {
        // Left alignment pads after the text; right alignment shifts the field within the sink,
        // and only when the full width fits.
        s.fill(' ', static_cast<int64_t>(width) - (s.pos - start));
    } else {
        s.alignRight(start, width, zeroPad, sign != 0);
    }
}

// Decimal digits of a magnitude, most significant first; returns the count.
int32_t decimalDigits(uint64_t v, char* out) {
    // Zero yields no digits and a count of 0; writeDigitsField shows it only through the minDigits
    // zeros.
    char tmp[24];
    int32_t n = 0;
    while (v) {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    for (int32_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

// shift is the number of bits per digit: 4 for hex, 3 for octal, 1 for binary. As with
// decimalDigits, zero gives no digits; 255 with shift 3 gives "377".
int32_t radixDigits(uint64_t v, int32_t shift, bool upperCase, char* out) {
    const char* set = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[70];
    int32_t n = 0;
    uint64_t mask = (uint64_t{1} << shift) - 1;
    while (v) {
        tmp[n++] = set[v & mask];
        v >>= shift;
    }
    for (int32_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

// A field of prefix, leading zeros up to minDigits, and digits, padded with
// spaces to the width.
void writeDigitsField(Sink& s, const char* prefix, const char* digits, int32_t nd, int32_t minDigits,
                      int32_t width, bool leftAlign) {
    // len is the unpadded field length used for the width. Leading zeros stop at the spare byte
    // before the limit, so a large minDigits ends at the room left.
    int64_t zeros = minDigits > nd ? minDigits - nd : 0;
    int64_t len = static_cast<int64_t>(std::strlen(prefix)) + zeros + nd;
    if (!leftAlign) s.fill(' ', width - len);
    s.text(prefix);
    for (int64_t i = 0; i < zeros && s.pos + 1 < s.limit; ++i) s.put('0');
    for (int32_t i = 0; i < nd; ++i) s.put(digits[i]);
    if (leftAlign) s.fill(' ', width - len);
}

void writeInteger(Sink& s, uint64_t magnitude, bool negative, int32_t width, bool leftAlign, bool plus, bool space,
                  int32_t minDigits) {
    char digits[24];
    int32_t nd = decimalDigits(magnitude, digits);
    // The prefix is a one-character string or empty; minus wins over plus, and plus wins over
    // space.
    char prefix[2] = {0, 0};
    if (negative) prefix[0] = '-';
    else if (plus) prefix[0] = '+';
    else if (space) prefix[0] = ' ';
    writeDigitsField(s, prefix, digits, nd, minDigits, width, leftAlign);
}

}  // namespace

int32_t formatDouble(char* buffer, int32_t precision, char style, int32_t width, bool leftAlign, bool upperCase,
                     bool plus, bool space, bool zeroPad, bool alternate, int32_t limit, double x,
                     int32_t* position) {
    return runField(buffer, limit, position, [&](Sink& s) {
        writeDouble(s, precision, style, width, leftAlign, upperCase, plus, space, zeroPad, alternate, x);
    });
}

int32_t formatDoubleStored(char* buffer, int32_t precision, char style, int32_t limit, double x, int32_t* position) {
    // One storing pass only; the result counts the bytes actually stored, so a cut field reports
    // less than its full length.
    Sink sink{buffer, limit, *position};
    writeDouble(sink, precision, style, 0, true, false, false, false, false, false, x);
    const int32_t stored = sink.pos - *position;
    *position = sink.pos;
    return stored;
}

int32_t formatComplex(int32_t precision, char style, int32_t width, char unit, int32_t limit, double re, double im,
                      int32_t* position, bool leftAlign, char* buffer) {
    return runField(buffer, limit, position, [&](Sink& s) {
        const int32_t start = s.pos;
        // When right-aligned, each part gets (width - 2) / 2 columns; a space and the sign come
        // between them, and an odd width adds one more space after the sign.
        const int32_t half = leftAlign ? 0 : (width - 2) / 2;
        writeDouble(s, precision, style, half, leftAlign, false, false, false, false, false, re);
        // The imaginary part is left out when adding it leaves re unchanged (im 0, or tiny beside
        // re), or when fewer than four bytes remain; the real part is then padded to the whole
        // width.
        bool withImaginary = re + im != re && s.limit - s.pos >= 4;
        if (withImaginary) {
            if (!leftAlign) s.put(' ');
            // A NaN imaginary part gets '+'; the magnitude follows the sign.
            s.put(im > 0 || std::isnan(im) ? '+' : '-');
            if (!leftAlign && (width & 1)) s.put(' ');
            writeDouble(s, precision, style, half, leftAlign, false, false, false, false, false, std::fabs(im));
            s.put(unit);
        } else {
            s.fill(' ', static_cast<int64_t>(width) - (s.pos - start));
        }
    });
}

int32_t formatInt32(char* buffer, int32_t* position, int32_t value, bool isUnsigned, int32_t width, bool leftAlign,
                    bool plus, bool space, int32_t minDigits, int32_t limit) {
    bool negative = !isUnsigned && value < 0;
    // The magnitude is taken in 64 bits, so INT32_MIN gives 2147483648 without overflow; the
    // unsigned form reads the bits as uint32_t, so -1 gives 4294967295.
    uint64_t magnitude = isUnsigned ? static_cast<uint32_t>(value)
                                    : (negative ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(value))
                                                : static_cast<uint64_t>(value));
    return runField(buffer, limit, position, [&](Sink& s) {
        writeInteger(s, magnitude, negative, width, leftAlign, plus, space, minDigits);
    });
}

int32_t formatInt64(char* buffer, int32_t* position, int64_t value, bool isUnsigned, int32_t width, bool leftAlign,
                    bool plus, bool space, int32_t minDigits, int32_t limit) {
    bool negative = !isUnsigned && value < 0;
    uint64_t bits = static_cast<uint64_t>(value);
    // 0 - bits in unsigned arithmetic gives the magnitude even for INT64_MIN, which is
    // 9223372036854775808.
    uint64_t magnitude = negative ? uint64_t{0} - bits : bits;
    return runField(buffer, limit, position, [&](Sink& s) {
        writeInteger(s, magnitude, negative, width, leftAlign, plus, space, minDigits);
    });
}

int32_t formatHex(int32_t minDigits, int32_t* position, char* buffer, uint64_t value, int32_t width, bool leftAlign,
                  bool upperCase, bool prefix, int32_t limit) {
    char digits[24];
    int32_t nd = radixDigits(value, 4, upperCase, digits);
    return runField(buffer, limit, position, [&](Sink& s) {
        // Zero gets no 0x prefix; with minDigits 1 it prints as "0".
        writeDigitsField(s, prefix && value ? "0x" : "", digits, nd, minDigits, width, leftAlign);
    });
}

int32_t formatOctal(int32_t minDigits, char* buffer, int32_t* position, uint64_t value, int32_t width,
                    bool leftAlign, bool prefix, int32_t limit) {
    char digits[24];
    int32_t nd = radixDigits(value, 3, false, digits);
    return runField(buffer, limit, position, [&](Sink& s) {
        writeDigitsField(s, prefix && value ? "0" : "", digits, nd, minDigits, width, leftAlign);
    });
}

int32_t formatBinary(int32_t width, int32_t* position, char* buffer, uint64_t value, int32_t limit) {
    char digits[70];
    int32_t nd = radixDigits(value, 1, false, digits);
    return runField(buffer, limit, position, [&](Sink& s) {
        // Binary always uses minDigits 1 and right alignment, and gets no prefix for zero.
        writeDigitsField(s, value ? "0b" : "", digits, nd, 1, width, false);
    });
}

int32_t formatNumberAs(char* buffer, int32_t* position, int32_t precision, char letter, double x, int32_t limit) {
    bool integerLetter = letter == 'd' || letter == 'i' || letter == 'o' || letter == 'x' || letter == 'X';
    // For integer letters, infinity and NaN fall back to the general double form.
    if (integerLetter && !std::isfinite(x))
        return formatDouble(buffer, precision, 'g', 0, true, false, false, false, false, false, limit, x, position);
    switch (letter) {
    case 'd':
    case 'i': {
        // Rounded half up; the bound of 9.2e18 keeps the cast to int64_t in range.
        double r = std::floor(x + 0.5);
        if (r >= -9.2e18 && r <= 9.2e18)
            return formatInt64(buffer, position, static_cast<int64_t>(r), false, 0, false, false, false, 1, limit);
        // Beyond the 64-bit range the rounded value is written as a double.
        return formatDouble(buffer, 0, 'f', 0, true, false, false, false, false, false, limit, r, position);
    }
    case 'o':
        // o, x and X write the low 32 bits of the rounded value, so negative values wrap: -1 in
        // hex gives ffffffff.
        return formatOctal(1, buffer, position, roundedLow32(x), 0, false, false, limit);
    case 'x':
    case 'X':
        return formatHex(1, position, buffer, roundedLow32(x), 0, false, letter == 'X', false, limit);
    case 'e': case 'f': case 'g': case 'k': case 'n': case 'P':
        return formatDouble(buffer, precision, letter, 0, true, false, false, false, false, false, limit, x, position);
    // Upper-case letters map to their lower-case style with upperCase set; 'K' thus becomes 'k' in
    // upper case, not the 'K' style.
    case 'E': case 'F': case 'G': case 'K': case 'N':
        return formatDouble(buffer, precision, static_cast<char>(letter - 'A' + 'a'), 0, true, true, false, false,
                            false, false, limit, x, position);
    default:
        // An unknown letter writes nothing and returns 0.
        return 0;
    }
}

int32_t formatNumber(char* buffer, int32_t* position, const char* tmpl, int32_t templateLength, double x) {
    if (templateLength < 0) templateLength = textLength(tmpl);
    // Output is bounded by the fixed 20-byte limit; full sums the lengths the whole text would
    // have with unlimited room.
    const int32_t limit = kNumberTemplateBytes;
    int32_t full = 0;
    int32_t i = 0;
    auto literal = [&](char c) {
        // Literal bytes go through appendBytes, which keeps the last byte free; full counts each
        // one even when it is not stored.
        appendBytes(position, 1, buffer, &c, limit);
        ++full;
    };
    while (i < templateLength) {
        char c = tmpl[i++];
        if (c != '%') {
            literal(c);
            continue;
        }
        if (i < templateLength && tmpl[i] == '%') {
            ++i;
            literal('%');
            continue;
        }
        // Flags may appear in any order and may repeat; the first other character ends them.
        bool left = false, plus = false, alt = false, space = false, zero = false;
        for (; i < templateLength; ++i) {
            char f = tmpl[i];
            if (f == '-') left = true;
            else if (f == '+') plus = true;
            else if (f == '#') alt = true;
            else if (f == ' ') space = true;
            else break;
        }
        // A 0 right after the flags sets zero padding and is then read again as the first width
        // digit, where it adds nothing.
        if (i < templateLength && tmpl[i] == '0') zero = true;
        int32_t width = 0;
        while (i < templateLength && tmpl[i] >= '0' && tmpl[i] <= '9') {
            // Width digits stop growing the value once it reaches 1000.
            if (width < 1000) width = width * 10 + (tmpl[i] - '0');
            ++i;
        }
        // Without a precision, 3 is used; "%.d" sets it to 0.
        int32_t precision = 3;
        bool hasPrecision = false;
        if (i < templateLength && tmpl[i] == '.') {
            ++i;
            hasPrecision = true;
            precision = 0;
            while (i < templateLength && tmpl[i] >= '0' && tmpl[i] <= '9') {
                if (precision < 1000) precision = precision * 10 + (tmpl[i] - '0');
                ++i;
            }
        }
        // A template that ends inside a conversion stops the parse; the text already written
        // stays.
        if (i >= templateLength) break;
        char letter = tmpl[i++];
        switch (letter) {
        case 'd':
        case 'i':
        case 'u': {
            double r = std::floor(x + 0.5);
            // %d, %i and %u of a value beyond about 9.2e18 print 0; %u reads a negative value as
            // its 64-bit pattern.
            int64_t v = (r >= -9.2e18 && r <= 9.2e18) ? static_cast<int64_t>(r) : 0;
            // For integers the precision serves as the minimum digit count, so "%.3d" of 7 gives
            // "007".
            full += formatInt64(buffer, position, v, letter == 'u', width, left, plus, space,
                                hasPrecision ? precision : 1, limit);
            break;
        }
        case 'e': case 'f': case 'g': case 'k': case 'n': case 'p':
        case 'E': case 'F': case 'G': case 'K': case 'N': case 'P': {
            bool upper = letter >= 'A' && letter <= 'Z';
            char style = upper ? static_cast<char>(letter - 'A' + 'a') : letter;
            // Both 'p' and 'P' ask for the SI-prefix form.
            if (style == 'p') style = 'P';
            // 'P' keeps lower-case output, while 'E', 'G' and the other capitals set upperCase.
            // Zero padding takes effect only through alignRight, for right-aligned fields.
            full += formatDouble(buffer, precision, style, width, left, upper && letter != 'P', plus, space, zero,
                                 alt, limit, x, position);
            break;
        }
        case 'o':
            // Any precision, whatever its value, asks for at least 20 octal or hex digits; the
            // alternate flag adds the prefix.
            full += formatOctal(hasPrecision ? 20 : 1, buffer, position, roundedLow32(x), width, left, alt, limit);
            break;
        case 'x':
        case 'X':
            full += formatHex(hasPrecision ? 20 : 1, position, buffer, roundedLow32(x), width, left, letter == 'X',
                              alt, limit);
            break;
        // Unknown conversion letters are consumed and write nothing.
        default:
            break;
        }
    }
    return full;
}

}  // namespace kvx
