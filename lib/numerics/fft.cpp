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

// w^j = e^(-+2 pi i j/g), j < count. Each value is the product of two
// computed directly, w^(64a) w^b with b < 64, so that its error stays
// within a few units in the last place at every j (a chain of
// multiplications by w^1 would let it grow with j).
constexpr Idx kTwiddleRun = 64;

void makeTwiddles(Idx g, Idx count, bool inverse, double* re, double* im) {
    const double sign = inverse ? 1.0 : -1.0;
    double lowRe[kTwiddleRun], lowIm[kTwiddleRun];
    const Idx lows = std::min(count, kTwiddleRun);
    for (Idx b = 0; b < lows; ++b) {
        const double angle = kTwoPi * double(b) / double(g);
        lowRe[b] = std::cos(angle);
        lowIm[b] = sign * std::sin(angle);
    }
    for (Idx j0 = 0; j0 < count; j0 += kTwiddleRun) {
        const double angle = kTwoPi * double(j0) / double(g);
        const double hr = std::cos(angle), hi = sign * std::sin(angle);
        const Idx run = std::min(count - j0, kTwiddleRun);
        for (Idx b = 0; b < run; ++b) {
            re[j0 + b] = hr * lowRe[b] - hi * lowIm[b];
            im[j0 + b] = hr * lowIm[b] + hi * lowRe[b];
        }
    }
}

// Elements of the blocks that stay in the first and the second level cache
// while the spans up to their size run.
constexpr Idx kNearBlock = Idx{1} << 11;
constexpr Idx kFarBlock = Idx{1} << 15;

// Two doubles in one register: the butterflies of unit-stride data run two
// indices at a time, each lane with exactly the scalar operations.
typedef double Pair __attribute__((vector_size(16)));

inline Pair loadPair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storePair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

// One butterfly: a + w b and a - w b, with the product w b formed as
// (wr br - wi bi, wr bi + wi br). T is a double or a Pair.
template <typename T>
inline void butterfly(T& ar, T& ai, T& br, T& bi, T wr, T wi) {
    const T pr = wr * br - wi * bi, pi = wr * bi + wi * br;
    const T yr = ar, yi = ai;
    ar = yr + pr;
    ai = yi + pi;
    br = yr - pr;
    bi = yi - pi;
}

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
        Idx i = 0;
        if (kUnit)
            for (; i + 2 <= half; i += 2) {
                Pair xr = loadPair(ar + i), xi = loadPair(ai + i), yr = loadPair(br + i), yi = loadPair(bi + i);
                butterfly(xr, xi, yr, yi, loadPair(tr + i), loadPair(ti + i));
                storePair(ar + i, xr);
                storePair(ai + i, xi);
                storePair(br + i, yr);
                storePair(bi + i, yi);
            }
        for (; i < half; ++i) butterfly(ar[i * st], ai[i * st], br[i * st], bi[i * st], tr[i], ti[i]);
    }
}

// The spans of halves `half` and 2 half in one sweep over [from, to): each
// group of four elements gets its two butterflies of the first span, then
// its two of the second, with the twiddles the separate passes would use.
template <bool kUnit>
void fusedSpanPass(double* re, double* im, Idx stride, Idx from, Idx to, Idx half, const double* twiddles) {
    const Idx st = kUnit ? 1 : stride;
    const double* t1r = twiddles + 2 * (half - 1);
    const double* t1i = t1r + half;
    const double* t2r = twiddles + 2 * (2 * half - 1);
    const double* t2i = t2r + 2 * half;
    for (Idx h0 = from; h0 < to; h0 += 4 * half) {
        Idx i = 0;
        if (kUnit)
            for (; i + 2 <= half; i += 2) {
                double* r0 = re + h0 + i;
                double* i0 = im + h0 + i;
                Pair ar = loadPair(r0), ai = loadPair(i0), br = loadPair(r0 + half), bi = loadPair(i0 + half);
                Pair cr = loadPair(r0 + 2 * half), ci = loadPair(i0 + 2 * half);
                Pair dr = loadPair(r0 + 3 * half), di = loadPair(i0 + 3 * half);
                const Pair w1r = loadPair(t1r + i), w1i = loadPair(t1i + i);
                butterfly(ar, ai, br, bi, w1r, w1i);
                butterfly(cr, ci, dr, di, w1r, w1i);
                butterfly(ar, ai, cr, ci, loadPair(t2r + i), loadPair(t2i + i));
                butterfly(br, bi, dr, di, loadPair(t2r + i + half), loadPair(t2i + i + half));
                storePair(r0, ar);
                storePair(i0, ai);
                storePair(r0 + half, br);
                storePair(i0 + half, bi);
                storePair(r0 + 2 * half, cr);
                storePair(i0 + 2 * half, ci);
                storePair(r0 + 3 * half, dr);
                storePair(i0 + 3 * half, di);
            }
        for (; i < half; ++i) {
            const Idx a0 = (h0 + i) * st, a1 = a0 + half * st, a2 = a1 + half * st, a3 = a2 + half * st;
            butterfly(re[a0], im[a0], re[a1], im[a1], t1r[i], t1i[i]);
            butterfly(re[a2], im[a2], re[a3], im[a3], t1r[i], t1i[i]);
            butterfly(re[a0], im[a0], re[a2], im[a2], t2r[i], t2i[i]);
            butterfly(re[a1], im[a1], re[a3], im[a3], t2r[i + half], t2i[i + half]);
        }
    }
}

