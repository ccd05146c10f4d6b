// Plot styles: style strings and their alternatives, colour texts and colour
// values taken from the stack.
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/context/errors.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "graphics/figures/plot_styles.h"
#include "vm/vm_fixture.h"

namespace kvx {
namespace {

// A fresh default style, the base that most cases below compare against.
PlotStyle base() {
    PlotStyle s;
    initPlotStyle(&s);
    return s;
}

TEST(PlotStyles, DefaultStyle) {
    const PlotStyle s = base();
    // Width 0, a solid '_' line, no marker, only the automatic-colour flag, an opaque black line
    // and an opaque white marker face. Colours pack red in the low byte and alpha in the high
    // byte.
    EXPECT_EQ(s.lineWidth, 0);
    EXPECT_EQ(s.lineStyle, '_');
    EXPECT_EQ(s.marker, 0);
    EXPECT_EQ(s.flags, kStyleAutoColour);
    EXPECT_EQ(s.colour, 0xFF000000u);
    EXPECT_EQ(s.markerFaceColour, 0xFFFFFFFFu);
}

// Alternative 0 of each string applied to the default style.
TEST(PlotStyles, StyleStrings) {
    // count is the number of alternatives in the whole string. edge and fill are the marker edge
    // colour and the fill colour of alternative 0.
    struct Case {
        const char* text;
        int32_t status, count;
        char lineStyle, marker;
        uint8_t flags;
        uint32_t colour, edge, fill;
    };
    const uint32_t K = 0xFF000000u, R = 0xFF0000FFu;
    // 'h(f80)' widens three hex digits to red ff, green 88 and blue 00, packed as 0xFF0088FF.
    // 'h(12345678)' reads the bytes 12 34 56 78 as red, green, blue and alpha, giving 0x78563412.
    // A colour before a marker goes to the marker edge ('ro'), and 'r ' with no line leaves the
    // line colour black. 'ro-' starts a second alternative at '-', 'r,,g' still counts two, and a
    // leading comma is rejected.
    const Case cases[] = {
        {"R", 0, 1, '_', 0, 0x02, R, K, K},
        {"Rn", 0, 1, '_', 0, 0x02, R, K, K},
        {"rn", 0, 1, 'n', 0, 0x00, R, K, K},
        {"o", 0, 1, 0, 'o', 0x01, K, K, K},
        {"ro", 0, 1, 0, 'o', 0x00, K, R, K},
        {"rg", 0, 2, '_', 0, 0x00, R, K, K},
        {",r", 109, 0, '_', 0, 0x01, K, K, K},
        {"r,,g", 0, 2, '_', 0, 0x00, R, K, K},
        {"h(f80)", 0, 1, '_', 0, 0x00, 0xFF0088FFu, K, K},
        {"h(12345678)", 0, 1, '_', 0, 0x00, 0x78563412u, K, K},
        {"H(12345678)-", 0, 1, '-', 0, 0x02, 0x78563412u, K, K},
        {"h(12)", 109, 0, '_', 0, 0x01, K, K, K},
        {"h(12345", 109, 0, '_', 0, 0x01, K, K, K},
        {"#FFF", 109, 0, '_', 0, 0x01, K, K, K},
        {"Grey", 109, 0, '_', 0, 0x01, K, K, K},
        {"a", 0, 1, '_', 0, 0x10, K, K, K},
        {"A", 0, 1, '_', 0, 0x18, K, K, K},
        {"Ra", 0, 1, '_', 0, 0x12, R, K, K},
        {"s", 0, 1, '_', 0, 0x40, K, K, K},
        {"t", 0, 1, '_', 'o', 0x20, K, K, K},
        {"rt", 0, 1, '_', 'o', 0x20, R, R, K},
        {"f", 0, 1, 0, 0, 0x05, K, K, K},
        {"rf", 0, 1, 0, 0, 0x04, R, K, R},
        {"<", 0, 1, 0, 'd', 0x01, K, K, K},
        {">", 109, 0, '_', 0, 0x01, K, K, K},
        {" ", 0, 1, 0, 0, 0x01, K, K, K},
        {"r ", 0, 1, 0, 0, 0x00, K, K, K},
        {"ro-", 0, 2, 0, 'o', 0x00, K, R, K},
        {"-r", 0, 1, '-', 0, 0x00, R, K, K},
        {"", 0, 0, '_', 0, 0x01, K, K, K},
    };
    // parseStyleString only counts alternatives here, while parseStyleAlternative builds
    // alternative 0 with no base, and both must agree on the status.
    for (const Case& c : cases) {
        const int32_t length = static_cast<int32_t>(std::strlen(c.text));
        // -1 cannot be a count, so a count left unwritten by a successful parse fails the check.
        int32_t count = -1;
        EXPECT_EQ(parseStyleString(c.text, length, -1, &count, nullptr), c.status) << c.text;
        PlotStyle s;
        const int32_t status = parseStyleAlternative(c.text, length, 0, nullptr, &s);
        EXPECT_EQ(status, c.status) << c.text;
        // Rejected strings return status 109, and their fields are not checked.
        if (c.status != 0) continue;
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(s.lineStyle, c.lineStyle) << c.text;
        EXPECT_EQ(s.marker, c.marker) << c.text;
        EXPECT_EQ(s.flags, c.flags) << c.text;
        EXPECT_EQ(s.colour, c.colour) << c.text;
        EXPECT_EQ(s.markerEdgeColour, c.edge) << c.text;
        EXPECT_EQ(s.fillColour, c.fill) << c.text;
    }
}

// Alternatives are used in turn and wrap, so index 2 of 'rg' is red again.
TEST(PlotStyles, AlternativesTakenInTurn) {
    const uint32_t expected[] = {0xFF0000FFu, 0xFF008000u, 0xFF0000FFu};
    for (int32_t i = 0; i < 3; ++i) {
        PlotStyle s;
        ASSERT_EQ(parseStyleAlternative("rg", 2, i, nullptr, &s), 0);
        EXPECT_EQ(s.colour, expected[i]) << i;
    }
    // 'r-g:' is 'r-' then 'g:'.
    PlotStyle s;
    // The colour after 'r-' starts the second alternative, 'g:'.
    ASSERT_EQ(parseStyleAlternative("r-g:", 4, 1, nullptr, &s), 0);
    EXPECT_EQ(s.lineStyle, ':');
    EXPECT_EQ(s.colour, 0xFF008000u);
    // A colour alone colours the marker and fill of the base.
    PlotStyle marked = base();
    marked.marker = 'x';
    marked.flags = kStyleFill;
    ASSERT_EQ(parseStyleAlternative("b", 1, 0, &marked, &s), 0);
    EXPECT_EQ(s.markerEdgeColour, 0xFFFF0000u);
    EXPECT_EQ(s.fillColour, 0xFFFF0000u);
}

TEST(PlotStyles, ColourTexts) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t colour;
    };
    // Three or four hex digits each double to a byte, red first, so '#1234' is 0x44332211 with
    // alpha 0x44, and eight digits give all four bytes. Names are matched whatever their case, and
    // 'Grey' is accepted. Two digits, non-hex digits, unknown names and the empty text all fail.
    const Case cases[] = {
        {"#FFF", true, 0xFFFFFFFFu}, {"white", true, 0xFFFFFFFFu}, {"Grey", true, 0xFF808080u},
        {"#12345678", true, 0x78563412u}, {"#1234", true, 0x44332211u}, {"#12", false, 0},
        {"#GGG", false, 0}, {"DarkGreen", true, 0xFF004000u}, {"redd", false, 0}, {"", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t colour = 0;
        EXPECT_EQ(parseColorText(c.text, -1, &colour), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(colour, c.colour) << c.text;
        }
    }
    // colourName maps back only opaque colours that have a name. 0xFFFFFF00 is cyan with red in
    // the low byte, and a translucent grey gets no name.
    EXPECT_STREQ(colourName(0xFF808080u), "gray");
    EXPECT_STREQ(colourName(0xFFFFFF00u), "cyan");
    EXPECT_EQ(colourName(0x80808080u), nullptr);
}

TEST(PlotStyles, ColourComponents) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double v;
        uint8_t byte;
    };
    // 0.5 gives 127, so 0.5 times 255 is truncated, not rounded. The other rows record the bytes
    // that out-of-range inputs give, with NaN giving 0 and huge magnitudes giving 255 and 0.
    const Case cases[] = {{0.5, 127}, {1, 255}, {0, 0}, {1.5, 127}, {-0.5, 128}, {nan, 0},
                          {1e300, 255}, {-1e300, 0}};
    for (const Case& c : cases) EXPECT_EQ(colourComponent(c.v), c.byte) << c.v;
}

