// Hit testing: which drawn element of a subplot lies under the pointer. The
// subplot's section of the instance's display list is walked in drawing
// order; points, shapes, regions and controls compete under fixed priority
// rules and the winner is written into an event record (normally the
// block's shared one). Controls are hit against the extent words the
// renderer left in their records at the last paint.
#pragma once
#include <cstdint>

#include "app/model/block.h"

namespace kvx {

constexpr int32_t kFocusSelectAll = 32000;  // caret end that selects a whole field

// Tests subplot `subplot` of instance `id` at pixel (x, y) with tolerance
// `t`. `buttonDown` lets controls react to a press (pressed state, keyboard
// focus, idle suspension); `handled` (may be null) is set when a control
// took the press. False when the instance has no display list, the subplot
// has no section, or a control of the current layout was not laid out yet.
bool hitTestSubplot(AppBlockHeader* block, int32_t id, int32_t subplot, bool shift, bool buttonDown, bool* handled,
                    AppEventState* event, double x, double y, double t);

// The position of subplot `subplot`'s selector in the list (0 for subplot 0
// of a list that does not begin with one); a negative subplot gives the
// position just after the last selector. False when not found.
bool findSubplotSection(const double* list, int64_t words, int64_t* position, int32_t subplot);

// The 0-based item of a row of `count` items from `start` to `end` under
// `position`, or -1. Without widths the items are equal (at least 80 pixels
// when they do not fit); one width repeats; several are the item ends.
int32_t itemAtPosition(int32_t count, double start, double end, double position, int32_t widthCount,
                       const double* widths);

// The number of items of a button row whose label text is `text`: the tab
// fields after the first (a trailing tab adds none).
int32_t buttonRowItems(const char* text, int32_t length);
// The item count of a button record from its payload of n words; false
// when the colour count or the label does not fit the record.
bool buttonRecordItems(const double* payload, int64_t n, int32_t* items);

}  // namespace kvx
