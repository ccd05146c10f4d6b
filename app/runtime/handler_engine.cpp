// The handler engine: runHandler, the make recomputation and the value
// services that handlers and their built-ins share.
#include "app/runtime/handler_engine.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "app/runtime/text_field_edit.h"
#include "engine/compiler/data_expression.h"
#include "engine/context/errors.h"
#include "engine/context/symbols.h"
#include "engine/textio/dump.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"

namespace kvx {

namespace {

// A handler record's descriptor with its offset from the section record.
struct Located {
    // Offset of the record from its instance's section record. updateMakeVariables uses it to name
    // a make and to remember which makes already ran; runHandler and locateDescriptor take the
    // same kind of offset.
    int32_t offset;
    HandlerDescriptor d;
};

// Constant inputs and words from 1 to 45 are excluded; 0, negatives and words above 45 count as
// declared inputs. Staleness marking and the readiness test of makes use this filter before asking
// whether the instance's variable set holds the word.
bool isDeclaredInput(int32_t word) { return !isConstantInput(word) && (word < 1 || word > 45); }

// Linear search. With n of zero or less the answer is false, as for the empty tail that
// storeOutput passes when k is the last output.
bool contains(const int32_t* ids, int32_t n, int32_t id) {
    for (int32_t i = 0; i < n; ++i)
        if (ids[i] == id) return true;
    return false;
}

// The descriptor at `offset` from the instance's section record.
int32_t locateDescriptor(AppBlockHeader* block, int32_t id, int32_t offset, HandlerDescriptor* d) {
    // A failure to find the instance's section is passed back unchanged.
    int32_t section = 0;
    const int32_t status = findInstanceSection(block, id, &section);
    if (status != kOk) return status;
    const RecordStream s = recordStreamOf(block);
    // The sum is taken in 64 bits so a large offset cannot wrap. A negative offset or one past the
    // stream's end gives kHxUndefElement.
    if (offset < 0 || int64_t{section} + offset >= s.length) return kHxUndefElement;
    // The read is bounded by the section's end, so a descriptor cannot run into the next
    // instance's records.
    if (!readHandlerDescriptor(s, section + offset, sectionEndIn(s, section), d)) return kHxUndefElement;
    return kOk;
}

// The make records of the instance in record order.
std::vector<Located> makeRecords(AppBlockHeader* block, int32_t id) {
    std::vector<Located> makes;
    int32_t section = 0;
    // An instance without a section has no makes: the list is empty.
    if (findInstanceSection(block, id, &section) != kOk) return makes;
    const RecordStream s = recordStreamOf(block);
    // Starts at -1; findNextRecord moves pos from record to record of kind kRecMake for this id.
    int32_t pos = -1;
    while (findNextRecord(block, id, &pos, kRecMake) == kOk) {
        Located m{};
        // A record whose descriptor cannot be read is skipped, not reported.
        if (!readRecordDescriptor(s, pos, &m.d)) continue;
        // The offset is taken as two words before the record's outputs list, counted from the
        // section record. Example: section at word 100 and outputs at word 110 give an offset of
        // 8.
        m.offset = static_cast<int32_t>(m.d.outputs - s.words) - 2 - section;
        makes.push_back(m);
    }
    return makes;
}

// Zero or negative counts drop nothing and succeed, so callers can pass a computed difference
// directly.
int32_t popValues(EngineContext* ctx, int32_t n) { return n > 0 ? dropValues(ctx, 0, n) : kOk; }

// Line ends of the block's mode.
int32_t writeLineEnd(char* out, int32_t mode) {
    // Only kLineEndLf omits the CR and only kLineEndCr omits the LF, so any other mode writes CR
    // LF. At most two bytes are written; callers reserve room for both.
    int32_t n = 0;
    if (mode != kLineEndLf) out[n++] = '\r';
    if (mode != kLineEndCr) out[n++] = '\n';
    return n;
}

// The export buffer of a run.
struct ExportBuffer {
    // The caller's buffer; storeOutput fills it from runHandler's textBuffer.
    char* text;
    // Total bytes the text may occupy, from the run's textLength.
    int32_t capacity;
    // Points at the caller's length, so the text already written and its growth are shared with
    // the caller across outputs and across retries.
    int32_t* length;
    int32_t lineEndMode;
};

// The value on top as KVX source, then a line end, appended to the export
// text. The value is consumed.
int32_t appendValueAsSource(EngineContext* ctx, ExportBuffer& out) {
    // Free bytes left. The wide buffer holds one unit more than that, never fewer than one unit.
    const int32_t room = out.capacity - *out.length;
    std::vector<char16_t> wide(static_cast<size_t>(room > 0 ? room : 0) + 1);
    int32_t units = 0;
    int32_t status = dumpValueAsSource(ctx, static_cast<int32_t>(wide.size()), &units, -1, 0, false,
                                       kDefaultDumpPrecision, nullptr, wide.data());
    // A dump that does not fit the buffer becomes the export's exhaustion error, not the engine's
    // overflow code.
    if (status == kDataOverflow) return kHxExhaustedRsrc;
    if (status != kOk) return status;
    const int32_t lineEnd = out.lineEndMode == kLineEndCrLf ? 2 : 1;
    // The line end and at least one byte of text must fit.
    if (room < lineEnd + 1) return kHxExhaustedRsrc;
    std::vector<char> narrow(static_cast<size_t>(room) + 1);
    int32_t n = 0;
    // The limit keeps room for the line end after the text. Example: capacity 100, length 90, CR
    // LF mode: room 10, line end 2, limit 9.
    if (!convertTextForHost(&n, narrow.data(), ctx, out.lineEndMode, wide.data(), units, room + 1 - lineEnd))
        return kHxExhaustedRsrc;
    std::memcpy(out.text + *out.length, narrow.data(), static_cast<size_t>(n));
    *out.length += n;
    *out.length += writeLineEnd(out.text + *out.length, out.lineEndMode);
    return kOk;
}

// The value on top as raw text or as tab-separated rows; consumed.
int32_t appendValueAsText(EngineContext* ctx, ExportBuffer& out) {
    // Character values are written as their own text, with no line end appended.
    if (isCharValue(ctx, 0)) {
        char16_t* units = nullptr;
        int32_t count = 0;
        int32_t status = getCharArrayText(ctx, 0, &units, &count);
        if (status != kOk) return status;
        const int32_t room = out.capacity - *out.length;
        std::vector<char> narrow(static_cast<size_t>(room > 0 ? room : 0) + 1);
        int32_t n = 0;
        if (!convertTextForHost(&n, narrow.data(), ctx, out.lineEndMode, units, count, room + 1))
            return kHxExhaustedRsrc;
        std::memcpy(out.text + *out.length, narrow.data(), static_cast<size_t>(n));
        *out.length += n;
        return popValues(ctx, 1);
    }
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    // A value that is not a real matrix, including any complex one, falls back to its source form
    // with a trailing line end.
    if (getMatrix(ctx, 0, &rows, &cols, &re, &im) != kOk || im != nullptr) return appendValueAsSource(ctx, out);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            // Each number needs 50 free bytes, covering a tab and the longest %.15g output that
            // fits the 40-byte buffer.
            if (out.capacity - *out.length < 50) return kHxExhaustedRsrc;
            char number[40];
            // Element index r*cols+c. Example: rows = cols = 2 with re holding 1, 2, 3, 4 gives 1
            // tab 2, line end, 3 tab 4, line end.
            const int n = std::snprintf(number, sizeof number, "%.15g", re[int64_t{r} * cols + c]);
            if (c > 0) out.text[(*out.length)++] = '\t';
            std::memcpy(out.text + *out.length, number, static_cast<size_t>(n));
            *out.length += n;
        }
        // Each row ends with a line end, which needs up to two bytes.
        if (out.capacity - *out.length < 2) return kHxExhaustedRsrc;
        *out.length += writeLineEnd(out.text + *out.length, out.lineEndMode);
    }
    return popValues(ctx, 1);
}

