// Binary I/O of numeric arrays: the precision table and its parser, the
// readers fread and sread and the writers fwrite, swrite and bwrite.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/textio/scan.h"
#include "engine/textio/streams.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"

namespace kvx {
namespace {

// Each base row below is used three times, so the table holds 3 × 12 rows.
constexpr int32_t kPrecisionBases = 12;

struct BaseRow {
    const char* name;
    int32_t bytes;
    uint8_t isUnsigned, isChar, isFloat;
};
// The index of a base here fixes its rows in the full table: row set*12+i. For example, "int16;b"
// is row 2*12+1 = 25.
constexpr BaseRow kBases[kPrecisionBases] = {
    {"int8", 1, 0, 0, 0},   {"int16", 2, 0, 0, 0},  {"int32", 4, 0, 0, 0},  {"int64", 8, 0, 0, 0},
    {"uint8", 1, 1, 0, 0},  {"uint16", 2, 1, 0, 0}, {"uint32", 4, 1, 0, 0}, {"uint64", 8, 1, 0, 0},
    {"char", 1, 0, 1, 0},   {"uchar", 1, 1, 1, 0},  {"single", 4, 0, 0, 1}, {"double", 8, 0, 0, 1},
};

// The 36 rows: the base names, then with ";l", then with ";b".
struct PrecisionTable {
    PrecisionRow rows[kPrecisionRows];
    // Built at compile time. rows{} zero-fills every row, so a copied name is already terminated
    // because the copy loop stops before the source terminator. The longest generated name, such
    // as "uint16;b", has 8 characters.
    constexpr PrecisionTable() : rows{} {
        for (int32_t set = 0; set < 3; ++set) {
            for (int32_t i = 0; i < kPrecisionBases; ++i) {
                PrecisionRow& r = rows[set * kPrecisionBases + i];
                const BaseRow& b = kBases[i];
                int32_t n = 0;
                while (b.name[n] != '\0') {
                    r.name[n] = b.name[n];
                    ++n;
                }
                // Set 0 keeps the plain name. Set 1 appends ";l" and set 2 appends ";b", so
                // "int32" becomes "int32;b".
                if (set > 0) {
                    r.name[n++] = ';';
                    r.name[n++] = set == 1 ? 'l' : 'b';
                }
                r.bytes = b.bytes;
                r.isUnsigned = b.isUnsigned;
                // Only ";b" rows wider than one byte are big-endian. "int8;b" and "char;b" read
                // the same as "int8" and "char".
                r.bigEndian = set == 2 && b.bytes > 1 ? 1 : 0;
                r.isChar = b.isChar;
                r.isFloat = b.isFloat;
            }
        }
    }
};
constexpr PrecisionTable kPrecisionTable{};

}  // namespace

const PrecisionRow* precisionTable() { return kPrecisionTable.rows; }

// Needs a char value at depth. It returns kWrongType otherwise, kObjTooLarge above 11 units, and
// kUnknownOpt when no row matches. A leading '*' sets *keepClass only when keepClass is given.
// With a null keepClass the '*' stays in the text and then matches no row.
int32_t parsePrecision(EngineContext* ctx, int32_t depth, Precision* out, bool* keepClass) {
    if (isCharValue(ctx, depth) != 1) return kWrongType;
    char16_t* text = nullptr;
    int32_t length = 0;
    if (getCharArrayText(ctx, depth, &text, &length) != kOk) return kWrongType;
    if (length > 11) return kObjTooLarge;
    int32_t start = 0;
    if (keepClass != nullptr) {
        *keepClass = length > 0 && text[0] == '*';
        if (*keepClass) start = 1;
    }
    for (const PrecisionRow& row : kPrecisionTable.rows) {
        int32_t n = 0;
        while (row.name[n] != '\0') ++n;
        // Lengths are compared first. For example, "*int16" has length 6 and start 1, so only
        // 5-character names go on to the unit-by-unit, case-sensitive comparison.
        if (n != length - start) continue;
        bool same = true;
        for (int32_t i = 0; i < n && same; ++i) same = text[start + i] == static_cast<uint8_t>(row.name[i]);
        if (!same) continue;
        out->bytes = row.bytes;
        out->isUnsigned = row.isUnsigned != 0;
        out->bigEndian = row.bigEndian != 0;
        out->isChar = row.isChar != 0;
        out->isFloat = row.isFloat != 0;
        return kOk;
    }
    return kUnknownOpt;
}

namespace core {
namespace {

// Where the bytes of a read come from: a byte run, or the low bytes of
// char units.
struct ByteSource {
    const uint8_t* bytes = nullptr;
    const char16_t* units = nullptr;
    // Exactly one pointer is set. For char units only the low byte counts, so unit 0x0141 gives
    // byte 0x41.
    uint8_t at(int64_t i) const { return bytes ? bytes[i] : static_cast<uint8_t>(units[i]); }
};

// Element k (bytes k*size .. ) as a 64-bit pattern, little-endian unless
// big-endian.
uint64_t elementBits(const ByteSource& s, int64_t k, const Precision& p) {
    // Assembles p.bytes bytes, starting at byte k*p.bytes. Bytes 0x01 0x02 as int16 give 0x0201
    // little-endian and 0x0102 big-endian. Bits above 8*p.bytes stay zero.
    uint64_t bits = 0;
    for (int32_t i = 0; i < p.bytes; ++i) {
        const uint64_t b = s.at(k * p.bytes + i);
        const int32_t shift = p.bigEndian ? 8 * (p.bytes - 1 - i) : 8 * i;
        bits |= b << shift;
    }
    return bits;
}

// Floats reinterpret the low 4 or all 8 bytes of the pattern as IEEE single or double. Unsigned
// values convert directly, so uint64 values above 2^53 round.
double elementValue(uint64_t bits, const Precision& p) {
    if (p.isFloat) {
        if (p.bytes == 4) {
            float f;
            const uint32_t b = static_cast<uint32_t>(bits);
            std::memcpy(&f, &b, 4);
            return f;
        }
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    if (p.isUnsigned) return static_cast<double>(bits);
    // Sign-extends by shifting the top byte of the element to bit 63 and back. For int8 0xFF the
    // shift is 56 and the result is -1. For 8-byte integers the shift is 0.
    const int32_t shift = 64 - 8 * p.bytes;
    return static_cast<double>(static_cast<int64_t>(bits << shift) >> shift);
}

// The size argument of fread and sread.
struct ReadRequest {
    bool everything = false;  // no limit on the element count
    bool openRows = false;    // r is Inf or NaN: as many whole rows as arrive
    bool column = true;       // n or everything: an n-by-1 result
    int64_t rows = 0;
    int64_t cols = 1;
    int64_t elements() const { return rows * cols; }
};

// A negative depth means no size argument, and an empty size means no limit. A scalar that is Inf,
// -Inf or NaN also means no limit, with a column result. A two-element size gives [rows cols].
// Only the real parts are read.
int32_t parseSize(EngineContext* ctx, int32_t depth, ReadRequest* r) {
    if (depth < 0) {
        r->everything = true;
        return kOk;
    }
    int32_t ndims = 0, numel = 0, dims[kMaxDims];
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(ctx, depth, &ndims, dims, &numel, &re, &im) != kOk) return kWrongType47;
    auto count = [](double v, int64_t* out) {
        // The negated comparison also rejects NaN. Fractions truncate toward zero, so 2.7 gives 2.
        // Counts above 2^31-1 fail.
        if (!(v >= 0) || v > 2147483647.0) return false;
        *out = static_cast<int64_t>(v);
        return true;
    };
    if (numel == 0) {
        r->everything = true;
        return kOk;
    }
    if (numel == 1) {
        if (!std::isfinite(re[0])) {
            r->everything = true;
            return kOk;
        }
        return count(re[0], &r->rows) ? kOk : kBadSize;
    }
    // A size of three or more elements is an error.
    if (numel != 2) return kBadSize;
    r->column = false;
    // The column count is checked before the rows, so a bad column count fails even when the row
    // count is Inf.
    if (!count(re[1], &r->cols)) return kBadSize;
    if (std::isnan(re[0]) || std::isinf(re[0])) {
        r->openRows = true;
        r->everything = true;
        return kOk;
    }
    return count(re[0], &r->rows) ? kOk : kBadSize;
}

// Pushes the result of n elements (rows x cols) from the bytes, in the
// class the precision and the keep-class flag ask for.
int32_t pushElements(EngineContext* ctx, const ByteSource& s, const Precision& p, bool keepClass, int64_t rows,
                     int64_t cols, bool row) {
    const int64_t n = rows * cols;
    // The row flag gives a 1-by-n result. Otherwise the result is rows-by-cols, and element k goes
    // to storage position k.
    int32_t dims[2] = {static_cast<int32_t>(row ? 1 : rows), static_cast<int32_t>(row ? n : cols)};
    if (n == 0) return pushEmpty(ctx);
    // Doubles without the keep-class flag and for a kept "double".
    if (!keepClass || (p.isFloat && p.bytes == 8)) {
        double* out = nullptr;
        if (int32_t st = pushMatrix(ctx, dims[0], dims[1], &out, nullptr)) return st;
        for (int64_t k = 0; k < n; ++k) out[k] = elementValue(elementBits(s, k, p), p);
        return kOk;
    }
    // Kept char and uchar both give char units from 0 to 255, using the low byte of the pattern.
    if (p.isChar) {
        char16_t* out = nullptr;
        if (int32_t st = pushCharArray(ctx, 2, dims, &out)) return st;
        for (int64_t k = 0; k < n; ++k) out[k] = static_cast<uint8_t>(elementBits(s, k, p));
        return kOk;
    }
    if (p.isFloat) {
        float* out = nullptr;
        if (int32_t st = pushSingleArray(ctx, 2, dims, &out, nullptr)) return st;
        for (int64_t k = 0; k < n; ++k) out[k] = static_cast<float>(elementValue(elementBits(s, k, p), p));
        return kOk;
    }
    // Kept integer precisions keep width and signedness; "*int16" yields a 2-byte signed array.
    // The low p.bytes of each assembled pattern are copied.
    void* out = nullptr;
    if (int32_t st = pushIntegerArray(ctx, 2, dims, p.bytes, p.isUnsigned, &out)) return st;
    auto* bytes = static_cast<uint8_t*>(out);
    for (int64_t k = 0; k < n; ++k) {
        const uint64_t bits = elementBits(s, k, p);
        std::memcpy(bytes + k * p.bytes, &bits, static_cast<size_t>(p.bytes));
    }
    return kOk;
}

// The shape of what arrived: whole rows of a row request, the elements of
// a column request.
void shapeOfArrival(const ReadRequest& r, int64_t elements, int64_t* rows, int64_t* cols) {
    // A column request takes every element, capped at rows unless unlimited. A row request takes
    // only whole rows. For example, with cols 3 and 10 elements, 3 rows arrive and the tenth
    // element is dropped. cols 0 gives no rows.
    if (r.column) {
        *rows = r.everything ? elements : std::min(elements, r.rows);
        *cols = 1;
        return;
    }
    *cols = r.cols;
    const int64_t whole = r.cols > 0 ? elements / r.cols : 0;
    *rows = r.openRows ? whole : std::min(whole, r.rows);
}

// fread and sread: the common steps around the byte source.
int32_t readBinary(EngineContext* ctx, int32_t nargin, int32_t nargout, bool fromStream) {
    // Argument counts are checked in this order, so too many inputs is reported before too few.
    if (nargin > 3) return kTooManyArgin;
    if (nargout > 2) return kTooManyArgout;
    if (nargin < 1) return kTooFewArgin;
    Precision p;
    bool keepClass = false;
    // Arguments lie with the last one at depth 0: the precision at 0, the size at nargin-2 and the
    // source deepest, at nargin-1.
    if (nargin == 3)
        if (int32_t st = parsePrecision(ctx, 0, &p, &keepClass)) return st;
    ReadRequest request;
    if (int32_t st = parseSize(ctx, nargin >= 2 ? nargin - 2 : -1, &request)) return st;
    // A kept char precision with a column-shaped request yields a 1-by-n char row rather than
    // n-by-1.
    const bool rowShape = keepClass && p.isChar && request.column;
    const int32_t outputs = nargout >= 2 ? 2 : 1;
    // With two outputs, pushes the element count and reorders the top two values. dropValues then
    // receives the output count and nargin.
    auto finish = [&](int64_t elements) -> int32_t {
        if (outputs == 2) {
            if (int32_t st = pushDouble(ctx, static_cast<double>(elements))) return st;
            if (int32_t st = rotateValues(ctx, 2, 1)) return st;
        }
        return dropValues(ctx, outputs, nargin);
    };
    // A fixed request for zero elements, such as size 0 or [0 5], returns empty without touching
    // the source.
    if (!request.everything && request.elements() == 0) {
        if (int32_t st = pushEmpty(ctx)) return st;
        return finish(0);
    }
    const int32_t sourceDepth = nargin - 1;
    ByteSource source;
    int64_t available = 0;
    if (!fromStream) {
        ArrayView view;
        if (viewArray(ctx, sourceDepth, &view) != kOk) return kWrongType;
        if (view.subtype == kBlockCharArray) {
            source.units = static_cast<const char16_t*>(view.elements);
        } else if ((view.subtype == kBlockTypedArray || view.subtype == kBlockLogicalArray) &&
                   (view.code & 0x7F) == 1) {
            source.bytes = static_cast<const uint8_t*>(view.elements);
        } else {
            return kWrongType;
        }
        available = view.numel;
        // Caps the bytes at what the request needs. Asking for 4 int16 from 10 bytes uses 8.
        if (!request.everything) available = std::min<int64_t>(available, request.elements() * p.bytes);
    } else {
        int32_t fd = 0;
        if (int32_t st = descriptorArgument(ctx, sourceDepth, &fd)) return st;
        int32_t unused = 0;
        controlStream(ctx, fd, kStreamBeforeDigest, 0, &unused, nullptr);
        // The bytes at the far end of the free space, the result below them.
        const int64_t freeBytes = (freeDataCells(ctx) - 8) * 8;
        const int64_t perElement = p.bytes + 8;
        const int64_t fitting = freeBytes > 0 ? freeBytes / perElement : 0;
        int64_t wanted = request.everything ? fitting : request.elements();
        // A fixed request larger than what fits fails before anything is read.
        if (wanted > fitting) return kDataOverflow;
        // Capped at 2^31-8 so the count fits int32 and stays a multiple of 8. It is then rounded
        // up to whole cells.
        const int64_t byteCount = std::min<int64_t>(wanted * p.bytes, 0x7FFFFFF8);
        const int64_t cells = (byteCount + 7) / 8;
        void* scratch = nullptr;
        if (int32_t st = reserveScratch(ctx, static_cast<int32_t>(cells), &scratch)) return st;
        int32_t got = 0;
        const int32_t st = readStream(ctx, fd, static_cast<char*>(scratch), static_cast<int32_t>(byteCount), 0, &got);
        // End of file with no bytes is an error; end of file after some bytes gives a shorter
        // result. kStatusNoInput also yields what arrived.
        if (st == kEof && got <= 0) return kEof;
        if (st != kOk && st != kEof && st != kStatusNoInput) return st;
        // An unlimited read that filled all the room it had may have left data unread, so it fails
        // rather than returning a cut result.
        if (request.everything && got >= byteCount) return kDataOverflow;
        source.bytes = static_cast<const uint8_t*>(scratch);
        available = got < 0 ? 0 : got;
    }
    int64_t rows = 0, cols = 0;
    // Trailing bytes of a partial element are dropped: 7 bytes as int16 give 3 elements.
    shapeOfArrival(request, available / p.bytes, &rows, &cols);
    if (int32_t st = pushElements(ctx, source, p, keepClass, rows, cols, rowShape)) return st;
    return finish(rows * cols);
}

// The data converted to the precision's class, its bytes in storage order
// (swapped in place for a big-endian precision). The converted data stay
// at their depth; *bytes points at them.
int32_t dataBytes(EngineContext* ctx, int32_t depth, int32_t precisionDepth, uint8_t** bytes, int64_t* count,
                  int64_t* elements) {
    // Passing a null keepClass means a '*' prefix in the precision is rejected as unknown.
    Precision p;  // uint8 by default
    if (precisionDepth >= 0)
        if (int32_t st = parsePrecision(ctx, precisionDepth, &p, nullptr)) return st;
    int32_t code = 0;
    // The code value itself is not used below. The call rejects values that have no element code.
    if (getElementCode(ctx, depth, &code) != kOk) return kWrongType47;
    int32_t st;
    // Converts the value in place at its depth. Floats go through double_ (flag 1 for single), and
    // integers go through int8 with the byte width and signedness.
    if (p.isFloat) {
        st = double_(ctx, depth, p.bytes == 4 ? 1 : 0, nullptr);
    } else {
        st = int8(ctx, depth, p.bytes, p.isUnsigned ? 1 : 0, 0);
    }
    if (st != kOk) return st == kWrongType ? kWrongType47 : st;
    ArrayView view;
    if ((st = viewArray(ctx, depth, &view)) != kOk) return st;
    *elements = view.numel;
    *count = view.numel * p.bytes;
    *bytes = static_cast<uint8_t*>(view.elements);
    // Reverses each p.bytes group in place. For example, stored bytes 04 03 02 01 become 01 02 03
    // 04. The value left at depth stays swapped.
    if (p.bigEndian)
        for (int64_t k = 0; k < view.numel; ++k) std::reverse(*bytes + k * p.bytes, *bytes + (k + 1) * p.bytes);
    return kOk;
}

}  // namespace

int32_t fread(EngineContext* ctx, int32_t nargin, int32_t nargout) { return readBinary(ctx, nargin, nargout, true); }
int32_t sread(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    return readBinary(ctx, nargin, nargout, false);
}

// Takes the descriptor first, then the data, then an optional precision. Nothing is written for
// zero bytes. After the arguments are dropped, the pushed result is the number of elements, not
// bytes.
int32_t fwrite(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 2 || nargin > 3) return kWrongType47;
    const int32_t fdDepth = nargin - 1, dataDepth = nargin - 2;
    int32_t fd = 0;
    if (int32_t st = descriptorArgument(ctx, fdDepth, &fd)) return st;
    uint8_t* bytes = nullptr;
    int64_t count = 0, elements = 0;
    if (int32_t st = dataBytes(ctx, dataDepth, nargin == 3 ? 0 : -1, &bytes, &count, &elements)) return st;
    // writeText takes an int32 length, so larger byte counts are refused.
    if (count > 0x7FFFFFFF) return kObjTooLarge;
    if (count > 0) {
        if (int32_t st = writeText(ctx, fd, reinterpret_cast<const char*>(bytes), static_cast<int32_t>(count)))
            return st;
    }
    if (int32_t st = dropValues(ctx, 0, nargin)) return st;
    return pushDouble(ctx, static_cast<double>(elements));
}

namespace {

// swrite and bwrite: the bytes as a char row or a uint8 row.
int32_t writeToValue(EngineContext* ctx, int32_t nargin, bool asChar) {
    // Takes the data, then an optional precision. Every result is a 1-by-count row of the
    // converted bytes. dropValues then receives one output and nargin.
    if (nargin < 1 || nargin > 2) return kWrongType47;
    uint8_t* bytes = nullptr;
    int64_t count = 0, elements = 0;
    if (int32_t st = dataBytes(ctx, nargin - 1, nargin == 2 ? 0 : -1, &bytes, &count, &elements)) return st;
    if (count > kMaxIntegerElements) return kDataOverflow;
    const int32_t dims[2] = {1, static_cast<int32_t>(count)};
    // The source is re-derived from dataCells() after the push through this offset, so the copy
    // does not rely on bytes staying valid across the push.
    const int64_t offset = bytes - reinterpret_cast<uint8_t*>(ctx->dataCells());
    if (asChar) {
        char16_t* out = nullptr;
        if (int32_t st = pushCharArray(ctx, 2, dims, &out)) return st;
        const uint8_t* in = reinterpret_cast<uint8_t*>(ctx->dataCells()) + offset;
        // Each byte becomes one char unit from 0 to 255.
        for (int64_t k = 0; k < count; ++k) out[k] = in[k];
    } else {
        void* out = nullptr;
        if (int32_t st = pushIntegerArray(ctx, 2, dims, 1, 1, &out)) return st;
        const uint8_t* in = reinterpret_cast<uint8_t*>(ctx->dataCells()) + offset;
        if (count > 0) std::memcpy(out, in, static_cast<size_t>(count));
    }
    return dropValues(ctx, 1, nargin);
}

}  // namespace

int32_t swrite(EngineContext* ctx, int32_t nargin, int32_t) { return writeToValue(ctx, nargin, true); }
int32_t bwrite(EngineContext* ctx, int32_t nargin, int32_t) { return writeToValue(ctx, nargin, false); }

}  // namespace core
}  // namespace kvx
