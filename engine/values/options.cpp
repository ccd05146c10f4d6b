// Option lists: building, merging and reading options structs.
#include "engine/values/options.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/context/symbols.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"

namespace kvx {

namespace {

// Every list walk below stops at this row's kind.
constexpr OptionList kEnd = {nullptr, kOptionEnd, 0, {0, 0, 0}, {0, 0, 0, 0}};

// Only the first default can be set, and the other three are 0. So in these tables, row defaults
// past the first column and text defaults past the first character are 0.
constexpr OptionList row(const char* name, uint32_t kind, double d0 = 0, bool hidden = false) {
    return OptionList{name, kind, static_cast<uint8_t>(hidden ? 1 : 0), {0, 0, 0}, {d0, 0, 0, 0}};
}

// Option names are interned with at most 32 characters.
constexpr int32_t kMaxOptionName = 32;

// True for a plain matrix with zero data cells, such as [].
bool isEmptyDouble(const ValueDescriptor& d) { return isPlainMatrixFlags(d.flags) && d.size == 0; }
bool isEmptyRecord(const ElementRecord& r) { return isPlainMatrixFlags(r.flags) && r.size == 0; }
bool isPlainStruct(const ValueDescriptor& d) { return isContainerFlags(d.flags) && d.third == kContainerStruct; }
bool isStructOrStructArray(const ValueDescriptor& d) {
    return isContainerFlags(d.flags) && (d.third == kContainerStruct || d.third == kContainerStructArray);
}
bool isKey(const ValueDescriptor& d) { return (d.flags & kFlagKey) != 0; }

// Within the top n values moves the k deepest to the top; nothing to do
// when k is 0 or n.
int32_t rotate(EngineContext* ctx, int32_t n, int32_t k) {
    if (k <= 0 || k >= n) return kOk;
    return rotateValues(ctx, n, k);
}

// The default value of an option row.
int32_t pushOptionDefault(EngineContext* ctx, const OptionList& option) {
    const double* d = option.defaults;
    switch (option.kind) {
        case kOptionReal:
            return pushDouble(ctx, d[0]);
        case kOptionRow2:
        case kOptionRow3:
        case kOptionRow4: {
            double* re = nullptr;
            // The width is the kind's value plus one, and the first cols defaults fill the row.
            const int32_t cols = static_cast<int32_t>(option.kind) + 1;
            const int32_t status = pushMatrix(ctx, 1, cols, &re, nullptr);
            if (status != kOk) return status;
            for (int32_t i = 0; i < cols; ++i) re[i] = d[i];
            return kOk;
        }
        case kOptionLogical: {
            const double t = std::trunc(d[0]);
            // The value is truncated, then taken as 0 when it is NaN or out of int64 range, and
            // only its low 8 bits are kept. For example, 1 gives 1, 256 gives 0 and -1 gives 255.
            const int64_t v = std::fabs(t) < 9.2e18 ? static_cast<int64_t>(t) : 0;
            return pushLogical(ctx, static_cast<int32_t>(v & 0xFF));
        }
        case kOptionEmpty:
            return pushEmpty(ctx);
        case kOptionEmptyList:
            return pushEmptyList(ctx);
        case kOptionEmptyText:
        case kOptionText1:
        case kOptionText2:
        case kOptionText3:
        case kOptionText4: {
            // The text length is the kind's distance from kOptionEmptyText, so that kind pushes an
            // empty text. Each character comes from one default through the same truncation and
            // low-8-bit rule.
            const int32_t n = static_cast<int32_t>(option.kind) - kOptionEmptyText;
            char16_t* text = nullptr;
            const int32_t status = pushStringBuffer(ctx, n, &text);
            if (status != kOk) return status;
            for (int32_t i = 0; i < n; ++i) {
                const double t = std::trunc(d[i]);
                const int64_t v = std::fabs(t) < 9.2e18 ? static_cast<int64_t>(t) : 0;
                text[i] = static_cast<char16_t>(v & 0xFF);
            }
            return kOk;
        }
        case kOptionNull:
            return pushNull(ctx);
        default:
            return kBadArg;
    }
}

// The struct of every option that is not hidden, with its default.
int32_t pushDefaultOptions(EngineContext* ctx, const OptionList* list) {
    // Each default is pushed and then folded into the struct below as field `name`. A failure, or
    // a kind past kOptionEnd, stops the walk and leaves the struct with the fields added so far on
    // the stack.
    int32_t status = pushEmptyStruct(ctx);
    for (const OptionList* option = list; status == kOk && option->kind != kOptionEnd; ++option) {
        if (option->kind > kOptionEnd) return kBadArg;
        // Hidden rows stay out of this struct, but findOption still finds them, so they can be set
        // and read with their defaults.
        if (option->hidden) continue;
        status = pushOptionDefault(ctx, *option);
        if (status == kOk)
            status = packValues(ctx, 1, 1, option->name, static_cast<int32_t>(std::strlen(option->name)));
    }
    return status;
}

// The record of field `nameId` in the struct at depth, or null.
ElementRecord* findFieldRecord(EngineContext* ctx, int32_t depth, int32_t nameId) {
    int32_t count = 0;
    ElementRecord* record = nullptr;
    // A value that is not a container, or a name that is absent, gives null. The first record with
    // the id wins.
    if (getContainerElements(ctx, depth, &count, &record) != kOk) return nullptr;
    for (int32_t i = 0; i < count; ++i, record = record->next()) {
        if (record->nameId == nameId) return record;
    }
    return nullptr;
}

// With the struct at depth 1 and a one-field struct on top, puts the top
// struct's record in the place of the field record `old` of the struct
// below, keeping the field order.
void spliceFieldRecord(EngineContext* ctx, ElementRecord* old) {
    ValueDescriptor* target = descriptorAt(ctx, 1);
    const ValueDescriptor* single = descriptorAt(ctx, 0);
    uint64_t* targetData = valueData(ctx, 1);
    uint64_t* base = reinterpret_cast<uint64_t*>(old);
    const int64_t oldCells = 2 + int64_t{old->size};
    // The data of the struct at depth 1 ends where the top value's data begins, so the tail after
    // `old` runs up to the one-field struct's record.
    const int64_t tailCells = targetData + target->size - (base + oldCells);
    const int64_t newCells = single->size;
    // [old][tail][new] -> [old][new][tail] -> [new][tail]
    std::rotate(base + oldCells, base + oldCells + tailCells, base + oldCells + tailCells + newCells);
    std::memmove(base, base + oldCells, static_cast<size_t>((newCells + tailCells) * 8));
    target->size = static_cast<int32_t>(target->size - oldCells + newCells);
    ctx->descTop -= 3;
    ctx->dataTop -= static_cast<int32_t>(oldCells);
}

// Applies the pair (name at depth 1, value on top) to the struct at depth 2.
int32_t applyOptionPair(EngineContext* ctx, const OptionList* list) {
    const ValueDescriptor* nameValue = descriptorAt(ctx, 1);
    char name[kMaxOptionName + 1];
    int32_t length = 0;
    // For a key, a failed name lookup, a name over 32 characters or a name not in the list gives
    // kUnknownNamedArg. Text names fail with kUnknownOpt instead.
    if (isKey(*nameValue)) {
        const char* text = nullptr;
        if (getSymbolName(ctx, nameValue->third, &text, &length) != kOk || length > kMaxOptionName ||
            findOption(text, length, list) < 0)
            return kUnknownNamedArg;
        std::memcpy(name, text, static_cast<size_t>(length));
    } else {
        char16_t* text = nullptr;
        if (!isCharValue(ctx, 1) || getCharArrayText(ctx, 1, &text, &length) != kOk || length > kMaxOptionName)
            return kUnknownOpt;
        for (int32_t i = 0; i < length; ++i) {
            // Only characters 1 .. 127 are copied, one byte each, so a text with a NUL or a
            // non-ASCII character is never an option name.
            if (text[i] == 0 || text[i] > 127) return kUnknownOpt;
            name[i] = static_cast<char>(text[i]);
        }
        if (findOption(name, length, list) < 0) return kUnknownOpt;
    }
    name[length] = '\0';
    int32_t id = 0;
    // The struct's fields are compared by this id.
    int32_t status = internSymbol(ctx, name, length, kMaxOptionName, &id);
    if (status != kOk) return status;
    // This drops the name, leaving the struct at depth 1 and the value on top.
    status = dropValues(ctx, 1, 1);
    if (status != kOk) return status;

    // A new field is appended. An existing field is replaced in its place instead: the value
    // becomes a one-field struct, and that struct's record is spliced over the old one, so the
    // field order stays. The record is looked up again after packValues.
    if (findFieldRecord(ctx, 1, id) == nullptr) return packValues(ctx, 1, 1, name, length);
    status = packValues(ctx, 1, 0, name, length);
    if (status != kOk) return status;
    spliceFieldRecord(ctx, findFieldRecord(ctx, 1, id));
    return kOk;
}

// A struct or struct array with at least one field, every field an option.
bool isOptionsStruct(EngineContext* ctx, int32_t depth, const OptionList* list) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!isStructOrStructArray(*d)) return false;
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    int32_t numel = 0;
    int32_t fields = 0;
    ElementRecord* record = nullptr;
    if (getContainerArgument(ctx, depth, 's', &ndims, dims, &numel, &fields, &record) != kOk) return false;
    // A struct with no fields or no elements does not count.
    if (fields < 1 || numel < 1 || record == nullptr) return false;
    for (int32_t i = 0; i < fields; ++i, record = record->next()) {
        const char* text = nullptr;
        int32_t length = 0;
        if (getSymbolName(ctx, record->nameId, &text, &length) != kOk || findOption(text, length, list) < 0)
            return false;
    }
    return true;
}

