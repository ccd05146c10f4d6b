// cross, dot, kron and diff. Vectors along a dimension use the layout of
// the reductions: element j of vector r lies at layout.start(r) + j * inner.
#include "engine/core/vector_products.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "engine/core/sums_stats.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx::core {
namespace {

// Describes one argument as getDoubleArray reports it; the code treats a null im as a real array,
// and re and im point into the value's own storage, so writing through them changes the argument
// in place.
struct DoubleArray {
    int32_t ndims = 0;
    int32_t dims[kMaxDims] = {};
    int32_t numel = 0;
    double* re = nullptr;
    double* im = nullptr;
};

// Every failure of getDoubleArray is reported as kWrongType47, whatever status it gave.
int32_t readDoubles(EngineContext* ctx, int32_t depth, DoubleArray* a) {
    if (getDoubleArray(ctx, depth, &a->ndims, a->dims, &a->numel, &a->re, &a->im)) return kWrongType47;
    return kOk;
}

// Shapes must match in both rank and extents: a 2x3 and a 2x3x1 differ here because their ndims
// differ.
bool sameDims(const DoubleArray& a, const DoubleArray& b) {
    if (a.ndims != b.ndims) return false;
    for (int32_t i = 0; i < a.ndims; ++i)
        if (a.dims[i] != b.dims[i]) return false;
    return true;
}

// Every dimension is 1 or the element count.
bool isVectorShape(const DoubleArray& a) {
    // A 1x4 passes and a 2x2 does not; an empty 0x1 also passes, since 1 and 0 both equal its
    // count of 0.
    for (int32_t i = 0; i < a.ndims; ++i)
        if (a.dims[i] != 1 && a.dims[i] != a.numel) return false;
    return true;
}

// Dimensions past ndims count as 1: dimension 3 of a 2x3 array has size 1; dim must be at least 1.
int32_t sizeAlong(const DoubleArray& a, int32_t dim) { return dim <= a.ndims ? a.dims[dim - 1] : 1; }

// Reads and pops the dimension argument on top (getIntegerScalar: 105, 46, 102; below 1: 34).
int32_t popDim(EngineContext* ctx, int32_t* dim) {
    if (int32_t st = getIntegerScalar(ctx, 0, 0, dim)) return st;
    popValue(ctx);
    // The value is popped before the range check, so a dim of 0 has already left the stack when
    // kBadDim comes back.
    return *dim < 1 ? kBadDim : kOk;
}

// The argument checks of (a, b[, dim]) and the dimension, when given,
// popped; a and b described. dim is 0 without it.
int32_t takePair(EngineContext* ctx, int32_t nargin, const char* signature, int32_t* dim, DoubleArray* a,
                 DoubleArray* b) {
    if (nargin < 2) return kTooFewArgin;
    if (nargin > 3) return kTooManyArgin;
    if (int32_t st = checkArgumentSignature(ctx, nargin, signature)) return st;
    *dim = 0;
    // The dimension sits on top, so popping it first leaves a at depth 1 and b at depth 0 for the
    // reads below.
    if (nargin == 3) {
        if (int32_t st = popDim(ctx, dim)) return st;
    }
    if (int32_t st = readDoubles(ctx, 1, a)) return st;
    return readDoubles(ctx, 0, b);
}

}  // namespace

int32_t cross(EngineContext* ctx, int32_t nargin, int32_t) {
    int32_t dim = 0;
    DoubleArray a, b;
    if (int32_t st = takePair(ctx, nargin, "aa[i", &dim, &a, &b)) return st;
    // Two 3-element arguments need not share a shape here, for example a row against a column; b
    // is read at a's offsets.
    if (dim == 0 && a.numel == 3 && b.numel == 3) {
        dim = defaultDimension(a.ndims, a.dims);
    } else {
        if (!sameDims(a, b)) return kIncompSize;
        if (dim == 0) {
            // Without a dim, the first dimension of length 3 is used: a 3x3 pair gives dim 1.
            for (int32_t i = 0; i < a.ndims && dim == 0; ++i)
                if (a.dims[i] == 3) dim = i + 1;
        }
        // An explicit dim must have length 3: a 2x3 pair with dim 1 gives kBadSize.
        if (dim == 0 || sizeAlong(a, dim) != 3) return kBadSize;
    }
    VectorLayout layout;
    vectorLayout(a.ndims, a.dims, dim, &layout);
    // The product overwrites a's data. All six inputs are copied first, because x[0] is rewritten
    // before the formulas for x[step] and x[2 * step] read the old x1.
    for (int64_t r = 0; r < layout.count; ++r) {
        const int64_t s = layout.start(r), step = layout.inner;
        double* x = a.re + s;
        const double* y = b.re + s;
        const double x1 = x[0], x2 = x[step], x3 = x[2 * step];
        const double y1 = y[0], y2 = y[step], y3 = y[2 * step];
        x[0] = x2 * y3 - x3 * y2;
        x[step] = x3 * y1 - x1 * y3;
        x[2 * step] = x1 * y2 - x2 * y1;
    }
    // Popping b leaves a, which now holds the product, as the result.
    popValue(ctx);
    return kOk;
}

