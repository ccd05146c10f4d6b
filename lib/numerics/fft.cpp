// Mixed-radix transforms on an explicit frame stack, the radix-2 kernel,
// and resizing an array along one dimension.
#include "lib/numerics/fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/exec_errors.h"

namespace kvx {
namespace {

using Idx = int64_t;

constexpr double kTwoPi = 6.283185307179586476925286766559;
// Complex products between two polls of the user break.
constexpr Idx kPollProducts = Idx{1} << 20;

// One level of the decomposition: a subsequence of g elements, input element
// t at position inFirst + t x (n/g) of the sequence, output at outFirst +
// 0 .. g-1; `next` is the next subsequence to transform.
struct Frame {
    Idx inFirst;
    Idx outFirst;
    int32_t g;
    int32_t next;
};
static_assert(sizeof(Frame) == 24, "frames are 24 bytes");

bool isPowerOfTwo(Idx g) { return (g & (g - 1)) == 0; }

Idx powerOfTwoPart(Idx g) { return g & -g; }

// The factor split off a length that is no power of two: 3 when it divides
// g; above 25 the first divisor among the pairs (5, 7), (11, 13), ... tested
// while P^2 < g; else the odd part of g.
Idx chooseFactor(Idx g) {
    if (g % 3 == 0) return 3;
    if (g > 25)
        for (Idx p = 5; p * p < g; p += 6) {
            if (g % p == 0) return p;
            if (g % (p + 2) == 0) return p + 2;
        }
    return g / powerOfTwoPart(g);
}

// Most frames the stack ever holds: each level divides by at least 3.
Idx maxLevels(Idx length) {
    Idx levels = 1;
    for (Idx g = length; g >= 3; g /= 3) ++levels;
    return levels;
}

// w^j = e^(-+2 pi i j/g), j < count, by repeated multiplication by w^1.
void makeTwiddles(Idx g, Idx count, bool inverse, double* re, double* im) {
    const double w1r = std::cos(kTwoPi / double(g)), w1i = (inverse ? 1.0 : -1.0) * std::sin(kTwoPi / double(g));
    double r = 1.0, i = 0.0;
    for (Idx j = 0; j < count; ++j) {
        re[j] = r;
        im[j] = i;
        const double nr = r * w1r - i * w1i;
        i = r * w1i + i * w1r;
        r = nr;
    }
}

// Elements of a block that stays in cache while the small spans run.
constexpr Idx kCacheBlock = Idx{1} << 12;

// The butterflies of one span (half = s/2) over elements [from, to).
template <bool kUnit>
void spanPass(double* re, double* im, Idx stride, Idx from, Idx to, Idx half, const double* twiddles) {
    const Idx st = kUnit ? 1 : stride;
    const double* tr = twiddles + 2 * (half - 1);
    const double* ti = tr + half;
    for (Idx h0 = from; h0 < to; h0 += 2 * half) {
        double* ar = re + h0 * st;
        double* ai = im + h0 * st;
        double* br = ar + half * st;
        double* bi = ai + half * st;
        for (Idx i = 0; i < half; ++i) {
            const double xr = br[i * st], xi = bi[i * st];
            const double pr = tr[i] * xr - ti[i] * xi, pi = tr[i] * xi + ti[i] * xr;
            const double yr = ar[i * st], yi = ai[i * st];
            ar[i * st] = yr + pr;
            ai[i * st] = yi + pi;
            br[i * st] = yr - pr;
            bi[i * st] = yi - pi;
        }
    }
}

// The spans of halves `half` and 2 half in one sweep over the data: each
// group of four elements gets its two butterflies of the first span, then
// its two of the second, with the twiddles the separate passes would use.
template <bool kUnit>
void fusedSpanPass(double* re, double* im, Idx stride, Idx m, Idx half, const double* twiddles) {
    const Idx st = kUnit ? 1 : stride;
    const double* t1r = twiddles + 2 * (half - 1);
    const double* t1i = t1r + half;
    const double* t2r = twiddles + 2 * (2 * half - 1);
    const double* t2i = t2r + 2 * half;
    auto butterfly = [](double* ar, double* ai, double* br, double* bi, double tr, double ti) {
        const double xr = *br, xi = *bi;
        const double pr = tr * xr - ti * xi, pi = tr * xi + ti * xr;
        const double yr = *ar, yi = *ai;
        *ar = yr + pr;
        *ai = yi + pi;
        *br = yr - pr;
        *bi = yi - pi;
    };
    for (Idx h0 = 0; h0 < m; h0 += 4 * half)
        for (Idx i = 0; i < half; ++i) {
            const Idx a0 = (h0 + i) * st, a1 = a0 + half * st, a2 = a1 + half * st, a3 = a2 + half * st;
            butterfly(re + a0, im + a0, re + a1, im + a1, t1r[i], t1i[i]);
            butterfly(re + a2, im + a2, re + a3, im + a3, t1r[i], t1i[i]);
            butterfly(re + a0, im + a0, re + a2, im + a2, t2r[i], t2i[i]);
            butterfly(re + a1, im + a1, re + a3, im + a3, t2r[i + half], t2i[i + half]);
        }
}

// Spans 2, 4, ..., m. The spans within a cache block run block by block
// first, the larger ones two at a time; every butterfly keeps its operands and twiddle, so the order
// changes nothing in the result.
template <bool kUnit>
void butterflies(double* re, double* im, Idx stride, Idx m, const double* twiddles) {
    const Idx block = std::min(m, kCacheBlock);
    for (Idx b0 = 0; b0 < m; b0 += block)
        for (Idx half = 1; half < block; half *= 2) spanPass<kUnit>(re, im, stride, b0, b0 + block, half, twiddles);
    Idx half = block;
    for (; 2 * half < m; half *= 4) fusedSpanPass<kUnit>(re, im, stride, m, half, twiddles);
    if (half < m) spanPass<kUnit>(re, im, stride, 0, m, half, twiddles);
}

// One sequence: the decomposition of n elements on the frame stack.
class SequenceTransform {
public:
    SequenceTransform(Idx n, bool inverse, Idx stride, Frame* frames, double* table, double* operands,
                      const double* radixTwiddles, EngineContext* ctx)
        : n_(n), inverse_(inverse), stride_(stride), frames_(frames), table_(table), operands_(operands),
          radix_(radixTwiddles), ctx_(ctx) {}

