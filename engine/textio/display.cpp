// Value display: dispatch by kind, matrices, typed arrays page by page,
// containers and their short entries, type summaries, statement echo, and
// the disp and format built-ins.
#include "engine/textio/display.h"

#include <cmath>
#include <cstring>

#include "engine/context/symbols.h"
#include "engine/services/tables.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "engine/vm/frames.h"

namespace kvx {
namespace {

// reserve() writes the line out once the bytes left after the field would be under this margin.
// Example: with 1000 bytes, pos 960 and a 20-byte field, 40 is under 20 + 30, so the line is
// flushed first.
constexpr int32_t kLineFlushMargin = 30;     // write out when the line comes this close to the end
// writeSummary writes nothing when less room than this is left. It also stops listing dimensions
// with "x..." at this point, so the class word and "array" still fit.
constexpr int32_t kSummaryMinimumRoom = 20;  // a type summary needs this much room
// writeContainer shows only the kind word when the whole buffer is smaller than this.
constexpr int32_t kContainerMinimumRoom = 100;
// showNamedValue builds "name =" in a buffer of this many characters plus one. Names are cut to
// two fewer than this to leave room for " =".
constexpr int32_t kMaxHeaderChars = 35;
// writeEntry quotes a char value inline only when it has at most one row and at most this many
// characters. Longer ones get a type summary.
constexpr int32_t kMaxQuotedChars = 20;  // char rows up to this length are shown in entries

// The line buffer over the free data-stack space.
class Line {
public:
    // The buffer is whatever free data-stack space getFreeDataSpace reports. Its size is clamped
    // to 0..2^30 so positions fit in int32 arithmetic.
    Line(EngineContext* ctx, int32_t fd) : ctx_(ctx), fd_(fd) {
        int64_t bytes = 0;
        void* p = nullptr;
        getFreeDataSpace(ctx, &bytes, &p);
        if (bytes > (int64_t{1} << 30)) bytes = int64_t{1} << 30;
        if (bytes < 0) bytes = 0;
        buf_ = static_cast<char*>(p);
        size_ = static_cast<int32_t>(bytes);
    }

    EngineContext* ctx() const { return ctx_; }
    int32_t status() const { return status_; }
    bool ok() const { return status_ == kOk; }
    char* buf() { return buf_; }
    int32_t size() const { return size_; }
    int32_t* pos() { return &pos_; }
    int32_t room() const { return size_ - pos_; }
    int32_t bufferSize() const { return size_; }