// Spans 2 half, ..., end over [from, to), two at a time; returns the half
// of the span that comes next.
template <bool kUnit>
Idx spansWithin(double* re, double* im, Idx stride, Idx from, Idx to, Idx half, Idx end, const double* twiddles) {
    for (; 4 * half <= end; half *= 4) fusedSpanPass<kUnit>(re, im, stride, from, to, half, twiddles);
    if (2 * half <= end) {
        spanPass<kUnit>(re, im, stride, from, to, half, twiddles);
        half *= 2;
    }
    return half;
}

// Spans 2, 4, ..., m. Spans shorter than a block touch no element outside
// it, so they run block by block, the near blocks of a far block first, and
// only the longest spans sweep the whole sequence. Every butterfly keeps its
// operands and twiddle, so the order changes nothing in the result.
template <bool kUnit>
void butterflies(double* re, double* im, Idx stride, Idx m, const double* twiddles) {
    const Idx nearBlock = std::min(m, kNearBlock), farBlock = std::min(m, kFarBlock);
    Idx half = 1;
    for (Idx f0 = 0; f0 < m; f0 += farBlock) {
        for (Idx b0 = f0; b0 < f0 + farBlock; b0 += nearBlock)
            half = spansWithin<kUnit>(re, im, stride, b0, b0 + nearBlock, 1, nearBlock, twiddles);
        half = spansWithin<kUnit>(re, im, stride, f0, f0 + farBlock, half, farBlock, twiddles);
    }
    spansWithin<kUnit>(re, im, stride, 0, m, half, m, twiddles);
}

// out[rev(t)] = in[t] x scale for the bits-bit reversal rev. Long sequences
// go tile by tile: with t = hi | mid | lo (hi and lo kTileBits each),
// rev(t) = rev(lo) | rev(mid) | rev(hi), so for one mid the 2^kTileBits rows
// of lo read and the rows of hi written are whole runs of the arrays.
constexpr int kTileBits = 3;

inline Idx reverseBits(Idx x, int bits) {
    Idx r = 0;
    for (int b = 0; b < bits; ++b) r |= ((x >> b) & 1) << (bits - 1 - b);
    return r;
}

void bitReversedCopy(const double* inRe, const double* inIm, Idx inStride, double* outRe, double* outIm,
                     Idx outStride, int bits, double scale) {
    const Idx m = Idx{1} << bits;
    if (bits < 2 * kTileBits + 1) {
        for (Idx t = 0; t < m; ++t) {
            const Idx r = reverseBits(t, bits);
            outRe[r * outStride] = inRe[t * inStride] * scale;
            outIm[r * outStride] = inIm ? inIm[t * inStride] * scale : 0.0;
        }
        return;
    }
    constexpr Idx kTile = Idx{1} << kTileBits;
    const int midBits = bits - 2 * kTileBits;
    const int highShift = bits - kTileBits;
    Idx tileRev[kTile];
    for (Idx k = 0; k < kTile; ++k) tileRev[k] = reverseBits(k, kTileBits);
    const Idx mids = Idx{1} << midBits;
    for (Idx mid = 0, midRev = 0; mid < mids; ++mid) {
        const Idx inBase = mid << kTileBits, outBase = midRev << kTileBits;
        for (Idx lo = 0; lo < kTile; ++lo) {
            const Idx outRow = outBase | (tileRev[lo] << highShift);
            for (Idx hi = 0; hi < kTile; ++hi) {
                const Idx t = (hi << highShift) | inBase | lo, r = outRow | tileRev[hi];
                outRe[r * outStride] = inRe[t * inStride] * scale;
                outIm[r * outStride] = inIm ? inIm[t * inStride] * scale : 0.0;
            }
        }
        // Next bit-reversed value of mid.
        Idx bit = mids >> 1;
        while (bit > 0 && (midRev & bit)) {
            midRev ^= bit;
            bit >>= 1;
        }
        midRev |= bit;
    }
}

