// Readers of values on the stacks: shapes and data, scalar readers and
// their popping twins, value records, and the two argument checkers.
#include <cmath>
#include <cstring>

#include "engine/services/tables.h"
#include "engine/values/containers.h"
#include "engine/values/stack.h"

namespace kvx {

namespace {

// The element is read through memcpy at byte offset i times sizeof(T), so the data needs no
// alignment for T and is never read through a cast pointer.
template <typename T>
T loadAt(const void* base, int64_t i) {
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(base) + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return v;
}

// Widens integer element i of `code` to 64 bits by its own signedness.
int64_t integerElement(const void* base, int32_t code, int64_t i) {
    // Signed codes are sign-extended and unsigned codes zero-extended. Any other code is read as a
    // uint64, so values above INT64_MAX come back negative; callers here use only the sign of
    // signed codes, a nonzero test and the low 32 bits.
    switch (code) {
    case kCodeInt8: return loadAt<int8_t>(base, i);
    case kCodeInt16: return loadAt<int16_t>(base, i);
    case kCodeInt32: return loadAt<int32_t>(base, i);
    case kCodeInt64: return loadAt<int64_t>(base, i);
    case kCodeUint8: return loadAt<uint8_t>(base, i);
    case kCodeUint16: return loadAt<uint16_t>(base, i);
    case kCodeUint32: return loadAt<uint32_t>(base, i);
    default: return static_cast<int64_t>(loadAt<uint64_t>(base, i));
    }
}

bool integerElementNonzero(const void* base, int32_t code, int64_t i) {
    return integerElement(base, code, i) != 0;
}

// Each output pointer may be null. dims receives v.ndims entries, so the caller must provide that
// much room.
void copyDims(const ArrayView& v, int32_t* ndims, int32_t* dims, int32_t* numel) {
    if (ndims) *ndims = v.ndims;
    if (dims) std::memcpy(dims, v.dims(), sizeof(int32_t) * static_cast<size_t>(v.ndims));
    if (numel) *numel = static_cast<int32_t>(v.numel);
}

// True only for a block value whose third field equals the given subtype.
bool isBlockOf(EngineContext* ctx, int32_t depth, int32_t subtype) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    return isBlockFlags(d->flags) && d->third == subtype;
}

}  // namespace

// --- shapes and data ----------------------------------------------------------

int32_t getDimensions(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel) {
    // Containers are measured by getContainerShape over their element records. Every other value
    // is measured through viewArray.
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (isContainerFlags(d->flags)) {
        return getContainerShape(ctx, reinterpret_cast<ElementRecord*>(valueData(ctx, depth)), nullptr, d, '?',
                                 ndims, dims, numel, nullptr);
    }
    ArrayView v;
    const int32_t st = viewArray(ctx, depth, &v);
    if (st != kOk) return st;
    copyDims(v, ndims, dims, numel);
    return kOk;
}

int32_t getMatrix(EngineContext* ctx, int32_t depth, int32_t* rows, int32_t* cols, double** re, double** im) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    // Only plain matrices pass this check. A typed double array of three or more dims fails here,
    // although getDoubleArray would read it.
    if (!isPlainMatrixFlags(d->flags)) return kWrongType;
    ArrayView v;
    const int32_t st = viewArray(ctx, depth, &v);
    if (st != kOk) return st;
    if (rows) *rows = v.shape[0];
    if (cols) *cols = v.shape[1];
    auto* data = static_cast<double*>(v.elements);
    if (re) *re = data;
    // For a complex matrix, im points numel doubles past re. For a real matrix it is null.
    if (im) *im = v.code == kCodeDoubleComplex ? data + v.numel : nullptr;
    return kOk;
}

int32_t popMatrix(EngineContext* ctx, int32_t* rows, int32_t* cols, double** re, double** im) {
    const int32_t st = getMatrix(ctx, 0, rows, cols, re, im);
    // The value is popped only on success, so a failed read leaves the argument on the stack.
    if (st == kOk) popValue(ctx);
    return st;
}

int32_t getDoubleArray(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                       double** re, double** im) {
    ArrayView v;
    // Any viewArray failure is reported as kWrongType, not as the status viewArray returned.
    if (viewArray(ctx, depth, &v) != kOk || !isDoubleCode(v.code)) return kWrongType;
    copyDims(v, ndims, dims, numel);
    auto* data = static_cast<double*>(v.elements);
    if (re) *re = data;
    if (im) *im = v.code == kCodeDoubleComplex ? data + v.numel : nullptr;
    return kOk;
}

