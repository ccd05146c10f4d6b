/*
 * Provides the rand, randn, randi and rng builtins over the generator state in ctx->random. rand
 * and randn go through randomArray, which handles a 'seed' pair or a trailing class option and
 * then calls drawArray; drawArray reads the size values, pushes a double array above them, fills
 * it in cancellable chunks and drops the sizes. randi draws a uniform array the same way and maps
 * it onto an integer range. rng reseeds or restores the generator and can return a struct of its
 * type, state words and rawmax.
 */
#include "engine/core/random_builtins.h"

#include <cmath>
#include <cstring>

#include "engine/context/symbols.h"
#include "engine/core/random.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine/vm/kernel_cancel.h"

namespace kvx {

namespace {

// The 8-bit text of the char array at depth, when it fits the buffer
// (option names are short; a longer text matches none of them).
bool optionText(EngineContext* ctx, int32_t depth, char* buffer, int32_t size, int32_t* length) {
    return copyStringArgument(ctx, depth, buffer, size, length) == kOk;
}

bool textIs(const char* text, int32_t length, const char* word) {
    return static_cast<size_t>(length) == std::strlen(word) && std::memcmp(text, word, static_cast<size_t>(length)) == 0;
}

// Converts the value at depth 0 to uint32 (wrapping) and reads its 1 to 4
// words; 21 for another count.
int32_t readSeedWords(EngineContext* ctx, uint32_t* words, int32_t* count) {
    if (int32_t st = int8(ctx, 0, 4, 1, 0)) return st;
    int32_t ndims = 0, dims[kMaxDims], numel = 0, bytes = 0;
    uint8_t isUnsigned = 0;
    void* data = nullptr;
    if (int32_t st = getIntegerArray(ctx, 0, &ndims, dims, &numel, &bytes, &isUnsigned, &data)) return st;
    if (numel < 1 || numel > 4) return kBadSize;
    std::memcpy(words, data, sizeof(uint32_t) * static_cast<size_t>(numel));
    *count = numel;
    return kOk;
}

enum class Draw { kUniform, kNormal, kRaw };

// Draws an array of the size given by the top n values (all plain double
// matrices), which it replaces.
int32_t drawArray(EngineContext* ctx, int32_t n, Draw draw) {
    int32_t ndims = 0;
    int32_t dims[16];
    int32_t numel = 0;
    // kWrongType from parsing becomes kWrongType47, the code used for the other argument errors
    // here.
    int32_t st = parseSizeArguments(ctx, n, n - 1, &ndims, dims, &numel);
    if (st == kWrongType) return kWrongType47;
    if (st) return st;
    double* re = nullptr;
    // The array is pushed above the size values, which the final drop removes from depth 1.
    if ((st = pushDoubleArray(ctx, ndims, dims, &re, nullptr))) return st;
    const int32_t kind = draw == Draw::kNormal ? kDrawNormal : (draw == Draw::kRaw ? kDrawRaw : kDrawUniform);
    // Large arrays take long enough to need a way out on a cancel request;
    // a draw costs some dozens of multiply-adds of work.
    KernelCancelScope scope(ctx);
    for (int32_t first = 0; first < numel; first += kKernelChunk) {
        // Each chunk ends at first + kKernelChunk or at numel, whichever is smaller, so the last
        // chunk is short.
        const int32_t end = numel - first < kKernelChunk ? numel : first + static_cast<int32_t>(kKernelChunk);
        for (int32_t k = first; k < end; ++k) re[k] = drawRandomNumber(ctx, kind);
        // Work is charged at 32 units per element drawn; a nonzero return stops filling and
        // reports the scope's status.
        if (kernelWork(int64_t{end - first} * 32)) return scope.status();
    }
    return dropValues(ctx, 1, n);
}

}  // namespace

int32_t randomArray(EngineContext* ctx, int32_t nargin, int32_t, bool normal) {
    if (checkArgumentSignature(ctx, nargin, nullptr) != kOk) return kWrongType47;
    int32_t n = nargin;
    // Any char value at depth 1 is taken as the 'seed' keyword; its text is not read.
    if (n == 2 && isCharValue(ctx, 1)) {
        // rand('seed', s): kiss seeded with the words of s.
        uint32_t words[4];
        int32_t count = 0;
        if (int32_t st = readSeedWords(ctx, words, &count)) return st;
        seedRandomGenerator(ctx, count, 1, words);
        dropValues(ctx, 0, 2);
        return pushEmpty(ctx);
    }
    Draw draw = normal ? Draw::kNormal : Draw::kUniform;
    bool toSingle = false;
    // A trailing option: 'single' is applied to the finished array, 'raw' (rand only) returns the
    // raw 32-bit words as doubles, 'double' changes nothing, and any other or overlong text gets
    // kUnknownOpt.
    if (n >= 1 && isCharValue(ctx, 0)) {
        char text[16];
        int32_t length = 0;
        const bool fits = optionText(ctx, 0, text, sizeof text, &length);
        if (fits && textIs(text, length, "single")) {
            toSingle = true;
        } else if (fits && !normal && textIs(text, length, "raw")) {
            draw = Draw::kRaw;
        } else if (!fits || !textIs(text, length, "double")) {
            return kUnknownOpt;
        }
        dropValues(ctx, 0, 1);
        --n;
    }
    if (int32_t st = drawArray(ctx, n, draw)) return st;
    return toSingle ? double_(ctx, 0, 1, nullptr) : kOk;
}

// A class text is looked for only with two or more arguments.
int32_t builtinRandi(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 1 || checkArgumentSignature(ctx, nargin, "R*") != kOk) return kWrongType47;
    int32_t n = nargin;
    // Class: 0 double, 1 single, 2 integer of intBytes / intUnsigned.
    int32_t cls = 0;
    int32_t intBytes = 0;
    uint8_t intUnsigned = 0;
    if (n >= 2 && isCharValue(ctx, 0)) {
        char text[16];
        int32_t length = 0;
        if (!optionText(ctx, 0, text, sizeof text, &length)) return kUnknownOpt;
        if (length == 0 || textIs(text, length, "double")) {
            cls = 0;
        } else if (textIs(text, length, "single")) {
            cls = 1;
        } else {
            const char* t = text;
            int32_t l = length;
            // A leading u marks unsigned: 'uint16' gives 2 unsigned bytes, while 'uint' or
            // 'uuint8' match nothing and get kUnknownOpt.
            if (l > 0 && t[0] == 'u') {
                intUnsigned = 1;
                ++t;
                --l;
            }
            if (textIs(t, l, "int8")) intBytes = 1;
            else if (textIs(t, l, "int16")) intBytes = 2;
            else if (textIs(t, l, "int32")) intBytes = 4;
            else if (textIs(t, l, "int64")) intBytes = 8;
            else return kUnknownOpt;
            cls = 2;
        }
        dropValues(ctx, 0, 1);
        --n;
    }
    // Every value above the limit is a size, so the uniform array is drawn from the top n - 1
    // values and the limit ends up at depth 1.
    if (int32_t st = drawArray(ctx, n - 1, Draw::kUniform)) return st;

