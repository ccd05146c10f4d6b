// contour and contour3, run as KVX text outside applications. The level
// lines are checked against the tables that tools/oracle/contour.py wrote
// with an independent tracer (per level the set of crossing points, and the
// area above the level that a filled contour encloses); the choices of
// levels, styles, records and their order against small grids.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "figures/figure_fixture.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/contours.h"
#include "source_paths.h"

namespace kvx {
namespace {

// A line record of the open list.
struct Line {
    int32_t kind;
    PlotStyle style;
    std::vector<double> x, y, z;
};

// Twice the area enclosed clockwise (the high side of a path is on its right).
double clockwiseArea2(const Line& l) {
    double sum = 0;
    const size_t m = l.x.size();
    for (size_t k = 0; k < m; ++k) {
        const size_t n = (k + 1) % m;
        sum += (l.x[n] - l.x[k]) * (l.y[n] + l.y[k]);
    }
    return sum;
}

using Points = std::vector<std::pair<double, double>>;

// Sorted, with points closer than 1e-12 in both coordinates kept once.
Points distinct(Points p) {
    std::sort(p.begin(), p.end());
    Points out;
    for (const auto& q : p) {
        const bool same = std::any_of(out.rbegin(), out.rbegin() + std::min<size_t>(out.size(), 4), [&](auto& r) {
            return std::fabs(r.first - q.first) < 1e-12 && std::fabs(r.second - q.second) < 1e-12;
        });
        if (!same) out.push_back(q);
    }
    return out;
}

// One grid of the oracle tables.
struct OracleGrid {
    std::string name;
    int32_t rows = 0, cols = 0;
    double limits[4] = {};
    std::vector<double> z;
    struct Level {
        double value;
        Points points;
        bool hasArea = false;
        double area = 0;
    };
    std::vector<Level> levels;
};

bool readOracleGrid(const std::string& name, OracleGrid* g) {
    std::ifstream in(std::string(HX_SOURCE_DIR) + "/tests/figures/contour/" + name + ".txt");
    if (!in) return false;
    g->name = name;
    std::string line, word;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        s >> word;
        if (word == "grid") {
            s >> g->rows >> g->cols;
        } else if (word == "limits") {
            for (double& v : g->limits) s >> v;
        } else if (word == "z") {
            for (double v; s >> v;) g->z.push_back(v);
        } else if (word == "level") {
            OracleGrid::Level level{};
            size_t count = 0;
            s >> level.value >> count;
            for (size_t k = 0; k < count && std::getline(in, line); ++k) {
                std::istringstream p(line);
                double x = 0, y = 0;
                p >> x >> y;
                level.points.emplace_back(x, y);
            }
            g->levels.push_back(level);
        } else if (word == "above" && !g->levels.empty()) {
            g->levels.back().hasArea = true;
            s >> g->levels.back().area;
        }
    }
    return g->rows > 0 && static_cast<int64_t>(g->z.size()) == int64_t{g->rows} * g->cols;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string matrixText(const OracleGrid& g) {
    std::string t = "[";
    for (int32_t i = 0; i < g.rows; ++i) {
        for (int32_t j = 0; j < g.cols; ++j) t += number(g.z[static_cast<size_t>(i) * g.cols + j]) + " ";
        t += i + 1 < g.rows ? ";" : "]";
    }
    return t;
}

class Contours : public testing::FigureTest {
protected:
    std::vector<Line> lines() {
        std::vector<Line> out;
        const DisplayRecording& r = host.block()->recording;
        const double* data = displayListHeapOf(host.block())->cells() + 1 + r.start;
        RecordWalker walk(data, r.used);
        RecordView v;
        while (walk.next(&v)) {
            if (v.kind != kRecordPlot && v.kind != kRecordPlot3) continue;
            Line l;
            l.kind = v.kind;
            l.style = readPackedStyle(data, v.start, false);
            const auto m = static_cast<size_t>(v.payload[kFullStyleWords]);
            const double* x = v.payload + kFullStyleWords + 1;
            l.x.assign(x, x + m);
            l.y.assign(x + m, x + 2 * m);
            if (v.kind == kRecordPlot3) l.z.assign(x + 2 * m, x + 3 * m);
            EXPECT_EQ(static_cast<size_t>(v.n), kFullStyleWords + 1 + (v.kind == kRecordPlot3 ? 3 : 2) * m);
            out.push_back(std::move(l));
        }
        EXPECT_FALSE(walk.malformed());
        return out;
    }
};

TEST_F(Contours, LevelLinesCrossTheEdgesTheOracleFinds) {
    for (const char* name : {"peaks", "saddle", "peak3", "random", "limits"}) {
        OracleGrid g;
        ASSERT_TRUE(readOracleGrid(name, &g)) << name;
        const std::string z = matrixText(g);
        const std::string limits = "[" + number(g.limits[0]) + " " + number(g.limits[1]) + " " +
                                   number(g.limits[2]) + " " + number(g.limits[3]) + "]";
        for (const OracleGrid::Level& level : g.levels) {
            const std::string v = number(level.value);
            fresh();
            ASSERT_EQ(run("contour(" + z + ", " + limits + ", [" + v + " " + v + "])"), kOk) << name;
            Points found;
            for (const Line& l : lines())
                for (size_t k = 0; k < l.x.size(); ++k) found.emplace_back(l.x[k], l.y[k]);
            found = distinct(found);
            const Points expected = distinct(level.points);
            ASSERT_EQ(found.size(), expected.size()) << name << " at " << v;
            for (size_t k = 0; k < found.size(); ++k) {
                EXPECT_NEAR(found[k].first, expected[k].first, 2e-12) << name << " at " << v;
                EXPECT_NEAR(found[k].second, expected[k].second, 2e-12) << name << " at " << v;
            }
            if (!level.hasArea) continue;
            // Filled, the outlines of the region above the level enclose
            // its area (holes count negative).
            fresh();
            ASSERT_EQ(run("contour(" + z + ", " + limits + ", [" + v + " " + v + "], 'f')"), kOk) << name;
            double area2 = 0;
            for (const Line& l : lines()) area2 += clockwiseArea2(l);
            EXPECT_NEAR(std::fabs(area2) / 2, level.area, 1e-9) << name << " filled at " << v;
        }
    }
}

TEST_F(Contours, OnePeakGivesOneClosedPathWithTheHighSideOnItsRight) {
    ASSERT_EQ(run("contour([0 0 0; 0 1 0; 0 0 0], [], [0.5 0.5])"), kOk);
    const std::vector<Line> l = lines();
    ASSERT_EQ(l.size(), 1u);
    ASSERT_EQ(l[0].x.size(), 5u);  // four crossings and the first again
    EXPECT_EQ(l[0].x.front(), l[0].x.back());
    EXPECT_EQ(l[0].y.front(), l[0].y.back());
    EXPECT_GT(clockwiseArea2(l[0]), 0);
}

TEST_F(Contours, SaddleKeepsItsHighCornersApart) {
    // High corners (1, 1) and (2, 2); the level joins the low ones.
    ASSERT_EQ(run("contour([1 0; 0 1], [], [0.5 0.5])"), kOk);
    const std::vector<Line> l = lines();
    ASSERT_EQ(l.size(), 2u);
    for (const Line& line : l) {
        ASSERT_EQ(line.x.size(), 2u);
        // Each path cuts off one high corner: both its points lie next to it.
        const double cx = line.x[0] + line.x[1] < 3 ? 1 : 2, cy = line.y[0] + line.y[1] < 3 ? 1 : 2;
        EXPECT_EQ(cx, cy);
        for (size_t k = 0; k < 2; ++k) EXPECT_EQ(std::fabs(line.x[k] - cx) + std::fabs(line.y[k] - cy), 0.5);
    }
}

TEST_F(Contours, LevelsAndTies) {
    const testing::Case cases[] = {
        // A level equal to a value counts it as low: the crossing lies on it.
        {"contour([0 1; 0 1], [], [0 0])", kOk, "1 -1 -1 13 | S8 2 1 1 1 2\n"},
        {"contour([0 1; 0 1], [], [1 1])", kOk, ""},
        {"contour([0 1 0; 0 0 0; 0 0 0], [], [1 1])", kOk, ""},
        {"contour([1 0; 0 0], [], [1 1])", kOk, ""},
        {"contour([0 0; 1 0], [], [1 1])", kOk, ""},
        {"contour([0 1; 0 1], [], 0)", kOk, ""},
        {"contour([0 1; 0 1], [], -3)", kOk, ""},
        {"contour([0 1; 0 1], [], [0.25 0.5])", kOk,
         "1 -1 -1 13 | S8 2 1.25 1.25 1 2\n1 -1 -1 13 | S8 2 1.5 1.5 1 2\n"},
        // Limits with x0 = x1 fall back to the columns and rows.
        {"contour([0 1; 0 1], [5 5 0 1], [0.5 0.5])", kOk, "1 -1 -1 13 | S8 2 1.5 1.5 1 2\n"},
        {"contour([0 1; 0 1], [0 10 0 1], [0.5 0.5])", kOk, "1 -1 -1 13 | S8 2 5 5 0 1\n"},
        {"contour3([0 1; 0 1], [], [0.5 0.5])", kOk, "15 -1 -1 15 | S8 2 1.5 1.5 1 2 0.5 0.5\n"},
        // A grid of one row or column has no cells.
        {"contour([1 2 3])", kOk, ""},
        {"contour([1; 2], [], [1.5 1.5])", kOk, ""},
        {"contour([0 1; 0 1], [0 1 0])", kBadSize, nullptr},
        {"contour([0 1; 0 1], 'abcd')", kWrongType, nullptr},
        {"contour([0 1; 0 1] + 1i)", kWrongType, nullptr},
        {"contour([0 1; 0 1], [], 'ab')", kWrongType, nullptr},
        {"contour([0 1; 0 1], [], [], 7)", kWrongType, nullptr},
        {"contour([0 1; 0 1], [], [], 'r?')", kUnknownOpt, nullptr},
    };
    runCases(cases, std::size(cases));
}

TEST_F(Contours, UndefinedAndInfiniteValuesCountAsHigh) {
    // NaN is never at most the level: the paths go round it and end.
    ASSERT_EQ(run("contour([0 0 0; 0 NaN 0; 0 0 0], [], [0.5 0.5])"), kOk);
    std::vector<Line> l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].x.size(), 5u);
    for (const char* call : {"contour([NaN 1 Inf; 0 -Inf NaN; 2 NaN 0], [], [0.5 0.5], 'f')",
                             "contour([NaN NaN; NaN NaN], [], 3, 'f')", "contour3([Inf 0; 0 -Inf])"}) {
        fresh();
        EXPECT_EQ(run(call), kOk) << call;
    }
}

