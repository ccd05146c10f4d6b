// Text-field editing: while a figure's text field has the keyboard focus,
// every key press of the window edits the field's text in place in its
// display-list record; Enter, Tab or a press elsewhere hands the text (and
// a number field's value) to the subplot's mousedrag handler.
#pragma once
#include <cstdint>

#include "app/model/block.h"

namespace kvx {

// Host key codes of the arrow keys.
enum FieldKey : uint32_t {
    kKeyBackspace = 8,
    kKeyTab = 9,
    kKeyLineFeed = 10,
    kKeyReturn = 13,
    kKeyEscape = 27,
    kKeyUp = 0xF700,
    kKeyDown = 0xF701,
    kKeyLeft = 0xF702,
    kKeyRight = 0xF703,
};

// One key for the focused field: a UTF-16 unit in the low half, or a
// surrogate pair (first unit low, second high). 0, 12 (the focused record
// is no text field, or Tab found none), 10043, or a handler's code.
int32_t processTextFieldKey(AppBlockHeader** holder, int32_t id, uint32_t key);
// Hands the focused field to the application (mousedrag with _str1 and,
// for a number field, _x1); with `redraw` the draw handlers run again.
int32_t submitTextField(AppBlockHeader** holder, int32_t id, bool redraw);
// Sets the block offset of the focused field's text, which _str1 reads,
// from the field as it lies now (0 without one): the display lists move
// when the block grows.
void rereadFieldTextOffset(AppBlockHeader* block, int32_t id);

}  // namespace kvx
