/*
 * Tests the TeX-to-MathML converter through a guarded workspace, checking the UTF-8 MathML, the
 * error code or the message it produces. `convert` runs `convertTexToMathml`, and then
 * `finishMathmlAsUtf8` only if that succeeded, and afterwards checks a sentinel word placed just
 * past the word limit. The `kCases` and `kErrors` tables drive the conversion and error tests, and
 * `WorkspaceLimits` varies only the word count. `OutputIsWellFormed` re-reads every expected
 * MathML string with the project's XML tokenizer, and with xmllint when it is present, using
 * `entityNames` to give each entity a value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lib/text/tex_converter.h"
#include "lib/text/xml_parser.h"

namespace kvx {
namespace {

// A conversion outcome: `error` holds the converter's code, or the finishing code when conversion
// succeeded, and `text` is filled only when both calls return 0.
struct Result {
    int error;
    std::string text;
};

// Runs one formula with the default option value 7 and a limit of 4096 words, reading the source
// as UTF-8 through `nextUtf8CodePoint` and passing no writer context.
Result convert(const std::string& tex, uint32_t options = 7, int32_t words = 4096) {
    // One word more than the limit is allocated, and all are filled with 0xDEADBEEF; the word at
    // index `words` lies past what the converter is told it may use, so its sentinel must survive.
    std::vector<uint32_t> workspace(static_cast<size_t>(words) + 1, 0xDEADBEEF);
    int e = convertTexToMathml(workspace.data(), tex.data(), static_cast<int32_t>(tex.size()), nextUtf8CodePoint,
                               writeMathmlNode, nullptr, options, words);
    Result r{e, {}};
    // On a conversion error the finishing step is skipped, so `r.error` keeps the converter's code
    // and `r.text` stays empty.
    if (e == 0) {
        const char* text = nullptr;
        int32_t length = 0;
        // The returned pointer and byte length are copied into `r.text` by `assign`, so the result
        // no longer depends on the workspace, which is destroyed on return.
        r.error = finishMathmlAsUtf8(workspace.data(), &text, &length);
        if (r.error == 0) r.text.assign(text, static_cast<size_t>(length));
    }
    // The guard is checked after failures as well as successes, so an error path that writes past
    // the limit is reported too.
    EXPECT_EQ(workspace[static_cast<size_t>(words)], 0xDEADBEEFu) << "wrote past the workspace for " << tex;
    return r;
}


// The entity names a MathML text uses ("&it;" ...), each once.
std::vector<std::string> entityNames(const std::string& text, std::vector<std::string> names = {}) {
    // Each '&' starts a name that runs to the next ';' and keeps both delimiters, so
    // "<mo>&it;</mo>" yields "&it;". A '&' with no later ';' ends the scan. Names are kept in
    // order of first appearance. `names` is taken by value, so a caller gathers names across
    // several texts by passing back the previous result.
    for (size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1)) {
        const size_t end = text.find(';', at);
        if (end == std::string::npos) break;
        std::string name = text.substr(at, end - at + 1);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// Parses a MathML text with the XML tokenizer (its entities given a value);
// true when it is well formed and every element is closed.
bool parsesAsXml(const std::string& text) {
    // Every entity found gets a single space as its value. The `c_str` pointers stay valid because
    // `names` outlives `runXmlParser`.
    std::vector<std::string> names = entityNames(text);
    std::vector<XmlEntity> table;
    for (const std::string& n : names) table.push_back({n.c_str(), " "});
    // The all-null row ends the entity table.
    table.push_back({nullptr, nullptr});
    std::vector<char16_t> buffer(4096), attributes(1024);
    MemoryReader reader{text.data(), static_cast<int32_t>(text.size()), 0};
    XmlParser parser;
    initXmlParser(&parser);
    parser.readCallback = readUtf8Memory;
    parser.readContext = &reader;
    parser.buffer = buffer.data();
    parser.bufferCapacity = static_cast<int32_t>(buffer.size());
    parser.attributeBuffer = attributes.data();
    parser.attributeCapacity = static_cast<int32_t>(attributes.size());
    parser.entityTable = table.data();
    // The captureless lambdas add one for each element begin and subtract one for each end through
    // `callbackContext`; a final count of 0 means every opened element was closed.
    int elements = 0;
    parser.callbackContext = &elements;
    parser.onElementBegin = [](const char16_t*, int32_t, const char16_t*, bool, void* c) {
        ++*static_cast<int*>(c);
        return true;
    };
    parser.onElementEnd = [](const char16_t*, int32_t, bool, void* c) {
        --*static_cast<int*>(c);
        return true;
    };
    // A text passes only if the parser returns 0 and the begin/end count balances.
    return runXmlParser(&parser) == 0 && elements == 0;
}

// A formula with its expected MathML. `options` defaults to 7, as in `convert`; a case sets
// another value only to show its effect, e.g. "\\root 3 \\of x" gives base-first `mroot` under 7
// and index-first under 5.
struct Case {
    const char* tex;
    const char* mathml;
    uint32_t options = 7;
};

const Case kCases[] = {
    {"a+b", "<mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow>"},
    {"a+b+c", "<mrow><mi>a</mi><mo>+</mo><mi>b</mi><mo>+</mo><mi>c</mi></mrow>"},
    {"a-b+c", "<mrow><mrow><mi>a</mi><mo>-</mo><mi>b</mi></mrow><mo>+</mo><mi>c</mi></mrow>"},
    {"2x", "<mrow><mn>2</mn><mo>&it;</mo><mi>x</mi></mrow>"},
    {"a+2x", "<mrow><mi>a</mi><mo>+</mo><mrow><mn>2</mn><mo>&it;</mo><mi>x</mi></mrow></mrow>"},
    {"12.5", "<mn>12.5</mn>"},
    {"1,000", "<mrow><mn>1</mn><mo>,</mo><mn>000</mn></mrow>"},
    {"x^10", "<mrow><msup><mi>x</mi><mn>1</mn></msup><mo>&it;</mo><mn>0</mn></mrow>"},
    {"x^2", "<msup><mi>x</mi><mn>2</mn></msup>"},
    {"x_i^2", "<msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup>"},
    {"x^2_i", "<msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup>"},
    {"x_i^2", "<msubsup><mi>x</mi><mn>2</mn><mi>i</mi></msubsup>", 1},
    {"x^{}", "<msup><mi>x</mi><none/></msup>"},
    {"x'", "<msup><mi>x</mi><mo>&prime;</mo></msup>"},
    {"x''", "<msup><mi>x</mi><mo>&Prime;</mo></msup>"},
    {"x'''''", "<msup><mi>x</mi><mi>\u2032\u2032\u2032\u2032\u2032</mi></msup>"},
    {"x_1'", "<msubsup><mi>x</mi><mn>1</mn><mo>&prime;</mo></msubsup>"},
    {"x'^2", "<msup><msup><mi>x</mi><mo>&prime;</mo></msup><mn>2</mn></msup>"},
    {"\\frac{a}{b}", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
    {"\\frac ab", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
    {"a \\over b", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
    {"{a+b \\over c}", "<mfrac><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow><mi>c</mi></mfrac>"},
    {"\\frac{a}{b+c}", "<mfrac><mi>a</mi><mrow><mi>b</mi><mo>+</mo><mi>c</mi></mrow></mfrac>"},
    {"\\frac a{b}", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
    {"\\sin x", "<mrow><mi>sin</mi><mo>&af;</mo><mi>x</mi></mrow>"},
    {"\\sin x + y", "<mrow><mi>sin</mi><mo>&af;</mo><mrow><mi>x</mi><mo>+</mo><mi>y</mi></mrow></mrow>"},
    {"\\sin^2 x", "<mrow><msup><mi>sin</mi><mn>2</mn></msup><mo>&af;</mo><mi>x</mi></mrow>"},
    {"f(x)",
     "<mrow><mi>f</mi><mo>&af;</mo><mrow><mo stretchy=\"false\">(</mo><mi>x</mi><mo "
     "stretchy=\"false\">)</mo></mrow></mrow>"},
    {"2(x)",
     "<mrow><mn>2</mn><mo>&it;</mo><mrow><mo stretchy=\"false\">(</mo><mi>x</mi><mo "
     "stretchy=\"false\">)</mo></mrow></mrow>"},
    {"a(b)c",
     "<mrow><mi>a</mi><mo>&af;</mo><mrow><mo stretchy=\"false\">(</mo><mi>b</mi><mo "
     "stretchy=\"false\">)</mo></mrow><mo>&af;</mo><mi>c</mi></mrow>"},
    {"\\sum_{i=1}^n i",
     "<mrow><munderover><mrow><mo>&sum;</mo></mrow><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow><mi>n</mi>"
     "</munderover><mo>&af;</mo><mi>i</mi></mrow>"},
    {"\\int_0^1 x",
     "<mrow><msubsup><mrow><mo>&int;</mo></mrow><mn>0</mn><mn>1</mn></msubsup><mo>&af;</mo><mi>x</mi></mrow>"},
    {"\\int\\limits_0^1 x",
     "<mrow><munderover><mrow><mo>&int;</mo></mrow><mn>0</mn><mn>1</mn></munderover><mo>&af;</mo><mi>x</mi>"
     "</mrow>"},
    {"\\sum\\nolimits_a^b x",
     "<mrow><msubsup><mrow><mo>&sum;</mo></mrow><mi>a</mi><mi>b</mi></msubsup><mo>&af;</mo><mi>x</mi></mrow>"},
    {"\\lim_{x\\to 0} f",
     "<mrow><munder><mi>lim</mi><mrow><mi>x</mi><mo>\u2192</mo><mn>0</mn></mrow></munder><mo>&af;</mo>"
     "<mi>f</mi></mrow>"},
    {"\\lim_{x\\to 0} f",
     "<mrow><msub><mi>lim</mi><mrow><mi>x</mi><mo>\u2192</mo><mn>0</mn></mrow></msub><mo>&af;</mo>"
     "<mi>f</mi></mrow>",
     15},
    {"-a", "<mrow><mo>-</mo><mi>a</mi></mrow>"},
    {"a+", "<mrow><mi>a</mi><mo>+</mo><none/></mrow>"},
    {"x)", "<mrow><none/><mi>x</mi><mo stretchy=\"false\">)</mo></mrow>"},
    {"|x|",
     "<mrow><mo stretchy=\"false\">|</mo><mrow><mi>x</mi><mo stretchy=\"false\">|</mo><none/></mrow></mrow>"},
    {"a<b", "<mrow><mi>a</mi><mo>&lt;</mo><mi>b</mi></mrow>"},
    {"a:=b", "<mrow><mi>a</mi><mo>:=</mo><mi>b</mi></mrow>"},
    {"a \\le b \\le c", "<mrow><mi>a</mi><mo>\u2264</mo><mi>b</mi><mo>\u2264</mo><mi>c</mi></mrow>"},
    {"a = b < c",
     "<mrow><mrow><mi>a</mi><mo>=</mo><mi>b</mi></mrow><mo>&lt;</mo><mi>c</mi></mrow>"},
    {"\\not=", "<mrow><none/><mo>\u2260</mo><none/></mrow>"},
    {"e^{i\\pi}+1=0",
     "<mrow><mrow><msup><mi>e</mi><mrow><mi>i</mi><mo>&it;</mo><mi>\u03c0</mi></mrow></msup><mo>+</mo>"
     "<mn>1</mn></mrow><mo>=</mo><mn>0</mn></mrow>"},
    {"{\\color{red}x}y", "<mrow><mi mathcolor=\"red\">x</mi><mo>&it;</mo><mi>y</mi></mrow>"},
    {"\\color{red}x+y", "<mrow mathcolor=\"red\"><mi>x</mi><mo>+</mo><mi>y</mi></mrow>"},
    {"{\\color{orange}x}", "<mi mathcolor=\"#ff8000\">x</mi>"},
    {"{\\color{green}x}", "<mi mathcolor=\"lime\">x</mi>"},
    {"{\\color{violet}x}", "<mi mathcolor=\"purple\">x</mi>"},
    {"{\\color{purple}x}", "<mi mathcolor=\"#bf0040\">x</mi>"},
    {"{\\color{lightgray}x}", "<mi mathcolor=\"#bfbfbf\">x</mi>"},
    {"\\color{black}x", "<mi>x</mi>"},
    {"{\\bf x}y", "<mrow><mi mathvariant=\"bold\">x</mi><mo>&it;</mo><mi>y</mi></mrow>"},
    {"{\\rm d}x", "<mrow><mi mathvariant=\"normal\">d</mi><mo>&it;</mo><mi>x</mi></mrow>"},
    {"\\left( x \\right.", "<mrow><mo>(</mo><mi>x</mi><none/></mrow>"},
    {"\\left< a \\right>", "<mrow><mo>&lang;</mo><mi>a</mi><mo>&rang;</mo></mrow>"},
    {"\\left\\backslash x \\right\\backslash",
     "<mrow><mo stretchy=\"true\">\\</mo><mi>x</mi><mo stretchy=\"true\">\\</mo></mrow>"},
    {"\\begin{array}{lr} a & b \\end{array}",
     "<mtable columnalign=\"left right\"><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd></mtr></mtable>"},
    {"\\begin{array}{cccc} a \\end{array}", "<mtable><mtr><mtd><mi>a</mi></mtd></mtr></mtable>"},
    {"\\begin{array}{ccccr} a \\end{array}",
     "<mtable columnalign=\"center center center center\"><mtr><mtd><mi>a</mi></mtd></mtr></mtable>"},
    {"\\matrix{a&b\\cr c&d}",
     "<mtable><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd></mtr><mtr><mtd><mi>c</mi></mtd><mtd><mi>d</mi>"
     "</mtd></mtr></mtable>"},
    {"\\matrix{a\\cr}", "<mtable><mtr><mtd><mi>a</mi></mtd></mtr><mtr><mtd><none/></mtd></mtr></mtable>"},
    {"\\matrix x", "<mtable><mtr><mtd><mi>x</mi></mtd></mtr></mtable>"},
    {"\\pmatrix{a}", "<mfenced><mtable><mtr><mtd><mi>a</mi></mtd></mtr></mtable></mfenced>"},
    {"\\sqrt 2", "<msqrt><mn>2</mn></msqrt>"},
    {"\\sqrt{}", "<msqrt><none/></msqrt>"},
    {"\\sqrt[3]{x}",
     "<mrow><msqrt><mi>[</mi></msqrt><mo>&it;</mo><mrow><none/><mn>3</mn><mo "
     "stretchy=\"false\">]</mo></mrow><mo>&it;</mo><mi>x</mi></mrow>"},
    {"\\root 3 \\of x", "<mroot><mi>x</mi><mn>3</mn></mroot>"},
    {"\\root 3 \\of x", "<mroot><mn>3</mn><mi>x</mi></mroot>", 5},
    {"a \\, b", "<mrow><mi>a</mi><mspace width=\"0.17em\"/><mi>b</mi></mrow>"},
    {"\\, a", "<mrow><mspace width=\"0.17em\"/><mi>a</mi></mrow>"},
    {"$x$", "<mi>x</mi>"},
    {"$$x$$  ", "<mi>x</mi>"},
    {"\\sum", "<mrow><mo>&sum;</mo><none/></mrow>"},
    {"\\sin", "<mrow><mi>sin</mi><mo>&af;</mo><none/></mrow>"},
    {"()", "<mrow><mo stretchy=\"false\">(</mo><none/><mo stretchy=\"false\">)</mo></mrow>"},
    {"a \\over", "<mfrac><mi>a</mi><none/></mfrac>"},
    {"{}", "<none/>"},
    {"\\hat x", "<mover><mi>x</mi><mo stretchy=\"false\">^</mo></mover>"},
    {"\\underline{x}", "<munder><mi>x</mi><mo>&UnderBar;</mo></munder>"},
    {"\\hbox{a&b<c}", "<mtext>a&amp;b&lt;c</mtext>"},
    {"\\operatorname{sgn} x", "<mrow><mi>sgn</mi><mo>&af;</mo><mi>x</mi></mrow>"},
    {"\\injlim x", "<mrow><mi>inj lim</mi><mo>&af;</mo><mi>x</mi></mrow>"},
    {"\"", "<mi>&quot;</mi>"},
    {"\xF0\x9D\x90\x80", "<mi>\xF0\x9D\x90\x80</mi>"},
    {"ab\xFF" "cd", "<mrow><mi>a</mi><mo>&it;</mo><mi>b</mi></mrow>"},
    // Vocabulary: equivalent names and typed operators.
    // Relations typed one after another merge into one operator.
    {"a\\le\\leq\\ne\\neq b", "<mrow><mi>a</mi><mo>\u2264\u2264\u2260\u2260</mo><mi>b</mi></mrow>"},
    {"a\\to b\\gets c",
     "<mrow><mrow><mi>a</mi><mo>\u2192</mo><mi>b</mi></mrow><mo>\u2190</mo><mi>c</mi></mrow>"},
    {"\\perp\\bot", "<mrow><mi>\u22a5</mi><mo>&it;</mo><mi>\u22a5</mi></mrow>"},
    {"a\u00d7b", "<mrow><mi>a</mi><mo>\u00d7</mo><mi>b</mi></mrow>"},
    {"a\u2264b", "<mrow><mi>a</mi><mo>\u2264</mo><mi>b</mi></mrow>"},
    {"\\lbrace a\\}", "<mrow><mo stretchy=\"false\">{</mo><mi>a</mi><mo stretchy=\"false\">}</mo></mrow>"},
    {"\\sp 2", "<msup><none/><mn>2</mn></msup>"},
    {"\\Alpha\\omicron", "<mrow><mi>\u0391</mi><mo>&it;</mo><mi>\u03bf</mi></mrow>"},
    {"\\not<", "<mrow><none/><mo>\u226e</mo><none/></mrow>"},
    {"a\\not\\in b", "<mrow><mi>a</mi><mo>\u2209</mo><mi>b</mi></mrow>"},
    {"\\bigtriangleup", "<mi>\u25b3</mi>"},
    {"f\\left(x\\right)", "<mrow><mi>f</mi><mo>&af;</mo><mrow><mo>(</mo><mi>x</mi><mo>)</mo></mrow></mrow>"},
    {"{\\mit x}", "<mi mathvariant=\"italic\">x</mi>"},
    {"\\bmatrix{a}", "<mfenced open=\"[\" close=\"]\"><mtable><mtr><mtd><mi>a</mi></mtd></mtr></mtable></mfenced>"},
    {"\\phantom{x}", "<mphantom><mi>x</mi></mphantom>"},
    {"a \\atop b", "<mtable><mtr><mtd><mi>a</mi></mtd></mtr><mtr><mtd><mi>b</mi></mtd></mtr></mtable>"},
    {"{\\color{blue}\\sqrt x}", "<msqrt mathcolor=\"blue\"><mi>x</mi></msqrt>"},
};

// Each case must both succeed and match exactly; the failure message carries `texErrorMessage` and
// the options so the failing case can be identified.
TEST(TexConverter, ConvertsFormulas) {
    for (const Case& c : kCases) {
        const Result r = convert(c.tex, c.options);
        EXPECT_EQ(r.error, 0) << c.tex << ": " << texErrorMessage(r.error);
        EXPECT_EQ(r.text, c.mathml) << c.tex << " (options " << c.options << ")";
    }
}

// An input that must fail with a given code under the given options, which default to 7.
struct ErrorCase {
    const char* tex;
    int error;
    uint32_t options = 7;
};

// Several inputs can share one code: "", "$" and "   " all give 16, and each unclosed-group form
// gives 17. "$x$" converts under 7 but gives 24 under 6.
const ErrorCase kErrors[] = {
    {"\\color", 2},      {"\\hbox", 2},           {"x\\", 3},
    {"\\abcdefghijklmnopqrstuvwxyzabcde", 4},     {"\\foo", 5},
    {"\\dots", 5},       {"\\begin{foo}", 6},     {"x\xEE\x80\x80", 8},
    {"\\left{", 9},      {"\\left a", 9},         {"a \\over b \\over c", 10},
    {"a \\atop b \\over c", 10},                  {"\\frac a", 11},
    {"\\frac{a}", 11},   {"x_", 11},              {"\\hbox x", 11},
    {"x^\\sin", 12},     {"\\begin{\\alpha}", 12}, {"\\root 3", 13},
    {"\\not a", 14},     {"a\\limits", 15},       {"", 16},
    {"$", 16},           {"   ", 16},              {"{", 17},
    {"\\frac{a}{b", 17}, {"\\left( x", 17},       {"\\begin{array}{l} a", 17},
    {"\\hbox{ab", 17},   {"}", 18},               {"\\left( x } \\right)", 18},
    {"x^2^3", 19},       {"x^{2}^3", 19},         {"x^2'", 19},
    {"x_1_2", 20},       {"#a", 21},              {"a & b", 22},
    {"a \\cr b", 23},    {"a \\\\ b", 23},        {"$x$", 24, 6},
    {"\\right)", 25},    {"\\end{array}", 26},    {"\\of x", 28},
    {"\\color{pink}x", 29}, {"\\color{Red}x", 29}, {"\\color{lightgrayyyyyyyy}x", 29},
    {"$x$ y", 31},       {"#1", 33},
};

// Only the error code is compared; the MathML text of a failed conversion is never examined.
TEST(TexConverter, ReportsErrors) {
    for (const ErrorCase& c : kErrors) EXPECT_EQ(convert(c.tex, c.options).error, c.error) << c.tex;
}

// 255 words are too few even for "x" (code 1), while 256 are enough; the remaining checks all use
// that 256-word minimum.
TEST(TexConverter, WorkspaceLimits) {
    EXPECT_EQ(convert("x", 7, 255).error, 1);
    EXPECT_EQ(convert("x", 7, 256).error, 0);
    // 40 nested braces around "x" are 81 characters and 40 levels deep; within 256 words this
    // gives code 7.
    EXPECT_EQ(convert(std::string(40, '{') + "x" + std::string(40, '}'), 7, 256).error, 7);
    std::string sum = "a";
    // The loop builds a sum of 23 terms ("a" and 22 "+a", 45 characters), which gives code 32
    // within 256 words.
    for (int i = 1; i < 23; ++i) sum += "+a";
    EXPECT_EQ(convert(sum, 7, 256).error, 32);
    // Fits as code points but not as UTF-8 bytes behind them.
    std::string wide = "\\hbox{";
    // 70 copies of U+2211 are 70 code points but 210 UTF-8 bytes; 256 words are too few for this
    // and 400 are enough.
    for (int i = 0; i < 70; ++i) wide += "\u2211";
    wide += "}";
    EXPECT_EQ(convert(wide, 7, 256).error, kTexNoRoom);
    EXPECT_EQ(convert(wide, 7, 400).error, 0);
    // A flat formula fills the node buffer, not the node stack.
    std::string flat;
    // 60 "a+" and a final "a" make 61 operands and 60 operators with no nesting.
    for (int i = 0; i < 60; ++i) flat += "a+";
    EXPECT_EQ(convert(flat + "a", 7, 256).error, kTexNoRoom);
}

// Drives the same converter with `nextUtf16CodePoint`. U+1D400 arrives as a surrogate pair and
// must come out as one four-byte UTF-8 character, and the trailing lone 0xD800 must become U+FFFD
// (EF BF BD).
TEST(TexConverter, Utf16Reader) {
    const std::u16string text = u"x^{\U0001D400}+\xD800";
    std::vector<uint32_t> workspace(1024);
    ASSERT_EQ(convertTexToMathml(workspace.data(), text.data(), static_cast<int32_t>(text.size()),
                                 nextUtf16CodePoint, writeMathmlNode, nullptr, 7, 1024),
              0);
    const char* out = nullptr;
    // A null length pointer is passed here, and `EXPECT_STREQ` reads `out` up to a NUL, so the
    // finished text is expected to end with one.
    ASSERT_EQ(finishMathmlAsUtf8(workspace.data(), &out, nullptr), 0);
    EXPECT_STREQ(out, "<mrow><msup><mi>x</mi><mi>\xF0\x9D\x90\x80</mi></msup><mo>+</mo><mi>\xEF\xBF\xBD</mi></mrow>");
}

// Every converted text is well-formed XML: for the tokenizer, and for
// xmllint when it is installed (entities declared in an internal subset).
TEST(TexConverter, OutputIsWellFormed) {
    // An unclosed element must be rejected first, so a checker that accepted everything could not
    // let the loop below pass.
    ASSERT_FALSE(parsesAsXml("<mrow><mi>a</mrow>"));
    std::string all;
    std::vector<std::string> names;
    // Each case is checked on its own, then wrapped in `<math>` and added to one combined
    // document, while entity names are gathered across all cases.
    for (const Case& c : kCases) {
        EXPECT_TRUE(parsesAsXml(c.mathml)) << c.tex;
        all += std::string("<math>") + c.mathml + "</math>\n";
        names = entityNames(c.mathml, names);
    }
    // The tokenizer checks above have already run by the time the test is skipped here.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
    std::string doc = "<!DOCTYPE doc [\n";
    // XML's predefined entities are left undeclared; every other name is declared with a space,
    // e.g. "&it;" becomes <!ENTITY it "&#x20;">, with `substr` stripping the '&' and the ';'.
    for (const std::string& n : names)
        if (n != "&lt;" && n != "&gt;" && n != "&amp;" && n != "&quot;") doc += "<!ENTITY " + n.substr(1, n.size() - 2) + " \"&#x20;\">\n";
    doc += "]>\n<doc>\n" + all + "</doc>\n";
    const std::string path = ::testing::TempDir() + "tex_converter_outputs.xml";
    // The temporary stream is flushed and closed at the end of the statement, before xmllint reads
    // the file.
    std::ofstream(path) << doc;
    // `--noout` means that only xmllint's exit status is checked.
    EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
    std::remove(path.c_str());
}

TEST(TexConverter, ErrorMessages) {
    EXPECT_STREQ(texErrorMessage(0), "OK");
    EXPECT_STREQ(texErrorMessage(13), "\\root without \\of");
    EXPECT_STREQ(texErrorMessage(35), "Not implemented");
    EXPECT_STREQ(texErrorMessage(36), "???");
    EXPECT_STREQ(texErrorMessage(-1), "???");
}

}  // namespace
}  // namespace kvx