    // Only the first failure is kept. Later calls are ignored, so status() reports the error that
    // stopped the output.
    void fail(int32_t status) {
        if (status_ == kOk) status_ = status;
    }
    // pos is reset even when nothing is written. After a failure, further text is dropped and the
    // buffer is reused instead of growing.
    void flush() {
        if (ok() && pos_ > 0) fail(writeText(ctx_, fd_, buf_, pos_));
        pos_ = 0;
    }
    // Makes room for a field of n bytes, writing the line out when it comes
    // within the margin of the buffer's end.
    void reserve(int32_t n) {
        if (n < 0) n = 0;
        // The comparison is done in 64 bits, so a large n cannot overflow the sum with the margin.
        if (static_cast<int64_t>(size_) - pos_ < kLineFlushMargin + int64_t{n}) flush();
    }
    void text(const char* s) {
        int32_t n = textLength(s);
        reserve(n);
        appendBytes(&pos_, n, buf_, s, size_);
    }
    void character(char c) {
        reserve(1);
        appendBytes(&pos_, 1, buf_, &c, size_);
    }
    void bytes(const char* s, int32_t n) {
        reserve(n);
        appendBytes(&pos_, n, buf_, s, size_);
    }
    // One 16-bit character through the host's encoder (the low byte without one).
    int32_t wide(const char16_t* text, int32_t available) {
        reserve(8);
        if (ctx_->encoder) {
            int32_t used = ctx_->encoder(text, available, reinterpret_cast<uint8_t*>(buf_), &pos_, size_ - 1);
            return used > 0 ? used : 1;
        }
        const char c = static_cast<char>(text[0] & 0xFF);
        appendBytes(&pos_, 1, buf_, &c, size_);
        return 1;
    }
    // The buffered text is flushed before the newline is written, so it comes first. The cancel
    // test runs once per line. Setting kHalted makes every loop that checks line.ok() stop at the
    // next row.
    void newline() {
        flush();
        if (!ok()) return;
        fail(writeNewline(ctx_, fd_));
        if (ok() && ctx_->cancelTest && ctx_->cancelTest(ctx_->cancelUser)) fail(kHalted);
    }

private:
    EngineContext* ctx_;
    int32_t fd_;
    char* buf_ = nullptr;
    int32_t size_ = 0;
    int32_t pos_ = 0;
    int32_t status_ = kOk;
};

// A value in stack or record form.
struct ValueRef {
    // Kind flags, used by isPlainMatrixFlags, isBlockFlags and isContainerFlags.
    int32_t flags;
    // Size in 64-bit cells of data.
    int32_t size;
    // Meaning depends on the kind: the column count for plain matrices (see plainShape), the
    // subtype for blocks, and the subtype or class id for containers.
    int32_t third;
    uint64_t* data;
};

// depth counts from the top of the stack, where 0 is the top value.
ValueRef stackValue(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    return {d->flags, d->size, d->third, valueData(ctx, depth)};
}

ValueRef recordValue(ElementRecord* r) { return {r->flags, r->size, r->third, r->data()}; }

// A typed value needs at least one cell, for its header.
bool isTypedValue(const ValueRef& v) {
    return isBlockFlags(v.flags) && isTypedSubtype(v.third) && v.size >= 1;
}

// Shape and elements of a typed array value; false when the header is broken.
struct TypedInfo {
    int32_t code;
    int32_t subtype;
    int32_t ndims;
    const int32_t* dims;
    int64_t numel;
    const void* elements;
};

// The header is checked before anything is read. ndims must be 2..kMaxDims, the header cells must
// fit in v.size, and every dimension must be non-negative. The running element count is checked
// against kMaxPlainDoubles after each multiply. The element data must also fit after the header.
// Example: a 2x3 header gives numel 6, with elements starting right after typedHeaderCells(2)
// cells.
bool typedInfo(const ValueRef& v, TypedInfo* t) {
    if (!isTypedValue(v)) return false;
    const auto* h = reinterpret_cast<const TypedArrayHeader*>(v.data);
    if (h->ndims < 2 || h->ndims > kMaxDims || typedHeaderCells(h->ndims) > v.size) return false;
    int64_t numel = 1;
    for (int32_t i = 0; i < h->ndims; ++i) {
        if (h->dims()[i] < 0) return false;
        numel *= h->dims()[i];
        if (numel > kMaxPlainDoubles) return false;
    }
    // A negative cell count from elementDataCells is rejected along with data that overruns the
    // value.
    const int64_t cells = elementDataCells(h->code, numel);
    if (cells < 0 || typedHeaderCells(h->ndims) + cells > v.size) return false;
    t->code = h->code;
    t->subtype = v.third;
    t->ndims = h->ndims;
    t->dims = h->dims();
    t->numel = numel;
    t->elements = v.data + typedHeaderCells(h->ndims);
    return true;
}

// Rows and columns of a plain double matrix.
void plainShape(const ValueRef& v, int32_t* rows, int32_t* cols) {
    *cols = v.third > 0 ? v.third : 0;
    // Complex plain matrices hold a real half and then an imaginary half, so the row count is
    // halved. Example: size 12 with third 3 gives 4, which halves to 2 rows of 3 columns.
    int64_t r = *cols > 0 ? v.size / *cols : 0;
    if (v.flags & kFlagComplex) r /= 2;
    *rows = static_cast<int32_t>(r);
}

// The low four bits of a code give the element width in bytes (1, 2, 4 or 8). The integer page
// derives its field widths and bit masks from this.
int32_t elementBytes(int32_t code) { return code & 0x0F; }

// A typed element as a double / as exact 64-bit integer.
double typedNumber(const TypedInfo& t, int64_t i) {
    // Every element is widened to double, so 64-bit integers beyond 2^53 are rounded. For complex
    // codes, index i reads the real half. Codes not listed give 0.
    const void* p = t.elements;
    switch (t.code) {
    case kCodeDouble: case kCodeDoubleComplex: return static_cast<const double*>(p)[i];
    case kCodeSingle: case kCodeSingleComplex: return static_cast<const float*>(p)[i];
    case kCodeInt8: return static_cast<const int8_t*>(p)[i];
    case kCodeUint8: return static_cast<const uint8_t*>(p)[i];
    case kCodeInt16: return static_cast<const int16_t*>(p)[i];
    case kCodeUint16: return static_cast<const uint16_t*>(p)[i];
    case kCodeInt32: return static_cast<const int32_t*>(p)[i];
    case kCodeUint32: return static_cast<const uint32_t*>(p)[i];
    case kCodeInt64: return static_cast<double>(static_cast<const int64_t*>(p)[i]);
    case kCodeUint64: return static_cast<double>(static_cast<const uint64_t*>(p)[i]);
    default: return 0;
    }
}

// Integer element: its value (signed) or bits (unsigned).
uint64_t typedBits(const TypedInfo& t, int64_t i, bool* negative) {
    // Signedness comes from the kCodeUnsigned bit. Signed values are sign-extended into the
    // returned 64 bits. Example: int8 -3 returns all ones except the low bits ...FD, and sets
    // *negative. Non-integer codes return 0.
    const void* p = t.elements;
    int64_t s = 0;
    uint64_t u = 0;
    bool isSigned = (t.code & kCodeUnsigned) == 0;
    switch (t.code) {
    case kCodeInt8: s = static_cast<const int8_t*>(p)[i]; break;
    case kCodeUint8: u = static_cast<const uint8_t*>(p)[i]; break;
    case kCodeInt16: s = static_cast<const int16_t*>(p)[i]; break;
    case kCodeUint16: u = static_cast<const uint16_t*>(p)[i]; break;
    case kCodeInt32: s = static_cast<const int32_t*>(p)[i]; break;
    case kCodeUint32: u = static_cast<const uint32_t*>(p)[i]; break;
    case kCodeInt64: s = static_cast<const int64_t*>(p)[i]; break;
    case kCodeUint64: u = static_cast<const uint64_t*>(p)[i]; break;
    default: break;
    }
    *negative = isSigned && s < 0;
    return isSigned ? static_cast<uint64_t>(s) : u;
}

// A double truncated toward zero to 64 bits (NaN 0, saturating).
int64_t truncateTo64(double x) {
    // The bound 9.2233720368547758e18 is 2^63. Anything at or beyond it in either direction
    // saturates instead of converting out of range.
    if (std::isnan(x)) return 0;
    if (x >= 9.2233720368547758e18) return INT64_MAX;
    if (x <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(x);
}

const char* integerTypeName(int32_t code) {
    switch (code) {
    case kCodeInt8: return "int8";
    case kCodeInt16: return "int16";
    case kCodeInt32: return "int32";
    case kCodeInt64: return "int64";
    case kCodeUint8: return "uint8";
    case kCodeUint16: return "uint16";
    case kCodeUint32: return "uint32";
    case kCodeUint64: return "uint64";
    default: return "???";
    }
}

bool isWhole(double x) { return x == std::floor(x + 0.5); }

// --- type summary ---

enum class SummaryKind { Typed, Cell, StructArray };

// "2x3 int8 array", "1x4 struct array (3 fields)"; nothing with fewer than
// 20 bytes of line left.
void writeSummary(Line& line, SummaryKind kind, int32_t code, int32_t subtype, int32_t ndims, const int32_t* dims,
                  int32_t fieldCount) {
    // Reserving first lets a flush free the buffer. Only a buffer under 20 bytes in total still
    // fails the room check. Typed scalars drop the dimensions: an int8 1x1 shows "int8 number" and
    // a logical 1x1 shows "logical value". A 2x3 int8 gives "2x3 int8 array", and cells always
    // list their dimensions.
    line.reserve(kSummaryMinimumRoom + 16);
    if (line.room() < kSummaryMinimumRoom) return;
    const bool scalar = ndims == 2 && dims[0] == 1 && dims[1] == 1;
    char* b = line.buf();
    const int32_t limit = line.size();
    if (!scalar || kind != SummaryKind::Typed) {
        for (int32_t i = 0; i < ndims; ++i) {
            // Keep room for the class and final words.
            if (line.room() < kSummaryMinimumRoom) {
                appendText("x...", line.pos(), limit, b);
                break;
            }
            if (i > 0) appendText("x", line.pos(), limit, b);
            formatInt32(b, line.pos(), dims[i], false, 0, false, false, false, 1, limit);
        }
        appendText(" ", line.pos(), limit, b);
    }
    const char* word = "";
    char integerWord[10] = "";
    if (kind == SummaryKind::Cell) {
        word = "cell ";
    } else if (kind == SummaryKind::StructArray) {
        word = "struct ";
    } else if (subtype == kBlockCharArray) {
        word = "char ";
    } else if (subtype == kBlockLogicalArray) {
        word = "logical ";
    } else if (isIntegerCode(code)) {
        // At most sizeof - 2 characters are copied, which leaves room for the trailing space and
        // the terminator written next.
        int32_t n = copyText(-1, integerTypeName(code), integerWord, sizeof integerWord - 2);
        integerWord[n] = ' ';
        integerWord[n + 1] = 0;
        word = integerWord;
    } else if (code == kCodeSingle) {
        word = "single ";
    } else if (code == kCodeSingleComplex) {
        word = "complex single ";
    } else if (code == kCodeDoubleComplex) {
        word = "complex ";
    } else if (code != kCodeDouble) {
        word = "??? ";
    }
    appendText(word, line.pos(), limit, b);
    if (kind != SummaryKind::Typed) appendText("array", line.pos(), limit, b);
    else if (scalar) appendText(subtype == kBlockLogicalArray ? "value" : "number", line.pos(), limit, b);
    else appendText("array", line.pos(), limit, b);
    if (kind == SummaryKind::StructArray) {
        appendText(" (", line.pos(), limit, b);
        formatInt32(b, line.pos(), fieldCount, false, 0, false, false, false, 1, limit);
        // Counts below 2, including 0, take the singular "field".
        appendText(fieldCount < 2 ? " field)" : " fields)", line.pos(), limit, b);
    }
}

// The summary of a container value (cell or struct array); false otherwise.
bool writeContainerSummary(Line& line, const ValueRef& v) {
    // getContainerShape reads the dimensions and field count from the container's records. On any
    // failure this returns false, and writeEntry falls back to the kind word.
    ValueDescriptor d{v.flags, v.size, v.third};
    int32_t ndims = 0, numel = 0, fields = 0;
    int32_t dims[kMaxDims];
    if (getContainerShape(line.ctx(), reinterpret_cast<ElementRecord*>(v.data), &fields, &d, '?', &ndims, dims,
                          &numel, nullptr) != kOk)
        return false;
    writeSummary(line, v.third == kContainerCell ? SummaryKind::Cell : SummaryKind::StructArray, 0, 0, ndims, dims,
                 fields);
    return true;
}

void writeTypedSummary(Line& line, const TypedInfo& t) {
    writeSummary(line, SummaryKind::Typed, t.code, t.subtype, t.ndims, t.dims, 0);
}

// --- numbers ---

struct Settings {
    int32_t digits;
    char style;
    char unit;
    bool loose;
};

// A negative digit count is clamped to 0. The style letter and the imaginary unit are taken as
// stored by builtinFormat.
Settings settingsOf(const EngineContext* ctx) {
    return {ctx->displayDigits < 0 ? 0 : ctx->displayDigits, ctx->displayStyle, ctx->imaginaryUnit,
            ctx->displayLoose != 0};
}

// The formatter's style letter for a display style.
char doubleStyle(char style) { return style == 'F' ? 'f' : style; }

// Elements of a 2-D page of doubles or singles: real parts, and imaginary
// parts when complex.
struct Page {
    int32_t rows;
    int32_t cols;
    bool complex;
    bool single;
    const void* re;
    const void* im;

    // Real and imaginary parts come from separate blocks. Singles are widened to double.
    double realAt(int64_t i) const {
        return single ? static_cast<const float*>(re)[i] : static_cast<const double*>(re)[i];
    }
    double imagAt(int64_t i) const {
        if (!complex) return 0;
        return single ? static_cast<const float*>(im)[i] : static_cast<const double*>(im)[i];
    }
};

// Empty pages print " []". Style '+' prints one sign character per element with no separators,
// using 'I' for zero real parts with a nonzero imaginary part. Style '/' passes formatRational a
// tolerance of 1e-6 times the sum of all absolute parts. Example: [1 2; 3 4] sums to 10, giving a
// tolerance of 1e-5.
void writeMatrixPage(Line& line, const Page& page, const Settings& s) {
    const int64_t count = int64_t{page.rows} * page.cols;
    if (count == 0) {
        line.text(" []");
        line.newline();
        return;
    }
    if (s.style == '+') {
        for (int32_t r = 0; r < page.rows && line.ok(); ++r) {
            for (int32_t c = 0; c < page.cols; ++c) {
                const int64_t i = int64_t{r} * page.cols + c;
                const double re = page.realAt(i), im = page.imagAt(i);
                line.character(re > 0 ? '+' : re < 0 ? '-' : (im != 0 ? 'I' : ' '));
            }
            line.newline();
        }
        return;
    }
    if (s.style == '/') {
        double sum = 0;
        for (int64_t i = 0; i < count; ++i) sum += std::fabs(page.realAt(i)) + std::fabs(page.imagAt(i));
        const double tol = 1e-6 * sum;
        for (int32_t r = 0; r < page.rows && line.ok(); ++r) {
            for (int32_t c = 0; c < page.cols; ++c) {
                const int64_t i = int64_t{r} * page.cols + c;
                line.reserve(64);
                formatRational(line.buf(), line.pos(), line.size(), page.realAt(i), page.imagAt(i), tol, s.unit);
                line.character(' ');
            }
            line.newline();
        }
        return;
    }
    // Precision: for 'f', no digits when every part is a whole number below
    // the limit (1e7, or 1e5 for single); singles show at most 7 digits.
    int32_t p = s.digits;
    // The scan stops at the first element that fails. Example: [1 2.5] keeps the configured
    // digits, while [1 2e8] in doubles also keeps them because 2e8 is past 1e7.
    if (s.style == 'f') {
        const double limit = page.single ? 1e5 : 1e7;
        bool whole = true;
        for (int64_t i = 0; i < count && whole; ++i) {
            const double re = page.realAt(i), im = page.imagAt(i);
            whole = isWhole(re) && std::fabs(re) < limit && isWhole(im) && std::fabs(im) < limit;
        }
        if (whole) p = 0;
    }
    // Singles never show more than 7 digits, whichever setting is in force.
    if (page.single && p > 7) p = 7;
    const char style = doubleStyle(s.style);
    for (int32_t r = 0; r < page.rows && line.ok(); ++r) {
        for (int32_t c = 0; c < page.cols; ++c) {
            const int64_t i = int64_t{r} * page.cols + c;
            const double re = page.realAt(i);
            // Field width per element. Example: 4 digits gives 9 for reals and 16 for complex. The
            // two extra reserved bytes cover the leading space.
            const int32_t width = page.complex ? 2 * p + 8 : p + 5;
            line.reserve(width + 2);
            line.character(' ');
            char* b = line.buf();
            const int32_t limit = line.size();
            switch (s.style) {
            case 'd':
                // Integer styles show the value truncated toward zero. NaN shows 0 and
                // out-of-range values saturate (see truncateTo64).
                formatInt64(b, line.pos(), truncateTo64(re), false, p + 5, false, false, false, 1, limit);
                break;
            case 'u': {
                // No sign: the magnitude, with a space where the sign would be.
                const int64_t v = truncateTo64(re);
                // The negation is done in unsigned arithmetic, so the most negative 64-bit value
                // negates without signed overflow. Example: -5 shows as 5.
                const uint64_t magnitude = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                formatInt64(b, line.pos(), static_cast<int64_t>(magnitude), true, p + 5, false, false, false, 1,
                            limit);
                break;
            }
            // Hex, octal and binary read the bits of the truncated value, so negatives show in
            // two's complement over 64 bits.
            case 'x':
                formatHex(1, line.pos(), b, static_cast<uint64_t>(truncateTo64(re)), p + 5, false, false, false,
                          limit);
                break;
            case 'o':
                formatOctal(1, b, line.pos(), static_cast<uint64_t>(truncateTo64(re)), p + 5, false, false, limit);
                break;
            case 'b':
                formatBinary(p + 5, line.pos(), b, static_cast<uint64_t>(truncateTo64(re)), limit);
                break;
            default:
                if (page.complex)
                    formatComplex(p, style, width, s.unit, limit, re, page.imagAt(i), line.pos(), false, b);
                else
                    formatDouble(b, p, style, width, false, false, false, false, false, false, limit, re, line.pos());
                break;
            }
        }
        line.newline();
    }
}

// Real scalars get "single" straight after the number, and complex ones get " (single)".
void writeSingleSuffix(Line& line, const Page& page) {
    // A 1-by-1 single carries its type right after the number.
    line.text(page.complex ? " (single)" : "single");
}

// One 2-D page of a typed array.
void writeTypedPage(Line& line, const TypedInfo& t, int32_t rows, int32_t cols, int64_t offset, const Settings& s) {
    // offset is the element index where this page starts within the whole array, so 3-D pages
    // reuse this writer.
    const int64_t count = int64_t{rows} * cols;
    const bool scalarValue = t.numel == 1;
    if (t.subtype == kBlockCharArray) {
        if (count == 0) {
            line.text(" ''");
            line.newline();
            return;
        }
        // Char data is 16-bit units, one output line per row. A unit of 10 starts a new output
        // line inside the row. c advances by what wide() consumed, so units the encoder takes
        // together are not visited twice.
        const auto* text = static_cast<const char16_t*>(t.elements) + offset;
        for (int32_t r = 0; r < rows && line.ok(); ++r) {
            const char16_t* row = text + int64_t{r} * cols;
            for (int32_t c = 0; c < cols && line.ok();) {
                if (row[c] == 10) {
                    line.newline();
                    ++c;
                    continue;
                }
                c += line.wide(row + c, cols - c);
            }
            line.newline();
        }
        return;
    }
    if (t.subtype == kBlockLogicalArray) {
        // Logicals use one byte per element. A scalar prints true or false. Otherwise each element
        // shows as '+' or a space in '+' style, and " T" or " F" in any other style.
        const auto* bits = static_cast<const uint8_t*>(t.elements) + offset;
        if (scalarValue) {
            line.text(bits[0] ? "true" : "false");
            line.newline();
            return;
        }
        for (int32_t r = 0; r < rows && line.ok(); ++r) {
            for (int32_t c = 0; c < cols; ++c) {
                const bool on = bits[int64_t{r} * cols + c] != 0;
                if (s.style == '+') line.character(on ? '+' : ' ');
                else line.text(on ? " T" : " F");
            }
            line.newline();
        }
        return;
    }
    if (isDoubleCode(t.code) || isSingleCode(t.code)) {
        const bool single = isSingleCode(t.code);
        const size_t unit = single ? 4 : 8;
        const char* base = static_cast<const char*>(t.elements);
        // The imaginary half follows all numel real elements, so a page's imaginary part starts
        // numel elements after its real part. Example: a complex 2x2x3 double has numel 12. Page 1
        // (offset 4) reads its reals at byte 32 and its imaginaries at byte 128.
        Page page{rows, cols, isComplexCode(t.code), single, base + offset * unit,
                  base + (t.numel + offset) * unit};
        // A single scalar uses the same whole-number rule as the matrix writer, with the 1e5 limit
        // and at most 7 digits.
        if (single && scalarValue) {
            // The number and its type on one line.
            int32_t p = s.digits;
            const double re = page.realAt(0), im = page.imagAt(0);
            if (s.style == 'f' && isWhole(re) && isWhole(im) && std::fabs(re) < 1e5 && std::fabs(im) < 1e5) p = 0;
            if (p > 7) p = 7;
            // The reservation covers the complex field width of 2p+8 plus the suffix and leading
            // space.
            line.reserve(2 * p + 40);
            line.character(' ');
            if (page.complex)
                formatComplex(p, doubleStyle(s.style), 2 * p + 8, s.unit, line.size(), re, im, line.pos(), false,
                              line.buf());
            else
                formatDouble(line.buf(), p, doubleStyle(s.style), p + 5, false, false, false, false, false, false,
                             line.size(), re, line.pos());
            writeSingleSuffix(line, page);
            line.newline();
            return;
        }
        writeMatrixPage(line, page, s);
        return;
    }
    // Integers.
    if (count == 0) {
        line.text(" []");
        line.newline();
        return;
    }
    // The default width fits the longest decimal of the element size: 4, 6, 11 or 21 characters
    // for 1, 2, 4 or 8 bytes. Signed types get one more for the sign, so int16 gets 7.
    const int32_t bytes = elementBytes(t.code);
    const bool isSigned = (t.code & kCodeUnsigned) == 0;
    int32_t width = (bytes == 1 ? 4 : bytes == 2 ? 6 : bytes == 4 ? 11 : 21) + (isSigned ? 1 : 0);
    for (int32_t r = 0; r < rows && line.ok(); ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            const int64_t i = offset + int64_t{r} * cols + c;
            bool negative = false;
            const uint64_t v = typedBits(t, i, &negative);
            // '+' style applies only to arrays of more than one element. A scalar integer is
            // printed in full.
            if (s.style == '+' && t.numel > 1) {
                line.character(negative ? '-' : v == 0 ? ' ' : '+');
                continue;
            }
            line.reserve(72);
            char* b = line.buf();
            const int32_t limit = line.size();
            // Bits are masked to the element width, so int8 -1 shows as FF rather than 64
            // one-bits. Eight-byte elements use all ones because a shift by 64 is undefined.
            const uint64_t mask = bytes == 8 ? ~uint64_t{0} : ((uint64_t{1} << (8 * bytes)) - 1);
            switch (s.style) {
            // Hex uses two digits per byte plus 3. Octal uses ceil(8 x bytes / 3) + 2, which is 5
            // for one byte. Binary uses 8 x bytes + 3.
            case 'x': formatHex(1, line.pos(), b, v & mask, 2 * bytes + 3, false, false, true, limit); break;
            case 'o': formatOctal(1, b, line.pos(), v & mask, (8 * bytes + 2) / 3 + 2, false, true, limit); break;
            case 'b': formatBinary(8 * bytes + 3, line.pos(), b, v & mask, limit); break;
            default:
                // The bits go through as int64, with the signedness flag set for unsigned codes.
                formatInt64(b, line.pos(), static_cast<int64_t>(v), !isSigned, width, false, false, false, 1, limit);
                break;
            }
        }
        // A scalar integer's type name follows the number on the same line.
        if (scalarValue) line.text(integerTypeName(t.code));
        line.newline();
    }
}

// A summary line comes first for arrays of 3 or more dimensions, numeric non-scalars and empty
// logicals. Arrays of 4 or more dimensions show only that summary. 3-D arrays print each page
// under a "(:,:,k) =" header, numbered from 1. Loose mode puts a blank line between pages.
void writeTypedArray(Line& line, const ValueRef& v, const Settings& s) {
    TypedInfo t;
    if (!typedInfo(v, &t)) return;
    const bool numeric = t.subtype == kBlockTypedArray;
    const bool scalar = t.ndims == 2 && t.dims[0] == 1 && t.dims[1] == 1;
    bool summary = t.ndims >= 3 || (numeric && !scalar) || (t.subtype == kBlockLogicalArray && t.numel == 0);
    if (summary) {
        writeTypedSummary(line, t);
        line.newline();
    }
    if (t.ndims >= 4 || !line.ok()) return;
    const int32_t rows = t.dims[0], cols = t.dims[1];
    if (t.ndims == 2) {
        writeTypedPage(line, t, rows, cols, 0, s);
        return;
    }
    const int64_t pageSize = int64_t{rows} * cols;
    for (int32_t k = 0; k < t.dims[2] && line.ok(); ++k) {
        if (k > 0 && s.loose) line.newline();
        line.text("(:,:,");
        line.reserve(24);
        formatDouble(line.buf(), s.digits, 'g', 0, false, false, false, false, false, false, line.size(), k + 1,
                     line.pos());
        line.text(") =");
        line.newline();
        writeTypedPage(line, t, rows, cols, pageSize * k, s);
    }
}

// --- containers ---

void writeClassName(Line& line, int32_t classId) {
    const char* name = nullptr;
    int32_t length = 0;
    if (classId < 0 && getSymbolName(line.ctx(), classId, &name, &length) == kOk) line.bytes(name, length);
    else line.text("???");
}

// Container subtypes outside the named ones are objects.
const char* kindWord(int32_t subtype) {
    switch (subtype) {
    case kContainerList: return "list";
    case kContainerStruct: return "struct";
    case kContainerCell: return "cell";
    case kContainerStructArray: return "struct array";
    case kContainerSequence: return "free list";
    default: return "object";
    }
}

// A short description of one element inside a container.
void writeEntry(Line& line, const ValueRef& v, const Settings& s) {
    // Cells and struct arrays show their type summary, other containers their kind word, and
    // objects their class name. A function reference stores its name length as an int16 and the
    // name from byte 4. A length that would overrun size x 8 bytes shows just "@". Example: size 2
    // allows names of up to 12 bytes.
    if (isContainerFlags(v.flags)) {
        if (v.third == kContainerCell || v.third == kContainerStructArray) {
            if (!writeContainerSummary(line, v)) line.text(kindWord(v.third));
        } else if (v.third < kContainerList || v.third > kContainerSequence) {
            writeClassName(line, v.third);
            line.text(" object");
        } else {
            line.text(kindWord(v.third));
        }
        return;
    }
    if (isBlockFlags(v.flags)) {
        if (v.third == kBlockNull) {
            line.text("null");
            return;
        }
        if (v.third == kBlockInlineFunction) {
            line.text("inline");
            return;
        }
        if (v.third == kBlockFunctionReference) {
            const auto* p = reinterpret_cast<const int16_t*>(v.data);
            int32_t length = v.size > 0 ? p[0] : 0;
            if (length < 0 || length + 4 > v.size * 8) length = 0;
            line.character('@');
            line.bytes(reinterpret_cast<const char*>(v.data) + 4, length);
            return;
        }
        TypedInfo t;
        if (!typedInfo(v, &t)) return;
        const bool scalar = t.numel == 1 && t.ndims == 2;
        // Control characters below 32 show as '?' so one entry stays on one line.
        if (t.subtype == kBlockCharArray && t.ndims == 2 && t.dims[0] <= 1 && t.numel < kMaxQuotedChars + 1) {
            const auto* text = static_cast<const char16_t*>(t.elements);
            line.character('\'');
            for (int64_t i = 0; i < t.numel;) {
                if (text[i] < 32) {
                    line.character('?');
                    ++i;
                } else {
                    i += line.wide(text + i, static_cast<int32_t>(t.numel - i));
                }
            }
            line.character('\'');
            return;
        }
        if (scalar && t.subtype == kBlockLogicalArray) {
            line.text(static_cast<const uint8_t*>(t.elements)[0] ? "true" : "false");
            return;
        }
        // Scalar integers and singles are shown inline with their type name. For a complex single
        // scalar, the imaginary half starts at element numel, which is index 1.
        if (scalar && t.subtype == kBlockTypedArray && (isIntegerCode(t.code) || isSingleCode(t.code))) {
            line.reserve(64);
            if (isIntegerCode(t.code)) {
                bool negative = false;
                const uint64_t bits = typedBits(t, 0, &negative);
                formatInt64(line.buf(), line.pos(), static_cast<int64_t>(bits), (t.code & kCodeUnsigned) != 0, 0,
                            false, false, false, 1, line.size());
                line.text(integerTypeName(t.code));
            } else {
                const double re = typedNumber(t, 0);
                const int32_t p = s.style == 'f' && isWhole(re) ? 0 : (s.digits > 7 ? 7 : s.digits);
                if (t.code == kCodeSingleComplex)
                    formatComplex(p, doubleStyle(s.style), 0, s.unit, line.size(), re,
                                  static_cast<const float*>(t.elements)[1], line.pos(), true, line.buf());
                else
                    formatDouble(line.buf(), p, doubleStyle(s.style), 0, true, false, false, false, false, false,
                                 line.size(), re, line.pos());
                line.text("single");
            }
            return;
        }
        // The remaining typed scalars, the double-coded ones, show only as "scalar number".
        if (scalar) {
            line.text("scalar number");
            return;
        }
        writeTypedSummary(line, t);
        return;
    }
    // Plain matrices show empty ones as "[]" and scalars in full by the display style. Anything
    // larger shows as "real RxC" or "complex RxC". A scalar in '/' style passes tolerance -1 to
    // formatRational.
    if (!isPlainMatrixFlags(v.flags)) return;
    int32_t rows = 0, cols = 0;
    plainShape(v, &rows, &cols);
    const bool complex = (v.flags & kFlagComplex) != 0;
    if (int64_t{rows} * cols == 0) {
        line.text("[]");
        return;
    }
    if (rows == 1 && cols == 1) {
        const double* d = reinterpret_cast<const double*>(v.data);
        const double re = d[0], im = complex ? d[1] : 0;
        line.reserve(2 * s.digits + 48);
        if (s.style == '+') {
            line.character(re > 0 ? '+' : re < 0 ? '-' : (im != 0 ? 'I' : ' '));
        } else if (s.style == '/') {
            formatRational(line.buf(), line.pos(), line.size(), re, im, -1, s.unit);
        } else {
            // Unlike the page writer, no magnitude limit applies here before the digits are
            // dropped.
            const int32_t p = s.style == 'f' && isWhole(re) && isWhole(im) ? 0 : s.digits;
            if (complex)
                formatComplex(p, doubleStyle(s.style), 0, s.unit, line.size(), re, im, line.pos(), true, line.buf());
            else
                formatDouble(line.buf(), p, doubleStyle(s.style), 0, true, false, false, false, false, false,
                             line.size(), re, line.pos());
        }
        return;
    }
    line.text(complex ? "complex " : "real ");
    line.reserve(24);
    formatInt32(line.buf(), line.pos(), rows, false, 0, false, false, false, 1, line.size());
    line.character('x');
    formatInt32(line.buf(), line.pos(), cols, false, 0, false, false, false, 1, line.size());
}

// Field id 0, or a name that cannot be looked up, writes nothing before the ": ".
void writeFieldName(Line& line, int32_t nameId) {
    const char* name = nullptr;
    int32_t length = 0;
    if (nameId != 0 && getSymbolName(line.ctx(), nameId, &name, &length) == kOk) line.bytes(name, length);
}

// Objects first get a " ClassName object" line and then their records like a struct. Struct
// records are shown one "name: entry" line each.
void writeContainer(Line& line, const ValueRef& v, const Settings& s) {
    const int32_t subtype = v.third;
    const bool object = subtype < kContainerList || subtype > kContainerSequence;
    if (object) {
        line.character(' ');
        writeClassName(line, subtype);
        line.text(" object");
        line.newline();
    }
    // Count the records.
    int32_t count = 0;
    {
        // Each record takes 2 header cells plus its size. Counting stops at the first record with
        // a negative size or one that overruns v.size, so only whole records are shown. Example:
        // size 7 holding records of sizes 1 and 2 uses 3 + 4 cells, giving 2 records.
        const auto* r = reinterpret_cast<const ElementRecord*>(v.data);
        int64_t used = 0;
        while (used < v.size) {
            if (r->size < 0 || used + 2 + r->size > v.size) break;
            used += 2 + r->size;
            ++count;
            r = r->next();
        }
    }
    if (count == 0) {
        // Empty sequences and objects add nothing. Empty structs show " (empty struct)" and other
        // containers " {}".
        if (subtype == kContainerSequence || object) return;
        line.text(subtype == kContainerStruct ? " (empty struct)" : " {}");
        line.newline();
        return;
    }
    if (line.bufferSize() < kContainerMinimumRoom) {
        line.character(' ');
        line.text(kindWord(subtype));
        line.newline();
        return;
    }
    if (subtype == kContainerCell || subtype == kContainerStructArray) {
        writeContainerSummary(line, v);
        line.newline();
        return;
    }
    auto* r = reinterpret_cast<ElementRecord*>(v.data);
    // Lists are shown in braces and sequences bare, with entries comma-separated on one line.
    if (subtype == kContainerList || subtype == kContainerSequence) {
        if (subtype == kContainerList) line.text(" {");
        for (int32_t i = 0; i < count && line.ok(); ++i, r = r->next()) {
            if (i > 0) line.character(',');
            writeEntry(line, recordValue(r), s);
        }
        if (subtype == kContainerList) line.character('}');
        line.newline();
        return;
    }
    for (int32_t i = 0; i < count && line.ok(); ++i, r = r->next()) {
        writeFieldName(line, r->nameId);
        line.text(": ");
        writeEntry(line, recordValue(r), s);
        line.newline();
    }
}

// Displays the value at depth 0 (not popped).
void writeValue(Line& line, const Settings& s) {
    // A plain matrix is shown through the same page writer, with its imaginary half after the rows
    // x cols real cells. Keys, markers and references print nothing.
    EngineContext* ctx = line.ctx();
    const ValueRef v = stackValue(ctx, 0);
    if (isPlainMatrixFlags(v.flags)) {
        int32_t rows = 0, cols = 0;
        plainShape(v, &rows, &cols);
        const auto* re = reinterpret_cast<const double*>(v.data);
        const bool complex = (v.flags & kFlagComplex) != 0;
        writeMatrixPage(line, Page{rows, cols, complex, false, re, re + int64_t{rows} * cols}, s);
        return;
    }
    if (isContainerFlags(v.flags)) {
        writeContainer(line, v, s);
        return;
    }
    if (!isBlockFlags(v.flags)) return;  // keys, markers, references
    switch (v.third) {
    case kBlockNull:
        line.text("null");
        line.newline();
        return;
    case kBlockInlineFunction:
        line.text("<inline function>");
        line.newline();
        return;
    case kBlockFunctionReference:
        writeEntry(line, v, s);
        line.newline();
        return;
    default:
        if (isTypedSubtype(v.third)) writeTypedArray(line, v, s);
        return;
    }
}

// A char-array argument as ASCII text (at most size - 1 characters); false
// when it is no char array.
bool readWord(EngineContext* ctx, int32_t depth, char* out, int32_t size) {
    // A word that is too long, or has a character above 0x7E, becomes the one-character text 1,
    // which matches no option. true is still returned, so builtinFormat reports an unknown option
    // rather than a wrong type. A 16-byte buffer takes words of up to 15 characters.
    if (!isCharValue(ctx, depth)) return false;
    char16_t* text = nullptr;
    int32_t length = 0;
    if (getCharArrayText(ctx, depth, &text, &length) != kOk) return false;
    int32_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (n + 1 >= size || text[i] > 0x7E) {
            out[0] = 1;  // too long or not a word: matches nothing
            out[1] = 0;
            return true;
        }
        out[n++] = static_cast<char>(text[i]);
    }
    out[n] = 0;
    return true;
}

// A native-class object on top whose class has a "disp" method shows
// itself through it (on stream 1); true when the method ran.
bool showNativeObject(EngineContext* ctx, int32_t* status) {
    // This applies only to native-class block values whose class has a "disp" table entry with a
    // positive class field and a function. The current class id is set to the object's class for
    // the call and restored afterwards. The method is called with nargin 1 and nargout 0.
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    if (!isBlockFlags(d->flags) || d->third < kBlockFirstNativeClass) return false;
    const int32_t classId = d->third;
    const FunctionTableEntry* entry = findTableEntry(ctx, "disp", nullptr, classId, nullptr);
    if (entry == nullptr || entry->function == nullptr || entry->classField <= 0) return false;
    const int32_t saved = ctx->currentClassId;
    ctx->currentClassId = classId;
    *status = entry->function(ctx, 1, 0, entryDataWord(ctx, *entry));
    ctx->currentClassId = saved;
    return true;
}

}  // namespace