// The number of values taken by the run of named arguments at the top of
// the n inputs.
int32_t trailingNamedValues(EngineContext* ctx, int32_t n) {
    int32_t m = 0;
    while (m + 1 < n && isKey(*descriptorAt(ctx, m + 1))) m += 2;
    return m;
}

bool keyNamesOption(EngineContext* ctx, int32_t depth, const OptionList* list) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!isKey(*d)) return false;
    const char* text = nullptr;
    int32_t length = 0;
    return getSymbolName(ctx, d->third, &text, &length) == kOk && findOption(text, length, list) >= 0;
}

}  // namespace

// Each table ends with kEnd, and a true fourth argument to row hides that option from the default
// struct.
const OptionList kOptimisationOptions[] = {
    row("Display", kOptionLogical, 0),
    row("MaxFunEvals", kOptionEmpty),
    row("MaxIter", kOptionEmpty),
    row("TolX", kOptionEmpty),
    kEnd,
};

const OptionList kOdeOptions[] = {
    row("AbsTol", kOptionReal, 1e-6),  row("Events", kOptionEmpty),         row("EventTime", kOptionEmpty),
    row("InitialStep", kOptionEmpty),  row("Jacobian", kOptionEmpty),       row("MaxStep", kOptionEmpty),
    row("MinStep", kOptionEmpty),      row("NormControl", kOptionLogical),  row("OnEvent", kOptionEmpty),
    row("OutputFcn", kOptionEmpty),    row("Past", kOptionLogical),         row("PreArg", kOptionEmptyList),
    row("Refine", kOptionEmpty),       row("RelTol", kOptionReal, 1e-3),    row("Stats", kOptionLogical),
    kEnd,
};

