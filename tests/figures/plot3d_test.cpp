// The 3-D plot built-ins and the camera, light, material and sensor
// built-ins, run as KVX text outside applications: each call draws into a
// plain figure whose display list is compared as a dump.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "figures/figure_fixture.h"

namespace kvx {
namespace {

using Plot3d = testing::FigureTest;
using testing::Case;

TEST_F(Plot3d, Plot3) {
    const Case cases[] = {
        {"plot3([1 2], [3 4], [5 6])", kOk, "15 -1 1 15 | S8 2 1 2 3 4 5 6\n"},
        // A single row or column repeats across lines and points.
        {"plot3([1 2; 3 4], 0, [5 6], 'r', 8)", kOk,
         "15 8 1 15 | S8 2 1 2 0 0 5 6\n15 8 2 15 | S8 2 3 4 0 0 5 6\n"},
        // Stairs are not expanded in 3-D.
        {"plot3([1 2 3], [1 2 3], [1 2 3], 's')", kOk, "15 -1 1 18 | S8 3 1 2 3 1 2 3 1 2 3\n"},
        {"plot3([1 2], [3 4], 'r')", kWrongType, nullptr},
        {"plot3([1 2], [3 4], [5 6], [7 8])", kWrongType, nullptr},
        {"plot3([1 2], [1 2 3], [1 2])", kIncompSize, nullptr},
        {"plot3([1 2; 3 4], [1 2; 3 4], [1 2 3; 4 5 6])", kIncompSize, nullptr},
    };
    runCases(cases, std::size(cases));
}

TEST_F(Plot3d, Plot3MarksTheSubplotAndWidensZ) {
    ASSERT_EQ(run("plot3([1 2], [3 4], [5 6], 't')"), kOk);
    EXPECT_EQ(axes().is3D, 1);
    EXPECT_EQ(axes().xMin, 1.0);
    EXPECT_EQ(axes().yMax, 4.0);
    EXPECT_EQ(axes().zMin, 0.0);  // stems reach z = 0
    EXPECT_EQ(axes().zMax, 6.0);
}

TEST_F(Plot3d, Line3) {
    const Case cases[] = {
        // Two rows of plane coefficients make one record.
        {"line3([1 0 0; 0 1 0], [2; 3])", kOk, "16 -1 1 12 | S4 1 0 0 2 0 1 0 3\n"},
        {"line3([1 0 0; 0 1 0; 0 0 1; 1 1 1], [1; 2; 3; 4])", kOk,
         "16 -1 1 12 | S4 1 0 0 1 0 1 0 2\n16 -1 2 12 | S4 0 0 1 3 1 1 1 4\n"},
        // A single row: the second plane is all zeros.
        {"line3([1 0 0], 5)", kOk, "16 -1 1 12 | S4 1 0 0 5 0 0 0 0\n"},
        // Point (1, 1, 1) and direction (1, 2, 0): 2x - y = 1 and -2z = -2.
        {"line3([1 2 0], [1 1 1])", kOk, "16 -1 1 12 | S4 2 -1 0 1 0 0 -2 -2\n"},
        // Direction along z: y = 2 and -x = -1.
        {"line3([0 0 1], [1 2 3])", kOk, "16 -1 1 12 | S4 0 1 -0 2 -1 0 0 -1\n"},
        {"line3([1 0 0; 0 1 0; 0 0 1], [1; 2; 3])", kBadSize, nullptr},
        {"line3([1 0 0; 0 1 0], [1 2 3; 4 5 6])", kBadSize, nullptr},
        {"line3([1 0], 1)", kBadSize, nullptr},
        {"line3([1 0 0; 0 1 0], [1; 2; 3])", kIncompSize, nullptr},
    };
    runCases(cases, std::size(cases));
    ASSERT_EQ(run("line3([1 0 0; 0 1 0], [2; 3])"), kOk);
    EXPECT_EQ(axes().is3D, 0);
    EXPECT_GT(axes().xMin, axes().xMax);  // no limits taken
}

TEST_F(Plot3d, Plotpoly) {
    // A square pyramid's base and apex: flags 0x611 = front faces, z range,
    // faces in the computed colour, edges with the default style's line.
    const std::string xyz = "plotpoly([0 1 1 0 0], [0 0 1 1 0], [0 0 0 0 1], ";
    const std::string coords = "0 1 1 0 0 0 0 1 1 0 0 0 0 0 1 0 1";
    const std::string fan = xyz + "'fan')", strip = xyz + "'strip')";
    const std::string fanDump = "17 -1 1 34 | S8 1553 3 5 " + coords + " 3 0 1 2 0 2 3 0 3 4\n";
    const std::string stripDump = "17 -1 1 34 | S8 1553 3 5 " + coords + " 3 0 1 2 2 1 3 2 3 4\n";
    const std::string rows = xyz + "[1 2 5; 2 3 5], 'b*', 4)";
    const std::string rowsDump = "17 4 1 33 | S8 1558 3 5 " + coords + " 2 0 1 4 1 2 4\n";
    const std::string concave = xyz + "[1 2 3 4], '*')";
    const std::string concaveDump = "17 -1 1 32 | S8 1559 4 5 " + coords + " 1 0 1 2 3\n";
    const Case cases[] = {
        {fan.c_str(), kOk, fanDump.c_str()},
        {strip.c_str(), kOk, stripDump.c_str()},
        {rows.c_str(), kOk, rowsDump.c_str()},
        {concave.c_str(), kOk, concaveDump.c_str()},
        // One value per vertex; three vertices with a 1-by-3 colour: one RGB
        // triple; one value for all.
        {"plotpoly([0 1 0 0], [0 0 1 0], [0 0 0 1], [5 6 7 8], [1 2 3])", kOk,
         "17 -1 1 30 | S8 1569 3 4 0 1 0 0 0 0 1 0 0 0 0 1 5 6 7 8 1 0 1 2\n"},
        {"plotpoly([0 1 0], [0 0 1], [0 0 0], [1 0 0], [1 2 3])", kOk,
         "17 -1 1 26 | S8 1729 3 3 0 1 0 0 0 1 0 0 0 1 0 0 1 0 1 2\n"},
        {"plotpoly([0 1 0 0], [0 0 1 0], [0 0 0 1], 0.5, [1 2 3])", kOk,
         "17 -1 1 27 | S8 1697 3 4 0 1 0 0 0 0 1 0 0 0 0 1 0.5 1 0 1 2\n"},
        // An n-by-3 colour matrix is read column by column.
        {"plotpoly([0 1 0 0], [0 0 1 0], [0 0 0 1], [1 2 3; 4 5 6; 7 8 9; 10 11 12], [1 2 3])", kOk,
         "17 -1 1 38 | S8 1601 3 4 0 1 0 0 0 0 1 0 0 0 0 1 1 4 7 10 2 5 8 11 3 6 9 12 1 0 1 2\n"},
        // A filled style without colour fills the faces with its own
        // colour (0x800); its line, when it has one, draws the edges (0x200).
        {"plotpoly([0 1 0], [0 0 1], [0 0 0], [1 2 3], Fill=true)", kOk,
         "17 -1 1 25 | S8 2577 3 3 0 1 0 0 0 1 0 0 0 0 0 1 0 1 2\n"},
        {"plotpoly([0 1 0], [0 0 1], [0 0 0], [1 2 3], 'f', Fill=true, Color=[1 0 0], LineStyle=' ')", kOk,
         "17 -1 1 25 | S8 2065 3 3 0 1 0 0 0 1 0 0 0 0 0 1 0 1 2\n"},
        {"plotpoly([0 1 0], [0 0 1], [0 0 0], [0 1 3])", kIndexOutOfRange, nullptr},
        {"plotpoly([0 1 0], [0 0 1], [0 0 0], [1 1.5 2])", kNonIntegerIndex, nullptr},
        {"plotpoly([0 1 0], [0 0 1], [0 0 0], [1 2 4])", kIndexOutOfRange, nullptr},
        {"plotpoly([0 1 0], [0 0 1], [0 0 0], [1 2])", kBadSize, nullptr},
        {"plotpoly([0 1 0], [0 0 1], [0 0 0], [1 2 3], 'q')", kUnknownOpt, nullptr},
        {"plotpoly([0 1 0], [0 0 1], [0 0 0], 'zig')", kUnknownOpt, nullptr},
        {"plotpoly([0 1 0], [0 0 1], [0 0], 'fan')", kIncompSize, nullptr},
        {"plotpoly([0 1 0], [0 0 1], [0 0 0], [1 2], [1 2 3])", kIncompSize, nullptr},
    };
    runCases(cases, std::size(cases));
}

TEST_F(Plot3d, MeshAndSurf) {
    const Case cases[] = {
        // Flags 0x113: both sides, z range, edges in the computed colour.
        {"mesh([1 2; 3 4])", kOk, "17 -1 1 29 | S8 275 4 4 1 2 1 2 1 1 2 2 1 2 3 4 1 4 1 0 1 3 2\n"},
        // surf with one colour value: 0x4A3 (faces in the computed colour).
        {"surf([1 2; 3 4], 5)", kOk, "17 -1 1 28 | S8 1187 4 4 1 2 1 2 1 1 2 2 1 2 3 4 5 1 0 1 3 2\n"},
        // Vector x and y repeat across rows and columns; back faces only.
        {"surf([10 20], [30 40 50], [1 2; 3 4; 5 6], 'b')", kOk,
         "17 -1 1 37 | S8 1042 4 6 10 20 10 20 10 20 30 30 40 40 50 50 1 2 3 4 5 6 1 6 2 0 1 3 2 2 3 5 4\n"},
        // With a style: mesh edges take its line (0x213), surf faces its fill.
        {"mesh([1 2; 3 4], 'f', 'r', 3)", kOk,
         "17 3 1 29 | S8 529 4 4 1 2 1 2 1 1 2 2 1 2 3 4 1 4 1 0 1 3 2\n"},
        // Colours per vertex and RGB pages follow the vertex order.
        {"surf([1 2; 3 4], [10 20; 30 40])", kOk,
         "17 -1 1 31 | S8 1059 4 4 1 2 1 2 1 1 2 2 1 2 3 4 10 20 30 40 1 0 1 3 2\n"},
        {"surf([1 2; 3 4], cat(3, [1 2; 3 4], [5 6; 7 8], [9 10; 11 12]))", kOk,
         "17 -1 1 39 | S8 1091 4 4 1 2 1 2 1 1 2 2 1 2 3 4 1 2 3 4 5 6 7 8 9 10 11 12 1 0 1 3 2\n"},
        {"surf([1 2; 3 4], Fill=true)", kOk,
         "17 -1 1 29 | S8 2067 4 4 1 2 1 2 1 1 2 2 1 2 3 4 1 4 1 0 1 3 2\n"},
        {"surf([1 2; 3 4], LineWidth=2)", kOk,
         "17 -1 1 29 | S8 1555 4 4 1 2 1 2 1 1 2 2 1 2 3 4 1 4 1 0 1 3 2\n"},
        {"mesh([1 2 3])", kOk, nullptr},
        {"mesh([1 2; 3 4], 'q')", kUnknownOpt, nullptr},
        {"mesh([1 2; 3 4], [1 2 3])", kIncompSize, nullptr},
        {"mesh([1 2; 3 4], ones(2, 2, 2))", kBadSize, nullptr},
        {"mesh([1 2], [1 2 3], [1 2; 3 4])", kIncompSize, nullptr},
    };
    runCases(cases, std::size(cases));
    ASSERT_EQ(run("surf([1 2; 3 4], ones(2, 2, 3) / 2)"), kOk);
    EXPECT_EQ(axes().is3D, 1);
    EXPECT_EQ(axes().zMax, 4.0);
}

TEST_F(Plot3d, LinesTooManyForTheListWriteNothing) {
    ASSERT_EQ(run("mesh([1 2; 3 4])"), kOk);
    const int64_t used = host.block()->recording.used;
    // A column of x and a row of z span lines x points: each line takes
    // 13 + 3 x 1000 words; the call writes all of them or none.
    const int64_t lines = (host.block()->recording.capacity - used) / 3013 + 1;
    EXPECT_EQ(run("plot3(zeros(" + std::to_string(lines) + ", 1), 0, zeros(1, 1000))"), kHxPlotOverflow);
    EXPECT_EQ(host.block()->recording.used, used);
}

TEST_F(Plot3d, MeshOfOneRowWritesNothing) {
    ASSERT_EQ(run("mesh([1 2 3])"), kOk);
    EXPECT_EQ(host.block()->recording.used, 0);
}

TEST_F(Plot3d, LightsMaterialAndSensors) {
    const Case cases[] = {
        {"lightangle([0 pi/2], [0 0])", kOk, "19 -1 -1 12 | 1 0 0 1 1 1 6.123233995736766e-17 1 0 1 1 1\n"},
        {"lightangle(0, pi/2, [1; 0.5; 0])", kOk, "19 -1 -1 6 | 6.123233995736766e-17 0 1 1 0.5 0\n"},
        {"lightangle([], [])", kOk, "19 -1 -1 0 |\n"},
        {"lightangle(0, 0, [2 0 0])", kOutOfRangeArg, nullptr},
        {"lightangle([0 1], 0)", kIncompSize, nullptr},
        {"lightangle(0, 0, [1 1])", kBadSize, nullptr},
        {"lightangle([0 1], [0 0], eye(3))", kIncompSize, nullptr},
        {"material(0.3)", kOk, "18 -1 -1 5 | 0.3 0.8 1 3 1\n"},
        {"material([0.1 0.2 0.3 0.4 0.5 0.6])", kBadSize, nullptr},
        {"sensor3('s', [1 2 3], 7)", kOk, "20 7 0 5 | 115 3 1 2 3\n"},
        {"sensor3('s', [1 2 3], 'point', [1 2 3 4 5 6], 9)", kOk,
         "20 9 0 5 | 115 1 1 2 3\n20 9 0 8 | 112 2 1 2 3 4 5 6\n"},
        {"sensor3('q', [1 2 3], 1)", kUnknownOpt, nullptr},
        {"sensor3('p', [1 2 3], 1)", kBadSize, nullptr},
    };
    runCases(cases, std::size(cases));
}

TEST_F(Plot3d, CameraNeedsAFigure) {
    EXPECT_EQ(run("campos([1 2 3])"), kBadContext);
    EXPECT_EQ(run("camzoom(2)"), kBadContext);
    EXPECT_EQ(host.block()->recording.owner, -1);  // no figure was created
}

TEST_F(Plot3d, CameraPositionAutoAndManual) {
    ASSERT_EQ(run("mesh([1 2; 3 4])"), kOk);
    ASSERT_EQ(run("campos"), kOk);
    const double p0[3] = {axes().viewpoint[0], axes().viewpoint[1], axes().viewpoint[2]};
    ASSERT_EQ(run("campos([1 2 3])"), kOk);
    EXPECT_EQ(axes().cameraAutoFlags & kCameraAutoViewpoint, 0u);
    EXPECT_EQ(axes().viewpoint[1], 2.0);
    ASSERT_EQ(run("campos('auto')"), kOk);
    EXPECT_NE(axes().cameraAutoFlags & kCameraAutoViewpoint, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(axes().viewpoint[i], p0[i]);
    ASSERT_EQ(run("campos('manual')"), kOk);
    EXPECT_EQ(axes().cameraAutoFlags & kCameraAutoViewpoint, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(axes().viewpoint[i], p0[i]);
    EXPECT_EQ(run("campos([1 2])"), kBadSize);
    EXPECT_EQ(run("campos('sideways')"), kUnknownOpt);
    // The target and the up vector share the routine.
    ASSERT_EQ(run("camtarget([0.5 0.5 0.5])"), kOk);
    EXPECT_EQ(axes().target[0], 0.5);
    EXPECT_EQ(axes().cameraAutoFlags & kCameraAutoTarget, 0u);
}

TEST_F(Plot3d, CameraZoomAndProjection) {
    ASSERT_EQ(run("mesh([1 2; 3 4])"), kOk);
    ASSERT_EQ(run("camzoom(2)"), kOk);
    ASSERT_EQ(run("camzoom(2)"), kOk);
    EXPECT_EQ(axes().zoomFactor, 4.0);
    EXPECT_EQ(axes().cameraAutoFlags & kCameraAutoViewAngle, 0u);
    ASSERT_EQ(run("camproj('p')"), kOk);
    EXPECT_EQ(axes().orthographic, 0);
    EXPECT_EQ(run("camproj('sideways')"), kUnknownOpt);
    ASSERT_EQ(run("camproj('orthographic')"), kOk);
    EXPECT_EQ(axes().orthographic, 1);
    EXPECT_EQ(run("camdolly([1 2])"), kBadSize);
}

TEST_F(Plot3d, CameraOutputs) {
    ASSERT_EQ(run("mesh([1 2; 3 4])"), kOk);
    // The member as a column; the projection's name; the view angle (0 in
    // an orthographic view).
    EXPECT_EQ(run("p = camup; if ~isequal(p, [0; 0; 1]), error('up'); end"), kOk);
    EXPECT_EQ(run("if ~strcmp(camproj, 'orthographic'), error('proj'); end"), kOk);
    EXPECT_EQ(run("if camva ~= 0, error('angle'); end"), kOk);
    EXPECT_EQ(run("q = camproj('p'); if ~strcmp(q, 'perspective'), error('proj'); end"), kOk);
    EXPECT_EQ(run("if ~(camva > 0), error('angle'); end"), kOk);
    EXPECT_EQ(run("if ~isequal(campos([4 5 6]), [4; 5; 6]), error('pos'); end"), kOk);
    EXPECT_NE(run("if camva ~= 0, error('angle'); end"), kOk);  // the checks can fail
}

}  // namespace
}  // namespace kvx
