// The raster and colour-map plot built-ins.
#include "graphics/figures/image_builtins.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"

namespace kvx {

// Example: v = 0.5 gives floor(127.95) = 127. v = 1 gives 255, v = 2 gives 511, wrapping to 255,
// and v = -0.01 gives -3, wrapping to 253. Values are wrapped, not clamped.
uint8_t imageSampleByte(double v) {
    const double f = std::floor(255.9 * v);
    if (!std::isfinite(f)) return 0;
    // The low byte of the two's-complement integer, for any magnitude.
    double r = std::fmod(f, 256.0);
    if (r < 0) r += 256.0;
    return static_cast<uint8_t>(r);
}

namespace {

// One image argument as the record needs it.
struct ImagePlane {
    // The array's element view; rows and cols are copied from its first two dimensions.
    ArrayView view;
    int32_t rows = 0, cols = 0;
};

// The element kinds an image accepts; 46 for the others.
int32_t checkImageType(const ArrayView& v) {
    if (v.subtype == kBlockLogicalArray) return kOk;
    if (v.subtype != 0 && v.subtype != kBlockTypedArray) return kWrongType;
    switch (v.code) {
        case kCodeDouble: case kCodeSingle: case kCodeUint8: case kCodeUint16: return kOk;
        default: return kWrongType;
    }
}

// Logical arrays match only other logical arrays, and the element code must match too.
bool sameType(const ArrayView& a, const ArrayView& b) {
    const bool logicalA = a.subtype == kBlockLogicalArray, logicalB = b.subtype == kBlockLogicalArray;
    return logicalA == logicalB && a.code == b.code;
}

// Sample i of the view as a byte, or as a 16-bit sample for uint16 arrays.
uint32_t sampleAt(const ArrayView& v, int64_t i) {
    // Logical samples become 0 or 255; float samples are scaled by imageSampleByte; uint8 passes
    // through.
    if (v.subtype == kBlockLogicalArray) return static_cast<const uint8_t*>(v.elements)[i] != 0 ? 255 : 0;
    switch (v.code) {
        case kCodeDouble: return imageSampleByte(static_cast<const double*>(v.elements)[i]);
        case kCodeSingle: return imageSampleByte(static_cast<const float*>(v.elements)[i]);
        case kCodeUint8: return static_cast<const uint8_t*>(v.elements)[i];
        default: {
            // Any other code reaching here passed checkImageType as uint16; memcpy reads the two
            // bytes without requiring 2-byte alignment.
            uint16_t s;
            std::memcpy(&s, static_cast<const uint8_t*>(v.elements) + 2 * i, 2);
            return s;
        }
    }
}

// The image flags that the first character of the option text sets.
int32_t imageOptionFlags(EngineContext* ctx, int32_t depth) {
    char16_t* text = nullptr;
    int32_t length = 0;
    // No option (negative depth), a non-text value or an empty text all leave the flags at 0.
    if (depth < 0 || getCharArrayText(ctx, depth, &text, &length) != kOk || length < 1) return 0;
    switch (text[0]) {
        case u'e': return 0x02;
        case u'1': return 1 << 2;
        case u'3': return 3 << 2;
        default: return 0;
    }
}

}  // namespace

int32_t builtinImage(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t n = nargin;
    double id = -1;
    bool named = false;
    int32_t status = takeNamedId(ctx, &n, &id, &named);
    if (status == kOk) status = rejectNamedArguments(ctx, n);
    if (status != kOk) return status;
    // An option text last, or last but one before the id.
    int32_t optionDepth = -1, data = n;
    // With no named id, a text second to last marks the last argument as the id and the text as
    // the option; otherwise only a text in last place is taken as the option.
    if (!named && n >= 2 && isCharValue(ctx, 1)) {
        if ((status = getIdArgument(ctx, 0, &id)) != kOk) return status;
        optionDepth = 1;
        data = n - 2;
    } else if (n >= 1 && isCharValue(ctx, 0)) {
        optionDepth = 0;
        data = n - 1;
    }
    if (data < 1) return kTooFewArgin;
    if (data > 4) return kTooManyArgin;

    // Three or four data arguments are separate planes (plus a position); one or two are a single
    // array (plus a position).
    const int32_t planeArgs = data >= 3 ? 3 : 1;
    ImagePlane planes[3];
    int32_t flags = imageOptionFlags(ctx, optionDepth);
    int32_t planeCount = 1;
    for (int32_t k = 0; k < planeArgs; ++k) {
        ImagePlane& p = planes[k];
        if ((status = viewArray(ctx, argDepth(n, k), &p.view)) != kOk) return status;
        if ((status = checkImageType(p.view)) != kOk) return status;
        const int32_t* dims = p.view.dims();
        if (planeArgs == 1) {
            // A single rows-by-cols-by-3 array gives three planes; any other 3-D or higher shape
            // is refused.
            if (p.view.ndims == 3 && dims[2] == 3) {
                planeCount = 3;
            } else if (p.view.ndims != 2) {
                return kBadSize;
            }
        } else {
            if (p.view.ndims != 2) return kBadSize;
            if (!sameType(p.view, planes[0].view)) return kWrongType;
            // The first plane sets the size that the others must match; the k > 0 guard skips the
            // comparison while planes[0] still holds zeros.
            if (dims[0] != planes[0].rows || dims[1] != planes[0].cols) {
                if (k > 0) return kIncompSize;
            }
            planeCount = 3;
        }
        p.rows = dims[0];
        p.cols = dims[1];
    }
    // Bit 0x01 marks a three-plane image, on top of the option text's bits.
    if (planeCount == 3) flags |= 0x01;
    const int32_t rows = planes[0].rows, cols = planes[0].cols;

    // By default the image spans 0..cols in x and 0..rows in y; a position vector overrides these
    // as [x0, x1, y0, y1].
    double pos[4] = {0, static_cast<double>(cols), 0, static_cast<double>(rows)};
    if (data == 2 || data == 4) {
        ArrayView v;
        if ((status = viewArray(ctx, argDepth(n, data - 1), &v)) != kOk) return status;
        if (v.numel != 4) return kBadSize;
        if (!v.plain() && v.code != kCodeDouble) return kWrongType;
        if (isComplexCode(v.code)) return kWrongType;
        std::memcpy(pos, v.elements, sizeof pos);
    }

    const bool sixteen = planes[0].view.subtype != kBlockLogicalArray && planes[0].view.code == kCodeUint16;
    const int64_t perPlane = static_cast<int64_t>(rows) * cols;
    // Example: a 10-by-20 RGB uint8 image has 200 samples per plane and 600 bytes. That packs into
    // (600+7)/8 = 75 words, so the payload is 7 head words plus 75.
    const int64_t bytes = perPlane * planeCount * (sixteen ? 2 : 1);
    const int64_t payload = 7 + (bytes + 7) / 8;
    return runPlotCall(ctx, n, nargout, [&](PlotTarget& t) -> int32_t {
        const int32_t st = reserveRecordWords(&t.list, t.axes, kRecordHeaderWords + payload);
        if (st != kOk) return st;
        const int64_t at = t.list.used;
        double* w = t.list.data + at;
        // The record kind alone carries the sample width: 16-bit for a non-logical uint16 first
        // plane, bytes otherwise.
        writeRecordHeader(t.list.data, at, sixteen ? kRecordImage16 : kRecordImage8, id, 0, payload);
        // The head stores flags, rows, cols, then the origin and extent (x0, y0, x1-x0, y1-y0).
        const double head[7] = {static_cast<double>(flags), static_cast<double>(rows), static_cast<double>(cols),
                                pos[0], pos[2], pos[1] - pos[0], pos[3] - pos[2]};
        std::memcpy(w + 4, head, sizeof head);
        // Zeroed before the samples are written, so the bytes past the last sample stay zero while
        // the samples overwrite the part they use.
        w[kRecordHeaderWords + payload - 1] = 0;  // the padding of the last sample word
        uint8_t* out = reinterpret_cast<uint8_t*>(w + 11);
        for (int32_t p = 0; p < planeCount; ++p) {
            const ArrayView& v = planes[planeArgs == 1 ? 0 : p].view;
            // A single 3-D array keeps its planes one after another in column-major order, so
            // plane p starts at p*perPlane. Separate arguments each start at 0.
            const int64_t first = planeArgs == 1 ? p * perPlane : 0;
            for (int64_t i = 0; i < perPlane; ++i) {
                const uint32_t s = sampleAt(v, first + i);
                const int64_t o = p * perPlane + i;
                if (sixteen) {
                    const uint16_t s16 = static_cast<uint16_t>(s);
                    std::memcpy(out + 2 * o, &s16, 2);
                } else {
                    out[o] = static_cast<uint8_t>(s);
                }
            }
        }
        t.list.used += kRecordHeaderWords + payload;
        const double x[2] = {pos[0], pos[1]}, y[2] = {pos[2], pos[3]};
        // Only the two corners widen the limits, so the limits cover the whole image rectangle.
        extendAutoLimits(t.axes, x, y, nullptr, 2);
        return kOk;
    });
}

int32_t builtinPcolor(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t n = nargin;
    double id = -1;
    bool named = false;
    int32_t status = takeNamedIdAndOptions(ctx, &n, &id, &named);
    if (status != kOk) return status;
    if (n < 1) return kTooFewArgin;
    // C [, style] [, id] when the second argument is a style or C stands
    // alone; else X, Y, C [, style] [, id].
    const bool shortForm = n == 1 || isPlotOptionArgument(ctx, argDepth(n, 1));
    const int32_t data = shortForm ? 1 : 3;
    if (n < data) return kTooFewArgin;
    if (n > data + 2) return kTooManyArgin;
    int32_t styleDepth = -1;
    if (n > data) {
        styleDepth = argDepth(n, data);
        if (!isPlotOptionArgument(ctx, styleDepth)) return kWrongType;
    }
    // A positional id after the style is read as a plain real scalar.
    if (n > data + 1 && (status = getRealScalar(ctx, argDepth(n, data + 1), &id)) != kOk) return status;

    Matrix c, x, y;
    if ((status = readMatrix(ctx, argDepth(n, data - 1), &c)) != kOk) return status;
    int32_t grid = 0;
    int64_t xCount = 0, yCount = 0;
    if (!shortForm) {
        if ((status = readMatrix(ctx, argDepth(n, 0), &x)) != kOk) return status;
        if ((status = readMatrix(ctx, argDepth(n, 1), &y)) != kOk) return status;
        // X matching C's shape is a full grid (0x02), and a vector of C's column count is 0x01. Y
        // uses 0x08 and 0x04 against C's row count. Example: C 3-by-4, X 1-by-4, Y 3-by-3 fails on
        // Y.
        if (x.rows == c.rows && x.cols == c.cols) {
            grid |= 0x02;
        } else if (x.numel() == c.cols) {
            grid |= 0x01;
        } else {
            return kIncompSize;
        }
        if (y.rows == c.rows && y.cols == c.cols) {
            grid |= 0x08;
        } else if (y.numel() == c.rows) {
            grid |= 0x04;
        } else {
            return kIncompSize;
        }
        xCount = x.numel();
        yCount = y.numel();
    }
    const int64_t values = c.numel();
    const int64_t payload = kLineStyleWords + 3 + xCount + yCount + values;
    return runPlotCall(ctx, n, nargout, [&](PlotTarget& t) -> int32_t {
        const PlotStyle base = t.figure->figureStyle.styles[kStyleDraw];
        PlotStyle style = base;
        int32_t st = kOk;
        if (styleDepth >= 0) {
            if ((st = parsePlotStyleArgument(ctx, styleDepth, &base, 0, &style, nullptr)) != kOk) return st;
        } else {
            // Without a style argument the line style is set to 0 on top of the figure's draw
            // style.
            style.lineStyle = 0;
        }
        if ((st = reserveRecordWords(&t.list, t.axes, kRecordHeaderWords + payload)) != kOk) return st;
        const int64_t at = t.list.used;
        writeRecordHeader(t.list.data, at, kRecordPcolor, id, 0, payload);
        packStyleIntoRecord(style, t.list.data, at, true);
        // The payload proper starts 8 words into the record: grid bits, C's size, then X, Y and C
        // copied as stored in memory.
        double* d = t.list.data + at + 8;
        d[0] = grid;
        d[1] = c.rows;
        d[2] = c.cols;
        double* p = d + 3;
        if (xCount > 0) std::memcpy(p, x.v, xCount * sizeof(double));
        p += xCount;
        if (yCount > 0) std::memcpy(p, y.v, yCount * sizeof(double));
        p += yCount;
        if (values > 0) std::memcpy(p, c.v, values * sizeof(double));
        t.list.used += kRecordHeaderWords + payload;
        if (xCount > 0) {
            extendAutoLimits(t.axes, x.v, nullptr, nullptr, xCount);
        } else if (c.cols > 0) {
            // Without X or Y the limits span the cell indices, so a 3-by-4 C covers 1..4 in x and
            // 1..3 in y.
            const double ends[2] = {1, static_cast<double>(c.cols)};
            extendAutoLimits(t.axes, ends, nullptr, nullptr, 2);
        }
        if (yCount > 0) {
            extendAutoLimits(t.axes, nullptr, y.v, nullptr, yCount);
        } else if (c.rows > 0) {
            const double ends[2] = {1, static_cast<double>(c.rows)};
            extendAutoLimits(t.axes, nullptr, ends, nullptr, 2);
        }
        return kOk;
    });
}

namespace {

// Pushes the map of the list's last colour-map record as an n-by-3 matrix,
// or [] when the list has none (or its last one is malformed).
int32_t pushColourMapInForce(EngineContext* ctx, const double* data, int64_t words) {
    RecordWalker walk(data, words);
    RecordView r, last{};
    bool found = false;
    // Every record is walked so that the last colour-map record in the list wins.
    while (walk.next(&r)) {
        if (r.kind != kRecordColormap) continue;
        last = r;
        found = true;
    }
    if (!found || last.n < 1) return pushEmpty(ctx);
    const double k = last.payload[0];
    // The stored count must be a whole number whose three columns fit in the payload; a count of 0
    // pushes a 0-by-3 matrix.
    if (!(k >= 0 && k == std::trunc(k) && k <= static_cast<double>((last.n - 1) / 3))) return pushEmpty(ctx);
    const int32_t count = static_cast<int32_t>(k);
    double* re = nullptr;
    const int32_t status = pushMatrix(ctx, count, 3, &re, nullptr);
    if (status != kOk) return status;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = 0; j < 3; ++j) re[3 * i + j] = last.payload[1 + j * count + i];
    return kOk;
}

}  // namespace

