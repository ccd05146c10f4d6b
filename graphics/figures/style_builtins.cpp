// The appearance built-ins: one worker reads or replaces a member of a
// FigureStyle; the three entries choose which FigureStyle it works on.
#include "graphics/figures/style_builtins.h"

#include <cstring>

#include "app/model/block.h"
#include "app/model/instances.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/figure_builtins.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"

namespace kvx {

namespace {

enum class MemberKind { Style, Font, Margin };

struct StyleMember {
    const char* key;
    MemberKind kind;
    int32_t slot;  // index among the styles or the fonts
};

// The members of a FigureStyle by their keys (case-sensitive).
constexpr StyleMember kStyleMembers[] = {
    {"draw", MemberKind::Style, kStyleDraw},
    {"winbg", MemberKind::Style, kStyleWindowBg},
    {"plotbg", MemberKind::Style, kStylePlotBg},
    {"controlbg", MemberKind::Style, kStyleControlBg},
    {"grid", MemberKind::Style, kStyleGrid},
    {"xygrid", MemberKind::Style, kStyleXyGrid},
    {"frame", MemberKind::Style, kStyleFrame},
    {"hilight", MemberKind::Style, kStyleHighlight},
    {"legend", MemberKind::Style, kStyleLegend},
    {"scaleoverview", MemberKind::Style, kStyleScaleOverview},
    {"titlefont", MemberKind::Font, kFontTitle},
    {"tickfont", MemberKind::Font, kFontTick},
    {"labelfont", MemberKind::Font, kFontLabel},
    {"legendfont", MemberKind::Font, kFontLegend},
    {"figfont", MemberKind::Font, kFontFigure},
    {"controlfont", MemberKind::Font, kFontControl},
    {"plotmargin", MemberKind::Margin, 0},
};

// The member named by the key argument (the deepest of n): 47 for a
// non-text key, 109 for an unknown one.
int32_t findMember(EngineContext* ctx, int32_t n, const StyleMember** member) {
    const int32_t depth = argDepth(n, 0);
    if (!isCharValue(ctx, depth)) return kWrongType47;
    char key[16];
    int32_t length = 0;
    if (copyStringArgument(ctx, depth, key, sizeof key, &length) != kOk) return kUnknownOpt;
    for (const StyleMember& m : kStyleMembers) {
        if (static_cast<int32_t>(std::strlen(m.key)) == length && std::memcmp(m.key, key, length) == 0) {
            *member = &m;
            return kOk;
        }
    }
    return kUnknownOpt;
}

// What a call asks: its member, its argument count after the named
// arguments were folded, and whether it gives a value.
struct StyleCall {
    const StyleMember* member = nullptr;
    int32_t n = 0;
    bool hasValue = false;
};

// Reads the key and folds the named arguments into the value: plot options
// for a style, the font or margin template otherwise; 130 for a named
// argument that is left.
int32_t takeStyleArguments(EngineContext* ctx, int32_t nargin, StyleCall* call) {
    if (nargin < 1) return kTooFewArgin;
    call->n = nargin;
    int32_t status = findMember(ctx, call->n, &call->member);
    if (status != kOk) return status;
    switch (call->member->kind) {
        case MemberKind::Style: status = mergePlotOptionArguments(ctx, &call->n); break;
        case MemberKind::Font: status = collectOptionArguments(ctx, &call->n, -3, 1, kFontOptions); break;
        case MemberKind::Margin: status = collectOptionArguments(ctx, &call->n, -3, 1, kPlotMarginOptions); break;
    }
    if (status == kOk) status = rejectNamedArguments(ctx, call->n);
    if (status != kOk) return status;
    if (call->n > 2) return kTooManyArgin;
    call->hasValue = call->n == 2;
    return kOk;
}

// Replaces the member of *style by the value on top of the stack. A style
// value keeps only its first alternative (none: nothing changes).
int32_t applyValue(EngineContext* ctx, const StyleMember& m, FigureStyle* style) {
    switch (m.kind) {
        case MemberKind::Style: {
            PlotStyle& member = style->styles[m.slot];
            int32_t count = 0;
            int32_t status = parsePlotStyleArgument(ctx, 0, &member, 0, nullptr, &count);
            if (status != kOk || count < 1) return status;
            PlotStyle parsed{};
            status = parsePlotStyleArgument(ctx, 0, &member, 0, &parsed, nullptr);
            if (status == kOk) member = parsed;
            return status;
        }
        case MemberKind::Font: {
            if (!isStructValue(ctx, 0)) return kWrongType47;
            FontSpec font{};
            const int32_t status = readFontOptions(ctx, &font);
            if (status == kOk) style->fonts[m.slot] = font;
            return status;
        }
        case MemberKind::Margin: {
            if (!isStructValue(ctx, 0)) return kWrongType47;
            PlotMargin margin{};
            const int32_t status = readMarginOptions(ctx, &margin);
            if (status == kOk) style->plotMargin = margin;
            return status;
        }
    }
    return kOk;
}

// Drops the arguments and leaves the call's result: the member with an
// output, or when only the key was given to a call whose result is
// optional; void for a statement that set a value.
int32_t finishStyleCall(EngineContext* ctx, const StyleCall& call, int32_t nargout, const FigureStyle& style) {
    int32_t status = dropValues(ctx, 0, call.n);
    if (status != kOk) return status;
    const bool result = nargout > 0 || (nargout < 0 && !call.hasValue);
    if (!result) return nargout < 0 ? pushVoid(ctx) : kOk;
    const StyleMember& m = *call.member;
    switch (m.kind) {
        case MemberKind::Style: status = styleToOptions(ctx, style.styles[m.slot]); break;
        case MemberKind::Font: status = fontToOptions(ctx, style.fonts[m.slot]); break;
        case MemberKind::Margin: status = marginToOptions(ctx, style.plotMargin); break;
    }
    return status;
}

}  // namespace

int32_t builtinDefaultstyle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    RunContext* rc = blockRunContext(ctx);
    if (rc == nullptr || rc->block == nullptr) return kBadContext;
    StyleCall call;
    int32_t status = takeStyleArguments(ctx, nargin, &call);
    if (status != kOk) return status;
    FigureStyle edited = rc->block->defaultFigureStyle;
    if (call.hasValue && (status = applyValue(ctx, *call.member, &edited)) != kOk) return status;
    rc->block->defaultFigureStyle = edited;
    return finishStyleCall(ctx, call, nargout, edited);
}