// Void values are popped with nothing shown. On stream 1, native objects with a disp method show
// themselves. Otherwise the stream is buffered for the whole display and unbuffered afterwards,
// even on failure. The value is popped only when every write succeeded, so after a failure it
// stays on the stack. Loose mode adds a blank line before and after.
int32_t displayValue(EngineContext* ctx, int32_t fd) {
    int32_t status = checkStreamWritable(ctx, fd);
    if (status != kOk) return status;
    if (descriptorAt(ctx, 0)->flags & kFlagVoid) {
        popValue(ctx);
        return kOk;
    }
    if (fd == 1 && showNativeObject(ctx, &status)) return status;
    const Settings s = settingsOf(ctx);
    setStreamBuffering(ctx, fd, 1);
    Line line(ctx, fd);
    if (s.loose) line.newline();
    if (line.ok()) writeValue(line, s);
    line.flush();
    status = line.status();
    if (status == kOk) {
        popValue(ctx);
        if (s.loose) status = writeNewline(ctx, fd);
    }
    setStreamBuffering(ctx, fd, 0);
    return status;
}

// Objects of KVX classes and values of native classes with a disp method
// on top: those methods show them.
static bool isShownByMethod(EngineContext* ctx) {
    // Every "disp" entry for the class is tried in turn, and the first with a positive class field
    // and a function counts.
    if (isObjectValue(ctx, 0)) return true;
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    if (!isBlockFlags(d->flags) || d->third < kBlockFirstNativeClass) return false;
    // A native class without a disp method keeps the engine's display.
    for (const FunctionTableEntry* e = nullptr; (e = findTableEntry(ctx, "disp", e, d->third, nullptr)) != nullptr;)
        if (e->classField > 0 && e->function != nullptr) return true;
    return false;
}

