// Class names and the class built-ins.
#include "engine/core/classes.h"

#include <cstring>

#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/services/function_entries.h"
#include "engine/services/library.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/objects.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine/vm/frames.h"

namespace kvx {

namespace {

// The type-name table, searched in order.
struct TypeName {
    int32_t code;
    const char* name;
};
// Entries are searched front to back and the first with a matching code wins. A code missing from
// the table, such as 12, yields no name, so className reports that the value has none.
constexpr TypeName kTypeNames[] = {
    {10, "double"}, {11, "char"},    {13, "list"},   {14, "struct"}, {15, "cell"},
    {16, "structarray"}, {17, "inline"}, {18, "funref"}, {19, "null"},   {20, "binary"},
};

// Linear scan of kTypeNames that returns the name for code, or nullptr when no entry matches.
// className's default container case passes the container's third straight in, so only container
// kinds listed here get a name.
const char* typeName(int32_t code) {
    for (const TypeName& t : kTypeNames)
        if (t.code == code) return t.name;
    return nullptr;
}

// Maps a typed array's element code to its class name. Each complex code shares the name of its
// real class, so kCodeSingleComplex gives "single". Any other code gives nullptr, which makes
// className return false.
const char* typedArrayName(int32_t code) {
    switch (code) {
        case kCodeInt8: return "int8";
        case kCodeInt16: return "int16";
        case kCodeInt32: return "int32";
        case kCodeInt64: return "int64";
        case kCodeUint8: return "uint8";
        case kCodeUint16: return "uint16";
        case kCodeUint32: return "uint32";
        case kCodeUint64: return "uint64";
        case kCodeDouble: case kCodeDoubleComplex: return "double";
        case kCodeSingle: case kCodeSingleComplex: return "single";
        default: return nullptr;
    }
}

// A container counts as an object only when its third lies outside the range from kContainerList
// to kContainerSequence. That range holds the built-in container kinds; createObject stores the
// class symbol id in the third instead.
bool isObjectDescriptor(const ValueDescriptor* d) {
    return isContainerFlags(d->flags) && (d->third < kContainerList || d->third > kContainerSequence);
}

// Reads the first four bytes of the value's data as its element code. The result means something
// only for typed arrays, so every caller checks kBlockTypedArray first.
int32_t elementCode(EngineContext* ctx, int32_t depth) {
    int32_t code = 0;
    std::memcpy(&code, valueData(ctx, depth), 4);
    return code;
}

// A char argument as 8-bit text into buf (at most size - 1 characters);
// 46 for anything that is no char array.
int32_t charArgument(EngineContext* ctx, int32_t depth, char* buf, int32_t size, int32_t* length) {
    // Non-char values are refused before any copy. A name longer than size - 1 comes back as
    // kNameTooLong, not kObjTooLarge. isa and methods accept that status and treat the name as
    // unknown instead of failing.
    if (!isCharValue(ctx, depth)) return kWrongType;
    const int32_t st = copyStringArgument(ctx, depth, buf, size, length);
    return st == kObjTooLarge ? kNameTooLong : st;
}

// Records of the container at depth: visits each (record, its offset).
template <typename F>
int32_t forEachRecord(EngineContext* ctx, int32_t depth, F&& f) {
    // Each record is a two-cell header followed by r->size cells. The walk stops once fewer than
    // two cells remain. A negative size, or a record that runs past d->size, ends it with
    // kIllegal. A nonzero status from f ends it and is passed on. Example: size 7 with records of
    // 1 and 2 cells: pos goes 0, 3, 7, then stops.
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    const uint64_t* data = valueData(ctx, depth);
    for (int32_t pos = 0; pos + 2 <= d->size;) {
        const auto* r = reinterpret_cast<const ElementRecord*>(data + pos);
        if (r->size < 0 || pos + 2 + r->size > d->size) return kIllegal;
        if (int32_t st = f(r)) return st;
        pos += 2 + r->size;
    }
    return kOk;
}

}  // namespace

// Tries the block kinds with fixed names first: logical, char, typed arrays and native classes.
// Then it tries plain matrices, then containers, then the remaining blocks. The returned text is
// never copied, so it points into a static table, the native-class names or the symbol area.
bool className(EngineContext* ctx, int32_t depth, const char** text, int32_t* length) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    const char* name = nullptr;
    if (isBlockFlags(d->flags) && d->third == kBlockLogicalArray) {
        name = "logical";
    } else if (isBlockFlags(d->flags) && d->third == kBlockCharArray) {
        name = "char";
    } else if (isBlockFlags(d->flags) && d->third == kBlockTypedArray) {
        name = typedArrayName(elementCode(ctx, depth));
    } else if (isBlockFlags(d->flags) && d->third >= kBlockFirstNativeClass &&
               (name = findNativeClassName(ctx, d->third)) != nullptr) {
    } else if (isPlainMatrixFlags(d->flags)) {
        // A plain matrix takes the table name of code 10, which is "double".
        name = typeName(10);
    } else if (isContainerFlags(d->flags)) {
        // A negative third is resolved as a symbol id. The result reports only whether that lookup
        // succeeded, and the name comes from the symbol area, not from kTypeNames.
        if (d->third < 0) return getSymbolName(ctx, d->third, text, length) == kOk;
        switch (d->third) {
            case kContainerList: name = typeName(13); break;
            case kContainerStruct: name = typeName(14); break;
            case kContainerCell: name = typeName(15); break;
            case kContainerStructArray: name = typeName(16); break;
            // Any other container third is looked up in kTypeNames as a code, so only the listed
            // codes get a name.
            default: name = typeName(d->third); break;
        }
    } else if (isBlockFlags(d->flags)) {
        switch (d->third) {
            case kBlockInlineFunction: name = typeName(17); break;
            case kBlockFunctionReference: name = typeName(18); break;
            case kBlockNull: name = typeName(19); break;
            // Unlisted block kinds at or above kBlockInterpreterValue all share the name "binary".
            // Lower unlisted kinds have no name.
            default: name = d->third >= kBlockInterpreterValue ? typeName(20) : nullptr; break;
        }
    }
    // Reached with nullptr by unknown typed-array codes, unlisted kinds, and values that are
    // neither block, plain matrix nor container.
    if (name == nullptr) return false;
    *text = name;
    *length = static_cast<int32_t>(std::strlen(name));
    return true;
}