int32_t getSingleArray(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                       float** re, float** im) {
    ArrayView v;
    if (viewArray(ctx, depth, &v) != kOk || !isSingleCode(v.code)) return kWrongType;
    copyDims(v, ndims, dims, numel);
    auto* data = static_cast<float*>(v.elements);
    if (re) *re = data;
    if (im) *im = v.code == kCodeSingleComplex ? data + v.numel : nullptr;
    return kOk;
}

int32_t getIntegerArray(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                        int32_t* bytes, uint8_t* isUnsigned, void** data) {
    ArrayView v;
    if (viewArray(ctx, depth, &v) != kOk || !isIntegerCode(v.code)) return kWrongType;
    copyDims(v, ndims, dims, numel);
    // The low seven bits of the code hold the byte count, and kCodeUnsigned marks unsigned types;
    // an unsigned 2-byte code gives bytes 2 and isUnsigned 1.
    if (bytes) *bytes = v.code & 0x7F;
    if (isUnsigned) *isUnsigned = (v.code & kCodeUnsigned) ? 1 : 0;
    if (data) *data = v.elements;
    return kOk;
}

int32_t getCharArrayText(EngineContext* ctx, int32_t depth, char16_t** text, int32_t* length) {
    ArrayView v;
    if (!isCharValue(ctx, depth) || viewArray(ctx, depth, &v) != kOk) return kWrongType;
    // When length is requested, the units are returned exactly as stored, without a terminator.
    if (length) {
        *length = static_cast<int32_t>(v.numel);
        if (text) *text = static_cast<char16_t*>(v.elements);
        return kOk;
    }
    // Make the value a zero-terminated 1-by-(n+1) row in place. The row
    // never has a larger header than the array, so the units move down (if
    // at all) before the value grows.
    const int64_t n = v.numel;
    // The new size is two header cells plus the data cells for n + 1 units; the extra unit is the
    // terminator.
    const int64_t oldSize = descriptorAt(ctx, depth)->size;
    const int64_t newSize = 2 + elementDataCells(kCodeChar, n + 1);
    // The room is checked before anything moves, so a failure leaves the value untouched.
    if (newSize > oldSize && int64_t{ctx->dataTop} + (newSize - oldSize) >= ctx->dataCapacity)
        return kDataOverflow;
    // The header of an array with more dims is longer than two cells. memmove is used because the
    // old and new unit ranges can overlap.
    if (v.headerCells > 2) std::memmove(v.data + 2, v.elements, static_cast<size_t>(n) * 2);
    const int32_t st = resizeValue(ctx, depth, newSize);
    if (st != kOk) return st;
    // The data pointer is fetched again after resizeValue rather than reusing v.data.
    uint64_t* p = valueData(ctx, depth);
    auto* units = reinterpret_cast<char16_t*>(p + 2);
    auto* tail = reinterpret_cast<unsigned char*>(units + n);
    // Everything from the end of the n units to the end of the value is zeroed: the terminator
    // unit and any padding.
    std::memset(tail, 0, static_cast<size_t>(reinterpret_cast<unsigned char*>(p + newSize) - tail));
    auto* h = reinterpret_cast<TypedArrayHeader*>(p);
    h->code = kCodeChar;
    h->ndims = 2;
    h->dims()[0] = 1;
    h->dims()[1] = static_cast<int32_t>(n + 1);
    if (text) *text = units;
    return kOk;
}

int32_t getBlockValue(EngineContext* ctx, int32_t* bytes, int32_t depth, int32_t* subtype, void** data) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!isBlockFlags(d->flags)) return kWrongType;
    // The byte count is the cell count times 8, so a block pushed with 13 bytes reads back as 16.
    if (bytes) *bytes = d->size * 8;
    if (subtype) *subtype = d->third;
    if (data) *data = valueData(ctx, depth);
    return kOk;
}

int32_t getClassBlock(EngineContext* ctx, int32_t depth, int32_t* bytes, void** data) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    // The block must carry the current class id. The subtype is then already known, so it is not
    // passed on.
    if (!isBlockFlags(d->flags) || d->third != ctx->currentClassId) return kWrongType;
    return getBlockValue(ctx, bytes, depth, nullptr, data);
}

const char* getNativeClassName(EngineContext* ctx, int32_t classId) {
    return findNativeClassName(ctx, classId);
}