// The header is the variable name cut to 33 characters, then " =". Example: a 40-character name
// gives 33 + 2 = 35 bytes. When a class method shows the value, kWrongType47 is returned after the
// header is written and the value is left on the stack.
int32_t showNamedValue(EngineContext* ctx, int32_t variable) {
    setStreamBuffering(ctx, 1, 1);
    const char* name = getFrameVariableName(variable, ctx);
    char header[kMaxHeaderChars + 1];
    int32_t pos = 0;
    if (!name || !*name) name = "???";
    int32_t n = textLength(name);
    if (n > kMaxHeaderChars - 2) n = kMaxHeaderChars - 2;
    std::memcpy(header, name, static_cast<size_t>(n));
    pos = n;
    header[pos++] = ' ';
    header[pos++] = '=';
    int32_t status = kOk;
    if (ctx->displayLoose) status = writeNewline(ctx, 1);
    if (status == kOk) status = writeText(ctx, 1, header, pos);
    if (status == kOk) status = writeNewline(ctx, 1);
    if (status == kOk && isShownByMethod(ctx)) status = kWrongType47;
    if (status == kOk) status = displayValue(ctx, 1);
    setStreamBuffering(ctx, 1, 0);
    return status;
}

// A named fd argument selects the stream. kUnknownNamedArg from takeNamedInteger is accepted, but
// any named argument left over is rejected. Exactly one positional value must remain.
int32_t builtinDisp(EngineContext* ctx, int32_t nargin, int32_t /*nargout*/, intptr_t) {
    int32_t n = nargin;
    int32_t fd = 1;
    int32_t status = takeNamedInteger(ctx, &n, ctx->idFd, 0, &fd);
    if (status != kOk && status != kUnknownNamedArg) return status;
    if (countNamedArguments(ctx, n) > 0) return kUnknownNamedArg;
    if (n != 1) return kBadArg;
    // An object of a KVX class is shown by its class's disp method (the
    // object-method fallback), or by the engine's display when it has none;
    // a value of a native class by its class's disp method.
    if (isShownByMethod(ctx)) return kWrongType47;
    return displayValue(ctx, fd);
}

