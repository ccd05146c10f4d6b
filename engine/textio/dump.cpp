// The value walker of the dump (containers, objects, inline functions,
// native classes), the listing of a frame's variables and `dumpvar`.
//
// Containers are walked in place: a level of the explicit nesting stack
// keeps a cursor into the records of its container, whose data do not move
// while deeper levels push and pop above it. Values the walk makes (the cell
// of a struct array, the text that closes it, copies handed to hooks) are
// pushed above and popped again, so the stacks stay balanced.
#include "engine/textio/dump.h"

#include <algorithm>
#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/symbols.h"
#include "engine/core/structs_cells.h"
#include "engine/services/tables.h"
#include "engine/textio/dump_writer.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/frames.h"
#include "engine/vm/variables.h"
#include "engine/vm/vm_internal.h"

namespace kvx {
namespace {

using dump::ArrayKind;
using dump::ArraySpec;
using dump::Writer;

// Root is only ever level 0, with one element, the dumped value. Each other kind is one open
// container being written.
enum class LevelKind : uint8_t { Root, List, Struct, Cell, Object, Inline };

struct Level {
    LevelKind kind = LevelKind::Root;
    const ElementRecord* cursor = nullptr;  // the next element record
    // Elements still to visit. At zero the run loop closes the level.
    int32_t remaining = 0;
    int32_t classId = 0;            // Object: the class name id
    int32_t ndims = 0;              // Cell: the dims written at the close
    int32_t dims[kMaxDims] = {};
    int32_t stackValues = 0;        // values of this level on the stack, popped at the close
    bool namesBelow = false;        // Cell of a struct array: the closing names text lies below it
};

// One value: its descriptor words and data, and the record holding it
// (null for the value on top of the stack).
struct ValueRef {
    // For a record-held value these words are copied from the record's flags, size and third.
    ValueDescriptor d;
    uint64_t* data;
    const ElementRecord* record;
};

// Walks a value depth-first without recursion, with levels_ as the stack of open containers.
// Writer failures stick in w_ and end the loop, and ended_ stops all output after a native object
// with no dump hook.
class Walker {
public:
    Walker(EngineContext* ctx, Writer& w, bool singleLine, int32_t precision)
        : ctx_(ctx), w_(w), singleLine_(singleLine), precision_(precision) {}

    // Walks the value on top (left there).
    void run() {
        levels_[0] = Level{};
        // The root level counts its single element, so elementDone writes no separator for it.
        levels_[0].remaining = 1;
        depth_ = 1;
        const ValueRef root{*descriptorAt(ctx_, 0), valueData(ctx_, 0), nullptr};
        // false means a leaf was written (or the writer failed) and is finished. true means a
        // level was opened, and elementDone runs later, when that level closes.
        if (!visit(root)) elementDone();
        // Only depth 1, the root, left means the whole value has been written.
        while (w_.ok() && !ended_ && depth_ > 1) {
            Level& level = levels_[depth_ - 1];
            if (level.remaining == 0) {
                // Closing writes the level's closing text and pops its stack values before the
                // container counts as one element of its parent.
                close(level);
                --depth_;
                elementDone();
                continue;
            }
            const ElementRecord* r = level.cursor;
            // The cursor moves on before the visit, so the level keeps its place while deeper
            // levels push and pop.
            level.cursor = r->next();
            // Fields of structs and objects are preceded by 'name', as struct('a',1,...) expects.
            if (level.kind == LevelKind::Struct || level.kind == LevelKind::Object) writeFieldName(r->nameId);
            const ValueRef v{{r->flags, r->size, r->third}, const_cast<uint64_t*>(r->data()), r};
            if (!visit(v)) elementDone();
        }
    }

    bool ended() const { return ended_; }

private:
    void elementDone() {
        if (!w_.ok() || ended_) return;
        Level& parent = levels_[depth_ - 1];
        if (parent.kind == LevelKind::Root) return;
        // With three elements, separators follow the first and second. The third brings remaining
        // to 0 and writes none.
        if (--parent.remaining > 0) {
            if (singleLine_) w_.text(", ", 2);
            else w_.text(",\n", 2);
        }
        w_.pollBreak();
    }