TEST_F(Contours, ComputedLevels) {
    // Seven default levels between 0 and 8 are 1 ... 7 (contour3 keeps each
    // level as the z of its points).
    ASSERT_EQ(run("contour3([0 8; 0 8])"), kOk);
    std::vector<Line> l = lines();
    ASSERT_EQ(l.size(), 7u);
    for (size_t k = 0; k < l.size(); ++k) {
        EXPECT_EQ(l[k].kind, kRecordPlot3);
        EXPECT_EQ(l[k].z, std::vector<double>(2, k + 1.0));
        EXPECT_EQ(l[k].x, std::vector<double>(2, 1 + (k + 1) / 8.0));
    }
    // The z limits take zmin and zmax; the x and y limits the grid.
    EXPECT_EQ(axes().zMin, 0.0);
    EXPECT_EQ(axes().zMax, 8.0);
    EXPECT_EQ(axes().is3D, 1);
    fresh();
    ASSERT_EQ(run("contour([0 1; 0 1], [], 250)"), kOk);
    EXPECT_EQ(lines().size(), 100u);
    fresh();
    ASSERT_EQ(run("contour([0 1; 0 1], [], 3.9)"), kOk);
    l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[2].x[0], 1.75);
}

TEST_F(Contours, LevelsTakeTheGivenStylesInTurnAndTheColourCycle) {
    ASSERT_EQ(run("contour([0 9; 0 9], [], 1:8)"), kOk);
    std::vector<Line> l = lines();
    ASSERT_EQ(l.size(), 8u);
    const uint32_t cycle[] = {0xFF000000u, 0xFFFF0000u, 0xFF0000FFu, 0xFFFF00FFu,
                              0xFF008000u, 0xFFFFFF00u, 0xFF00FFFFu, 0xFF000000u};
    for (size_t k = 0; k < l.size(); ++k) {
        EXPECT_EQ(l[k].style.colour, cycle[k]) << k;
        EXPECT_EQ(l[k].style.flags & kStyleAutoColour, 0) << k;
    }
    fresh();
    ASSERT_EQ(run("contour([0 9; 0 9], [], 1:3, 'r,:')"), kOk);
    l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].style.colour, 0xFF0000FFu);
    EXPECT_EQ(l[1].style.lineStyle, ':');
    EXPECT_EQ(l[1].style.colour, 0xFFFF0000u);  // automatic: level 1's colour
    EXPECT_EQ(l[2].style.colour, 0xFF0000FFu);
}

