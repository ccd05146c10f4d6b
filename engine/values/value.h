// Values and the two value stacks.
//
// Every KVX value on the stacks is a three-word descriptor on the descriptor
// stack plus `size` 8-byte cells on the data stack. Depth 0 is the top value;
// the data of the value at depth d start at the data top minus the sizes of
// the values at depths 0..d. The encodings below are persisted (snapshots,
// saved variables), so they are byte-exact, little-endian, fixed-width, and
// every padding byte the engine writes is zero.
//
// This header also holds the class operations: the common numeric class of
// several values, the element-wise argument description and the conversions
// between classes (double, single, the integer classes, logical, real).
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "engine/context/status.h"

namespace kvx {

// ---------------------------------------------------------------------------
// Descriptor flags. Kinds are always tested through these bits; a value with
// none of the bits 0x02..0x40 set is a plain double matrix.
constexpr int32_t kFlagComplex = 0x01;    // plain matrix with an imaginary part
constexpr int32_t kFlagBlock = 0x02;      // byte block typed by the subtype
constexpr int32_t kFlagContainer = 0x04;  // run of element records
constexpr int32_t kFlagLink = 0x08;       // link to a heap record / variable reference
constexpr int32_t kFlagVoid = 0x10;       // no value
constexpr int32_t kFlagKey = 0x20;        // named-argument key
constexpr int32_t kFlagMarker = 0x40;     // resume marker
constexpr int32_t kKindMask = 0x7E;

// Block subtypes (third word of a block value).
constexpr int32_t kBlockNull = 2;
constexpr int32_t kBlockInlineFunction = 3;
constexpr int32_t kBlockFunctionReference = 4;
constexpr int32_t kBlockTypedArray = 5;
constexpr int32_t kBlockCharArray = 6;
constexpr int32_t kBlockLogicalArray = 7;
constexpr int32_t kBlockInterpreterValue = 8;
constexpr int32_t kBlockFirstNativeClass = 9;  // 9 + 128 x table index + |class field|

// Container subtypes (third word of a container). Others are KVX-class objects.
constexpr int32_t kContainerList = 0;
constexpr int32_t kContainerStruct = 1;
constexpr int32_t kContainerCell = 2;
constexpr int32_t kContainerStructArray = 3;
constexpr int32_t kContainerSequence = 4;

// Element codes of typed arrays.
constexpr int32_t kCodeInt8 = 1;
constexpr int32_t kCodeInt16 = 2;
constexpr int32_t kCodeInt32 = 4;
constexpr int32_t kCodeInt64 = 8;
constexpr int32_t kCodeUnsigned = 0x80;
constexpr int32_t kCodeUint8 = 129;
constexpr int32_t kCodeUint16 = 130;
constexpr int32_t kCodeUint32 = 132;
constexpr int32_t kCodeUint64 = 136;
constexpr int32_t kCodeDouble = 64;
constexpr int32_t kCodeDoubleComplex = 65;
constexpr int32_t kCodeSingle = 66;
constexpr int32_t kCodeSingleComplex = 67;
constexpr int32_t kCodeChar = kCodeUint16;     // with block subtype 6
constexpr int32_t kCodeLogical = kCodeUint8;   // with block subtype 7

// Size limits at creation.
constexpr int64_t kMaxIntegerElements = 0x0FFFFFFF;  // integer, char, logical: else 3
constexpr int64_t kMaxFloatElements = 0x3FFFFFFF;    // double/single N-D: else 110
constexpr int64_t kMaxPlainDoubles = 0x7FFFFFFF;     // both parts of a plain matrix: else 3
// Most dims a value may have after trailing ones are dropped. Readers write
// dims into caller arrays of this many entries.
constexpr int32_t kMaxDims = 32;

// The NaN every part of the engine produces.
constexpr uint64_t kNaNBits = 0xFFF8000000000000ull;

// ---------------------------------------------------------------------------
// Encodings.

struct ValueDescriptor {
    int32_t flags;
    int32_t size;   // data cells
    int32_t third;  // columns / subtype / name id / stored value
};
static_assert(sizeof(ValueDescriptor) == 12, "value descriptor layout");

// Element record: a value in stack encoding preceded by a 16-byte header;
// the next record starts size + 2 cells later.
struct ElementRecord {
    int32_t flags;
    int32_t size;
    int32_t third;
    int32_t nameId;  // interned field name, 0 when unnamed

