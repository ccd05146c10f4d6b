/*
 * Replays a text script of input events against one instance without a window. replayEventScript
 * swaps the block's host clock for a ReplayClock and zeroes the timer marks, then hands the lines
 * to replayLines. replayLines checks each line's words and routes the event to the mouse or key
 * processing, to tick, or to dumpVariable. It then runs settle, which does the instance's pending
 * work and paints. A `dragging` flag carried from line to line decides whether "move" is a drag or
 * a hover, and the clock, timer marks and drawing driver are put back afterwards.
 */
#include "app/runtime/event_script.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "app/model/event_state.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/variable_names.h"
#include "app/runtime/handler_engine.h"
#include "app/runtime/mouse_events.h"
#include "app/runtime/redraw.h"
#include "app/runtime/view_settings.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx {

namespace {

// The whole word must read as a number: "12x" fails because `p` stops short of `end`, and
// std::from_chars takes no leading '+'.
bool readNumber(const std::string& word, double* value) {
    const char* end = word.data() + word.size();
    const auto [p, ec] = std::from_chars(word.data(), end, *value);
    return ec == std::errc() && p == end;
}

std::string shortest(double v) {
    char buffer[32];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, v);
        if (std::strtod(buffer, nullptr) == v) break;
    }
    return buffer;
}

// "VAR = value": a real matrix row by row (rows apart by "; "), or "[]".
std::string dumpVariable(AppBlockHeader* block, int32_t id, const std::string& name) {
    int32_t var = -1;
    if (findVariableId(name.c_str(), variableNamesOf(block), -1, &var) != 0) return name + " = <unknown>";
    EngineContext* ctx = blockEngine(block);
    // This pushes the value onto the engine stack, and the dropValues below pops it again on every
    // path that gets this far, so the stack stays balanced.
    if (pushVariableValue(var, 0, block, id) != 0) return name + " = <none>";
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    std::string text = name + " = ";
    if (getMatrix(ctx, 0, &rows, &cols, &re, &im) != 0 || im != nullptr) {
        text += "<not real>";
    } else if (rows * cols == 0) {
        text += "[]";
    } else {
        // Elements are read as `re[r * cols + c]`, so a 2 by 2 matrix holding 1 2 3 4 there prints
        // as "1 2; 3 4".
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c)
                text += (c > 0 ? " " : r > 0 ? "; " : "") + shortest(re[r * cols + c]);
    }
    dropValues(ctx, 0, 1);
    return text;
}

// The replay's own clock for the block's timers: only "tick" moves it, so a
// script gives the same runs whatever the machine. Marks are nanoseconds.
struct ReplayClock {
    int64_t now = 0;
    // Returns the seconds since the mark in `stamp` and, when `restart` is set, moves the mark to
    // now: with now 1500000000 and a mark of 500000000 the result is 1.0.
    static double read(void* stamp, int, int restart, void* data) {
        const int64_t now = static_cast<ReplayClock*>(data)->now;
        int64_t mark = 0;
        std::memcpy(&mark, stamp, sizeof mark);
        if (restart) std::memcpy(stamp, &now, sizeof now);
        return static_cast<double>(now - mark) * 1e-9;
    }
};

// Moves the clock on by `ms` milliseconds, running the idle handler each
// time it falls due on the way.
int32_t tick(AppBlockHeader** holder, int32_t id, double ms, ReplayClock* clock) {
    // The end is kept in nanoseconds, so a tick of 2.5 ms is 2500000.
    const int64_t end = clock->now + static_cast<int64_t>(ms * 1e6);
    int32_t code = 0;
    // The run count caps the loop at a million idle runs per tick.
    for (int32_t runs = 0; code == 0 && runs < 1000000; ++runs) {
        const InstanceRecord* inst = findInstanceRecord(id, *holder);
        // Only a live instance with idle enabled and idleState 2 has a pending run, so anything
        // else just lets the clock jump to the end.
        if (inst == nullptr || !inst->idleEnabled || inst->idleState != 2) break;
        // The idle due time is in seconds and is rounded up to whole nanoseconds. The clock never
        // moves backward for a run that is already overdue.
        const auto due = static_cast<int64_t>(std::ceil(inst->idleDue * 1e9));
        if (due > end) break;
        if (due > clock->now) clock->now = due;
        code = runIdleHandler(id, holder, true);
        if (code == kIdleNotDue) {  // a nanosecond short by rounding
            code = 0;
            if (++clock->now > end) break;
        }
    }
    clock->now = end;
    return code;
}

// The pending work and the paint that a view does after an event.
void settle(AppBlockHeader** holder, int32_t id, DrawingDriver* driver) {
    // Installs `driver` only for the duration of the flag processing and the paint. The old driver
    // is restored on whatever block `*holder` holds afterwards.
    AppBlockHeader* block = *holder;
    const DrawingDriver* before = block->hooks->drawingDriver;
    if (driver != nullptr) block->hooks->drawingDriver = driver;
    processInstanceFlags(holder);
    if (driver != nullptr && instanceNeedsRepaint(id, *holder)) paintInstance(*holder, id, true);
    (*holder)->hooks->drawingDriver = before;
}

