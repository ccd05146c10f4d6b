/*
 * Turns the records of a 3-D subplot into scene primitives and draws them back once the scene list
 * has sorted them. begin places a scene list in the scratch area. addRecord, called once per
 * record, converts coordinates to pixels and adds points, segments and triangles whose source is
 * the record's list index. draw hands the list to drawSceneList, which calls drawScenePoint,
 * drawSceneSegment and drawSceneTriangle; these re-read the source record for style, text,
 * lighting and colour. listBase_, work_ and driver_ are set by addRecord and read by those
 * callbacks, so draw must follow the addRecord calls for the same list.
 */
#include "graphics/render/scene/record_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/record_words.h"
#include "graphics/render/paint_control.h"
#include "graphics/render/plot_style.h"
#include "graphics/render/render_kinds.h"

namespace kvx {

namespace {

constexpr uint32_t kScaleZLogMask = 0x04 | 0x20;  // scale flags that make the stem base z = 1

// Polygon record flags (kind 17).
enum PolygonFlags : uint32_t {
    // kPolyFront and kPolyBack go to every triangle as its front and back switches; kPolyConcave
    // selects ear cutting instead of a fan.
    kPolyFront = 0x01,
    kPolyBack = 0x02,
    kPolyConcave = 0x04,
    // kPolyZRange adds two words, zMin and zMax, after the colour words; they normalise the mean z
    // of a polygon before the colour map.
    kPolyZRange = 0x10,
    kPolyValues = 0x20,
    // kPolyValues stores one colour-map value per vertex and kPolyRgb stores three planes; with
    // kPolySingleColour each shrinks to one value or one triplet for the whole record.
    kPolyRgb = 0x40,
    kPolySingleColour = 0x80,
    // The Computed bits draw edges or faces in the lit, mapped colour, and the Styled bits draw
    // them in the record's own style.
    kPolyEdgesComputed = 0x100,
    kPolyEdgesStyled = 0x200,
    kPolyFacesComputed = 0x400,
    kPolyFacesStyled = 0x800,
};

// The parts of a kind-17 record, every count checked against its n.
struct PolygonRecord {
    // Layout: flags in word 12, q in word 13, v in word 14, then the x, y and z planes of v words
    // each, the colour words, the optional z range, a polygon count and the packed vertex numbers.
    uint32_t flags = 0;
    int64_t q = 0;  // vertices per polygon
    int64_t v = 0;  // vertex count
    const double* x = nullptr;
    const double* y = nullptr;
    const double* z = nullptr;
    const double* colours = nullptr;  // values or red, green, blue planes
    double zMin = 0, zMax = 0;
    int64_t p = 0;  // polygon count
    const double* indices = nullptr;