    void writeFieldName(int32_t nameId) {
        const char* name = "";
        int32_t length = 0;
        // Name id 0 or a failed lookup writes ''.
        if (nameId == 0 || getSymbolName(ctx_, nameId, &name, &length) != kOk) length = 0;
        w_.unit('\'');
        w_.text(name, length);
        w_.text("',", 2);
    }

    // Opens a level; false (and a failure) beyond the nesting stack.
    Level* open(LevelKind kind) {
        // levels_ has kDumpNestingLevels entries. Deeper nesting fails with kObjTooLarge instead
        // of writing past the array.
        if (depth_ >= kDumpNestingLevels) {
            w_.fail(kObjTooLarge);
            return nullptr;
        }
        Level& level = levels_[depth_++];
        // Reset, so nothing from an earlier use of this slot carries over.
        level = Level{};
        level.kind = kind;
        return &level;
    }

    // Pushes a copy of the value (the root is already on top); returns the
    // number of values pushed, -1 on failure.
    int32_t pushCopy(const ValueRef& v) {
        // The root has no record and is already on top, so duplicating it gives the copy.
        const int32_t st = v.record ? pushValueFromRecord(ctx_, v.record) : duplicateValues(ctx_, 0, 1);
        if (st != kOk) {
            w_.fail(st);
            return -1;
        }
        return 1;
    }

    // Writes a leaf and returns false, or opens a container and returns true.
    bool visit(const ValueRef& v) {
        if (!w_.ok() || !w_.startItem()) return false;
        const int32_t flags = v.d.flags;
        // The order is containers, then blocks by subtype, then plain matrices. Anything else
        // fails with kWrongType.
        if (isContainerFlags(flags)) return openContainer(v);
        if (isBlockFlags(flags)) {
            switch (v.d.third) {
                case kBlockNull: w_.text("null"); return false;
                case kBlockInlineFunction: return openInline(v);
                case kBlockFunctionReference: writeFunctionReference(v); return false;
                case kBlockTypedArray:
                case kBlockCharArray:
                case kBlockLogicalArray: writeArrayValue(v); return false;
                default:
                    // A subtype at or above kBlockFirstNativeClass is the id of a native class.
                    if (v.d.third >= kBlockFirstNativeClass) writeNativeObject(v);
                    else w_.fail(kWrongType);
                    return false;
            }
        }
        if (isPlainMatrixFlags(flags)) writeArrayValue(v);
        else w_.fail(kWrongType);
        return false;
    }

    void writeArrayValue(const ValueRef& v) {
        ArrayView view;
        if (viewArrayData(v.d, v.data, &view) != kOk) {
            w_.fail(kWrongType);
            return;
        }
        ArraySpec a;
        const int32_t code = view.code;
        // The char and logical subtypes are checked before the numeric code, so they win over it.
        if (view.subtype == kBlockCharArray) a.kind = ArrayKind::Char;
        else if (view.subtype == kBlockLogicalArray) a.kind = ArrayKind::Logical;
        else if (isDoubleCode(code)) a.kind = ArrayKind::Double;
        else if (isSingleCode(code)) a.kind = ArrayKind::Single;
        else if (isIntegerCode(code)) a.kind = ArrayKind::Integer;
        else {
            w_.fail(kWrongType);
            return;
        }
        a.real = view.elements;
        if (isComplexCode(code)) {
            // Imaginary parts follow all real parts. For 6 complex doubles they start 48 bytes in.
            const int32_t part = isDoubleCode(code) ? 8 : 4;
            a.imaginary = static_cast<const char*>(view.elements) + view.numel * part;
        }
        // The low four bits of the code are the bytes per element.
        a.bytes = code & 0x0F;
        a.isUnsigned = (code & kCodeUnsigned) != 0 && a.kind == ArrayKind::Integer;
        const int32_t* dims = view.dims();
        if (view.ndims <= 2) {
            a.rows = dims[0];
            a.cols = dims[1];
            dump::writeArray(w_, a, singleLine_, precision_);
            return;
        }
        // More than two dims: the elements as a row, reshaped.
        a.rows = 1;
        a.cols = view.numel;
        w_.text("reshape(");
        dump::writeArray(w_, a, singleLine_, precision_);
        writeDims(view.ndims, dims);
        w_.text(")", 1);
    }

