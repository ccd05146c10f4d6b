// The polygon-mesh plot built-ins.
#include "graphics/figures/plot3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/context/status.h"
#include "engine/values/containers.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"
#include "graphics/figures/plot_styles.h"
#include "graphics/figures/record_words.h"

namespace kvx {

namespace {

// What one polygon record holds before it is written.
struct PolygonData {
    // Stays -1 unless a named id or a trailing id argument sets it; it is passed to the record
    // header.
    double id = -1;
    PlotStyle style;
    uint32_t flags = 0;
    int32_t q = 0;                  // vertices per polygon
    int64_t v = 0;                  // vertices
    std::vector<double> x, y, z;    // v each
    std::vector<double> colour;     // the colour block, by the flags
    std::vector<int32_t> vertices;  // p·q vertex numbers from 0
};

// A q of zero gives no polygons rather than a division by zero; for example, 8 vertex numbers with
// q = 4 give 2 polygons.
int64_t polygonCount(const PolygonData& d) { return d.q > 0 ? static_cast<int64_t>(d.vertices.size()) / d.q : 0; }

// Payload words: the style, flags, q, v, the coordinates, the colour block,
// zmin and zmax without colour, the polygon count and the vertex numbers
// two to a word.
int64_t polygonPayloadWords(const PolygonData& d) {
    // The vertex numbers take numbers/2 + 1 words, matching the writer's loop. For example, 6
    // numbers take 4 words, the last all zero, and 7 numbers take 4 words, the last with a zero
    // high half. The lone +1 before them is the polygon count word.
    const int64_t numbers = static_cast<int64_t>(d.vertices.size());
    return kFullStyleWords + 3 + 3 * d.v + static_cast<int64_t>(d.colour.size()) +
           ((d.flags & kPolygonZRange) ? 2 : 0) + 1 + numbers / 2 + 1;
}

// Writes the record (the room was reserved) and widens the limits.
void writePolygonRecord(PlotTarget& t, const PolygonData& d) {
    const int64_t n = polygonPayloadWords(d);
    // w is taken before used moves, so offsets from w count from the record's header, which the
    // header and style writers place at the same start.
    double* w = t.list.data + t.list.used;
    writeRecordHeader(t.list.data, t.list.used, kRecordPolygons, d.id, 1, n);
    packStyleIntoRecord(d.style, t.list.data, t.list.used, false);
    // The flags, q and v follow the header and the full style block, as counted in
    // polygonPayloadWords.
    int64_t at = kRecordHeaderWords + kFullStyleWords;
    w[at++] = static_cast<double>(d.flags);
    w[at++] = d.q;
    w[at++] = static_cast<double>(d.v);
    // xs marks the x block; y and z follow at v and 2v words from it, which the limit widening
    // below relies on.
    double* xs = w + at;
    for (const std::vector<double>* a : {&d.x, &d.y, &d.z})
        for (double value : *a) w[at++] = value;
    for (double value : d.colour) w[at++] = value;
    if (d.flags & kPolygonZRange) {
        // lo and hi start as NaN, and comparisons with NaN are false, so the first non-NaN z sets
        // both. NaN values are skipped, so an empty or all-NaN z leaves both NaN. For example, z =
        // {NaN, 2, -1} gives lo -1 and hi 2.
        double lo = std::numeric_limits<double>::quiet_NaN(), hi = lo;
        for (double value : d.z) {
            if (std::isnan(value)) continue;
            if (!(value >= lo)) lo = value;
            if (!(value <= hi)) hi = value;
        }
        w[at++] = lo;
        w[at++] = hi;
    }
    w[at++] = static_cast<double>(polygonCount(d));
    const int64_t numbers = static_cast<int64_t>(d.vertices.size());
    // Word k holds vertex number 2k in its low 32 bits and 2k+1 in its high bits, copied bit for
    // bit into the double slot; a missing partner is zero. For example, {4, 7, 9} gives (4 low, 7
    // high) then (9 low, 0 high).
    for (int64_t k = 0; k <= numbers / 2; ++k) {
        const uint32_t low = 2 * k < numbers ? static_cast<uint32_t>(d.vertices[2 * k]) : 0;
        const uint32_t high = 2 * k + 1 < numbers ? static_cast<uint32_t>(d.vertices[2 * k + 1]) : 0;
        const uint64_t bits = low | (static_cast<uint64_t>(high) << 32);
        std::memcpy(&w[at++], &bits, sizeof bits);
    }
    // used advances only after every payload word is written, by the same count that was reserved.
    t.list.used += kRecordHeaderWords + n;
    extendAutoLimits(t.axes, xs, xs + d.v, xs + 2 * d.v, d.v);
}

// Reserves the room, writes the record, marks the subplot 3-D.
int32_t runPolygonCall(EngineContext* ctx, int32_t n, int32_t nargout, const PolygonData* d) {
    // The subplot is marked 3-D before any record is written, so even a call that writes nothing
    // leaves it 3-D.
    return runPlotCall(ctx, n, nargout, [&](PlotTarget& t) -> int32_t {
        t.axes->is3D = 1;
        // A null d writes no record; builtinMesh passes it for grids smaller than 2 by 2.
        if (d == nullptr) return kOk;
        // The room must be reserved before writing, because writePolygonRecord writes through
        // t.list.data without checking its size.
        const int32_t status = reserveRecordWords(&t.list, t.axes, kRecordHeaderWords + polygonPayloadWords(*d));
        if (status != kOk) return status;
        writePolygonRecord(t, *d);
        return kOk;
    });
}

bool isText(EngineContext* ctx, int32_t depth) { return isCharValue(ctx, depth) != 0; }
bool isStructure(EngineContext* ctx, int32_t depth) { return isStructValue(ctx, depth) > 0; }

int32_t textAt(EngineContext* ctx, int32_t depth, std::u16string* out) {
    char16_t* text = nullptr;
    int32_t length = 0;
    const int32_t status = getCharArrayText(ctx, depth, &text, &length);
    if (status != kOk) return status;
    out->assign(text, static_cast<size_t>(length));
    return kOk;
}

// Side letters: 'f' front, 'b' back and, when allowed, '*' concave.
int32_t sideBits(EngineContext* ctx, int32_t depth, bool concaveAllowed, uint32_t* bits) {
    std::u16string text;
    const int32_t status = textAt(ctx, depth, &text);
    if (status != kOk) return status;
    *bits = 0;
    for (char16_t c : text) {
        if (c == u'f') *bits |= kPolygonFront;
        else if (c == u'b') *bits |= kPolygonBack;
        else if (c == u'*' && concaveAllowed) *bits |= kPolygonConcave;
        else return kUnknownOpt;
    }
    // A lone '*' means concave on both sides, so "*" gives front, back and concave, while "f*"
    // keeps only front and concave.
    if (*bits == kPolygonConcave) *bits = kPolygonFront | kPolygonBack | kPolygonConcave;
    return kOk;
}

// Alternative 0 of the style argument on the default style.
int32_t styleArgument(EngineContext* ctx, int32_t depth, PlotStyle* style) {
    initPlotStyle(style);
    // A negative depth means no style argument and keeps the default; otherwise the default is
    // copied to base, so the parser reads the base and writes into style.
    if (depth < 0) return kOk;
    PlotStyle base = *style;
    return parsePlotStyleArgument(ctx, depth, &base, 0, style, nullptr);
}

// The trailing id, a real scalar.
int32_t trailingId(EngineContext* ctx, int32_t n, int32_t k, double* id) {
    // k counts the arguments already read. With none left the id is unchanged, with two or more
    // left the call fails, and with exactly one left, the last at depth 0, it must be a real
    // scalar.
    if (k == n) return kOk;
    if (k < n - 1) return kTooManyArgin;
    return getRealScalar(ctx, 0, id) != kOk ? kWrongType : kOk;
}

void copyElements(const Matrix& m, std::vector<double>* out) { out->assign(m.v, m.v + m.numel()); }

}  // namespace

int32_t builtinPlotpoly(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    // The argument order is x, y, z, an optional colour, the index matrix or "strip"/"fan",
    // optional side text, an optional style structure and an optional id.
    int32_t n = nargin;
    PolygonData d;
    bool named = false;
    int32_t status = takeNamedIdAndOptions(ctx, &n, &d.id, &named);
    if (status != kOk) return status;
    // The four are x, y, z and the index argument.
    if (n < 4) return kTooFewArgin;
    Matrix x, y, z, c, ind;
    if ((status = readMatrix(ctx, argDepth(n, 0), &x)) != kOk) return status;
    if ((status = readMatrix(ctx, argDepth(n, 1), &y)) != kOk) return status;
    if ((status = readMatrix(ctx, argDepth(n, 2), &z)) != kOk) return status;
    d.v = x.numel();
    if (y.numel() != d.v || z.numel() != d.v) return kIncompSize;
    // The colour comes before the index only when a fifth argument follows
    // that is neither a text nor a structure.
    const bool hasColour = n >= 5 && !isText(ctx, argDepth(n, 4)) && !isStructure(ctx, argDepth(n, 4));
    // k is the index argument's position, 3 or 4, and afterwards the next unread argument.
    int32_t k = hasColour ? 4 : 3;
    const int32_t indDepth = argDepth(n, k++);
    uint32_t colourFlags = 0;
    if (hasColour) {
        if ((status = readMatrix(ctx, argDepth(n, 3), &c)) != kOk) return status;
        const int64_t count = c.numel();
        // A 1-by-3 colour with exactly three vertices is taken as one RGB colour before the
        // per-vertex test, which would otherwise read it as three values.
        if (d.v == 3 && c.rows == 1 && c.cols == 3) {
            colourFlags = kPolygonColourRgb | kPolygonColourOne;
            copyElements(c, &d.colour);
        } else if (count == d.v) {
            colourFlags = kPolygonColourValues;
            copyElements(c, &d.colour);
        } else if (count == 3 * d.v) {
            colourFlags = kPolygonColourRgb;
            // A v-by-3 matrix is reordered plane by plane. For v = 2, [r0 g0 b0; r1 g1 b1] becomes
            // r0 r1 g0 g1 b0 b1. Any other shape with 3v elements is copied in its row order.
            if (c.rows == d.v && c.cols == 3) {
                for (int32_t plane = 0; plane < 3; ++plane)
                    for (int32_t i = 0; i < c.rows; ++i) d.colour.push_back(c.at(i, plane));
            } else {
                copyElements(c, &d.colour);
            }
        } else if (count == 1) {
            colourFlags = kPolygonColourValues | kPolygonColourOne;
            copyElements(c, &d.colour);
        } else if (count == 3) {
            colourFlags = kPolygonColourRgb | kPolygonColourOne;
            copyElements(c, &d.colour);
        } else {
            return kIncompSize;
        }
    }
    // The polygons.
    if (isText(ctx, indDepth)) {
        std::u16string text;
        if ((status = textAt(ctx, indDepth, &text)) != kOk) return status;
        // The text form builds v - 2 triangles, none when v < 3. A strip swaps the first two
        // vertices on odd steps; v = 5 gives (0,1,2), (2,1,3), (2,3,4). A fan gives (0,1,2),
        // (0,2,3), (0,3,4).
        const bool strip = text == u"strip";
        if (!strip && text != u"fan") return kUnknownOpt;
        d.q = 3;
        for (int64_t t = 0; t + 2 < d.v; ++t) {
            int32_t tri[3];
            if (strip && t % 2 != 0) tri[0] = static_cast<int32_t>(t + 1), tri[1] = static_cast<int32_t>(t);
            else if (strip) tri[0] = static_cast<int32_t>(t), tri[1] = static_cast<int32_t>(t + 1);
            else tri[0] = 0, tri[1] = static_cast<int32_t>(t + 1);
            tri[2] = static_cast<int32_t>(t + 2);
            d.vertices.insert(d.vertices.end(), tri, tri + 3);
        }
    } else {
        if ((status = readMatrix(ctx, indDepth, &ind)) != kOk) return status;
        // Each row of the index matrix is one polygon with cols vertices.
        if (ind.cols < 3) return kBadSize;
        d.q = ind.cols;
        for (int64_t e = 0; e < ind.numel(); ++e) {
            const double value = ind.v[e];
            // Indices count from 1 and are stored from 0. NaN fails the integer test and infinity
            // fails the range test; with v = 4, 2.5 is refused as non-integer and 5 as out of
            // range.
            if (std::trunc(value) != value) return kNonIntegerIndex;
            if (!(value >= 1 && value <= static_cast<double>(d.v))) return kIndexOutOfRange;
            d.vertices.push_back(static_cast<int32_t>(value) - 1);
        }
    }
    // Plotpoly draws the front side by default, and its side text may include '*'.
    uint32_t side = kPolygonFront;
    if (k < n && isText(ctx, argDepth(n, k)) && (status = sideBits(ctx, argDepth(n, k++), true, &side)) != kOk)
        return status;
    int32_t styleDepth = -1;
    if (k < n && isStructure(ctx, argDepth(n, k))) styleDepth = argDepth(n, k++);
    if ((status = trailingId(ctx, n, k, &d.id)) != kOk) return status;
    if ((status = styleArgument(ctx, styleDepth, &d.style)) != kOk) return status;

    // Without a colour the record also carries the z range, and faces take the style when it
    // fills. A style structure that does not fill marks the edges styled.
    const bool fill = (d.style.flags & kStyleFill) != 0;
    d.flags = side | colourFlags;
    if (!hasColour) d.flags |= kPolygonZRange;
    if (styleDepth >= 0 && !fill) d.flags |= kPolygonEdgesStyled;
    d.flags |= !hasColour && fill ? kPolygonFacesStyled : kPolygonFacesColoured;
    // Styled edges without a line style get '_', and a style that already has a line also styles
    // the edges.
    if (d.flags & kPolygonEdgesStyled) {
        if (!hasLine(d.style.lineStyle)) d.style.lineStyle = '_';
    } else if (hasLine(d.style.lineStyle)) {
        d.flags |= kPolygonEdgesStyled;
    }
    copyElements(x, &d.x);
    copyElements(y, &d.y);
    copyElements(z, &d.z);
    return runPolygonCall(ctx, n, nargout, &d);
}

int32_t builtinMesh(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    // A data word of 1 gives surf's face rules; any other value gives mesh's edge rules.
    const bool surf = data == 1;
    int32_t n = nargin;
    PolygonData d;
    bool named = false;
    int32_t status = takeNamedIdAndOptions(ctx, &n, &d.id, &named);
    if (status != kOk) return status;
    // The leading real arrays: z; z, c; x, y, z; or x, y, z, c.
    int32_t arrays = 0;
    // This loop counts up to four leading real double arrays, stopping at text, a structure, a
    // non-double value or a complex value.
    while (arrays < n && arrays < 4) {
        const int32_t depth = argDepth(n, arrays);
        if (isText(ctx, depth) || isStructure(ctx, depth)) break;
        int32_t ndims = 0, dims[kMaxDims], numel = 0;
        double *re = nullptr, *im = nullptr;
        if (getDoubleArray(ctx, depth, &ndims, dims, &numel, &re, &im) != kOk || im != nullptr) break;
        ++arrays;
    }
    // No leading array gives kTooFewArgin when there are no arguments left, and kWrongType
    // otherwise.
    if (arrays == 0) return n == 0 ? kTooFewArgin : kWrongType;
    // One array is z, two are z and c, three are x, y and z, and four are x, y, z and c.
    const bool hasXY = arrays >= 3;
    const bool hasColour = arrays == 2 || arrays == 4;
    Matrix x, y, z;
    if ((status = readMatrix(ctx, argDepth(n, hasXY ? 2 : 0), &z)) != kOk) return status;
    const int32_t R = z.rows, C = z.cols;
    if (hasXY) {
        if ((status = readMatrix(ctx, argDepth(n, 0), &x)) != kOk) return status;
        if ((status = readMatrix(ctx, argDepth(n, 1), &y)) != kOk) return status;
        // x and y must be either full R-by-C grids, or vectors with C elements for x and R
        // elements for y.
        const bool grids = x.rows == R && x.cols == C && y.rows == R && y.cols == C;
        const bool vectors = (x.rows == 1 || x.cols == 1) && x.numel() == C && (y.rows == 1 || y.cols == 1) &&
                             y.numel() == R;
        if (!grids && !vectors) return kIncompSize;
    }
    uint32_t colourFlags = 0;
    const double* colour = nullptr;
    int64_t colourWords = 0;
    if (hasColour) {
        int32_t ndims = 0, dims[kMaxDims], numel = 0;
        double *re = nullptr, *im = nullptr;
        if ((status = getDoubleArray(ctx, argDepth(n, arrays - 1), &ndims, dims, &numel, &re, &im)) != kOk)
            return status;
        // The accepted colour shapes are a scalar, R-by-C values, 1-by-1-by-3 RGB and R-by-C-by-3
        // RGB; colourWords counts what is copied from the array as stored.
        if (ndims > 3 || (ndims == 3 && dims[2] != 3)) return kBadSize;
        colour = re;
        if (ndims == 2 && numel == 1) {
            colourFlags = kPolygonColourOne | kPolygonColourValues;
            colourWords = 1;
        } else if (ndims == 2 && dims[0] == R && dims[1] == C) {
            colourFlags = kPolygonColourValues;
            colourWords = int64_t{R} * C;
        } else if (ndims == 3 && dims[0] == 1 && dims[1] == 1) {
            colourFlags = kPolygonColourOne | kPolygonColourRgb;
            colourWords = 3;
        } else if (ndims == 3 && dims[0] == R && dims[1] == C) {
            colourFlags = kPolygonColourRgb;
            colourWords = 3 * int64_t{R} * C;
        } else {
            return kIncompSize;
        }
    }
    int32_t k = arrays;
    // Mesh draws both sides by default and refuses '*'.
    uint32_t side = kPolygonFront | kPolygonBack;
    if (k < n && isText(ctx, argDepth(n, k)) && (status = sideBits(ctx, argDepth(n, k++), false, &side)) != kOk)
        return status;
    int32_t styleDepth = -1;
    if (k < n && isPlotOptionArgument(ctx, argDepth(n, k))) styleDepth = argDepth(n, k++);
    if ((status = trailingId(ctx, n, k, &d.id)) != kOk) return status;
    if ((status = styleArgument(ctx, styleDepth, &d.style)) != kOk) return status;
    // The arguments are all checked first, so a grid with fewer than two rows or columns can still
    // fail; otherwise it only marks the subplot 3-D and drops the arguments.
    if (R < 2 || C < 2) return runPolygonCall(ctx, n, nargout, nullptr);

    const bool styled = styleDepth >= 0;
    const bool fill = (d.style.flags & kStyleFill) != 0;
    d.flags = side | colourFlags;
    if (!hasColour) d.flags |= kPolygonZRange;
    // Surf colours its faces unless it has no colour and the style fills. Mesh styles its edges
    // only when a style is given and there is no colour.
    if (surf) {
        if (styled && !fill) d.flags |= kPolygonEdgesStyled;
        d.flags |= hasColour || !fill ? kPolygonFacesColoured : kPolygonFacesStyled;
    } else {
        d.flags |= hasColour || !styled ? kPolygonEdgesColoured : kPolygonEdgesStyled;
    }
    if ((d.flags & kPolygonEdgesStyled) && !hasLine(d.style.lineStyle)) d.style.lineStyle = '_';

    d.q = 4;
    d.v = int64_t{R} * C;
    d.x.resize(d.v);
    d.y.resize(d.v);
    d.z.assign(z.v, z.v + d.v);
    const bool vectors = hasXY && !(x.rows == R && x.cols == C && y.rows == R && y.cols == C);
    // Vertex i*C + j is grid row i, column j. Without x and y, x is the column number j + 1 and y
    // the row number i + 1; for R = 2 and C = 3, vertex 4 sits at (2, 2).
    for (int32_t i = 0; i < R; ++i) {
        for (int32_t j = 0; j < C; ++j) {
            const int64_t v = int64_t{i} * C + j;
            d.x[v] = !hasXY ? j + 1.0 : vectors ? x.v[j] : x.at(i, j);
            d.y[v] = !hasXY ? i + 1.0 : vectors ? y.v[i] : y.at(i, j);
        }
    }
    if (colour != nullptr) d.colour.assign(colour, colour + colourWords);
    d.vertices.reserve(static_cast<size_t>((R - 1)) * static_cast<size_t>(C - 1) * 4);
    // Each cell gives one quad, (R-1)(C-1) in all, with corners taken around it. For C = 3, cell
    // (0,0) is 0, 1, 4, 3.
    for (int32_t i = 0; i + 1 < R; ++i) {
        for (int32_t j = 0; j + 1 < C; ++j) {
            const int32_t v = i * C + j;
            d.vertices.insert(d.vertices.end(), {v, v + 1, v + C + 1, v + C});
        }
    }
    return runPolygonCall(ctx, n, nargout, &d);
}

}  // namespace kvx