// The header line (and the link line) inserted before the export text.
int32_t insertXdataHeader(EngineContext* ctx, AppBlockHeader* block, int32_t id, int32_t linkItem, ExportBuffer& out) {
    char16_t* units = nullptr;
    int32_t count = 0;
    // The type must be text; it is the value on top, consumed at the end.
    if (!isCharValue(ctx, 0)) return kWrongType47;
    int32_t status = getCharArrayText(ctx, 0, &units, &count);
    if (status != kOk) return status;
    std::vector<char16_t> type(units, units + count);
    for (char16_t& u : type)
        if (u == u'"') u = u'\'';
    // Three bytes per unit plus one for the converted type.
    std::vector<char> typeText(static_cast<size_t>(count) * 3 + 1);
    int32_t typeBytes = 0;
    if (!convertTextForHost(&typeBytes, typeText.data(), ctx, block->lineEndMode, type.data(), count,
                            static_cast<int32_t>(typeText.size())))
        return kHxExhaustedRsrc;
    // The header is the marker, the type, a closing quote and a line end.
    std::string header = kXdataHeader;
    header.append(typeText.data(), static_cast<size_t>(typeBytes));
    header.push_back('"');
    char lineEnd[2];
    const int32_t lineEndBytes = writeLineEnd(lineEnd, block->lineEndMode);
    header.append(lineEnd, static_cast<size_t>(lineEndBytes));
    if (linkItem >= 0) {
        char link[40];
        // Two digits each of the id and link item, modulo 100. Example: id 7, link item 123 give
        // "%HX link 07 23".
        std::snprintf(link, sizeof link, "%%HX link %02d %02d", id % 100, linkItem % 100);
        header.append(link);
        header.append(lineEnd, static_cast<size_t>(lineEndBytes));
    }
    const auto n = static_cast<int32_t>(header.size());
    // The header must fit together with the text already written; the text is then shifted right
    // by the header's size and the header copied in front.
    if (int64_t{*out.length} + n > out.capacity) return kHxExhaustedRsrc;
    std::memmove(out.text + n, out.text, static_cast<size_t>(*out.length));
    std::memcpy(out.text, header.data(), static_cast<size_t>(n));
    *out.length += n;
    return popValues(ctx, 1);
}