    // ",[" dims joined by "," "]".
    void writeDims(int32_t ndims, const int32_t* dims) {
        w_.text(",[", 2);
        for (int32_t i = 0; i < ndims; ++i) {
            if (i > 0) w_.unit(',');
            char digits[16];
            int32_t position = 0;
            formatInt32(digits, &position, dims[i], false, 0, true, false, false, 1, sizeof digits);
            w_.text(digits, position);
        }
        w_.unit(']');
    }

    void writeFunctionReference(const ValueRef& v) {
        const auto* bytes = reinterpret_cast<const char*>(v.data);
        int16_t length = 0;
        // A 16-bit name length comes first and the name starts at byte 4. The check keeps the name
        // inside size 8-byte cells, so size 2 allows at most 12 bytes.
        if (v.d.size > 0) std::memcpy(&length, bytes, 2);
        if (length < 0 || 4 + int64_t{length} > int64_t{v.d.size} * 8) {
            w_.fail(kWrongType);
            return;
        }
        w_.unit('@');
        w_.text(bytes + 4, length);
    }

    bool openContainer(const ValueRef& v) {
        const int32_t subtype = v.d.third;
        if (subtype == kContainerSequence) {
            w_.fail(kWrongType);
            return false;
        }
        if (subtype == kContainerStructArray) return openStructArray(v);
        // Subtypes outside the List..Sequence range are class name ids, so the value is an object.
        const bool object = subtype < kContainerList || subtype > kContainerSequence;
        // Objects hold their fields as a struct does.
        ValueDescriptor d = v.d;
        if (object) d.third = kContainerStruct;
        int32_t fieldCount = 0, ndims = 0, numel = 0, dims[kMaxDims];
        ElementRecord* first = nullptr;
        if (getContainerShape(ctx_, reinterpret_cast<ElementRecord*>(v.data), &fieldCount, &d, '?', &ndims, dims,
                              &numel, &first) != kOk) {
            w_.fail(kWrongType);
            return false;
        }
        LevelKind kind = object                        ? LevelKind::Object
                         : subtype == kContainerList   ? LevelKind::List
                         : subtype == kContainerStruct ? LevelKind::Struct
                                                       : LevelKind::Cell;
        Level* level = open(kind);
        if (level == nullptr) return false;
        level->cursor = first;
        // Struct and Object levels count fields, and List and Cell levels count elements.
        level->remaining = kind == LevelKind::Struct || kind == LevelKind::Object ? fieldCount : numel;
        switch (kind) {
            case LevelKind::List: w_.unit('{'); break;
            case LevelKind::Struct: w_.text("struct("); break;
            case LevelKind::Object:
                level->classId = subtype;
                w_.text("class(struct(");
                break;
            default:
                level->ndims = ndims;
                std::memcpy(level->dims, dims, sizeof(int32_t) * static_cast<size_t>(ndims));
                // A cell is written reshape({...},[dims]). close adds "}", the dims and ")".
                w_.text("reshape({");
                break;
        }
        return true;
    }