int32_t getResumeMarker(EngineContext* ctx, int32_t depth, int32_t* value) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    // Only the marker flag bit is tested. The result is 1 or 0, not a status code.
    if ((d->flags & kFlagMarker) == 0) return 0;
    if (value) *value = d->third;
    return 1;
}

int32_t getStoredSize(EngineContext* ctx, int32_t depth, int32_t* cells) {
    if (cells) *cells = descriptorAt(ctx, depth)->size + 2;
    return kOk;
}

int32_t copyValueToRecord(EngineContext* ctx, int32_t depth, void* record) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    auto* r = static_cast<ElementRecord*>(record);
    r->flags = d->flags;
    r->size = d->size;
    r->third = d->third;
    r->nameId = 0;
    // memmove is used, so the record may overlap the stack cells it copies from.
    std::memmove(r->data(), valueData(ctx, depth), static_cast<size_t>(d->size) * 8);
    return kOk;
}

int32_t isCharValue(EngineContext* ctx, int32_t depth) { return isBlockOf(ctx, depth, kBlockCharArray) ? 1 : 0; }
int32_t isLogicalValue(EngineContext* ctx, int32_t depth) {
    return isBlockOf(ctx, depth, kBlockLogicalArray) ? 1 : 0;
}
int32_t isNullValue(EngineContext* ctx, int32_t depth) { return isBlockOf(ctx, depth, kBlockNull) ? 1 : 0; }

// --- scalar readers -----------------------------------------------------------

int32_t getComplexScalar(EngineContext* ctx, int32_t depth, double* re, double* im) {
    // A scalar is accepted only from a plain matrix with exactly one element.
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!isPlainMatrixFlags(d->flags)) return kWrongType;
    ArrayView v;
    if (viewArray(ctx, depth, &v) != kOk) return kWrongType;
    if (v.numel != 1) return kNonScalarArg;
    const auto* data = static_cast<const double*>(v.elements);
    if (re) *re = data[0];
    // With one element, the imaginary part of a complex value sits right after the real part, at
    // data[1]. A real value gives 0.
    if (im) *im = v.code == kCodeDoubleComplex ? data[1] : 0.0;
    return kOk;
}

int32_t getRealScalar(EngineContext* ctx, int32_t depth, double* value) {
    double re = 0, im = 0;
    const int32_t st = getComplexScalar(ctx, depth, &re, &im);
    if (st != kOk) return st;
    // A complex value whose imaginary part is zero (either sign) is accepted as real.
    if (im != 0) return kWrongType;
    if (value) *value = re;
    return kOk;
}

int32_t popRealScalar(EngineContext* ctx, double* value) {
    const int32_t st = getRealScalar(ctx, 0, value);
    if (st == kOk) popValue(ctx);
    return st;
}

int32_t popComplexScalar(EngineContext* ctx, double* re, double* im) {
    const int32_t st = getComplexScalar(ctx, 0, re, im);
    if (st == kOk) popValue(ctx);
    return st;
}

int32_t getIntegerScalar(EngineContext* ctx, int32_t depth, uint8_t nonNegative, int32_t* value) {
    ArrayView v;
    if (viewArray(ctx, depth, &v) != kOk) return kWrongType;
    if (v.numel != 1) return kNonScalarArg;
    if (isDoubleCode(v.code) || isSingleCode(v.code)) {
        double x, y = 0;
        if (isDoubleCode(v.code)) {
            x = loadAt<double>(v.elements, 0);
            if (v.code == kCodeDoubleComplex) y = loadAt<double>(v.elements, 1);
        } else {
            x = loadAt<float>(v.elements, 0);
            if (v.code == kCodeSingleComplex) y = loadAt<float>(v.elements, 1);
        }
        if (y != 0) return kWrongType;
        if (nonNegative) {
            // NaN fails the floor test, and +inf fails the upper bound. Values up to 4294967295
            // pass and keep their 32 bits, so 3e9 is stored as -1294967296.
            if (!(std::floor(x) == x && x >= 0 && x <= 4294967295.0)) return kNonPosIntArg;
            if (value) *value = static_cast<int32_t>(static_cast<uint32_t>(x));
        } else {
            // Only whole values within the int32 range pass this check.
            if (!(std::floor(x) == x && x >= -2147483648.0 && x <= 2147483647.0)) return kNonIntArg;
            if (value) *value = static_cast<int32_t>(x);
        }
        return kOk;
    }
    if (!isIntegerCode(v.code)) return kWrongType;
    const int64_t x = integerElement(v.elements, v.code, 0);
    // Only signed codes can fail here. Unsigned values are never negative.
    if (nonNegative && (v.code & kCodeUnsigned) == 0 && x < 0) return kNonPosIntArg;
    // No range check is made here: only the low 32 bits are kept, so an int64 of 4294967301 gives
    // 5 and a uint32 of 4294967295 gives -1.
    if (value) *value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x)));
    return kOk;
}

