// The figure-control built-ins: one record per control, with groups,
// states, colours and labels as the renderer and hit testing read them.
#include <string>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "figures/figure_fixture.h"
#include "graphics/figures/controls.h"

namespace kvx {
namespace {

using Controls = testing::FigureTest;
using testing::Case;

// Runs the figure-control built-ins through the FigureTest fixture and checks each call's status
// and, where a dump is given, the records after the section selector. runCases starts a fresh
// block for every case, so no case sees another's records. Separated labels become one record
// each, numbered from 1 in the third header word. Two tests call the library directly: one checks
// the stored colour conversion, and one checks what pushbutton keeps when the list runs out of
// room.
TEST_F(Controls, Sliders) {
    // A tab or a newline splits the label, so 'a\tb\nc' yields three records a, b and c with
    // indexes 1 to 3; an empty value list still succeeds.
    const Case cases[] = {
        {"slider(sprintf('a\\tb\\nc'), [1; 2; 3], [0 10])", kOk,
         "69 -1 1 12 | 0 10 0 0 0 0 0 1 1 1 \"a\"\n"
         "69 -1 2 12 | 0 10 2 0 0 0 0 1 2 1 \"b\"\n"
         "69 -1 3 12 | 0 10 -1 0 0 0 0 1 3 1 \"c\"\n"},
        {"slider('amplitude', [1 2], [0 10])", kOk, "69 -1 1 15 | 0 10 -1 0 0 0 0 2 1 2 1 1 \"amplitude\"\n"},
        {"slider('s', 1, [0 2], 'l', 'r', 4)", kOk, "70 4 1 12 | 0 2 -1 0 0 0 0 1 1 4278190335 \"s\"\n"},
        {"slider('s', 1, [0 2], id=9)", kOk, "69 9 1 12 | 0 2 -1 0 0 0 0 1 1 1 \"s\"\n"},
        {"slider('s', [1; 2], [0 2; 1 3; 4 5])", kIncompSize, nullptr},
        {"slider('s', 1, [0 2 3])", kBadSize, nullptr},
        {"slider('s', [], [0 2])", kOk, nullptr},
        {"slider('s', 1, [0 2], 'l', 'r', 4, 5)", kTooManyArgin, nullptr},
    };
    runCases(cases, std::size(cases));
}

TEST_F(Controls, Buttons) {
    // The trailing newline in 'Go\nStop\n' adds no third record, and the mode letter picks the
    // kind: 'b' gives 71, 'c' gives 72 and 'radio' gives 73.
    const Case cases[] = {
        {"button(sprintf('A\\nB\\nC'), [1; 0; 1], 'c')", kOk,
         "72 -1 1 8 | 1 0 0 0 0 0 \"A\"\n72 -1 2 8 | 0 0 0 0 0 0 \"B\"\n72 -1 3 8 | 1 0 0 0 0 0 \"C\"\n"},
        {"button(sprintf('A\\nB'), [], 'b')", kOk, "71 -1 1 8 | 0 0 0 0 0 0 \"A\"\n71 -1 2 8 | 0 0 0 0 0 0 \"B\"\n"},
        {"button('R', true, 'radio', 'rg')", kOk, "73 -1 1 10 | 1 0 0 0 0 2 4278190335 4278222848 \"R\"\n"},
        {"button('A', [1 0], 'c')", kBadSize, nullptr},
        {"button('A', 1, 'x')", kUnknownOpt, nullptr},
        {"button('A', 1, 'c', ',r')", kUnknownOpt, nullptr},
        {"pushbutton(sprintf('Go\\nStop\\n'), '-')", kOk,
         "71 -1 1 9 | 0 0 0 0 0 1 1 \"Go\"\n71 -1 2 9 | 0 0 0 0 0 1 1 \"Stop\"\n"},
        {"pushbutton('')", kOk, nullptr},
    };
    runCases(cases, std::size(cases));
}

TEST_F(Controls, PopupMenus) {
    // One record holds the whole menu with index 0, the title joined to the first item
    // ("Choicex"); selecting 3 of two items fails.
    const Case cases[] = {
        {"popupmenu('Choice', {'x', 'yz'}, 2)", kOk,
         "74 -1 0 16 | 2 -1 2 6 3 0 0 0 0 0 0 0 0 1 \"Choicex\" \"yz\"\n"},
        {"popupmenu('Choice', {'x', 'y'}, 3)", kIndexOutOfRange, nullptr},
        {"popupmenu('Choice', {'x', 2}, 1)", kWrongType, nullptr},
    };
    runCases(cases, std::size(cases));
}

TEST_F(Controls, TextFields) {
    // Numeric formats give kind 75 with the formatted value, '%s' on a string gives 76, and a
    // missing '%', an unknown conversion or '%s' on a number all fail with kUnknownOpt.
    const Case cases[] = {
        {"textfield(sprintf('x\\ty'), '%5.2f', [1 2])", kOk,
         "75 -1 1 11 | 0 0 0 0 0 1 1 10 5 8 \"x\" \"1.00\"\n"
         "75 -1 2 11 | 0 0 0 0 2 2 1 10 5 8 \"y\" \"2.00\"\n"},
        {"textfield('n', '%x', 255)", kOk, "75 -1 1 13 | 0 0 0 0 0 255 1 16 17 20 \"n\" \"00ff\"\n"},  // precision 4
        {"textfield('name', '%s', 'Bob')", kOk, "76 -1 1 13 | 0 0 0 0 0 0 1 0 13 19 \"name\" \"Bob\"\n"},
        {"textfield('x', '5.2f', 1)", kUnknownOpt, nullptr},
        {"textfield('x', '%q', 1)", kUnknownOpt, nullptr},
        {"textfield('x', '%s', 1)", kUnknownOpt, nullptr},
    };
    runCases(cases, std::size(cases));
}

TEST_F(Controls, LayoutSettings) {
    // Numeric widths [3 2] become "xxx", a tab, "xx" and a tab, while a string is stored as given.
    const Case cases[] = {
        {"settabs([3 2])", kOk, "77 -1 -1 5 | 2 0 0 \"xxx\\x09xx\\x09\"\n"},
        {"settabs(sprintf('ab\\tc'))", kOk, "77 -1 -1 5 | 2 0 0 \"ab\\x09c\"\n"},
        {"vertcontrols(true)", kOk, "78 -1 -1 1 | 1\n"},
        {"vertcontrols(0)", kOk, "78 -1 -1 1 | 0\n"},
        {"vertcontrols('ab')", kWrongType47, nullptr},
    };
    runCases(cases, std::size(cases));
}

TEST_F(Controls, StoredColours) {
    // With the flag true, 0xFF0000FF is stored as 1; with it false, that colour keeps its value
    // 4278190335 and 1 becomes 0.
    EXPECT_EQ(storedControlColour(0xFF0000FFu, true), 1.0);
    EXPECT_EQ(storedControlColour(1u, false), 0.0);
    EXPECT_EQ(storedControlColour(0xFF0000FFu, false), 4278190335.0);
}

TEST_F(Controls, PushButtonsKeepTheOnesThatFit) {
    ASSERT_EQ(run("pushbutton('a')"), kOk);
    AppBlockHeader* block = host.block();
    // Each one-letter button takes 8 words, so 16 spare words fit b and c but not d.
    block->recording.capacity = block->recording.used + 2 * 8;  // room for two buttons
    EXPECT_EQ(run("pushbutton(sprintf('b\\nc\\nd'))"), kHxPlotOverflow);
    // The 5-word selector plus three buttons (a, b, c): the ones that fit stay written, and the
    // instance is marked for repaint although the call reports overflow.
    EXPECT_EQ(block->recording.used, 5 + 3 * 8);
    EXPECT_NE(findInstanceRecord(block->currentInstanceId, block)->flags & kInstanceRepaint, 0);
}

}  // namespace
}  // namespace kvx