    // Vertex number k of polygon i: two int32 per word, the first in the low half.
    int32_t index(int64_t i, int64_t k) const {
        // Example: with q = 3, vertex 2 of polygon 1 has at = 5, so it is the second int32 of word
        // 2. memcpy reads the halves without aliasing the double.
        const int64_t at = i * q + k;
        int32_t pair[2];
        std::memcpy(pair, indices + at / 2, sizeof pair);
        return pair[at % 2];
    }
};

bool readPolygonRecord(const RecordRef& r, PolygonRecord* out) {
    // Records shorter than 11 words cannot hold the three header words at 12 to 14, so they are
    // rejected.
    if (r.n < 11) return false;
    const double* w = r.w;
    const int64_t words = r.words();
    PolygonRecord p;
    p.flags = static_cast<uint32_t>(storedInt32(w[12]));
    p.q = recordCount(w[13], std::numeric_limits<int32_t>::max());
    // The limit keeps the three coordinate planes inside the record; a negative result from
    // recordCount rejects it.
    p.v = recordCount(w[14], (words - 15) / 3);
    if (p.q < 0 || p.v < 0) return false;
    p.x = w + 15;
    p.y = p.x + p.v;
    p.z = p.y + p.v;
    int64_t at = 15 + 3 * p.v;
    const bool single = (p.flags & kPolySingleColour) != 0;
    int64_t colourWords = 0;
    // Example: with v = 4 and both kPolyValues and kPolyRgb set but not single, the colour words
    // are 4 + 12 = 16.
    if (p.flags & kPolyValues) colourWords += single ? 1 : p.v;
    if (p.flags & kPolyRgb) colourWords += single ? 3 : 3 * p.v;
    p.colours = w + at;
    at += colourWords;
    if (p.flags & kPolyZRange) {
        if (at + 2 > words) return false;
        p.zMin = w[at];
        p.zMax = w[at + 1];
        at += 2;
    }
    // This check also rejects colour words that run past the record, because at has already moved
    // beyond them.
    if (at >= words) return false;
    // room counts the int32 halves after the count word. With words = 40 and at = 30 it is 18, so
    // with q = 3 at most 6 polygons pass; q = 0 uses room directly to avoid dividing by zero.
    const int64_t room = (words - at - 1) * 2;
    p.p = recordCount(w[at], p.q == 0 ? room : room / p.q);
    if (p.p < 0) return false;
    p.indices = w + at + 1;
    *out = p;
    return true;
}

bool finitePoint(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// Source and extra fields of primitives are int32, and any index outside 0..INT32_MAX becomes -1.
int32_t clampIndex(int64_t i) {
    return i >= 0 && i <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(i) : -1;
}

PlotStyle recordStyle(const RecordRef& r) {
    // Line-of-planes records keep only the short style and never draw markers, so addPolyline adds
    // no points for them.
    if (r.kind == kRecordLine3) {
        PlotStyle s = unpackPlotStyle(nullptr, r.w, 0, true);
        s.marker = 0;
        return s;
    }
    // Records with at least kFullStyleWords words unpack the full style (last argument false);
    // shorter records use the short form.
    return r.n >= kFullStyleWords ? unpackPlotStyle(nullptr, r.w, 0, false) : unpackPlotStyle(nullptr, r.w, 0, true);
}

// Turning angle at vertex k of the working outline (pixel space).
double turningAngle(const double* px, const double* py, const double* idx, int64_t count, int64_t k) {
    // idx holds vertex numbers as doubles, and a, b and c are the previous, current and next
    // vertices of the outline, wrapping around at both ends.
    const int64_t a = static_cast<int64_t>(idx[(k + count - 1) % count]);
    const int64_t b = static_cast<int64_t>(idx[k]);
    const int64_t c = static_cast<int64_t>(idx[(k + 1) % count]);
    const double dx1 = px[b] - px[a], dy1 = py[b] - py[a];
    const double dx2 = px[c] - px[b], dy2 = py[c] - py[b];
    // Signed angle between edges a→b and b→c, as atan2 of the cross and dot products. Example:
    // (0,0), (1,0), (1,1) gives cross 1, dot 0, so π/2.
    return std::atan2(dx1 * dy2 - dy1 * dx2, dx1 * dx2 + dy1 * dy2);
}

}  // namespace

bool RecordScene::begin(const AxesState& axes, ScratchArea area) {
    // Every per-drawing pointer is reset first, so a failed begin leaves list_ null and addRecord
    // and draw do nothing.
    list_ = nullptr;
    grown_.reset();
    lights_ = nullptr;
    map_ = nullptr;
    control_ = area.control;
    if (area.words == nullptr || area.count <= 0) return false;
    list_ = createSceneList(area.words, static_cast<size_t>(area.count) * sizeof(double),
                            axes.plotTop < axes.plotBottom);
    return list_ != nullptr;
}

bool RecordScene::growList(int64_t slots) {
    // The slot count is capped at INT32_MAX/2. Once capacity has reached the cap, the next request
    // is not larger, so growth stops.
    slots = std::min<int64_t>(slots, std::numeric_limits<int32_t>::max() / 2);
    if (slots <= list_->capacity) return false;
    const size_t bytes = sizeof(SceneList) + static_cast<size_t>(slots) * kSceneSlotBytes;
    if (control_ != nullptr && !control_->allows(static_cast<int64_t>(bytes))) return false;
    // bytes are rounded up to whole 8-byte words, and a failed allocation returns null instead of
    // throwing.
    std::unique_ptr<double[]> buffer(new (std::nothrow) double[(bytes + 7) / 8]);
    if (!buffer) return false;
    SceneList* grown = createSceneList(buffer.get(), bytes, list_->mirrored != 0);
    if (grown == nullptr) return false;
    // The primitives are copied before grown_ is reassigned, because the old list may live in the
    // previous grown_ buffer, which the move frees.
    std::memcpy(grown->items, list_->items, static_cast<size_t>(list_->count) * sizeof(ScenePrimitive));
    grown->count = list_->count;
    list_ = grown;
    grown_ = std::move(buffer);
    return true;
}

bool RecordScene::roomForOne() {
    if (list_->count < list_->capacity) return true;
    // A full list grows to twice its capacity plus 1024 slots, so 500 slots become 2024.
    if (growList(int64_t{list_->capacity} * 2 + 1024)) return true;
    if (control_ != nullptr) control_->noteOutOfMemory();
    return false;
}

// This is the scene list's cancel test while it draws; it is false without a control.
bool RecordScene::stopRequested() { return control_ != nullptr && control_->cancelled(1); }

RecordRef RecordScene::recordAt(int32_t source) const {
    RecordRef r{};
    // A primitive's source is the record's list index, so listBase_ (set by addRecord) must still
    // point at the same list when the callbacks run.
    r.w = listBase_ + source;
    r.start = source;
    r.kind = static_cast<int32_t>(r.w[0]);
    r.n = static_cast<int64_t>(r.w[3]);
    return r;
}

void RecordScene::addRecord(const AxesState& axes, const RecordRef& r, const PlotStyle& style, int64_t materialWord,
                            ScratchArea work, DrawingDriver& driver) {
    if (list_ == nullptr) return;
    // Recovers word 0 of the list from the record's address and start, so recordAt can find
    // records later from their source index alone.
    listBase_ = r.w - r.start;
    work_ = work;
    driver_ = &driver;
    // The material is a list index: drawSceneTriangle reads a value count just before it and then
    // ambient and diffuse from it.
    const int32_t material = clampIndex(materialWord);
    switch (r.kind) {
        case kRecordPlot:
        case kRecordResponse:
        case kRecordArea:
        case kRecordPlot3:
            addPointsAndLines(axes, r, style, material);
            break;
        case kRecordLine3:
            addLineOfPlanes(axes, r, material);
            break;
        case kRecordPolygons:
            // Polygons are only added when the driver can draw polylines, because their faces and
            // edges are drawn as polylines.
            if (driver.has(kOpPolyline)) addPolygons(axes, r, material);
            break;
        case kRecordText2D:
        case kRecordMath2D:
        case kRecordText3D:
        case kRecordMath3D:
            // A text also needs at least three scratch words, the work later handed to the math
            // drawer.
            if (driver.has(kOpDrawText) && work.count >= 3) addText(axes, r);
            break;
        default:
            break;
    }
}

void RecordScene::addPolyline(int32_t source, int32_t material, const double* x, const double* y,
                              const double* depth, int64_t n, const PlotStyle& style) {
    // Style characters below ' ' draw no line, so only markers are added.
    if (style.lineStyle >= ' ') {
        for (int64_t k = 1; k < n; ++k) {
            if (!roomForOne()) return;
            // Each segment carries k - 1, its first point, as its extra index, and each point
            // carries its own k.
            addSceneSegment(list_, source, material, clampIndex(k - 1), static_cast<float>(x[k - 1]),
                            static_cast<float>(y[k - 1]), static_cast<float>(depth[k - 1]), static_cast<float>(x[k]),
                            static_cast<float>(y[k]), static_cast<float>(depth[k]));
        }
    }
    if (style.marker != 0) {
        for (int64_t k = 0; k < n; ++k) {
            if (!roomForOne()) return;
            addScenePoint(list_, source, material, clampIndex(k), static_cast<float>(x[k]), static_cast<float>(y[k]),
                          static_cast<float>(depth[k]));
        }
    }
}

void RecordScene::addPointsAndLines(const AxesState& axes, const RecordRef& r, const PlotStyle& style,
                                    int32_t material) {
    if (r.n < 9) return;
    // Plot3 stores x, y and z planes of m words each from word 13; the other kinds store only x
    // and y, and pass a null z to dataToPixels.
    const int64_t per = r.kind == kRecordPlot3 ? 3 : 2;
    const int64_t m = recordCount(r.w[12], (r.words() - 13) / per);
    if (m < 0) return;
    double* px = scratchWords(work_, 3 * m);
    if (px == nullptr) return;
    double* py = px + m;
    double* pd = py + m;
    const double* x = r.w + 13;
    dataToPixels(&axes, x, x + m, per == 3 ? x + 2 * m : nullptr, m, px, py, pd);
    const int32_t source = clampIndex(r.start);
    const bool stems = (style.flags & kStyleStems) != 0;
    PlotStyle stemStyle = style;
    stemStyle.lineStyle = '_';
    const double baseZ = (axes.scaleFlags & kScaleZLogMask) ? 1 : 0;
    // Points whose pixel position is not finite split the data into runs drawn separately.
    // Example: finite, finite, not, finite gives the runs [0,2) and [3,4).
    for (int64_t i = 0; i < m;) {
        if (!finitePoint(px[i], py[i])) {
            ++i;
            continue;
        }
        int64_t end = i;
        while (end < m && finitePoint(px[end], py[end])) ++end;
        // Every point of a stem record adds a two-point polyline from its data x and y at baseZ to
        // the point itself, drawn with '_'.
        if (stems) {
            for (int64_t j = i; j < end; ++j) {
                double sx[2], sy[2], sd[2];
                dataToPixels(&axes, &x[j], &x[m + j], &baseZ, 1, &sx[0], &sy[0], &sd[0]);
                sx[1] = px[j], sy[1] = py[j], sd[1] = pd[j];
                addPolyline(source, material, sx, sy, sd, 2, stemStyle);
            }
        }
        addPolyline(source, material, px + i, py + i, pd + i, end - i, style);
        i = end;
    }
}

void RecordScene::addLineOfPlanes(const AxesState& axes, const RecordRef& r, int32_t material) {
    if (r.n < 12) return;
    double x[2], y[2], z[2];
    // lineOfPlanesEnds reads the record from word 8 and the axes; when it fails, nothing is added.
    if (!lineOfPlanesEnds(r.w + 8, axes, x, y, z)) return;
    double px[2], py[2], pd[2];
    dataToPixels(&axes, x, y, z, 2, px, py, pd);
    if (!finitePoint(px[0], py[0]) || !finitePoint(px[1], py[1])) return;
    addPolyline(clampIndex(r.start), material, px, py, pd, 2, recordStyle(r));
}

void RecordScene::addPolygons(const AxesState& axes, const RecordRef& r, int32_t material) {
    PolygonRecord poly;
    if (!readPolygonRecord(r, &poly)) return;
    const int64_t v = poly.v, q = poly.q;
    // Ear cutting only applies to four or more vertices, since a triangle needs no cutting.
    const bool ears = (poly.flags & kPolyConcave) != 0 && q >= 4;
    // The ears' working arrays follow the vertices (one word spare).
    double* px = scratchWords(work_, ears ? 3 * (v + 2 * q) + 1 : 3 * v);
    if (px == nullptr) return;
    double* py = px + v;
    double* pd = py + v;
    dataToPixels(&axes, poly.x, poly.y, poly.z, v, px, py, pd);
    const int32_t source = clampIndex(r.start);
    const bool front = (poly.flags & kPolyFront) != 0, back = (poly.flags & kPolyBack) != 0;
    // The bits mark polygon edges to outline: bit 0 is a→b, bit 1 is b→c and bit 2 is c→a.
    auto triangle = [&](int64_t polygon, int64_t a, int64_t b, int64_t c, uint32_t bits) {
        if (!roomForOne()) return;
        addSceneTriangle(list_, source, material, clampIndex(polygon), static_cast<float>(px[a]),
                         static_cast<float>(py[a]), static_cast<float>(pd[a]), static_cast<float>(px[b]),
                         static_cast<float>(py[b]), static_cast<float>(pd[b]), static_cast<float>(px[c]),
                         static_cast<float>(py[c]), static_cast<float>(pd[c]), front, back, bits);
    };
    for (int64_t i = 0; i < poly.p; ++i) {
        // Records with fewer than three vertices per polygon add no triangles.
        if (q < 3) return;
        // A record of millions of polygons stops on a cancel request.
        if ((i & 0xFFF) == 0 && control_ != nullptr && control_->cancelled(0x1000)) return;
        bool valid = true;
        for (int64_t k = 0; k < q && valid; ++k) {
            const int32_t n = poly.index(i, k);
            valid = n >= 0 && n < v;
        }
        if (!valid) continue;  // a bad vertex number skips the polygon
        if (!ears) {
            for (int64_t k = 2; k < q; ++k) {
                // Fan example with q = 5: (0,1,2) gets 0x03, (0,2,3) gets 0x02 and (0,3,4) gets
                // 0x06, so only the polygon's own edges are outlined, never the diagonals.
                const uint32_t bits = k == 2 ? (q == 3 ? 0x07u : 0x03u) : k == q - 1 ? 0x06u : 0x02u;
                triangle(i, poly.index(i, 0), poly.index(i, k - 1), poly.index(i, k), bits);
            }
            continue;
        }
        // The ears' arrays follow pd in scratch: vertex numbers, outline flags (edge k to k+1 is
        // an original edge) and turning angles.
        double* idx = pd + v;
        double* outlined = idx + q;
        double* angle = outlined + q;
        int64_t count = q;
        // total is the sum of turning angles, near +2π or -2π depending on winding. Multiplying by
        // it picks the vertex that turns most strongly with the winding.
        double total = 0;
        for (int64_t k = 0; k < q; ++k) {
            idx[k] = poly.index(i, k);
            outlined[k] = 1;
        }
        for (int64_t k = 0; k < q; ++k) {
            angle[k] = turningAngle(px, py, idx, count, k);
            total += angle[k];
        }
        while (count > 3) {
            int64_t best = -1;
            double bestValue = 0;
            for (int64_t k = 0; k < count; ++k) {
                const double value = angle[k] * total;
                if (value > bestValue) {
                    bestValue = value;
                    best = k;
                }
            }
            // The loop ends early when no vertex turns with the winding.
            if (best < 0) break;
            const int64_t prev = (best + count - 1) % count, next = (best + 1) % count;
            // The ear keeps the outline flags of its two polygon edges. The cut edge prev→next is
            // new, so prev loses its flag.
            const uint32_t bits = (outlined[prev] != 0 ? 0x01u : 0u) | (outlined[best] != 0 ? 0x02u : 0u);
            triangle(i, static_cast<int64_t>(idx[prev]), static_cast<int64_t>(idx[best]),
                     static_cast<int64_t>(idx[next]), bits);
            outlined[prev] = 0;
            for (int64_t k = best; k + 1 < count; ++k) {
                idx[k] = idx[k + 1];
                outlined[k] = outlined[k + 1];
                angle[k] = angle[k + 1];
            }
            --count;
            // After removal the neighbours move: with count 5 and best 4, count becomes 4, p2 = 3
            // and n2 = 0. Only their angles change; total is not recomputed.
            const int64_t p2 = best == 0 ? count - 1 : best - 1;
            const int64_t n2 = best % count;
            angle[p2] = turningAngle(px, py, idx, count, p2);
            angle[n2] = turningAngle(px, py, idx, count, n2);
        }
        const uint32_t bits = (outlined[0] != 0 ? 0x01u : 0u) | (outlined[1] != 0 ? 0x02u : 0u) |
                              (outlined[2] != 0 ? 0x04u : 0u);
        triangle(i, static_cast<int64_t>(idx[0]), static_cast<int64_t>(idx[1]), static_cast<int64_t>(idx[2]), bits);
    }
}

void RecordScene::addText(const AxesState& axes, const RecordRef& r) {
    const bool threeD = r.kind == kRecordText3D || r.kind == kRecordMath3D;
    // 3-D texts need one more word because they take z from word 6; 2-D texts lie at z = 0.
    if (r.n < (threeD ? 3 : 2)) return;
    const double z = threeD ? r.w[6] : 0;
    double x = 0, y = 0, d = 0;
    dataToPixels(&axes, &r.w[4], &r.w[5], &z, 1, &x, &y, &d);
    if (!roomForOne()) return;
    // A text is one point with material and extra 0, found again through its source in
    // drawScenePoint.
    addScenePoint(list_, clampIndex(r.start), 0, 0, static_cast<float>(x), static_cast<float>(y),
                  static_cast<float>(d));
}

void RecordScene::draw(const AxesState&, const RecordRef* lights, const ColourMap& map, DrawingDriver& driver) {
    if (list_ == nullptr) return;
    driver_ = &driver;
    lights_ = lights;
    map_ = &map;
    // Spare slots for the pieces of splits (none is no fault: the order is
    // then approximate where a split was refused).
    const int64_t spare = list_->count / 8 + 64;
    if (list_->capacity - list_->count < spare) growList(int64_t{list_->count} + 2 * spare);
    drawSceneList(list_, *this);
    // Clearing the list releases it, so a second draw or a later addRecord does nothing until
    // begin runs again.
    list_ = nullptr;
    grown_.reset();
}

void RecordScene::drawScenePoint(int32_t source, int32_t, int32_t, float x, float y, float) {
    const RecordRef r = recordAt(source);
    DrawingDriver& d = *driver_;
    switch (r.kind) {
        case kRecordPlot:
        case kRecordResponse:
        case kRecordArea:
        case kRecordPlot3: {
            const double px = x, py = y;
            // A data point is redrawn as a one-point polyline in the record's style, which draws
            // its marker.
            drawStyledPolyline(&px, &py, 1, recordStyle(r), d);
            break;
        }
        case kRecordText2D:
        case kRecordText3D: {
            if (r.n < 5) return;
            // The length word at 8 counts the text bytes from word 9, and textFits must confirm
            // they lie inside the record.
            const int64_t length = recordCount(r.w[8], std::numeric_limits<int32_t>::max());
            if (!textFits(r, 9, length)) return;
            d.drawText(x, y, reinterpret_cast<const char*>(r.w + 9), static_cast<int32_t>(length),
                       static_cast<uint32_t>(storedInt32(r.w[7])), std::nullopt);
            break;
        }
        case kRecordMath2D:
        case kRecordMath3D:
            if (math_ != nullptr) math_->drawMathText(x, y, r, work_, d);
            break;
        default:
            break;
    }
}

void RecordScene::drawSceneSegment(int32_t source, int32_t, int32_t, const float x[3], const float y[3],
                                   const float[3], const int32_t[3]) {
    const RecordRef r = recordAt(source);
    switch (r.kind) {
        case kRecordPlot:
        case kRecordResponse:
        case kRecordArea:
        case kRecordPlot3:
        case kRecordLine3:
        case kRecordPolygons:
            break;
        default:
            return;
    }
    if (!driver_->has(kOpPolyline)) return;
    PlotStyle style = recordStyle(r);
    // With the stems flag, every segment of the record, the main line included, is drawn with '_'.
    if (style.flags & kStyleStems) style.lineStyle = '_';
    const double px[2] = {x[0], x[1]}, py[2] = {y[0], y[1]};
    driver_->polyline(px, py, 2, style);
}

void RecordScene::drawSceneTriangle(int32_t source, int32_t extraA, int32_t extraB, const float x[3],
                                    const float y[3], const float[3], const int32_t edge[3], bool frontFace) {
    const RecordRef r = recordAt(source);
    if (r.kind != kRecordPolygons) return;
    PolygonRecord poly;
    // extraB is the polygon number. The record is re-read and all its vertex numbers checked
    // again, since the callback only knows the source index.
    if (!readPolygonRecord(r, &poly) || extraB < 0 || extraB >= poly.p || poly.q < 3) return;
    const PlotStyle style = recordStyle(r);
    DrawingDriver& d = *driver_;
    const int64_t q = poly.q, v = poly.v;
    for (int64_t k = 0; k < q; ++k) {
        const int32_t n = poly.index(extraB, k);
        if (n < 0 || n >= v) return;
    }

    // Brightness from the lights and the material (ambient, diffuse).
    double b = 1;
    // Each light takes six words from word 4 of the lights record, and the first three are the
    // direction.
    const int64_t lightCount = lights_ != nullptr ? lights_->n / 6 : 0;
    if (lightCount > 0) {
        double ambient = 0.2, diffuse = 0.8;
        // A material index of 4 or more points at ambient and diffuse after a value count. A count
        // below 2 keeps diffuse at 0.8, and without a material the defaults are 0.2 and 0.8.
        if (extraA >= 4) {
            const int64_t valueCount = static_cast<int64_t>(listBase_[extraA - 1]);
            if (valueCount >= 1) ambient = listBase_[extraA];
            diffuse = valueCount >= 2 ? listBase_[extraA + 1] : 0.8;
        }
        const int32_t i0 = poly.index(extraB, 0), i1 = poly.index(extraB, 1), i2 = poly.index(extraB, 2);
        const double ux = poly.x[i1] - poly.x[i0], uy = poly.y[i1] - poly.y[i0], uz = poly.z[i1] - poly.z[i0];
        const double wx = poly.x[i2] - poly.x[i0], wy = poly.y[i2] - poly.y[i0], wz = poly.z[i2] - poly.z[i0];
        // The normal is the cross product of the polygon's first two edges from vertex 0 in data
        // space, negated for back faces. A zero normal leaves only the ambient term.
        double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (length > 0) {
            const double f = frontFace ? 1 / length : -1 / length;
            nx *= f, ny *= f, nz *= f;
        }
        b = ambient;
        for (int64_t l = 0; l < lightCount; ++l) {
            const double* light = lights_->w + 4 + 6 * l;
            b += std::max(0.0, nx * light[0] + ny * light[1] + nz * light[2]) * diffuse;
        }
        // Example: ambient 0.2, diffuse 0.8 and one unit light along the normal give 0.2 + 0.8 =
        // 1.0; the sum is capped at 1.
        b = std::min(b, 1.0);
    }

    // The computed colour.
    uint32_t colour = kColourBlack;
    const bool computed = (poly.flags & (kPolyEdgesComputed | kPolyFacesComputed)) != 0;
    if (computed) {
        const bool single = (poly.flags & kPolySingleColour) != 0;
        auto mean = [&](const double* plane) {
            double sum = 0;
            for (int64_t k = 0; k < q; ++k) sum += plane[poly.index(extraB, k)];
            return sum / static_cast<double>(q);
        };
        auto scaled = [&](uint32_t rgba) {
            uint32_t out = 0xFF000000u;
            for (int s = 0; s < 24; s += 8) {
                const double c = std::floor(static_cast<double>((rgba >> s) & 0xFF) * b + 0.5);
                out |= static_cast<uint32_t>(std::clamp(c, 0.0, 255.0)) << s;
            }
            return out;
        };
        if (poly.flags & kPolyRgb) {
            // The RGB planes follow the value words, if any. Red lands in the low byte and alpha
            // is 0xFF.
            const double* planes = poly.colours + ((poly.flags & kPolyValues) ? (single ? 1 : v) : 0);
            colour = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const double m = single ? planes[c] : mean(planes + c * v);
                // Example: a mean of 1 at b = 1 gives floor(255.9999) = 255, and 0.5 at b = 0.8
                // gives 102. NaN becomes 0.
                const double byte = std::floor(m * 255.9999 * b);
                colour |= static_cast<uint32_t>(std::clamp(std::isnan(byte) ? 0.0 : byte, 0.0, 255.0)) << (8 * c);
            }
        } else {
            double value = 0;
            if (poly.flags & kPolyValues) {
                value = single ? poly.colours[0] : mean(poly.colours);
            } else {
                value = mean(poly.z);
                // Example: a mean z of 3 with the range [2,6] gives 0.25 for the colour map.
                if (poly.flags & kPolyZRange) value = (value - poly.zMin) / (poly.zMax - poly.zMin);
            }
            // The mapped colour's three low bytes are scaled by b and rounded: 200 at b = 0.5
            // becomes 100. Alpha is forced to 0xFF.
            colour = scaled(map_ != nullptr ? colourMapColour(*map_, value) : colourMapColour(ColourMap{}, value));
        }
    }

