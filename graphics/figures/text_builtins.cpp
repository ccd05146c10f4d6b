// The text built-ins.
#include "graphics/figures/text_builtins.h"

#include <algorithm>
#include <cstring>

#include "app/model/figure_style.h"
#include "engine/context/errors.h"
#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/drawing_driver.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"
#include "lib/text/tex_converter.h"

namespace kvx {

// Up to two letters are accepted, in either case. 'c' adds no bit, and an empty text gives 0 and
// succeeds. For example, "tr" gives kAlignTop | kAlignRight.
bool parseTextAlignment(const char* text, int32_t length, int32_t* flags) {
    *flags = 0;
    if (length > 2) return false;
    for (int32_t i = 0; i < length; ++i) {
        switch (text[i]) {
            case 'l': case 'L': *flags |= kAlignLeft; break;
            case 'r': case 'R': *flags |= kAlignRight; break;
            case 't': case 'T': *flags |= kAlignTop; break;
            case 'b': case 'B': *flags |= kAlignBottom; break;
            case 'c': case 'C': break;
            default: return false;
        }
    }
    return true;
}

namespace {

bool isKeyAt(EngineContext* ctx, int32_t depth) { return (descriptorAt(ctx, depth)->flags & kFlagKey) != 0; }

// Takes the named logical `debug` off the trailing named arguments.
int32_t takeNamedDebug(EngineContext* ctx, int32_t* n, bool* debug) {
    // Named arguments sit in pairs, with the value at depth d and its name at d + 1. The walk
    // stops at the first pair without a key.
    for (int32_t d = 0; d + 1 < *n && isKeyAt(ctx, d + 1);) {
        const char* name = nullptr;
        int32_t length = 0;
        if (getSymbolName(ctx, descriptorAt(ctx, d + 1)->third, &name, &length) == kOk && length == 5 &&
            std::memcmp(name, "debug", 5) == 0) {
            uint8_t on = 0;
            int32_t status = getBooleanScalar(ctx, d, &on);
            // After the two are dropped, the next pair moves down to depth d, so d is not
            // advanced. Any other name skips its pair.
            if (status == kOk) status = dropValues(ctx, d, 2);
            if (status != kOk) return status;
            *n -= 2;
            *debug = on != 0;
        } else {
            d += 2;
        }
    }
    return kOk;
}

// [] (a plain empty real matrix).
bool isEmptyMatrixAt(EngineContext* ctx, int32_t depth) {
    // Character values are excluded, so '' is not taken for [].
    if (!isPlainMatrixFlags(descriptorAt(ctx, depth)->flags) || isCharValue(ctx, depth)) return false;
    Matrix m;
    return readMatrix(ctx, depth, &m) == kOk && m.numel() == 0;
}

bool startsWithDollar(const uint8_t* bytes, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        // Leading spaces, tabs and line ends are skipped. An empty or all-blank text does not
        // start with '$'.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        return c == '$';
    }
    return false;
}

// Converts the TeX formula to MathML in the free data space; *text and
// *length name the UTF-8 result there (valid until the next push).
int32_t convertTex(EngineContext* ctx, const uint8_t* tex, int32_t length, const char** text, int32_t* outLength) {
    int64_t bytes = 0;
    void* space = nullptr;
    getFreeDataSpace(ctx, &bytes, &space);
    // The free space is measured in bytes. The converter's workspace is counted in 32-bit words,
    // capped at INT32_MAX.
    const int64_t words = std::min<int64_t>(bytes / 4, INT32_MAX);
    auto fail = [&](const char* message) { return raiseErrorById(ctx, "tex:mathml", -1, message, -1); };
    if (space == nullptr || words < kTexMinWorkspace) return fail("Cannot convert from TeX to MathML");
    auto* workspace = static_cast<uint32_t*>(space);
    // Each failure raises the "tex:mathml" error through raiseErrorById.
    if (convertTexToMathml(workspace, tex, length, nextUtf8CodePoint, writeMathmlNode, nullptr, 7,
                           static_cast<int32_t>(words)) != 0)
        return fail("Cannot convert from TeX to MathML");
    if (finishMathmlAsUtf8(workspace, text, outLength) != 0) return fail("Cannot get MathML from TeX conversion");
    return kOk;
}

// The arguments of a text call once read.
struct TextArgs {
    // A negative id stands when no named id was given.
    double id = -1;
    bool debug = false;
    bool hasFont = false;
    FontSpec font{};
    int32_t positions = 0;  // 0, 2 or 3 coordinates
    double point[3] = {0, 0, 0};
    int32_t align = 0;
    // This is the count left after the named id, debug and font options have been taken off.
    int32_t n = 0;  // arguments on the stack
};

int32_t readTextArgs(EngineContext* ctx, int32_t nargin, bool math, TextArgs* a, uint8_t** bytes,
                     int32_t* length) {
    int32_t n = nargin;
    bool named = false;
    int32_t status = takeNamedId(ctx, &n, &a->id, &named);
    if (status == kOk && math) status = takeNamedDebug(ctx, &n, &a->debug);
    // The order matters. The named id comes off first, then (for math only) debug, then the font
    // options. Any remaining named argument is rejected.
    if (status == kOk && n >= 2) status = collectOptionArguments(ctx, &n, -3, 1, kFontOptions);
    a->n = n;
    if (status == kOk) status = rejectNamedArguments(ctx, n);
    if (status != kOk) return status;
    if (n > 5) return kTooManyArgin;
    // The string: the third argument, else the fourth (3-D); alone, the first.
    int32_t at = -1;
    if (n >= 3) {
        if (isCharValue(ctx, argDepth(n, 2))) at = 2;
        else if (n >= 4 && isCharValue(ctx, argDepth(n, 3))) at = 3;
    } else if (n >= 1 && isCharValue(ctx, argDepth(n, 0))) {
        at = 0;
    }
    if (at < 0) return kWrongType;
    // A trailing structure or [] is the font.
    int32_t left = n;
    // Depth 0 is the last argument. A structure there is read as font options, while [] gives
    // black with kFontNoColour.
    if (n >= 2 && (isStructValue(ctx, 0) || isEmptyMatrixAt(ctx, 0))) {
        a->hasFont = true;
        if (isStructValue(ctx, 0)) {
            if ((status = readFontOptions(ctx, &a->font)) != kOk) return status;
        } else {
            a->font.colour = kColourBlack;
            a->font.style = kFontNoColour;
        }
        left = n - 1;
    }
    // Only a lone string may leave fewer than three arguments. A string with just one more
    // argument, such as ('abc', 't'), is rejected.
    if (left == 2) return kTooManyArgin;
    // After the string at most the alignment text.
    const int32_t after = left - at - 1;
    // Between the string and the font there may be only one alignment text. It is copied into 8
    // bytes and must parse as at most two letters.
    if (after > 1) return kTooManyArgin;
    if (after == 1) {
        const int32_t depth = argDepth(n, at + 1);
        char letters[8];
        int32_t count = 0;
        if (!isCharValue(ctx, depth) || copyStringArgument(ctx, depth, letters, sizeof letters, &count) != kOk ||
            !parseTextAlignment(letters, count, &a->align))
            return kWrongType;
    }
    // Math text must always have coordinates.
    if (math && at == 0) return kTooFewArgin;
    a->positions = at;
    for (int32_t k = 0; k < at; ++k)
        if ((status = getRealScalar(ctx, argDepth(n, k), &a->point[k])) != kOk) return status;
    return encodeStringArgument(ctx, argDepth(n, at), 0, bytes, length);
}

int32_t fontBeginWords(const FontSpec& font) {
    const int32_t nameLength = static_cast<int32_t>(strnlen(font.name, kFontNameBytes - 1));
    // Three words hold size, style and colour. The name and its zero byte follow, packed 8 bytes
    // per word and rounded up: a 10-byte name gives 3 + 2 words.
    return 3 + (nameLength + 1 + 7) / 8;
}

int32_t textCall(EngineContext* ctx, int32_t nargin, int32_t nargout, bool math) {
    TextArgs a;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    int32_t status = readTextArgs(ctx, nargin, math, &a, &bytes, &length);
    if (status != kOk) return status;
    PlotTarget t;
    if ((status = beginPlotCall(ctx, &t)) != kOk) return status;
    const char* text = reinterpret_cast<const char*>(bytes);
    // Only math text starting with '$' is converted. Otherwise the encoded bytes are stored as
    // given.
    if (math && startsWithDollar(bytes, length)) status = convertTex(ctx, bytes, length, &text, &length);
    if (status != kOk) return endPlotCall(&t, status);
    const bool threeD = a.positions == 3;
    const int32_t kind = a.positions == 0 ? kRecordText
                         : math           ? (threeD ? kRecordMath3D : kRecordMath2D)
                                          : (threeD ? kRecordText3D : kRecordText2D);
    // Positioned text stores x, y, z and the alignment. Math adds size, colour and debug, for 7
    // words.
    const int64_t fixed = a.positions == 0 ? 0 : math ? 7 : 4;
    const int64_t payload = fixed + textWords(length);
    // Font records bracket only plain text. Math carries its size and colour in its own payload.
    const bool fontRecords = a.hasFont && !math;
    int64_t words = kRecordHeaderWords + payload;
    if (fontRecords) words += 2 * kRecordHeaderWords + fontBeginWords(a.font);
    // Space for the font begin record, the text record and the font end record is reserved in one
    // call. data is read only after that.
    status = reserveRecordWords(&t.list, t.axes, words);
    if (status != kOk) return endPlotCall(&t, status);
    double* data = t.list.data;
    if (fontRecords) {
        const int32_t n = fontBeginWords(a.font);
        const int64_t at = t.list.used;
        writeRecordHeader(data, at, kRecordFontBegin, -1, -1, n);
        data[at + 4] = a.font.size;
        data[at + 5] = a.font.style;
        data[at + 6] = a.font.colour;
        // The name words are zeroed first, so the name is zero-terminated and padded within its
        // words.
        std::memset(data + at + 7, 0, static_cast<size_t>(n - 3) * 8);
        std::memcpy(data + at + 7, a.font.name, strnlen(a.font.name, kFontNameBytes - 1));
        t.list.used += kRecordHeaderWords + n;
    }
    const int64_t at = t.list.used;
    writeRecordHeader(data, at, kind, a.id, -1, payload);
    int64_t w = at + kRecordHeaderWords;
    if (a.positions > 0) {
        data[w++] = a.point[0];
        data[w++] = a.point[1];
        // 2-D text stores 0 as z.
        data[w++] = threeD ? a.point[2] : 0.0;
        data[w++] = a.align;
        if (math) {
            const bool colour = a.hasFont && !(a.font.style & kFontNoColour);
            data[w++] = a.hasFont ? a.font.size : 0.0;
            // The colour is black unless a font gives a colour without kFontNoColour. A [] font
            // therefore gives black.
            data[w++] = colour ? a.font.colour : kColourBlack;
            data[w++] = a.debug ? 1 : 0;
        }
    }
    writeRecordText(data, w, text, length);
    // used is advanced by the payload, not by w, so the padded text words are counted in full.
    t.list.used = at + kRecordHeaderWords + payload;
    if (fontRecords) {
        writeRecordHeader(data, t.list.used, kRecordFontEnd, -1, -1, 0);
        t.list.used += kRecordHeaderWords;
    }
    if (a.positions > 0) {
        // Only the anchor point extends the automatic limits. The extent of the text is not
        // included.
        extendAutoLimits(t.axes, &a.point[0], &a.point[1], threeD ? &a.point[2] : nullptr, 1);
        if (threeD) t.axes->is3D = 1;
    }
    status = endPlotCall(&t, kOk);
    // finishCall receives a.n, the arguments still on the stack once the named ones were taken.
    return status != kOk ? status : finishCall(ctx, a.n, nargout);
}

}  // namespace

int32_t builtinText(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return textCall(ctx, nargin, nargout, false);
}

// The math built-in runs the same path with math set, which adds TeX conversion, debug and
// required coordinates.
int32_t builtinMath(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return textCall(ctx, nargin, nargout, true);
}

}  // namespace kvx
