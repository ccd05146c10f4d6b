/*
 * Reads the erlocus arguments from the value stack, sizes and writes the erlocus record into the
 * caller's data array, and finds the polynomial's roots in the free cells after that record. It
 * also computes the quadratic measure of how far a point is from being a root. The calls run in
 * order: readErlocusArguments fills ErlocusArguments, and writeErlocusRecord checks
 * erlocusRoomWords against the capacity before writing. It then advances *writeIndex past the
 * record only, so the roots it returns stay valid only until the next write.
 */
#include "lib/control/erlocus.h"

#include <cmath>
#include <cstring>

#include "engine/values/stack.h"
#include "lib/control/control_records.h"
#include "lib/numerics/polynomials.h"

namespace kvx {

// Gets its result by evaluating poly(s) by Horner's scheme and forming v = [s^(n-1) .. 1]. It then
// takes three quadratic forms of P with the real and imaginary parts of v. Example: n = 1, poly =
// [1, 2], P = [p], s = -1 gives poly(s) = 1, v = [1], t = p, and the result 1/p.
double computeRootPerturbationNorm(const double* p, double* work, double sRe, double sIm, const double* poly,
                                   int32_t n) {
    double dr = poly[0], di = 0;
    for (int32_t k = 1; k <= n; ++k) {
        const double r = dr * sRe - di * sIm + poly[k];
        di = dr * sIm + di * sRe;
        dr = r;
    }
    // v = [s^(N-1) .. s, 1], built from the end.
    double* vr = work;
    // work is split in two: the real parts of v in the first n cells, the imaginary parts in the
    // next n.
    double* vi = work + n;
    if (n > 0) {
        vr[n - 1] = 1;
        vi[n - 1] = 0;
        // Each entry is the next one times s, so vr/vi[k] = s^(n-1-k).
        for (int32_t k = n - 2; k >= 0; --k) {
            vr[k] = vr[k + 1] * sRe - vi[k + 1] * sIm;
            vi[k] = vr[k + 1] * sIm + vi[k + 1] * sRe;
        }
    }
    // t = Re(v)' P Re(v), s2 = Im(v)' P Im(v), s3 = Im(v)' P Re(v).
    double t = 0, s2 = 0, s3 = 0;
    for (int32_t i = 0; i < n; ++i) {
        double pr = 0, pi = 0;
        for (int32_t j = 0; j < n; ++j) {
            const double w = p[int64_t{i} * n + j];
            pr += w * vr[j];
            pi += w * vi[j];
        }
        t += vr[i] * pr;
        s2 += vi[i] * pi;
        s3 += vi[i] * pr;
    }
    // A real s gives only the one real condition poly(s) = 0; a complex s gives two, the real and
    // the imaginary part.
    if (sIm == 0) return dr * dr / t;
    return (di * di * t + dr * dr * s2 - 2 * di * dr * s3) / (s2 * t - s3 * s3);
}

// The arguments come off the stack top first: colours, then level values, then weights, then poly.
// args is reset first, so every early return leaves n = -1.
int32_t readErlocusArguments(EngineContext* ctx, int32_t nargin, ErlocusArguments* args) {
    *args = ErlocusArguments{};
    if (nargin != 2 && nargin != 4) return kTooManyArgin;
    int32_t rows = 0, cols = 0, status = kOk;
    double* re = nullptr;
    double* im = nullptr;
    if (nargin == 4) {
        if ((status = popMatrix(ctx, &rows, &cols, &re, &im)) != kOk) return status;
        if (rows < 1 || cols != 3) return kBadSize;
        args->colours = re;
        args->levels = rows;
        if ((status = popMatrix(ctx, &rows, &cols, &re, &im)) != kOk) return status;
        if (rows != 1 && cols != 1) return kNonVector;
        if (int64_t{rows} * cols != args->levels) return kIncompSize;
        args->levelValues = re;
    }
    if ((status = popMatrix(ctx, &rows, &cols, &re, &im)) != kOk) return status;
    const bool emptyWeights = int64_t{rows} * cols == 0;
    const int32_t n = rows;
    if (!emptyWeights && rows != cols) return kIncompSize;
    args->weights = re;
    if ((status = popMatrix(ctx, &rows, &cols, &re, &im)) != kOk) return status;
    // Empty weights with a poly of fewer than 2 columns is accepted with n still -1, meaning
    // nothing is written.
    if (emptyWeights) return cols < 2 ? kOk : kIncompSize;
    if (rows != 1) return kNonRowVector;
    if (cols != n + 1) return kIncompSize;
    args->poly = re;
    args->n = n;
    return kOk;
}

// Counts 4 header cells, n, the n + 1 coefficients, n² weights, L, L levels, and the colour bytes
// packed 8 to a cell. Example: n = 2, L = 3 gives 4+1+3+4+1+3+2 = 18.
int64_t erlocusRecordWords(const ErlocusArguments& a) {
    const int64_t n = a.n, l = a.levels;
    return 4 + 1 + (n + 1) + n * n + 1 + l + (3 * l + 7) / 8;
}

// The 3n + 1 extra cells hold the coefficient copy (n + 1) plus n real and n imaginary root parts.
int64_t erlocusRoomWords(const ErlocusArguments& a) { return erlocusRecordWords(a) + 3 * int64_t{a.n} + 1; }

int32_t writeErlocusRecord(const ErlocusArguments& a, double* data, int64_t capacity, int64_t* writeIndex,
                           const double** rootsRe, const double** rootsIm, int32_t* rootCount) {
    *rootCount = 0;
    // n < 0 writes nothing and leaves *rootsRe and *rootsIm untouched.
    if (a.n < 0) return kOk;
    const int64_t words = erlocusRecordWords(a);
    if (*writeIndex < 0 || *writeIndex > capacity || erlocusRoomWords(a) > capacity - *writeIndex)
        return kControlPlotOverflow;
    const int32_t n = a.n, l = a.levels;
    double* r = data + *writeIndex;
    r[0] = kErlocusImage;
    r[1] = -1;
    r[2] = 1;
    // The fourth cell counts the cells after the 4-cell header.
    r[3] = static_cast<double>(words - 4);
    double* w = r + 4;
    *w++ = n;
    std::memcpy(w, a.poly, sizeof(double) * (n + 1));
    w += n + 1;
    std::memcpy(w, a.weights, sizeof(double) * int64_t{n} * n);
    w += int64_t{n} * n;
    *w++ = l;
    // Levels are stored as squares.
    for (int32_t k = 0; k < l; ++k) *w++ = a.levelValues[k] * a.levelValues[k];
    // Colour bytes: red, green and blue of each level in a row, padding 0.
    const int64_t colourWords = (3 * int64_t{l} + 7) / 8;
    std::memset(w, 0, sizeof(double) * colourWords);
    auto* bytes = reinterpret_cast<uint8_t*>(w);
    for (int32_t k = 0; k < l; ++k) {
        for (int32_t c = 0; c < 3; ++c) {
            const double v = a.colours[3 * int64_t{k} + c];
            // NaN and negatives become 0 and values above 1 become 1; 0.5 then rounds to 128.
            const double clamped = std::isnan(v) ? 0 : v < 0 ? 0 : v > 1 ? 1 : v;
            bytes[3 * k + c] = static_cast<uint8_t>(std::lround(255 * clamped));
        }
    }
    *writeIndex += words;

    // The roots, on a copy of the coefficients after the record; leading
    // zero coefficients lower the degree.
    int32_t first = 0;
    while (first < n && a.poly[first] == 0) ++first;
    // Example: poly [0, 1, 3] gives first = 1, degree 1, the copy [1, 3] and the root -3.
    const int32_t degree = n - first;
    double* copy = data + *writeIndex;
    double* re = copy + n + 1;
    double* im = re + n;
    // An all-zero poly leaves degree 0 and *rootCount 0, but the root pointers are still set.
    if (degree > 0 && a.poly[first] != 0) {
        std::memcpy(copy, a.poly + first, sizeof(double) * (degree + 1));
        computePolyRootsByQuadratics(degree, copy, re, im);
        *rootCount = degree;
    }
    *rootsRe = re;
    *rootsIm = im;
    return kOk;
}

}  // namespace kvx
