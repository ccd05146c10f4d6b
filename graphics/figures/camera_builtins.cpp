// The camera, light, material and 3-D sensor built-ins.
#include "graphics/figures/camera_builtins.h"

#include <cmath>
#include <string>

#include "app/model/block.h"
#include "app/model/instances.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "graphics/figures/camera.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/plot2d.h"

namespace kvx {

namespace {

// `runPlotWork`, except that the camera commands (`existing`) never create
// a figure: 400 when none is bound to the call and none is current.
template <typename Work>
int32_t runCameraCall(EngineContext* ctx, bool repaint, Work work, bool existing = false) {
    if (existing) {
        // Run context and block first: without them, the call fails with kBadContext before any
        // plot work.
        RunContext* rc = blockRunContext(ctx);
        if (rc == nullptr || rc->block == nullptr) return kBadContext;
        // A call not bound to an instance (negative id) continues only if the block's current
        // instance id finds a record.
        if (rc->instanceId < 0 && findInstanceRecord(rc->block->currentInstanceId, rc->block) == nullptr)
            return kBadContext;
    }
    return runPlotWork(ctx, repaint, work);
}

// The text argument at depth, its low bytes (a long text comes back as
// "?", which matches nothing).
int32_t keyword(EngineContext* ctx, int32_t depth, std::string* out) {
    // A non-text argument fails. A failed copy still returns kOk with "?", so the caller reports
    // an unknown option.
    if (!isCharValue(ctx, depth)) return kWrongType;
    char buffer[32];
    int32_t length = 0;
    if (copyStringArgument(ctx, depth, buffer, sizeof buffer, &length) == kOk) out->assign(buffer, length);
    else out->assign("?");
    return kOk;
}

// Every failure of getRealScalar becomes kWrongType.
int32_t realScalarArgument(EngineContext* ctx, int32_t depth, double* value) {
    return getRealScalar(ctx, depth, value) != kOk ? kWrongType : kOk;
}

int32_t pushColumn(EngineContext* ctx, const double* values, int32_t count) {
    double* re = nullptr;
    // Pushes a count-by-1 real matrix, then fills its storage in place.
    const int32_t status = pushMatrix(ctx, count, 1, &re, nullptr);
    if (status != kOk) return status;
    for (int32_t i = 0; i < count; ++i) re[i] = values[i];
    return kOk;
}

// Appends a record of n payload words filled by `fill`; 10001 when it does
// not fit (the subplot selector first on an empty list).
template <typename Fill>
int32_t appendRecord(PlotTarget& t, int32_t kind, double id, double index, int64_t n, Fill fill) {
    // The room for the header and payload is taken first. The header is written at the current
    // end, the payload follows it, and only then does used advance past the record.
    const int32_t status = reserveRecordWords(&t.list, t.axes, kRecordHeaderWords + n);
    if (status != kOk) return status;
    writeRecordHeader(t.list.data, t.list.used, kind, id, index, n);
    fill(t.list.data + t.list.used + kRecordHeaderWords);
    t.list.used += kRecordHeaderWords + n;
    return kOk;
}

// A camera call with fixed scalar arguments: `move` on the axes.
template <typename Move>
int32_t runCameraMove(EngineContext* ctx, int32_t nargin, int32_t nargout, Move move) {
    // Always requests a repaint and never creates a figure. The result of move is not checked.
    // finishCall runs only after the plot work succeeded.
    const int32_t status = runCameraCall(ctx, true, [&](PlotTarget& t) -> int32_t {
        move(t.axes);
        return kOk;
    }, true);
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

}  // namespace

int32_t builtinCamvector(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    static constexpr uint32_t kAutoFlag[3] = {kCameraAutoViewpoint, kCameraAutoTarget, kCameraAutoUp};
    // A data word outside 0..2 is treated as 0, the position.
    const int32_t which = data >= 0 && data < 3 ? static_cast<int32_t>(data) : 0;
    enum { kNone, kSet, kAuto, kManual } action = kNone;
    Matrix m;
    if (nargin > 0) {
        // Text must be "auto" or "manual". Any other argument must be numeric with exactly three
        // elements, of any shape.
        if (isCharValue(ctx, 0)) {
            std::string k;
            const int32_t status = keyword(ctx, 0, &k);
            if (status != kOk) return status;
            if (k == "auto") action = kAuto;
            else if (k == "manual") action = kManual;
            else return kUnknownOpt;
        } else {
            const int32_t status = readMatrix(ctx, 0, &m);
            if (status != kOk) return status;
            if (m.numel() != 3) return kBadSize;
            action = kSet;
        }
    }
    double value[3] = {0, 0, 0};
    // A repaint is requested only when there are arguments, so a bare query does not mark the
    // figure.
    int32_t status = runCameraCall(ctx, nargin > 0, [&](PlotTarget& t) -> int32_t {
        AxesState* a = t.axes;
        double* member = which == 0 ? a->viewpoint : which == 1 ? a->target : a->upVector;
        if (action == kSet) {
            for (int32_t i = 0; i < 3; ++i) member[i] = m.v[i];
            // Setting a value clears its auto flag so the update keeps it. "auto" sets the flag,
            // and the update then recomputes the field.
            a->cameraAutoFlags &= ~kAutoFlag[which];
        } else if (action == kAuto) {
            a->cameraAutoFlags |= kAutoFlag[which];
        } else if (action == kManual) {
            a->cameraAutoFlags &= ~kAutoFlag[which];
        }
        if (action != kNone) updateCameraProjection(a);
        // The value is read after the update, so "auto" returns the recomputed vector.
        for (int32_t i = 0; i < 3; ++i) value[i] = member[i];
        return kOk;
    }, true);
    if (status != kOk) return status;
    // With arguments and no output requested, nothing is pushed. Otherwise the call finishes with
    // zero outputs, then pushes the 3x1 vector.
    if (nargin > 0 && nargout < 1) return finishCall(ctx, nargin, nargout);
    if ((status = finishCall(ctx, nargin, 0)) != kOk) return status;
    return pushColumn(ctx, value, 3);
}

int32_t builtinCamdolly(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Matrix m;
    int32_t status = readMatrix(ctx, 0, &m);
    if (status != kOk) return status;
    if (m.numel() != 3) return kBadSize;
    const double v[3] = {m.v[0], m.v[1], m.v[2]};
    // keepTarget is false, so both the target and (in perspective) the viewpoint move by the same
    // vector.
    return runCameraMove(ctx, nargin, nargout, [&](AxesState* a) { moveCamera(v, a, false); });
}

int32_t builtinCamorbit(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    double h = 0, v = 0;
    int32_t status = realScalarArgument(ctx, argDepth(nargin, 0), &h);
    if (status == kOk && nargin > 1) status = realScalarArgument(ctx, 0, &v);
    if (status != kOk) return status;
    // The angles go straight to orbitCamera, which takes radians.
    return runCameraMove(ctx, nargin, nargout, [&](AxesState* a) { orbitCamera(h, v, a); });
}

int32_t builtinCampan(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    double h = 0, v = 0;
    int32_t status = realScalarArgument(ctx, argDepth(nargin, 0), &h);
    if (status == kOk) status = realScalarArgument(ctx, argDepth(nargin, 1), &v);
    if (status != kOk) return status;
    return runCameraMove(ctx, nargin, nargout, [&](AxesState* a) { panCamera(h, v, a); });
}

int32_t builtinCamroll(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    double angle = 0;
    const int32_t status = realScalarArgument(ctx, 0, &angle);
    if (status != kOk) return status;
    return runCameraMove(ctx, nargin, nargout, [&](AxesState* a) { rollCamera(angle, a); });
}

int32_t builtinCamzoom(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    double f = 1;
    const int32_t status = realScalarArgument(ctx, 0, &f);
    if (status != kOk) return status;
    return runCameraMove(ctx, nargin, nargout, [&](AxesState* a) {
        // The flag is cleared between the two updates. Otherwise the second update would reset
        // zoomFactor to 1. For example, f = 2 doubles the pixel scale.
        updateCameraProjection(a);
        a->cameraAutoFlags &= ~kCameraAutoViewAngle;
        a->zoomFactor *= f;
        updateCameraProjection(a);
    });
}

int32_t builtinCamva(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    double angle = 0;
    int32_t status = nargin > 0 ? realScalarArgument(ctx, 0, &angle) : kOk;
    if (status != kOk) return status;
    double result = 0;
    status = runCameraCall(ctx, nargin > 0, [&](PlotTarget& t) -> int32_t {
        // The angle is read back after setting, so a request at or below the orthographic
        // threshold returns 0.
        if (nargin > 0) setCameraViewAngle(angle, t.axes);
        result = getCameraViewAngle(t.axes);
        return kOk;
    }, true);
    if (status != kOk) return status;
    if (nargin > 0 && nargout < 1) return finishCall(ctx, nargin, nargout);
    if ((status = finishCall(ctx, nargin, 0)) != kOk) return status;
    return pushDouble(ctx, result);
}

int32_t builtinCamproj(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    // -1 means a query, 1 means orthographic and 0 means perspective.
    int32_t orthographic = -1;
    if (nargin > 0) {
        std::string k;
        const int32_t status = keyword(ctx, 0, &k);
        if (status != kOk) return status;
        if (k == "o" || k == "orthographic") orthographic = 1;
        else if (k == "p" || k == "perspective") orthographic = 0;
        else return kUnknownOpt;
    }
    bool isOrthographic = true;
    int32_t status = runCameraCall(ctx, nargin > 0, [&](PlotTarget& t) -> int32_t {
        AxesState* a = t.axes;
        // The update under the old mode fixes the automatic fields before the switch, and the
        // second update rebuilds the projection.
        if (orthographic >= 0 && a->orthographic != orthographic) {
            updateCameraProjection(a);
            a->orthographic = static_cast<uint8_t>(orthographic);
            updateCameraProjection(a);
        }
        isOrthographic = a->orthographic != 0;
        return kOk;
    }, true);
    if (status != kOk) return status;
    if (nargin > 0 && nargout < 1) return finishCall(ctx, nargin, nargout);
    if ((status = finishCall(ctx, nargin, 0)) != kOk) return status;
    return pushString(ctx, -1, isOrthographic ? "orthographic" : "perspective");
}

int32_t builtinLightangle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Matrix az, el, colours;
    int32_t status = readMatrix(ctx, argDepth(nargin, 0), &az);
    if (status == kOk) status = readMatrix(ctx, argDepth(nargin, 1), &el);
    if (status != kOk) return status;
    // Azimuth and elevation pair up by element index, whatever their shapes.
    if (az.numel() != el.numel()) return kIncompSize;
    const int64_t m = az.numel();
    // Colours: one per row when there are three columns, else one per
    // column of three rows.
    int64_t colourCount = 0;
    bool byRow = true;
    if (nargin > 2) {
        if ((status = readMatrix(ctx, 0, &colours)) != kOk) return status;
        // Columns are checked first, so a 3x3 matrix holds one colour per row.
        if (colours.cols == 3) byRow = true;
        else if (colours.rows == 3) byRow = false;
        else return kBadSize;
        // Each component must lie in [0, 1]. The negated comparison also rejects NaN.
        for (int64_t i = 0; i < colours.numel(); ++i)
            if (!(colours.v[i] >= 0 && colours.v[i] <= 1)) return kOutOfRangeArg;
        colourCount = colours.numel() / 3;
        // There must be either one colour shared by all lights or one per light.
        if (colourCount != 1 && colourCount != m) return kIncompSize;
    }
    status = runCameraCall(ctx, true, [&](PlotTarget& t) -> int32_t {
        // Each light takes six words: a unit direction from azimuth and elevation in radians, then
        // red, green and blue. Azimuth 0 and elevation 0 give (1, 0, 0). Without colours, each
        // light is white.
        return appendRecord(t, kRecordLights, -1, -1, 6 * m, [&](double* w) {
            for (int64_t i = 0; i < m; ++i) {
                const double a = az.v[i], e = el.v[i];
                double* light = w + 6 * i;
                light[0] = std::cos(a) * std::cos(e);
                light[1] = std::sin(a) * std::cos(e);
                light[2] = std::sin(e);
                for (int32_t c = 0; c < 3; ++c) {
                    const int64_t k = colourCount == 1 ? 0 : i;
                    light[3 + c] = colourCount == 0 ? 1.0
                                   : byRow ? colours.at(static_cast<int32_t>(k), c)
                                           : colours.at(c, static_cast<int32_t>(k));
                }
            }
        });
    });
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

int32_t builtinMaterial(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Matrix m;
    int32_t status = readMatrix(ctx, 0, &m);
    if (status != kOk) return status;
    // The argument must be a row or column of one to five values.
    if ((m.rows != 1 && m.cols != 1) || m.numel() < 1 || m.numel() > 5) return kBadSize;
    // Trailing values keep these defaults, so [0.2 0.5] becomes 0.2, 0.5, 1, 3, 1.
    double values[5] = {0, 0.8, 1, 3, 1};
    for (int64_t i = 0; i < m.numel(); ++i) values[i] = m.v[i];
    status = runCameraCall(ctx, true, [&](PlotTarget& t) -> int32_t {
        return appendRecord(t, kRecordMaterial, -1, -1, 5, [&](double* w) {
            for (int32_t i = 0; i < 5; ++i) w[i] = values[i];
        });
    });
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

int32_t builtinSensor3(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    // Three arguments give one shape part and five give two. The id is on top of the stack.
    if (nargin != 3 && nargin != 5) return nargin < 3 ? kTooFewArgin : kTooManyArgin;
    double id = 0;
    int32_t status = realScalarArgument(ctx, 0, &id);
    if (status != kOk) return status;
    struct Part {
        char letter;
        Matrix values;
    };
    Part parts[2];
    const int32_t count = nargin == 5 ? 2 : 1;
    for (int32_t k = 0; k < count; ++k) {
        std::string shape;
        if ((status = keyword(ctx, argDepth(nargin, 2 * k), &shape)) != kOk) return status;
        // An empty text fails as a wrong type. A long text read back as "?" fails as an unknown
        // option.
        if (shape.empty()) return kWrongType;
        if (shape[0] != 'p' && shape[0] != 's') return kUnknownOpt;
        parts[k].letter = shape[0];
        if ((status = readMatrix(ctx, argDepth(nargin, 2 * k + 1), &parts[k].values)) != kOk) return status;
        // A shape starting with 'p' takes six values and one starting with 's' takes three.
        if (parts[k].values.numel() != (shape[0] == 'p' ? 6 : 3)) return kBadSize;
    }
    status = runCameraCall(ctx, true, [&](PlotTarget& t) -> int32_t {
        int64_t words = 0;
        for (int32_t k = 0; k < count; ++k) words += kRecordHeaderWords + 2 + parts[k].values.numel();
        // Both parts or none: the room for both is taken first.
        int32_t st = reserveRecordWords(&t.list, t.axes, words);
        if (st != kOk) return st;
        for (int32_t k = 0; k < count && st == kOk; ++k) {
            const Matrix& v = parts[k].values;
            st = appendRecord(t, kRecordSensor, id, 0, 2 + v.numel(), [&](double* w) {
                // The payload starts with the shape letter's character code, then 3 for a lone
                // part or 1 and 2 for the first and second part, then the values.
                w[0] = static_cast<unsigned char>(parts[k].letter);
                w[1] = count == 1 ? 3 : k + 1;
                for (int64_t i = 0; i < v.numel(); ++i) w[2 + i] = v.v[i];
            });
        }
        return st;
    });
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

}  // namespace kvx