    // A struct array is written as the cell of its struct2cell conversion
    // with the field names: cell2struct(reshape({...},[dims]),{'a','b'}).
    bool openStructArray(const ValueRef& v) {
        // failed puts both stack tops back, discarding anything pushed for this struct array.
        const int32_t descTop = ctx_->descTop, dataTop = ctx_->dataTop;
        auto failed = [&](int32_t st) {
            ctx_->descTop = descTop;
            ctx_->dataTop = dataTop;
            w_.fail(st);
            return false;
        };
        if (pushCopy(v) < 0) return false;
        int32_t st = duplicateValues(ctx_, 0, 1);
        // builtinFieldnames consumes the top copy and leaves its names cell, so the stack reads:
        // struct copy, names.
        if (st == kOk) st = builtinFieldnames(ctx_, 1, 1);
        if (st != kOk) return failed(st);
        // The closing text ",{'a','b'})" as a char row.
        int32_t count = 0;
        ElementRecord* name = nullptr;
        if (getContainerElements(ctx_, 0, &count, &name) != kOk) return failed(kWrongType);
        // Sizing pass: 4 for ",{" and "})", plus 3 per name for the quotes and a comma. Names a
        // and bc give 13 for the 12-unit text ",{'a','bc'})", and the slack is trimmed later.
        int64_t units = 4;
        {
            const ElementRecord* r = name;
            for (int32_t i = 0; i < count; ++i, r = r->next()) units += 3 + recordTextUnits(r);
        }
        char16_t* text = nullptr;
        st = pushStringBuffer(ctx_, static_cast<int32_t>(units), &text);
        if (st != kOk) return failed(st);
        int32_t p = 0;
        text[p++] = ',';
        text[p++] = '{';
        {
            // With the text buffer now on top, the names cell is at depth 1.
            getContainerElements(ctx_, 1, &count, &name);
            const ElementRecord* r = name;
            for (int32_t i = 0; i < count; ++i, r = r->next()) {
                if (i > 0) text[p++] = ',';
                text[p++] = '\'';
                ArrayView view;
                if (viewArrayData(ValueDescriptor{r->flags, r->size, r->third}, const_cast<uint64_t*>(r->data()),
                                  &view) == kOk) {
                    // Name characters are copied unit for unit. A name that is not an array writes
                    // just ''.
                    for (int64_t k = 0; k < view.numel; ++k) text[p++] = static_cast<const char16_t*>(view.elements)[k];
                }
                text[p++] = '\'';
            }
        }
        text[p++] = '}';
        text[p++] = ')';
        if ((st = trimTextBuffer(ctx_, p)) != kOk) return failed(st);
        // Drop the names, put the text below the struct array, convert.
        if ((st = dropValues(ctx_, 1, 1)) != kOk) return failed(st);
        if ((st = rotateValues(ctx_, 2, 1)) != kOk) return failed(st);
        if ((st = builtinStruct2cell(ctx_, 1, 1)) != kOk) return failed(st);
        int32_t ndims = 0, numel = 0, dims[kMaxDims];
        ElementRecord* first = nullptr;
        if (getCellArgument(ctx_, 0, &ndims, dims, &numel, &first) != kOk) return failed(kWrongType);
        Level* level = open(LevelKind::Cell);
        if (level == nullptr) return failed(kObjTooLarge);
        level->cursor = first;
        level->remaining = numel;
        level->ndims = ndims;
        std::memcpy(level->dims, dims, sizeof(int32_t) * static_cast<size_t>(ndims));
        // Both the cell and the names text below it are popped when this level closes.
        level->stackValues = 2;
        level->namesBelow = true;
        w_.text("cell2struct(reshape({");
        return true;
    }

    // A record that is not an array counts as 0 units.
    static int64_t recordTextUnits(const ElementRecord* r) {
        ArrayView view;
        if (viewArrayData(ValueDescriptor{r->flags, r->size, r->third}, const_cast<uint64_t*>(r->data()), &view) !=
            kOk)
            return 0;
        return view.numel;
    }

    bool openInline(const ValueRef& v) {
        // getInlineFunction reads the copy on top. The copy stays there until the inline is
        // finished.
        if (pushCopy(v) < 0) return false;
        const char* source = nullptr;
        int32_t length = 0;
        ElementRecord* captured = nullptr;
        if (getInlineFunction(ctx_, 0, &source, &length, &captured) != kOk) {
            popValue(ctx_);
            w_.fail(kWrongType);
            return false;
        }
        w_.text("inline(");
        // The text as the host's character set gives it back.
        int32_t st = pushCharsetString(ctx_, length, source);
        if (st != kOk) {
            popValue(ctx_);
            w_.fail(st);
            return false;
        }
        char16_t* units = nullptr;
        int32_t n = 0;
        if (getCharArrayText(ctx_, 0, &units, &n) == kOk) dump::writeQuoted(w_, units, n);
        popValue(ctx_);
        // With no captured values the inline closes at once and its copy is popped.
        if (captured == nullptr) {
            w_.unit(')');
            popValue(ctx_);
            return false;
        }
        w_.unit(',');
        // One element, the captured record. close then writes ')' and pops the copy.
        Level* level = open(LevelKind::Inline);
        if (level == nullptr) {
            popValue(ctx_);
            return false;
        }
        level->cursor = captured;
        level->remaining = 1;
        level->stackValues = 1;
        return true;
    }

