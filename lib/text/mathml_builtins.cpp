// mathml, mathmlpoly and latex2mathml. The first two write ASCII MathML
// (plus the variable's encoded bytes) into a scratch text buffer over the
// free data-stack space and decode it as UTF-8 into the result; text that
// does not fit the buffer is "Data stack overflow", never a cut text.
// latex2mathml runs the TeX converter in the free space above the top,
// with a writer that inserts its parameters.
#include "lib/text/mathml_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/context/errors.h"
#include "engine/context/symbols.h"
#include "engine/textio/numtext.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "lib/text/tex_converter.h"

namespace kvx {
namespace {

constexpr char kImaginary[] = "<mi>&ImaginaryI;</mi>";
constexpr char kInvisibleTimes[] = "<mo>&it;</mo>";
constexpr int32_t kNumberTextBytes = 20;
constexpr int32_t kDefaultMaxSize = 100;

// The output text: appends while a terminating byte still fits and notes
// when something did not.
struct MathmlOut {
    char* buffer;
    int64_t capacity;
    int64_t position = 0;
    bool overflow = false;

    void bytes(const char* text, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (position + 1 >= capacity) {
                overflow = true;
                return;
            }
            buffer[position++] = text[i];
        }
    }
    void text(const char* s) { bytes(s, std::strlen(s)); }
};

struct NumberStyle {
    char style = 'g';
    int32_t precision = 4;
};

const char* signOperator(double v) { return v < 0 ? "<mo>-</mo>" : "<mo>+</mo>"; }

// One real number; true when its text (an "e0" exponent dropped) is "1" or
// "-1". In a sum, the sign of a negative number is an operator of the
// surrounding row.
bool writeMathmlNumber(MathmlOut& out, NumberStyle form, bool inSum, double x) {
    if (std::isinf(x)) {
        if (x > 0) out.text("<mn>&#x221E;</mn>");
        else out.text(inSum ? "<mo>-</mo><mn>&#x221E;</mn>" : "<mrow><mo>-</mo><mn>&#x221E;</mn></mrow>");
        return false;
    }
    char t[kNumberTextBytes + 4] = {};
    int32_t length = 0;
    formatDouble(t, form.precision, form.style, 0, true, false, false, false, false, false, kNumberTextBytes, x,
                 &length);
    t[length] = 0;
    char* e = std::strchr(t, 'e');
    if (e && std::strcmp(e, "e0") == 0) {
        *e = 0;
        e = nullptr;
    }
    const bool one = std::strcmp(t, "1") == 0 || std::strcmp(t, "-1") == 0;
    if (!e) {
        if (t[0] == '-') {
            if (!inSum) out.text("<mrow>");
            out.text("<mo>-</mo><mn>");
            out.text(t + 1);
            out.text("</mn>");
            if (!inSum) out.text("</mrow>");
        } else {
            out.text("<mn>");
            out.text(t);
            out.text("</mn>");
        }
        return one;
    }
    *e = 0;
    const char* mantissa = t;
    const char* exponent = e + 1;
    auto writeExponent = [&] {
        if (exponent[0] == '-') {
            out.text("<mrow><mo>-</mo><mn>");
            out.text(exponent + 1);
            out.text("</mn></mrow>");
        } else {
            out.text("<mn>");
            out.text(exponent);
            out.text("</mn>");
        }
    };
    if (std::strcmp(mantissa, "1") == 0) {
        out.text("<msup><mn>10</mn>");
        writeExponent();
        out.text("</msup>");
    } else if (std::strcmp(mantissa, "-1") == 0) {
        out.text("<mrow><mo>-</mo><msup><mn>10</mn>");
        writeExponent();
        out.text("</msup></mrow>");
    } else {
        out.text("<mrow>");
        if (mantissa[0] == '-') {
            out.text("<mo>-</mo><mn>");
            out.text(mantissa + 1);
        } else {
            out.text("<mn>");
            out.text(mantissa);
        }
        out.text("</mn><mo>&CenterDot;</mo><msup><mn>10</mn>");
        writeExponent();
        out.text("</msup></mrow>");
    }
    return one;
}

// A complex number; the result is that of the last number written.
bool writeMathmlComplex(MathmlOut& out, NumberStyle form, bool inSum, double re, double im) {
    if (im == 0) {
        if (!inSum) return writeMathmlNumber(out, form, false, re);
        if (re == 0) return false;
        out.text(signOperator(re));
        return writeMathmlNumber(out, form, true, std::fabs(re));
    }
    if (re == 0) {
        if (im == 1) {
            if (inSum) out.text("<mo>+</mo>");
            out.text(kImaginary);
            return false;
        }
        if (im == -1) {
            out.text(inSum ? "<mo>-</mo><mi>&ImaginaryI;</mi>" : "<mrow><mo>-</mo><mi>&ImaginaryI;</mi></mrow>");
            return false;
        }
        bool one;
        if (inSum) {
            out.text(signOperator(im));
            one = writeMathmlNumber(out, form, true, std::fabs(im));
        } else {
            out.text("<mrow>");
            one = writeMathmlNumber(out, form, false, im);
        }
        out.text(kInvisibleTimes);
        out.text(kImaginary);
        if (!inSum) out.text("</mrow>");
        return one;
    }
    if (inSum) {
        out.text(signOperator(re));
        re = std::fabs(re);
    } else {
        out.text("<mrow>");
    }
    bool one = writeMathmlNumber(out, form, true, re);
    out.text(signOperator(im));
    if (std::fabs(im) == 1) {
        out.text(kImaginary);
    } else {
        one = writeMathmlNumber(out, form, true, std::fabs(im));
        out.text(kInvisibleTimes);
        out.text(kImaginary);
    }
    if (!inSum) out.text("</mrow>");
    return one;
}

void writeDecimal(MathmlOut& out, int32_t v) {
    char t[16];
    int32_t n = 0;
    formatInt32(t, &n, v, false, 0, true, false, false, 0, sizeof t);
    out.bytes(t, static_cast<size_t>(n));
}

// The double matrix at depth: 46 when the value is none.
int32_t writeMathmlMatrix(MathmlOut& out, EngineContext* ctx, int32_t depth, bool withMath, NumberStyle form,
                          int32_t maxSize) {
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (getMatrix(ctx, depth, &rows, &cols, &re, &im) != kOk) return kWrongType;
    if (withMath) out.text("<math>\n");
    auto element = [&](int64_t k) {
        if (im) writeMathmlComplex(out, form, false, re[k], im[k]);
        else writeMathmlNumber(out, form, false, re[k]);
    };
    if (int64_t{rows} * cols == 0) {
        out.text("<mrow>\n <mo>[</mo>\n <mo>]</mo>\n </mrow>");
    } else if (rows == 1 && cols == 1) {
        element(0);
    } else if (rows > maxSize || cols > maxSize) {
        out.text("<mrow>\n <mo>[</mo>\n <mtext>");
        writeDecimal(out, rows);
        out.text("x");
        writeDecimal(out, cols);
        out.text(" matrix</mtext>\n <mo>]</mo>\n</mrow>");
    } else {
        out.text("<mfenced open=\"[\" close=\"]\">\n <mtable>\n");
        for (int32_t r = 0; r < rows; ++r) {
            out.text("  <mtr>\n");
            for (int32_t c = 0; c < cols; ++c) {
                out.text("   <mtd>");
                element(int64_t{r} * cols + c);  // stored row by row
                out.text("</mtd>\n");
            }
            out.text("  </mtr>\n");
        }
        out.text(" </mtable>\n</mfenced>");
    }
    if (withMath) out.text("\n</math>");
    return kOk;
}

// Takes the named Format (one character) and NPrec (a non-negative integer)
// out of the n inputs.
int32_t readNumberOptions(EngineContext* ctx, int32_t* n, NumberStyle* form) {
    *form = NumberStyle{};
    int32_t depth = findNamedArgument(ctx, *n, findSymbol(ctx, "Format", -1));
    if (depth >= 0) {
        char16_t* text = nullptr;
        int32_t length = 0;
        if (!isCharValue(ctx, depth) || getCharArrayText(ctx, depth, &text, &length) != kOk) return kWrongType;
        if (length > 1) return kObjTooLarge;
        if (length == 0) return kWrongType;
        // A letter outside ASCII is no style: it writes as the general form
        // without fraction digits, as every unknown letter does.
        form->style = text[0] < 0x80 ? static_cast<char>(text[0]) : '?';
        dropValues(ctx, depth, 2);
        *n -= 2;
    }
    depth = findNamedArgument(ctx, *n, findSymbol(ctx, "NPrec", -1));
    if (depth >= 0) {
        if (int32_t st = getIntegerScalar(ctx, depth, 1, &form->precision)) return st;
        dropValues(ctx, depth, 2);
        *n -= 2;
    }
    if (form->style >= 'A' && form->style <= 'Z') form->style = static_cast<char>(form->style - 'A' + 'a');
    return kOk;
}

// Removes a logical last input (of at least two) as withMath.
int32_t takeWithMath(EngineContext* ctx, int32_t* n, bool* withMath) {
    *withMath = true;
    if (*n < 2 || !isLogicalValue(ctx, 0)) return kOk;
    uint8_t value = 0;
    if (int32_t st = getBooleanScalar(ctx, 0, &value)) return st;
    *withMath = value != 0;
    popValue(ctx);
    --*n;
    return kOk;
}

// Decodes the written text of the scratch buffer on top into the result and
// drops the n inputs under it; the buffer goes when the text did not fit.
int32_t finishOutput(EngineContext* ctx, const MathmlOut& out, int32_t n) {
    if (out.overflow) {
        popValue(ctx);
        return kDataOverflow;
    }
    if (int32_t st = decodeUtf8TextBuffer(ctx, static_cast<int32_t>(out.position))) return st;
    return dropValues(ctx, 1, n);
}

// --- latex2mathml ------------------------------------------------------------

struct ParameterWriter {
    EngineContext* ctx;
    int32_t inputs;
    bool outOfRange = false;
    bool overflow = false;
};

constexpr int kParameterKind = 18;

// The default writer for every node but a parameter ("#d"), which copies the
// text of input d + 1 unchanged.
int writeTexParameter(int kind, int phase, int childCount, int childIndex, const uint32_t* chars, int32_t count,
                      int font, bool sameColour, uint32_t colour, uint32_t* output, int32_t room, int32_t* written,
                      void* data) {
    if (kind != kParameterKind)
        return writeMathmlNode(kind, phase, childCount, childIndex, chars, count, font, sameColour, colour, output,
                               room, written, data);
    *written = 0;
    if (phase != 0) return 0;
    auto* w = static_cast<ParameterWriter*>(data);
    const int32_t d = count == 1 && chars[0] >= '0' && chars[0] <= '9' ? static_cast<int32_t>(chars[0] - '0') : -1;
    if (d < 1 || d > w->inputs - 1) {
        w->outOfRange = true;
        return 21;
    }
    char16_t* text = nullptr;
    int32_t length = 0;
    if (getCharArrayText(w->ctx, w->inputs - 1 - d, &text, &length) != kOk) {
        w->outOfRange = true;
        return 21;
    }
    // Read as UTF-16, so that a pair is one code point and a lone surrogate
    // becomes U+FFFD: either way the finished text is valid UTF-8.
    int32_t position = 0, n = 0;
    uint32_t c = 0;
    while (nextUtf16CodePoint(text, length, &position, &c)) {
        if (n >= room) {
            w->overflow = true;
            return 7;
        }
        output[n++] = c >= 0xDC00 && c <= 0xDFFF ? 0xFFFD : c;
    }
    *written = n;
    return 0;
}

int32_t raiseTexError(EngineContext* ctx, const char* identifier, const char* message) {
    return raiseErrorById(ctx, identifier, -1, message, -1);
}

}  // namespace