    uint64_t* data() { return reinterpret_cast<uint64_t*>(this + 1); }
    const uint64_t* data() const { return reinterpret_cast<const uint64_t*>(this + 1); }
    ElementRecord* next() { return reinterpret_cast<ElementRecord*>(data() + size); }
    const ElementRecord* next() const { return reinterpret_cast<const ElementRecord*>(data() + size); }
};
static_assert(sizeof(ElementRecord) == 16, "element record header layout");

// Typed-array header: int32 code, int32 ndims, int32 dims[ndims], zero words
// up to an 8-byte boundary; the elements follow.
struct TypedArrayHeader {
    int32_t code;
    int32_t ndims;
    int32_t* dims() { return reinterpret_cast<int32_t*>(this + 1); }
    const int32_t* dims() const { return reinterpret_cast<const int32_t*>(this + 1); }
};
static_assert(sizeof(TypedArrayHeader) == 8, "typed-array header layout");

inline bool isPlainMatrixFlags(int32_t flags) { return (flags & kKindMask) == 0; }
inline bool isBlockFlags(int32_t flags) { return (flags & kFlagBlock) != 0; }
inline bool isContainerFlags(int32_t flags) { return (flags & kFlagContainer) != 0; }
inline bool isTypedSubtype(int32_t subtype) {
    return subtype == kBlockTypedArray || subtype == kBlockCharArray || subtype == kBlockLogicalArray;
}
// A double scalar, real or complex: a 1-by-1 plain matrix.
inline bool isDoubleScalar(const ValueDescriptor& d) {
    return isPlainMatrixFlags(d.flags) && d.third == 1 && d.size == ((d.flags & kFlagComplex) ? 2 : 1);
}
// A complex double scalar as the kernels write one.
inline bool isComplexScalar(const ValueDescriptor& d) { return d.flags == kFlagComplex && d.size == 2 && d.third == 1; }
// A block value whose data begin with a typed-array header.
inline bool isTypedArray(const ValueDescriptor& d) { return isBlockFlags(d.flags) && isTypedSubtype(d.third); }

// Cells taken by a typed-array header of ndims dims.
inline int32_t typedHeaderCells(int32_t ndims) { return (ndims + 3) / 2; }

// Element codes.
inline bool isIntegerCode(int32_t code) {
    const int32_t b = code & 0x7F;
    return (code & ~0xFF) == 0 && (b == 1 || b == 2 || b == 4 || b == 8);
}
inline bool isDoubleCode(int32_t code) { return code == kCodeDouble || code == kCodeDoubleComplex; }
inline bool isSingleCode(int32_t code) { return code == kCodeSingle || code == kCodeSingleComplex; }
inline bool isComplexCode(int32_t code) { return code == kCodeDoubleComplex || code == kCodeSingleComplex; }
// Storage bytes of one element (one part for the complex codes); 0 for an unknown code.
int32_t elementCodeBytes(int32_t code);
// Data cells of a typed array's elements (both parts), -1 for an unknown code.
int64_t elementDataCells(int32_t code, int64_t numel);

// Numeric class order: double above single above the integer classes, which
// rank by storage size, unsigned above signed within one size. Char ranks as
// uint16 and logical as uint8. Larger rank wins; 0 for a non-numeric code.
int32_t numericClassRank(int32_t code);

// ---------------------------------------------------------------------------
// Stack access. Depths are not checked: callers pass depths of values that
// exist.

inline ValueDescriptor* descriptorAt(EngineContext* ctx, int32_t depth) {
    return reinterpret_cast<ValueDescriptor*>(ctx->descriptorWords() + ctx->descTop - 3 * (depth + 1));
}
// First data cell of the value at depth.
uint64_t* valueData(EngineContext* ctx, int32_t depth);
// The next free data cell.
inline uint64_t* dataTop(EngineContext* ctx) { return ctx->dataCells() + ctx->dataTop; }
// Free cells/words with the one-cell / one-word safety margin applied.
inline int64_t freeDataCells(const EngineContext* ctx) {
    return int64_t{ctx->dataCapacity} - ctx->dataTop - 1;
}

// Reserves a descriptor and `cells` data cells on top and writes the
// descriptor; the data are left as they are. 1 when the descriptor stack
// lacks three words (plus the free word), 3 when the data stack lacks room.
int32_t pushValueSlot(EngineContext* ctx, int32_t flags, int64_t cells, int32_t third, uint64_t** data);

// A numeric array at some depth: a plain matrix (subtype 0) or a typed
// array of subtype 5, 6 or 7. Filled by viewArray; valid until the stacks
// change.
struct ArrayView {
    int32_t code;     // element code; 64/65 for a plain matrix
    int32_t subtype;  // 0 plain matrix, else the block subtype
    int32_t ndims;
    int32_t shape[2];  // rows, cols of a plain matrix
    const int32_t* typedDims;
    int64_t numel;
    int32_t headerCells;  // 0 for a plain matrix
    uint64_t* data;       // first data cell of the value
    void* elements;       // first element (real parts first when complex)