// Transforms of a long prime length p as a circular convolution (the chirp
// z-transform): with c_j = e^(-+pi i j^2/p), X_k = c_k sum_j (x_j c_j)
// conj(c_(k-j)), the sum taken by power-of-two transforms of M >= 2p - 1
// elements. Shorter primes are summed directly.
constexpr Idx kChirpMinLength = 64;

Idx chirpLength(Idx p) {
    Idx m = 1;
    while (m < 2 * p - 1) m *= 2;
    return m;
}

// Cells the chirp transform of p elements works in: two transforms' input
// and output, the convolution kernel's transform, the radix-2 twiddles and
// the chirp.
Idx chirpCells(Idx p) { return 8 * chirpLength(p) + 2 * p; }

class ChirpTransform {
public:
    // Lays out its arrays in `cells` and transforms the kernel.
    ChirpTransform(Idx p, bool inverse, double* cells) : p_(p), m_(chirpLength(p)) {
        aRe_ = cells;
        aIm_ = aRe_ + m_;
        bRe_ = aIm_ + m_;
        bIm_ = bRe_ + m_;
        kRe_ = bIm_ + m_;
        kIm_ = kRe_ + m_;
        twiddles_ = kIm_ + m_;
        cRe_ = twiddles_ + 2 * m_;
        cIm_ = cRe_ + p;
        makeRadix2Twiddles(m_, false, twiddles_);
        const double sign = inverse ? 1.0 : -1.0;
        const double pi = kTwoPi / 2;
        for (Idx j = 0; j < p; ++j) {
            // j^2 mod 2p keeps the angle below 2 pi, exact for any j < 2^31.
            const double angle = pi * double((j * j) % (2 * p)) / double(p);
            cRe_[j] = std::cos(angle);
            cIm_[j] = sign * std::sin(angle);
        }
        std::fill(aRe_, aRe_ + 2 * m_, 0.0);
        for (Idx l = 0; l < p; ++l) {
            aRe_[l] = cRe_[l];
            aIm_[l] = -cIm_[l];
            if (l > 0) {
                aRe_[m_ - l] = cRe_[l];
                aIm_[m_ - l] = -cIm_[l];
            }
        }
        computeFftRadix2(aRe_, aIm_, 1, kRe_, kIm_, 1, m_, false, twiddles_);
    }

    // X_k = sum_j x_j w^jk, k < p, for x_j = (xr[j s], xi[j s]) (xi null:
    // real), into (yr[k t], yi[k t]) times `scale`.
    void run(const double* xr, const double* xi, Idx s, double* yr, double* yi, Idx t, double scale) {
        for (Idx j = 0; j < p_; ++j) {
            const double ar = xr[j * s], ai = xi ? xi[j * s] : 0.0;
            aRe_[j] = ar * cRe_[j] - ai * cIm_[j];
            aIm_[j] = ar * cIm_[j] + ai * cRe_[j];
        }
        std::fill(aRe_ + p_, aRe_ + m_, 0.0);
        std::fill(aIm_ + p_, aIm_ + m_, 0.0);
        computeFftRadix2(aRe_, aIm_, 1, bRe_, bIm_, 1, m_, false, twiddles_);
        // The product with the kernel, conjugated: the forward transform of
        // the conjugate is the conjugate of M times the inverse.
        for (Idx k = 0; k < m_; ++k) {
            const double pr = bRe_[k] * kRe_[k] - bIm_[k] * kIm_[k], pi = bRe_[k] * kIm_[k] + bIm_[k] * kRe_[k];
            bRe_[k] = pr;
            bIm_[k] = -pi;
        }
        computeFftRadix2(bRe_, bIm_, 1, aRe_, aIm_, 1, m_, false, twiddles_);
        const double norm = scale / double(m_);
        for (Idx k = 0; k < p_; ++k) {
            const double vr = aRe_[k] * norm, vi = -aIm_[k] * norm;
            yr[k * t] = vr * cRe_[k] - vi * cIm_[k];
            yi[k * t] = vr * cIm_[k] + vi * cRe_[k];
        }
    }

private:
    Idx p_, m_;
    double *aRe_, *aIm_, *bRe_, *bIm_, *kRe_, *kIm_, *twiddles_, *cRe_, *cIm_;
};