const OptionList kQuadratureOptions[] = {
    row("AbsTol", kOptionReal, 1e-10),
    row("Display", kOptionLogical),
    row("RelTol", kOptionReal, 1e-6),
    kEnd,
};

const OptionList kResponseOptions[] = {
    row("Delay", kOptionReal, 0),
    row("NegFreq", kOptionLogical),
    row("Offset", kOptionReal, 0),
    row("Range", kOptionEmpty, 0, true),
    row("tOnly", kOptionLogical, 0, true),
    kEnd,
};

const OptionList kDialogOptions[] = {
    row("NPrec", kOptionReal, 15),
    row("Prompt", kOptionEmptyText),
    row("Title", kOptionEmptyText),
    row("Format", kOptionEmptyText, 0, true),
    row("OKIsDefault", kOptionLogical, 1, true),
    row("SingleLine", kOptionLogical, 0, true),
    row("NoChangeIsCancel", kOptionLogical, 0, true),
    kEnd,
};

const OptionList kFontOptions[] = {
    row("Font", kOptionEmptyText),       row("Size", kOptionEmpty),      row("Bold", kOptionLogical),
    row("Italic", kOptionLogical),       row("Underline", kOptionLogical),
    row("Outline", kOptionLogical, 0, true),
    row("Color", kOptionEmpty),
    kEnd,
};