int32_t builtinMathml(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (checkArgumentSignature(ctx, nargin, "C*") != kOk) return kWrongType;
    int32_t n = nargin;
    NumberStyle form;
    if (int32_t st = readNumberOptions(ctx, &n, &form)) return st;
    if (countNamedArguments(ctx, n) > 0) return kUnknownNamedArg;
    bool withMath = true;
    if (int32_t st = takeWithMath(ctx, &n, &withMath)) return st;
    int32_t maxSize = kDefaultMaxSize;
    if (n >= 2) {
        if (int32_t st = getIntegerScalar(ctx, 0, 1, &maxSize)) return st;
        popValue(ctx);
        --n;
    }
    int32_t units = -1;
    char16_t* buffer = nullptr;
    if (int32_t st = pushTextBuffer(ctx, &units, &buffer)) return st;
    MathmlOut out{reinterpret_cast<char*>(buffer), 2 * int64_t{units}};
    if (int32_t st = writeMathmlMatrix(out, ctx, n, withMath, form, maxSize)) {
        popValue(ctx);
        return st;
    }
    return finishOutput(ctx, out, n);
}

int32_t builtinMathmlpoly(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (checkArgumentSignature(ctx, nargin, nullptr) != kOk) return kWrongType;
    int32_t n = nargin;
    NumberStyle form;
    if (int32_t st = readNumberOptions(ctx, &n, &form)) return st;
    if (countNamedArguments(ctx, n) > 0) return kUnknownNamedArg;
    bool withMath = true;
    if (int32_t st = takeWithMath(ctx, &n, &withMath)) return st;

    int32_t ndims = 0, count = 0, powerCount = 0;
    int32_t dims[kMaxDims];
    double *powers = nullptr, *powersIm = nullptr;
    const bool givenPowers =
        n >= 2 && !isCharValue(ctx, 0) && getDoubleArray(ctx, 0, &ndims, dims, &powerCount, &powers, &powersIm) == kOk;
    if (givenPowers && powersIm) return kWrongType;
    const uint8_t* variable = reinterpret_cast<const uint8_t*>("x");
    int32_t variableLength = 1;
    if (n - (givenPowers ? 1 : 0) >= 2) {
        uint8_t* bytes = nullptr;
        if (int32_t st = encodeStringArgument(ctx, givenPowers ? 1 : 0, 0, &bytes, &variableLength)) return st;
        variable = bytes;
        // The encoded row replaced the string under the powers, which moved.
        if (givenPowers) getDoubleArray(ctx, 0, &ndims, dims, &powerCount, &powers, &powersIm);
    }
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(ctx, n - 1, &ndims, dims, &count, &re, &im) != kOk) return kWrongType;
    if (givenPowers && powerCount != count) return kIncompSize;

    int32_t capacity = -1;
    char* buffer = nullptr;
    if (int32_t st = pushByteTextBuffer(ctx, &capacity, &buffer)) return st;
    MathmlOut out{buffer, capacity};
    if (withMath) out.text("<math>\n");
    bool first = true;
    for (int32_t k = 0; k < count; ++k) {
        const double a = re[k], b = im ? im[k] : 0.0;
        if (a == 0 && b == 0) continue;
        const double power = givenPowers ? powers[k] : static_cast<double>(count - 1 - k);
        if (first) out.text("<mrow>");
        const bool inSum = !first;
        if (power == 0) {
            writeMathmlComplex(out, form, inSum, a, b);
        } else if (b == 0) {
            const int64_t start = out.position;
            if (writeMathmlComplex(out, form, inSum, a, 0)) {
                // A coefficient of 1 or -1 leaves only its sign.
                out.position = start;
                if (!first || a < 0) out.text(signOperator(a));
            } else {
                out.text(kInvisibleTimes);
            }
        } else if (a == 0) {
            writeMathmlComplex(out, form, inSum, a, b);
            out.text(kInvisibleTimes);
        } else {
            if (inSum) out.text("<mo>+</mo>");
            out.text("<mrow><mo>(</mo>");
            writeMathmlComplex(out, form, false, a, b);
            out.text("<mo>)</mo></mrow>");
            out.text(kInvisibleTimes);
        }
        first = false;
        if (power == 0) continue;
        if (power != 1) out.text("<msup>");
        if (variableLength > 0 && variable[0] == '<') {
            out.bytes(reinterpret_cast<const char*>(variable), static_cast<size_t>(variableLength));
        } else {
            out.text("<mi>");
            for (int32_t i = 0; i < variableLength; ++i) {
                const char c = static_cast<char>(variable[i]);
                if (c == '&') out.text("&amp;");
                else if (c == '<') out.text("&lt;");
                else if (c == '>') out.text("&gt;");
                else out.bytes(&c, 1);
            }
            out.text("</mi>");
        }
        if (power != 1) {
            writeMathmlNumber(out, NumberStyle{'g', givenPowers ? 9 : 0}, false, power);
            out.text("</msup>");
        }
    }
    out.text(first ? "<mn>0</mn>" : "</mrow>");
    if (withMath) out.text("\n</math>");
    return finishOutput(ctx, out, n);
}

