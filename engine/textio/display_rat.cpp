// Rational approximation: the continued fraction behind the rational display
// style and the rat built-in.
#include <cmath>

#include "engine/textio/display.h"
#include "engine/textio/numtext.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx {

namespace {

// Term limits: the rational display style stops at 9 continued-fraction terms and rat at 21.
// kMaxTerms is the size of the terms array in approximateRational, and any larger request is
// clamped to it.
constexpr int32_t kDisplayTerms = 9;
constexpr int32_t kRatTerms = 21;
constexpr int32_t kMaxTerms = 32;

// Appends a whole number (numerator or denominator).
int32_t appendWhole(char* buffer, int32_t* position, int32_t limit, double x) {
    // The 'd' conversion with no width writes the whole number as digits. Its return value is
    // added into formatRational's running length.
    return formatNumberAs(buffer, position, 0, 'd', x, limit);
}

}  // namespace

// Each pass takes one more term of |x| and rebuilds the convergent from all terms so far. It stops
// at the first convergent within tol, or when the expansion ends or overflows, or after maxTerms
// terms.
void approximateRational(double x, double tol, int32_t maxTerms, double* numerator, double* denominator) {
    // -0 compares equal to 0, so it also gives 0/1.
    if (x == 0) {
        *numerator = 0;
        *denominator = 1;
        return;
    }
    // Infinities and NaN come back as x/1, so floor never sees a non-finite number.
    if (!std::isfinite(x)) {
        *numerator = x;
        *denominator = 1;
        return;
    }
    if (maxTerms > kMaxTerms) maxTerms = kMaxTerms;
    // A count of zero or less still takes one term, the integer part.
    if (maxTerms < 1) maxTerms = 1;
    const double target = std::fabs(x);
    double terms[kMaxTerms];
    double y = target;
    double h = 0;
    double k = 1;
    for (int32_t n = 0; n < maxTerms; ++n) {
        const double a = std::floor(y);
        terms[n] = a;
        // The convergent of all terms so far, by the backward recurrence.
        h = terms[n];
        k = 1;
        // Folding back from the last term: new h = a_j*h + k, new k = old h. For 0.75 the terms
        // are 0, 1, 3, and the fold goes 3/1, then 4/3, then 3/4.
        for (int32_t j = n - 1; j >= 0; --j) {
            const double next = terms[j] * h + k;
            k = h;
            h = next;
        }
        // With tol 0 only an exact match stops early, so the term limit decides.
        if (std::fabs(h / k - target) <= tol) break;
        const double rest = y - a;
        // A remainder of zero means y was whole and the expansion is exact.
        if (rest <= 0) break;
        y = 1 / rest;
        // A tiny remainder can make 1/rest infinite, so the last convergent is kept.
        if (!std::isfinite(y)) break;
    }
    *numerator = x < 0 ? -h : h;
    *denominator = k;
}

int32_t formatRational(char* buffer, int32_t* position, int32_t limit, double re, double im, double tol,
                       char unit) {
    // Example: re = 3, im = -4 gives tol = 7e-6.
    if (tol < 0) tol = 1e-6 * (std::fabs(re) + std::fabs(im));
    int32_t full = 0;
    // full counts every byte passed to appendBytes, whatever the limit lets through.
    auto text = [&](const char* s) {
        for (; *s; ++s) {
            appendBytes(position, 1, buffer, s, limit);
            ++full;
        }
    };
    if (re == 0 && im == 0) {
        text("0");
        return full;
    }
    double n = 0, d = 1;
    if (re != 0) {
        approximateRational(re, tol, kDisplayTerms, &n, &d);
        full += appendWhole(buffer, position, limit, n);
        if (d != 1) {
            text("/");
            full += appendWhole(buffer, position, limit, d);
        }
    }
    // '+' is written only for a positive imaginary part after a real part. The unit letter follows
    // the numerator, so re 0.5, im 0.25 gives 1/2+1i/4.
    if (im != 0) {
        approximateRational(im, tol, kDisplayTerms, &n, &d);
        if (im > 0 && re != 0) text("+");
        full += appendWhole(buffer, position, limit, n);
        const char u[2] = {unit, 0};
        text(u);
        if (d != 1) {
            text("/");
            full += appendWhole(buffer, position, limit, d);
        }
    }
    return full;
}

int32_t builtinRat(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t n = nargin;
    double tol = -1;
    // A named Tol argument is taken out and n shrinks. kUnknownNamedArg here just means it was not
    // given.
    int32_t status = takeNamedRealScalar(ctx, &n, ctx->idTol, &tol);
    if (status != kOk && status != kUnknownNamedArg) return status;
    if (countNamedArguments(ctx, n) > 0) return kUnknownNamedArg;
    if (n < 1) return kTooFewArgin;
    if (n > 2) return kTooManyArgin;
    // The positional tolerance is on top, with x below it at depth n-1.
    if (n == 2) {
        status = getRealScalar(ctx, 0, &tol);
        if (status != kOk) return status;
    }
    const int32_t xDepth = n - 1;
    status = double_(ctx, xDepth, 0, nullptr);
    if (status != kOk) return status;
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    int32_t numel = 0;
    double* re = nullptr;
    double* im = nullptr;
    status = getDoubleArray(ctx, xDepth, &ndims, dims, &numel, &re, &im);
    if (status != kOk) return status;
    // The default is one tolerance for the whole array: 1e-6 times the sum of |re|. For [0.5 2]
    // that is 2.5e-6. Imaginary parts play no part.
    if (tol < 0) {
        double sum = 0;
        for (int32_t i = 0; i < numel; ++i) sum += std::fabs(re[i]);
        tol = 1e-6 * sum;
    }
    const int32_t outputs = nargout >= 2 ? 2 : 1;
    // Outputs are pushed last first, so that the numerators end on top.
    double* out[2] = {nullptr, nullptr};
    for (int32_t k = outputs - 1; k >= 0; --k) {
        status = pushDoubleArray(ctx, ndims, dims, &out[k], nullptr);
        if (status != kOk) {
            // If the numerator array fails after the denominator array was pushed, that array is
            // popped so the stack is left as it was.
            if (k == 0 && outputs == 2) popValue(ctx);
            return status;
        }
    }
    // Only real parts are approximated. A single output holds num/den as a double.
    for (int32_t i = 0; i < numel; ++i) {
        double num = 0, den = 1;
        approximateRational(re[i], tol, kRatTerms, &num, &den);
        if (outputs == 2) {
            out[0][i] = num;
            out[1][i] = den;
        } else {
            out[0][i] = num / den;
        }
    }
    // The n arguments beneath the outputs are dropped, leaving the outputs on top.
    return dropValues(ctx, outputs, n);
}

}  // namespace kvx