TEST_F(Contours, FilledContourPaintsTheLargestAreaFirst) {
    // Levels 0 (below every value: the base rectangle), 1.5 and 2.5 over a
    // ramp rising to the right; the region above 2.5 lies inside the one
    // above 1.5.
    ASSERT_EQ(run("contour([1 2 3; 1 2 3], [], [2.5 0 1.5], 'f')"), kOk);
    const std::vector<Line> l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].x, (std::vector<double>{1, 1, 3, 3}));
    EXPECT_EQ(l[0].y, (std::vector<double>{1, 2, 2, 1}));
    EXPECT_EQ(l[0].style.fillColour, 0xFFFF0000u);  // level 0 is the second level: blue
    std::vector<double> areas;
    for (const Line& line : l) areas.push_back(clockwiseArea2(line) / 2);
    EXPECT_EQ(areas, (std::vector<double>{2, 1.5, 0.5}));
    for (const Line& line : l) EXPECT_TRUE(line.style.flags & kStyleFill);
    // A filled region meeting the grid's edge is closed along it.
    EXPECT_EQ(l[2].x.front(), l[2].x.back());
    EXPECT_EQ(l[2].y.front(), l[2].y.back());
}

TEST_F(Contours, RegionsTouchingTheEdgeSeveralTimesAreTracedOnce) {
    // One high region around two low notches, one in the first row and one
    // in the last: the region enters the grid at both, and is one outline.
    ASSERT_EQ(run("contour([5 0 5; 5 5 5; 5 0 5], [], [1 1], 'f')"), kOk);
    const std::vector<Line> l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].x.front(), l[0].x.back());
    EXPECT_EQ(l[0].y.front(), l[0].y.back());
    EXPECT_NEAR(clockwiseArea2(l[0]) / 2, 4 - 2 * 0.04, 1e-12);
}