// The mode word is the deepest argument and the style word is on top. With no arguments, the
// default of 4 digits in style 'f' is set.
int32_t builtinFormat(EngineContext* ctx, int32_t nargin, int32_t /*nargout*/, intptr_t) {
    if (nargin > 2) return kTooManyArgin;
    int32_t digits = 4;
    char style = 'f';
    if (nargin >= 1) {
        char mode[16];
        char arg[16] = "";
        if (!readWord(ctx, nargin - 1, mode, sizeof mode)) return kWrongType;
        const bool hasStyle = nargin == 2;
        if (hasStyle && !readWord(ctx, 0, arg, sizeof arg)) return kWrongType;
        auto is = [](const char* a, const char* b) { return std::strcmp(a, b) == 0; };
        // compact, loose, i and j each change only their own setting. They take no style word and
        // leave the digits and style as they were.
        if (is(mode, "compact") || is(mode, "loose") || is(mode, "i") || is(mode, "j")) {
            if (hasStyle) return kUnknownOpt;
            if (is(mode, "compact") || is(mode, "loose")) ctx->displayLoose = is(mode, "loose") ? 1 : 0;
            else ctx->imaginaryUnit = mode[0];
            return dropValues(ctx, 0, nargin);
        }
        if (is(mode, "short") || is(mode, "long")) {
            // short is 4 digits and long is 15. An optional e, g or eng (stored as 'n') picks the
            // style, and the default is 'f'.
            digits = is(mode, "long") ? 15 : 4;
            if (hasStyle) {
                if (is(arg, "e")) style = 'e';
                else if (is(arg, "g")) style = 'g';
                else if (is(arg, "eng")) style = 'n';
                else return kUnknownOpt;
            }
        } else if (is(mode, "int")) {
            // int shows integers with 0 digits, in 'd' style unless a single letter from b, d, o,
            // u or x is given.
            digits = 0;
            style = 'd';
            if (hasStyle) {
                if (std::strlen(arg) != 1 || !std::strchr("bdoux", arg[0])) return kUnknownOpt;
                style = arg[0];
            }
        } else if (is(mode, "bank")) {
            // bank is 2 digits in style 'F'. A nonempty second word replaces the style with its
            // first letter.
            digits = 2;
            style = 'F';
            if (hasStyle) {
                if (arg[0] == 0) return kUnknownOpt;
                style = arg[0];
            }
        } else if (is(mode, "rat") || is(mode, "+")) {
            // rat and + take no style word. They select the '/' and '+' styles that the matrix
            // writer handles specially.
            if (hasStyle) return kUnknownOpt;
            digits = 4;
            style = is(mode, "rat") ? '/' : '+';
        } else {
            return kUnknownOpt;
        }
    }
    // The new settings are stored only once every argument has been accepted. An error leaves the
    // old settings and the arguments unchanged.
    ctx->displayDigits = digits;
    ctx->displayStyle = style;
    return dropValues(ctx, 0, nargin);
}

}  // namespace kvx