int32_t dot(EngineContext* ctx, int32_t nargin, int32_t) {
    int32_t dim = 0;
    DoubleArray a, b;
    if (int32_t st = takePair(ctx, nargin, "AA[i", &dim, &a, &b)) return st;
    if (dim == 0 && a.numel == b.numel && isVectorShape(a) && isVectorShape(b)) {
        dim = defaultDimension(a.ndims, a.dims);
    } else {
        if (!sameDims(a, b)) return kIncompSize;
        // Default dimension: 1 for matrices; past two dimensions, the last one longer than 1, so
        // 2x3x4 gives 3 and 2x3x1 gives 2.
        if (dim == 0) {
            dim = 1;
            if (a.ndims > 2) {
                for (int32_t i = 0; i < a.ndims; ++i)
                    if (a.dims[i] > 1) dim = i + 1;
            }
        }
    }
    VectorLayout layout;
    vectorLayout(a.ndims, a.dims, dim, &layout);
    if (layout.ndims > 16) return kOutOfRangeArg;
    const bool isComplex = a.im != nullptr || b.im != nullptr;
    double *re = nullptr, *im = nullptr;
    if (int32_t st = pushDoubleArray(ctx, layout.ndims, layout.dims, &re, isComplex ? &im : nullptr)) return st;
    // The pushes above the arguments leave their data in place.
    const bool sameShape = sameDims(a, b);
    for (int64_t r = 0; r < layout.count; ++r) {
        const int64_t s = layout.start(r), step = layout.inner;
        // rr + ii and ri - ir are the real and imaginary parts of the sum of conj(a) * b: with a =
        // i and b = 1, ir = 1, so the result is -i.
        double rr = 0, ii = 0, ri = 0, ir = 0;
        for (int64_t j = 0; j < layout.n; ++j) {
            const int64_t at = s + j * step;
            // b taken in a's layout; a vector b is read in storage order.
            const int64_t bt = sameShape ? at : j;
            rr += a.re[at] * b.re[bt];
            if (a.im != nullptr && b.im != nullptr) ii += a.im[at] * b.im[bt];
            if (b.im != nullptr) ri += a.re[at] * b.im[bt];
            if (a.im != nullptr) ir += a.im[at] * b.re[bt];
        }
        re[r] = rr + ii;
        if (im != nullptr) im[r] = ri - ir;
    }
    // Removes the two arguments under the pushed result.
    return dropValues(ctx, 1, 2);
}

int32_t kron(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 2) return kTooFewArgin;
    if (nargin > 2) return kTooManyArgin;
    if (int32_t st = checkArgumentSignature(ctx, 2, "CC")) return st;
    int32_t ra = 0, ca = 0, rb = 0, cb = 0;
    double *are = nullptr, *aim = nullptr, *bre = nullptr, *bim = nullptr;
    if (getMatrix(ctx, 1, &ra, &ca, &are, &aim)) return kWrongType47;
    if (getMatrix(ctx, 0, &rb, &cb, &bre, &bim)) return kWrongType47;
    // Sizes are multiplied in 64 bits, so overflow is caught before narrowing: 50000x1 with
    // 50000x1 gives 2.5e9 rows and kObjTooLarge.
    const int64_t rows = int64_t{ra} * rb, cols = int64_t{ca} * cb;
    if (rows > std::numeric_limits<int32_t>::max() || cols > std::numeric_limits<int32_t>::max()) return kObjTooLarge;
    const bool isComplex = aim != nullptr || bim != nullptr;
    double *re = nullptr, *im = nullptr;
    if (int32_t st = pushMatrix(ctx, static_cast<int32_t>(rows), static_cast<int32_t>(cols), &re,
                                isComplex ? &im : nullptr))
        return st;
    // Both inputs and the result are indexed row by row; element (i,j) is at i * ca + j.
    for (int64_t i = 0; i < ra; ++i) {
        for (int64_t j = 0; j < ca; ++j) {
            const double xr = are[i * ca + j], xi = aim != nullptr ? aim[i * ca + j] : 0;
            for (int64_t k = 0; k < rb; ++k) {
                for (int64_t l = 0; l < cb; ++l) {
                    const double yr = bre[k * cb + l], yi = bim != nullptr ? bim[k * cb + l] : 0;
                    // Block (i,j) of the result holds a(i,j) * b. For 2x2 inputs (cols 4), a(1,0)
                    // times b(0,1) lands at row 2, column 1, index (2 * 4) + 1 = 9.
                    const int64_t at = (i * rb + k) * cols + j * cb + l;
                    // Each branch is the complex product with the missing imaginary parts taken as
                    // zero, so no product by zero is computed.
                    if (aim != nullptr && bim != nullptr) {
                        re[at] = xr * yr - xi * yi;
                        im[at] = xr * yi + xi * yr;
                    } else if (aim != nullptr) {
                        re[at] = xr * yr;
                        im[at] = xi * yr;
                    } else if (bim != nullptr) {
                        re[at] = xr * yr;
                        im[at] = xr * yi;
                    } else {
                        re[at] = xr * yr;
                    }
                }
            }
        }
    }
    return dropValues(ctx, 1, 2);
}