TEST_F(Contours, PathsThatDoNotFitFailAndKeepTheEarlierRecords) {
    ASSERT_EQ(run("plot(1:2)"), kOk);
    DisplayRecording& r = host.block()->recording;
    // Room for the first path of [0 1; 0 1] (13 + 4 words) but not the second.
    r.capacity = r.used + 17 + 16;
    const int32_t used = r.used;
    EXPECT_EQ(run("contour([0 1; 0 1], [], [0.25 0.75])"), kHxPlotOverflow);
    EXPECT_EQ(r.used, used + 17);
    // A closed path of five points with one word too few.
    fresh();
    ASSERT_EQ(run("plot(1:2)"), kOk);
    DisplayRecording& again = host.block()->recording;
    again.capacity = again.used + 13 + 2 * 5 - 1;
    EXPECT_EQ(run("contour([0 0 0; 0 1 0; 0 0 0], [], [0.5 0.5])"), kHxPlotOverflow);
    again.capacity += 1;
    EXPECT_EQ(run("contour([0 0 0; 0 1 0; 0 0 0], [], [0.5 0.5])"), kOk);
}

TEST_F(Contours, ReorderingThatDoesNotFitFails) {
    ASSERT_EQ(run("plot(1:2)"), kOk);
    DisplayRecording& r = host.block()->recording;
    // The outline above 1.5 (23 words) and the base rectangle (21) fit;
    // their copy for the reordering does not.
    const int32_t before = r.used;
    r.capacity = r.used + 23 + 21 + 43;
    EXPECT_EQ(run("contour([1 2 3; 1 2 3], [], [0 1.5], 'f')"), kHxPlotOverflow);
    EXPECT_EQ(r.used, before + 23 + 21);  // written, not reordered
    // A redraw starts the section again in a larger list.
    r.used = before;
    r.capacity += 1;
    EXPECT_EQ(run("contour([1 2 3; 1 2 3], [], [0 1.5], 'f')"), kOk);
}

