// The constant tables of the TeX vocabulary and their lookups.
#include "lib/text/tex_tables.h"

#include <cstring>

namespace kvx {
namespace {

// One control word: the code that lookupControlSequence returns for its name and, for function
// names only, the ASCII text they are written as.
struct ControlWord {
    // A private-use code in U+E000-U+E051, except for sb and sp, which yield the typed characters
    // '_' and '^' themselves.
    uint32_t code;
    const char* name;
    // Non-null only for the entries U+E01D-U+E03E. It may differ from the name: injlim is written
    // "inj lim", and liminf, limsup and projlim likewise gain a space.
    const char* text;  // output text of function names
};

// Searched before kSymbols, so a name listed in both resolves here. "{" is U+E019 in each table.
// The one-character names backslash, "{" and "}" are the single-character control sequences.
constexpr ControlWord kControlWords[] = {
    {0xE000, "atop", nullptr}, {0xE001, "bf", nullptr}, {0xE002, "bmatrix", nullptr},
    {0xE003, "Bmatrix", nullptr}, {0xE004, "color", nullptr}, {0xE005, "cr", nullptr},
    {0xE006, "frac", nullptr}, {0xE007, "hbox", nullptr}, {0xE008, "left", nullptr},
    {0xE009, "matrix", nullptr}, {0xE00A, "mit", nullptr}, {0xE00B, "not", nullptr},
    {0xE00C, "of", nullptr}, {0xE00D, "operatorname", nullptr}, {0xE00E, "over", nullptr},
    {0xE00F, "pmatrix", nullptr}, {0xE010, "right", nullptr}, {0xE011, "rm", nullptr},
    {0xE012, "root", nullptr}, {0xE015, "vmatrix", nullptr}, {0xE016, "Vmatrix", nullptr},
    {0xE017, "limits", nullptr}, {0xE018, "nolimits", nullptr}, {0xE050, "begin", nullptr},
    {0xE051, "end", nullptr}, {0xE019, "{", nullptr}, {0xE01A, "}", nullptr},
    {0xE01B, "backslash", nullptr}, {0xE01C, "\\", nullptr}, {'_', "sb", nullptr}, {'^', "sp", nullptr},
    {0xE01D, "arccos", "arccos"}, {0xE01E, "arcsin", "arcsin"}, {0xE01F, "arctan", "arctan"},
    {0xE020, "arg", "arg"}, {0xE021, "cos", "cos"}, {0xE022, "cosh", "cosh"}, {0xE023, "cot", "cot"},
    {0xE024, "coth", "coth"}, {0xE025, "csc", "csc"}, {0xE026, "deg", "deg"}, {0xE027, "det", "det"},
    {0xE028, "dim", "dim"}, {0xE029, "exp", "exp"}, {0xE02A, "gcd", "gcd"}, {0xE02B, "hom", "hom"},
    {0xE02C, "inf", "inf"}, {0xE02D, "injlim", "inj lim"}, {0xE02E, "ker", "ker"}, {0xE02F, "lg", "lg"},
    {0xE030, "lim", "lim"}, {0xE031, "liminf", "lim inf"}, {0xE032, "limsup", "lim sup"},
    {0xE033, "ln", "ln"}, {0xE034, "log", "log"}, {0xE035, "max", "max"}, {0xE036, "min", "min"},
    {0xE037, "Pr", "Pr"}, {0xE038, "projlim", "proj lim"}, {0xE039, "sec", "sec"}, {0xE03A, "sin", "sin"},
    {0xE03B, "sinh", "sinh"}, {0xE03C, "sup", "sup"}, {0xE03D, "tan", "tan"}, {0xE03E, "tanh", "tanh"},
    {0xE03F, "acute", nullptr}, {0xE040, "bar", nullptr}, {0xE041, "breve", nullptr},
    {0xE042, "check", nullptr}, {0xE043, "dddot", nullptr}, {0xE044, "ddot", nullptr},
    {0xE045, "dot", nullptr}, {0xE046, "grave", nullptr}, {0xE047, "hat", nullptr},
    {0xE048, "overline", nullptr}, {0xE049, "phantom", nullptr}, {0xE04A, "sqrt", nullptr},
    {0xE04B, "tilde", nullptr}, {0xE04C, "underline", nullptr}, {0xE04D, "vec", nullptr},
    {0xE04E, "widehat", nullptr}, {0xE04F, "widetilde", nullptr},
};
// Pins the entry count at 82, so adding or removing a control word needs this number changed too.
static_assert(sizeof kControlWords / sizeof kControlWords[0] == 82);

// One symbol: a code point or internal code, with its class as grouped by the kind headers below.
struct Symbol {
    uint32_t code;
    // 0-9 as the section comments name them; texSymbolKind returns it for a code.
    int kind;
    // lookupControlSequence skips these entries, but texSymbolKind still answers for them: '+'
    // gives kind 3.
    const char* name;  // nullptr: classifies a typed character only
};

// Some codes appear more than once, such as 0x22A5 for top and perp, or 0x2264 for leq and le.
// texSymbolKind takes the first entry, so 0x25B3, listed as kind 0 (triangle) before kind 2
// (bigtriangleup), reports 0.
constexpr Symbol kSymbols[] = {
    // Kind 0: ordinary symbols.
    {0x2135, 0, "aleph"}, {0x210F, 0, "hbar"}, {0x0131, 0, "imath"}, {0x0237, 0, "jmath"},
    {0x2113, 0, "ell"}, {0x2118, 0, "wp"}, {0x211C, 0, "Re"}, {0x2111, 0, "Im"}, {0x2202, 0, "partial"},
    {0x221E, 0, "infty"}, {0x2032, 0, "prime"}, {0x2205, 0, "emptyset"}, {0x2207, 0, "nabla"},
    {0x221A, 0, "surd"}, {0x22A4, 0, "top"}, {0x22A5, 0, "bot"}, {0x22A5, 0, "perp"},
    {0x2220, 0, "angle"}, {0x25B3, 0, "triangle"}, {0x2200, 0, "forall"}, {0x2203, 0, "exists"},
    {0x00AC, 0, "neg"}, {0x266D, 0, "flat"}, {0x266E, 0, "natural"}, {0x266F, 0, "sharp"},
    {0x2663, 0, "clubsuit"}, {0x2662, 0, "diamondsuit"}, {0x2661, 0, "heartsuit"},
    {0x2660, 0, "spadesuit"}, {0x0025, 0, "%"},
    {0x03B1, 0, "alpha"}, {0x03B2, 0, "beta"}, {0x03B3, 0, "gamma"}, {0x03B4, 0, "delta"},
    {0x03B5, 0, "varepsilon"}, {0x03B6, 0, "zeta"}, {0x03B7, 0, "eta"}, {0x03B8, 0, "theta"},
    {0x03B9, 0, "iota"}, {0x03BA, 0, "kappa"}, {0x03BB, 0, "lambda"}, {0x03BC, 0, "mu"},
    {0x03BD, 0, "nu"}, {0x03BE, 0, "xi"}, {0x03BF, 0, "omicron"}, {0x03C0, 0, "pi"}, {0x03C1, 0, "rho"},
    {0x03C2, 0, "varsigma"}, {0x03C3, 0, "sigma"}, {0x03C4, 0, "tau"}, {0x03C5, 0, "upsilon"},
    {0x03C6, 0, "varphi"}, {0x03C7, 0, "chi"}, {0x03C8, 0, "psi"}, {0x03C9, 0, "omega"},
    {0x03D1, 0, "vartheta"}, {0x03D5, 0, "phi"}, {0x03F1, 0, "varrho"}, {0x03F5, 0, "epsilon"},
    {0xE060, 0, ","}, {0xE061, 0, "!"}, {0xE062, 0, ":"}, {0xE063, 0, ";"}, {0xE064, 0, "quad"},
    {0xE065, 0, "qquad"},
    // Kind 1: large operators.
    {0x222B, 1, "int"}, {0x222C, 1, "iint"}, {0x222D, 1, "iiint"}, {0x2A0C, 1, "iiiint"},
    {0x222E, 1, "oint"}, {0x222F, 1, "oiint"}, {0x2211, 1, "sum"}, {0x220F, 1, "prod"},
    {0x2210, 1, "coprod"}, {0x22C2, 1, "bigcap"}, {0x22C3, 1, "bigcup"}, {0x2A06, 1, "bigsqcup"},
    {0x22C1, 1, "bigvee"}, {0x22C0, 1, "bigwedge"}, {0x2A00, 1, "bigodot"}, {0x2A02, 1, "bigotimes"},
    {0x2A01, 1, "bigoplus"}, {0x2A04, 1, "biguplus"},
    // Kind 2: multiplicative operators.
    {'*', 2, nullptr}, {0x22C5, 2, "cdot"}, {0x00D7, 2, "times"}, {0x2217, 2, "ast"}, {0x22C6, 2, "star"},
    {0x22C4, 2, "diamond"}, {0x2218, 2, "circ"}, {0x2219, 2, "bullet"}, {0x00F7, 2, "div"},
    {0x22B2, 2, "lhd"}, {0x2229, 2, "cap"}, {0x222A, 2, "cup"}, {0x2293, 2, "sqcap"}, {0x2294, 2, "sqcup"},
    {0x25C1, 2, "triangleleft"}, {0x25B7, 2, "triangleright"}, {0x2240, 2, "wr"}, {0x25EF, 2, "bigcirc"},
    {0x25B3, 2, "bigtriangleup"}, {0x25BD, 2, "bigtriangledown"}, {0x22B3, 2, "rhd"}, {0x2228, 2, "vee"},
    {0x2227, 2, "wedge"}, {0x2297, 2, "otimes"}, {0x2299, 2, "odot"}, {0x2020, 2, "dagger"},
    {0x2021, 2, "ddagger"}, {0x2A3F, 2, "amalg"}, {0x22B4, 2, "unlhd"}, {0x22B5, 2, "unrhd"},
    {0x2298, 2, nullptr},
    // Kind 3: additive operators.
    {'+', 3, nullptr}, {'-', 3, nullptr}, {0x00B1, 3, "pm"}, {0x2213, 3, "mp"}, {0x2216, 3, "setminus"},
    {0x228E, 3, "uplus"}, {0x2295, 3, "oplus"}, {0x2296, 3, "ominus"},
    // Kind 4: slash-like operators.
    {'/', 4, nullptr}, {'\\', 4, nullptr}, {'|', 4, nullptr},
    // Kind 5: relations and arrows.
    {':', 5, nullptr}, {'=', 5, nullptr}, {'<', 5, nullptr}, {'>', 5, nullptr}, {0x2016, 5, "|"},
    {0x2264, 5, "leq"}, {0x2264, 5, "le"}, {0x227A, 5, "prec"}, {0x227C, 5, "preceq"}, {0x226A, 5, "ll"},
    {0x2282, 5, "subset"}, {0x2286, 5, "subseteq"}, {0x2291, 5, "sqsubseteq"}, {0x2208, 5, "in"},
    {0x22A2, 5, "vdash"}, {0x2323, 5, "smile"}, {0x2322, 5, "frown"}, {0x228F, 5, "sqsubset"},
    {0x2265, 5, "geq"}, {0x2265, 5, "ge"}, {0x227B, 5, "succ"}, {0x227D, 5, "succeq"}, {0x226B, 5, "gg"},
    {0x2283, 5, "supset"}, {0x2287, 5, "supseteq"}, {0x2292, 5, "sqsupseteq"}, {0x220B, 5, "ni"},
    {0x22A3, 5, "dashv"}, {0x2223, 5, "mid"}, {0x2225, 5, "parallel"}, {0x2290, 5, "sqsupset"},
    {0x2261, 5, "equiv"}, {0x223C, 5, "sim"}, {0x2243, 5, "simeq"}, {0x224D, 5, "asymp"},
    {0x2248, 5, "approx"}, {0x2245, 5, "cong"}, {0x22C8, 5, "bowtie"}, {0x221D, 5, "propto"},
    {0x22A8, 5, "models"}, {0x2250, 5, "doteq"}, {0x2A1D, 5, "Join"}, {0x2A95, 5, "eqslantless"},
    {0x2A96, 5, "eqslantgtr"}, {0x2A7D, 5, "leqslant"}, {0x2A7E, 5, "geqslant"}, {0x2260, 5, "neq"},
    {0x2260, 5, "ne"}, {0x2241, 5, "nsim"}, {0x2247, 5, "ncong"}, {0x226E, 5, "nless"},
    {0x226F, 5, "ngtr"}, {0x2280, 5, "nprec"}, {0x2281, 5, "nsucc"}, {0x2209, 5, "notin"},
    {0x2190, 5, "leftarrow"}, {0x2190, 5, "gets"}, {0x2191, 5, "uparrow"}, {0x2192, 5, "rightarrow"},
    {0x2192, 5, "to"}, {0x2193, 5, "downarrow"}, {0x2194, 5, "leftrightarrow"},
    {0x2195, 5, "updownarrow"}, {0x2196, 5, "nwarrow"}, {0x2197, 5, "nearrow"}, {0x2198, 5, "searrow"},
    {0x2199, 5, "swarrow"}, {0x21A6, 5, "mapsto"}, {0x21A9, 5, "hookleftarrow"},
    {0x21AA, 5, "hookrightarrow"}, {0x27FA, 5, "Longleftrightarrow"}, {0x27FC, 5, "longmapsto"},
    {0x21D0, 5, "Leftarrow"}, {0x21D1, 5, "Uparrow"}, {0x21D2, 5, "Rightarrow"}, {0x21D3, 5, "Downarrow"},
    {0x21D4, 5, "Leftrightarrow"}, {0x21D5, 5, "Updownarrow"},
    {0x22E0, 5, nullptr}, {0x2288, 5, nullptr}, {0x22E1, 5, nullptr}, {0x2289, 5, nullptr},
    {0x220C, 5, nullptr}, {0x2262, 5, nullptr}, {0x2244, 5, nullptr}, {0x2249, 5, nullptr},
    {0x2270, 5, nullptr}, {0x2271, 5, nullptr}, {0x2284, 5, nullptr}, {0x2285, 5, nullptr},
    // Kind 6 and 7: names of delimiters.
    {'[', 6, "lbrack"}, {0xE019, 6, "lbrace"}, {0xE019, 6, "{"}, {0x230A, 6, "lfloor"},
    {0x27E8, 6, "langle"}, {0x2308, 6, "lceil"},
    {']', 7, "rbrack"}, {0xE01A, 7, "rbrace"}, {0xE01A, 7, "}"}, {0x230B, 7, "rfloor"},
    {0x27E9, 7, "rangle"}, {0x2309, 7, "rceil"},
    // Kind 8: separators.
    {';', 8, nullptr}, {',', 8, nullptr}, {0x2026, 8, "ldots"}, {0x22EE, 8, "vdots"}, {0x22EF, 8, "cdots"},
    {0x22F1, 8, "ddots"},
    // Kind 9: Greek capitals.
    {0x0391, 9, "Alpha"}, {0x0392, 9, "Beta"}, {0x0393, 9, "Gamma"}, {0x0394, 9, "Delta"},
    {0x0395, 9, "Epsilon"}, {0x0396, 9, "Zeta"}, {0x0397, 9, "Eta"}, {0x0398, 9, "Theta"},
    {0x0399, 9, "Iota"}, {0x039A, 9, "Kappa"}, {0x039B, 9, "Lambda"}, {0x039C, 9, "Mu"}, {0x039D, 9, "Nu"},
    {0x039E, 9, "Xi"}, {0x039F, 9, "Omicron"}, {0x03A0, 9, "Pi"}, {0x03A1, 9, "Rho"}, {0x03A3, 9, "Sigma"},
    {0x03A4, 9, "Tau"}, {0x03A5, 9, "Upsilon"}, {0x03A6, 9, "Phi"}, {0x03A7, 9, "Chi"}, {0x03A8, 9, "Psi"},
    {0x03A9, 9, "Omega"},
};

// Codes for which isLimitOperator is true. There are ten function codes (det, gcd, inf, lim,
// liminf, limsup, max, min, Pr, sup) and the kind-1 large operators other than the integrals. The
// integral codes are absent, so they never qualify.
constexpr uint32_t kLimitOperators[] = {0xE027, 0xE02A, 0xE02C, 0xE030, 0xE031, 0xE032, 0xE035, 0xE036,
                                        0xE037, 0xE03C, 0x2211, 0x220F, 0x2210, 0x22C2, 0x22C3, 0x2A06,
                                        0x22C1, 0x22C0, 0x2A00, 0x2A02, 0x2A01, 0x2A04};

// Pairs of a relation and its negation, searched by the first element only. No second element ever
// appears as a first one, so negating an already negated code finds nothing.
constexpr uint32_t kNegations[][2] = {
    {'<', 0x226E},    {'>', 0x226F},    {'=', 0x2260},    {0x2248, 0x2249}, {0x2261, 0x2262},
    {0x2264, 0x2270}, {0x2265, 0x2271}, {0x2208, 0x2209}, {0x220B, 0x220C}, {0x223C, 0x2241},
    {0x2243, 0x2244}, {0x2282, 0x2284}, {0x2283, 0x2285}, {0x2286, 0x2288}, {0x2287, 0x2289},
    {0x2245, 0x2247}, {0x227A, 0x2280}, {0x227B, 0x2281}, {0x227C, 0x22E0}, {0x227D, 0x22E1},
};

// These are ASCII '{' and '}', not the U+E019/U+E01A codes of \{ and \}. Those codes therefore
// answer false to isOpeningDelimiter, isClosingDelimiter and isTexDelimiter.
constexpr uint32_t kOpening[] = {'(', '[', '{', 0x2308, 0x230A, 0x27E8};
constexpr uint32_t kClosing[] = {')', ']', '}', 0x2309, 0x230B, 0x27E9};
// Neither opening nor closing, so only isTexDelimiter accepts these. '.' is listed so that \left.
// and \right. pass.
constexpr uint32_t kOtherDelimiters[] = {'|', '/', '\\', '<', '>', 0x2016, '.'};

struct ColorName {
    const char* name;
    uint32_t rgba;
};

// The values are RGBA words as the header names them, and every entry here ends in FF. Names are
// matched with exact case.
constexpr ColorName kColors[] = {
    {"white", 0xFFFFFFFF},  {"black", 0x000000FF},  {"red", 0xFF0000FF},      {"green", 0x00FF00FF},
    {"blue", 0x0000FFFF},   {"cyan", 0x00FFFFFF},   {"magenta", 0xFF00FFFF},  {"yellow", 0xFFFF00FF},
    {"orange", 0xFF8000FF}, {"violet", 0x800080FF}, {"purple", 0xBF0040FF},   {"brown", 0xBF8040FF},
    {"darkgray", 0x404040FF}, {"gray", 0x808080FF}, {"lightgray", 0xBFBFBFFF},
};

// True only when the lengths are equal and each code point equals its ASCII byte. For example, a
// three-unit name s,i,n matches "sin", while "sinh" fails on the length test before any
// comparison. A code point above 0xFF can never match.
bool nameEquals(const uint32_t* name, int32_t length, const char* ascii) {
    const int32_t n = static_cast<int32_t>(std::strlen(ascii));
    if (n != length) return false;
    // The unsigned char cast keeps a byte above 0x7F from sign-extending before the comparison.
    for (int32_t i = 0; i < n; ++i)
        if (name[i] != static_cast<unsigned char>(ascii[i])) return false;
    return true;
}

template <size_t N>
bool contains(const uint32_t (&list)[N], uint32_t c) {
    for (uint32_t x : list)
        if (x == c) return true;
    return false;
}

}  // namespace

// Two passes in table order, and the first exact match wins: control words shadow symbol names.
// Since every table name is non-empty, an empty name matches nothing and gives 5. *code is written
// only on success.
int lookupControlSequence(const uint32_t* name, int32_t length, uint32_t* code) {
    for (const ControlWord& w : kControlWords)
        if (nameEquals(name, length, w.name)) {
            *code = w.code;
            return 0;
        }
    // The name check skips the typed-character entries, because strlen must not be given nullptr.
    for (const Symbol& s : kSymbols)
        if (s.name && nameEquals(name, length, s.name)) {
            *code = s.code;
            return 0;
        }
    return 5;
}

// A linear search by code across all kinds. It gives -1 for a code that kSymbols lacks, such as
// the letter 'x' or a control-word code like U+E006.
int texSymbolKind(uint32_t code) {
    for (const Symbol& s : kSymbols)
        if (s.code == code) return s.kind;
    return -1;
}

// Returns the text field, so a control word that is not a function name gives nullptr, just like
// an unknown code. For example, U+E02D gives "inj lim".
const char* texFunctionText(uint32_t code) {
    for (const ControlWord& w : kControlWords)
        if (w.code == code) return w.text;
    return nullptr;
}

bool isLimitOperator(uint32_t code) { return contains(kLimitOperators, code); }

// Works in place: *code changes only on success and is left as passed when 14 is returned. For
// example, '=' becomes 0x2260, the same code that the name neq looks up to.
int negateRelation(uint32_t* code) {
    for (const auto& pair : kNegations)
        if (pair[0] == *code) {
            *code = pair[1];
            return 0;
        }
    return 14;
}

bool isOpeningDelimiter(uint32_t c) { return contains(kOpening, c); }
bool isClosingDelimiter(uint32_t c) { return contains(kClosing, c); }
// The union of the three lists: every opening and closing delimiter, plus |, /, backslash, <, >,
// 0x2016 and '.'.
bool isTexDelimiter(uint32_t c) {
    return contains(kOpening, c) || contains(kClosing, c) || contains(kOtherDelimiters, c);
}

// The longest table name has 9 letters, so rejecting lengths above 15 only saves the scan. Unknown
// names, names with other case and the empty name all give 29 with *rgba untouched.
int lookupTexColor(const uint32_t* name, int32_t length, uint32_t* rgba) {
    if (length > 15) return 29;
    for (const ColorName& c : kColors)
        if (nameEquals(name, length, c.name)) {
            *rgba = c.rgba;
            return 0;
        }
    return 29;
}

}  // namespace kvx
