/*
 * Answers truth questions about a numeric, char or logical argument: any and all reduce each
 * vector along a dimension to a logical, nnz counts true elements, and find lists the positions of
 * the first or last n of them, optionally with row and column subscripts and the values. Each
 * builtin reads its argument through TruthSource, which puts double, single and integer-like data
 * behind one truth test per linear position. Results are pushed above the argument, which is then
 * dropped so the results end where the argument was.
 */
#include "engine/core/find_logical.h"

#include <cstring>

#include "engine/core/sums_stats.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx {

namespace {

enum SourceKind { kSourceDouble = 1, kSourceSingle = 2, kSourceInteger = 3 };

// An argument read for its elements' truth.
struct TruthSource {
    int32_t kind = 0;
    int32_t ndims = 0;
    int32_t dims[kMaxDims] = {};
    int32_t numel = 0;
    double* re = nullptr;
    double* im = nullptr;
    float* fre = nullptr;
    float* fim = nullptr;
    const uint8_t* bytes = nullptr;
    int32_t width = 0;
    uint8_t isUnsigned = 0;

    // Integer, char and logical elements are true when any of their width bytes is nonzero; those
    // bytes are copied into a zeroed 64-bit word and compared with zero.
    bool truth(int64_t k) const {
        switch (kind) {
            case kSourceDouble:
                return re[k] != 0 || (im && im[k] != 0);  // NaN != 0 holds
            case kSourceSingle:
                return fre[k] != 0 || (fim && fim[k] != 0);
            default: {
                uint64_t v = 0;
                std::memcpy(&v, bytes + k * width, static_cast<size_t>(width));
                return v != 0;
            }
        }
    }
};

// Double, then (when allowed) single, then integer, char or logical data;
// 47 for anything else.
int32_t readTruthSource(EngineContext* ctx, int32_t depth, bool allowSingle, TruthSource* s) {
    if (getDoubleArray(ctx, depth, &s->ndims, s->dims, &s->numel, &s->re, &s->im) == kOk) {
        s->kind = kSourceDouble;
        return kOk;
    }
    // any and all pass allowSingle false, so a single argument to them is refused with 47; nnz and
    // find accept it.
    if (allowSingle && getSingleArray(ctx, depth, &s->ndims, s->dims, &s->numel, &s->fre, &s->fim) == kOk) {
        s->kind = kSourceSingle;
        return kOk;
    }
    void* data = nullptr;
    if (getIntegerArray(ctx, depth, &s->ndims, s->dims, &s->numel, &s->width, &s->isUnsigned, &data) == kOk) {
        s->kind = kSourceInteger;
        s->bytes = static_cast<const uint8_t*>(data);
        return kOk;
    }
    return kWrongType47;
}

// Pushes the values of the selected elements (positions pos[0..m-1]) in
// the class of the source at depth.
int32_t pushSelectedValues(EngineContext* ctx, int32_t depth, int32_t ndims, const int32_t* dims,
                           const double* pos, int32_t m) {
    // The argument at depth is read afresh and its class picks the result's class; pos holds
    // 1-based positions, so each is lowered by one to index the data.
    TruthSource s;
    readTruthSource(ctx, depth, true, &s);
    switch (s.kind) {
        case kSourceDouble: {
            double* re = nullptr;
            double* im = nullptr;
            if (int32_t st = pushDoubleArray(ctx, ndims, dims, &re, s.im ? &im : nullptr)) return st;
            for (int32_t k = 0; k < m; ++k) {
                const int64_t p = static_cast<int64_t>(pos[k]) - 1;
                re[k] = s.re[p];
                if (im) im[k] = s.im[p];
            }
            return kOk;
        }
        case kSourceSingle: {
            float* re = nullptr;
            float* im = nullptr;
            if (int32_t st = pushSingleArray(ctx, ndims, dims, &re, s.fim ? &im : nullptr)) return st;
            for (int32_t k = 0; k < m; ++k) {
                const int64_t p = static_cast<int64_t>(pos[k]) - 1;
                re[k] = s.fre[p];
                if (im) im[k] = s.fim[p];
            }
            return kOk;
        }
        default: {
            void* out = nullptr;
            int32_t st = kOk;
            // Integer-kind data keeps its class: char and logical sources give char and logical
            // results, other integers the same width and signedness, and each element is copied as
            // width bytes.
            if (isCharValue(ctx, depth)) {
                char16_t* c = nullptr;
                st = pushCharArray(ctx, ndims, dims, &c);
                out = c;
            } else if (isLogicalValue(ctx, depth)) {
                uint8_t* l = nullptr;
                st = pushLogicalArray(ctx, ndims, dims, &l);
                out = l;
            } else {
                st = pushIntegerArray(ctx, ndims, dims, s.width, s.isUnsigned, &out);
            }
            if (st) return st;
            uint8_t* o = static_cast<uint8_t*>(out);
            for (int32_t k = 0; k < m; ++k) {
                const int64_t p = static_cast<int64_t>(pos[k]) - 1;
                std::memcpy(o + int64_t{k} * s.width, s.bytes + p * s.width, static_cast<size_t>(s.width));
            }
            return kOk;
        }
    }
}

}  // namespace

