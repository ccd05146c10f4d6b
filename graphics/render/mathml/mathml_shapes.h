// The drawn shapes of the MathML renderer's drawing pass. Coordinates are
// absolute, y upwards; every routine answers the drawing callback's success.
#pragma once
#include "graphics/render/mathml/mathml.h"

namespace kvx {

struct MathmlShapeStyle {
    const MathmlContext* context;
    int32_t lineCode;  // the node's script level, 1000 for debug lines
    std::optional<MathmlColour> colour;
};

// 0.1 em from an extent of 2 em on, 0.005 em below 0.1 em, else 5 %.
double mathmlStrokeThickness(double em, double extent);

bool mathmlDrawPolyline(const MathmlShapeStyle& s, const double* xs, const double* ys, int32_t n, bool filled);
// Point 0, then three control points per cubic segment (at most 7); without
// a curve callback each segment becomes 15 polyline points.
bool mathmlDrawCurve(const MathmlShapeStyle& s, const double* xs, const double* ys, int32_t n, bool filled);

// A fence character over bottom..top at y (stretchy "false": y +- 0.5 em).
bool mathmlDrawFence(const MathmlShapeStyle& s, int32_t stretchy, char16_t c, double x, double y, double bottom,
                     double top, double em);
// An accent or over/under symbol across x..x + width at y.
bool mathmlDrawAccent(const MathmlShapeStyle& s, int32_t stretchy, char16_t c, double x, double width, double y,
                      double em);
// A large operator in its box; other characters are drawn as `text`.
bool mathmlDrawLargeOperator(const MathmlShapeStyle& s, char16_t c, const void* text, int32_t length, double x,
                             double w, double y, double bottom, double top, double em);
// The radical sign around a base box (absolute), with the base's em.
bool mathmlDrawRadical(const MathmlShapeStyle& s, const MathmlBox& base, double em, double thickness);

}  // namespace kvx