// One sequence: the decomposition of n elements on the frame stack. Input
// element j lies at j x inStride, output element k at k x outStride.
class SequenceTransform {
public:
    SequenceTransform(Idx n, bool inverse, Idx inStride, Idx outStride, Frame* frames, double* table,
                      double* operands, const double* radixTwiddles, EngineContext* ctx)
        : n_(n), inverse_(inverse), inStride_(inStride), outStride_(outStride), frames_(frames), table_(table),
          operands_(operands), radix_(radixTwiddles), ctx_(ctx) {}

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
                const Idx in = f.inFirst * inStride_, out = f.outFirst * outStride_;
                computeFftRadix2(xr_ + in, xi_ ? xi_ + in : nullptr, step * inStride_, yr_ + out, yi_ + out,
                                 outStride_, g, inverse_, radix_);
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

    // Room beyond the scratch's minimum, where long primes are transformed
    // by chirp.
    void useSpare(double* spare, Idx cells) {
        spare_ = spare;
        spareCells_ = cells;
    }

private:
    void copyElement(Idx in, Idx out) {
        yr_[out * outStride_] = xr_[in * inStride_];
        yi_[out * outStride_] = xi_ ? xi_[in * inStride_] : 0.0;
    }

    // Counts complex products; false when a due poll finds a user break.
    bool countWork(Idx products) {
        sincePoll_ += products;
        if (sincePoll_ < kPollProducts) return true;
        sincePoll_ = 0;
        return ctx_ == nullptr || !pollUserBreak(ctx_);
    }

    bool chirpFits(Idx p) const { return p >= kChirpMinLength && chirpCells(p) <= spareCells_; }

