// The paint entry of the application model: one subplot of a figure drawn
// from the figure's display list, then the zoom-rectangle feedback of a
// mouse interaction in the subplots that take part in it.
#pragma once
#include <cstdint>

#include "graphics/figures/drawing_driver.h"
#include "graphics/render/render_services.h"

namespace kvx {

struct AppBlockHeader;
struct AppEventState;

// Draws the section whose selector stands at `position` of instance `id`'s
// list (the committed list, or, while a draw handler of the instance runs,
// the list being recorded), advances `position` to the next section and
// returns whether one follows. False with nothing drawn without a driver,
// an instance, a list, or a selector at `position`. The paint's control
// (none: one of the call's own) lends memory, polls cancelling and learns
// what could not be drawn.
bool drawSubplotFromList(AppBlockHeader* block, int32_t id, int32_t& position, DrawingDriver* driver,
                         RenderServices& services, PaintControl* control = nullptr);

// The frame around a selected subplot (with corner squares in free layout).
void drawSubplotSelectionFrame(int32_t id, AppBlockHeader* block, int32_t subplot);
// The frame operation of the driver, else a closed black polyline.
void drawFrameRect(DrawingDriver* driver, double left, double right, double top, double bottom);

// A zoom rectangle dragged along x only spans the whole plot height.
bool isXOnlyZoom(const AppEventState& event);

// The services the application paints with (stand-ins until the
// decorations, the control flow, math text and the 3-D scene are drawn).
RenderServices& applicationRenderServices();

}  // namespace kvx