// The status text of a _msg output: UTF-8 up to the first line end.
int32_t showMessage(EngineContext* ctx, AppBlockHeader* block, int32_t id, int32_t depth) {
    // The value at depth is only read here; storeOutput pops it afterwards.
    if (!isCharValue(ctx, depth)) return kWrongType47;
    // The instance's messageShown is set even when no status hook exists.
    if (InstanceRecord* inst = findInstanceRecord(id, block)) inst->messageShown = 1;
    const HostHooks* hooks = block->hooks;
    if (hooks == nullptr || hooks->statusText == nullptr) return kOk;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    const int32_t status = encodeStringArgument(ctx, depth, 1, &bytes, &length);
    if (status != kOk) return status;
    std::string line(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    const size_t cut = line.find_first_of("\r\n");
    // Only the first line is shown. Example: "done\r\nnext" shows "done".
    if (cut != std::string::npos) line.resize(cut);
    hooks->statusText(block, id, line.c_str(), hooks->statusData);
    return kOk;
}

// Stores output k (on top of the stack) and pops it.
int32_t storeOutput(AppBlockHeader* block, const HandlerRun& run, const HandlerDescriptor& d, int32_t k) {
    EngineContext* ctx = blockEngine(block);
    const int32_t var = d.outputs[k];
    // The buffer view is built for every output but used only for the two export outputs.
    ExportBuffer out{run.textBuffer, run.textLength, run.outLength, block->lineEndMode};
    // Export needs both a buffer and a length pointer; without them _xdata and _xdatatype values
    // are dropped.
    const bool exporting = run.textBuffer != nullptr && run.outLength != nullptr;
    switch (var) {
        case kOutParam:
            // Handled entirely by storeSubplotParam for the run's subplot.
            return storeSubplotParam(block, run.subplot, run.id);
        case kOutXdata: {
            if (!exporting) return popValues(ctx, 1);
            // Whether an _xdatatype output comes later in the output list.
            const bool typeFollows = contains(d.outputs + k + 1, d.nout - k - 1, kOutXdataType);
            // Once text exists, or when a type header will be put in front, the value is written
            // as source, one per line, so pushXdataValue can evaluate it back after the header.
            // Otherwise it is written as raw text or tab-separated rows.
            if (*run.outLength > 0 || typeFollows) return appendValueAsSource(ctx, out);
            return appendValueAsText(ctx, out);
        }
        case kOutXdataType:
            if (!exporting) return popValues(ctx, 1);
            // Puts the header in front of everything written so far, so it works only when _xdata
            // came first in the outputs.
            return insertXdataHeader(ctx, block, run.id, run.linkItem, out);
        case kOutMsg: {
            const int32_t status = showMessage(ctx, block, run.id, 0);
            if (status != kOk) return status;
            return popValues(ctx, 1);
        }
        case kOutCursor: {
            uint8_t on = 0;
            const int32_t status = getBooleanScalar(ctx, 0, &on);
            if (status != kOk) return status;
            // Any nonzero boolean shows the cursor.
            block->event.cursorShown = on != 0 ? 1 : 0;
            return popValues(ctx, 1);
        }
        case kOutIdleRate:
        case kOutIdleAmount: {
            int32_t rows = 0, cols = 0;
            double* re = nullptr;
            double* im = nullptr;
            const int32_t status = getMatrix(ctx, 0, &rows, &cols, &re, &im);
            if (status != kOk) return status;
            // An empty matrix has no first element: nothing changes.
            InstanceRecord* inst = findInstanceRecord(run.id, block);
            if (inst != nullptr && int64_t{rows} * cols > 0) {
                inst->idleDue = re[0];
                // The first element is the due value; the mode is 1 for _idletime and 2 for
                // _idleprop.
                inst->idleMode = var == kOutIdleRate ? 1 : 2;
            }
            return popValues(ctx, 1);
        }
        default:
            break;
    }
    VariableStoreHeader* store = variableStoreOf(block);
    // A declared output that is not among the instance's variables is dropped without error.
    if (!variableSetContains(store, var, run.id)) return popValues(ctx, 1);
    // Only a nested run that reads its inputs one level back also stores one level back.
    const int32_t levelsBack = run.nested && run.inputsFromPreviousLevel ? 1 : 0;
    const int32_t status = storeVariableFromStack(block, run.id, levelsBack, var, 0);
    if (status != kOk) return status;
    return popValues(ctx, 1);
}

// Writes up to three parts and a newline on stream 2. Example: "in ", "make", " handler" prints
// "in make handler".
void writeErrorLine(EngineContext* ctx, const char* a, const char* b = nullptr, const char* c = nullptr) {
    writeText(ctx, 2, a, -1);
    if (b != nullptr) writeText(ctx, 2, b, -1);
    if (c != nullptr) writeText(ctx, 2, c, -1);
    writeNewline(ctx, 2);
}

// Puts a text pointer of the run into the event record as an offset.
int64_t offsetFromBlock(const AppBlockHeader* block, const char* text) {
    // A missing buffer is stored as 0, which currentXdataText reads as no text.
    if (text == nullptr) return 0;
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(block));
}

// Ends the busy indication when it was shown.
void endBusy(AppBlockHeader* block, bool busy) {
    const HostHooks* hooks = block->hooks;
    // runHandler starts nextProgressTime at 0.5 and sets it to elapsed + 0.1 after each report, so
    // a value above 0.5 means the busy indication was reported at least once.
    if (busy && hooks->progress != nullptr && block->nextProgressTime > 0.5)
        hooks->progress(false, 0.0, -1.0, hooks->progressData);
}

}  // namespace

// The length is that of the event record. A zero offset or a length of zero or less yields null
// with length 0.
const char* currentXdataText(AppBlockHeader* block, int32_t* length) {
    *length = block->event.xdataLength;
    if (block->event.xdataOffset == 0 || *length <= 0) {
        *length = 0;
        return nullptr;
    }
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(block) +
                                         static_cast<uintptr_t>(block->event.xdataOffset));
}

// Returns whether any variable was newly marked. Old marks at this level are cleared first, so the
// result reflects only this pass.
bool spreadStaleness(int32_t id, AppBlockHeader* block, int32_t offset, int32_t levelFlag) {
    VariableStoreHeader* store = variableStoreOf(block);
    clearStale(id, store, levelFlag);
    // Marks a declared variable of the instance that has no value and no mark yet. It returns true
    // only when the mark was stored.
    auto markIfMissing = [&](int32_t var) {
        if (!isDeclaredInput(var) || !variableSetContains(store, var, id)) return false;
        if (hasValue(store, id, levelFlag, var) || isStale(store, id, levelFlag, var)) return false;
        return markStale(store, id, levelFlag, var) == kOk;
    };
    bool marked = false;
    // With a handler offset only that handler's inputs start the marking; a negative offset starts
    // from every variable of the instance.
    if (offset >= 0) {
        HandlerDescriptor d;
        if (locateDescriptor(block, id, offset, &d) == kOk)
            for (int32_t i = 0; i < d.nin; ++i) marked = markIfMissing(d.inputs[i]) || marked;
    } else {
        const int32_t n = variableCount(store, id);
        for (int32_t i = 0; i < n; ++i) {
            int32_t var = 0;
            if (nthVariable(i, id, store, false, &var) == kOk) marked = markIfMissing(var) || marked;
        }
    }
    if (!marked) return false;
    const std::vector<Located> makes = makeRecords(block, id);
    // Repeats until nothing new is marked: each make with a stale output gets its missing inputs
    // marked. Example: the handler reads a, make M1 computes a from b, M2 computes b from c; the
    // passes mark a, then b, then c if c lacks a value.
    for (bool changed = true; changed;) {
        changed = false;
        for (const Located& m : makes) {
            bool needed = false;
            for (int32_t o = 0; o < m.d.nout && !needed; ++o) needed = isStale(store, id, levelFlag, m.d.outputs[o]);
            if (!needed) continue;
            for (int32_t i = 0; i < m.d.nin; ++i) changed = markIfMissing(m.d.inputs[i]) || changed;
        }
    }
    return true;
}