    // False when the user broke off.
    bool run(const double* xr, const double* xi, double* yr, double* yi) {
        xr_ = xr;
        xi_ = xi;
        yr_ = yr;
        yi_ = yi;
        Idx top = 0;
        frames_[0] = Frame{0, 0, static_cast<int32_t>(n_), 0};
        while (top >= 0) {
            Frame& f = frames_[top];
            const Idx g = f.g, step = n_ / g;
            if (g == 1) {
                copyElement(f.inFirst, f.outFirst);
                --top;
                continue;
            }
            if (isPowerOfTwo(g)) {
                const Idx in = f.inFirst * stride_, out = f.outFirst * stride_;
                computeFftRadix2(xr_ + in, xi_ ? xi_ + in : nullptr, step * stride_, yr_ + out, yi_ + out, stride_, g,
                                 inverse_, radix_);
                if (!countWork(g * (1 + std::ilogb(double(g))))) return false;
                --top;
                continue;
            }
            const Idx factor = chooseFactor(g), m = g / factor;
            if (m == 1) {
                if (!directTransform(f.inFirst, step, f.outFirst, g)) return false;
                --top;
            } else if (f.next < factor) {
                const Idx r = f.next++;
                frames_[top + 1] = Frame{f.inFirst + r * step, f.outFirst + r * m, static_cast<int32_t>(m), 0};
                ++top;
            } else {
                if (!combine(f.outFirst, g, factor)) return false;
                --top;
            }
        }
        return true;
    }

private:
    void copyElement(Idx in, Idx out) {
        yr_[out * stride_] = xr_[in * stride_];
        yi_[out * stride_] = xi_ ? xi_[in * stride_] : 0.0;
    }

    // Counts complex products; false when a due poll finds a user break.
    bool countWork(Idx products) {
        sincePoll_ += products;
        if (sincePoll_ < kPollProducts) return true;
        sincePoll_ = 0;
        return ctx_ == nullptr || !pollUserBreak(ctx_);
    }

