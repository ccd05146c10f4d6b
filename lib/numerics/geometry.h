// Computational-geometry kernels: circumspheres by a least-squares solve,
// Delaunay triangulation by incremental insertion inside an enclosing
// simplex (Bowyer-Watson), point location by barycentric coordinates, and
// the angular order of a planar Voronoi cell. Points are the rows of a
// row-major matrix (point i at points + i * d). The kernels work in caller
// storage (free data-stack space in the built-ins) and never allocate.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// Scratch cells of computeCircumsphere in d dimensions.
int64_t circumsphereScratchCells(int32_t d);

// The circumcenter of the simplex whose d + 1 vertices are the given point
// indices: the least-squares solution z of (P_i - P_j) . z = (|P_i|^2 -
// |P_j|^2) / 2 over all vertex pairs i before j, through the singular value
// decomposition with the singular values at or below d (d sigma_max)
// 1.1102230246251565e-12 left out. radius2 (may be null) receives
// |z - P_(first vertex)|^2.
void computeCircumsphere(const double* points, int32_t d, const int32_t* vertices, double* center, double* radius2,
                         double* scratch);

// The simplices a triangulation in d dimensions has room for in `bytes` of
// scratch: (bytes - 8 w - 8) / (16 d + 12), w doubles being set aside for
// the circumsphere solver.
int64_t delaunayCapacity(int64_t bytes, int32_t d);

// A finished triangulation, packed at the far end of the scratch it was
// built in (the rest of the scratch is free again).
struct DelaunayResult {
    int32_t count = 0;                  // simplices
    const int32_t* vertices = nullptr;  // count rows of d + 1 zero-based point indices, ascending
    const double* centers = nullptr;    // count rows of d circumcenter coordinates
    const uint8_t* hull = nullptr;      // m flags: the point belonged to a simplex with an enclosing vertex
    int64_t packedBytes = 0;            // bytes of the three at the end of the scratch
};

// The Delaunay triangulation of the m points (m >= 1). `points` has room for
// m + d + 1 rows; rows m .. m + d receive the enclosing simplex (up to 8
// dimensions, the directions of its vertices, which stand for points
// infinitely far out). `scratch` (8-aligned, `bytes` a multiple of 8) holds
// the simplex and face lists. Simplices list their vertices in insertion
// order (the enclosing simplex's vertices first), so faces compare element
// by element and the simplices left at the end list their points in
// ascending order. Up to 8 dimensions the in-sphere test is exact and a
// point on a circumsphere is decided by a symbolic tie-break applied alike
// to every simplex, so the simplices tile the points' convex hull, none of
// them flat (points in a lower-dimensional flat make none); beyond, the
// test compares floating-point distances and a point exactly on a
// circumsphere keeps that simplex. A point inside no circumsphere, equal
// to a point inserted before (a repeated point), or with a coordinate that
// is infinite or NaN makes no simplex; the last kind is no hull point and
// does not size the enclosing simplex either. 0, 3
// when the lists outgrow the scratch (or leave the exact test no room), or
// 501 when the user break (polled once per point, when ctx is given) is
// seen.
int32_t triangulateDelaunay(double* points, int32_t m, int32_t d, void* scratch, int64_t bytes, EngineContext* ctx,
                            DelaunayResult* out);

// Working cells of locatePoints in d dimensions: the edge matrix, its
// inverse and their row sums, and up to 10 dimensions 128 2^d + 2048 bytes
// for the exact tests.
int64_t locateWorkCells(int32_t d);

// For each of the q query points (rows of d), the first of the t simplices
// (rows of d + 1 zero-based point indices) that contains it, or -1. The
// barycentric coordinates are taken from the simplex's first vertex v0:
// lambda_1..d = E^-1 (x - v0), E the matrix of the edges v_i - v0 (inverted
// once per simplex), lambda_0 = 1 - their sum, so they do not depend on
// where the points sit. A query counts when its computed coordinates, with
// a bound on their rounding error (from the residual of the computed
// inverse), all certainly lie within [0, 1] up to 1e-12, and does not when
// one certainly lies outside that. Up to 10 dimensions the open cases are
// decided exactly, by the signs of the determinants with one vertex
// replaced by the query against the simplex's orientation: a query in the
// closed simplex (on a face, at a vertex) is never lost to rounding; beyond
// 10 the computed coordinates decide. A flat simplex (orientation 0; beyond
// 10 dimensions, an edge matrix without a finite inverse), a simplex or a
// query with an infinite or NaN coordinate take part in nothing; an exact
// test that outgrows its working storage counts the query as outside. A
// bounding-box test, widened by the slack, rejects most queries at once.
// bary (q rows of d + 1, may be null) receives the coordinates of the
// queries found: the computed ones where their bound is below 2^-44, else
// (and when decided exactly) the ratios of the exact determinants, 0 where
// the exact one is 0; a query equal to a vertex gets that vertex's unit
// vector.
// False when a cancel request stopped the search.
bool locatePoints(const double* points, int32_t d, const int32_t* simplices, int32_t t, const double* queries,
                  int64_t q, int32_t* found, double* bary, double* work);

// Orders the n entries of a planar Voronoi cell (1-based rows of V: row 1
// the vertex at infinity, row r >= 2 the circumcenter centers[r - 2]) by
// the angle of each vertex seen from (px, py), in [0, 2 pi); the vertex at
// infinity then goes into the first gap of pi or more between two
// neighbours, or stays last. keys has room for n doubles.
void orderVoronoiCell(double* cell, int32_t n, const double* centers, double px, double py, double* keys);

}  // namespace kvx