const OptionList kPlotOptions[] = {
    row("ArrowEnd", kOptionLogical),     row("ArrowStart", kOptionLogical),    row("Color", kOptionEmpty),
    row("Fill", kOptionLogical),         row("FillColor", kOptionEmpty),       row("LineStyle", kOptionEmptyText),
    row("LineWidth", kOptionEmpty),      row("Marker", kOptionEmptyText),      row("MarkerEdgeColor", kOptionEmpty),
    row("MarkerFaceColor", kOptionEmpty), row("Size", kOptionEmpty),           row("Stairs", kOptionLogical),
    row("Stems", kOptionLogical),
    kEnd,
};

const OptionList kPlotMarginOptions[] = {
    row("Left", kOptionReal, 4),
    row("Right", kOptionReal, 1),
    row("Top", kOptionReal, 1.5),
    row("Bottom", kOptionReal, 1.5),
    row("CenteredLabelWidth", kOptionReal, 0),
    row("CenteredLabelHeight", kOptionReal, 0),
    row("FixedControlVPos", kOptionLogical),
    kEnd,
};

int32_t findOption(const char* name, int32_t length, const OptionList* list) {
    if (name == nullptr || list == nullptr) return -1;
    const size_t n = length < 0 ? std::strlen(name) : static_cast<size_t>(length);
    // The match is exact and case-sensitive: the list name must share n characters and end there,
    // so "Tol" does not match "TolX". A negative length means name ends at its NUL. The first
    // match wins.
    for (int32_t i = 0; list[i].kind < kOptionEnd; ++i) {
        if (std::strncmp(list[i].name, name, n) == 0 && list[i].name[n] == '\0') return i;
    }
    return -1;
}

int32_t buildOptions(EngineContext* ctx, int32_t n, const OptionList* list) {
    // n counts values on the stack, so it may not exceed the descriptors there, which take three
    // words each.
    if (n < 0 || n > ctx->descTop / 3) return kBadArg;
    const int32_t pairs = n / 2;
    int32_t status = kOk;
    // With odd n, the deepest of the n values is the base. [] is swapped for an empty struct
    // placed below the pairs. Any other base that is not a single struct fails, struct arrays
    // included. With even n, the list's defaults form the base.
    if (n % 2 == 1) {
        const ValueDescriptor base = *descriptorAt(ctx, n - 1);
        if (isEmptyDouble(base)) {
            status = dropValues(ctx, n - 1, 1);
            if (status == kOk) status = pushEmptyStruct(ctx);
            if (status == kOk) status = rotate(ctx, 2 * pairs + 1, 2 * pairs);
        } else if (!isPlainStruct(base)) {
            return kWrongType47;
        }
    } else {
        status = pushDefaultOptions(ctx, list);
        if (status == kOk) status = rotate(ctx, 2 * pairs + 1, 2 * pairs);
    }
    if (status != kOk) return status;

    // Pairs apply first to last, so a later pair wins: bring the struct and
    // the first pair left to the top, apply it, and put the struct back
    // below the pairs that remain.
    for (int32_t remaining = pairs; remaining > 0; --remaining) {
        // Worked example with 2 pairs: S N1 V1 N2 V2 becomes N2 V2 S N1 V1, then N2 V2 S after the
        // apply, then S N2 V2. With 1 pair left, both rotations are no-ops and S remains. The n
        // values end as one struct on top.
        const int32_t total = 1 + 2 * remaining;
        status = rotate(ctx, total, 3);
        if (status == kOk) status = applyOptionPair(ctx, list);
        if (status == kOk) status = rotate(ctx, total - 2, total - 3);
        if (status != kOk) return status;
    }
    return kOk;
}

