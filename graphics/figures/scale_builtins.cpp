// The scale, label and annotation built-ins.
#include "graphics/figures/scale_builtins.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "app/model/block.h"
#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

// The string at depth in the host text encoding.
int32_t textArgument(EngineContext* ctx, int32_t depth, std::string* out) {
    // Non-text gives kWrongType; the encoded bytes are copied, so out does not depend on the
    // engine's buffer.
    if (!isCharValue(ctx, depth)) return kWrongType;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    const int32_t status = encodeStringArgument(ctx, depth, 0, &bytes, &length);
    if (status != kOk) return status;
    out->assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    return kOk;
}

// A short keyword argument (a longer text comes back as "?", which matches
// nothing).
int32_t keywordArgument(EngineContext* ctx, int32_t depth, std::string* out) {
    if (!isCharValue(ctx, depth)) return kWrongType;
    char buffer[32];
    int32_t length = 0;
    const int32_t status = copyStringArgument(ctx, depth, buffer, sizeof buffer, &length);
    // A copy failure (such as a text longer than the buffer) still returns kOk.
    if (status == kOk) out->assign(buffer, static_cast<size_t>(length));
    else out->assign("?");
    return kOk;
}

// Pushes a real 1-by-count row; count 0 pushes an empty row.
int32_t pushRow(EngineContext* ctx, const double* values, int32_t count) {
    double* re = nullptr;
    const int32_t status = pushMatrix(ctx, 1, count, &re, nullptr);
    if (status != kOk) return status;
    for (int32_t i = 0; i < count; ++i) re[i] = values[i];
    return kOk;
}

// Appends a record of n payload words filled by `fill`; 10001 when it does
// not fit (the subplot selector first on an empty list).
template <typename Fill>
int32_t appendRecord(PlotTarget& t, int32_t kind, int64_t n, Fill fill) {
    const int32_t status = reserveRecordWords(&t.list, t.axes, kRecordHeaderWords + n);
    if (status != kOk) return status;
    // The two id slots of these records are -1.
    writeRecordHeader(t.list.data, t.list.used, kind, -1, -1, n);
    fill(t.list.data + t.list.used + kRecordHeaderWords);
    // used moves past the record only after fill has written it.
    t.list.used += kRecordHeaderWords + n;
    return kOk;
}

// Axis argument of ticks and tickformat: "x"/"y" (either case) or 1/2.
int32_t axisArgument(EngineContext* ctx, int32_t depth, int32_t* axis) {
    if (isCharValue(ctx, depth)) {
        std::string k;
        const int32_t status = keywordArgument(ctx, depth, &k);
        if (status != kOk) return status;
        if (k == "x" || k == "X") *axis = 0;
        else if (k == "y" || k == "Y") *axis = 1;
        else return kBadArg;
        return kOk;
    }
    double v = 0;
    if (getRealScalar(ctx, depth, &v) != kOk || (v != 1 && v != 2)) return kBadArg;
    *axis = static_cast<int32_t>(v) - 1;
    return kOk;
}

// flags are the scale bits a keyword sets; allowed is the mask of scale kinds left selectable.
struct ScaleKind {
    const char* name;
    uint32_t flags, allowed;
};
// For example "lindb" sets the y dB scale and leaves both y dB and y log selectable, while
// "equal", "pixel" and "linlin" allow none.
constexpr ScaleKind kScaleKinds[] = {
    {"equal", kScaleEqual, 0},
    {"pixel", kScalePixel, 0},
    {"linlin", 0, 0},
    {"linlog", kScaleYLog, kScaleYLog},
    {"loglin", kScaleXLog, kScaleXLog},
    {"loglog", kScaleXLog | kScaleYLog, kScaleXLog | kScaleYLog},
    {"lindb", kScaleYDb, kScaleYDb | kScaleYLog},
    {"logdb", kScaleXLog | kScaleYDb, kScaleXLog | kScaleYLog | kScaleYDb},
};

const ScaleKind* findScaleKind(std::string_view name) {
    for (const ScaleKind& k : kScaleKinds)
        if (name == k.name) return &k;
    return nullptr;
}