    // A factor without subsequences: X_k = sum_j w^(jk mod g) x_j straight
    // from the input.
    bool directTransform(Idx inFirst, Idx step, Idx outFirst, Idx g) {
        makeTwiddles(g, g, inverse_, table_, table_ + g);
        const double* wr = table_;
        const double* wi = table_ + g;
        const double scale = inverse_ ? 1.0 / double(g) : 1.0;
        for (Idx k = 0; k < g; ++k) {
            double sr = 0.0, si = 0.0;
            Idx w = 0;
            for (Idx j = 0; j < g; ++j) {
                const Idx at = (inFirst + j * step) * stride_;
                const double ar = xr_[at], ai = xi_ ? xi_[at] : 0.0;
                sr += wr[w] * ar - wi[w] * ai;
                si += wr[w] * ai + wi[w] * ar;
                w += k;
                if (w >= g) w -= g;
            }
            yr_[(outFirst + k) * stride_] = sr * scale;
            yi_[(outFirst + k) * stride_] = si * scale;
            if (!countWork(g)) return false;
        }
        return true;
    }

    // The f transformed subsequences Y_r (m = g/f elements each, Y_r at
    // outFirst + r m) become X_k = sum_r w^(rk mod g) Y_r[k mod m].
    bool combine(Idx outFirst, Idx g, Idx f) {
        const Idx m = g / f;
        makeTwiddles(g, g, inverse_, table_, table_ + g);
        const double* wr = table_;
        const double* wi = table_ + g;
        double* tr = operands_;
        double* ti = operands_ + f;
        const double scale = inverse_ ? 1.0 / double(f) : 1.0;
        double* yr = yr_ + outFirst * stride_;
        double* yi = yi_ + outFirst * stride_;
        for (Idx q = 0; q < m; ++q) {
            for (Idx r = 0; r < f; ++r) {
                tr[r] = yr[(q + r * m) * stride_];
                ti[r] = yi[(q + r * m) * stride_];
            }
            for (Idx t = 0; t < f; ++t) {
                const Idx k = q + t * m;
                double sr = 0.0, si = 0.0;
                Idx w = 0;
                for (Idx r = 0; r < f; ++r) {
                    sr += wr[w] * tr[r] - wi[w] * ti[r];
                    si += wr[w] * ti[r] + wi[w] * tr[r];
                    w += k;
                    if (w >= g) w -= g;
                }
                yr[k * stride_] = sr * scale;
                yi[k * stride_] = si * scale;
            }
            if (!countWork(f * f)) return false;
        }
        return true;
    }