int32_t collectOptionArguments(EngineContext* ctx, int32_t* n, int32_t where, uint8_t noCreate,
                               const OptionList* list) {
    const int32_t inputs = *n;
    // where is the depth of the options argument. It may also be -1 for none, or -2 .. -4 to take
    // the value just below the trailing named arguments. -2 accepts only a struct there, -3 also
    // accepts [], and -4 first moves the first options struct found there.
    if (inputs < 0 || inputs > ctx->descTop / 3 || where < -4 || where >= inputs) return kBadArg;
    const int32_t m = trailingNamedValues(ctx, inputs);
    int32_t status = kOk;

    // The candidate options argument, by depth (-1: none).
    int32_t candidate = -1;
    if (where >= 0) {
        candidate = where;
    } else if (where >= -4 && where <= -2) {
        if (where == -4) {
            // The first options struct from the top (named-argument values
            // excepted) moves to just below the trailing named arguments.
            for (int32_t d = 0; d < inputs; ++d) {
                // Named-argument values (those with a key right below) and the keys themselves are
                // skipped.
                if (d + 1 < inputs && isKey(*descriptorAt(ctx, d + 1))) continue;
                if (isKey(*descriptorAt(ctx, d)) || !isOptionsStruct(ctx, d, list)) continue;
                // A struct deeper than the trailing pairs moves to the top, then the m pair values
                // return above it, leaving it at depth m. If it is already at depth m, it stays.
                if (d > m) {
                    status = rotate(ctx, d + 1, 1);
                    if (status == kOk) status = rotate(ctx, m + 1, m);
                    if (status != kOk) return status;
                }
                break;
            }
        }
        if (m < inputs) {
            const ValueDescriptor& d = *descriptorAt(ctx, m);
            if (isStructOrStructArray(d) || (where != -2 && isEmptyDouble(d))) candidate = m;
        }
    }
    // With no candidate and no trailing pairs there is nothing to gather. noCreate leaves the
    // stack as it is; otherwise an empty struct is pushed on top as a new input.
    if (candidate < 0 && m == 0) {
        if (noCreate) return kOk;
        status = pushEmptyStruct(ctx);
        if (status == kOk) *n = inputs + 1;
        return status;
    }

    // An unusable candidate, or none, gives a new struct just below the
    // trailing named arguments.
    const bool used = candidate >= 0 && (isPlainMatrixFlags(descriptorAt(ctx, candidate)->flags) ||
                                         isOptionsStruct(ctx, candidate, list));
    // An unusable candidate stays among the inputs, and the new struct goes to depth m, adding one
    // input. A nonempty plain matrix counts as used, and buildOptions then returns kWrongType47
    // for it.
    int32_t place = candidate;
    int32_t count = inputs;
    if (!used) {
        status = pushEmptyStruct(ctx);
        if (status == kOk) status = rotate(ctx, m + 1, m);
        if (status != kOk) return status;
        place = m;
        count += 1;
    }

    // The options value goes to the top, then every named argument above its
    // place that names an option, in order, with its value.
    status = rotate(ctx, place + 1, 1);
    if (status != kOk) return status;
    int32_t stacked = 1;
    int32_t cursor = place;
    // Once the options value is on top, depth cursor holds the next value up. Each key that names
    // an option is rotated to the top with its value, and cursor stays as the following values
    // slide into it; other values are stepped over. The test cursor > stacked keeps a key's value
    // outside the gathered part. The gathered pairs keep their order.
    while (cursor > stacked) {
        if (keyNamesOption(ctx, cursor, list)) {
            status = rotate(ctx, cursor + 1, 2);
            if (status != kOk) return status;
            stacked += 2;
        } else {
            cursor -= 1;
        }
    }
    const int32_t moved = (stacked - 1) / 2;

    // Nothing was supplied: the new empty struct is popped. Its two rotations cancel, so the stack
    // is as before.
    if (noCreate && !used && moved == 0) {
        status = dropValues(ctx, 0, 1);
        if (status == kOk) *n = inputs;
        return status;
    }
    status = buildOptions(ctx, stacked, list);
    if (status != kOk) return status;
    // The values above the options' place that were not gathered return above the built struct.
    // For example, with X S K V, S at depth 2 and where -3, the result is X S' with above 0 and *n
    // 2.
    const int32_t above = place - 2 * moved;
    status = rotate(ctx, above + 1, above);
    if (status == kOk) *n = count - 2 * moved;
    return status;
}

