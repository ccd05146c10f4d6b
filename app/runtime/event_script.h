// Replays a figure window's input from a text script without a window:
// one event a line, run through the mouse and key processing as the view
// would, with the pending work of the instance done and the figure painted
// after every event. Lines:
//   press X Y [shift]      move X Y [shift]      release
//   dblclick X Y           wheel X Y DELTA       key CODE
//   tick MS                dump VAR
// A key (a character code, the arrows 63232 to 63235) goes where the
// window's keys go: a focused text field, the keydown handlers, the
// built-in shortcuts.
// "dump" writes "VAR = value" (numbers in the shortest exact form, a
// matrix row by row) to the output. Blank lines and lines from "#" are
// skipped. The block's timers run on the replay's own clock, which starts
// at 0 and which only "tick" moves: by MS milliseconds, the idle handler
// running each time it falls due on the way.
#pragma once
#include <cstdint>
#include <string>

#include "app/model/block.h"

namespace kvx {

struct DrawingDriver;

// 0, or 1 with a message naming the line in `error` (a line that is no
// event, a number that does not read); handler errors are reported in the
// output and the replay goes on. `driver` (may be null) paints.
int32_t replayEventScript(AppBlockHeader** holder, int32_t id, const std::string& script, DrawingDriver* driver,
                          std::string* output, std::string* error);

}  // namespace kvx