namespace core {

namespace {

// class(s, name, p1, ...): s becomes an object of class name holding the
// parents as its first records.
int32_t createObject(EngineContext* ctx, int32_t nargin) {
    // Stack layout: s is deepest at nargin - 1, then the name, then the parents with p1 deepest.
    // With nargin 4, s is at depth 3, the name at 2, p1 at 1 and p2 at 0.
    const int32_t sDepth = nargin - 1;
    if (!isContainerFlags(descriptorAt(ctx, sDepth)->flags)) return kWrongType47;
    char name[40] = {};
    int32_t length = 0;
    // The name buffer holds at most 39 characters, and a longer name fails with kNameTooLong.
    if (int32_t st = charArgument(ctx, sDepth - 1, name, sizeof name, &length)) return st;
    int32_t classId = 0;
    // An empty name leaves classId at 0, so s keeps its container kind and only gains the parent
    // records.
    if (length > 0) {
        if (int32_t st = internSymbol(ctx, name, length, 32, &classId)) return st;
    }
    const int32_t parents = nargin - 2;
    // A cell or struct array that stays one keeps its dims record first.
    const int32_t sThird = descriptorAt(ctx, sDepth)->third;
    // With classId 0, a cell or struct array would keep its kind while the parent records were
    // written ahead of its dims record.
    if (parents > 0 && classId == 0 && (sThird == kContainerCell || sThird == kContainerStructArray))
        return kWrongType47;
    int64_t extra = 0;
    for (int32_t k = 0; k < parents; ++k) {
        // k = 0 reads depth parents - 1, which is p1, so the checks run in argument order.
        const ValueDescriptor* p = descriptorAt(ctx, parents - 1 - k);
        if (!isObjectDescriptor(p)) return kNonObjectArg;
        // A class present twice, in s or among the parents, is refused.
        const int32_t parentClass = p->third;
        // Refuses a parent whose class already names one of s's records, including a parent part
        // that s carries from an earlier construction.
        int32_t st = forEachRecord(ctx, sDepth, [&](const ElementRecord* r) {
            return r->nameId == parentClass ? kUndefField : kOk;
        });
        if (st != kOk) return st;
        // Refuses a parent whose class repeats that of an earlier parent.
        for (int32_t j = 0; j < k; ++j)
            if (descriptorAt(ctx, parents - 1 - j)->third == parentClass) return kUndefField;
        // Each parent costs a two-cell header plus its data. Example: parents of 3 and 5 cells
        // give extra = 12.
        extra += int64_t{p->size} + 2;
    }
    if (parents > 0) {
        const ValueDescriptor* s = descriptorAt(ctx, sDepth);
        uint64_t* out = nullptr;
        // The new value takes s's flags and kind and sizes extra + s->size. Once it is pushed,
        // every argument sits one deeper.
        if (int32_t st = pushValueSlot(ctx, s->flags, extra + s->size, sThird, &out)) return st;
        // p1 first, then the others, then the fields s had.
        for (int32_t k = 0; k < parents; ++k) {
            const int32_t depth = parents - k;  // one deeper for the new value on top
            const ValueDescriptor* p = descriptorAt(ctx, depth);
            // Each parent record copies the parent's header and takes its class id as its name.
            // superclasses looks for exactly that pattern, a container record whose name equals
            // its kind.
            auto* r = reinterpret_cast<ElementRecord*>(out);
            r->flags = p->flags;
            r->size = p->size;
            r->third = p->third;
            r->nameId = p->third;
            std::memcpy(r->data(), valueData(ctx, depth), static_cast<size_t>(p->size) * 8);
            out += 2 + p->size;
        }
        // s now sits at sDepth + 1. Its records are copied unchanged after the parent records, so
        // the parents come first.
        const ValueDescriptor* old = descriptorAt(ctx, sDepth + 1);
        std::memcpy(out, valueData(ctx, sDepth + 1), static_cast<size_t>(old->size) * 8);
        // Removes the nargin arguments beneath the new value, leaving only the result.
        if (int32_t st = dropValues(ctx, 1, nargin)) return st;
    } else {
        // Without parents, s itself becomes the result once the name above it is popped.
        popValue(ctx);  // the name
    }
    // Sets the result's kind to the class id. With an empty name the kind stays s's own.
    if (classId != 0) descriptorAt(ctx, 0)->third = classId;
    return kOk;
}

// Answers isa's group names for the value at depth 1. The groups are numeric, integer, float and
// cell. Any other name returns false, and isa then compares the exact class name.
bool pseudoClass(EngineContext* ctx, const char* name, int32_t length, bool* answer) {
    const ValueDescriptor* d = descriptorAt(ctx, 1);
    const bool plain = isPlainMatrixFlags(d->flags);
    const bool typed = isBlockFlags(d->flags) && d->third == kBlockTypedArray;
    const int32_t code = typed ? elementCode(ctx, 1) : 0;
    auto is = [&](const char* word) {
        return length == static_cast<int32_t>(std::strlen(word)) && std::memcmp(name, word, length) == 0;
    };
    // Numeric covers plain matrices and every typed array.
    if (is("numeric")) {
        *answer = plain || typed;
    } else if (is("integer")) {
        // Integer covers typed arrays whose code is nonzero and below kCodeDouble, or at least
        // kCodeUint8. It also covers char and logical arrays.
        const bool integerCode = code != 0 && code < kCodeDouble;
        *answer = (typed && (integerCode || code >= kCodeUint8)) ||
                  (isBlockFlags(d->flags) && (d->third == kBlockCharArray || d->third == kBlockLogicalArray));
    } else if (is("float")) {
        *answer = plain || (typed && code >= kCodeDouble && code <= kCodeSingleComplex);
    } else if (is("cell")) {
        *answer = isContainerFlags(d->flags) && (d->third == kContainerCell || d->third == kContainerList);
    } else {
        return false;
    }
    return true;
}

// inferiorto and superiorto: a precedence entry of the running method's
// class over the named classes.
int32_t declarePrecedence(EngineContext* ctx, int32_t nargin, int32_t superior) {
    // The owning class comes from the running frame's methodClass. It is 0 with no frame or
    // outside a method, and that is refused.
    const CallFrame* frame = currentFrame(ctx);
    const int32_t owner = frame != nullptr ? frame->methodClass : 0;
    if (owner == 0) return kNotInMethod;
    // With no names there is nothing to record, so nothing is added and no argument is popped.
    if (nargin == 0) return kOk;
    // Objects are refused here. Other non-char arguments fail later in charArgument.
    for (int32_t depth = 0; depth < nargin; ++depth)
        if (isObjectDescriptor(descriptorAt(ctx, depth))) return kWrongType47;
    // The table is grown at most once. If it is still full afterwards, the call fails.
    if (ctx->entryCount >= ctx->entryCapacity) growFunctionTable(ctx);
    if (ctx->entryCount >= ctx->entryCapacity) return kTooManyUserFun;
    // The list needs 1 + nargin code units: a count followed by one id per name.
    if (int64_t{ctx->nextCode} + 1 + nargin > ctx->codeUnits) return kCodeOverflow;
    int16_t ids[64];
    // This check runs before any id is written into the 64 slots.
    if (nargin > 64) return kTooManyArgin;
    for (int32_t k = 0; k < nargin; ++k) {
        char name[40] = {};
        int32_t length = 0;
        // k = 0 reads the deepest argument, so ids keep the order the names were given in.
        if (int32_t st = charArgument(ctx, nargin - 1 - k, name, sizeof name, &length)) return st;
        int32_t id = 0;
        if (int32_t st = internSymbol(ctx, name, length, 32, &id)) return st;
        ids[k] = static_cast<int16_t>(id);
    }
    // Arguments are dropped before the list is written, so an error after this point leaves none
    // of them on the stack.
    if (int32_t st = dropValues(ctx, 0, nargin)) return st;
    const int32_t position = ctx->nextCode;
    // The list is written at nextCode, but nextCode moves only when no identical entry exists. A
    // repeated declaration therefore leaves those units free for reuse.
    auto* list = reinterpret_cast<int16_t*>(ctx->code() + position);
    list[0] = static_cast<int16_t>(nargin);
    std::memcpy(list + 1, ids, static_cast<size_t>(nargin) * 2);
    const FunctionEntry* entries = functionEntryTable(ctx);
    for (int32_t i = 0; i < ctx->entryCount; ++i) {
        const FunctionEntry& e = entries[i];
        // A duplicate must match the owner, the direction and the whole id list. Entries whose
        // list offset falls outside the used code are skipped.
        if (e.kind != kEntryClassPrecedence || e.word1 != owner || e.word3 != superior) continue;
        if (e.word2 <= 0 || e.word2 + 1 + nargin > ctx->nextCode) continue;
        const auto* other = reinterpret_cast<const int16_t*>(ctx->code() + e.word2);
        if (other[0] == nargin && std::memcmp(other + 1, ids, static_cast<size_t>(nargin) * 2) == 0) return kOk;
    }
    ctx->nextCode += 1 + nargin;
    int32_t index = 0;
    // The entry records the owner, the offset of its id list and whether the class is declared
    // superior.
    return appendFunctionEntry(ctx, FunctionEntry{kEntryClassPrecedence, owner, position, superior}, &index);
}

}  // namespace

// Two or more arguments mean construction by createObject. A single argument asks for the class
// name of the value.
int32_t class_(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 1) return kIncorrectNargin;
    if (nargin >= 2) return createObject(ctx, nargin);
    const char* text = "???";
    int32_t length = 3;
    if (!className(ctx, 0, &text, &length)) {
        text = "???";
        length = 3;
    }
    // The name may live in the symbol area, which pushing does not move.
    char copy[40] = {};
    // Names are cut to 39 characters to fit the local copy.
    if (length > 39) length = 39;
    std::memcpy(copy, text, static_cast<size_t>(length));
    // The argument is popped only after its name has been copied, and then the copy is pushed as
    // the result.
    popValue(ctx);
    return pushString(ctx, length, copy);
}