int32_t popIntegerScalar(EngineContext* ctx, uint8_t nonNegative, int32_t* value) {
    const int32_t st = getIntegerScalar(ctx, 0, nonNegative, value);
    if (st == kOk) popValue(ctx);
    return st;
}

int32_t getSizeScalar(EngineContext* ctx, int32_t depth, int32_t* value) {
    const int32_t st = getIntegerScalar(ctx, depth, 0, value);
    // Only the non-integer status gets a second look. Integer codes never produce it, so only
    // doubles and singles go on.
    if (st != kNonIntArg) return st;
    ArrayView v;
    if (viewArray(ctx, depth, &v) != kOk) return st;
    // Only the real part is read again. A nonzero imaginary part was already refused with another
    // status.
    const double x = isDoubleCode(v.code) ? loadAt<double>(v.elements, 0) : loadAt<float>(v.elements, 0);
    if (std::floor(x) != x) return st;  // a fraction or NaN
    // A whole value beyond the int32 range, +inf included, is too large when positive. A negative
    // one, -inf included, becomes INT32_MIN.
    if (x > 0) return kObjTooLarge;
    *value = INT32_MIN;
    return kOk;
}

int32_t popSizeScalar(EngineContext* ctx, int32_t* value) {
    const int32_t st = getSizeScalar(ctx, 0, value);
    if (st == kOk) popValue(ctx);
    return st;
}

int32_t getBooleanScalar(EngineContext* ctx, int32_t depth, uint8_t* value) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    ArrayView v;
    if (viewArray(ctx, depth, &v) != kOk) return kWrongType;
    bool on;
    if (v.plain()) {
        // A plain matrix must be real and hold exactly one element.
        if ((d->flags & kFlagComplex) != 0 || v.numel != 1) return kWrongType;
        on = loadAt<double>(v.elements, 0) != 0;  // NaN counts as nonzero
    } else if (isSingleCode(v.code)) {
        // Only the first element is read; an empty array has none to read.
        if (v.numel < 1) return kWrongType;
        on = loadAt<float>(v.elements, 0) != 0;
        // For a complex single, the imaginary part of the first element is numel floats past the
        // real parts.
        if (!on && v.code == kCodeSingleComplex) on = loadAt<float>(v.elements, v.numel) != 0;
    } else if (isIntegerCode(v.code)) {
        // Integer arrays must be scalars. Any other code ends in kNotSupported.
        if (v.numel != 1) return kWrongType;
        on = integerElementNonzero(v.elements, v.code, 0);
    } else {
        return kNotSupported;
    }
    if (value) *value = on ? 1 : 0;
    return kOk;
}

int32_t popBooleanScalar(EngineContext* ctx, uint8_t* value) {
    const int32_t st = getBooleanScalar(ctx, 0, value);
    if (st == kOk) popValue(ctx);
    return st;
}

int32_t testCondition(EngineContext* ctx, int32_t depth, uint8_t* value) {
    // A null value counts as false.
    if (isNullValue(ctx, depth)) {
        if (value) *value = 0;
        return kOk;
    }
    ArrayView v;
    // A value viewArray cannot read gives kWrongBoolType rather than kWrongType.
    if (viewArray(ctx, depth, &v) != kOk) return kWrongBoolType;
    // An empty array is false: all starts false and the loop never runs. Otherwise every element
    // must be true, and the loop stops at the first false one.
    bool all = v.numel > 0;
    const int64_t n = v.numel;
    const bool cplx = isComplexCode(v.code);
    for (int64_t i = 0; i < n && all; ++i) {
        bool on;
        if (isDoubleCode(v.code)) {
            // An element is true when its real or imaginary part is nonzero; NaN counts as
            // nonzero.
            on = loadAt<double>(v.elements, i) != 0 || (cplx && loadAt<double>(v.elements, n + i) != 0);
        } else if (isSingleCode(v.code)) {
            on = loadAt<float>(v.elements, i) != 0 || (cplx && loadAt<float>(v.elements, n + i) != 0);
        } else {
            // Every code that is neither double nor single is read through integerElement.
            on = integerElementNonzero(v.elements, v.code, i);
        }
        all = on;
    }
    if (value) *value = all ? 1 : 0;
    return kOk;
}

