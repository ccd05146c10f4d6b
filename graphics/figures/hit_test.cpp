// Hit testing of a subplot's display-list section.
#include "graphics/figures/hit_test.h"

#include <cmath>
#include <cstring>

#include "app/model/display_list_heap.h"
#include "app/model/event_state.h"
#include "app/model/instances.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/event_position.h"
#include "graphics/figures/extent_words.h"
#include "graphics/figures/transfer_function.h"
#include "lib/control/lti_eval.h"

namespace kvx {

namespace {

// Default item width for itemAtPosition. Three items over 300 pixels get 100 each, since 240 <
// 300; over 200 pixels they get 80 each and run past the end.
constexpr double kDefaultItemWidth = 80.0;

// Priority of the best candidate so far.
enum Priority : int32_t { kFoundPoint = 0, kFoundShape = 1, kFoundNothing = 2 };

// The walk's state: the best distance and priority, the event record and
// what an acceptance resets it to.
struct Walk {
    AppEventState* ev;
    AxesState* axes;
    double x, y;     // pointer, pixels
    double dataX, dataY;
    double t;        // tolerance
    // Starts at 1000 times the tolerance, so the first candidate only has to lie within t.
    double best;     // best distance
    // Lower beats higher: a point outranks a shape, and a shape outranks nothing or a region.
    int32_t s = kFoundNothing;
    // The pointer's data-position bits, which every take keeps.
    int32_t baseAvailability = 0;
    bool alt = false;  // an altscale record is in force
    // Pixel coordinates of one record's items; each test checks its need against scratchCells.
    double* scratch = nullptr;
    int64_t scratchCells = 0;