    Idx n_;
    bool inverse_;
    Idx stride_;
    Frame* frames_;
    double* table_;
    double* operands_;
    const double* radix_;
    EngineContext* ctx_;
    const double* xr_ = nullptr;
    const double* xi_ = nullptr;
    double* yr_ = nullptr;
    double* yi_ = nullptr;
    Idx sincePoll_ = 0;
};

// Splits Z = fft(a + i b) of two real sequences held in sequence a's output
// slots into A (sequence a) and B (sequence b = a + 1).
void separatePair(double* re, double* im, Idx stride, Idx n) {
    for (Idx k = 0; k <= n / 2; ++k) {
        const Idx k2 = (n - k) % n;
        const Idx p = k * stride, p2 = k2 * stride;
        const double zr = re[p], zi = im[p], z2r = re[p2], z2i = im[p2];
        re[p] = 0.5 * (zr + z2r);
        im[p] = 0.5 * (zi - z2i);
        re[p + 1] = 0.5 * (zi + z2i);
        im[p + 1] = 0.5 * (z2r - zr);
        if (k2 != k) {
            re[p2] = 0.5 * (z2r + zr);
            im[p2] = 0.5 * (z2i - zi);
            re[p2 + 1] = 0.5 * (z2i + zi);
            im[p2 + 1] = 0.5 * (zr - z2r);
        }
    }
}

}  // namespace

void makeRadix2Twiddles(int64_t m, bool inverse, double* twiddles) {
    for (Idx half = 1; half < m; half *= 2) {
        double* tr = twiddles + 2 * (half - 1);
        makeTwiddles(2 * half, half, inverse, tr, tr + half);
    }
}

void computeFftRadix2(const double* inRe, const double* inIm, int64_t inStride, double* outRe, double* outIm,
                      int64_t outStride, int64_t m, bool inverse, const double* twiddles) {
    const double scale = inverse ? 1.0 / double(m) : 1.0;
    int bits = 0;
    while ((Idx{1} << bits) < m) ++bits;
    for (Idx t = 0, rev = 0; t < m; ++t) {
        outRe[rev * outStride] = inRe[t * inStride] * scale;
        outIm[rev * outStride] = inIm ? inIm[t * inStride] * scale : 0.0;
        // Next bit-reversed counter.
        Idx bit = m >> 1;
        while (bit > 0 && (rev & bit)) {
            rev ^= bit;
            bit >>= 1;
        }
        rev |= bit;
    }
    if (outStride == 1)
        butterflies<true>(outRe, outIm, 1, m, twiddles);
    else
        butterflies<false>(outRe, outIm, outStride, m, twiddles);
}

int64_t fftScratchCells(int64_t length) {
    if (length < 1) return 0;
    const Idx m2 = powerOfTwoPart(length);
    const Idx frames = 3 * maxLevels(length);
    const Idx radix = 2 * m2;
    const Idx combine = length == m2 ? 0 : 3 * length;  // table 2 g, operands 2 f <= g
    return frames + radix + combine;
}

int32_t computeFft(double* outIm, int64_t stride, const double* inRe, const double* inIm, int64_t length,
                   int64_t sequences, double* outRe, bool inverse, void* scratch, int64_t scratchCells,
                   EngineContext* ctx) {
    if (length < 1 || sequences < 1) return 0;
    if (length > INT32_MAX || fftScratchCells(length) > scratchCells) return 2;
    auto* cells = static_cast<double*>(scratch);
    auto* frames = reinterpret_cast<Frame*>(cells);
    double* radix = cells + 3 * maxLevels(length);
    double* table = radix + 2 * powerOfTwoPart(length);
    double* operands = table + 2 * length;
    makeRadix2Twiddles(powerOfTwoPart(length), inverse, radix);
    SequenceTransform transform(length, inverse, stride, frames, table, operands, radix, ctx);
    Idx s = 0;
    if (inIm == nullptr)
        for (; s + 1 < sequences; s += 2) {
            if (!transform.run(inRe + s, inRe + s + 1, outRe + s, outIm + s)) return 1;
            separatePair(outRe + s, outIm + s, stride, length);
        }
    for (; s < sequences; ++s)
        if (!transform.run(inRe + s, inIm ? inIm + s : nullptr, outRe + s, outIm + s)) return 1;
    return 0;
}

int32_t resizeAlongDimension(EngineContext* ctx, int32_t* dim, int32_t newLength) {
    int32_t ndims = 0, numel = 0, dims[kMaxDims];
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im) != kOk) return kWrongType47;
    if (*dim < 0) {
        int32_t d = 0;
        while (d < ndims && dims[d] == 1) ++d;
        *dim = d < ndims ? d : 0;
    }
    if (*dim >= kMaxDims) return kObjTooLarge;
    while (ndims <= *dim) dims[ndims++] = 1;
    const int32_t d = *dim;
    if (newLength == dims[d]) return kOk;
    if (newLength <= 0) {
        popValue(ctx);
        return pushEmpty(ctx);
    }
    int32_t oldDim = d;
    Idx outer = 0, oldLength = 0, inner = 0;
    splitDimensions(&oldDim, &outer, &oldLength, &inner, ndims, dims);
    int32_t newDims[kMaxDims];
    std::copy(dims, dims + ndims, newDims);
    newDims[d] = newLength;
    double *nr = nullptr, *ni = nullptr;
    const int32_t st = pushDoubleArray(ctx, ndims, newDims, &nr, im ? &ni : nullptr);
    if (st != kOk) return st;
    getDoubleArray(ctx, 1, &ndims, dims, &numel, &re, &im);
    const Idx keep = std::min<Idx>(oldLength, newLength);
    for (Idx o = 0; o < outer; ++o) {
        const Idx from = o * oldLength * inner, to = o * newLength * inner;
        std::copy(re + from, re + from + keep * inner, nr + to);
        std::fill(nr + to + keep * inner, nr + to + Idx(newLength) * inner, 0.0);
        if (ni) {
            std::copy(im + from, im + from + keep * inner, ni + to);
            std::fill(ni + to + keep * inner, ni + to + Idx(newLength) * inner, 0.0);
        }
    }
    return dropValues(ctx, 1, 1);
}

}  // namespace kvx