// Fixture that provides a VM context, so that colours can be taken from values on its stack.
class ColourValues : public testing::VmTest {};

TEST_F(ColourValues, FromTheStack) {
    struct Case {
        const char* what;
        int32_t status;
        bool given;
        uint32_t colour;
    };
    // A scalar gives a grey, three doubles give an opaque RGB, and uint8 bytes map straight
    // through. uint16 keeps each high byte, so 0x1234, 0xFF00 and 1 give 0x12, 0xFF and 0x00 with
    // alpha 0xFF. Empty text and [] succeed with given false, and 'hx' raises an error.
    const Case expected[] = {
        {"0.5", 0, true, 0xFF7F7F7Fu},
        {"[1 0 0]", 0, true, 0xFF0000FFu},
        {"uint8 [10 20 30 40]", 0, true, 0x281E140Au},
        {"uint16 [0x1234 0xFF00 1]", 0, true, 0xFF00FF12u},
        {"[1 0]", kBadSize, false, 0},
        {"int8 1", kWrongType, false, 0},
        {"'hx'", -1, false, 0},
        {"'Red'", 0, true, 0xFF0000FFu},
        {"''", 0, false, 0},
        {"[]", 0, false, 0},
        {"true", kWrongType, false, 0},
    };
    // Case i pushes the value for row i of expected, so the table and the switch must stay in the
    // same order.
    auto push = [&](int32_t which) -> int32_t {
        double* re = nullptr;
        void* data = nullptr;
        const int32_t one[2] = {1, 1}, three[2] = {1, 3}, four[2] = {1, 4};
        switch (which) {
            case 0: return pushDouble(ctx, 0.5);
            case 1:
                pushMatrix(ctx, 1, 3, &re, nullptr);
                re[0] = 1, re[1] = 0, re[2] = 0;
                return kOk;
            case 2: {
                pushIntegerArray(ctx, 2, four, 1, 1, &data);
                const uint8_t v[] = {10, 20, 30, 40};
                std::memcpy(data, v, 4);
                return kOk;
            }
            case 3: {
                pushIntegerArray(ctx, 2, three, 2, 1, &data);
                const uint16_t v[] = {0x1234, 0xFF00, 1};
                std::memcpy(data, v, 6);
                return kOk;
            }
            case 4:
                pushMatrix(ctx, 1, 2, &re, nullptr);
                re[0] = 1, re[1] = 0;
                return kOk;
            case 5: {
                pushIntegerArray(ctx, 2, one, 1, 0, &data);
                *static_cast<int8_t*>(data) = 1;
                return kOk;
            }
            case 6: return pushString(ctx, -1, "hx");
            case 7: return pushString(ctx, -1, "Red");
            case 8: return pushString(ctx, -1, "");
            case 9: return pushEmpty(ctx);
            default: return pushLogical(ctx, 1);
        }
    };
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(expected)); ++i) {
        const Case& c = expected[i];
        // The stack depth before the push must match the depth after popColorValue, which drops
        // the value on every path, errors included.
        const int32_t depth = ctx->descTop;
        ASSERT_EQ(push(i), kOk) << c.what;
        uint32_t colour = 0;
        bool given = true;
        const int32_t status = popColorValue(ctx, &colour, &given);
        EXPECT_EQ(ctx->descTop, depth) << c.what;  // the value is dropped
        // A negative status is a raised error. Raising hx:colorname again returns the same status,
        // and that status turns back into the identifier text.
        if (c.status < 0) {
            EXPECT_LT(status, 0) << c.what;
            EXPECT_EQ(raiseErrorById(ctx, "hx:colorname", -1, nullptr, 0), status) << c.what;
            ASSERT_EQ(pushErrorIdentifier(ctx, status), kOk);
            char16_t* units = nullptr;
            int32_t length = 0;
            ASSERT_EQ(getCharArrayText(ctx, 0, &units, &length), kOk);
            EXPECT_EQ(std::u16string(units, static_cast<size_t>(length)), u"hx:colorname");
            popValue(ctx);
            continue;
        }
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(given, c.given) << c.what;
        // The colour is compared only when one was given, because empty values report none.
        if (c.given) {
            EXPECT_EQ(colour, c.colour) << c.what;
        }
    }
}

}  // namespace
}  // namespace kvx