TEST_F(Contours, GridWithoutCellsStillWidensTheLimits) {
    ASSERT_EQ(run("contour([4 5 6])"), kOk);
    EXPECT_EQ(axes().xMin, 1.0);
    EXPECT_EQ(axes().xMax, 3.0);
    EXPECT_EQ(axes().yMin, 1.0);
    EXPECT_EQ(axes().yMax, 1.0);
}

// With x held in a zoom inside the grid, neither grid corner lies in view;
// y still takes the grid's extent (and x, when y is held, likewise).
TEST_F(Contours, AHeldAxisInsideTheGridKeepsTheOtherAxisOnTheGrid) {
    struct Case {
        const char* call;
        bool holdX;
        double lo, hi;  // the held range
    } cases[] = {
        {"contour(magic(6), [0 10 20 30], 3, 'f')", true, 4, 6},
        {"contour(magic(6), [0 10 20 30], 3)", true, 4, 6},
        {"contour(magic(6), [0 10 20 30], 3)", false, 22, 24},
    };
    ASSERT_EQ(run("contour(magic(6))"), kOk);  // the figure
    for (const Case& c : cases) {
        initAxesState(&axes());
        if (c.holdX) lockAxesLimits2D(&axes(), c.lo, c.hi, 0, 0);
        else lockAxesLimits2D(&axes(), 0, 0, c.lo, c.hi);
        ASSERT_EQ(run(c.call), kOk) << c.call;
        const double lo = c.holdX ? axes().yMin : axes().xMin, hi = c.holdX ? axes().yMax : axes().xMax;
        EXPECT_EQ(lo, c.holdX ? 20.0 : 0.0) << c.call;
        EXPECT_EQ(hi, c.holdX ? 30.0 : 10.0) << c.call;
    }
}