    bool plain() const { return subtype == 0; }
    const int32_t* dims() const { return plain() ? shape : typedDims; }
};
// 46 when the value is no numeric array (or its header is inconsistent).
int32_t viewArray(EngineContext* ctx, int32_t depth, ArrayView* view);
// The same for a value held elsewhere (an element record's descriptor words
// and data).
int32_t viewArrayData(const ValueDescriptor& descriptor, uint64_t* data, ArrayView* view);

// Changes the size of the value at depth to newCells, moving the data of
// the values above it; the value's own cells keep their contents up to the
// smaller size. 3 when the data stack lacks room for the growth.
int32_t resizeValue(EngineContext* ctx, int32_t depth, int64_t newCells);

// Removes the top value.
inline void popValue(EngineContext* ctx) {
    ctx->dataTop -= descriptorAt(ctx, 0)->size;
    ctx->descTop -= 3;
}

// The element code of a numeric value (plain matrix: 64 or 65; typed array:
// its code); 46 for every other kind.
int32_t getElementCode(EngineContext* ctx, int32_t depth, int32_t* code);

// ---------------------------------------------------------------------------
// Dimension normalisation. Trailing dims equal to 1 beyond the second are
// dropped; no dims mean 1-by-1, one dim k means k-by-1; a dim below 1 counts
// as 0. `out` receives the normalised dims (room for kMaxDims), `outNdims`
// their count and `numel` the element count (saturated at 2^62 on overflow).
// 110 when more than kMaxDims dims remain.
struct NormalisedDims {
    int32_t ndims;
    int32_t dims[kMaxDims];
    int64_t numel;
};
int32_t normaliseDims(int32_t ndims, const int32_t* dims, NormalisedDims* out);

// Pushes an uninitialised typed array (subtype 5, 6 or 7) of `code` with the
// normalised dims: empty integer/char/logical/single arrays become 0-by-0.
// The last data cell is zeroed so that padding bytes are zero. Limits: 3 for
// integer, char and logical arrays over 0x0FFFFFFF elements, 110 for double
// and single arrays over 0x3FFFFFFF. Does not turn double arrays into plain
// matrices (pushDoubleArray does).
int32_t pushTypedArray(EngineContext* ctx, int32_t subtype, int32_t code, const NormalisedDims& dims,
                       void** elements);

// ---------------------------------------------------------------------------
// Class operations.

// Converts the top n values to their common numeric class; 46 for a value of
// another kind (nothing converted then).
int32_t convertToCommonClass(EngineContext* ctx, int32_t n);

// Describes n arguments (indexed by depth) for an element-wise kernel. Each
// per-argument array may be null; an argument is accepted as double data
// (re/im), single data (singleRe/singleIm) or integer, char or logical data
// (intData, intBytes, intUnsigned), in that order, only where the arrays are
// given. nonScalar[k] is 0 for a one-element argument. dims needs room for
// kMaxDims entries. 46 for an argument nothing accepts, 20 for non-scalar
// arguments of different shapes.
int32_t prepareElementwise(EngineContext* ctx, int32_t n, int32_t* ndims, int32_t* dims, int32_t* numel,
                           double** re, double** im, float** singleRe, float** singleIm, void** intData,
                           int32_t* intBytes, uint8_t* intUnsigned, uint8_t* nonScalar);

// The two operands of a binary element-wise operation, described by
// prepareElementwise with every kind of data accepted; index 0 is the top
// value (b), 1 the deeper one (a). prepare() first takes the common element
// code of the two (46 when there is none, as for any refused argument).
struct ElementwisePair {
    int32_t ndims = 0;
    int32_t numel = 0;
    int32_t dims[kMaxDims];
    double* re[2] = {};
    double* im[2] = {};
    float* sre[2] = {};
    float* sim[2] = {};
    void* idata[2] = {};
    int32_t ibytes[2] = {};
    uint8_t iuns[2] = {};
    uint8_t nonScalar[2] = {};
    int32_t code = 0;

    int32_t prepare(EngineContext* ctx);
};

// Converts the value at depth to double (toSingle 0) or single (toSingle 1);
// a negative depth -k converts each of the top k values. `changed` (may be
// null) tells whether any value changed. 46 for values without a numeric
// class. (`double` is a C++ keyword, hence the underscore.)
int32_t double_(EngineContext* ctx, int32_t depth, uint8_t toSingle, uint8_t* changed);

// Converts the value at depth to the integer class of `bytes` (1, 2, 4, 8)
// and signedness. Strict: 102 for a non-integer element, 104 out of range.
// Not strict: wraps modulo 2^(8 bytes); NaN and infinities give 0.
int32_t int8(EngineContext* ctx, int32_t depth, int32_t bytes, uint8_t isUnsigned, uint8_t strict);

// Converts the numeric value at depth to a logical array (nonzero or NaN: 1).
int32_t logical(EngineContext* ctx, int32_t depth);

// Drops the imaginary part of the top value in place.
int32_t real(EngineContext* ctx);

// Gives the top value a zeroed imaginary part; *imaginary (double* or
// float*) receives its start. 3 when the data stack lacks room.
int32_t makeTopComplex(EngineContext* ctx, void** imaginary);

}  // namespace kvx