    // The limits lie below the uniform array.
    int32_t rows = 0, cols = 0;
    double* lim = nullptr;
    double* limIm = nullptr;
    getMatrix(ctx, 1, &rows, &cols, &lim, &limIm);
    const int64_t count = int64_t{rows} * cols;
    int32_t st = kOk;
    // A limit of one element m means [1, m], two elements mean [a, b]; any other count gets
    // kBadSize. A NaN limit fails the floor test and gets kNonIntArg, while an infinite one passes
    // it and is caught below.
    if (count != 1 && count != 2) {
        st = kBadSize;
    } else {
        for (int64_t k = 0; k < count && st == kOk; ++k) {
            if (std::floor(lim[k]) != lim[k]) st = kNonIntArg;
        }
    }
    const double a = count == 2 ? lim[0] : 1.0;
    const double b = count == 2 ? lim[1] : (count == 1 ? lim[0] : 0.0);
    // An empty range (m < 1, or a > b) has no integer to draw, and an
    // infinite one none to draw uniformly.
    if (st == kOk && (!(a <= b) || !std::isfinite(a) || !std::isfinite(b))) st = kOutOfRangeArg;
    if (st) {
        // On error only the drawn array is dropped; the limit stays on the stack.
        dropValues(ctx, 0, 1);
        return st;
    }
    int32_t ndims = 0, dims[kMaxDims], numel = 0;
    double* u = nullptr;
    double* ui = nullptr;
    getDoubleArray(ctx, 0, &ndims, dims, &numel, &u, &ui);
    // Limits [3, 5] give span 3, and a uniform 0.7 maps to floor(2.1) + 3 = 5.
    const double span = b - a + 1;
    for (int32_t k = 0; k < numel; ++k) u[k] = std::floor(u[k] * span) + a;
    dropValues(ctx, 1, 1);
    if (cls == 1) return double_(ctx, 0, 1, nullptr);
    if (cls == 2) return int8(ctx, 0, intBytes, intUnsigned, 0);
    return kOk;
}