int32_t anyAll(EngineContext* ctx, int32_t nargin, int32_t, bool isAll) {
    if (nargin < 1) return kTooFewArgin;
    TruthSource s;
    if (int32_t st = readTruthSource(ctx, nargin - 1, false, &s)) return st;
    int32_t dim = 0;
    if (nargin >= 2) {
        if (int32_t st = popDimensionArgument(ctx, &dim)) return st;
    }
    // An empty x gives a scalar whatever dim was: all([]) is 1 and any([]) is 0.
    if (s.numel == 0) {
        dropValues(ctx, 0, 1);
        return pushLogical(ctx, isAll ? 1 : 0);
    }
    // x is read again, now at depth 0 with dim popped, before the logical result is pushed above
    // it.
    readTruthSource(ctx, 0, false, &s);
    if (dim == 0) dim = defaultDimension(s.ndims, s.dims);
    VectorLayout L;
    vectorLayout(s.ndims, s.dims, dim, &L);
    uint8_t* out = nullptr;
    if (int32_t st = pushLogicalArray(ctx, L.ndims, L.dims, &out)) return st;
    // Each of the L.count vectors is scanned with stride L.inner and the scan stops at the first
    // element whose truth differs from isAll, so all gives 0 on the first false and any gives 1 on
    // the first true.
    for (int64_t r = 0; r < L.count; ++r) {
        const int64_t start = L.start(r);
        bool v = isAll;
        for (int64_t j = 0; j < L.n; ++j) {
            if (s.truth(start + j * L.inner) != isAll) {
                v = !isAll;
                break;
            }
        }
        out[r] = v ? 1 : 0;
    }
    return dropValues(ctx, 1, 1);
}

int32_t builtinNnz(EngineContext* ctx, int32_t nargin, int32_t) {
    if (checkArgumentSignature(ctx, nargin, nullptr) != kOk) return kWrongType47;
    TruthSource s;
    if (int32_t st = readTruthSource(ctx, 0, true, &s)) return st;
    int64_t count = 0;
    for (int64_t k = 0; k < s.numel; ++k) count += s.truth(k) ? 1 : 0;
    if (int32_t st = pushDouble(ctx, static_cast<double>(count))) return st;
    return dropValues(ctx, 1, 1);
}