int32_t pushOption(EngineContext* ctx, int32_t depth, const char* name, const OptionList* list) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    // An empty double stands for no options, so the default is used directly.
    if (!isEmptyDouble(*d)) {
        const int32_t id = findSymbol(ctx, name, -1);
        if (id != 0) {
            // Any container kind passes this check, and its records are then searched by name id.
            if (!isContainerFlags(d->flags)) return kWrongType;
            int32_t count = 0;
            ElementRecord* record = nullptr;
            const int32_t status = getContainerElements(ctx, depth, &count, &record);
            if (status != kOk) return status;
            for (int32_t i = 0; i < count; ++i, record = record->next()) {
                if (record->nameId != id) continue;
                // A field holding [] counts as unset and falls back to the default.
                if (isEmptyRecord(*record)) break;
                return pushValueFromRecord(ctx, record);
            }
        }
    }
    // A field found in the struct is returned even when its name is not in the list; only the
    // default needs the row.
    const int32_t index = findOption(name, -1, list);
    if (index < 0) return kUndefField;
    return pushOptionDefault(ctx, list[index]);
}

int32_t popRealScalarOrDefault(EngineContext* ctx, double defaultValue, double* value) {
    if (!isPlainMatrixFlags(descriptorAt(ctx, 0)->flags)) {
        // A top value that is not a plain matrix is first passed through double_.
        const int32_t status = double_(ctx, 0, 0, nullptr);
        if (status != kOk) return status;
    }
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    int32_t numel = 0;
    int32_t status = getDimensions(ctx, 0, &ndims, dims, &numel);
    if (status != kOk) return status;
    double re = defaultValue;
    // One element gives its real part, and the imaginary part is dropped. No elements gives
    // defaultValue. More elements return kBadSize, leaving the value on the stack.
    if (numel == 1) {
        double im = 0;
        status = getComplexScalar(ctx, 0, &re, &im);
        if (status != kOk) return status;
    } else if (numel != 0) {
        return kBadSize;
    }
    // *value is written only after the pop succeeds.
    status = dropValues(ctx, 0, 1);
    if (status != kOk) return status;
    *value = re;
    return kOk;
}

int32_t getRealOption(EngineContext* ctx, int32_t depth, const char* name, const OptionList* list,
                      double defaultValue, double* value) {
    const int32_t index = findOption(name, -1, list);
    if (index < 0) return kUndefField;
    const OptionList& option = list[index];
    const int32_t status = pushOption(ctx, depth, name, list);
    if (status != kOk) return status;
    // For real and logical rows, the row's first default replaces the caller's. So the caller's
    // defaultValue matters only for other kinds when the pushed value is empty, such as an unset
    // MaxStep in kOdeOptions.
    if (option.kind == kOptionReal || option.kind == kOptionLogical) defaultValue = option.defaults[0];
    return popRealScalarOrDefault(ctx, defaultValue, value);
}

int32_t getBooleanOption(EngineContext* ctx, int32_t depth, const char* name, const OptionList* list,
                         uint8_t defaultValue, uint8_t* value) {
    double real = 0;
    // The uint8 default goes through the real path, and any nonzero result, NaN included, gives 1.
    const int32_t status = getRealOption(ctx, depth, name, list, defaultValue, &real);
    if (status != kOk) return status;
    *value = real != 0 ? 1 : 0;
    return kOk;
}

int32_t builtinOptionSet(EngineContext* ctx, int32_t nargin, int32_t /*nargout*/, intptr_t data) {
    // data carries the option table. All nargin inputs become one struct on top.
    return buildOptions(ctx, nargin, reinterpret_cast<const OptionList*>(data));
}

}  // namespace kvx