// True only for containers whose kind lies outside the built-in container range; see
// isObjectDescriptor.
int32_t isobject(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin != 1) return kIncorrectNargin;
    const bool yes = isObjectDescriptor(descriptorAt(ctx, 0));
    popValue(ctx);
    return pushLogical(ctx, yes ? 1 : 0);
}

int32_t isnull(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin != 1) return kIncorrectNargin;
    const bool yes = isNullValue(ctx, 0) != 0;
    popValue(ctx);
    return pushLogical(ctx, yes ? 1 : 0);
}

// The class name is at depth 0 and the value at depth 1.
int32_t isa(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin != 2) return kIncorrectNargin;
    char name[40] = {};
    int32_t length = 0;
    const int32_t copied = charArgument(ctx, 0, name, sizeof name, &length);
    if (copied != kOk && copied != kNameTooLong) return copied;
    bool answer = false;
    const ValueDescriptor* d = descriptorAt(ctx, 1);
    // An overlong or empty name gives false without an error.
    if (copied == kNameTooLong || length == 0) {
        answer = false;
    } else if (isObjectDescriptor(d)) {
        // For objects the name must already be a symbol, since findSymbol returns 0 for an unknown
        // one. The object matches its own class or any class part that findObjectClassPart locates
        // in its data.
        const int32_t id = findSymbol(ctx, name, length);
        int32_t offset = 0, size = 0;
        answer = id != 0 && (d->third == id ||
                             findObjectClassPart(d->third, ctx, valueData(ctx, 1), d->size, id, &offset, &size) == kOk);
    } else if (!pseudoClass(ctx, name, length, &answer)) {
        const char* text = nullptr;
        int32_t n = 0;
        answer = className(ctx, 1, &text, &n) && n == length && std::memcmp(text, name, length) == 0;
    }
    // Both arguments are popped before the logical result is pushed.
    popValue(ctx);
    popValue(ctx);
    return pushLogical(ctx, answer ? 1 : 0);
}

