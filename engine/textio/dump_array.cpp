// The dump's text sink, its element writer (numbers that read back exactly)
// and the array writer with run compression.
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/context/status.h"
#include "engine/textio/dump.h"
#include "engine/textio/dump_writer.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/values/strings.h"
#include "engine/vm/exec_errors.h"

namespace kvx {
namespace dump {

// --- the text sink -----------------------------------------------------------------

Writer::Writer(EngineContext* ctx, int32_t fd, char16_t* buffer, int32_t capacity, int32_t* position)
    : ctx_(ctx), fd_(fd), buffer_(buffer), capacity_(capacity), position_(position) {}

// Called once at the start of each array. In buffer mode it fails with kDataOverflow when fewer
// than kValueMargin units remain; stream mode never fails here. The result tells the caller
// whether writing may go on.
bool Writer::startItem() {
    if (!streamMode() && capacity_ - *position_ < kValueMargin) fail(kDataOverflow);
    return ok();
}

// Tracks the output column: a newline (unit 10) resets it, any other unit adds one. writeRows uses
// the column to break lines. After any failure nothing is written, so callers can keep calling
// without checking each step.
void Writer::unit(char16_t u) {
    if (!ok()) return;
    if (u == 10) column_ = 0;
    else ++column_;
    if (!streamMode()) {
        // Buffer mode stops kTextMargin units short of capacity. With capacity 100 and a margin of
        // 10, only positions 0 to 89 take units.
        if (*position_ >= capacity_ - kTextMargin) {
            fail(kDataOverflow);
            return;
        }
        buffer_[(*position_)++] = u;
        return;
    }
    // Stream mode collects units in scratch_ and flushes it first when it is full. If that flush
    // fails, the unit is dropped.
    if (pending_ >= kScratchUnits && flush() != kOk) return;
    scratch_[pending_++] = u;
}

// After writing, the scratch is flushed early when it holds at least kFlushPending units or has
// less than kFlushRoom free. writeQuoted calls this with n 0 only to get that check.
void Writer::units(const char16_t* text, int32_t n) {
    for (int32_t i = 0; i < n && ok(); ++i) unit(text[i]);
    if (streamMode() && ok() && (pending_ >= kFlushPending || kScratchUnits - pending_ < kFlushRoom)) flush();
}

// Each byte is widened as unsigned, so bytes 128 to 255 become units 128 to 255, not negative
// values.
void Writer::text(const char* text, int32_t n) {
    if (!ok() || n <= 0) return;
    char16_t* to = nullptr;
    // Fast path: the whole text fits, so it is copied in one block and the end-of-write checks are
    // skipped.
    if (!streamMode() && *position_ + n <= capacity_ - kTextMargin) {
        to = buffer_ + *position_;
        *position_ += n;
    } else if (streamMode() && pending_ + n <= kScratchUnits) {
        to = scratch_ + pending_;
        pending_ += n;
    }
    // Text that does not fit as a whole goes through unit() one unit at a time. Buffer mode then
    // fails at the exact unit that overflows, and stream mode flushes in between.
    if (to == nullptr) {
        for (int32_t i = 0; i < n && ok(); ++i) unit(static_cast<uint8_t>(text[i]));
    } else {
        // The common case: the whole text fits.
        for (int32_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(text[i]);
        // The column becomes the count after the last newline. For "ab\ncd" (n 5, last 2) it is
        // 5-1-2 = 2; with no newline it grows by n.
        int32_t last = n - 1;
        while (last >= 0 && text[last] != 10) --last;
        column_ = last < 0 ? column_ + n : n - 1 - last;
    }
    if (streamMode() && ok() && (pending_ >= kFlushPending || kScratchUnits - pending_ < kFlushRoom)) flush();
}

void Writer::text(const char* text) { this->text(text, static_cast<int32_t>(std::strlen(text))); }

// Passing poll lets a user break stop long stream output at line ends.
void Writer::newline(bool poll) {
    unit(10);
    if (poll) pollBreak();
}

void Writer::pollBreak() {
    // Only stream output can be halted by a user break; buffer mode never polls.
    if (ok() && streamMode() && pollUserBreak(ctx_)) fail(kHalted);
}

// Encodes the pending units through the context's charset and writes the bytes to fd_. It returns
// the writer's status, which stays at the first failure. A final call also writes a trailing high
// surrogate.
int32_t Writer::flush(bool final) {
    if (!streamMode() || pending_ == 0 || !ok()) return status_;
    // A high surrogate waits for its partner in the next chunk.
    int32_t n = pending_;
    // For example, with 3 pending units and scratch_[2] = 0xD83D, two units are written, the
    // surrogate moves to scratch_[0] and pending_ becomes 1. A single pending unit is never held
    // back.
    const bool keepLast = !final && n > 1 && scratch_[n - 1] >= 0xD800 && scratch_[n - 1] <= 0xDBFF;
    if (keepLast) --n;
    // Room for four bytes per unit.
    char bytes[kScratchUnits * 4];
    int32_t length = 0;
    // An encoding failure is reported as kDataOverflow.
    if (!encodeCharsetText(ctx_, n, scratch_, 0, bytes, static_cast<int32_t>(sizeof bytes), &length)) {
        fail(kDataOverflow);
        return status_;
    }
    // Nothing is written when encoding yields no bytes.
    const int32_t st = length > 0 ? writeText(ctx_, fd_, bytes, length) : kOk;
    if (st != kOk) {
        fail(st);
        return status_;
    }
    if (keepLast) scratch_[0] = scratch_[n];
    pending_ -= n;
    return status_;
}

// Lets a caller write straight into the buffer. The room it reports already excludes the text
// margin, and stream mode offers none.
char16_t* Writer::directRoom(int32_t* capacity) {
    if (streamMode()) {
        *capacity = 0;
        return nullptr;
    }
    *capacity = capacity_ - kTextMargin - *position_;
    return buffer_ + *position_;
}

// Call this after writing n units at directRoom(). It rescans them for newlines to keep the column
// right. There is no bound check here, so n must stay within the room reported.
void Writer::advanceDirect(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (buffer_[*position_ + i] == 10) column_ = 0;
        else ++column_;
    }
    *position_ += n;
}

// --- numbers -----------------------------------------------------------------------

namespace {

// The number a text reads back as through the compiler's literal reader
// (the sign is the unary minus, which is exact).
double readBack(const char* text, int32_t length) {
    double value = 0;
    const auto result = std::from_chars(text, text + length, value, std::chars_format::general);
    // When the literal is out of range, the parsed value is not used. A negative exponent reads as
    // 0, anything else as infinity, and a leading minus flips the sign: "1e-400" gives 0 and
    // "-1e400" gives -inf.
    if (result.ec == std::errc::result_out_of_range) {
        const char* e = text;
        while (e < text + length && *e != 'e' && *e != 'E') ++e;
        const bool negativeExponent = e + 1 < text + length && e[1] == '-';
        const bool negative = length > 0 && text[0] == '-';
        value = negativeExponent ? 0.0 : __builtin_inf();
        if (negative) value = -value;
    }
    return value;
}

// For single, both sides are rounded to float. A text that reads to a different double but the
// same float still counts as a match.
bool readsBackAs(const char* text, int32_t length, double x, bool single) {
    const double v = readBack(text, length);
    return single ? static_cast<float>(v) == static_cast<float>(x) : v == x;
}

// Lays out significant digits d[0..n) with decimal exponent E the way the
// general style chooses its form: exponent form at magnitudes of 2e9 and
// above or below 0.1, else fixed.
int32_t layoutDigits(char* out, bool negative, const char* d, int32_t n, int32_t E, double magnitude) {
    // Examples: digits "12345" with E 2 give "123.45", digits "25" with E -1 give "0.25", and
    // digits "5" with E -2 (0.05) give "5e-2".
    int32_t p = 0;
    if (negative) out[p++] = '-';
    while (n > 1 && d[n - 1] == '0') --n;
    const bool exponentForm = magnitude >= 2e9 || magnitude < 0.1;
    if (exponentForm) {
        out[p++] = d[0];
        if (n > 1) {
            out[p++] = '.';
            for (int32_t i = 1; i < n; ++i) out[p++] = d[i];
        }
        out[p++] = 'e';
        if (E < 0) out[p++] = '-';
        // The exponent has no plus sign and no leading zeros, so it prints "5e-2", not "5e-02".
        const auto r = std::to_chars(out + p, out + p + 8, E < 0 ? -E : E);
        return static_cast<int32_t>(r.ptr - out);
    }
    if (E < 0) {
        out[p++] = '0';
        out[p++] = '.';
        for (int32_t i = 0; i < -E - 1; ++i) out[p++] = '0';
        for (int32_t i = 0; i < n; ++i) out[p++] = d[i];
        return p;
    }
    // The integer part is padded with zeros when the digits run out: digits "12" with E 3 give
    // "1200".
    for (int32_t i = 0; i <= E; ++i) out[p++] = i < n ? d[i] : '0';
    if (n > E + 1) {
        out[p++] = '.';
        for (int32_t i = E + 1; i < n; ++i) out[p++] = d[i];
    }
    return p;
}

// Splits scientific text "d.ddde[+-]XX" into digits and exponent.
int32_t splitScientific(const char* s, const char* end, char* digits, int32_t* exponent) {
    // The sign and the point are skipped. For example, "-1.25e-03" gives digits "125" and exponent
    // -3.
    int32_t n = 0;
    const char* p = s;
    if (p < end && *p == '-') ++p;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    int32_t e = 0;
    if (p < end) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        for (; p < end; ++p) e = e * 10 + (*p - '0');
        if (negative) e = -e;
    }
    *exponent = e;
    return n;
}

// The most significant digits a general-style text at precision P can
// hold for a number of decimal exponent E (fraction digits count toward P).
int32_t generalTextDigits(double magnitude, int32_t E, int32_t P) {
    // This bound only decides whether the general text is worth trying; formatDumpNumber checks
    // the read back either way. For example, 123.4 at P 15 gives 2+2+15 = 19.
    if (magnitude >= 2e9 || magnitude < 0.1) return P + 1;
    return E >= 0 ? E + 2 + P : P;
}

// Formats in the general ('g') style through formatDoubleStored and returns the position it
// reached.
int32_t generalText(char* buffer, int32_t limit, double x, int32_t P) {
    int32_t position = 0;
    formatDoubleStored(buffer, P, 'g', limit, x, &position);
    return position;
}

}  // namespace

}  // namespace dump

