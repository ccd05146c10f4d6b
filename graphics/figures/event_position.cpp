// Event position and pick geometry of controls.
#include "graphics/figures/event_position.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/model/display_list_heap.h"
#include "app/model/event_state.h"
#include "app/model/instances.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/extent_words.h"
#include "graphics/figures/hit_test.h"
#include "graphics/figures/transfer_function.h"
#include "lib/control/lti_eval.h"

namespace kvx {

namespace {

constexpr int32_t kRecordRootLocusGain = 47;  // the rlocus system record

// This is an inclusive range test whose bounds may come in either order; for example, within(5,
// 10, 0) is true.
bool within(double v, double a, double b) { return a <= b ? v >= a && v <= b : v >= b && v <= a; }

// The fraction of the track at a slider value, and the value at a fraction.
double fractionOf(double v, double min, double max, bool logarithmic) {
    // The logarithmic form compares ratios and the linear form compares differences. For min 1 and
    // max 100, v = 10 gives 0.5; for min 0 and max 10, v = 2.5 gives 0.25.
    return logarithmic ? std::log(v / min) / std::log(max / min) : (v - min) / (max - min);
}
double valueAt(double f, double min, double max, bool logarithmic) {
    // This inverts fractionOf. For example, f = 0.5 with min 1 and max 100 gives 10. If the log of
    // max / min is not finite (a zero bound, or bounds of opposite sign), the result is min.
    if (logarithmic) {
        const double l = std::log(max / min);
        if (!std::isfinite(l)) return min;
        return min * std::exp(l * f);
    }
    return min + f * (max - min);
}

// The 1-based item under the pointer, or 0 when none.
int32_t rowItem(double position, double across, double rowStart, double rowEnd, double rowTop, double rowBottom,
                const double* widths, int32_t widthCount, int32_t count, int32_t items) {
    // A pointer outside the row band gives 0. The item from itemAtPosition is kept only when it
    // lies in 1..items and below count.
    if (!within(across, rowTop, rowBottom)) return 0;
    const int32_t i = itemAtPosition(count, rowStart, rowEnd, position, widthCount, widths);
    return i >= 1 && i <= items && i <= count - 1 ? i : 0;
}

// Item 1 maps to bit value 1 and item 3 to 4. Because of & 31, item 33 maps back to bit value 1.
int64_t bitOf(int32_t item) { return int64_t{1} << ((item - 1) & 31); }

constexpr int32_t kChoiceBits = kHaveX | kHaveX0 | kHaveX1 | kHaveId | kHaveNb;

// The pick ray of a pixel in data coordinates: origin and direction.
struct Ray {
    double o[3], d[3];
};

// The pixel is mapped to view coordinates with the axes offsets and scales. viewMatrix is read as
// three rows of four words: a rotation in columns 0 to 2 and a translation in column 3.
Ray pickRay(const AxesState* a, double x, double y) {
    const double u = (x - a->xOffset) / a->xScale, v = (y - a->yOffset) / a->yScale;
    // In view coordinates: from the camera through (u, v) at depth 1, or
    // along the view direction through (u, v) when orthographic.
    const double vo[3] = {a->orthographic ? u : 0.0, a->orthographic ? v : 0.0, 0.0};
    const double vd[3] = {a->orthographic ? 0.0 : u, a->orthographic ? 0.0 : v, -1.0};
    const double* m = a->viewMatrix;
    Ray r{};
    for (int32_t k = 0; k < 3; ++k) {
        // view = R q + t, so q = R^T (view - t) and a direction q = R^T view.
        double qo = 0, qd = 0;
        for (int32_t row = 0; row < 3; ++row) {
            qo += m[4 * row + k] * (vo[row] - m[4 * row + 3]);
            qd += m[4 * row + k] * vd[row];
        }
        // Each component is scaled per axis by aspect[k] after the inverse transform.
        r.o[k] = qo * a->aspect[k];
        r.d[k] = qd * a->aspect[k];
    }
    return r;
}

// Solves the 3 x 3 system m x = b (row by row) by elimination with partial
// pivoting; false when singular.
bool solve3(double m[3][3], double b[3], double x[3]) {
    // Partial pivoting picks the entry of largest magnitude in the column. Only an exact zero
    // pivot counts as singular, so nearly singular systems still return a solution.
    for (int32_t c = 0; c < 3; ++c) {
        int32_t p = c;
        for (int32_t r = c + 1; r < 3; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        if (m[p][c] == 0.0) return false;
        std::swap(m[p], m[c]);
        std::swap(b[p], b[c]);
        for (int32_t r = c + 1; r < 3; ++r) {
            const double f = m[r][c] / m[c][c];
            for (int32_t k = c; k < 3; ++k) m[r][k] -= f * m[c][k];
            b[r] -= f * b[c];
        }
    }
    // Back substitution runs from row 2 upward, so every x[k] it reads has already been set.
    for (int32_t r = 2; r >= 0; --r) {
        double t = b[r];
        for (int32_t k = r + 1; k < 3; ++k) t -= m[r][k] * x[k];
        x[r] = t / m[r][r];
    }
    return true;
}

constexpr int32_t kPickBits = kHaveX1 | kHaveY1 | kHaveZ1 | kHaveQ | kHaveQPair;

// Stores the picked point and its two parameters in q1 and q2. The pick bits are added without
// clearing the other availability bits.
void setPoint(AppEventState* ev, const double p[3], double q1, double q2) {
    ev->x1 = p[0];
    ev->y1 = p[1];
    ev->z1 = p[2];
    ev->q1 = q1;
    ev->q2 = q2;
    ev->availability |= kPickBits;
}

}  // namespace

// The plane passes through the grabbed point (x0, y0, z0) and is spanned by u and v. Solving p0 +
// s u + t v = o + w d gives s and t, which are stored as q1 and q2. A ray parallel to the plane
// makes the system singular, and the event is then left unchanged.
void pickPlaneSensor(const AxesState* axes, AppEventState* ev, const double u[3], const double v[3], double x,
                     double y) {
    const Ray r = pickRay(axes, x, y);
    const double p0[3] = {ev->x0, ev->y0, ev->z0};
    double m[3][3], b[3], s[3] = {0, 0, 0};
    for (int32_t k = 0; k < 3; ++k) {
        m[k][0] = u[k];
        m[k][1] = v[k];
        // Negating the ray direction moves the ray term to the left side, so the third unknown is
        // the distance along the ray.
        m[k][2] = -r.d[k];
        b[k] = r.o[k] - p0[k];
    }
    if (!solve3(m, b, s)) return;
    const double p1[3] = {p0[0] + s[0] * u[0] + s[1] * v[0], p0[1] + s[0] * u[1] + s[1] * v[1],
                          p0[2] + s[0] * u[2] + s[1] * v[2]};
    setPoint(ev, p1, s[0], s[1]);
}

void pickSphereSensor(const AxesState* axes, AppEventState* ev, const double c[3], double x, double y) {
    const Ray ray = pickRay(axes, x, y);
    // The sphere has centre c and passes through the grabbed point, which fixes its radius.
    const double r = std::sqrt((ev->x0 - c[0]) * (ev->x0 - c[0]) + (ev->y0 - c[1]) * (ev->y0 - c[1]) +
                               (ev->z0 - c[2]) * (ev->z0 - c[2]));
    // The intersection solves A t² + 2 B t + C = 0, where B is half the usual linear coefficient;
    // this is why the discriminant below is B² - A C.
    double w[3], A = 0, B = 0, C = -r * r;
    for (int32_t k = 0; k < 3; ++k) {
        w[k] = ray.o[k] - c[k];
        A += ray.d[k] * ray.d[k];
        B += w[k] * ray.d[k];
        C += w[k] * w[k];
    }
    // A is the squared length of the ray direction. If it is zero, nothing can be solved and the
    // event stays unchanged.
    if (A == 0.0) return;
    const double disc = B * B - A * C;
    // Outside the outline: the point of closest approach; else the front root.
    const double t = disc < 0 ? -B / A : (-B - std::sqrt(disc)) / A;
    const double e[3] = {w[0] + t * ray.d[0], w[1] + t * ray.d[1], w[2] + t * ray.d[2]};
    // The hit point is turned into azimuth and elevation and rebuilt at radius r, so p1 lies on
    // the sphere even when the ray misses it. q1 and q2 then hold these two angles in radians.
    const double azimuth = std::atan2(e[1], e[0]);
    const double elevation = std::atan2(e[2], std::sqrt(e[0] * e[0] + e[1] * e[1]));
    const double p1[3] = {c[0] + r * std::cos(elevation) * std::cos(azimuth),
                          c[1] + r * std::cos(elevation) * std::sin(azimuth), c[2] + r * std::sin(elevation)};
    setPoint(ev, p1, azimuth, elevation);
}

bool sliderAtPoint(bool logarithmic, AppEventState* ev, int32_t id, int32_t number, const double* values, int32_t m,
                   bool hitMode, double along, double across, double start, double end, double centre,
                   double half, double minimum, double maximum) {
    // In drag mode the pointer maps straight to a value, and values and m are not read. For
    // example, a track from 100 to 300 with range 0..10 and along = 150 gives fraction 0.25 and
    // value 2.5. A zero-length track or a non-finite value gives minimum, and the result is
    // clamped into the range.
    if (!hitMode) {
        double v = minimum;
        if (end != start) v = valueAt((along - start) / (end - start), minimum, maximum, logarithmic);
        if (!std::isfinite(v)) v = minimum;
        const double lo = std::fmin(minimum, maximum), hi = std::fmax(minimum, maximum);
        ev->x1 = std::clamp(v, lo, hi);
        ev->availability |= kHaveX1;
        return true;
    }
    const double a = std::fmin(start, end), b = std::fmax(start, end);
    // The pointer must lie within `half` of the track centre line across it, and along the track
    // widened by `half` at both ends.
    if (m < 1 || !(std::fabs(across - centre) <= half) || !(along >= a - half && along <= b + half)) return false;
    int32_t best = 0;
    double bestDistance = INFINITY, bestPosition = start;
    for (int32_t j = 0; j < m; ++j) {
        const double p = start + fractionOf(values[j], minimum, maximum, logarithmic) * (end - start);
        const double d = std::fabs(along - p);
        // A strict < keeps the earlier thumb when two thumbs are equally near.
        if (d < bestDistance) {
            bestDistance = d;
            best = j;
            bestPosition = p;
        }
    }
    // The value is taken at the nearest thumb's track position. If that value is not finite, the
    // thumb's stored value is used instead.
    double x = end != start ? valueAt((bestPosition - start) / (end - start), minimum, maximum, logarithmic) : minimum;
    if (!std::isfinite(x)) x = values[best];
    ev->ix = best + 1;
    ev->x = x;
    ev->x0 = values[best];
    ev->id = id;
    ev->nb = number;
    // Availability is replaced, not added to, so bits left from an earlier event do not carry
    // over.
    ev->availability = kHaveX | kHaveX0 | kHaveId | kHaveNb | kHaveIx;
    return true;
}

bool buttonAtPoint(int32_t id, int32_t number, char type, double position, double across, double rowStart,
                   double rowEnd, double rowTop, double rowBottom, double state, const double* widths,
                   int32_t widthCount, int32_t count, int32_t items, AppEventState* ev) {
    const int32_t i = rowItem(position, across, rowStart, rowEnd, rowTop, rowBottom, widths, widthCount, count, items);
    if (i == 0) return false;
    ev->id = id;
    ev->nb = number;
    // A push button reports its item in both x and ix. A check box reports its state with the
    // item's bit flipped, and a radio button reports the item; both keep the old state in x0.
    if (type == 'b') {
        ev->x = i;
        ev->ix = i;
        ev->availability = kHaveId | kHaveNb | kHaveIx;
    } else {
        // Example: state 5 (items 1 and 3) with item 3 pressed gives 5 ^ 4 = 1.
        ev->x = type == 'c' ? static_cast<double>(static_cast<int64_t>(state) ^ bitOf(i)) : i;
        ev->x0 = state;
        ev->ix = -1;
        ev->availability = kHaveX | kHaveX0 | kHaveId | kHaveNb;
    }
    return true;
}

bool trackButton(char type, double position, double across, double rowStart, double rowEnd, double rowTop,
                 double rowBottom, const double* widths, int32_t widthCount, int32_t count, int32_t items,
                 AppEventState* ev) {
    const int32_t i = rowItem(position, across, rowStart, rowEnd, rowTop, rowBottom, widths, widthCount, count, items);
    // During a drag, a push button counts as pressed only while the pointer is over the item
    // stored in ix when it was pressed.
    if (type == 'b') {
        ev->x = i != 0 && i == ev->ix ? i : 0;
        if (ev->x == 0) ev->availability &= ~(kHaveId | kHaveNb | kHaveIx);
        else ev->availability |= kHaveId | kHaveNb | kHaveIx;
        return ev->x != 0;
    }
    // A check box or radio button recomputes the proposed value x1 and shows as pressed only while
    // x1 equals the x from the press. Leaving the row resets x1 to the old state x0.
    bool on = false;
    if (i == 0) {
        ev->x1 = ev->x0;
    } else {
        ev->x1 = type == 'c' ? static_cast<double>(static_cast<int64_t>(ev->x0) ^ bitOf(i)) : i;
        on = ev->x1 == ev->x;
    }
    if (on) ev->availability |= kChoiceBits;
    else ev->availability &= ~kChoiceBits;
    return on;
}

void trackPopupItem(double count, double y, double listTop, double listBottom, AppEventState* ev) {
    if (listTop == listBottom) {
        ev->x1 = ev->x0;
    } else {
        // The list height is split into `count` equal rows. For example, top 100, bottom 200,
        // count 5 and y = 145 give floor(45 * 5 / 100) = 2, which is item 3. A pointer above the
        // list gives item 1, and one below it is limited to `count`.
        const double k = std::floor((y - listTop) * count / (listBottom - listTop));
        ev->x1 = k < 0 ? 1.0 : std::fmin(count, k + 1.0);
    }
    ev->availability |= kHaveX1;
}

void computeEventPosition(bool* left, AppBlockHeader* block, int32_t id, int32_t subplot, bool shift,
                          AppEventState* ev, double x, double y) {
    // The modifier bit is rewritten on every call, so it follows the shift state of this event
    // alone.
    if (shift) ev->availability |= kHaveModifier;
    else ev->availability &= ~kHaveModifier;
    if (left != nullptr) *left = false;
    double* list = nullptr;
    int32_t cells = 0;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr || subplot < 0 || subplot >= kMaxSubplots ||
        findDisplayList(displayListHeapOf(block), id, &list, &cells) != 0)
        return;
    AxesState* axes = &inst->subplots[subplot].axes;
    // The pointer is clamped into the plot rectangle before mapping. *left reports whether the
    // clamp moved it.
    if (axes->transformValid) {
        double cx = x, cy = y;
        const bool moved = clampToPlotRect(axes, &cx, &cy);
        if (left != nullptr) *left = moved;
        ev->clampedPixelX = cx;
        ev->clampedPixelY = cy;
        // altYActive is swapped only for the pixelToData call, so the scale the event hit is used.
        // It is then restored, and the axes state stays as it was.
        const uint8_t alt = axes->altYActive;
        axes->altYActive = ev->altScaleHit;
        pixelToData(axes, cx, cy, &ev->x1, &ev->y1);
        axes->altYActive = alt;
        ev->availability |= kHaveX1 | kHaveY1;
    }
    int64_t start = 0;
    if (!findSubplotSection(list, cells, &start, subplot)) return;
    // The walker starts at the section, so r.start is relative to list + start. That is why words
    // below adds both offsets.
    RecordWalker walker(list + start, cells - start);
    RecordView r{};
    // The section's own selector is skipped, so the next kRecordSubplot met in the loop marks the
    // end of this section.
    if (list[start] == static_cast<double>(kRecordSubplot)) walker.next(&r);
    bool vertical = false;
    const double* tabs = nullptr;
    int32_t tabCount = 0;
    while (walker.next(&r) && r.kind != kRecordSubplot) {
        double* words = list + start + r.start;
        // Vertical-control and tab records affect the records after them. They are read before the
        // id filter, so a control sees the latest settings placed above it.
        if (r.kind == kRecordVertControls) vertical = r.n >= 1 && r.payload[0] != 0;
        // Tab widths are used only when their count fits inside the payload.
        if (r.kind == kRecordTabs && r.n >= 1 && r.payload[0] >= 0 && r.payload[0] + 1 <= static_cast<double>(r.n)) {
            tabs = r.payload + 1;
            tabCount = static_cast<int32_t>(r.payload[0]);
        }
        if (r.id != ev->id) continue;
        switch (r.kind) {
            case kRecordSlider:
            case kRecordSliderLine:
                if (r.index != ev->nb) break;
                // The slider runs in drag mode, with the track taken from controlRect as start,
                // end, centre and half-width. Vertical controls swap the along and across
                // coordinates.
                sliderAtPoint(r.kind == kRecordSliderLine, ev, ev->id, ev->nb, nullptr, 0, false, vertical ? y : x,
                              vertical ? x : y, ev->controlRect[0], ev->controlRect[1], ev->controlRect[2],
                              ev->controlRect[3], axes->dragSliderMin, axes->dragSliderMax);
                break;
            case kRecordButton:
            case kRecordCheckBox:
            case kRecordRadioButton: {
                int32_t items = 0;
                if (r.index != ev->nb || !buttonRecordItems(r.payload, r.n, &items)) break;
                const char type = r.kind == kRecordButton ? 'b' : r.kind == kRecordCheckBox ? 'c' : 'r';
                const bool on = trackButton(type, x, y, axes->plotLeft, axes->plotRight, words[kButtonRowFrom],
                                            words[kButtonRowTo], tabs, tabCount,
                                            static_cast<int32_t>(words[kButtonColumns]), items, ev);
                // For a check box, the record gets the bits that differ between the selected state
                // and the proposed x1. For example, selected 5 and x1 1 give 4.
                double pressed = 0.0;
                if (on) {
                    if (type == 'c') pressed = static_cast<double>(static_cast<int64_t>(words[kButtonSelected]) ^
                                                                   static_cast<int64_t>(ev->x1));
                    else pressed = type == 'b' ? ev->x : ev->x1;
                }
                // The record is written, and a repaint requested, only when the pressed value
                // changes.
                if (words[kButtonPressed] != pressed) {
                    words[kButtonPressed] = pressed;
                    inst->flags |= kInstanceRepaint;
                }
                // While the pointer stays on the pressed item, trackButton leaves kHaveId set. The
                // drag is then deferred and no later record is tracked.
                if (ev->availability & kHaveId) {
                    ev->availability |= kDeferDrag;
                    return;
                }
                break;
            }
            case kRecordRootLocusGain: {
                // The ratio of the gains at the pointer and at the point grabbed.
                TransferFunction tf;
                // Both points go through the same evaluation, and only the real parts are used. q1
                // is the real part at the pointer (x1, y1) divided by the real part at the grabbed
                // point (x0, y0).
                if (!readTransferFunction(r.payload, r.n, false, &tf)) break;
                double g1 = 0, g0 = 0, im = 0;
                evaluateTransferFunction(tf.denominator, tf.denominatorDegree, tf.numerator, tf.numeratorDegree,
                                         ev->x1, ev->y1, &g1, &im);
                evaluateTransferFunction(tf.denominator, tf.denominatorDegree, tf.numerator, tf.numeratorDegree,
                                         ev->x0, ev->y0, &g0, &im);
                ev->q1 = g1 / g0;
                ev->availability |= kHaveQ;
                break;
            }
            case kRecordSensor: {
                // The first payload word is the shape character, and the second is a mask: bit 1
                // for a plain press, bit 2 for a shifted one. Three coordinates follow, and a
                // plane needs three more, which is why it requires n >= 8.
                if (r.n < 5) break;
                const auto mask = static_cast<int32_t>(r.payload[1]);
                if (!(mask & (shift ? 2 : 1))) break;
                const auto shape = static_cast<int32_t>(r.payload[0]);
                if (shape == 'p' && r.n >= 8) pickPlaneSensor(axes, ev, r.payload + 2, r.payload + 5, x, y);
                else if (shape == 's') pickSphereSensor(axes, ev, r.payload + 2, x, y);
                break;
            }
            case kRecordPopupMenu:
                if (r.n < 13) break;
                // words[6] is passed as the item count. The tracked item is stored back into the
                // record's open state, and the drag is deferred.
                trackPopupItem(words[6], y, words[kPopupOpenExtent + kPopupExtentTop],
                               words[kPopupOpenExtent + kPopupExtentBottom], ev);
                words[kPopupOpenState] = ev->x1;
                ev->availability |= kDeferDrag;
                break;
            default: break;
        }
    }
}

}  // namespace kvx