// With no output requested, the method names are printed to stream 1. Otherwise they are returned
// as a list of strings.
int32_t methods(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (nargin != 1) return kIncorrectNargin;
    char name[40] = {};
    int32_t length = 0;
    const int32_t copied = charArgument(ctx, 0, name, sizeof name, &length);
    if (copied != kOk && copied != kNameTooLong) return copied;
    popValue(ctx);
    // An overlong or empty name behaves like an unknown class.
    const int32_t classId = copied == kOk && length > 0 ? findSymbol(ctx, name, length) : 0;
    const bool listing = nargout < 1;  // 0, or -1: one optional output not used
    // For an unknown class, a call with an output gets an empty list. Otherwise a one-line message
    // is printed.
    if (classId == 0) {
        if (!listing) return pushEmptyList(ctx);
        if (int32_t st = writeText(ctx, 1, "No method for class ", 20)) return st;
        if (int32_t st = writeText(ctx, 1, name, length)) return st;
        if (int32_t st = writeNewline(ctx, 1)) return st;
        return nargout < 0 ? pushVoid(ctx) : kOk;
    }
    // Buffering on stream 1 stays on for the whole listing and is switched off afterwards.
    if (listing) setStreamBuffering(ctx, 1, 1);
    int32_t count = 0, status = kOk;
    for (int32_t i = 0; i < ctx->entryCount && status == kOk; ++i) {
        const FunctionEntry e = functionEntryTable(ctx)[i];
        // Method entries have a negative kind, which is read as the symbol id of the method name,
        // and word3 holds the class id.
        if (e.kind >= 0 || e.word3 != classId) continue;
        // Entries whose word1 carries kEntryPrivate are left out.
        if (static_cast<uint32_t>(e.word1) & kEntryPrivate) continue;
        const char* text = nullptr;
        int32_t n = 0;
        if (getSymbolName(ctx, e.kind, &text, &n) != kOk) continue;
        if (listing) {
            status = writeText(ctx, 1, text, n);
            if (status == kOk) status = writeNewline(ctx, 1);
        } else {
            char copy[40] = {};
            std::memcpy(copy, text, static_cast<size_t>(n < 39 ? n : 39));
            // Each name is pushed as a string of at most 39 characters, and count tracks how many
            // values to pack.
            status = pushString(ctx, n < 39 ? n : 39, copy);
            if (status == kOk) ++count;
        }
    }
    if (listing) {
        setStreamBuffering(ctx, 1, 0);
        // The listing form pushes a void result only when nargout is -1.
        return status == kOk && nargout < 0 ? pushVoid(ctx) : status;
    }
    if (status != kOk) return status;
    return count == 0 ? pushEmptyList(ctx) : packValues(ctx, count, 0, nullptr, 0);
}