    void close(const Level& level) {
        switch (level.kind) {
            case LevelKind::List: w_.unit('}'); break;
            case LevelKind::Struct:
            case LevelKind::Inline: w_.unit(')'); break;
            case LevelKind::Object: {
                const char* name = "";
                int32_t length = 0;
                if (getSymbolName(ctx_, level.classId, &name, &length) != kOk) length = 0;
                // An object is written class(struct(...), 'name').
                w_.text("), '");
                w_.text(name, length);
                w_.text("')");
                break;
            }
            default:
                w_.unit('}');
                writeDims(level.ndims, level.dims);
                w_.unit(')');
                // For a struct array the names text lies at depth 1, under the cell, and is
                // appended after the reshape.
                if (level.namesBelow) {
                    char16_t* units = nullptr;
                    int32_t n = 0;
                    if (getCharArrayText(ctx_, 1, &units, &n) == kOk) w_.units(units, n);
                }
                break;
        }
        // The level's own values are on top by now, since deeper levels have already popped
        // theirs.
        for (int32_t i = 0; i < level.stackValues; ++i) popValue(ctx_);
    }

    // A native-class object: the text of its class's "+wdump" hook, else of
    // its "+dump" hook; a class with neither ends the dump.
    void writeNativeObject(const ValueRef& v) {
        const int32_t classId = v.d.third;
        bool wide = true;
        // The "+wdump" hook, which writes char16 text, is preferred over "+dump", which writes
        // bytes.
        const FunctionTableEntry* entry = findTableEntry(ctx_, "+wdump", nullptr, classId, nullptr);
        if (entry == nullptr) {
            wide = false;
            entry = findTableEntry(ctx_, "+dump", nullptr, classId, nullptr);
        }
        if (entry == nullptr || entry->function == nullptr) {
            // ended_ stops the walk and the trailing ';'.
            ended_ = true;
            return;
        }
        // The hook is given the object on top. The root is already there, so nothing is pushed for
        // it.
        const int32_t pushed = v.record ? pushCopy(v) : 0;
        if (pushed < 0) return;
        int32_t capacity = 0;
        char16_t* room = w_.directRoom(&capacity);
        if (room == nullptr) {
            // Stream mode: scratch at the far end of the free data space.
            const int64_t cells = std::min<int64_t>(freeDataCells(ctx_) / 2, int64_t{1} << 16);
            void* scratch = nullptr;
            if (cells < 8 || reserveScratch(ctx_, static_cast<int32_t>(cells), &scratch) != kOk) {
                if (pushed) popValue(ctx_);
                w_.fail(kDataOverflow);
                return;
            }
            room = static_cast<char16_t*>(scratch);
            capacity = static_cast<int32_t>(cells * 4);
        }
        const int32_t savedClass = ctx_->currentClassId;
        // The hook runs with the object's class as the current class. The saved id is restored
        // after it.
        ctx_->currentClassId = classId;
        int32_t length = 0;
        int32_t st;
        const intptr_t data = entryDataWord(ctx_, *entry);
        if (wide) {
            st = entryHook<WideDumpHook>(*entry)(ctx_, room, capacity, &length, data);
        } else {
            st = entryHook<NarrowDumpHook>(*entry)(ctx_, reinterpret_cast<char*>(room), capacity, &length, data);
        }
        ctx_->currentClassId = savedClass;
        if (length < 0) length = 0;
        // The hook's length is clamped to 0..capacity before it is used.
        if (length > capacity) length = capacity;
        if (st == kOk && !wide) {
            // Widen in place, last byte first.
            const auto* bytes = reinterpret_cast<const uint8_t*>(room);
            // Unit i fills bytes 2i and 2i+1. Going downward, every byte still to be read lies
            // below that, so nothing is overwritten before it is read.
            for (int32_t i = length - 1; i >= 0; --i) room[i] = bytes[i];
        }
        if (pushed) popValue(ctx_);
        if (st != kOk) {
            w_.fail(st);
            return;
        }
        // In direct mode the text is already in the writer's buffer, so only the position moves.
        if (w_.streamMode()) w_.units(room, length);
        else w_.advanceDirect(length);
    }

