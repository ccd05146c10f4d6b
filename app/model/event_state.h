// The vocabulary that mouse and keyboard processing share with the handlers
// they run: the mouse modes, the codes of an interaction in progress, the
// availability bits of the event record, the mouse handler kinds (with the
// undo level each reads its inputs from) and the answers of the mouse entry
// points. The fields themselves live in the block header (AppEventState).
#pragma once
#include <cstdint>

#include "app/model/block.h"
#include "app/model/record_stream.h"

namespace kvx {

// Mouse modes beyond the five of the block header: the same three with the
// Shift sense reversed, and the camera modes.
enum MouseModeMore : int32_t {
    kMouseZoomReversed = 6,   // Shift zooms in instead of out
    kMouseZoomXReversed = 7,
    kMouseDragReversed = 8,   // Shift drags in x and y instead of x only
    kMouseFirstCameraMode = 9,
    kMouseLastCameraMode = 15,
};

// The operation that the last button-down started (interactionState).
enum InteractionCode : int32_t {
    kOpNone = 0,
    kOpManipulate = 1,  // the application's handlers
    kOpZoom = 2,
    kOpZoomX = 3,
    kOpDrag = 4,        // pan of a 2-D subplot
    kOpSelect = 5,      // select, move or resize subplots
    kOpZoomReversed = 6,
    kOpZoomXReversed = 7,
    kOpDragReversed = 8,
    kOpRestoredOnly9 = 9,    // start nothing
    kOpRestoredOnly10 = 10,
    kOpCameraOrbit = 11,
    kOpCameraPanTilt = 12,
    kOpCameraRoll = 13,
    kOpCameraDollyLateral = 14,
    kOpCameraDollyForward = 15,
    kOpLegendHover = 16,     // transient: a press stores it as kOpManipulate
    kOpOverviewDrag = 17,
};

// Availability bits of this subsystem, above the event bits of the header.
enum EventAvailabilityMore : int32_t {
    kDeferDrag = 1 << 17,    // the element's drag handler runs at button-up
    kLegendHit = 1 << 18,    // the pointer is on the legend box
    kOverviewDrag = 1 << 19, // a scale-overview drag is in progress
};

// Answers of the mouse entry points (any other code is a handler's error).
enum MouseAnswer : int32_t {
    kMouseHandled = 0,      // after a press a drag follows
    kMouseNothingToDo = 10200,
    kMouseNotNow = 10201,   // a text field has the keyboard focus
    kMouseTooEarly = 10202, // drag-rate limit
};

// A mouse handler kind: its record code, its name in error messages and
// whether it reads its inputs one undo level back.
struct MouseHandlerKind {
    int32_t code;
    const char* name;
    bool previousLevel;
};
inline constexpr MouseHandlerKind kMouseHandlerKinds[] = {
    {kRecMouseDown, "mousedown", false},
    {kRecMouseDrag, "mousedrag", true},
    {kRecMouseDragCont, "mousedragcont", false},
    {kRecMouseUp, "mouseup", true},
    {kRecMouseDoubleClick, "mousedoubleclick", false},
    {kRecMouseOver, "mouseover", false},
    {kRecMouseOut, "mouseout", false},
    {kRecMouseScroll, "mousescroll", false},
    {kRecDragIn, "dragin", false},
    {kRecDragOut, "dragout", false},
};

// The row of a mouse handler code, or null.
inline const MouseHandlerKind* findMouseHandlerKind(int32_t code) {
    for (const MouseHandlerKind& k : kMouseHandlerKinds)
        if (k.code == code) return &k;
    return nullptr;
}

}  // namespace kvx