int32_t superclasses(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin != 1) return kIncorrectNargin;
    // Only objects are accepted.
    if (!isObjectDescriptor(descriptorAt(ctx, 0))) return kWrongType47;
    int32_t ids[64];
    int32_t count = 0;
    const int32_t st = forEachRecord(ctx, 0, [&](const ElementRecord* r) {
        // A nameless record that is not a container, or is a list, makes the object invalid.
        if (r->nameId == 0 && (!isContainerFlags(r->flags) || r->third == kContainerList)) return kInvalidKey;
        // Parent parts are container records whose nonzero kind equals their name, as createObject
        // writes them. They are collected in record order.
        if (isContainerFlags(r->flags) && r->third != 0 && r->third == r->nameId) {
            if (count >= 64) return kTooManyArgout;
            ids[count++] = r->third;
        }
        return kOk;
    });
    // The object is popped only after a successful walk. Each id is then pushed as a name and
    // packed into a list.
    if (st != kOk) return st;
    popValue(ctx);
    for (int32_t k = 0; k < count; ++k) {
        const char* text = nullptr;
        int32_t n = 0;
        if (getSymbolName(ctx, ids[k], &text, &n) != kOk) return kInvalidKey;
        char copy[40] = {};
        std::memcpy(copy, text, static_cast<size_t>(n < 39 ? n : 39));
        if (int32_t s = pushString(ctx, n < 39 ? n : 39, copy)) return s;
    }
    return count == 0 ? pushEmptyList(ctx) : packValues(ctx, count, 0, nullptr, 0);
}

// superior is 0 for inferiorto and 1 for superiorto, and declarePrecedence stores it in the entry.
int32_t inferiorto(EngineContext* ctx, int32_t nargin, int32_t) { return declarePrecedence(ctx, nargin, 0); }
int32_t superiorto(EngineContext* ctx, int32_t nargin, int32_t) { return declarePrecedence(ctx, nargin, 1); }

}  // namespace core

}  // namespace kvx