int32_t builtinLatex2mathml(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (checkArgumentSignature(ctx, nargin, nullptr) != kOk) return kWrongType;
    int32_t n = nargin;
    uint8_t display = 1;
    const int32_t depth = findNamedArgument(ctx, n, findSymbol(ctx, "displaymath", -1));
    if (depth >= 0) {
        if (int32_t st = getBooleanScalar(ctx, depth, &display)) return st;
        dropValues(ctx, depth, 2);
        n -= 2;
    }
    if (countNamedArguments(ctx, n) > 0) return kUnknownNamedArg;
    if (n < 1) return kWrongType;
    for (int32_t d = 0; d < n; ++d)
        if (!isCharValue(ctx, d)) return kWrongType;
    char16_t* tex = nullptr;
    int32_t length = 0;
    if (int32_t st = getCharArrayText(ctx, n - 1, &tex, &length)) return st;

    // The workspace: the free data-stack space above the top, in words.
    void* free = nullptr;
    getFreeDataSpace(ctx, nullptr, &free);
    const int64_t words = std::min<int64_t>(freeDataCells(ctx) * 2, INT32_MAX);
    auto* workspace = static_cast<uint32_t*>(free);
    ParameterWriter writer{ctx, n};
    const int e = convertTexToMathml(workspace, tex, length, nextUtf16CodePoint, writeTexParameter, &writer,
                                     display ? 7u : 15u, static_cast<int32_t>(std::max<int64_t>(words, 0)));
    // The workspace is the free data stack: a text that does not fit it is
    // "Data stack overflow", as for mathml, whatever stage ran out of room.
    if (writer.overflow || e == kTexNoRoom) return kDataOverflow;
    if (writer.outOfRange) return raiseTexError(ctx, "tex:param", "TeX parameter out of range");
    if (e != 0) return raiseTexError(ctx, "tex:convert", texErrorMessage(e));
    const char* text = nullptr;
    int32_t bytes = 0;
    if (const int f = finishMathmlAsUtf8(workspace, &text, &bytes))
        return f == kTexNoRoom ? int32_t{kDataOverflow} : raiseTexError(ctx, "tex:output", texErrorMessage(f));
    // The text lies in the space the result takes: move it to the start of
    // a byte buffer, then decode it there.
    int32_t size = bytes;
    char* buffer = nullptr;
    if (int32_t st = pushByteTextBuffer(ctx, &size, &buffer)) return st;
    if (bytes > 0) std::memmove(buffer, text, static_cast<size_t>(bytes));
    if (int32_t st = decodeUtf8TextBuffer(ctx, bytes)) return st;
    return dropValues(ctx, 1, n);
}

}  // namespace kvx
