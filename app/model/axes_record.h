// The axes state record, the axes part of every subplot record: limits and limit modes, pixel
// rectangles, margins and the font units they count in, the 2-D transform,
// scale kinds, plot options, the 3-D camera, title and axis labels, legend
// position and the scale-overview rectangle. A plain record inside the
// instance records of the memory block, stored in packages byte for byte:
// no pointers, fixed-width fields, natural alignment (1096 bytes).
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvx {

// Limit modes of an axis; a slider drag in a panel of controls adds
// kLimitSliderDrag to the x (or y) mode.
enum LimitMode : int32_t {
    kLimitNone = 0,       // no data yet
    kLimitAutomatic = 1,  // widened from data
    kLimitGiven = 2,      // given for the current drawing
    kLimitLocked = 3,     // zoomed, panned or fixed
    kLimitSliderDrag = 0x40,
};

// scaleFlags bits.
enum ScaleFlag : uint32_t {
    kScaleXLog = 0x01,
    kScaleYLog = 0x02,
    kScaleXDb = 0x08,
    kScaleYDb = 0x10,
    kScaleEqual = 0x40,
    kScaleAltYLog = 0x80,
    kScaleAltYDb = 0x100,
    kScalePixel = 0x200,
    kScaleXLogMask = 0x09,     // the x axis uses the logarithmic transform
    kScaleYLogMask = 0x12,     // the y axis
    kScaleAltYLogMask = 0x180, // the alternative y axis
};

// optionFlags bits.
enum AxesOption : uint32_t {
    kOptionXTicks = 0x02,
    kOptionXGrid = 0x04,
    kOptionXCustomTicks = 0x10,
    kOptionYTicks = 0x40,
    kOptionYGrid = 0x80,
    kOptionYCustomTicks = 0x200,
    kOptionZTicks = 0x800,
    kOptionZGrid = 0x1000,
    kOptionZCustomTicks = 0x4000,
    kOptionGridNone = 0x10000,
    kOptionGrid = 0x20000,
    kOptionFullGrid = 0x40000,
    kOptionGridKinds = 0x70000,
    kOptionFrame = 0x80000,
    kOptionLabel = 0x100000,
    kOptionLegend = 0x200000,
    kOptionLegendLeft = 0x400000,
    kOptionLegendBottom = 0x800000,
    kOptionLegendCorner = 0xc00000,
    kOptionMargin = 0x1000000,
    kOptionMath = 0x2000000,
    kDefaultAxesOptions = 0x1382d6b,
};

// cameraAutoFlags bits.
enum CameraAutoFlag : uint32_t {
    kCameraAutoTarget = 0x01,
    kCameraAutoViewpoint = 0x02,
    kCameraAutoUp = 0x04,
    kCameraAutoViewAngle = 0x08,
    kCameraFill3d = 0x10,
    kCameraAutoAll = 0x0f,
};

// layoutStatus bits.
enum AxesLayoutStatus : uint32_t {
    kLayoutMarginsDropped = 0x1,  // no title is drawn
    kLayoutPlotEmpty = 0x2,       // only the title is drawn
};

constexpr int32_t kAxesTextBytes = 128;  // title and packed axis labels

struct AxesState {
    uint8_t transformValid;  // the x limits are defined and the transform computed
    uint8_t pad0[3];
    // Limit modes (LimitMode). In a panel of controls yLimitMode, yMax and
    // yOffset hold the vertical scroll state, largest offset and offset.
    int32_t xLimitMode, yLimitMode, zLimitMode, altYLimitMode;
    uint8_t pad1[4];
    double xMin, yMin, zMin, altYMin;  // a lower limit above the upper: no limits yet
    double xMax, yMax, zMax, altYMax;
    // The slider being dragged in this subplot and the range frozen at the
    // press; valid while the slider-drag bit of a limit mode is set.
    int32_t dragSliderId, dragSliderIndex;
    double dragSliderMin, dragSliderMax;
    double xMinBase, yMinBase, zMinBase, altYMinBase;  // restored before each redraw
    double xMaxBase, yMaxBase, zMaxBase, altYMaxBase;
    double plotLeft, plotRight, plotTop, plotBottom;      // pixels: outer less margins
    double outerLeft, outerRight, outerTop, outerBottom;  // as last laid out
    // Margins in font units: left and right in tickUnitX, top in
    // titleUnitY, bottom in the larger of tickUnitY and labelUnitY.
    double marginLeft, marginRight, marginTop, marginBottom;
    double labelMarginLeft, labelMarginBottom;  // in labelUnitX and labelUnitY; 0 none
    double zoomMinRangeX, zoomMinRangeY;  // 0.05 x the range at the first zoom
    double zoomMaxRangeX, zoomMaxRangeY;  // 20 x that range
    uint8_t zoomRangeXSet, zoomRangeYSet;
    uint8_t marginsStale;     // fonts must be measured and margins set again
    uint8_t optionsFixed;     // plot options cannot be changed, "lock" does not lock
    uint8_t altScalePresent;  // the subplot has an alternative y scale
    uint8_t symmetricMargin;  // the right margin is made as wide as the left one
    uint8_t pad2[2];
    double tickUnitX, tickUnitY;    // width and line height of "0" in the tick font
    double labelUnitX, labelUnitY;  // the same in the axis-label font
    double titleUnitY;              // line height of "0" in the title font
    // pixel = offset + scale x value (ln value on logarithmic axes); in 3-D
    // the projection centre and the pixel scale.
    double xOffset, xScale;
    double yOffset, yScale;
    double altYOffset, altYScale;
    uint32_t scaleFlags;    // ScaleFlag bits
    uint32_t layoutStatus;  // AxesLayoutStatus bits
    uint8_t is3D;
    uint8_t pad3[3];
    uint32_t cameraAutoFlags;  // CameraAutoFlag bits
    double viewpoint[3];       // aspect-normalised data units; a direction when orthographic
    double target[3];
    double upVector[3];
    uint8_t orthographic;
    uint8_t pad4[7];
    double zoomFactor;
    uint8_t autoAspect;  // the aspect follows from the limits
    uint8_t pad5[7];
    double aspect[3];
    double inverseAspect[3];
    double viewMatrix[16];  // row by row: right, up, view direction with offsets, then 0 0 0 1
    uint8_t polarPlot;
    uint8_t altYTarget;     // limits given for y go to the alternative axis
    uint8_t altYActive;     // conversions use the alternative y transform
    uint8_t altYRightAxis;  // the alternative axis is drawn on the right
    uint32_t scaleKindMask; // the mask last passed to setScaleKind
    double tickScaleFactor[3];
    double minTickSpacing;  // pixels
    double majorTickLength, minorTickLength;
    uint32_t optionAvailability;  // option bits the content made selectable
    uint32_t optionFlags;         // AxesOption bits
    uint8_t gridOptionSet;
    uint8_t pad6[7];
    double legendX, legendY;  // pixels; -1e9 automatic
    char titleText[kAxesTextBytes];   // UTF-8; no NUL when 128 bytes long
    char axisLabels[kAxesTextBytes];  // x, y and z labels, each NUL-terminated
    uint8_t overviewShown;
    uint8_t pad7[3];
    int32_t overviewLimitMode;
    double overviewXMin, overviewXMax, overviewYMin, overviewYMax;
    uint8_t scaleInitialized;  // 0 until the first setScaleKind
    uint8_t pad8[7];
};
static_assert(sizeof(AxesState) == 1096, "AxesState layout");
static_assert(alignof(AxesState) == 8, "AxesState alignment");
static_assert(offsetof(AxesState, xLimitMode) == 4);
static_assert(offsetof(AxesState, xMin) == 24);
static_assert(offsetof(AxesState, dragSliderId) == 88);
static_assert(offsetof(AxesState, dragSliderMin) == 96);
static_assert(offsetof(AxesState, plotLeft) == 176);
static_assert(offsetof(AxesState, zoomRangeXSet) == 320);
static_assert(offsetof(AxesState, marginsStale) == 322);
static_assert(offsetof(AxesState, optionsFixed) == 323);
static_assert(offsetof(AxesState, altScalePresent) == 324);
static_assert(offsetof(AxesState, symmetricMargin) == 325);
static_assert(offsetof(AxesState, tickUnitX) == 328);
static_assert(offsetof(AxesState, xOffset) == 368);
static_assert(offsetof(AxesState, scaleFlags) == 416);
static_assert(offsetof(AxesState, viewpoint) == 432);
static_assert(offsetof(AxesState, zoomFactor) == 512);
static_assert(offsetof(AxesState, viewMatrix) == 576);
static_assert(offsetof(AxesState, polarPlot) == 704);
static_assert(offsetof(AxesState, optionFlags) == 764);
static_assert(offsetof(AxesState, legendX) == 776);
static_assert(offsetof(AxesState, titleText) == 792);
static_assert(offsetof(AxesState, axisLabels) == 920);
static_assert(offsetof(AxesState, overviewShown) == 1048);
static_assert(offsetof(AxesState, overviewXMin) == 1056);
static_assert(offsetof(AxesState, scaleInitialized) == 1088);

}  // namespace kvx