// Scale flags given as a number, in the encoding of the subplot properties.
uint32_t scaleFlagsFromNumber(uint32_t v, bool allowedOnly) {
    // The three axis bits map to x log, y log and y dB; allowedOnly keeps just these and drops
    // equal and pixel.
    uint32_t flags = 0;
    if (v & 0x1) flags |= kScaleXLog;
    if (v & 0x40) flags |= kScaleYLog;
    if (v & 0x80) flags |= kScaleYDb;
    if (allowedOnly) return flags;
    if (v & 0x1000) flags |= kScaleEqual;
    if (v & 0x400000) flags |= kScalePixel;
    return flags;
}

// Limits: all six for 3D axes, otherwise two per axis whose limit mode is kLimitGiven or above.
// The kind joins the x part and the y part, dB before log before lin: x log with y linear gives
// "loglin", and "loglog" (6 chars) fits kind[8]. The kind string is pushed before the limits row,
// only when two outputs are asked for.
int32_t scaleOutputs(EngineContext* ctx, int32_t nargout) {
    double limits[6];
    int32_t count = 0;
    char kind[8] = {};
    int32_t kindLength = 0;
    const int32_t status = runPlotWork(ctx, false, [&](PlotTarget& t) -> int32_t {
        const AxesState* a = t.axes;
        if (a->is3D) {
            getAxesLimits3D(a, &limits[0], &limits[1], &limits[2], &limits[3], &limits[4], &limits[5]);
            count = 6;
        } else {
            if (a->xLimitMode >= kLimitGiven) {
                getVisibleXRange(a, &limits[count], &limits[count + 1]);
                count += 2;
            }
            if (a->yLimitMode >= kLimitGiven) {
                getVisibleYRange(a, &limits[count], &limits[count + 1]);
                count += 2;
            }
        }
        auto part = [&](uint32_t db, uint32_t log) {
            const char* p = (a->scaleFlags & db) ? "db" : (a->scaleFlags & log) ? "log" : "lin";
            for (; *p; ++p) kind[kindLength++] = *p;
        };
        part(kScaleXDb, kScaleXLog);
        part(kScaleYDb, kScaleYLog);
        return kOk;
    });
    if (status != kOk) return status;
    if (nargout >= 2) {
        const int32_t s = pushString(ctx, kindLength, kind);
        if (s != kOk) return s;
    }
    return pushRow(ctx, limits, count);
}

}  // namespace

// The text before '/' picks the flags and the allowed mask. "/set" clears the mask, and another
// keyword starting with 'l' lends its mask: "linlin/loglog" gives flags 0 and allows x log and y
// log. "linlog/equal" and an empty second part are rejected; findScaleKind fails on "" before
// second[0] is read.
bool parseScaleKeyword(const char* text, int32_t length, uint32_t* flags, uint32_t* allowed) {
    const std::string_view k(text, static_cast<size_t>(length));
    const size_t slash = k.find('/');
    const ScaleKind* first = findScaleKind(k.substr(0, slash));
    if (first == nullptr) return false;
    *flags = first->flags;
    *allowed = first->allowed;
    if (slash == std::string_view::npos) return true;
    const std::string_view second = k.substr(slash + 1);
    if (second == "set") {
        *allowed = 0;
        return true;
    }
    const ScaleKind* other = findScaleKind(second);
    if (other == nullptr || second[0] != 'l') return false;
    *allowed = other->allowed;
    return true;
}