int32_t popCondition(EngineContext* ctx, uint8_t* value) {
    const int32_t st = testCondition(ctx, 0, value);
    if (st == kOk) popValue(ctx);
    return st;
}

// --- argument checkers --------------------------------------------------------

namespace {

bool isRealPlain(const ValueDescriptor* d) { return isPlainMatrixFlags(d->flags) && !(d->flags & kFlagComplex); }

bool containerSubtypeIs(const ValueDescriptor* d, int32_t a, int32_t b) {
    return isContainerFlags(d->flags) && (d->third == a || d->third == b);
}

// True when every element, read as a double, is finite and whole; an empty array gives true.
// Callers test isRealPlain first, so the elements are doubles.
bool allIntegers(const ArrayView& v) {
    const auto* x = static_cast<const double*>(v.elements);
    for (int64_t i = 0; i < v.numel; ++i) {
        const double y = loadAt<double>(x, i);
        if (!std::isfinite(y) || std::floor(y) != y) return false;
    }
    return true;
}

// A capital letter mostly accepts a wider class, and its lower-case twin narrows it to a scalar, a
// real value or one container subtype. 'j' and 'f' have no twin, and '?' accepts anything.
bool matchesLetter(EngineContext* ctx, int32_t depth, char letter) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    ArrayView v;
    // viewArray is tried once for every letter. Values it cannot view fail each array letter.
    const bool array = viewArray(ctx, depth, &v) == kOk;
    switch (letter) {
    case '?': return true;
    case 'A': return array && isDoubleCode(v.code);
    case 'a': return array && v.code == kCodeDouble;
    case 'B': return array && isSingleCode(v.code);
    case 'b': return array && v.code == kCodeSingle;
    case 'C': return array && v.plain();
    case 'c': return array && v.plain() && v.numel == 1;
    case 'E': return containerSubtypeIs(d, kContainerList, kContainerCell);
    case 'e': return containerSubtypeIs(d, kContainerCell, kContainerCell);
    case 'I': return array && isRealPlain(d) && allIntegers(v);
    case 'i': return array && isRealPlain(d) && v.numel == 1 && allIntegers(v);
    case 'j': return array && isIntegerCode(v.code);
    case 'L': return isBlockOf(ctx, depth, kBlockLogicalArray);
    case 'l': return containerSubtypeIs(d, kContainerList, kContainerList);
    case 'R': return array && isRealPlain(d);
    case 'r': return array && isRealPlain(d) && v.numel == 1;
    case 'S': return isBlockOf(ctx, depth, kBlockCharArray);
    // 's' is a char array of exactly one unit.
    case 's': return isBlockOf(ctx, depth, kBlockCharArray) && array && v.numel == 1;
    case 'T': return containerSubtypeIs(d, kContainerStruct, kContainerStructArray);
    case 't': return containerSubtypeIs(d, kContainerStruct, kContainerStruct);
    case 'f': return isBlockOf(ctx, depth, kBlockInlineFunction) || isBlockOf(ctx, depth, kBlockFunctionReference);
    default: return false;
    }
}

bool isObject(const ValueDescriptor* d) {
    // A container is an object when its subtype lies outside kContainerList to kContainerSequence.
    // A block is an object when its third field is at least kBlockFirstNativeClass.
    if (isContainerFlags(d->flags)) return d->third < kContainerList || d->third > kContainerSequence;
    return isBlockFlags(d->flags) && d->third >= kBlockFirstNativeClass;
}

}  // namespace

int32_t checkArgumentSignature(EngineContext* ctx, int32_t n, const char* signature) {
    if (signature == nullptr) {
        for (int32_t depth = 0; depth < n; ++depth)
            if (isObject(descriptorAt(ctx, depth))) return kWrongType47;
        return kOk;
    }
    const char* s = signature;
    bool skipNamed = false;
    if (*s == '$') {
        skipNamed = true;
        ++s;
    }
    bool optional = false;
    bool repeating = false;
    char previous = 0;
    for (int32_t a = 0; a < n;) {
        // Letters match arguments from the deepest one up; argument a lies at depth n - 1 - a.
        const int32_t depth = n - 1 - a;
        // With '$', a key argument and the value above it are skipped together and use up no
        // letter.
        if (skipNamed && (descriptorAt(ctx, depth)->flags & kFlagKey) != 0) {
            a += 2;  // the key and the value above it
            continue;
        }
        char letter;
        if (repeating) {
            letter = previous;
        } else {
            // After a '[', every later argument is optional, and the flag stays set.
            while (*s == '[') {
                optional = true;
                ++s;
            }
            if (*s == 0 || *s == '*') return kOk;  // remaining arguments are not checked
            // '+' repeats the previous letter for every remaining argument. For example, "R+"
            // checks all arguments as real plain matrices, and a leading '+' is refused.
            if (*s == '+') {
                if (previous == 0) return kWrongType47;
                repeating = true;
                letter = previous;
            } else {
                letter = *s++;
                previous = letter;
            }
        }
        if (!matchesLetter(ctx, depth, letter)) return kWrongType47;
        ++a;
    }
    // If the arguments ran out inside an optional or repeating part, the signature is satisfied.
    if (optional || repeating) return kOk;
    // The arguments ran out: the rest of the signature must be optional.
    if (*s == 0 || *s == '*' || *s == '+' || *s == '[') return kOk;
    return kWrongType47;
}