int32_t updateMakeVariables(AppBlockHeader** holder, int32_t id, int32_t offset, int32_t levelFlag, bool growFlag) {
    // A make's inputs keep their values while the others run, so each make
    // runs at most once here; one whose run left its outputs without a
    // value ends the recomputation instead of running again.
    std::vector<int32_t> ran;
    // Each pass recomputes staleness from scratch, because the previous make may have stored
    // values and may have moved the block through holder.
    for (;;) {
        AppBlockHeader* block = *holder;
        if (!spreadStaleness(id, block, offset, levelFlag)) return kOk;
        VariableStoreHeader* store = variableStoreOf(block);
        const std::vector<Located> makes = makeRecords(block, id);
        const Located* next = nullptr;
        // Takes the first make in record order that has a stale output and whose declared inputs
        // all have values, which is the first one that can run now.
        for (const Located& m : makes) {
            bool stale = false;
            for (int32_t o = 0; o < m.d.nout && !stale; ++o) stale = isStale(store, id, levelFlag, m.d.outputs[o]);
            if (!stale) continue;
            bool ready = true;
            for (int32_t i = 0; i < m.d.nin && ready; ++i) {
                const int32_t var = m.d.inputs[i];
                if (isDeclaredInput(var) && variableSetContains(store, var, id)) ready = hasValue(store, id, levelFlag, var);
            }
            if (ready) {
                next = &m;
                break;
            }
        }
        // No runnable make, or a make that already ran, ends the loop with success. The handler
        // then runs with whatever values exist.
        if (next == nullptr || contains(ran.data(), static_cast<int32_t>(ran.size()), next->offset)) return kOk;
        ran.push_back(next->offset);
        // The marks are dropped before the run; the next pass rebuilds them from the values the
        // make leaves.
        clearStale(id, store, levelFlag);
        HandlerRun make;
        make.id = id;
        make.offset = next->offset;
        make.inputsFromPreviousLevel = levelFlag != 0;
        make.growOnMemoryError = growFlag;
        // Nested: no busy check, no progress and no further make update inside the make's own run.
        make.nested = true;
        make.kind = kRecMake;
        make.handlerFd = -1;
        make.kindName = "make";
        // Errors of a make, including growth failures, end the recomputation and reach
        // runHandler's caller.
        const int32_t status = runHandler(holder, make);
        if (status != kOk) return status;
    }
}

// Runs after a top-level handler stored outputs. It marks at level 0 the outputs of makes that
// read those outputs.
void markDependentsStale(AppBlockHeader* block, int32_t id, int32_t offset) {
    HandlerDescriptor handler;
    if (locateDescriptor(block, id, offset, &handler) != kOk) return;
    VariableStoreHeader* store = variableStoreOf(block);
    const std::vector<Located> makes = makeRecords(block, id);
    auto isHandlerOutput = [&](int32_t var) { return contains(handler.outputs, handler.nout, var); };
    auto invalidate = [&](int32_t var) {
        // Only variables of the instance that are not yet marked; the result says whether a mark
        // was added.
        if (!variableSetContains(store, var, id) || isStale(store, id, 0, var)) return false;
        return markStale(store, id, 0, var) == kOk;
    };
    // Outputs the handler itself produced are left alone, so its fresh values stay in place.
    for (const Located& m : makes) {
        bool reads = false;
        for (int32_t i = 0; i < m.d.nin && !reads; ++i) reads = isHandlerOutput(m.d.inputs[i]);
        if (!reads) continue;
        for (int32_t o = 0; o < m.d.nout; ++o)
            if (!isHandlerOutput(m.d.outputs[o])) invalidate(m.d.outputs[o]);
    }
    // Spreads along the chain until stable: every make with a stale declared input has its outputs
    // marked.
    for (bool changed = true; changed;) {
        changed = false;
        for (const Located& m : makes) {
            bool staleInput = false;
            for (int32_t i = 0; i < m.d.nin && !staleInput; ++i)
                staleInput = isDeclaredInput(m.d.inputs[i]) && isStale(store, id, 0, m.d.inputs[i]);
            if (!staleInput) continue;
            for (int32_t o = 0; o < m.d.nout; ++o) changed = invalidate(m.d.outputs[o]) || changed;
        }
    }
    // The marks are working state of this function and are cleared before it returns.
    clearStale(id, store, 0);
}

// Packs the arguments into a HandlerRun; a null kind name becomes the empty string used in the
// error line.
int32_t runHandler(AppBlockHeader** holder, int32_t id, int32_t offset, bool inputsFromPreviousLevel,
                   bool growOnMemoryError, bool nested, int32_t subplot, int32_t kind, bool copyEventSubplot,
                   int32_t keyCode, int32_t handlerFd, int32_t linkItem, char* textBuffer, int32_t textLength,
                   int32_t* outLength, const char* kindName) {
    HandlerRun run;
    run.id = id;
    run.offset = offset;
    run.inputsFromPreviousLevel = inputsFromPreviousLevel;
    run.growOnMemoryError = growOnMemoryError;
    run.nested = nested;
    run.subplot = subplot;
    run.kind = kind;
    run.copyEventSubplot = copyEventSubplot;
    run.keyCode = keyCode;
    run.handlerFd = handlerFd;
    run.linkItem = linkItem;
    run.textBuffer = textBuffer;
    run.textLength = textLength;
    run.outLength = outLength;
    run.kindName = kindName != nullptr ? kindName : "";
    return runHandler(holder, run);
}