int32_t builtinColormap(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    if (nargin > 1) return kTooManyArgin;
    if (nargin == 0) {
        // With no argument and no output there is nothing to set or report.
        if (nargout <= 0) return finishCall(ctx, 0, nargout);
        return runPlotCall(ctx, 0, nargout,
                           [&](PlotTarget& t) { return pushColourMapInForce(ctx, t.list.data, t.list.used); });
    }
    Matrix map;
    if (isCharValue(ctx, 0) || readMatrix(ctx, 0, &map) != kOk) return kWrongType47;
    if (map.cols != 3) return kBadSize;
    // Each entry must lie in [0, 1]; NaN fails the test and is refused too.
    for (int64_t i = 0; i < map.numel(); ++i)
        if (!(map.v[i] >= 0 && map.v[i] <= 1)) return kOutOfRangeArg;
    const int64_t count = map.rows;
    // The payload is the row count followed by the red, green and blue columns in turn. A 2-by-3
    // map gives 7 words: 2, r0, r1, g0, g1, b0, b1.
    std::vector<double> payload(static_cast<size_t>(3 * count + 1));
    payload[0] = static_cast<double>(count);
    for (int64_t i = 0; i < count; ++i)
        for (int64_t j = 0; j < 3; ++j) payload[static_cast<size_t>(1 + j * count + i)] = map.at(static_cast<int32_t>(i), static_cast<int32_t>(j));
    // With an output the map itself is the result: it stays on the stack.
    return runPlotCall(ctx, nargout > 0 ? 0 : 1, nargout, [&](PlotTarget& t) {
        // Replaces the section's existing colour-map record instead of adding one, so the section
        // keeps a single map.
        return replaceSectionRecord(&t.list, t.axes, kRecordColormap, -1, -1, payload.data(),
                                    static_cast<int64_t>(payload.size()));
    });
}

}  // namespace kvx
