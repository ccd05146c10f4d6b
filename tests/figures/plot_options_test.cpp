// Plot options: style arguments as option structures and named arguments,
// font and margin options, and the structures that describe styles.
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/context/symbols.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "graphics/figures/plot_options.h"
#include "graphics/figures/plot_styles.h"
#include "vm/vm_fixture.h"

namespace kvx {
namespace {

// Fixture over a VM context whose value stack the helpers fill and read; depth 0 is the top of the
// stack, so each helper works on the value pushed last.
class PlotOptions : public testing::VmTest {
protected:
    // An options structure from name/value pairs pushed by `push`.
    template <typename Push>
    void pushOptions(const OptionList* list, int32_t pairs, Push push) {
        // The callback must push exactly 2 * pairs values, names alternating with values, because
        // buildOptions takes that many from the top and leaves one options structure for the given
        // list in their place.
        push();
        ASSERT_EQ(buildOptions(ctx, 2 * pairs, list), kOk);
    }
    void pushText(const char* text) { ASSERT_EQ(pushString(ctx, -1, text), kOk); }
    // Pushes a name key, the form a Name=value argument takes on the stack before
    // mergePlotOptionArguments folds it together with the value that follows it.
    void pushNamed(const char* name) { ASSERT_EQ(pushKey(ctx, intern(name)), kOk); }
    // Reads one field of the structure on top as narrow text. It returns "<absent>" when the field
    // cannot be fetched and "<not text>" when the field is no character array. Each UTF-16 unit is
    // cast to char, so only ASCII text compares as expected.
    std::string fieldText(const char* name) {
        if (pushStructField(ctx, 0, findSymbol(ctx, name, -1)) != kOk) return "<absent>";
        char16_t* units = nullptr;
        int32_t length = 0;
        std::string text;
        if (getCharArrayText(ctx, 0, &units, &length) == kOk)
            for (int32_t i = 0; i < length; ++i) text += static_cast<char>(units[i]);
        else
            text = "<not text>";
        // Only the fetched field is popped, so the structure stays on top for the next lookup.
        popValue(ctx);
        return text;
    }
    // Parses alternative i of the style argument at the given depth over base. When count is
    // given, it receives how many alternatives the argument holds. A failed parse is reported
    // through EXPECT, so the zero-initialised style is still returned.
    PlotStyle styleOf(int32_t depth, int32_t i, const PlotStyle* base = nullptr, int32_t* count = nullptr) {
        PlotStyle s{};
        EXPECT_EQ(parsePlotStyleArgument(ctx, depth, base, i, &s, count), kOk);
        return s;
    }
};

// Sizes are stored as integer millionths: 2 becomes 2000000 and 0.25 becomes 250000. 1.5e-6 ends
// at 1, negative and NaN inputs give 0, and 1e10 stops at the int32 maximum.
TEST_F(PlotOptions, StoredSizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double cases[][2] = {{2, 2000000}, {1.5e-6, 1}, {-1, 0}, {nan, 0}, {1e10, 2147483647}, {0.25, 250000}};
    for (const auto& c : cases) EXPECT_EQ(storedStyleSize(c[0]), c[1]) << c[0];
}

TEST_F(PlotOptions, NamedLineWidthGivesASolidLine) {
    // plot(x, y, LineWidth=2) over a base without a line.
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    pushNamed("LineWidth");
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    int32_t n = 4;
    // The stack holds x, y, the LineWidth key and its value, four arguments in all. Merging folds
    // the key and value into one option argument on top, so n drops to 3 while x and y stay below
    // it.
    ASSERT_EQ(mergePlotOptionArguments(ctx, &n), kOk);
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(isPlotOptionArgument(ctx, 0));
    EXPECT_FALSE(isPlotOptionArgument(ctx, 1));
    PlotStyle base;
    initPlotStyle(&base);
    // Clearing the base's line leaves the width as the only source of a line, and the parse
    // answers it with the solid '_' style.
    base.lineStyle = 0;
    const PlotStyle s = styleOf(0, 0, &base);
    // 2 in millionths.
    EXPECT_EQ(s.lineWidth, 2000000);
    EXPECT_EQ(s.lineStyle, '_');
    EXPECT_EQ(s.flags & kStyleNoMarkerFace, kStyleNoMarkerFace);
}

TEST_F(PlotOptions, NamedArgumentsJoinTheStructureBeforeThem) {
    pushOptions(kPlotOptions, 1, [&] {
        pushText("Marker");
        pushText("o");
    });
    pushNamed("Color");
    pushText("red");
    pushNamed("Other");
    ASSERT_EQ(pushDouble(ctx, 5), kOk);
    int32_t n = 5;
    // Five arguments: the structure, the Color key and its value, and the Other key and its value.
    ASSERT_EQ(mergePlotOptionArguments(ctx, &n), kOk);
    EXPECT_EQ(n, 3);  // the structure, then Other=5 for the built-in to reject
    // Color joined the structure, which stays at depth 2 beneath the unmerged Other key and the 5.
    EXPECT_TRUE(isPlotOptionArgument(ctx, 2));
    const PlotStyle s = styleOf(2, 0);
    // A marker without LineStyle leaves no line. The joined Color sets both the line colour and
    // the marker edge: red packs as 0xFF0000FF, with red in the low byte and opaque alpha in the
    // high one.
    EXPECT_EQ(s.marker, 'o');
    EXPECT_EQ(s.lineStyle, 0);
    EXPECT_EQ(s.colour, 0xFF0000FFu);
    EXPECT_EQ(s.markerEdgeColour, 0xFF0000FFu);
}

TEST_F(PlotOptions, StyleTextJoinsTheNamedOptionsAfterIt) {
    // step(sys, 'r,k', opts, LineWidth=3): the text and the named options
    // become one style argument where the text stood, the response options
    // structure between them staying in place.
    auto push = [&] {
        ASSERT_EQ(pushDouble(ctx, 1), kOk);
        pushText("r,k");
        pushOptions(kResponseOptions, 0, [] {});
        pushNamed("LineWidth");
        ASSERT_EQ(pushDouble(ctx, 3), kOk);
    };
    push();
    int32_t n = 5;
    // The third argument asks for joining, so five arguments become three: the response options at
    // depth 0, the joined style at depth 1 where the text stood, and the number at depth 2.
    ASSERT_EQ(mergePlotOptionArguments(ctx, &n, true), kOk);
    ASSERT_EQ(n, 3);
    EXPECT_TRUE(isStructValue(ctx, 0));
    EXPECT_FALSE(isPlotOptionArgument(ctx, 0));
    ASSERT_TRUE(isPlotOptionArgument(ctx, 1));
    int32_t count = 0;
    // 'r,k' keeps its two alternatives, and the width applies to each of them.
    const PlotStyle red = styleOf(1, 0, nullptr, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(red.colour, 0xFF0000FFu);
    EXPECT_EQ(red.lineWidth, 3000000);
    const PlotStyle black = styleOf(1, 1);
    EXPECT_EQ(black.colour, 0xFF000000u);
    EXPECT_EQ(black.lineWidth, 3000000);
    // An explicit black leaves the automatic-colour flag clear.
    EXPECT_EQ(black.flags & kStyleAutoColour, 0);
    // Drops every remaining argument so that the second run starts from an empty stack.
    ASSERT_EQ(dropValues(ctx, 0, n), kOk);
    // Without joining (the plot built-ins), they stay two arguments; a text
    // that is no style string is never joined.
    push();
    n = 5;
    // Without joining, only the named pair is merged, leaving four arguments with 'r,k' still a
    // plain character value at depth 2.
    ASSERT_EQ(mergePlotOptionArguments(ctx, &n), kOk);
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(isCharValue(ctx, 2));
    ASSERT_EQ(dropValues(ctx, 0, n), kOk);
    pushText("bogus");
    pushNamed("Stairs");
    ASSERT_EQ(pushLogical(ctx, 1), kOk);
    n = 3;
    // Even with joining, 'bogus' is no style string, so only Stairs=true is merged and the text
    // stays at depth 1.
    ASSERT_EQ(mergePlotOptionArguments(ctx, &n, true), kOk);
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(isCharValue(ctx, 1));
}

// Each case builds a one- or two-pair options structure and checks the style parsed from it,
// comparing flags and colour whole.
TEST_F(PlotOptions, StructureFields) {
    struct Case {
        const char* what;
        const char* name1;
        const char* value1;
        const char* name2;
        const char* value2;
        char lineStyle, marker;
        uint8_t flags;
        uint32_t colour;
    };
    // '<>' names the diamond, which is stored as 'd'. A LineStyle of ' ' removes the line.
    // FillColor alone keeps the solid line and sets the colour to blue, 0xFFFF0000.
    const Case cases[] = {
        {"marker alone", "Marker", "o", nullptr, nullptr, 0, 'o', 0x81, 0xFF000000u},
        {"marker and line", "Marker", "o", "LineStyle", "-", '-', 'o', 0x81, 0xFF000000u},
        {"diamond", "Marker", "<>", nullptr, nullptr, 0, 'd', 0x81, 0xFF000000u},
        {"no line", "LineStyle", " ", nullptr, nullptr, 0, 0, 0x81, 0xFF000000u},
        {"fill colour, no colour", "FillColor", "blue", nullptr, nullptr, '_', 0, 0x84, 0xFFFF0000u},
    };
    // The structure is popped after each case, so every parse reads it at depth 0.
    for (const Case& c : cases) {
        pushOptions(kPlotOptions, c.name2 != nullptr ? 2 : 1, [&] {
            pushText(c.name1);
            pushText(c.value1);
            if (c.name2 != nullptr) {
                pushText(c.name2);
                pushText(c.value2);
            }
        });
        const PlotStyle s = styleOf(0, 0);
        EXPECT_EQ(s.lineStyle, c.lineStyle) << c.what;
        EXPECT_EQ(s.marker, c.marker) << c.what;
        EXPECT_EQ(s.flags, c.flags) << c.what;
        EXPECT_EQ(s.colour, c.colour) << c.what;
        popValue(ctx);
    }
    // Fill without Color draws the outline in the fill colour, solid and thin.
    PlotStyle thick;
    // 'Rn' parses to a style that carries the thick flag, and the check below expects Fill to
    // clear that flag.
    ASSERT_EQ(parseStyleAlternative("Rn", 2, 0, nullptr, &thick), kOk);
    thick.fillColour = 0xFF00FF00u;
    pushOptions(kPlotOptions, 1, [&] {
        pushText("Fill");
        ASSERT_EQ(pushLogical(ctx, 1), kOk);
    });
    // Fill=true alone over that base: the outline takes the base's green fill colour and a solid
    // line, and of the fill and thick flags only fill remains.
    const PlotStyle filled = styleOf(0, 0, &thick);
    EXPECT_EQ(filled.colour, 0xFF00FF00u);
    EXPECT_EQ(filled.lineStyle, '_');
    EXPECT_EQ(filled.flags & (kStyleFill | kStyleThick), kStyleFill);
    popValue(ctx);
}

TEST_F(PlotOptions, BadValues) {
    struct Case {
        const char* name;
        int32_t status;
    };
    // Unknown marker and line texts and a two-element width are all rejected as unknown options.
    const Case cases[] = {{"Marker", kUnknownOpt}, {"LineStyle", kUnknownOpt}, {"LineWidth", kUnknownOpt}};
    for (const Case& c : cases) {
        pushOptions(kPlotOptions, 1, [&] {
            pushText(c.name);
            // LineWidth gets a 1-by-2 matrix instead of text, so its rejection comes from the
            // shape of the value.
            if (std::strcmp(c.name, "LineWidth") == 0) {
                double* re = nullptr;
                ASSERT_EQ(pushMatrix(ctx, 1, 2, &re, nullptr), kOk);
                re[0] = re[1] = 1;
            } else {
                pushText("q");
            }
        });
        PlotStyle s;
        EXPECT_EQ(parsePlotStyleArgument(ctx, 0, nullptr, 0, &s, nullptr), c.status) << c.name;
        popValue(ctx);
    }
    // A bare number is no style argument at all, so it gives kWrongType rather than kUnknownOpt.
    ASSERT_EQ(pushDouble(ctx, 3), kOk);
    PlotStyle s;
    EXPECT_EQ(parsePlotStyleArgument(ctx, 0, nullptr, 0, &s, nullptr), kWrongType);
    popValue(ctx);
}

TEST_F(PlotOptions, MisspeltFieldIsData) {
    // A structure counts as plot options only through known field names. 'Colour' is not 'Color',
    // so that structure is data, as is one with no fields, while any character text counts.
    ASSERT_EQ(pushEmptyStruct(ctx), kOk);
    ASSERT_EQ(pushStringField(ctx, "Colour", "red", -1), kOk);
    EXPECT_FALSE(isPlotOptionArgument(ctx, 0));
    ASSERT_EQ(pushEmptyStruct(ctx), kOk);  // no fields at all
    EXPECT_FALSE(isPlotOptionArgument(ctx, 0));
    pushText("anything");
    EXPECT_TRUE(isPlotOptionArgument(ctx, 0));
}

TEST_F(PlotOptions, StructureArrayGivesAlternatives) {
    const char* colours[] = {"red", "green", "blue"};
    for (const char* colour : colours)
        pushOptions(kPlotOptions, 1, [&] {
            pushText("Color");
            pushText(colour);
        });
    // packValues turns the three structures into one list value, and a list of option structures
    // is itself a style argument.
    ASSERT_EQ(packValues(ctx, 3, 0, nullptr, 0), kOk);  // a list of three
    EXPECT_TRUE(isPlotOptionArgument(ctx, 0));
    // A copy of the list becomes a structure array at depth 0, leaving the list at depth 1, so
    // both forms are checked.
    ASSERT_EQ(duplicateValues(ctx, 0, 1), kOk);
    ASSERT_EQ(listToStructArray(ctx), kOk);
    // Index 3 wraps to the first alternative, red again, because there are three.
    const uint32_t expected[] = {0xFF0000FFu, 0xFF008000u, 0xFFFF0000u, 0xFF0000FFu};
    for (int32_t depth : {0, 1}) {  // the structure array, then the list
        for (int32_t i = 0; i < 4; ++i) {
            int32_t count = 0;
            EXPECT_EQ(styleOf(depth, i, nullptr, &count).colour, expected[i]) << depth << " " << i;
            EXPECT_EQ(count, 3);
        }
    }
}

// The default style writes Color as the name black and the solid line as '_', and it writes no
// Marker field.
TEST_F(PlotOptions, StyleToStructure) {
    PlotStyle s;
    initPlotStyle(&s);
    ASSERT_EQ(styleToOptions(ctx, s), kOk);
    EXPECT_EQ(fieldText("Color"), "black");
    EXPECT_EQ(fieldText("LineStyle"), "_");
    EXPECT_EQ(fieldText("Marker"), "<absent>");
    popValue(ctx);

    // A diamond marker with colours reads back as it was written.
    PlotStyle d;
    // 'r<' gives a red diamond marker without a line. The size is 5 in millionths, and the face is
    // a half-transparent grey that has no name.
    ASSERT_EQ(parseStyleAlternative("r<", 2, 0, nullptr, &d), kOk);
    d.size = 5000000;
    d.markerFaceColour = 0x80808080u;
    ASSERT_EQ(styleToOptions(ctx, d), kOk);
    // The diamond is written as '<>' and the missing line as ' ', and the parser accepts both
    // texts back.
    EXPECT_EQ(fieldText("Marker"), "<>");
    EXPECT_EQ(fieldText("MarkerEdgeColor"), "red");
    EXPECT_EQ(fieldText("LineStyle"), " ");
    // Parsing the structure just written recovers each field, with the marker as 'd' and the line
    // as 0.
    const PlotStyle back = styleOf(0, 0);
    EXPECT_EQ(back.marker, 'd');
    EXPECT_EQ(back.markerEdgeColour, 0xFF0000FFu);
    EXPECT_EQ(back.markerFaceColour, 0x80808080u);
    EXPECT_EQ(back.size, 5000000);
    EXPECT_EQ(back.lineStyle, 0);
    popValue(ctx);
}

// Opaque colours that have a name are written as that name. Other colours are written as uint8
// arrays: four bytes when alpha is not 0xFF, three otherwise.
TEST_F(PlotOptions, ColourFields) {
    ASSERT_EQ(pushEmptyStruct(ctx), kOk);
    ASSERT_EQ(pushColorField(ctx, "A", 0xFF808080u), kOk);
    ASSERT_EQ(pushColorField(ctx, "B", 0x80808080u), kOk);
    ASSERT_EQ(pushColorField(ctx, "C", 0xFF332211u), kOk);
    EXPECT_EQ(fieldText("A"), "gray");
    for (const char* name : {"B", "C"}) {
        ASSERT_EQ(pushStructField(ctx, 0, findSymbol(ctx, name, -1)), kOk);
        ArrayView view;
        ASSERT_EQ(viewArray(ctx, 0, &view), kOk);
        ASSERT_EQ(view.code, kCodeUint8);
        const auto* bytes = static_cast<const uint8_t*>(view.elements);
        if (name[0] == 'B') {
            ASSERT_EQ(view.numel, 4);
            for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(bytes[k], 128);
        } else {
            ASSERT_EQ(view.numel, 3);
            // Bytes come out from the low byte up, so 0xFF332211 gives 0x11 first and 0x33 last.
            EXPECT_EQ(bytes[0], 0x11);
            EXPECT_EQ(bytes[2], 0x33);
        }
        popValue(ctx);
    }
}

TEST_F(PlotOptions, FontsAndMargins) {
    // The font name is longer than the 31 bytes the spec keeps, and no Color is given.
    pushOptions(kFontOptions, 3, [&] {
        pushText("Font");
        pushText("A font name longer than thirty-one bytes");
        pushText("Bold");
        ASSERT_EQ(pushLogical(ctx, 1), kOk);
        pushText("Size");
        ASSERT_EQ(pushDouble(ctx, 14), kOk);
    });
    FontSpec font;
    ASSERT_EQ(readFontOptions(ctx, &font), kOk);
    // The name is cut to 31 bytes, and the missing colour shows as kFontNoColour beside Bold.
    EXPECT_STREQ(font.name, "A font name longer than thirty-");
    EXPECT_EQ(font.size, 14.0);
    EXPECT_EQ(font.style, kFontBold | kFontNoColour);
    popValue(ctx);
    // Writing the spec back leaves out Color and Outline, and reading that structure gives the
    // same bytes as the first read.
    ASSERT_EQ(fontToOptions(ctx, font), kOk);
    EXPECT_EQ(fieldText("Color"), "<absent>");
    EXPECT_EQ(fieldText("Outline"), "<absent>");
    FontSpec back;
    ASSERT_EQ(readFontOptions(ctx, &back), kOk);
    EXPECT_EQ(std::memcmp(&back, &font, sizeof font), 0);
    popValue(ctx);

    pushOptions(kPlotMarginOptions, 2, [&] {
        pushText("Left");
        ASSERT_EQ(pushDouble(ctx, 2), kOk);
        pushText("FixedControlVPos");
        ASSERT_EQ(pushLogical(ctx, 1), kOk);
    });
    PlotMargin margin;
    ASSERT_EQ(readMarginOptions(ctx, &margin), kOk);
    // Only Left was given; right 1 and bottom 1.5 come from the fields that were left out.
    EXPECT_EQ(margin.left, 2.0);
    EXPECT_EQ(margin.right, 1.0);
    EXPECT_EQ(margin.bottom, 1.5);
    EXPECT_EQ(margin.fixedControlVPos, 1);
    popValue(ctx);
    // Round trip: the written margins read back equal byte for byte.
    ASSERT_EQ(marginToOptions(ctx, margin), kOk);
    PlotMargin again;
    ASSERT_EQ(readMarginOptions(ctx, &again), kOk);
    EXPECT_EQ(std::memcmp(&again, &margin, sizeof margin), 0);
}

}  // namespace
}  // namespace kvx