int32_t builtinRng(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    int32_t idState = 0, idRawmax = 0, idType = 0;
    // The three field names are interned up front, both for reading a struct argument and for
    // building the result.
    if (int32_t st = internSymbol(ctx, "state", -1, 255, &idState)) return st;
    if (int32_t st = internSymbol(ctx, "rawmax", -1, 255, &idRawmax)) return st;
    if (int32_t st = internSymbol(ctx, "type", -1, 255, &idType)) return st;

    int32_t n = nargin;
    if (n > 0) {
        int32_t generator = 0;
        if (isCharValue(ctx, 0)) {
            char text[32];
            int32_t length = 0;
            if (!optionText(ctx, 0, text, sizeof text, &length)) return kUnknownOpt;
            if (int32_t st = findRandomGenerator(text, length, &generator)) return st;
            dropValues(ctx, 0, 1);
            --n;
        } else if (n == 2) {
            return kWrongType;
        }
        if (n == 1 && isStructValue(ctx, 0)) {
            // A struct as rng returns it: the generator named by "type"
            // (kiss without one) and its state words from "state".
            const bool scalarStruct = descriptorAt(ctx, 0)->third == kContainerStruct;
            // Any name given before the struct is overridden: the generator starts as kiss and
            // only the struct's own type field changes it.
            generator = 1;
            if (scalarStruct && pushStructField(ctx, 0, idType) == kOk) {
                char text[32];
                int32_t length = 0;
                if (!isCharValue(ctx, 0)) {
                    dropValues(ctx, 0, 1);
                    return kWrongType;
                }
                const bool fits = optionText(ctx, 0, text, sizeof text, &length);
                dropValues(ctx, 0, 1);
                if (!fits) return kUnknownOpt;
                if (int32_t st = findRandomGenerator(text, length, &generator)) return st;
            }
            if (scalarStruct && pushStructField(ctx, 0, idState) == kOk) {
                // Restored word for word: a saved state gives back exactly
                // the same stream, zero words included (seeding would put
                // default words in their place).
                uint32_t words[4] = {};
                int32_t count = 0;
                int32_t nd = 0, d[kMaxDims], ne = 0;
                // An empty state leaves all four words zero; readSeedWords accepts only 1 to 4
                // words, so more than 4 fails there as well.
                int32_t st = getDimensions(ctx, 0, &nd, d, &ne);
                if (st == kOk && ne > 0) st = readSeedWords(ctx, words, &count);
                if (st == kOk && ne > 4) st = kBadSize;
                dropValues(ctx, 0, 2);
                if (st) return st;
                ctx->random.type = generator;
                std::memcpy(ctx->random.word, words, sizeof words);
            } else {
                // Without a state field the generator is seeded with one zero word, which gives
                // the default words for kiss, mwc, mcg16807 and overton32.
                const uint32_t zero = 0;
                seedRandomGenerator(ctx, 1, generator, &zero);
                dropValues(ctx, 0, 1);
            }
        } else if (n == 1) {
            uint32_t words[4];
            int32_t count = 0;
            if (int32_t st = readSeedWords(ctx, words, &count)) return st;
            seedRandomGenerator(ctx, count, generator, words);
            dropValues(ctx, 0, 1);
        } else {
            seedRandomGenerator(ctx, 0, generator, nullptr);
        }
    }

    int32_t k = nargout;
    // A negative nargout with no arguments is treated as one output; with arguments it pushes a
    // void value.
    if (k < 0 && nargin == 0) k = 1;
    if (k == 0) return kOk;
    if (k < 0) return pushVoid(ctx);

    const int32_t type = ctx->random.type;
    const bool known = type >= 1 && type <= 5;
    if (int32_t st = pushEmptyStruct(ctx)) return st;
    int32_t st = pushString(ctx, -1, known ? kGeneratorTable[type].name : "");
    if (st == kOk) st = appendNamedField(ctx, idType);
    if (st == kOk) {
        // Trailing zero words are trimmed, so mwc state {a, b, 0, 0} is stored as 1 by 2 and
        // all-zero state as empty; restoring pads them back with zeros, giving the same words.
        int32_t j = 4;
        while (j > 0 && ctx->random.word[j - 1] == 0) --j;
        double* re = nullptr;
        st = j == 0 ? pushEmpty(ctx) : pushMatrix(ctx, 1, j, &re, nullptr);
        for (int32_t i = 0; st == kOk && i < j; ++i) re[i] = ctx->random.word[i];
        if (st == kOk) st = appendNamedField(ctx, idState);
    }
    // rawmax is the generator's range, or 0 for a type outside 1 to 5.
    if (st == kOk) st = pushDouble(ctx, known ? kGeneratorTable[type].range : 0.0);
    if (st == kOk) st = appendNamedField(ctx, idRawmax);
    if (st) dropValues(ctx, 0, 1);
    return st;
}

int32_t builtinRand(EngineContext* c, int32_t i, int32_t o) { return randomArray(c, i, o, false); }
// randn passes normal, which also turns off the 'raw' option.
int32_t builtinRandn(EngineContext* c, int32_t i, int32_t o) { return randomArray(c, i, o, true); }

}  // namespace kvx