int32_t replayLines(AppBlockHeader** holder, int32_t id, std::istringstream& lines, DrawingDriver* driver,
                    std::string* output, std::string* error, ReplayClock* clock) {
    std::string line;
    bool dragging = false;
    for (int32_t number = 1; std::getline(lines, line); ++number) {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string word; in >> word;) w.push_back(word);
        if (w.empty() || w[0][0] == '#') continue;
        auto fail = [&](const char* what) {
            *error = "line " + std::to_string(number) + ": " + what + ": " + line;
            return 1;
        };
        double a[3] = {0, 0, 0};
        const std::string& op = w[0];
        // Values each event takes: release 0, key/tick/dump 1, wheel 3, press/move/dblclick 2.
        const size_t needed = op == "release" ? 0 : op == "key" || op == "tick" || op == "dump" ? 1
                              : op == "wheel" ? 3 : 2;
        if (op != "press" && op != "move" && op != "release" && op != "dblclick" && op != "wheel" && op != "key" &&
            op != "tick" && op != "dump")
            return fail("unknown event");
        if (w.size() < needed + 1) return fail("missing values");
        // A single trailing "shift" is accepted after the values of any event, as in "press 10 20
        // shift".
        const bool shift = w.size() > needed + 1 && w[needed + 1] == "shift";
        if (w.size() > needed + 1 + (shift ? 1 : 0)) return fail("extra words");
        // The word after dump is a variable name and is not read as a number.
        for (size_t k = 0; k < needed && op != "dump"; ++k)
            if (!readNumber(w[k + 1], &a[k])) return fail("not a number");
        AppBlockHeader* block = *holder;
        DrawingDriver* saved = const_cast<DrawingDriver*>(block->hooks->drawingDriver);
        if (driver != nullptr) block->hooks->drawingDriver = driver;
        int32_t code = 0;
        if (op == "press") {
            code = processMouseDown(holder, id, shift, a[0], a[1]);
            // A drag starts only when the press was handled, and later moves are sent as drags
            // until the drag ends.
            dragging = code == kMouseHandled;
        } else if (op == "move") {
            code = dragging ? processMouseDrag(holder, id, shift, a[0], a[1]) : processMouseOver(holder, id, shift, a[0], a[1]);
            // A drag ends on any answer other than handled or too early.
            if (dragging && code != kMouseHandled && code != kMouseTooEarly) dragging = false;
        } else if (op == "release") {
            if (dragging) code = processMouseUp(holder, id, shift);
            dragging = false;
        } else if (op == "dblclick") {
            code = processMouseDoubleClick(holder, id, shift, a[0], a[1]);
            dragging = false;
        } else if (op == "wheel") {
            // DELTA is divided by -120, so a DELTA of 240 scrolls by -2.
            code = processMouseScroll(holder, id, shift, a[0], a[1], 0.0, a[2] / -120.0);
        } else if (op == "key") {
            // The negated test also turns away NaN, since every comparison with it is false.
            if (!(a[0] >= 0 && a[0] <= 0xffffffff)) return fail("not a key code");
            code = processKeyDown(holder, id, static_cast<uint32_t>(a[0]));
        } else if (op == "tick") {
            if (!(a[0] >= 0)) return fail("not a number");
            code = tick(holder, id, a[0], clock);
            if (code == kIdleNotDue) code = 0;
        } else {
            *output += dumpVariable(*holder, id, w[1]) + "\n";
        }
        (*holder)->hooks->drawingDriver = saved;
        // The answers that just mean nothing happened are not written to the output.
        if (code != 0 && code != kMouseNothingToDo && code != kMouseNotNow && code != kMouseTooEarly)
            *output += "line " + std::to_string(number) + ": " + op + " answered " + std::to_string(code) + "\n";
        settle(holder, id, driver);
    }
    return 0;
}

}  // namespace

// Copies the hooks first so the clock, its data and the timer marks can be put back after the
// replay. Zeroing the marks makes every timer count from the replay clock's 0.
int32_t replayEventScript(AppBlockHeader** holder, int32_t id, const std::string& script, DrawingDriver* driver,
                          std::string* output, std::string* error) {
    std::istringstream lines(script);
    HostHooks* hooks = (*holder)->hooks;
    const HostHooks saved = *hooks;
    ReplayClock clock;
    hooks->clock = ReplayClock::read;
    hooks->clockData = &clock;
    for (int64_t& mark : hooks->timerMarks) mark = 0;
    const int32_t result = replayLines(holder, id, lines, driver, output, error, &clock);
    // Reads the hooks again through `*holder` instead of reusing the earlier pointer.
    hooks = (*holder)->hooks;
    hooks->clock = saved.clock;
    hooks->clockData = saved.clockData;
    std::memcpy(hooks->timerMarks, saved.timerMarks, sizeof hooks->timerMarks);
    return result;
}

}  // namespace kvx