int32_t formatDumpNumber(char* buffer, int32_t limit, double x, int32_t precision, bool single) {
    using namespace dump;
    // Single elements always use 7 digits for the general text, whatever precision is asked.
    const int32_t P = single ? 7 : precision;
    // These cases take the general text directly: rounded precisions, inf, NaN, both zeros, and a
    // limit under 40, which layoutDigits could outgrow.
    if (precision < kExactDumpPrecision || !std::isfinite(x) || x == 0 || limit < 40)
        return generalText(buffer, limit, x, P);
    const double magnitude = std::fabs(x);
    char digits[32];
    int32_t exponent = 0, n = 0;
    if (!single) {
        // The shortest digits that read back; the general-style text is kept
        // when it reads back too (it can only when it has room for as many).
        char sci[40];
        // Scientific form without a precision gives the shortest digits that read back to x.
        const auto r = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
        n = splitScientific(sci, r.ptr, digits, &exponent);
        // For example, 0.1 has digits "1", and its general text "0.1" reads back, so it is kept. A
        // number whose shortest digits exceed the bound skips straight to layoutDigits.
        if (n <= generalTextDigits(magnitude, exponent, P)) {
            const int32_t length = generalText(buffer, limit, x, P);
            if (readsBackAs(buffer, length, x, false)) return length;
        }
        return layoutDigits(buffer, x < 0, digits, n, exponent, magnitude);
    }
    // Single first tries the 7-digit general text. If that fails, it tries 1 to 9 significant
    // digits of the float and takes the first that reads back as the same float. The 9-digit text
    // is returned in any case.
    const int32_t length = generalText(buffer, limit, x, P);
    if (readsBackAs(buffer, length, x, true)) return length;
    const float f = static_cast<float>(x);
    for (int32_t count = 1; count <= 9; ++count) {
        char sci[40];
        const auto r = std::to_chars(sci, sci + sizeof sci, f, std::chars_format::scientific, count - 1);
        n = splitScientific(sci, r.ptr, digits, &exponent);
        const int32_t written = layoutDigits(buffer, x < 0, digits, n, exponent, magnitude);
        if (readsBackAs(buffer, written, x, true) || count == 9) return written;
    }
    return 0;
}