int32_t parseSizeArguments(EngineContext* ctx, int32_t n, int32_t firstDepth, int32_t* ndims, int32_t* dims,
                           int32_t* numel) {
    constexpr int32_t kMaxSizeDims = 16;
    auto setEmpty = [&]() {
        *ndims = 2;
        dims[0] = dims[1] = 0;
        if (numel) *numel = 0;
    };
    // Every argument must be a plain matrix before any of them is read. The first argument lies at
    // firstDepth and the others at smaller depths.
    for (int32_t i = 0; i < n; ++i)
        if (!isPlainMatrixFlags(descriptorAt(ctx, firstDepth - i)->flags)) return kWrongType;
    // With no arguments, the size is 1-by-1.
    if (n <= 0) {
        *ndims = 2;
        dims[0] = dims[1] = 1;
        if (numel) *numel = 1;
        return kOk;
    }
    int32_t count = 0;
    bool empty = false;
    if (n == 1) {
        ArrayView v;
        if (viewArray(ctx, firstDepth, &v) != kOk) return kWrongType;
        const auto* x = static_cast<const double*>(v.elements);
        if (v.numel == 1) {
            const double k = loadAt<double>(x, 0);
            // A single scalar k gives a k-by-k size after truncation; 2.7 gives 2-by-2 with numel
            // 4, and 0.5 gives empty.
            if (k > 16383) return kObjTooLarge;
            if (!(k >= 1)) {  // k at most 0 (after truncation), or NaN
                setEmpty();
                return kOk;
            }
            const auto ki = static_cast<int32_t>(k);
            *ndims = 2;
            dims[0] = dims[1] = ki;
            if (numel) *numel = ki * ki;
            return kOk;
        }
        // A size vector may hold at most 16 entries. Each entry becomes one dimension.
        if (v.numel > kMaxSizeDims) return kObjTooLarge;
        count = static_cast<int32_t>(v.numel);
        for (int32_t i = 0; i < count; ++i) {
            const double k = loadAt<double>(x, i);
            // An entry below 1, or NaN, becomes a 0 dimension and makes the whole result empty; [3
            // 0.5] gives 0-by-0.
            if (!(k >= 1)) {
                empty = true;
                dims[i] = 0;
            } else if (k >= 2147483648.0) {
                return kObjTooLarge;
            } else {
                dims[i] = static_cast<int32_t>(k);
            }
        }
        // An empty size vector also gives an empty result.
        if (count == 0) empty = true;
    } else {
        if (n > kMaxSizeDims) return kObjTooLarge;
        count = n;
        for (int32_t i = 0; i < n; ++i) {
            int32_t k = 0;
            // Each scalar argument is read by getSizeScalar, so -3e9 becomes INT32_MIN and marks
            // the result empty, while 3e9 is too large.
            const int32_t st = getSizeScalar(ctx, firstDepth - i, &k);
            if (st != kOk) return st;
            if (k <= 0) empty = true;
            dims[i] = k;
        }
    }
    // Any empty dimension gives a 0-by-0 result, whatever the number of dims.
    if (empty) {
        setEmpty();
        return kOk;
    }
    int64_t product = 1;
    for (int32_t i = 0; i < count; ++i) {
        // The product is checked after each multiplication, so it fails as soon as it passes
        // kMaxPlainDoubles; [3 4 5] gives 60.
        product *= dims[i];
        if (product > kMaxPlainDoubles) return kObjTooLarge;
    }
    *ndims = count;
    if (numel) *numel = static_cast<int32_t>(product);
    return kOk;
}

}  // namespace kvx