    // A factor without subsequences: X_k = sum_j w^(jk mod g) x_j straight
    // from the input.
    bool directTransform(Idx inFirst, Idx step, Idx outFirst, Idx g) {
        if (chirpFits(g)) {
            ChirpTransform chirp(g, inverse_, spare_);
            const Idx at = inFirst * inStride_;
            chirp.run(xr_ + at, xi_ ? xi_ + at : nullptr, step * inStride_, yr_ + outFirst * outStride_,
                      yi_ + outFirst * outStride_, outStride_, inverse_ ? 1.0 / double(g) : 1.0);
            return countWork(3 * chirpLength(g) * (1 + std::ilogb(double(chirpLength(g)))));
        }
        makeTwiddles(g, g, inverse_, table_, table_ + g);
        const double* wr = table_;
        const double* wi = table_ + g;
        const double scale = inverse_ ? 1.0 / double(g) : 1.0;
        for (Idx k = 0; k < g; ++k) {
            double sr = 0.0, si = 0.0;
            Idx w = 0;
            for (Idx j = 0; j < g; ++j) {
                const Idx at = (inFirst + j * step) * inStride_;
                const double ar = xr_[at], ai = xi_ ? xi_[at] : 0.0;
                sr += wr[w] * ar - wi[w] * ai;
                si += wr[w] * ai + wi[w] * ar;
                w += k;
                if (w >= g) w -= g;
            }
            yr_[(outFirst + k) * outStride_] = sr * scale;
            yi_[(outFirst + k) * outStride_] = si * scale;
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
        const Idx stride = outStride_;
        double* yr = yr_ + outFirst * stride;
        double* yi = yi_ + outFirst * stride;
        if (chirpFits(f)) {
            // For each q the operands times w^(rq), then their transform of
            // length f: X_(q+tm) = sum_r (w^(rq) Y_r[q]) w^(rtm).
            ChirpTransform chirp(f, inverse_, spare_);
            for (Idx q = 0; q < m; ++q) {
                Idx w = 0;
                for (Idx r = 0; r < f; ++r) {
                    const double ar = yr[(q + r * m) * stride], ai = yi[(q + r * m) * stride];
                    tr[r] = wr[w] * ar - wi[w] * ai;
                    ti[r] = wr[w] * ai + wi[w] * ar;
                    w += q;
                    if (w >= g) w -= g;
                }
                chirp.run(tr, ti, 1, yr + q * stride, yi + q * stride, m * stride, scale);
                if (!countWork(3 * chirpLength(f) * (1 + std::ilogb(double(chirpLength(f)))))) return false;
            }
            return true;
        }
        for (Idx q = 0; q < m; ++q) {
            for (Idx r = 0; r < f; ++r) {
                tr[r] = yr[(q + r * m) * stride];
                ti[r] = yi[(q + r * m) * stride];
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
                yr[k * stride] = sr * scale;
                yi[k * stride] = si * scale;
            }
            if (!countWork(f * f)) return false;
        }
        return true;
    }

    Idx n_;
    bool inverse_;
    Idx inStride_;
    Idx outStride_;
    Frame* frames_;
    double* table_;
    double* operands_;
    const double* radix_;
    double* spare_ = nullptr;
    Idx spareCells_ = 0;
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

// One real sequence of even length n whose halves' transform Z (of z_j =
// x_2j + i x_2j+1, n/2 elements) lies in the output's first n/2 slots
// becomes X: with E and O the transforms of the even and odd elements,
// E_k = (Z_k + conj Z_(n/2-k)) / 2, O_k = (Z_k - conj Z_(n/2-k)) / 2i,
// X_k = E_k + w^k O_k and X_(k+n/2) = E_k - w^k O_k, w^k = (wr[k], wi[k])
// for k < n/2; each value times `scale`.
void splitHalfLengthTransform(double* re, double* im, Idx stride, Idx n, const double* wr, const double* wi,
                              double scale) {
    const Idx h = n / 2;
    for (Idx k = 0; k <= h / 2; ++k) {
        const Idx k2 = k == 0 ? 0 : h - k;
        const Idx p = k * stride, p2 = k2 * stride;
        const double ar = re[p], ai = im[p], br = re[p2], bi = im[p2];
        const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
        const double orr = 0.5 * (ai + bi), oi = 0.5 * (br - ar);
        const double tr = wr[k] * orr - wi[k] * oi, ti = wr[k] * oi + wi[k] * orr;
        re[p] = scale * (er + tr);
        im[p] = scale * (ei + ti);
        re[p + h * stride] = scale * (er - tr);
        im[p + h * stride] = scale * (ei - ti);
        if (k2 != k) {
            // E_(n/2-k) and O_(n/2-k) are the conjugates of E_k and O_k.
            const double ur = wr[k2] * orr + wi[k2] * oi, ui = wi[k2] * orr - wr[k2] * oi;
            re[p2] = scale * (er + ur);
            im[p2] = scale * (ui - ei);
            re[p2 + h * stride] = scale * (er - ur);
            im[p2 + h * stride] = scale * (-ei - ui);
        }
    }
}

}  // namespace

void makeRadix2Twiddles(int64_t m, bool inverse, double* twiddles) {
    if (m < 2) return;
    // The longest span's values, then every shorter span's as every
    // (m/s)-th of them.
    const Idx top = m / 2;
    double* topRe = twiddles + 2 * (top - 1);
    makeTwiddles(m, top, inverse, topRe, topRe + top);
    for (Idx half = 1; half < top; half *= 2) {
        double* tr = twiddles + 2 * (half - 1);
        const Idx step = top / half;
        for (Idx k = 0; k < half; ++k) {
            tr[k] = topRe[k * step];
            tr[half + k] = topRe[top + k * step];
        }
    }
}

void computeFftRadix2(const double* inRe, const double* inIm, int64_t inStride, double* outRe, double* outIm,
                      int64_t outStride, int64_t m, bool inverse, const double* twiddles) {
    const double scale = inverse ? 1.0 / double(m) : 1.0;
    int bits = 0;
    while ((Idx{1} << bits) < m) ++bits;
    bitReversedCopy(inRe, inIm, inStride, outRe, outIm, outStride, bits, scale);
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
    double* spare = cells + fftScratchCells(length);
    const Idx spareCells = scratchCells - fftScratchCells(length);
    SequenceTransform transform(length, inverse, stride, stride, frames, table, operands, radix, ctx);
    transform.useSpare(spare, spareCells);
    Idx s = 0;
    if (inIm == nullptr)
        for (; s + 1 < sequences; s += 2) {
            if (!transform.run(inRe + s, inRe + s + 1, outRe + s, outIm + s)) return 1;
            separatePair(outRe + s, outIm + s, stride, length);
        }
    if (inIm == nullptr && s < sequences && length % 2 == 0) {
        // A real sequence left alone: its even and odd elements as one
        // complex sequence of half the length. w^k comes from the radix-2
        // table's longest span, else from the combine table's free half.
        const Idx h = length / 2;
        SequenceTransform half(h, inverse, 2 * stride, stride, frames, table, operands, radix, ctx);
        half.useSpare(spare, spareCells);
        if (!half.run(inRe + s, inRe + s + stride, outRe + s, outIm + s)) return 1;
        const double* wr = radix + 2 * (h - 1);
        if (!isPowerOfTwo(length)) {
            wr = table + length;
            makeTwiddles(length, h, inverse, table + length, table + length + h);
        }
        splitHalfLengthTransform(outRe + s, outIm + s, stride, length, wr, wr + h, inverse ? 0.5 : 1.0);
        ++s;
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