namespace dump {
namespace {

// An Item stops adding one byte short of this size, and longer additions are cut off.
constexpr int32_t kItemBytes = 192;

double realAt(const ArraySpec& a, const void* data, int64_t i) {
    return a.kind == ArrayKind::Single ? static_cast<const float*>(data)[i] : static_cast<const double*>(data)[i];
}

// Integer element i as a 64-bit pattern (sign- or zero-extended).
int64_t integerAt(const ArraySpec& a, int64_t i) {
    const void* d = a.real;
    switch (a.bytes) {
        case 1: return a.isUnsigned ? int64_t{static_cast<const uint8_t*>(d)[i]} : static_cast<const int8_t*>(d)[i];
        case 2:
            return a.isUnsigned ? int64_t{static_cast<const uint16_t*>(d)[i]} : static_cast<const int16_t*>(d)[i];
        case 4:
            return a.isUnsigned ? int64_t{static_cast<const uint32_t*>(d)[i]} : static_cast<const int32_t*>(d)[i];
        default: return static_cast<const int64_t*>(d)[i];
    }
}

const char* integerClassName(int32_t bytes, bool isUnsigned) {
    switch (bytes) {
        case 1: return isUnsigned ? "uint8" : "int8";
        case 2: return isUnsigned ? "uint16" : "int16";
        case 4: return isUnsigned ? "uint32" : "int32";
        default: return isUnsigned ? "uint64" : "int64";
    }
}

// Holds the text of one compressed element or run before it goes to the writer as a single block.
struct Item {
    char text[kItemBytes];
    int32_t length = 0;
    void add(const char* s) {
        while (*s && length + 1 < kItemBytes) text[length++] = *s++;
    }
    void add(const char* s, int32_t n) {
        for (int32_t i = 0; i < n && length + 1 < kItemBytes; ++i) text[length++] = s[i];
    }
    void number(double x, int32_t precision, bool single) {
        // The room left is the limit, so a nearly full item gets the general text.
        length += formatDumpNumber(text + length, kItemBytes - length, x, precision, single);
    }
    void count(int64_t n) {
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, n);
        add(digits, static_cast<int32_t>(r.ptr - digits));
    }
};

// The text of an integer element, with the class suffix when the class has
// no wrapper (8-byte classes and scalars).
void integerText(Item& item, const ArraySpec& a, int64_t value, bool suffix) {
    // The class suffix follows the digits directly, so 5 becomes "5int64".
    int32_t position = item.length;
    formatInt64(item.text, &position, value, a.isUnsigned, 0, true, false, false, 1, kItemBytes);
    item.length = position;
    if (suffix) item.add(integerClassName(a.bytes, a.isUnsigned));
}

// The text of a double or single element (complex when im is given).
void floatText(Item& item, const ArraySpec& a, double re, const double* im, int32_t precision) {
    const bool single = a.kind == ArrayKind::Single;
    if (im == nullptr) {
        item.number(re, precision, single);
        return;
    }
    // The imaginary part is written when it is NaN or nonzero; at rounded
    // precisions only where adding it changes the real part.
    const double y = *im;
    // At precision 10, re 1e20 with y 1 drops the imaginary part because re + y == re. From
    // precision 15 on, any nonzero y is written, and NaN always is.
    const bool written = std::isnan(y) || (y != 0 && (precision >= kExactDumpPrecision || re + y != re));
    if (!written) {
        item.number(re, precision, single);
        return;
    }
    // Used for infinite or NaN imaginary parts, as in "complex(3,Inf)".
    if (!std::isfinite(y)) {
        // "3+infj" would read as a name.
        item.add("complex(");
        item.number(re, precision, single);
        item.add(",");
        item.number(y, precision, single);
        item.add(")");
        return;
    }
    // The sign is written separately from the magnitude: re 3 with y -4 gives "3-4j".
    item.number(re, precision, single);
    item.add(y > 0 ? "+" : "-");
    item.number(std::fabs(y), precision, single);
    item.add("j");
}

// Rule 3 check: the range start:stop built by repeated addition gives
// exactly the m elements from j. Returns how many leading elements it
// reproduces when the count matches, else 0.
bool rangeReproduces(const ArraySpec& a, int64_t j, int64_t m, const char* startText, int32_t startLength,
                     const char* stopText, int32_t stopLength) {
    // The endpoints are read back from their printed texts, as the compiler will see them, not
    // taken from the array.
    const bool single = a.kind == ArrayKind::Single;
    double start = readBack(startText, startLength);
    double stop = readBack(stopText, stopLength);
    if (single) {
        start = static_cast<float>(start);
        stop = static_cast<float>(stop);
    }
    // This is the element count of start:stop with step 1. It must equal m, or the range would
    // make a different number of elements.
    const double q = (stop - start + 1) / 1;
    // The quotient is nudged up slightly, so a count just below a whole number still floors to it.
    const double t = std::floor(q * (1.0 + 1000 * 2.220446049250313e-16));
    if (!(t == static_cast<double>(m))) return false;
    double v = start;
    // The range is rebuilt by repeated addition and compared element by element, as floats for
    // single.
    for (int64_t k = 0; k < m; ++k, v += 1) {
        const double e = realAt(a, a.real, j + k);
        if (single ? static_cast<float>(v) != static_cast<float>(e) : v != e) return false;
    }
    return true;
}

// One compressed item of a double or single row from position j (count
// elements consumed).
int64_t floatItem(Item& item, const ArraySpec& a, int64_t base, int64_t j, int64_t L, int32_t precision) {
    // Rules are tried in order: zero run, equal run, range, then the lone element. The return
    // value is how many elements were consumed, always at least one.
    const bool single = a.kind == ArrayKind::Single;
    auto re = [&](int64_t k) { return realAt(a, a.real, base + k); };
    auto im = [&](int64_t k) { return a.imaginary ? realAt(a, a.imaginary, base + k) : 0.0; };
    auto isZero = [&](int64_t k) { return re(k) == 0 && im(k) == 0; };
    // 1. A run of five or more zeros.
    if (j + 5 < L && isZero(j)) {
        int64_t n = 1;
        while (j + n < L && isZero(j + n)) ++n;
        if (n >= 5) {
            item.add("zeros(1,");
            item.count(n);
            item.add(")");
            return n;
        }
    }
    const double x = re(j);
    if (a.imaginary == nullptr) {
        // 2. A run of equal elements.
        if (j + 3 < L && !std::isnan(x) && re(j + 1) == x) {
            int64_t n = 2;
            while (j + n < L && re(j + n) == x) ++n;
            // A run of ones needs five or more elements; any other value needs three. For example,
            // [2 2 2 5] gives "2*ones(1,3)".
            if (n > 4 || (n > 2 && x != 1)) {
                if (x == 0) {
                    item.add("zeros(1,");
                } else if (x == 1) {
                    item.add("ones(1,");
                } else {
                    item.number(x, precision, single);
                    item.add("*ones(1,");
                }
                item.count(n);
                item.add(")");
                return n;
            }
        }
        // 3. A range x:x+n-1 that the range operator reproduces.
        if (j + 2 < L && std::fabs(x) * 0x1p-52 < 0.1) {
            // Counts the elements that step by exactly one: 3 4 5 6 9 gives n 4.
            int64_t n = 1;
            while (j + n < L && re(j + n) == x + static_cast<double>(n)) ++n;
            // Candidates shrink until a printed range reproduces its elements or fewer than three
            // remain.
            while (n > 2) {
                Item start, stop;
                start.number(x, precision, single);
                stop.number(x + static_cast<double>(n - 1), precision, single);
                if (rangeReproduces(a, base + j, n, start.text, start.length, stop.text, stop.length)) {
                    item.add(start.text, start.length);
                    item.add(":");
                    item.add(stop.text, stop.length);
                    return n;
                }
                // Keep the leading part that repeated addition reproduces.
                const double s0 = single ? static_cast<float>(readBack(start.text, start.length))
                                         : readBack(start.text, start.length);
                double v = s0;
                int64_t m = 0;
                for (; m < n; ++m, v += 1) {
                    const double e = re(j + m);
                    if (single ? static_cast<float>(v) != static_cast<float>(e) : v != e) break;
                }
                // If all n elements matched but the count test failed, one element is dropped;
                // otherwise n is cut to the matched prefix.
                n = m < n ? m : n - 1;
            }
        }
    }
    // 6. The element alone.
    const double y = im(j);
    floatText(item, a, x, a.imaginary ? &y : nullptr, precision);
    return 1;
}

// An 8-byte element that converts to double and back unchanged.
bool survivesDouble(int64_t x, bool isUnsigned) {
    // The upper-bound tests keep the cast back to an integer in range. For example, int64 2^53+1
    // does not survive.
    if (isUnsigned) {
        const double d = static_cast<double>(static_cast<uint64_t>(x));
        return d < 0x1p64 && static_cast<uint64_t>(d) == static_cast<uint64_t>(x);
    }
    const double d = static_cast<double>(x);
    return d < 0x1p63 && static_cast<int64_t>(d) == x;
}

int64_t integerItem(Item& item, const ArraySpec& a, int64_t base, int64_t j, int64_t L, bool suffix) {
    auto at = [&](int64_t k) { return integerAt(a, base + k); };
    const int64_t x = at(j);
    int64_t n = 1;
    while (j + n < L && at(j + n) == x) ++n;
    // An 8-byte row has no class wrapper, and its class does not survive
    // arithmetic with double runs: such a run gets a wrapper of its own, and
    // only when its value converts to double and back unchanged.
    const bool eightBytes = a.bytes == 8;
    // An 8-byte run is compressed only when its value survives double conversion; other integer
    // runs always are once they reach five.
    if (n >= 5 && (!eightBytes || survivesDouble(x, a.isUnsigned))) {
        if (eightBytes) {
            item.add(integerClassName(a.bytes, a.isUnsigned));
            item.add("(");
        }
        if (x == 0) {
            item.add("zeros(1,");
        } else if (x == 1) {
            item.add("ones(1,");
        } else {
            integerText(item, a, x, false);
            item.add("*ones(1,");
        }
        item.count(n);
        // Closes both the ones call and the class wrapper, as in "int64(7*ones(1,5))".
        item.add(eightBytes ? "))" : ")");
        return n;
    }
    integerText(item, a, x, suffix);
    return 1;
}

// Every run of two or more is compressed, and a single element stays plain: 1 1 0 gives
// "true(1,2),false".
int64_t logicalItem(Item& item, const ArraySpec& a, int64_t base, int64_t j, int64_t L) {
    const auto* d = static_cast<const uint8_t*>(a.real) + base;
    const bool x = d[j] != 0;
    int64_t n = 1;
    while (j + n < L && (d[j + n] != 0) == x) ++n;
    item.add(x ? "true" : "false");
    if (n > 1) {
        item.add("(1,");
        item.count(n);
        item.add(")");
    }
    return n;
}

// The rows of a numeric or logical matrix, without brackets.
void writeRows(Writer& w, const ArraySpec& a, bool singleLine, int32_t precision, bool suffix) {
    for (int64_t r = 0; r < a.rows && w.ok(); ++r) {
        if (r > 0) {
            // Rows are separated by "; " in single-line mode, otherwise by a newline that also
            // polls for a break.
            if (singleLine) w.text("; ");
            else w.newline(true);
        }
        // Row r starts at element r*cols, so the data is laid out row after row.
        const int64_t base = r * a.cols;
        for (int64_t j = 0; j < a.cols && w.ok();) {
            Item item;
            int64_t n = 1;
            switch (a.kind) {
                case ArrayKind::Double:
                case ArrayKind::Single: n = floatItem(item, a, base, j, a.cols, precision); break;
                case ArrayKind::Integer: n = integerItem(item, a, base, j, a.cols, suffix); break;
                default: n = logicalItem(item, a, base, j, a.cols); break;
            }
            j += n;
            // The comma goes into the item, so the item and its comma reach the writer as one
            // block.
            if (j < a.cols) item.add(",", 1);
            w.text(item.text, item.length);
            // A line break is placed only between items, once the column passes kLineBreakColumn.
            if (j < a.cols && !singleLine && w.column() > kLineBreakColumn) w.newline(true);
        }
    }
}

// Units the target cannot carry: lone surrogates under an encoder, units
// above 255 without one.
bool needsUnitEscape(const EngineContext* ctx, const char16_t* text, int64_t i, int64_t n) {
    const char16_t u = text[i];
    // Without an encoder, every unit above 255 is escaped. With one, only surrogates lacking their
    // partner are escaped.
    if (ctx->encoder == nullptr) return u > 255;
    if (u >= 0xD800 && u <= 0xDBFF) return !(i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF);
    if (u >= 0xDC00 && u <= 0xDFFF) return !(i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
    return false;
}

}  // namespace

void writeQuoted(Writer& w, const char16_t* text, int64_t n) {
    static const char kHex[] = "0123456789abcdef";
    w.unit('\'');
    for (int64_t i = 0; i < n && w.ok(); ++i) {
        const char16_t u = text[i];
        const char* escape = nullptr;
        switch (u) {
            case 7: escape = "\\a"; break;
            case 8: escape = "\\b"; break;
            case 9: escape = "\\t"; break;
            case 10: escape = "\\n"; break;
            case 11: escape = "\\v"; break;
            case 12: escape = "\\f"; break;
            case 13: escape = "\\r"; break;
            case 39: escape = "\\'"; break;
            case 92: escape = "\\\\"; break;
            default: break;
        }
        if (escape != nullptr) {
            w.text(escape, 2);
        } else if (u < 32 || u == 127) {
            const char hex[4] = {'\\', 'x', kHex[u >> 4], kHex[u & 15]};
            w.text(hex, 4);
        } else if (needsUnitEscape(w.ctx(), text, i, n)) {
            const char hex[6] = {'\\', 'u', kHex[u >> 12], kHex[(u >> 8) & 15], kHex[(u >> 4) & 15], kHex[u & 15]};
            w.text(hex, 6);
        } else {
            w.unit(u);
        }
    }
    w.unit('\'');
    // Writes nothing; it only runs the early-flush check.
    w.units(nullptr, 0);
}

void writeArray(Writer& w, const ArraySpec& a, bool singleLine, int32_t precision) {
    if (!w.startItem()) return;
    const int64_t numel = a.rows * a.cols;
    if (a.kind == ArrayKind::Char) {
        const auto* text = static_cast<const char16_t*>(a.real);
        // A text of at most one row is a single quoted string, including the empty ''.
        if (a.rows <= 1) {
            writeQuoted(w, text, numel);
            return;
        }
        // A multi-row char array puts each row in quotes on its own line inside brackets.
        w.unit('[');
        for (int64_t r = 0; r < a.rows && w.ok(); ++r) {
            if (r > 0) w.newline(true);
            writeQuoted(w, text + r * a.cols, a.cols);
        }
        w.text("]");
        return;
    }
    const bool isInteger = a.kind == ArrayKind::Integer;
    const bool eightBytes = isInteger && a.bytes == 8;
    if (numel == 0) {
        if (a.kind == ArrayKind::Double) {
            // A 0x0 double prints as "[]", and any other empty shape as zeros: 0x3 gives
            // "zeros(0,3)".
            if (a.rows == 0 && a.cols == 0) {
                w.text("[]");
            } else {
                // Keeps the shape of an empty matrix that is not 0-by-0.
                Item item;
                item.add("zeros(");
                item.count(a.rows);
                item.add(",");
                item.count(a.cols);
                item.add(")");
                w.text(item.text, item.length);
            }
            return;
        }
        // Other empty arrays become the class name applied to [], as in "int16([])".
        w.text(a.kind == ArrayKind::Logical ? "logical"
               : a.kind == ArrayKind::Single ? "single"
                                             : integerClassName(a.bytes, a.isUnsigned));
        w.text("([])");
        return;
    }
    const bool scalar = numel == 1;
    // Class wrappers and suffixes.
    const char* wrapper = nullptr;
    // A non-scalar int16 row [1 2] becomes "int16([1,2])". The integer wrapper is the bare class
    // name, so its "(" is added below.
    if (!scalar && a.kind == ArrayKind::Single) wrapper = "single(";
    if (!scalar && isInteger && !eightBytes) wrapper = integerClassName(a.bytes, a.isUnsigned);
    // Suffixes go on integer scalars and on the elements of 8-byte arrays, which have no wrapper.
    const bool suffix = isInteger && (scalar || eightBytes);
    // A complex single scalar keeps its class only inside the wrapper:
    // "3-4jsingle" is a double minus a single, which gives a double.
    if (a.kind == ArrayKind::Single && scalar && a.imaginary != nullptr) wrapper = "single(";
    if (wrapper != nullptr) {
        w.text(wrapper);
        if (isInteger) w.text("(", 1);
    }
    // Buffering is set to 1 around the rows and back to 0 afterwards. The reset happens even after
    // a failure, since neither call checks ok().
    const bool interrupt = w.streamMode() && !scalar;
    if (interrupt) setStreamBuffering(w.ctx(), w.fd(), 1);
    if (!scalar) w.text("[", 1);
    writeRows(w, a, singleLine, precision, suffix);
    if (!scalar) w.text("]", 1);
    if (interrupt) setStreamBuffering(w.ctx(), w.fd(), 0);
    if (wrapper != nullptr) w.text(")", 1);
    else if (a.kind == ArrayKind::Single && scalar) w.text("single");
}

}  // namespace dump

