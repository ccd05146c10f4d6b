// The polygon-mesh plot built-ins: plotpoly (polygons given by vertex
// numbers, or a triangle strip or fan), mesh and surf (the quadrilaterals
// of a grid). Each writes one polygon record (kind 17) to the current
// subplot, marks the subplot as 3-D and widens its automatic limits; none
// returns a value. plot3 and line3 share the workers of plot and line
// (plot2d.h, data word 1).
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinPlotpoly(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// mesh and surf: the data word is 1 for surf.
int32_t builtinMesh(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// Polygon flags (word 12 of a polygon record).
enum PolygonFlag : uint32_t {
    kPolygonFront = 0x01,
    kPolygonBack = 0x02,
    kPolygonConcave = 0x04,
    kPolygonZRange = 0x10,       // no colour data: zmin and zmax follow
    kPolygonColourValues = 0x20, // one colour value per vertex
    kPolygonColourRgb = 0x40,    // red, green and blue planes
    kPolygonColourOne = 0x80,    // one colour for the whole record
    kPolygonEdgesColoured = 0x100,
    kPolygonEdgesStyled = 0x200,
    kPolygonFacesColoured = 0x400,
    kPolygonFacesStyled = 0x800,
};

}  // namespace kvx