int32_t diff(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 3) return kTooManyArgin;
    if (int32_t st = checkArgumentSignature(ctx, nargin, nullptr)) return st;
    const int32_t xDepth = nargin - 1;
    int32_t n = 1;
    if (nargin >= 2) {
        const int32_t nDepth = nargin - 2;
        const ValueDescriptor* d = descriptorAt(ctx, nDepth);
        // An empty plain matrix as n keeps the count at 1, so diff(x, [], dim) works.
        const bool emptyMatrix = isPlainMatrixFlags(d->flags) && d->size == 0;
        if (!emptyMatrix) {
            DoubleArray nv;
            if (int32_t st = readDoubles(ctx, nDepth, &nv)) return st;
            if (nv.numel != 1) return kBadSize;
            // A fractional count is truncated (2.7 gives 2). Counts at or above the int32 maximum
            // are clamped, which still yields the empty result below.
            const double t = std::trunc(nv.re[0]);
            // A NaN count is out of range like a negative one.
            if (!(t >= 0)) return kOutOfRangeArg;
            n = t >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                         : static_cast<int32_t>(t);
        }
    }
    DoubleArray x;
    // x is read before dim is popped, so xDepth counts the dim argument.
    if (int32_t st = readDoubles(ctx, xDepth, &x)) return st;
    int32_t dim = 0;
    if (nargin == 3) {
        if (int32_t st = popIntegerScalar(ctx, 0, &dim)) return st;
        if (dim < 1) return kBadDim;
    } else {
        dim = defaultDimension(x.ndims, x.dims);
    }
    const int32_t drop = nargin >= 2 ? 1 : 0;  // n, when given, lies on top now
    // A count of 0 returns x itself, with n removed when it was given.
    if (n == 0) return drop ? dropValues(ctx, 0, 1) : kOk;
    const int32_t size = sizeAlong(x, dim);
    // With size 3 and n 3, no difference remains, so the result is empty and x (and n) are dropped
    // beneath it.
    if (n >= size) {
        if (int32_t st = pushEmpty(ctx)) return st;
        return dropValues(ctx, 1, 1 + drop);
    }
    VectorLayout layout;
    vectorLayout(x.ndims, x.dims, dim, &layout);
    int32_t dims[kMaxDims];
    std::memcpy(dims, x.dims, sizeof(int32_t) * x.ndims);
    // Reached only when dim is within ndims: a larger dim has size 1, which every n of 1 or more
    // meets in the empty-result branch above.
    dims[dim - 1] = size - n;
    // Differences are taken in place, one pass per order. Each pass rewrites v[j] only after
    // reading v[j + 1], and it shortens the valid prefix by one. For [1 4 9 16], the passes give
    // [3 5 7 16] and then [2 2 7 16]; with n 2, the first two elements are kept.
    for (double* part : {x.re, x.im}) {
        if (part == nullptr) continue;
        for (int64_t r = 0; r < layout.count; ++r) {
            double* v = part + layout.start(r);
            for (int32_t pass = 0; pass < n; ++pass)
                for (int64_t j = 0; j + 1 < size - pass; ++j)
                    v[j * layout.inner] = v[(j + 1) * layout.inner] - v[j * layout.inner];
        }
    }
    double *re = nullptr, *im = nullptr;
    // The new array is pushed after the in-place work, and x's data stay where they are beneath
    // it.
    if (int32_t st = pushDoubleArray(ctx, x.ndims, dims, &re, x.im != nullptr ? &im : nullptr)) return st;
    VectorLayout out;
    vectorLayout(x.ndims, dims, dim, &out);
    // Copies the first size - n elements of each vector from x's layout into the result's layout.
    for (int64_t r = 0; r < layout.count; ++r) {
        for (int64_t j = 0; j < size - n; ++j) {
            re[out.start(r) + j * out.inner] = x.re[layout.start(r) + j * layout.inner];
            if (im != nullptr) im[out.start(r) + j * out.inner] = x.im[layout.start(r) + j * layout.inner];
        }
    }
    // Removes x and, when given, n under the result.
    return dropValues(ctx, 1, 1 + drop);
}

}  // namespace kvx::core