TEST_F(Contours, EveryCrossedEdgeIsTracedOnceEvenWithTies) {
    // Small grids of the values 0 to 3 (so that levels often equal values):
    // an unfilled level's paths pass each edge between a low and a high
    // value exactly once; a path is closed (ending on its first point) or
    // runs from the grid's edge to the grid's edge.
    std::mt19937 random(52);
    for (int32_t round = 0; round < 60; ++round) {
        const int32_t rows = 2 + static_cast<int32_t>(random() % 6), cols = 2 + static_cast<int32_t>(random() % 6);
        std::vector<double> z(static_cast<size_t>(rows) * cols);
        for (double& v : z) v = static_cast<double>(random() % 4);
        OracleGrid g;
        g.rows = rows;
        g.cols = cols;
        g.z = z;
        const double level = static_cast<double>(random() % 7) / 2;  // 0, 0.5, ... 3
        auto low = [&](int32_t i, int32_t j) { return z[static_cast<size_t>(i) * cols + j] <= level; };
        int64_t crossings = 0;
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < cols; ++j) {
                if (i + 1 < rows && low(i, j) != low(i + 1, j)) ++crossings;
                if (j + 1 < cols && low(i, j) != low(i, j + 1)) ++crossings;
            }
        fresh();
        const std::string v = number(level);
        ASSERT_EQ(run("contour(" + matrixText(g) + ", [], [" + v + " " + v + "])"), kOk);
        int64_t points = 0;
        Points all;
        for (const Line& l : lines()) {
            ASSERT_GE(l.x.size(), 2u);
            points += static_cast<int64_t>(l.x.size());
            // A path through one grid value equal to the level may repeat
            // that point (up to three times on the grid's edge) unclosed.
            const bool closed = l.x.size() >= 4 && l.x.front() == l.x.back() && l.y.front() == l.y.back();
            if (closed) {
                --points;
            } else {
                for (size_t end : {size_t{0}, l.x.size() - 1}) {
                    const bool onEdge = l.x[end] == 1 || l.x[end] == cols || l.y[end] == 1 || l.y[end] == rows;
                    EXPECT_TRUE(onEdge) << matrixText(g) << " at " << v;
                }
            }
            for (size_t k = 0; k < l.x.size(); ++k) all.emplace_back(l.x[k], l.y[k]);
        }
        EXPECT_EQ(points, crossings) << matrixText(g) << " at " << v << "\n" << dump();
        // With ties two crossings can meet at one grid value; never more.
        EXPECT_LE(static_cast<int64_t>(distinct(all).size()), crossings);
    }
}

bool stopAtOnce(void*) { return true; }

TEST_F(Contours, LevelsStopOnACancelRequest) {
    // 200 levels over a 300 x 300 grid: the one call does far more work
    // than lies between two cancel polls, and the line after it never runs.
    ASSERT_EQ(host.create(int64_t{64} << 20), kOk);
    ASSERT_EQ(run("z = sin((1:300)' / 50) * cos((1:300) / 40);"), kOk);
    EngineContext* ctx = host.engine();
    const CancelCallback hostTest = ctx->cancelTest;
    ctx->cancelTest = stopAtOnce;
    EXPECT_EQ(run("contour(z, [], linspace(-0.9, 0.9, 200)); done = 1;"), kHalted);
    ctx->cancelTest = hostTest;
    EXPECT_NE(run("done;"), kOk);
}

TEST(ContourTracer, RoomIsNeverExceeded) {
    // A ring of high values: one closed path of 9 points (8 crossings and
    // the first again); every smaller room reports the shortage.
    const double z[16] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    uint8_t marks[16] = {};
    const ContourGrid g{z, 4, 4, 0, 3, 0, 3, marks};
    double x[16], y[16];
    for (int64_t room = 1; room <= 9; ++room) {
        std::fill(std::begin(marks), std::end(marks), 0);
        std::fill(std::begin(x), std::end(x), -1.0);
        ContourPath path{x, y, room, 0};
        EXPECT_EQ(traceContourPath(g, false, 2, 1, kContourRight, 0.5, &path), room == 9) << room;
        EXPECT_LE(path.count, room);
        for (int64_t k = room; k < 16; ++k) EXPECT_EQ(x[k], -1.0);
    }
}

}  // namespace
}  // namespace kvx