int32_t builtinFigurestyle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    RunContext* rc = blockRunContext(ctx);
    if (rc == nullptr || rc->block == nullptr) return kBadContext;
    StyleCall call;
    int32_t status = takeStyleArguments(ctx, nargin, &call);
    if (status != kOk) return status;
    AppBlockHeader* block = rc->block;
    int32_t id = rc->instanceId;
    if (id < 0) {
        if (findInstanceRecord(block->currentInstanceId, block) == nullptr &&
            (status = createFigure(block)) != kOk)
            return status;
        id = block->currentInstanceId;
    }
    InstanceRecord* figure = findInstanceRecord(id, block);
    const int32_t subplot = block->recording.subplot;
    if (figure == nullptr || subplot < 0 || subplot >= kMaxSubplots) return kBadContext;
    FigureStyle edited = figure->figureStyle;
    if (call.hasValue) {
        if ((status = applyValue(ctx, *call.member, &edited)) != kOk) return status;
        figure->figureStyle = edited;
        figure->subplots[subplot].axes.marginsStale = 1;
        figure->flags |= kInstanceRepaint;
    }
    return finishStyleCall(ctx, call, nargout, edited);
}

int32_t builtinSubplotstyle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    StyleCall call;
    int32_t status = takeStyleArguments(ctx, nargin, &call);
    if (status != kOk) return status;
    PlotTarget t;
    if ((status = beginPlotCall(ctx, &t)) != kOk) return status;
    // The section's style record when it has one, else the figure's style;
    // the record is written only once the value was read.
    FigureStyle edited = t.figure->figureStyle;
    const int64_t found = findSectionRecord(t.list.data, t.list.used, kRecordSubplotStyle);
    if (found >= 0 && t.list.data[found + 3] == static_cast<double>(kSubplotStyleWords))
        loadRecordFigureStyle(t.list.data, found, &edited);
    if (call.hasValue && (status = applyValue(ctx, *call.member, &edited)) != kOk) return status;
    int64_t at = 0;
    status = openSubplotStyleRecord(&t.list, t.axes, edited, &at);
    if (status == kOk) {
        storeRecordFigureStyle(t.list.data, at, edited);
        if (call.hasValue) t.axes->marginsStale = 1;
    }
    t.block->recording.used = static_cast<int32_t>(t.list.used);
    if (status != kOk) return status;
    if (call.hasValue) t.figure->flags |= kInstanceRepaint;
    return finishStyleCall(ctx, call, nargout, edited);
}

}  // namespace kvx