int32_t dumpArrayAsSource(EngineContext* ctx, char16_t* buffer, int32_t capacity, int32_t* position, int32_t fd,
                          const void* real, const void* imaginary, int32_t rows, int32_t cols, bool isDouble,
                          bool isSingle, bool isChar, bool isLogical, int32_t elementBytes, bool isUnsigned,
                          bool singleLine, int32_t precision) {
    using namespace dump;
    ArraySpec a;
    // When several flags are set, the first in this order wins, isDouble first.
    a.kind = isDouble    ? ArrayKind::Double
             : isSingle  ? ArrayKind::Single
             : isChar    ? ArrayKind::Char
             : isLogical ? ArrayKind::Logical
                         : ArrayKind::Integer;
    a.real = real;
    // An imaginary part is ignored for char, logical and integer arrays.
    a.imaginary = (isDouble || isSingle) ? imaginary : nullptr;
    // Negative sizes are treated as 0, which gives an empty array.
    a.rows = rows < 0 ? 0 : rows;
    a.cols = cols < 0 ? 0 : cols;
    a.bytes = elementBytes;
    a.isUnsigned = isUnsigned;
    // Any other element size is rejected before anything is written.
    if (a.kind == ArrayKind::Integer && elementBytes != 1 && elementBytes != 2 && elementBytes != 4 &&
        elementBytes != 8)
        return kWrongType;
    Writer w(ctx, fd, buffer, capacity, position);
    writeArray(w, a, singleLine, precision);
    // The final flush also writes a held-back high surrogate. The status returned is the first
    // failure or kOk.
    w.flush(true);
    return w.status();
}

}  // namespace kvx