// Only the first argument may be text. A numeric scalar first sets the flags, second sets the
// allowed mask. A matrix of 2, 4 or 6 values must be last and gives x, then y, then z limits.
int32_t builtinScale(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    if (nargin == 0) return scaleOutputs(ctx, nargout);
    if (nargout > 0) return kTooManyArgin;
    int32_t status = rejectNamedArguments(ctx, nargin);
    if (status != kOk) return status;
    // Read every argument before anything changes.
    bool lock = false, force = false;
    uint32_t flags = 0, allowed = 0;
    Matrix limits;
    bool haveLimits = false;
    for (int32_t k = 0; k < nargin; ++k) {
        const int32_t depth = argDepth(nargin, k);
        if (isCharValue(ctx, depth)) {
            if (k > 0) return kBadArg;
            std::string word;
            if ((status = keywordArgument(ctx, depth, &word)) != kOk) return status;
            if (word == "lock") lock = true;
            else if (word == "force") force = true;
            else if (!parseScaleKeyword(word.data(), static_cast<int32_t>(word.size()), &flags, &allowed))
                return kUnknownOpt;
            continue;
        }
        Matrix m;
        if ((status = readMatrix(ctx, depth, &m)) != kOk) return status;
        if (m.numel() == 1) {
            // The range test also rejects NaN, and a scalar in a third or later place.
            if (k >= 2 || !(m.v[0] >= 0 && m.v[0] <= 4294967295.0)) return kBadArg;
            const uint32_t v = static_cast<uint32_t>(m.v[0]);
            if (k == 0) flags = scaleFlagsFromNumber(v, false);
            else allowed = scaleFlagsFromNumber(v, true);
            continue;
        }
        if (k != nargin - 1 || (m.numel() != 2 && m.numel() != 4 && m.numel() != 6)) return kBadArg;
        // force cannot take 3D limits.
        if (force && m.numel() == 6) return kBadArg;
        limits = m;
        haveLimits = true;
    }
    status = runPlotWork(ctx, true, [&](PlotTarget& t) -> int32_t {
        AxesState* a = t.axes;
        // Zero words: only the opening of an empty list (selector and limits reset) happens here.
        const int32_t st = reserveRecordWords(&t.list, a, 0);
        if (st != kOk) return st;
        if (haveLimits) {
            const int64_t n = limits.numel();
            const double* v = limits.v;
            // Two values leave the y limits at 0.
            const double y0 = n >= 4 ? v[2] : 0.0, y1 = n >= 4 ? v[3] : 0.0;
            // Limits already locked to other values stay as they are; unlocked axes, or a lock to
            // the same values, are locked again to the given ones.
            if (lock) {
                const bool locked =
                    a->xLimitMode == kLimitLocked && (n == 2 || a->yLimitMode == kLimitLocked);
                const bool same = a->xMin == v[0] && a->xMax == v[1] && (n == 2 || (a->yMin == y0 && a->yMax == y1));
                if (!locked || same) {
                    unlockAxesLimits(a);
                    if (n == 6) {
                        lockAxesLimits3D(a, v[0], v[1], y0, y1, v[4], v[5]);
                        a->is3D = 1;
                    } else {
                        lockAxesLimits2D(a, v[0], v[1], y0, y1);
                    }
                }
            } else if (force) {
                unlockAxesLimits(a);
                lockAxesLimits2D(a, v[0], v[1], y0, y1);
            } else if (n == 6) {
                a->is3D = 1;
                setAxesLimits(a, v[0], v[1], y0, y1, v[4], v[5]);
            } else if (a->is3D) {
                lockAxesLimits3D(a, v[0], v[1], y0, y1, 0.0, 0.0);
            } else {
                // The scale kind is set before the limits so they are applied under it; it is set
                // again below for every path.
                setScaleKind(a, flags, allowed);
                setAxesLimits(a, v[0], v[1], y0, y1, 0.0, 0.0);
            }
        }
        setScaleKind(a, flags, allowed);
        // A lone "lock" freezes all four limit modes, but only once a transform exists and the
        // options are not fixed.
        if (lock && nargin == 1 && a->transformValid && !a->optionsFixed)
            a->xLimitMode = a->yLimitMode = a->zLimitMode = a->altYLimitMode = kLimitLocked;
        return kOk;
    });
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

int32_t builtinAltscale(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    double v = 0;
    int32_t status = kOk;
    // A logical or a real scalar; any nonzero value turns the alternate scale on.
    if (isLogicalValue(ctx, 0)) {
        uint8_t b = 0;
        status = getBooleanScalar(ctx, 0, &b);
        v = b;
    } else {
        status = getRealScalar(ctx, 0, &v);
    }
    if (status != kOk) return status;
    const int32_t on = v != 0 ? 1 : 0;
    status = runPlotWork(ctx, true, [&](PlotTarget& t) -> int32_t {
        // The selector (and the limits reset of an empty list) comes first.
        const int32_t st = reserveRecordWords(&t.list, t.axes, kRecordHeaderWords + 1);
        if (st != kOk) return st;
        AxesState* a = t.axes;
        a->altYTarget = static_cast<uint8_t>(on);
        if (on) {
            a->altScalePresent = 1;
            // The right-hand axis is switched on once and marks the margins for recomputing;
            // turning the scale off leaves it set.
            if (!a->altYRightAxis) {
                a->altYRightAxis = 1;
                a->marginsStale = 1;
            }
        }
        // The one-word record carries 1 or 0.
        return appendRecord(t, kRecordAltScale, 1, [&](double* w) { w[0] = on; });
    });
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

int32_t builtinDaspect(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Matrix m;
    if (nargin > 0) {
        const int32_t status = readMatrix(ctx, 0, &m);
        if (status != kOk) return status;
        // Empty or exactly three values: empty passes null to setDataAspect, three pass the
        // ratios.
        if (m.numel() != 0 && m.numel() != 3) return kBadSize;
    }
    double aspect[3] = {1, 1, 1};
    int32_t status = runPlotWork(ctx, nargin > 0, [&](PlotTarget& t) -> int32_t {
        if (nargin > 0) setDataAspect(t.axes, m.numel() == 3 ? m.v : nullptr);
        for (int32_t i = 0; i < 3; ++i) aspect[i] = t.axes->aspect[i];
        return kOk;
    });
    if (status != kOk) return status;
    // Setting without outputs just finishes; otherwise the arguments are finished with no outputs
    // and the current aspect row is pushed.
    if (nargin > 0 && nargout < 1) return finishCall(ctx, nargin, nargout);
    if ((status = finishCall(ctx, nargin, 0)) != kOk) return status;
    return pushRow(ctx, aspect, 3);
}

int32_t builtinScalefactor(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Matrix m;
    if (nargin > 0) {
        const int32_t status = readMatrix(ctx, 0, &m);
        if (status != kOk) return status;
        if (m.numel() < 1 || m.numel() > 3) return kBadSize;
    }
    double factors[3] = {1, 1, 1};
    int32_t status = runPlotWork(ctx, true, [&](PlotTarget& t) -> int32_t {
        double* f = t.axes->tickScaleFactor;
        if (nargin > 0) {
            f[0] = m.v[0];
            f[1] = m.numel() >= 2 ? m.v[1] : m.v[0];
            // One value fills all three factors, two give x and y with z at 1, three give each: [2
            // 3] becomes 2, 3, 1.
            f[2] = m.numel() == 3 ? m.v[2] : m.numel() == 2 ? 1.0 : m.v[0];
        }
        for (int32_t i = 0; i < 3; ++i) factors[i] = f[i];
        return kOk;
    });
    if (status != kOk) return status;
    if (nargin > 0 && nargout < 1) return finishCall(ctx, nargin, nargout);
    if ((status = finishCall(ctx, nargin, 0)) != kOk) return status;
    return pushRow(ctx, factors, 3);
}

int32_t builtinLabel(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    std::string texts[3];
    for (int32_t k = 0; k < nargin && k < 3; ++k) {
        const int32_t status = textArgument(ctx, argDepth(nargin, k), &texts[k]);
        // Up to three texts (x, y, z); missing ones stay empty. Non-text reports kWrongType47.
        if (status != kOk) return status == kWrongType ? kWrongType47 : status;
    }
    const int32_t status = runPlotWork(ctx, true, [&](PlotTarget& t) -> int32_t {
        setAxisLabels(t.axes, texts[0].data(), static_cast<int32_t>(texts[0].size()), texts[1].data(),
                      static_cast<int32_t>(texts[1].size()), texts[2].data(), static_cast<int32_t>(texts[2].size()));
        return kOk;
    });
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

int32_t builtinTitle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    std::string text;
    int32_t status = textArgument(ctx, 0, &text);
    if (status != kOk) return status == kWrongType ? kWrongType47 : status;
    status = runPlotWork(ctx, true, [&](PlotTarget& t) -> int32_t {
        setAxesTitle(t.axes, text.data(), static_cast<int32_t>(text.size()));
        return kOk;
    });
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

// Arguments: axis, tick values, then either a label text (nothing after it) or minor tick values,
// optionally followed by labels at depth 0.
int32_t builtinTicks(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t axis = 0;
    int32_t status = axisArgument(ctx, argDepth(nargin, 0), &axis);
    if (status != kOk) return status;
    Matrix values, minor;
    std::string labels;
    const int32_t second = argDepth(nargin, 1);
    // Tick values must be numbers.
    if (isCharValue(ctx, second)) return kWrongType;
    if ((status = readMatrix(ctx, second, &values)) != kOk) return status;
    const bool thirdIsText = nargin >= 3 && isCharValue(ctx, argDepth(nargin, 2));
    if (nargin >= 3) {
        const int32_t third = argDepth(nargin, 2);
        if (thirdIsText) {
            if (nargin > 3) return kWrongType;
            if ((status = textArgument(ctx, third, &labels)) != kOk) return status;
        } else {
            if ((status = readMatrix(ctx, third, &minor)) != kOk) return status;
            if (nargin > 3) {
                if (!isCharValue(ctx, 0)) return kWrongType;
                if ((status = textArgument(ctx, 0, &labels)) != kOk) return status;
            }
        }
    }
    // The labels were encoded in place: the numbers are read again.
    if ((status = readMatrix(ctx, second, &values)) != kOk) return status;
    if (nargin >= 3 && !thirdIsText &&
        (status = readMatrix(ctx, argDepth(nargin, 2), &minor)) != kOk)
        return status;
    const int64_t c = values.numel(), d = minor.numel();
    const int32_t length = static_cast<int32_t>(labels.size());
    status = runPlotWork(ctx, true, [&](PlotTarget& t) -> int32_t {
        // Payload: axis, count c, c values, count d, d minor values, then the label text: with 3
        // ticks and no minor ones, 6 words plus the text words.
        const int32_t st = appendRecord(t, kRecordTicks, 3 + c + d + textWords(length), [&](double* w) {
            w[0] = axis;
            w[1] = static_cast<double>(c);
            for (int64_t i = 0; i < c; ++i) w[2 + i] = values.v[i];
            w[2 + c] = static_cast<double>(d);
            for (int64_t i = 0; i < d; ++i) w[3 + c + i] = minor.v[i];
            writeRecordText(w, 3 + c + d, labels.data(), length);
        });
        // The custom-tick option is set only after the record was written.
        if (st == kOk) t.axes->optionFlags |= axis == 0 ? kOptionXCustomTicks : kOptionYCustomTicks;
        return st;
    });
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

int32_t builtinTickformat(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t axis = 0;
    // The axis is the first of the two arguments and the format the second, at depth 0.
    int32_t status = axisArgument(ctx, 1, &axis);
    if (status != kOk) return status;
    // The format is stored as given; only the bounded number formatter of
    // the tick labels reads it.
    std::string format;
    if ((status = textArgument(ctx, 0, &format)) != kOk) return status;
    const int32_t length = static_cast<int32_t>(format.size());
    status = runPlotWork(ctx, true, [&](PlotTarget& t) -> int32_t {
        return appendRecord(t, kRecordTickFormat, 1 + textWords(length), [&](double* w) {
            w[0] = axis;
            writeRecordText(w, 1, format.data(), length);
        });
    });
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

int32_t builtinLegend(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    const int32_t textDepth = argDepth(nargin, 0);
    std::string text;
    int32_t status = textArgument(ctx, textDepth, &text);
    if (status != kOk) return status;
    // With two arguments the style is at depth 0 and the text above it.
    const int32_t styleDepth = nargin >= 2 ? 0 : -1;
    int32_t styles = 0;
    if (styleDepth >= 0 &&
        (status = parsePlotStyleArgument(ctx, styleDepth, nullptr, 0, nullptr, &styles)) != kOk)
        return status;
    // One entry per line; a final line feed adds none.
    int64_t entries = 0;
    if (!text.empty()) {
        // "a\nb" and "a\nb\n" both give 2 entries; an empty text gives none and writes nothing.
        for (const char c : text) entries += c == '\n';
        if (text.back() != '\n') ++entries;
    }
    const int32_t length = static_cast<int32_t>(text.size());
    status = runPlotWork(ctx, true, [&](PlotTarget& t) -> int32_t {
        if (entries == 0) return kOk;
        const PlotStyle base = t.figure->figureStyle.styles[kStyleDraw];
        // Six leading words, one full style per entry, and the text rounded up to whole 8-byte
        // words.
        const int64_t n = 6 + entries * kFullStyleWords + (length + 7) / 8;
        int32_t st = reserveRecordWords(&t.list, t.axes, kRecordHeaderWords + n);
        if (st != kOk) return st;
        const int64_t at = t.list.used;
        double* w = t.list.data + at + kRecordHeaderWords;
        writeRecordHeader(t.list.data, at, kRecordLegend, -1, -1, n);
        w[0] = static_cast<double>(entries);
        w[1] = length;
        // Words 2 to 5 are zeroed.
        w[2] = w[3] = w[4] = w[5] = 0.0;
        for (int64_t i = 0; i < entries; ++i) {
            PlotStyle s = base;
            if (styles > 0 &&
                (st = parsePlotStyleArgument(ctx, styleDepth, &base, static_cast<int32_t>(i % styles), &s,
                                             nullptr)) != kOk)
                return st;  // nothing counted as written
            // The packed style sits where a record's words 4..11 would.
            packStyleIntoRecord(s, w + 6 + i * kFullStyleWords - 4, 0, false);
        }
        char* bytes = reinterpret_cast<char*>(w + 6 + entries * kFullStyleWords);
        // The padding bytes of the last text word are zeroed before the text is copied in.
        std::memset(bytes, 0, static_cast<size_t>((length + 7) / 8) * 8);
        if (length > 0) std::memcpy(bytes, text.data(), static_cast<size_t>(length));
        t.list.used += kRecordHeaderWords + n;
        AxesState* a = t.axes;
        // The legend option becomes selectable in addition to the axes' applicable options.
        a->optionAvailability = getApplicableAxesOptions(a) | kOptionLegend;
        return kOk;
    });
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

// Returns false for an unknown keyword, leaving every output unchanged. Corner keywords replace
// the legend corner bits, grid keywords replace the grid kind and set gridSet, and any other name
// may take a "no" prefix to clear its bits instead of setting them.
bool applyPlotOptionKeyword(const char* text, int32_t length, uint32_t* options, uint32_t* cameraFlags,
                            bool* gridSet) {
    const std::string_view k(text, static_cast<size_t>(length));
    struct Corner {
        const char* name;
        uint32_t bits;
    };
    for (const Corner c : {Corner{"trlegend", 0}, Corner{"tllegend", kOptionLegendLeft},
                           Corner{"brlegend", kOptionLegendBottom}, Corner{"bllegend", kOptionLegendCorner}}) {
        // "trlegend" clears all corner bits.
        if (k != c.name) continue;
        *options = (*options & ~kOptionLegendCorner) | c.bits;
        return true;
    }
    struct Grid {
        const char* name;
        uint32_t bits;
    };
    for (const Grid g : {Grid{"grid", kOptionGrid}, Grid{"nogrid", kOptionGridNone},
                         Grid{"fullgrid", kOptionFullGrid}}) {
        if (k != g.name) continue;
        *options = (*options & ~kOptionGridKinds) | g.bits;
        *gridSet = true;
        return true;
    }
    // "no" alone is not a prefix; "nogrid" has already matched the grid table.
    const bool clear = k.size() > 2 && k.substr(0, 2) == "no";
    const std::string_view name = clear ? k.substr(2) : k;
    if (name == "fill3d") {
        *cameraFlags = clear ? *cameraFlags & ~kCameraFill3d : *cameraFlags | kCameraFill3d;
        return true;
    }
    struct Bits {
        const char* name;
        uint32_t bits;
    };
    constexpr Bits kBits[] = {
        {"frame", kOptionFrame},   {"label", kOptionLabel},         {"legend", kOptionLegend},
        {"math", kOptionMath},     {"xgrid", kOptionXGrid},         {"ygrid", kOptionYGrid},
        {"xygrid", kOptionXGrid | kOptionYGrid},                    {"xticks", kOptionXTicks},
        {"yticks", kOptionYTicks}, {"xyticks", kOptionXTicks | kOptionYTicks},
        {"margin", kOptionMargin},
    };
    for (const Bits& b : kBits) {
        if (name != b.name) continue;
        *options = clear ? *options & ~b.bits : *options | b.bits;
        return true;
    }
    return false;
}

// Options fixed on the axes make the call a silent no-op. Keywords are applied to copies and
// stored only after all parsed, so an unknown keyword changes nothing.
int32_t builtinPlotoption(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t status = rejectNamedArguments(ctx, nargin);
    if (status != kOk) return status;
    status = runPlotWork(ctx, true, [&](PlotTarget& t) -> int32_t {
        AxesState* a = t.axes;
        if (a->optionsFixed) return kOk;
        uint32_t options = a->optionFlags, camera = a->cameraAutoFlags;
        bool gridSet = false, margin = false;
        for (int32_t k = 0; k < nargin; ++k) {
            std::string word;
            const int32_t st = keywordArgument(ctx, argDepth(nargin, k), &word);
            if (st != kOk) return st;
            if (!applyPlotOptionKeyword(word.data(), static_cast<int32_t>(word.size()), &options, &camera, &gridSet))
                return kUnknownOpt;
            margin |= word == "margin" || word == "nomargin";
        }
        setAxesOptionFlags(a, options, 0xFFFFFFFFu);
        a->cameraAutoFlags = camera;
        if (gridSet) a->gridOptionSet = 1;
        // A margin keyword recomputes the pixel rectangle from the outer edges.
        if (margin) setAxesPixelRect(a, a->outerLeft, a->outerRight, a->outerTop, a->outerBottom);
        return kOk;
    });
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

// One argument is "mnp" as three digits 1 to 9, or an integer 111 to 999 split into digits: 223
// gives m 2, n 2, p 3. Three arguments are integers 0 to 100. Then m and n must be 1 to 4 and p 1
// to m*n.
int32_t builtinSubplot(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t m = 0, n = 0, p = 0;
    if (nargin == 1) {
        int32_t digits[3] = {0, 0, 0};
        if (isCharValue(ctx, 0)) {
            char text[8];
            int32_t length = 0;
            if (copyStringArgument(ctx, 0, text, sizeof text, &length) != kOk || length != 3) return kBadArg;
            for (int32_t i = 0; i < 3; ++i) {
                if (text[i] < '1' || text[i] > '9') return kBadArg;
                digits[i] = text[i] - '0';
            }
        } else {
            double v = 0;
            const int32_t status = getRealScalar(ctx, 0, &v);
            if (status != kOk) return status;
            if (!(v >= 111 && v <= 999) || std::trunc(v) != v) return kBadArg;
            const int32_t whole = static_cast<int32_t>(v);
            digits[0] = whole / 100;
            digits[1] = whole / 10 % 10;
            // A zero digit, as in 120, passes here and fails the range check below.
            digits[2] = whole % 10;
        }
        m = digits[0], n = digits[1], p = digits[2];
    } else if (nargin == 3) {
        double v[3];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t status = getRealScalar(ctx, argDepth(3, k), &v[k]);
            if (status != kOk) return status;
            if (!(v[k] >= 0 && v[k] <= 100) || std::trunc(v[k]) != v[k]) return kBadArg;
        }
        m = static_cast<int32_t>(v[0]), n = static_cast<int32_t>(v[1]), p = static_cast<int32_t>(v[2]);
    } else {
        return kTooManyArgin;
    }
    if (m < 1 || m > 4 || n < 1 || n > 4 || p < 1 || p > m * n) return kBadArg;
    const int32_t status = runPlotWork(ctx, false, [&](PlotTarget& t) -> int32_t {
        // Plain figures and scripts only: a draw handler's subplots are the
        // application's layout.
        const RunContext* rc = blockRunContext(ctx);
        if (rc == nullptr || !rc->plainRun) return kBadContext;
        AppBlockHeader* block = t.block;
        const int32_t id = t.figure->id;
        int32_t rows = 0, columns = 0;
        getSubplotGrid(id, block, &rows, &columns);
        // A new layout empties the list, frees the stored display list and clears the axes of
        // every cell before the repaint.
        if (rows != m || columns != n) {
            setSubplotLayout(id, block, m, n);
            t.list.used = 0;
            freeDisplayList(id, displayListHeapOf(block));
            InstanceRecord* inst = findInstanceRecord(id, block);
            for (int32_t i = 0; i < m * n; ++i) clearAxesState(&inst->subplots[i].axes);
            inst->flags |= kInstanceRepaint;
        }
        // Not forced: a cell chosen again keeps its axes (limits, labels)
        // for the records already in its section.
        const int32_t st = setSubplotFigure(block, id, (p - 1) / n, (p - 1) % n, kNoFigure, false);
        if (st != kOk) return st;
        block->recording.subplot = block->layoutWord = p - 1;
        // The selector of cell p - 1 needs kSubplotMarkerWords free words.
        if (!hasRecordRoom(t.list, kSubplotMarkerWords)) return kHxPlotOverflow;
        appendSubplotMarker(t.list.data, &t.list.used, p - 1);
        findInstanceRecord(id, block)->flags |= kInstanceRepaint;
        return kOk;
    });
    return status != kOk ? status : finishCall(ctx, nargin, nargout);
}

}  // namespace kvx
