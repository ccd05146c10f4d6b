// Display lists: the room rule, packed styles, the walk, section edits and
// the text dump.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/plot_styles.h"

namespace kvx {
namespace {

// A list of `capacity` words whose unused words are a recognisable pattern.
struct List {
    explicit List(int64_t capacity) : words(static_cast<size_t>(capacity) + 8, -777.0) {
        writer = {words.data(), capacity, 0};
    }
    std::vector<double> words;
    DisplayListWriter writer;
    std::string dump() const { return dumpDisplayList(words.data(), writer.used); }
};

// A "plot" call's one kind-1 record of m points: 12 + 2m payload words.
int32_t writePlot(List& list, AxesState* axes, const PlotStyle& style, int32_t m) {
    const int64_t n = kFullStyleWords + 1 + 2 * m;
    const int32_t status = reserveRecordWords(&list.writer, axes, kRecordHeaderWords + n);
    if (status != 0) return status;
    double* d = list.writer.data;
    const int64_t at = list.writer.used;
    writeRecordHeader(d, at, kRecordPlot, -1, 1, n);
    packStyleIntoRecord(style, d, at, false);
    d[at + 12] = m;
    for (int32_t i = 0; i < m; ++i) {
        d[at + 13 + i] = i;
        d[at + 13 + m + i] = 0.5 * i;
    }
    list.writer.used += kRecordHeaderWords + n;
    return 0;
}

TEST(DisplayList, EmptyListGetsItsSelectorFirst) {
    List list(100);
    AxesState axes;
    initAxesState(&axes);
    axes.xMinBase = -4;
    axes.xMaxBase = 4;
    PlotStyle style;
    ASSERT_EQ(parseStyleAlternative("r-", 2, 0, nullptr, &style), 0);
    ASSERT_EQ(writePlot(list, &axes, style, 2), 0);
    EXPECT_EQ(axes.xMin, -4.0);  // automatic limits reset with the first record
    EXPECT_EQ(list.dump(),
              "82 -1 -1 1 | 0\n"
              "1 -1 1 13 | S8{w=0 ls='-' fl=0x00 c=#FF0000FF fill=#FF000000 mk=0 ms=0 edge=#FF000000 "
              "face=#FFFFFFFF} 2 0 1 0 0.5\n");
}

TEST(DisplayList, ExactRoomAgainstOneWordLess) {
    PlotStyle style;
    initPlotStyle(&style);
    const int64_t needed = kSubplotMarkerWords + kRecordHeaderWords + kFullStyleWords + 1 + 2 * 3;
    List exact(needed);
    EXPECT_EQ(writePlot(exact, nullptr, style, 3), 0);
    EXPECT_EQ(exact.writer.used, needed);
    List short1(needed - 1);
    EXPECT_EQ(writePlot(short1, nullptr, style, 3), kHxPlotOverflow);
    EXPECT_EQ(short1.writer.used, 0);
    for (double w : short1.words) EXPECT_EQ(w, -777.0);  // nothing written
    // A list that already holds records keeps them.
    List partial(needed + 10);
    ASSERT_EQ(writePlot(partial, nullptr, style, 3), 0);
    const std::string before = partial.dump();
    EXPECT_EQ(writePlot(partial, nullptr, style, 3), kHxPlotOverflow);
    EXPECT_EQ(partial.dump(), before);
}

TEST(DisplayList, PackedStylesRoundTripByBitPattern) {
    PlotStyle s{};
    s.lineWidth = 2000000;
    s.size = 12345678;
    s.lineStyle = '!';
    s.marker = '[';
    s.flags = 0xFF;
    s.penFlags = 0x03;
    // Colours whose bit patterns would be NaN or negative as whole words.
    s.colour = 0xFFF80001u;
    s.fillColour = 0x7FF00000u;
    s.markerEdgeColour = 0x00000001u;
    s.markerFaceColour = 0x80000000u;
    double record[12] = {};
    packStyleIntoRecord(s, record, 0, false);
    const PlotStyle back = readPackedStyle(record, 0, false);
    EXPECT_EQ(back.lineWidth, s.lineWidth);
    EXPECT_EQ(back.size, s.size);
    EXPECT_EQ(back.lineStyle, s.lineStyle);
    EXPECT_EQ(back.marker, s.marker);
    EXPECT_EQ(back.flags, s.flags);
    EXPECT_EQ(back.penFlags, 0);  // not packed
    EXPECT_EQ(back.colour, s.colour);
    EXPECT_EQ(back.fillColour, s.fillColour);
    EXPECT_EQ(back.markerEdgeColour, s.markerEdgeColour);
    EXPECT_EQ(back.markerFaceColour, s.markerFaceColour);
    // The line form writes words 4..7 only.
    double line[12];
    for (double& w : line) w = 9;
    packStyleIntoRecord(s, line, 0, true);
    EXPECT_EQ(line[8], 9.0);
    EXPECT_EQ(readPackedStyle(line, 0, true).marker, 0);
}

TEST(DisplayList, WalkChecksEveryRecord) {
    // A selector, a font end (n = 0) and a text, ending exactly at the end.
    std::vector<double> d(32, 0.0);
    int64_t at = 0;
    appendSubplotMarker(d.data(), &at, 2);
    writeRecordHeader(d.data(), at, kRecordFontEnd, -1, -1, 0);
    at += 4;
    writeRecordHeader(d.data(), at, kRecordText, 7, -1, textWords(9));
    at += 4 + writeRecordText(d.data(), at + 4, "amplitude", 9);
    std::vector<int32_t> kinds;
    RecordWalker walk(d.data(), at);
    RecordView r;
    while (walk.next(&r)) kinds.push_back(r.kind);
    EXPECT_EQ(kinds, (std::vector<int32_t>{82, 80, 60}));
    EXPECT_FALSE(walk.malformed());
    EXPECT_EQ(dumpDisplayList(d.data(), at), "82 -1 -1 1 | 2\n80 -1 -1 0 |\n60 7 -1 3 | \"amplitude\"\n");

    // Malformed records stop the walk: the font end's n past the end, a
    // fraction or negative; its kind 0, out of range or NaN.
    struct Case {
        int64_t word;
        double value;
    };
    const Case cases[] = {{8, 1e9}, {8, 2.5}, {8, -1}, {5, 0}, {5, 200}, {5, std::numeric_limits<double>::quiet_NaN()}};
    for (const Case& c : cases) {
        std::vector<double> bad(d.begin(), d.begin() + at);
        bad[static_cast<size_t>(c.word)] = c.value;
        RecordWalker w(bad.data(), at);
        int32_t count = 0;
        while (w.next(&r)) ++count;
        EXPECT_TRUE(w.malformed()) << c.word << " " << c.value;
        EXPECT_EQ(count, 1);  // the selector before it
        EXPECT_NE(dumpDisplayList(bad.data(), at).find("! malformed record at word"), std::string::npos);
    }
    // A text longer than its record is reported, not read.
    std::vector<double> shortText(d.begin(), d.begin() + at);
    shortText[13] = 100;
    EXPECT_NE(dumpDisplayList(shortText.data(), at).find("60 7 -1 3 | !short"), std::string::npos);
}

TEST(DisplayList, ColormapReplacedInTheLastSection) {
    List list(200);
    const double first[] = {2, 0, 1, 0, 1, 0, 1};
    const double second[] = {1, 0.5, 0.25, 0.125};
    ASSERT_EQ(replaceSectionRecord(&list.writer, nullptr, kRecordColormap, -1, -1, first, 7), 0);
    // A second section with its own colour map and a record after it.
    appendSubplotMarker(list.writer.data, &list.writer.used, 1);
    ASSERT_EQ(replaceSectionRecord(&list.writer, nullptr, kRecordColormap, -1, -1, first, 7), 0);
    writeRecordHeader(list.writer.data, list.writer.used, kRecordFontEnd, -1, -1, 0);
    list.writer.used += 4;
    ASSERT_EQ(replaceSectionRecord(&list.writer, nullptr, kRecordColormap, -1, -1, second, 4), 0);
    EXPECT_EQ(list.dump(),
              "82 -1 -1 1 | 0\n"
              "13 -1 -1 7 | 2 0 1 0 1 0 1\n"
              "82 -1 -1 1 | 1\n"
              "80 -1 -1 0 |\n"
              "13 -1 -1 4 | 1 0.5 0.25 0.125\n");
    // The room counts the words the removal gives back.
    list.writer.capacity = list.writer.used;
    EXPECT_EQ(replaceSectionRecord(&list.writer, nullptr, kRecordColormap, -1, -1, second, 4), 0);
    EXPECT_EQ(replaceSectionRecord(&list.writer, nullptr, kRecordColormap, -1, -1, first, 7), kHxPlotOverflow);
    EXPECT_EQ(list.writer.used, list.writer.capacity);
}

TEST(DisplayList, SubplotStyleEditedInPlace) {
    List list(300);
    appendSubplotMarker(list.writer.data, &list.writer.used, 0);
    int64_t first = -1, again = -1;
    ASSERT_EQ(openSubplotStyleRecord(&list.writer, nullptr, builtinDefaultFigureStyle(), &first), 0);
    FigureStyle style;
    loadRecordFigureStyle(list.writer.data, first, &style);
    EXPECT_EQ(std::memcmp(&style, &builtinDefaultFigureStyle(), sizeof style), 0);
    style.plotMargin.left = 9;
    storeRecordFigureStyle(list.writer.data, first, style);
    const int64_t used = list.writer.used;
    ASSERT_EQ(openSubplotStyleRecord(&list.writer, nullptr, builtinDefaultFigureStyle(), &again), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(list.writer.used, used);
    // A new section gets its own.
    appendSubplotMarker(list.writer.data, &list.writer.used, 1);
    ASSERT_EQ(openSubplotStyleRecord(&list.writer, nullptr, style, &again), 0);
    EXPECT_GT(again, first);
    const std::string dump = list.dump();
    EXPECT_NE(dump.find("81 -1 -1 78 | figure{S8{"), std::string::npos);
    EXPECT_NE(dump.find("margin{9 3 1.5 1.5 0 0 0}"), std::string::npos) << dump;
}

TEST(DisplayList, NumbersInTheirShortestExactForm) {
    std::vector<double> d(16, 0.0);
    writeRecordHeader(d.data(), 0, kRecordMaterial, -1, -1, 5);
    const double values[] = {0.1, 1.0 / 3, 1e-300, -0.0, std::numeric_limits<double>::infinity()};
    std::memcpy(d.data() + 4, values, sizeof values);
    EXPECT_EQ(dumpDisplayList(d.data(), 9), "18 -1 -1 5 | 0.1 0.3333333333333333 1e-300 -0 inf\n");
}

TEST(DisplayList, PolygonVertexNumbersAsIntegerPairs) {
    // One triangle over three vertices, z range only: the vertex numbers
    // two to a word, the first in the low half; a negative one stays signed.
    std::vector<double> d(29, 0.0);
    writeRecordHeader(d.data(), 0, kRecordPolygons, -1, 1, 25);
    const double head[] = {0x10, 3, 3, 0, 1, 0, 0, 0, 1, 5, 5, 5, 5, 5, 1};
    std::memcpy(d.data() + 12, head, sizeof head);
    const uint64_t pairs[2] = {uint64_t{7} << 32, 0xFFFFFFFFu};
    std::memcpy(d.data() + 27, pairs, sizeof pairs);
    const std::string dump = dumpDisplayList(d.data(), 29);
    EXPECT_NE(dump.find("| S8{"), std::string::npos);
    EXPECT_NE(dump.find("} 16 3 3 0 1 0 0 0 1 5 5 5 5 5 1 0 7 -1\n"), std::string::npos) << dump;
    // A polygon count past the record is reported, not read.
    d[26] = 4;
    EXPECT_NE(dumpDisplayList(d.data(), 29).find("!short"), std::string::npos);
    d[26] = 1e15;
    EXPECT_NE(dumpDisplayList(d.data(), 29).find("!short"), std::string::npos);
}

}  // namespace
}  // namespace kvx