int32_t builtinFind(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (nargin < 1) return kTooFewArgin;
    if (checkArgumentSignature(ctx, nargin, nullptr) != kOk) return kWrongType47;
    bool last = false;
    // The arguments are taken from the top down: the direction (third), then n (second), each
    // dropped after reading, which leaves x on top.
    if (nargin >= 3) {
        char16_t* text = nullptr;
        int32_t length = 0;
        if (getCharArrayText(ctx, 0, &text, &length) != kOk) return kWrongType;
        // Only the low byte of the first character decides: "last" selects the last elements,
        // "first" or an empty text the first, and any other start gives kUnknownOpt.
        const char16_t c = length > 0 ? static_cast<char16_t>(text[0] & 0xFF) : u'f';
        if (c == u'l') {
            last = true;
        } else if (c != u'f') {
            return kUnknownOpt;
        }
        dropValues(ctx, 0, 1);
    }
    int32_t limit = -1;
    if (nargin >= 2) {
        if (int32_t st = getIntegerScalar(ctx, 0, 0, &limit)) return st;
        dropValues(ctx, 0, 1);
    }
    TruthSource s;
    if (int32_t st = readTruthSource(ctx, 0, true, &s)) return st;
    const int32_t outputs = nargout < 1 ? 1 : (nargout > 3 ? 3 : nargout);
    if (s.ndims > 2 && outputs >= 2) return kBadSize;
    // A row vector gives a 1-by-m result and anything else m-by-1: x = [0 3 0 5] gives [2 4], and
    // no match gives 0-by-0.
    const bool row = s.ndims == 2 && s.dims[0] == 1;
    int64_t total = 0;
    for (int64_t k = 0; k < s.numel; ++k) total += s.truth(k) ? 1 : 0;
    const int64_t n = limit < 0 ? s.numel : limit;
    const int64_t m = total < n ? total : n;
    if (m > 0x7FFFFFFF) return kDataOverflow;
    int32_t dims[2] = {row ? 1 : static_cast<int32_t>(m), row ? static_cast<int32_t>(m) : 1};
    if (m == 0) dims[0] = dims[1] = 0;

    // The linear positions (1-based) of the selected elements, ascending:
    // the first m true elements, or the last m.
    double* pos = nullptr;
    if (int32_t st = pushDoubleArray(ctx, 2, dims, &pos, nullptr)) return st;
    {
        // For the last m, the first total - m true elements are skipped: trues at 1, 3, 5 and 6
        // with n = 2 and "last" skip two and give [5 6].
        int64_t skip = last ? total - m : 0;
        int64_t k = 0;
        for (int64_t p = 0; p < s.numel && k < m; ++p) {
            if (!s.truth(p)) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            pos[k++] = static_cast<double>(p + 1);
        }
    }
    if (outputs == 1) return dropValues(ctx, 1, 1);

    // Values (three outputs), then columns, then rows; output 1 on top.
    const int32_t cols = s.dims[1];
    int32_t pushed = 1;  // the positions, at depth pushed - 1 below the rest
    int32_t st = kOk;
    if (outputs == 3) {
        // x lies at depth 1 under the positions; on any failure below, everything pushed here, the
        // positions included, is dropped and x is left on top.
        if ((st = pushSelectedValues(ctx, 1, 2, dims, pos, static_cast<int32_t>(m)))) {
            dropValues(ctx, 0, pushed);
            return st;
        }
        ++pushed;
    }
    double* colOut = nullptr;
    if ((st = pushDoubleArray(ctx, 2, dims, &colOut, nullptr))) {
        dropValues(ctx, 0, pushed);
        return st;
    }
    ++pushed;
    for (int64_t k = 0; k < m; ++k) colOut[k] = static_cast<double>((static_cast<int64_t>(pos[k]) - 1) % cols + 1);
    double* rowOut = nullptr;
    if ((st = pushDoubleArray(ctx, 2, dims, &rowOut, nullptr))) {
        dropValues(ctx, 0, pushed);
        return st;
    }
    ++pushed;
    for (int64_t k = 0; k < m; ++k) rowOut[k] = static_cast<double>((static_cast<int64_t>(pos[k]) - 1) / cols + 1);
    // Remove the positions and x from under the outputs.
    dropValues(ctx, outputs, 2);
    return kOk;
}

int32_t builtinAny(EngineContext* c, int32_t i, int32_t o) { return anyAll(c, i, o, false); }
int32_t builtinAll(EngineContext* c, int32_t i, int32_t o) { return anyAll(c, i, o, true); }

}  // namespace kvx