int32_t runHandler(AppBlockHeader** holder, const HandlerRun& run) {
    AppBlockHeader* block = *holder;
    InstanceRecord* inst = findInstanceRecord(run.id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    const int32_t kind = run.kind;
    // Kinds 31 to 33 and 36 to 42 set figureHandlerActive. Other kinds from 8 to 54 clear it
    // unless they are in the keep list; kinds outside 8 to 54 leave it. Example: kind 20 clears
    // it, kind 17 keeps it, kind 5 does not touch it.
    if ((kind >= 31 && kind <= 33) || (kind >= 36 && kind <= 42)) {
        inst->figureHandlerActive = 1;
    } else {
        const bool keep = (kind >= 16 && kind <= 18) || kind == 21 || kind == 23 || (kind >= 25 && kind <= 30) ||
                          (kind >= 47 && kind <= 53);
        if (!keep && kind >= 8 && kind <= 54) inst->figureHandlerActive = 0;
    }

    // A top-level run refuses to start while another runs, before any make
    // stores a value.
    bool busy = false;
    if (!run.nested) {
        // Only top-level runs check the running flag; nested make runs start while it is set.
        if (block->handlerRunning) return kHandlerCancelled;
        const HostHooks* hooks = block->hooks;
        // The busy indication needs both the progress and the clock hooks. The first report can
        // come after 0.5 seconds, and the instance's progress starts at -1.
        if (hooks->progress != nullptr && hooks->clock != nullptr) {
            readBlockTimer(block, kTimerHandler, false, true);
            block->nextProgressTime = 0.5;
            inst->progress = -1.0;
            busy = true;
        }
        block->handlerRunning = 1;
        const int32_t status =
            updateMakeVariables(holder, run.id, run.offset, run.inputsFromPreviousLevel ? 1 : 0, run.growOnMemoryError);
        // Running makes may have moved the block, so it is read again from holder.
        block = *holder;
        if (status != kOk) {
            block->handlerRunning = 0;
            endBusy(block, busy);
            return status;
        }
    }

    // The recording fill level is restored before each attempt, so a call retried after growth
    // starts from the same point.
    const int32_t rememberedUsed = block->recording.used;
    int32_t status = kOk;
    int32_t stored = 0;        // outputs already taken off the stack
    bool callDone = false;     // the results lie on the stack
    int32_t nout = 0;
    HandlerDescriptor d;
    for (;;) {
        // Block, engine, instance and descriptor are fetched afresh on every attempt, because
        // growth may have moved the block and the call may have changed the stream.
        block = *holder;
        EngineContext* ctx = blockEngine(block);
        inst = findInstanceRecord(run.id, block);
        status = inst == nullptr ? kHxNonexistentInstance : locateDescriptor(block, run.id, run.offset, &d);
        if (status != kOk) break;
        nout = d.nout;
        const int32_t library = getInstanceLibrary(run.id, block);

        // A retry after a failed store skips the call and goes on storing the results already on
        // the stack.
        if (!callDone) {
            block->recording.used = rememberedUsed;
            // The run context names this instance; the built-ins find the running instance through
            // it until it is reset after the run.
            block->runContext = RunContext{block, run.id, 0, {}, 0, 0};
            block->recording.subplot = run.subplot;
            block->event.handlerKind = run.kind;
            // The key code is kept as 16 bits.
            block->event.keyCode = static_cast<uint16_t>(run.keyCode);
            block->event.handlerFd = run.handlerFd;
            block->event.xdataOffset = offsetFromBlock(block, run.textBuffer);
            // While exporting, the event offers no import text, so _xdata reads empty and the
            // export buffer is used only for output.
            block->event.xdataLength = run.outLength != nullptr ? 0 : run.textLength;
            block->event.cancelRequested = 0;
            // Stored before the call: an input fetched at once reads this run's level.
            inst->inputsFromPreviousLevel = run.inputsFromPreviousLevel ? 1 : 0;

            // Stack top and code location are kept so an error can drop this call's leftovers and
            // the caller's location can be restored.
            const int32_t top = ctx->descTop;
            const CodeLocation saved = ctx->location;
            std::vector<uint64_t> image(static_cast<size_t>(d.callCellCount) + 2);
            // The call image, callCellCount plus two 8-byte cells, is copied out of the record
            // stream before it is pushed.
            std::memcpy(image.data(), d.callImage, (static_cast<size_t>(d.callCellCount) + 2) * 8);
            ctx->location = CodeLocation{};
            status = pushValueFromRecord(ctx, image.data());
            int32_t frame = -1;
            if (status == kOk) {
                // The function value is called with the descriptor's output count; frame records
                // the call's frame for unwinding.
                status = callFunctionValue(1, ctx, false, library, nout, false);
                frame = ctx->frameIndex;
                // A make brought up to date from inside a running built-in
                // (hxcall) runs nested in that run.
                if (status == kOk && ctx->running) ctx->location.nested = 1;
                // A sandboxed instance marks the new frame as a sandbox.
                if (status == kOk && inst->sandboxed && currentFrame(ctx) != nullptr) currentFrame(ctx)->sandbox = 1;
                // A call set up without error is run below in interpreter slices.
                if (status == kOk) status = kSuspended;
            }
            const HostHooks* hooks = block->hooks;
            bool reported = false;  // the interpreter reports the errors it ends with
            while (status == kSuspended) {
                // Runs one slice; an ending other than kOk or kSuspended has already been reported
                // by the interpreter.
                status = runInterpreter(ctx, 1);
                reported = status != kOk && status != kSuspended;
                // A cancel request stops the slices. A run still suspended is recorded and then
                // leaves through the error path below as kSuspended.
                if (hooks->cancelTest != nullptr && hooks->cancelTest(hooks->cancelData)) {
                    if (status == kSuspended) recordErrorLocation(ctx, kSuspended, 0);
                    break;
                }
                if (status == kSuspended && busy) {
                    const double elapsed = readBlockTimer(block, kTimerHandler, false, false);
                    const InstanceRecord* running = findInstanceRecord(run.id, block);
                    // A progress report is due once elapsed passes the next time; the following
                    // one comes 0.1 seconds later. Example: a report at 0.52 sets the next time to
                    // 0.62.
                    if (elapsed >= block->nextProgressTime) {
                        hooks->progress(true, elapsed, running != nullptr ? running->progress : -1.0,
                                        hooks->progressData);
                        block->nextProgressTime = elapsed + 0.1;
                    }
                }
            }
            if (status != kOk) {
                // Cancellation and debugging are not reported as uncaught errors, and neither is
                // an error the interpreter already reported.
                if (status != kHandlerCancelled && status != kDebugging && !reported)
                    reportUncaughtError(ctx, status, false);
                if (status == kDebugging) {
                    writeErrorLine(ctx, "Cannot step in HX handlers.");
                    writeErrorLine(ctx, "Local variables:");
                    dumpFrameVariables(ctx, ctx->displayDigits);
                } else if (status != kHandlerCancelled) {
                    writeErrorLine(ctx, "in ", run.kindName, " handler");
                }
                // Frames from this call and values above the saved top are removed. The top moves
                // three units per value, so 6 units above the top pop 2 values.
                if (frame >= 0 && ctx->frameIndex >= frame) unwindCallFrames(ctx, frame);
                if (ctx->descTop > top) popValues(ctx, (ctx->descTop - top) / 3);
            } else {
                callDone = true;
            }
            ctx->location = saved;
            // The call may have changed the stream: the outputs are read afresh.
            if (callDone) {
                const int32_t found = locateDescriptor(block, run.id, run.offset, &d);
                // When the descriptor is gone or its output count changed, the results cannot be
                // matched to outputs: they are dropped and the run fails.
                if (found != kOk || d.nout != nout) {
                    popValues(ctx, nout);
                    callDone = false;
                    status = found != kOk ? found : kHxUndefElement;
                }
            }
        }

        if (status == kOk) {
            // The export length is reset only before the first output, so a retry after growth
            // keeps the text already written.
            if (run.outLength != nullptr && stored == 0) *run.outLength = 0;
            // Outputs are stored in order, each popped from the top; stored counts how many are
            // done.
            while (stored < nout) {
                status = storeOutput(block, run, d, stored);
                if (status != kOk) break;
                ++stored;
            }
        }
        // An export text that does not fit is no memory shortage of the block.
        const bool exportOverflow = status == kHxExhaustedRsrc && callDone && stored < nout &&
                                    (d.outputs[stored] == kOutXdata || d.outputs[stored] == kOutXdataType);
        // Growable errors with growth allowed grow the block; a low byte of 1 in the result means
        // it grew and the attempt is repeated.
        if (status != kOk && run.growOnMemoryError && isGrowableError(status) && !exportOverflow) {
            // A failed call reruns from the start; failed storing goes on
            // from the output that failed.
            const int32_t grown = growForError(holder, status);
            // A submitted field's text moved with the display lists.
            if ((grown & 0xFF) == 1 && ((*holder)->event.availability & kHaveStr1))
                rereadFieldTextOffset(*holder, run.id);
            if ((grown & 0xFF) == 1) continue;
        }
        // Results not yet stored are removed from the stack before giving up.
        if (status != kOk && callDone && stored < nout) popValues(blockEngine(*holder), nout - stored);
        break;
    }

    block = *holder;
    if (run.copyEventSubplot) block->event.lastEventSubplot = block->event.eventSubplot;
    if (status != kOk) {
        // A failed run whose outputs include _cursor hides the cursor.
        if (nout > 0 && contains(d.outputs, nout, kOutCursor)) block->event.cursorShown = 0;
        // A cancellation with event.cancelRequested set during this call, which clears it
        // beforehand, counts as success.
        if (status == kHandlerCancelled && block->event.cancelRequested) status = kOk;
    }
    // Only top-level runs with outputs, whose instance still exists, invalidate dependent makes
    // and call afterHandler. The hook runs only after success with at least one output stored, and
    // it may move the block.
    if (!run.nested && nout > 0 && findInstanceRecord(run.id, block) != nullptr) {
        markDependentsStale(block, run.id, run.offset);
        const HostHooks* hooks = block->hooks;
        if (status == kOk && stored > 0 && hooks->afterHandler != nullptr) {
            hooks->afterHandler(holder, run.id, hooks->afterHandlerData);
            block = *holder;
        }
    }
    // Id -1 in the run context is the no-handler state in which the built-ins answer fixed values.
    block->runContext = RunContext{block, -1, 0, {}, 0, 0};
    block->recording.subplot = -1;
    block->event.handlerKind = 0;
    // The caller's text is not named beyond the run.
    block->event.xdataOffset = 0;
    block->event.xdataLength = 0;
    // Only a top-level run owns the running flag and the busy indication.
    if (!run.nested) {
        block->handlerRunning = 0;
        endBusy(block, busy);
    }
    return status;
}

int32_t pushVariableValue(int32_t varId, int32_t levelsBack, AppBlockHeader* block, int32_t id) {
    EngineContext* ctx = blockEngine(block);
    // A constant input is decoded and pushed as a double without touching the store.
    if (isConstantInput(varId)) return pushDouble(ctx, decodeConstantInput(varId));
    int32_t cells = 0;
    void* data = nullptr;
    int32_t status = getStoredValue(id, variableStoreOf(block), levelsBack, varId, &cells, &data);
    // A stored value of zero cells is pushed as the empty value.
    if (status == kOk) status = cells == 0 ? pushEmpty(ctx) : pushValueFromRecord(ctx, data);
    if (status == kOk) return kOk;
    const char* name = nullptr;
    int32_t length = 0;
    // If the variable has no name the original status is returned without raising an error.
    if (getVariableName(&name, &length, variableNamesOf(block), varId) != kOk) return status;
    char text[kVariableNameChars + 1] = {};
    // The name is truncated to kVariableNameChars and terminated by the zeroed array.
    std::memcpy(text, name, static_cast<size_t>(length < kVariableNameChars ? length : kVariableNameChars));
    return raiseErrorByCode(ctx, status, -1, 0, -1, text);
}

int32_t storeVariableFromStack(AppBlockHeader* block, int32_t id, int32_t levelsBack, int32_t varId, int32_t depth) {
    EngineContext* ctx = blockEngine(block);
    int32_t cells = 0;
    // The value at depth is only copied, never popped; callers pop it.
    int32_t status = getStoredSize(ctx, depth, &cells);
    if (status != kOk) return status;
    void* data = nullptr;
    // The store reserves cells for the value and returns where they start; a null data pointer
    // leaves nothing to copy.
    status = storeValue(variableStoreOf(block), id, levelsBack, varId, cells, &data);
    if (status != kOk) return status;
    if (data != nullptr) {
        status = copyValueToRecord(ctx, depth, data);
        if (status != kOk) return status;
    }
    // Each successful store flags the instance as changed.
    if (int32_t* flags = findInstanceFlags(id, block)) *flags |= kInstanceChanged;
    return kOk;
}

namespace {

// Complex division by Smith's algorithm.
void smithDivide(double a, double b, double c, double d, double* re, double* im) {
    // Computes (a+bi)/(c+di) by dividing through by the larger of |c| and |d|, which keeps the
    // intermediate products small. Example: (1+2i)/(3+4i): r = 0.75, den = 6.25, giving 0.44 +
    // 0.08i. With c and d both zero the second branch computes 0/0, so both parts come out NaN.
    if (std::fabs(c) >= std::fabs(d)) {
        const double r = d / c;
        const double den = c + d * r;
        *re = (a + b * r) / den;
        *im = (b - a * r) / den;
    } else {
        const double r = c / d;
        const double den = c * r + d;
        *re = (a * r + b) / den;
        *im = (b * r - a) / den;
    }
}

// The structure of every dumpable declared variable that has a value.
int32_t pushVariablesStruct(AppBlockHeader* block, int32_t id, int32_t levelsBack) {
    EngineContext* ctx = blockEngine(block);
    VariableStoreHeader* store = variableStoreOf(block);
    int32_t status = pushEmptyStruct(ctx);
    const int32_t n = variableCount(store, id);
    // Stops at the first error; variables that cannot be listed, or whose name cannot be read, are
    // skipped.
    for (int32_t i = 0; status == kOk && i < n; ++i) {
        int32_t var = 0;
        // Reserved ids up to kLastReservedId are left out.
        if (nthVariable(i, id, store, true, &var) != kOk || var <= kLastReservedId) continue;
        // Presence is tested at level 0, while the value is pushed from levelsBack.
        if (!hasValue(store, id, 0, var)) continue;
        const char* name = nullptr;
        int32_t length = 0;
        if (getVariableName(&name, &length, variableNamesOf(block), var) != kOk) continue;
        int32_t nameId = 0;
        status = internSymbol(ctx, name, length, kVariableNameChars, &nameId);
        if (status == kOk) status = pushVariableValue(var, levelsBack, block, id);
        // Adds the value on top as a field named by the interned symbol.
        if (status == kOk) status = appendNamedField(ctx, nameId);
    }
    return status;
}

}  // namespace

int32_t pushStandardVariable(int32_t varId, AppBlockHeader* block, int32_t id, bool previousLevel) {
    EngineContext* ctx = blockEngine(block);
    const AppEventState& e = block->event;
    const int32_t have = e.availability;
    // True only when every requested bit is available; a missing part falls through to the empty
    // value.
    auto has = [&](int32_t bits) { return (have & bits) == bits; };
    const InstanceRecord* inst = findInstanceRecord(id, block);
    // Reads one level back only when the caller asks and the instance was started to read its
    // inputs from there.
    const int32_t levelsBack = previousLevel && inst != nullptr && inst->inputsFromPreviousLevel ? 1 : 0;
    // The three points: (x, y), (x0, y0), (x1, y1).
    const double px[3] = {e.x, e.x0, e.x1};
    const double py[3] = {e.y, e.y0, e.y1};
    const int32_t bx[3] = {kHaveX, kHaveX0, kHaveX1};
    const int32_t by[3] = {kHaveY, kHaveY0, kHaveY1};
    switch (varId) {
        case kStdZ: case kStdZ0: case kStdZ1: {
            // p is the position within the triple, so each triple's ids must be consecutive, like
            // the arrays.
            const int32_t p = varId - kStdZ;
            if (!has(bx[p] | by[p])) break;
            return pushComplex(ctx, px[p], py[p]);
        }
        case kStdX: case kStdX0: case kStdX1: {
            const int32_t p = varId - kStdX;
            if (!has(bx[p])) break;
            return pushDouble(ctx, px[p]);
        }
        case kStdY: case kStdY0: case kStdY1: {
            const int32_t p = varId - kStdY;
            if (!has(by[p])) break;
            return pushDouble(ctx, py[p]);
        }
        case kStdTheta: case kStdTheta0: case kStdTheta1: {
            const int32_t p = varId - kStdTheta;
            if (!has(bx[p] | by[p])) break;
            // Angle of the point. Example: (0, 1) gives pi/2.
            return pushDouble(ctx, std::atan2(py[p], px[p]));
        }
        case kStdRho: case kStdRho0: case kStdRho1: {
            const int32_t p = varId - kStdRho;
            if (!has(bx[p] | by[p])) break;
            // Distance from the origin. Example: (3, 4) gives 5.
            return pushDouble(ctx, std::hypot(px[p], py[p]));
        }
        case kStdP0: case kStdP1: {
            const int32_t p = varId == kStdP0 ? 1 : 2;
            const double z = p == 1 ? e.z0 : e.z1;
            const int32_t bz = p == 1 ? kHaveZ0 : kHaveZ1;
            if (!has(bx[p])) break;
            // Length 1 with x only, 2 with y, 3 when y and z are both available; a z without y is
            // not included.
            const int32_t n = !has(by[p]) ? 1 : has(bz) ? 3 : 2;
            double* re = nullptr;
            const int32_t status = pushMatrix(ctx, n, 1, &re, nullptr);
            if (status != kOk) return status;
            const double v[3] = {px[p], py[p], z};
            for (int32_t i = 0; i < n; ++i) re[i] = v[i];
            return kOk;
        }
        case kStdKx:
            if (!has(kHaveX | kHaveX1)) break;
            // Ratio of the second point's x to the first point's x, with IEEE results when e.x is
            // zero.
            return pushDouble(ctx, e.x1 / e.x);
        case kStdKy:
            if (!has(kHaveY | kHaveY1)) break;
            return pushDouble(ctx, e.y1 / e.y);
        case kStdKz: {
            if (!has(kHaveX | kHaveY | kHaveX1 | kHaveY1)) break;
            double re = 0, im = 0;
            // Complex ratio (x1 + i y1) / (x + i y).
            smithDivide(e.x1, e.y1, e.x, e.y, &re, &im);
            return pushComplex(ctx, re, im);
        }
        case kStdDx: case kStdDy: case kStdDz: {
            double dx = 0, dy = 0;
            bool haveX = false, haveY = false;
            // An explicit delta wins. Otherwise the difference of point 1 and point (x, y) is
            // used. Example: x = 2 and x1 = 5 give dx = 3.
            if (has(kHaveDelta)) {
                dx = e.dx;
                dy = e.dy;
                haveX = haveY = true;
            } else {
                haveX = has(kHaveX | kHaveX1);
                haveY = has(kHaveY | kHaveY1);
                dx = e.x1 - e.x;
                dy = e.y1 - e.y;
            }
            if (varId == kStdDx && haveX) return pushDouble(ctx, dx);
            if (varId == kStdDy && haveY) return pushDouble(ctx, dy);
            if (varId == kStdDz && haveX && haveY) return pushComplex(ctx, dx, dy);
            break;
        }
        case kStdQ: {
            if (!has(kHaveQ)) break;
            // A single q is a scalar; a pair gives a 2-by-1 column.
            if (!has(kHaveQPair)) return pushDouble(ctx, e.q1);
            double* re = nullptr;
            const int32_t status = pushMatrix(ctx, 2, 1, &re, nullptr);
            if (status != kOk) return status;
            re[0] = e.q1;
            re[1] = e.q2;
            return kOk;
        }
        case kStdV:
            return pushVariablesStruct(block, id, levelsBack);
        case kStdStr1: {
            // A missing text or an offset outside the block gives the null value, not the empty
            // one.
            if (!has(kHaveStr1) || e.str1Offset <= 0 || e.str1Offset >= block->blockBytes) return pushNull(ctx);
            const char* text = reinterpret_cast<const char*>(block) + e.str1Offset;
            const auto room = static_cast<size_t>(block->blockBytes - e.str1Offset);
            // The length is limited to the bytes left in the block when no terminator comes first.
            return pushUtf8String(ctx, static_cast<int32_t>(strnlen(text, room)), text);
        }
        case kStdM:
            // Always answered: true when the modifier bit is available, false otherwise.
            return pushLogical(ctx, has(kHaveModifier) ? 1 : 0);
        case kStdId:
            if (!has(kHaveId)) break;
            return pushDouble(ctx, e.id);
        case kStdNb:
            if (!has(kHaveNb)) break;
            return pushDouble(ctx, e.nb);
        case kStdIx:
            if (!has(kHaveIx)) break;
            return pushDouble(ctx, e.ix);
        case kStdParam:
            // The subplot comes from the event, and the level flag from levelsBack.
            return pushSubplotParam(block, e.paramSubplot, id, levelsBack != 0);
        default:
            break;
    }
    return pushEmpty(ctx);
}

int32_t pushXdataValue(AppBlockHeader* block, int32_t which, const char* text, int32_t length) {
    EngineContext* ctx = blockEngine(block);
    // No text yields the empty string for both _xdata and _xdatatype.
    if (text == nullptr || length <= 0) return pushString(ctx, 0, "");
    const auto headerLength = static_cast<int32_t>(std::strlen(kXdataHeader));
    if (length < headerLength || std::memcmp(text, kXdataHeader, static_cast<size_t>(headerLength)) != 0) {
        // Text without the header has type "text" and is returned as it stands.
        if (which == kOutXdataType) return pushString(ctx, 4, "text");
        return pushCharsetString(ctx, length, text);
    }
    int32_t end = headerLength;
    while (end < length && text[end] != '"' && text[end] != '\r' && text[end] != '\n') ++end;
    if (which == kOutXdataType) return pushCharsetString(ctx, end - headerLength, text + headerLength);
    int32_t at = end;
    // Skips the closing quote and any CR or LF bytes, then evaluates the rest as exactly one data
    // expression.
    if (at < length && text[at] == '"') ++at;
    while (at < length && (text[at] == '\r' || text[at] == '\n')) ++at;

    return evaluateDataText(ctx, text + at, length - at, 1);
}

int32_t evaluateDataText(EngineContext* ctx, const char* text, int32_t length, int32_t wanted) {
    const CodeLocation saved = ctx->location;
    const int32_t top = ctx->descTop;
    ctx->location = CodeLocation{};
    int32_t values = 0;
    // Compiles the text as an expression list in the current frame and counts its values.
    int32_t status = compileExpressionListInFrame(ctx, text, length, &values, nullptr);
    // A failed compile restores the location and drops whatever it pushed.
    if (status != kOk) {
        ctx->location = saved;
        if (ctx->descTop > top) popValues(ctx, (ctx->descTop - top) / 3);
        return status;
    }
    const int32_t frame = ctx->frameIndex;
    // The wrong number of values gives kTooManyArgin; an expression that is not a data expression
    // gives kBadArg. Either way the compiled code is discarded and nothing runs.
    if (values != wanted || !isDataExpression(ctx)) {
        discardCompiledExpression(ctx);
        ctx->location = saved;
        if (ctx->descTop > top) popValues(ctx, (ctx->descTop - top) / 3);
        return values != wanted ? kTooManyArgin : kBadArg;
    }
    // Runs to completion; on success the values stay on the stack for the caller.
    status = runInterpreter(ctx, 0);
    if (status != kOk) {
        // On failure frames down to the one current before the run are unwound, except while
        // debugging, and values above the saved top are dropped.
        if (status != kDebugging && ctx->frameIndex >= frame) unwindCallFrames(ctx, frame);
        if (ctx->descTop > top) popValues(ctx, (ctx->descTop - top) / 3);
    }
    ctx->location = saved;
    return status;
}

}  // namespace kvx