    EngineContext* ctx_;
    Writer& w_;
    bool singleLine_;
    int32_t precision_;
    Level levels_[kDumpNestingLevels];
    int32_t depth_ = 0;
    bool ended_ = false;
};

}  // namespace

int32_t dumpValueAsSource(EngineContext* ctx, int32_t capacity, int32_t* position, int32_t fd, int32_t nameLength,
                          bool singleLine, int32_t precision, const char* name, char16_t* buffer) {
    int32_t unused = 0;
    if (position == nullptr) position = &unused;
    // A negative fd selects buffer mode: position restarts at 0, and with no buffer the capacity
    // is 0.
    if (fd < 0) {
        *position = 0;
        if (buffer == nullptr) capacity = 0;
    }
    // These bases lie below the dumped value, so resetting to them at the end removes the value as
    // well.
    const int32_t descBase = ctx->descTop - 3;
    const int32_t dataBase = ctx->dataTop - descriptorAt(ctx, 0)->size;
    const int32_t savedClass = ctx->currentClassId;
    Writer w(ctx, fd, buffer, capacity, position);
    if (w.startItem() && nameLength > 0 && name != nullptr) {
        w.text(name, nameLength);
        w.text(" = ", 3);
    }
    Walker walker(ctx, w, singleLine, precision);
    if (w.ok()) walker.run();
    // ";" and a newline follow only a named dump that was not ended by a native object.
    if (w.ok() && !walker.ended() && nameLength > 0 && name != nullptr) {
        w.unit(';');
        w.newline(false);
    }
    w.flush(true);
    ctx->currentClassId = savedClass;
    // The value and whatever the walk left after a failure.
    ctx->descTop = descBase;
    ctx->dataTop = dataBase;
    return w.status();
}

int32_t dumpFrameVariables(EngineContext* ctx, int32_t precision) {
    int32_t index = ctx->frameIndex;
    // Skips back over frames with no slots, no function and no workspace. When none is left, there
    // is nothing to list.
    for (; index >= 0; index = previousFrameIndex(ctx, index)) {
        const CallFrame* f = frameAt(ctx, index);
        if (f->slotCount > 0 || f->function != -1 || f->workspaceCapacity > 0) break;
    }
    if (index < 0) return kOk;
    const int32_t count = frameAt(ctx, index)->slotCount;
    for (int32_t i = 0; i < count; ++i) {
        CallFrame* frame = frameAt(ctx, index);
        const int32_t slot = frame->slots()[i];
        const int32_t block = resolveVariableBlock(ctx, slot);
        // Slots with no block, such as unset variables, are skipped.
        if (block <= 0) continue;
        const char* name = frame->workspaceCapacity > 0 ? frame->workspaceName(i)
                           : frame->names > 0         ? namesAtPosition(ctx, frame->names, i)
                                                      : nullptr;
        if (name == nullptr || name[0] == '\0') continue;
        // strnlen is bounded, so a name of the full kVariableNameBytes may lack a terminator. The
        // zeroed copy supplies one.
        const int32_t length = static_cast<int32_t>(strnlen(name, kVariableNameBytes));
        char copy[kVariableNameBytes + 1] = {};
        std::memcpy(copy, name, static_cast<size_t>(length));
        const int32_t scope = variableLinkScope(ctx, slot);
        int32_t st = kOk;
        // Scope 1 is written as a global line and any other nonzero scope as persistent, both on
        // stream 2 ahead of the dump.
        if (scope != 0) {
            st = writeText(ctx, 2, scope == 1 ? "global " : "persistent ", -1);
            if (st == kOk) st = writeText(ctx, 2, copy, length);
            if (st == kOk) st = writeText(ctx, 2, "\n", 1);
        }
        // The pushed value is consumed by dumpValueAsSource.
        if (st == kOk) st = vm::pushRecordValue(ctx, block);
        if (st == kOk) st = dumpValueAsSource(ctx, 0, nullptr, 2, length, false, precision, copy, nullptr);
        if (st != kOk) return st;
    }
    return kOk;
}

int32_t builtinDumpvar(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t n = nargin;
    int32_t fd = 1;
    bool fdGiven = false;
    int32_t precision = kDefaultDumpPrecision;
    // With an output the text is returned, so the fd option is only read when writing to a stream.
    const bool toText = nargout >= 1;
    int32_t status = kOk;
    if (!toText) {
        status = takeNamedInteger(ctx, &n, ctx->idFd, 1, &fd);
        if (status != kOk && status != kUnknownNamedArg) return status;
        fdGiven = status == kOk;
    }
    // A symbol that was never interned gives 0, and then no argument can carry NPrec.
    const int32_t precisionId = findSymbol(ctx, "NPrec", 5);
    if (precisionId != 0) {
        status = takeNamedInteger(ctx, &n, precisionId, 1, &precision);
        if (status != kOk && status != kUnknownNamedArg) return status;
    }
    if (countNamedArguments(ctx, n) > 0) return kUnknownNamedArg;
    if (n > ((toText || fdGiven) ? 2 : 3)) return kTooManyArgin;
    if (n < 1) return kTooFewArgin;
    // With three arguments the deepest is the stream id, the name is at depth 1 and the value is
    // on top.
    if (n == 3) {
        status = getIntegerScalar(ctx, 2, 0, &fd);
        if (status != kOk) return kWrongType47;
        if (fd < 0) return kBadFileID;
    }
    char name[256];
    int32_t nameLength = 0;
    if (n >= 2) {
        // The name must be a char value.
        if (isCharValue(ctx, 1) != 1) return kWrongType;
        status = copyStringArgument(ctx, 1, name, sizeof name, &nameLength);
        if (status != kOk) return status;
    }
    if (!toText) {
        status = dumpValueAsSource(ctx, 0, nullptr, fd, nameLength, false, precision, name, nullptr);
        if (status != kOk) return status;
        // The dump consumed the value. The n-1 remaining arguments are dropped.
        if ((status = dropValues(ctx, 0, n - 1)) != kOk) return status;
        return nargout < 0 ? pushVoid(ctx) : kOk;
    }
    // The text goes into a buffer sized from the value (about 32 units per
    // data cell covers numbers and escaped text); a dump that still runs out
    // of room is tried again on a copy with four times the buffer, the last
    // try taking all the free space. Taking all of it at once would touch
    // (and move) up to half a gigabyte for every small value.
    const int64_t most = std::min<int64_t>(freeDataCells(ctx), kMaxIntegerElements);
    // A 10-cell value first tries 576 units, then 2304, then 9216, and so on until most.
    int64_t want = std::min<int64_t>(most, 256 + 32 * int64_t{descriptorAt(ctx, 0)->size});
    for (;;) {
        const bool last = want >= most;
        // Unless this is the last try, the dump consumes a copy.
        if (!last && duplicateValues(ctx, 0, 1) != kOk) want = most;
        const bool copied = want < most;
        int32_t capacity = static_cast<int32_t>(copied ? want : most);
        char16_t* text = nullptr;
        if ((status = pushTextBuffer(ctx, &capacity, &text)) != kOk) {
            if (!copied) return status;
            // The buffer could not be pushed beside the copy, so the copy is dropped and the last
            // try runs on the original.
            popValue(ctx);  // no room beside the copy: the last try goes without one
            want = most;
            continue;
        }
        // The buffer goes below the value to dump.
        if ((status = rotateValues(ctx, 2, 1)) != kOk) return status;
        ArrayView view;
        if ((status = viewArray(ctx, 1, &view)) != kOk) return status;
        int32_t position = 0;
        status = dumpValueAsSource(ctx, capacity, &position, -1, nameLength, false, precision, name,
                                   static_cast<char16_t*>(view.elements));
        if (status == kOk) {
            if ((status = trimTextBuffer(ctx, position)) != kOk) return status;
            // The original lies under the text when a copy was dumped.
            if (copied && (status = dropValues(ctx, 1, 1)) != kOk) return status;  // the original
            break;
        }
        popValue(ctx);  // the buffer
        // Only a data overflow on a copy is retried. The original is then back on top for the next
        // try.
        if (!copied || status != kDataOverflow) {
            if (copied) popValue(ctx);
            return status;
        }
        want = std::min<int64_t>(most, want * 4);
    }
    // The n-1 arguments under the text are dropped.
    return dropValues(ctx, 1, n - 1);
}

}  // namespace kvx