    if (!d.has(kOpPolyline)) return;
    const double px[4] = {x[0], x[1], x[2], x[0]}, py[4] = {y[0], y[1], y[2], y[0]};
    // Computed faces are filled in the lit colour with no outline; styled faces are drawn in the
    // record's own style.
    if (poly.flags & kPolyFacesComputed) {
        PlotStyle face = style;
        face.lineWidth = 0;
        face.lineStyle = 0;
        face.flags = kStyleFill;
        face.fillColour = colour;
        d.polyline(px, py, 3, face);
    } else if (poly.flags & kPolyFacesStyled) {
        d.polyline(px, py, 3, style);
    }

    if (!(poly.flags & (kPolyEdgesComputed | kPolyEdgesStyled))) return;
    // The outlined edges as one open polyline: from the first outlined edge
    // whose predecessor is not outlined (edge 0 when all three are).
    int start = -1;
    for (int k = 0; k < 3 && start < 0; ++k) {
        // edge[k] is the edge from vertex k to vertex k + 1. Example {outlined, no, outlined}:
        // start is 2, and the walk gives vertices 2, 0, 1.
        if (edge[k] == kSceneEdgeOutlined && edge[(k + 2) % 3] != kSceneEdgeOutlined) start = k;
    }
    if (start < 0 && edge[0] == kSceneEdgeOutlined) start = 0;
    if (start < 0) return;
    double ex[4], ey[4];
    int32_t n = 0;
    ex[n] = x[start], ey[n] = y[start], ++n;
    // The walk appends the end of each outlined edge in turn, so all three outlined edges give
    // four points that close the triangle.
    for (int k = 0; k < 3 && edge[(start + k) % 3] == kSceneEdgeOutlined; ++k) {
        const int to = (start + k + 1) % 3;
        ex[n] = x[to], ey[n] = y[to], ++n;
    }
    PlotStyle line = style;
    // Computed edges take the lit colour; styled edges keep the record's colour.
    if (poly.flags & kPolyEdgesComputed) line.colour = colour;
    d.polyline(ex, ey, n, line);
}

}  // namespace kvx