    // Starts a new winner: the element fields of the previous one go.
    void take(const RecordView& r, int32_t bits) {
        ev->availability = baseAvailability | bits;
        ev->x = dataX;
        ev->id = static_cast<int32_t>(r.id);
        ev->nb = static_cast<int32_t>(r.index);
        ev->ix = -1;
        ev->altScaleHit = alt ? 1 : 0;
    }
    // A point within tolerance beats any shape or region regardless of distance; against another
    // point it must be nearer.
    bool acceptPoint(double d) {
        if (!(d < t) || !(s > kFoundPoint || d < best)) return false;
        best = d;
        s = kFoundPoint;
        return true;
    }
    // Never replaces a point. It needs d below both the tolerance and the best so far.
    bool acceptShape(double d) {
        if (s < kFoundShape || !(d < t) || !(d < best)) return false;
        best = d;
        s = kFoundShape;
        return true;
    }
    // Setting best to 0 stops any later shape (d < 0 cannot hold). s stays kFoundNothing, so a
    // later point still wins, and a later region replaces this one.
    void acceptRegion() {
        best = 0.0;
        s = kFoundNothing;
    }
};

constexpr int32_t kPointBits = kHaveX0 | kHaveY0 | kHaveId | kHaveNb | kHaveIx;

// Bounds may come in either order; inRange includes the ends, and strictlyInside excludes them.
bool inRange(double v, double a, double b) { return a <= b ? v >= a && v <= b : v >= b && v <= a; }
bool strictlyInside(double v, double a, double b) { return a <= b ? v > a && v < b : v > b && v < a; }

// A count word that must be whole, non-negative and leave `perItem` words
// per item inside the payload after `after` words.
bool countFits(const RecordView& r, int64_t word, int64_t perItem, int64_t after, int64_t* count) {
    if (word - kRecordHeaderWords >= r.n) return false;
    const double v = r.payload[word - kRecordHeaderWords];
    if (!(v >= 0.0) || v != std::floor(v) || v > 1e9) return false;
    *count = static_cast<int64_t>(v);
    return word + 1 - kRecordHeaderWords + *count * perItem + after <= r.n;
}

// The crossing rule over a polygon of k pixel points.
bool polygonContains(const double* px, const double* py, int64_t k, double x, double y) {
    // Casts a ray to the left of the pointer and flips at each crossing. Horizontal edges are
    // skipped, and the half-open test on y counts a vertex on the ray once.
    bool inside = false;
    for (int64_t i = 0, j = k - 1; i < k; j = i++) {
        if (py[i] == py[j]) continue;
        const bool spans = (py[i] <= y) != (py[j] <= y);
        if (!spans) continue;
        const double cx = px[i] + (y - py[i]) * (px[j] - px[i]) / (py[j] - py[i]);
        if (cx < x) inside = !inside;
    }
    return inside;
}

// Kinds 1, 2, 4 and 15: every vertex a point candidate.
void testVertices(Walk& w, const RecordView& r) {
    int64_t m = 0;
    // Plot and area records hold x and y; the others hold a third array (response second y values,
    // or plot3 z).
    const int64_t arrays = r.kind == kRecordPlot || r.kind == kRecordArea ? 2 : 3;
    if (!countFits(r, 12, arrays, 0, &m) || 2 * m > w.scratchCells) return;
    const double* xs = r.payload + 9;
    const double* ys = xs + m;
    const double* zs = r.kind == kRecordPlot3 ? ys + m : nullptr;
    double* px = w.scratch;
    double* py = w.scratch + m;
    dataToPixels(w.axes, xs, ys, zs, m, px, py, nullptr);
    // The last two points of an area are its base points and are not candidates.
    const int64_t last = r.kind == kRecordArea ? m - 2 : m;  // the base points close the area
    for (int64_t i = 0; i < last; ++i) {
        // Distance is |dx| + |dy| in pixels.
        const double d = std::fabs(w.x - px[i]) + std::fabs(w.y - py[i]);
        if (!w.acceptPoint(d)) continue;
        int32_t bits = kPointBits;
        w.take(r, 0);
        // ix is 1-based.
        w.ev->ix = static_cast<int32_t>(i + 1);
        w.ev->x0 = xs[i];
        w.ev->y0 = ys[i];
        if (r.kind == kRecordResponse) {
            // Response records keep a second ordinate array after the y values.
            w.ev->q1 = ys[m + i];
            bits |= kHaveQ;
        }
        if (zs != nullptr) {
            w.ev->z0 = zs[i];
            bits |= kHaveZ0;
        }
        w.ev->availability |= bits;
    }
}

// Kind 5: the infinite line a x + b y = c, a shape.
void testLine(Walk& w, const RecordView& r) {
    if (r.n < 7) return;
    const double a = r.payload[4], b = r.payload[5], c = r.payload[6];
    double A = 0, B = 0, K = 0;
    // The data-space line is turned into A x + B y = K in pixels, so d is the perpendicular pixel
    // distance.
    lineToPixelEquation(w.axes, a, b, c, &A, &B, &K);
    const double d = std::fabs(A * w.x + B * w.y - K) / std::sqrt(A * A + B * B);
    if (!w.acceptShape(d)) return;
    w.take(r, kHaveX0 | kHaveY0 | kHaveId | kHaveNb);
    // The foot of the perpendicular in data: for x = 2 (a=1, b=0, c=2) and a pointer at (3, 5), f
    // = 1 gives (2, 5).
    const double f = (a * w.dataX + b * w.dataY - c) / (a * a + b * b);
    w.ev->x0 = w.dataX - f * a;
    w.ev->y0 = w.dataY - f * b;
}

// Kind 6: the outline of each circle, a shape.
void testCircles(Walk& w, const RecordView& r) {
    int64_t k = 0;
    // Three arrays per circle: centre x, centre y and radius.
    if (!countFits(r, 8, 3, 0, &k) || 4 * k > w.scratchCells) return;
    const double* xs = r.payload + 5;
    double* px = w.scratch;
    double* py = px + k;
    double* rx = py + k;
    double* ry = rx + k;
    dataToPixels(w.axes, xs, xs + k, nullptr, k, px, py, nullptr);
    // The radius is scaled on each axis separately, so unequal scales give an ellipse in pixels.
    dataToPixelDeltas(w.axes, xs + 2 * k, xs + 2 * k, k, rx, ry);
    for (int64_t j = 0; j < k; ++j) {
        // Dividing by the radii puts the outline at rr = 1, and (ox, oy) is the pointer moved
        // radially onto it. Centre (100, 100), radii 10, pointer (120, 100): rr = 2 and ox = 110,
        // so d = 10.
        const double ux = (w.x - px[j]) / std::fabs(rx[j]), uy = (w.y - py[j]) / std::fabs(ry[j]);
        const double rr = std::sqrt(ux * ux + uy * uy);
        const double ox = px[j] + (w.x - px[j]) / rr, oy = py[j] + (w.y - py[j]) / rr;
        if (!w.acceptShape(std::fabs(w.x - ox) + std::fabs(w.y - oy))) continue;
        w.take(r, kHaveX0 | kHaveY0 | kHaveId | kHaveNb);
        w.ev->nb = static_cast<int32_t>(j + 1);
        w.ev->ix = 1;
        pixelToData(w.axes, ox, oy, &w.ev->x0, &w.ev->y0);
    }
}

// Kind 8: the free end of each bar (both ends of interval bars).
void testBars(Walk& w, const RecordView& r) {
    if (r.n < 7) return;
    const auto flags = static_cast<int32_t>(r.payload[4]);
    // Bit 1 lays the bars horizontally, and bit 2 adds a lower-end array.
    const bool horizontal = flags & 1, interval = flags & 2;
    int64_t k = 0;
    if (!countFits(r, 10, interval ? 3 : 2, 0, &k) || 3 * k > w.scratchCells) return;
    const double width = r.payload[5];
    const double* pos = r.payload + 7;
    const double* val = pos + k;
    const double* low = interval ? val + k : nullptr;
    double* pp = w.scratch;  // positions across, values and lower ends along
    double* pv = pp + k;
    double* pl = pv + k;
    if (horizontal) {
        dataToPixels(w.axes, val, pos, nullptr, k, pv, pp, nullptr);
        if (low) dataToPixels(w.axes, low, nullptr, nullptr, k, pl, nullptr, nullptr);
    } else {
        dataToPixels(w.axes, pos, val, nullptr, k, pp, pv, nullptr);
        if (low) dataToPixels(w.axes, nullptr, low, nullptr, k, nullptr, pl, nullptr);
    }
    // The bar width is in data units of the position axis, so the pixel half-width uses that
    // axis's scale.
    const double scale = horizontal ? w.axes->yScale : w.axes->xScale;
    const double half = std::fabs(scale * width) / 2.0;
    const double across = horizontal ? w.y : w.x, along = horizontal ? w.x : w.y;
    for (int64_t i = 0; i < k; ++i) {
        if (!(std::fabs(across - pp[i]) < half)) continue;
        const double dv = std::fabs(along - pv[i]);
        const double dl = low ? std::fabs(along - pl[i]) : INFINITY;
        // The nearer of the two ends is taken.
        const bool upper = !low || dv < dl;
        const double d = upper ? dv : dl;
        // Only distance is compared, not priority, so a bar end can replace a shape but not a
        // region (best 0).
        if (!(d < w.t) || !(d < w.best)) continue;
        w.best = d;
        w.s = kFoundPoint;
        w.take(r, kPointBits);
        w.ev->ix = static_cast<int32_t>(i + 1);
        // Interval bars report nb = index + 1 for the upper end and index for the lower one.
        if (low) w.ev->nb = static_cast<int32_t>(r.index) + (upper ? 1 : 0);
        const double value = upper ? val[i] : low[i];
        (horizontal ? w.ev->y0 : w.ev->x0) = pos[i];
        (horizontal ? w.ev->x0 : w.ev->y0) = value;
    }
}

// Kinds 21, 22, 25 and 26: the magnitude or phase response at the
// pointer's abscissa, a shape.
void testResponse(Walk& w, const RecordView& r) {
    // Skipped once a point is found; the stored transfer function is evaluated with the pointer's
    // abscissa as frequency.
    if (w.s == kFoundPoint) return;
    const bool discrete = r.kind == 25 || r.kind == 26;
    TransferFunction tf;
    if (!readTransferFunction(r.payload, r.n, discrete, &tf)) return;
    const double omega = w.dataX;
    const double sRe = discrete ? std::cos(omega * tf.sampleTime) : 0.0;
    const double sIm = discrete ? std::sin(omega * tf.sampleTime) : omega;
    double re = 0, im = 0;
    evaluateTransferFunction(tf.numerator, tf.numeratorDegree, tf.denominator, tf.denominatorDegree, sRe, sIm, &re,
                             &im);
    // Kinds 21 and 25 take the magnitude; the others take atan2, with no unwrapping.
    const bool magnitude = r.kind == 21 || r.kind == 25;
    const double value = magnitude ? std::sqrt(re * re + im * im) : std::atan2(im, re);
    double py = 0;
    dataToPixels(w.axes, nullptr, &value, nullptr, 1, nullptr, &py, nullptr);
    // Only the vertical pixel distance counts.
    const double d = std::fabs(w.y - py);
    if (!(d < w.t) || !(d < w.best)) return;
    w.best = d;
    w.s = kFoundShape;
    w.take(r, kHaveX0 | kHaveY0 | kHaveId | kHaveNb);
    w.ev->x0 = omega;
    w.ev->y0 = value;
}

// Kinds 10 and 11: the image rectangle, a region.
void testImage(Walk& w, const RecordView& r) {
    if (w.s != kFoundNothing || r.n < 7) return;
    // The rectangle is mapped to pixels; strictlyInside takes either corner order, so a flipped
    // axis still works.
    const double* p = r.payload + 3;  // x, y, width, height
    double px[2] = {0, 0}, py[2] = {0, 0};
    const double xs[2] = {p[0], p[0] + p[2]}, ys[2] = {p[1], p[1] + p[3]};
    dataToPixels(w.axes, xs, ys, nullptr, 2, px, py, nullptr);
    if (!strictlyInside(w.x, px[0], px[1]) || !strictlyInside(w.y, py[0], py[1])) return;
    w.acceptRegion();
    w.take(r, kHaveX0 | kHaveY0 | kHaveId | kHaveNb);
    w.ev->x0 = w.dataX;
    w.ev->y0 = w.dataY;
}

// Kind 12: the pcolor cell under the pointer, a region.
void testPcolor(Walk& w, const RecordView& r) {
    if (w.s != kFoundNothing || r.n < 7) return;
    const auto flags = static_cast<int32_t>(r.payload[4]);
    // Bits 1 and 2 give column boundaries as a vector or as an x matrix; bits 4 and 8 do the same
    // for rows with y.
    const double rowsD = r.payload[5], colsD = r.payload[6];
    if (!(rowsD >= 1 && colsD >= 1 && rowsD <= 1e6 && colsD <= 1e6)) return;
    const auto rows = static_cast<int64_t>(rowsD), cols = static_cast<int64_t>(colsD);
    const int64_t xWords = flags & 2 ? rows * cols : flags & 1 ? cols : 0;
    const int64_t yWords = flags & 8 ? rows * cols : flags & 4 ? rows : 0;
    // The grid words and the rows*cols values must fit the payload.
    if (7 + xWords + yWords + rows * cols > r.n) return;
    const double* gx = r.payload + 7;
    const double* gy = gx + xWords;
    int64_t row = -1, col = -1;
    // Bits 2 and 8 (0xa): both coordinate matrices are required.
    if (flags & 0xa) {  // matrices of corners: the first quadrilateral holding the pointer
        if (!(flags & 2) || !(flags & 8)) return;
        for (int64_t i = 0; i + 1 < rows && row < 0; ++i)
            for (int64_t j = 0; j + 1 < cols; ++j) {
                // Corners taken around the cell, so the quadrilateral does not cross itself.
                const int64_t c[4] = {i * cols + j, i * cols + j + 1, (i + 1) * cols + j + 1, (i + 1) * cols + j};
                double qx[4], qy[4];
                for (int32_t v = 0; v < 4; ++v) dataToPixels(w.axes, gx + c[v], gy + c[v], nullptr, 1, qx + v, qy + v, nullptr);
                if (polygonContains(qx, qy, 4, w.x, w.y)) {
                    row = i + 1;
                    col = j + 1;
                    break;
                }
            }
    } else {  // boundaries along each axis, given or 1 .. n
        // Returns the 1-based interval holding v, with boundaries b or 1 .. n. A value on a shared
        // boundary goes to the lower interval: with n = 3 and v = 2 the answer is 1.
        auto scan = [](const double* b, int64_t n, double v) -> int64_t {
            auto at = [&](int64_t i) { return b ? b[i] : static_cast<double>(i + 1); };
            if (n < 2 || !inRange(v, at(0), at(n - 1))) return -1;
            for (int64_t i = 0; i + 1 < n; ++i)
                if (inRange(v, at(i), at(i + 1))) return i + 1;
            return -1;
        };
        col = scan(flags & 1 ? gx : nullptr, cols, w.dataX);
        row = scan(flags & 4 ? gy : nullptr, rows, w.dataY);
    }
    if (row < 0 || col < 0) return;
    w.acceptRegion();
    w.take(r, kHaveId | kHaveIx);
    w.ev->nb = -1;
    // Row-major and 1-based: row 2, column 3 with 4 columns gives 7.
    w.ev->ix = static_cast<int32_t>((row - 1) * cols + col);
}

// Kind 14: an active region, a polygon.
void testActiveRegion(Walk& w, const RecordView& r) {
    int64_t k = 0;
    // The count sits at word 4, with k x values then k y values from payload + 1.
    if (w.s != kFoundNothing || !countFits(r, 4, 2, 0, &k) || 2 * k > w.scratchCells) return;
    double* px = w.scratch;
    double* py = px + k;
    dataToPixels(w.axes, r.payload + 1, r.payload + 1 + k, nullptr, k, px, py, nullptr);
    if (!polygonContains(px, py, k, w.x, w.y)) return;
    w.acceptRegion();
    w.take(r, kHaveId);
    w.ev->nb = -1;
}

// Kinds 61 to 64: the text anchor, a point.
void testAnchor(Walk& w, const RecordView& r) {
    if (r.n < 3) return;
    const double* p = r.payload;
    const bool three = r.kind == kRecordText3D || r.kind == kRecordMath3D;
    double px = 0, py = 0;
    // Payload holds x and y, and z for the 3D kinds.
    dataToPixels(w.axes, p, p + 1, three ? p + 2 : nullptr, 1, &px, &py, nullptr);
    if (!w.acceptPoint(std::fabs(w.x - px) + std::fabs(w.y - py))) return;
    w.take(r, kHaveX0 | kHaveY0 | kHaveId | (three ? kHaveZ0 : 0));
    w.ev->x0 = p[0];
    w.ev->y0 = p[1];
    if (three) w.ev->z0 = p[2];
}

// Kind 65: the legend box as drawn last; true when hit.
bool testLegend(Walk& w, const RecordView& r) {
    // Only with the legend option on; the record keeps the drawn box's centre and half sizes in
    // pixels.
    if (!(w.axes->optionFlags & kOptionLegend) || r.n < kLegendExtentFirst + kLegendExtentWords - 4) return false;
    const double* e = r.payload + kLegendExtentFirst - 4;
    const double cx = e[0], cy = e[1], hw = e[2], hh = e[3];
    if (!(std::fabs(w.x - cx) < hw) || !(std::fabs(w.y - cy) < hh)) return false;
    w.ev->availability |= static_cast<int32_t>(kLegendHit) | kHaveX0 | kHaveY0;
    w.ev->x0 = cx - hw;
    // y0 is the box's upper edge whichever way pixel y runs.
    const bool down = w.axes->plotBottom >= w.axes->plotTop;
    w.ev->y0 = down ? cy - hh : cy + hh;
    // The offset from the pointer to the box centre is stored with the legend hit.
    w.ev->dx = cx - w.x;
    w.ev->dy = cy - w.y;
    return true;
}

// The walk's memory of settabs and vertcontrols records.
struct Layout {
    // Carried across the section's records, so a layout record affects only the controls after it.
    bool vertical = false;
    const double* tabs = nullptr;
    int32_t tabCount = 0;
};

enum class ControlResult { kMissed, kHit, kNotLaidOut };

// Marks a press on a button row or pop-up menu: idle is suspended until the
// release and the control is repainted pressed.
void pressControl(AppBlockHeader* block, int32_t id, bool* handled) {
    // handled is set even when no instance is found.
    if (handled != nullptr) *handled = true;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    if (inst->idleState == 2) inst->idleState = 1;
    inst->flags |= kInstanceRepaint;
}

// The count sits at word 11, with m values from word 12. Equal extent ends mean the slider has not
// been laid out yet.
ControlResult testSlider(Walk& w, RecordView& r, double* words, const Layout& l) {
    int64_t m = 0;
    if (!countFits(r, 11, 1, 0, &m)) return ControlResult::kMissed;
    const double* e = words + kSliderExtentFrom;
    if (e[0] == e[1]) return ControlResult::kNotLaidOut;
    // A vertical layout swaps the pointer's axes.
    const double along = l.vertical ? w.y : w.x, across = l.vertical ? w.x : w.y;
    if (!sliderAtPoint(r.kind == kRecordSliderLine, w.ev, static_cast<int32_t>(r.id), static_cast<int32_t>(r.index),
                       words + 12, static_cast<int32_t>(m), true, along, across, e[0], e[1], e[2], e[3], words[4],
                       words[5]))
        return ControlResult::kMissed;
    w.ev->availability |= w.baseAvailability;
    // Stores the slider's id, index and range on the axes for the drag that follows.
    w.axes->dragSliderId = static_cast<int32_t>(r.id);
    w.axes->dragSliderIndex = static_cast<int32_t>(r.index);
    w.axes->dragSliderMin = words[4];
    w.axes->dragSliderMax = words[5];
    for (int32_t i = 0; i < 4; ++i) w.ev->controlRect[i] = e[i];
    return ControlResult::kHit;
}

ControlResult testButtons(Walk& w, RecordView& r, double* words, const Layout& l, AppBlockHeader* block, int32_t id,
                          bool buttonDown, bool* handled) {
    if (l.vertical || r.n < 6) return ControlResult::kMissed;
    // Equal row bounds mean the row has not been laid out yet.
    if (words[kButtonRowFrom] == words[kButtonRowTo]) return ControlResult::kNotLaidOut;
    int32_t items = 0;
    if (!buttonRecordItems(r.payload, r.n, &items)) return ControlResult::kMissed;
    const char type = r.kind == kRecordButton ? 'b' : r.kind == kRecordCheckBox ? 'c' : 'r';
    const auto columns = static_cast<int32_t>(words[kButtonColumns]);
    if (!buttonAtPoint(static_cast<int32_t>(r.id), static_cast<int32_t>(r.index), type, w.x, w.y, w.axes->plotLeft,
                       w.axes->plotRight, words[kButtonRowFrom], words[kButtonRowTo], words[kButtonSelected], l.tabs,
                       l.tabCount, columns, items, w.ev))
        return ControlResult::kMissed;
    w.ev->availability |= w.baseAvailability;
    w.axes->dragSliderId = static_cast<int32_t>(r.id);
    w.axes->dragSliderIndex = static_cast<int32_t>(r.index);
    w.ev->controlRect[0] = w.axes->plotLeft;
    w.ev->controlRect[1] = w.axes->plotRight;
    w.ev->controlRect[2] = words[kButtonRowFrom];
    w.ev->controlRect[3] = words[kButtonRowTo];
    if (buttonDown) {
        // Check boxes show the flipped bit pressed.
        words[kButtonPressed] = type == 'c' ? static_cast<double>(static_cast<int64_t>(w.ev->x) ^
                                                                  static_cast<int64_t>(words[kButtonSelected]))
                                            : w.ev->x;
        pressControl(block, id, handled);
    }
    return ControlResult::kHit;
}

ControlResult testPopup(Walk& w, RecordView& r, double* words, const Layout& l, AppBlockHeader* block, int32_t id,
                        bool buttonDown, bool* handled) {
    if (l.vertical || r.n < 13) return ControlResult::kMissed;
    const double* closed = words + kPopupClosedExtent;
    if (closed[kPopupExtentXFrom] == closed[kPopupExtentXTo]) return ControlResult::kNotLaidOut;
    const double* open = words + kPopupOpenExtent;
    const double count = words[6];
    double item = -1;
    // An open list with a non-empty extent wins over the closed box.
    if (words[kPopupOpenState] >= 0 && open[0] != open[1] && inRange(w.x, open[0], open[1]) &&
        inRange(w.y, open[2], open[3])) {
        // Items split the open height evenly: 100..200 with 5 items and the pointer at 150 gives
        // floor(2.5) + 1 = 3. The result is clamped to 1 .. count.
        const double k = std::floor((w.y - open[2]) * count / (open[3] - open[2]));
        item = std::fmin(std::fmax(k + 1, 1.0), count);
    } else if (inRange(w.x, closed[0], closed[1]) && inRange(w.y, closed[2], closed[3])) {
        item = 1;
    }
    if (item < 0) return ControlResult::kMissed;
    w.take(r, kHaveX | kHaveX0 | kHaveId);
    w.ev->x = item;
    w.ev->x0 = words[kPopupSelected];
    w.axes->dragSliderId = static_cast<int32_t>(r.id);
    for (int32_t i = 0; i < 4; ++i) w.ev->controlRect[i] = closed[i];
    if (buttonDown) {
        // A press records the open state as the selected item and zeroes the open extent.
        words[kPopupOpenState] = words[kPopupSelected];
        for (int32_t i = 0; i < 4; ++i) words[kPopupOpenExtent + i] = 0.0;
        pressControl(block, id, handled);
    }
    return ControlResult::kHit;
}

ControlResult testField(Walk& w, RecordView& r, double* words, const Layout& l, AppBlockHeader* block, int32_t id,
                        int32_t subplot, int64_t position, bool buttonDown) {
    if (l.vertical || r.n < 10) return ControlResult::kMissed;
    if (words[kFieldExtentXFrom] == words[kFieldExtentXTo]) return ControlResult::kNotLaidOut;
    if (!strictlyInside(w.x, words[kFieldExtentXFrom], words[kFieldExtentXTo]) ||
        !strictlyInside(w.y, words[kFieldExtentYFrom], words[kFieldExtentYTo]))
        return ControlResult::kMissed;
    w.take(r, kHaveId | kHaveNb);
    // A press moves focus to this record, by subplot and list position, with all its text
    // selected.
    if (buttonDown) {
        InstanceRecord* inst = findInstanceRecord(id, block);
        if (inst != nullptr) {
            inst->focusSubplot = subplot;
            inst->focusRecord = static_cast<int32_t>(position);
            inst->caretStart = 0;
            inst->caretEnd = kFocusSelectAll;
            if (inst->idleState == 2) inst->idleState = 1;
        }
    }
    return ControlResult::kHit;
}

}  // namespace

// Returns the 0-based item whose end first passes position, or -1 before start or past the last
// item. One width repeats; several are end offsets, extended by their last difference. With {50,
// 120}, item 2 ends at start + 190.
int32_t itemAtPosition(int32_t count, double start, double end, double position, int32_t widthCount,
                       const double* widths) {
    if (position < start) return -1;
    for (int32_t i = 0; i < count; ++i) {
        double itemEnd;
        if (widthCount <= 0 || widths == nullptr) {
            const double w = count * kDefaultItemWidth < end - start ? (end - start) / count : kDefaultItemWidth;
            itemEnd = start + (i + 1) * w;
        } else if (widthCount == 1) {
            itemEnd = start + widths[0] * (i + 1);
        } else if (i < widthCount) {
            itemEnd = start + widths[i];
        } else {
            const double step = widths[widthCount - 1] - widths[widthCount - 2];
            itemEnd = start + widths[widthCount - 1] + step * (i + 1 - widthCount);
        }
        if (itemEnd > position) return i;
    }
    return -1;
}

int32_t buttonRowItems(const char* text, int32_t length) {
    int32_t items = 0;
    // A trailing tab starts no item: "\tA\tB" has 2.
    for (int32_t i = 0; i < length; ++i)
        if (text[i] == '\t' && i + 1 < length) ++items;
    return items;
}

bool buttonRecordItems(const double* payload, int64_t n, int32_t* items) {
    if (n < 7) return false;
    // payload[5] counts the words before the text, whose length is in the word just before it.
    const double c = payload[5];
    if (!(c >= 0 && c <= 1e6) || 7 + static_cast<int64_t>(c) > n) return false;
    const int64_t textStart = 7 + static_cast<int64_t>(c);
    const double length = payload[textStart - 1];
    // Text is packed eight characters to a word, rounded up: 10 characters take 2 words.
    if (!(length >= 0 && length <= 1e9) || textStart + (static_cast<int64_t>(length) + 7) / 8 > n) return false;
    *items = buttonRowItems(reinterpret_cast<const char*>(payload + textStart), static_cast<int32_t>(length));
    return true;
}

bool findSubplotSection(const double* list, int64_t words, int64_t* position, int32_t subplot) {
    RecordWalker walker(list, words);
    RecordView r{};
    bool first = true;
    int64_t afterLast = -1;
    while (walker.next(&r)) {
        // A list that does not open with a subplot marker is subplot 0 from its start.
        if (first && r.kind != kRecordSubplot && subplot == 0) {
            *position = 0;
            return true;
        }
        first = false;
        if (r.kind != kRecordSubplot) continue;
        // The end of the latest marker record; for a negative subplot this is returned as the
        // position.
        afterLast = r.start + kRecordHeaderWords + r.n;
        if (subplot >= 0 && r.n >= 1 && r.payload[0] == subplot) {
            *position = r.start;
            return true;
        }
    }
    if (subplot < 0 && afterLast >= 0) {
        *position = afterLast;
        return true;
    }
    return false;
}

bool hitTestSubplot(AppBlockHeader* block, int32_t id, int32_t subplot, bool shift, bool buttonDown, bool* handled,
                    AppEventState* ev, double x, double y, double t) {
    ev->paramSubplot = subplot;
    ev->pointerPixelX = x;
    ev->pointerPixelY = y;
    for (double& c : ev->controlRect) c = 0.0;
    ev->id = ev->nb = ev->ix = -1;
    ev->availability = 0;
    ev->altScaleHit = 0;
    void* scratch = nullptr;
    int32_t scratchBytes = 0;
    getScratchBuffer(block, &scratch, &scratchBytes);  // may compact: before the list is taken
    double* list = nullptr;
    int32_t cells = 0;
    InstanceRecord* inst = findInstanceRecord(id, block);
    // The scratch buffer is taken before the list, since taking it may compact the heap.
    if (inst == nullptr || subplot < 0 || subplot >= kMaxSubplots ||
        findDisplayList(displayListHeapOf(block), id, &list, &cells) != 0)
        return false;
    AxesState* axes = &inst->subplots[subplot].axes;
    Walk w;
    w.ev = ev;
    w.axes = axes;
    w.x = x;
    w.y = y;
    w.dataX = w.dataY = 0.0;
    w.t = t;
    w.best = 1000.0 * t;
    w.scratch = static_cast<double*>(scratch);
    w.scratchCells = scratch != nullptr ? scratchBytes / 8 : 0;
    // The data position and its availability bits are set only with a valid transform.
    if (axes->transformValid) {
        pixelToData(axes, x, y, &ev->x, &ev->y);
        ev->x1 = ev->x;
        ev->y1 = ev->y;
        ev->availability = kHaveX | kHaveX1 | kHaveY | kHaveY1;
    }
    w.dataX = ev->x;
    w.dataY = ev->y;
    w.baseAvailability = ev->availability;
    int64_t start = 0;
    if (!findSubplotSection(list, cells, &start, subplot)) return false;
    RecordWalker walker(list + start, cells - start);
    RecordView r{};
    // A section that opens with its marker skips the marker itself.
    if (list[start] == static_cast<double>(kRecordSubplot)) walker.next(&r);
    Layout layout;
    bool answer = true;
    // The walk ends at the next subplot marker.
    while (walker.next(&r) && r.kind != kRecordSubplot) {
        const bool anyId = r.kind == kRecordLegend || r.kind == kRecordAltScale || r.kind == kRecordTabs ||
                           r.kind == kRecordVertControls;
        // Records with a negative or NaN id are skipped, except for the kinds that carry walk
        // state.
        if (!anyId && !(r.id >= 0)) continue;
        // Writable record words, since the controls update their state in place.
        double* words = list + start + r.start;
        const int64_t position = start + r.start;
        ControlResult c = ControlResult::kMissed;
        switch (r.kind) {
            case kRecordPlot:
            case kRecordResponse:
            case kRecordArea:
            case kRecordPlot3: testVertices(w, r); break;
            case kRecordLine: testLine(w, r); break;
            case kRecordCircle: testCircles(w, r); break;
            case kRecordBar: testBars(w, r); break;
            case 21:
            case 22:
            case 25:
            case 26: testResponse(w, r); break;
            case kRecordImage8:
            case kRecordImage16: testImage(w, r); break;
            case kRecordPcolor: testPcolor(w, r); break;
            case kRecordActiveRegion: testActiveRegion(w, r); break;
            case kRecordText2D:
            case kRecordMath2D:
            case kRecordText3D:
            case kRecordMath3D: testAnchor(w, r); break;
            case kRecordLegend:
                // A legend hit ends the walk at once.
                if (testLegend(w, r)) {
                    axes->altYActive = 0;
                    return true;
                }
                break;
            case kRecordAltScale:
                // Later hits are flagged as on the alternative scale.
                w.alt = r.n >= 1 && r.payload[0] != 0;
                axes->altYActive = w.alt ? 1 : 0;
                break;
            case kRecordTabs: {
                int64_t k = 0;
                if (countFits(r, 4, 1, 0, &k)) {
                    layout.tabs = r.payload + 1;
                    layout.tabCount = static_cast<int32_t>(k);
                }
                break;
            }
            case kRecordVertControls: layout.vertical = r.n >= 1 && r.payload[0] != 0; break;
            case kRecordSlider:
            case kRecordSliderLine: c = testSlider(w, r, words, layout); break;
            case kRecordButton:
            case kRecordCheckBox:
            case kRecordRadioButton: c = testButtons(w, r, words, layout, block, id, buttonDown, handled); break;
            case kRecordPopupMenu: c = testPopup(w, r, words, layout, block, id, buttonDown, handled); break;
            case kRecordNumberField:
            case kRecordTextField: c = testField(w, r, words, layout, block, id, subplot, position, buttonDown); break;
            default: break;
        }
        // A control not yet laid out makes the whole test answer false.
        if (c == ControlResult::kNotLaidOut) {
            answer = false;
            break;
        }
        if (c == ControlResult::kHit) {
            // A control hit counts as a point, so later shapes and regions cannot replace it.
            w.s = kFoundPoint;
            w.ev->altScaleHit = w.alt ? 1 : 0;
        }
    }
    axes->altYActive = 0;
    if (!answer) return false;
    // A malformed list answers false even after a hit.
    if (walker.malformed()) return false;
    if (shift) ev->availability |= kHaveModifier;
    return true;
}

}  // namespace kvx
