// Option lists: the named options a family of built-ins understands, with
// the kind and default of each. Built-ins use them to build options structs
// (optimset, odeset and the other ...set built-ins), to fold a call's
// name=value arguments into its options struct, and to read one option with
// its default.
//
// An options struct is a struct whose fields are options; a field whose
// value is [] counts as absent.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Kinds of option defaults.
enum OptionKind : uint32_t {
    kOptionReal = 0,         // real scalar defaults[0]
    kOptionRow2 = 1,         // real row defaults[0..kind]
    kOptionRow3 = 2,
    kOptionRow4 = 3,
    kOptionLogical = 4,      // low byte of defaults[0] truncated
    kOptionEmpty = 5,        // []
    kOptionEmptyList = 6,
    kOptionEmptyText = 7,    // ''
    kOptionText1 = 8,        // kind - 7 characters, low bytes of defaults[i]
    kOptionText2 = 9,
    kOptionText3 = 10,
    kOptionText4 = 11,
    kOptionNull = 12,
    kOptionEnd = 13,         // ends the list
};

// One row of an option list (48 bytes on 64-bit too: the name pointer takes
// the room of the 32-bit name and kind words plus padding). A list ends with
// its first row of kind 13.
struct OptionList {
    const char* name;
    uint32_t kind;
    uint8_t hidden;  // accepted by name, left out of the default struct
    uint8_t pad[3];
    double defaults[4];
};
static_assert(sizeof(OptionList) == 48, "option list row layout");

// The option lists of this system.
extern const OptionList kOptimisationOptions[];
extern const OptionList kOdeOptions[];
extern const OptionList kQuadratureOptions[];
extern const OptionList kResponseOptions[];
extern const OptionList kDialogOptions[];
extern const OptionList kFontOptions[];
extern const OptionList kPlotOptions[];
extern const OptionList kPlotMarginOptions[];

// Row index of the option (length -1: NUL-terminated), or -1.
int32_t findOption(const char* name, int32_t length, const OptionList* list);
// Replaces the top n values ([base,] name1, value1, ...) by one options
// struct.
int32_t buildOptions(EngineContext* ctx, int32_t n, const OptionList* list);
// Puts the call's options into one struct among its *n inputs; `where` is
// the depth of the options argument, or -1 (none), -2 (the struct below the
// trailing named arguments), -3 (the same, [] accepted), -4 (searched).
int32_t collectOptionArguments(EngineContext* ctx, int32_t* n, int32_t where, uint8_t noCreate,
                               const OptionList* list);
// Pushes the value of the option in the options value at depth, or its
// default.
int32_t pushOption(EngineContext* ctx, int32_t depth, const char* name, const OptionList* list);
// Pops the top value as a real scalar; an empty value gives the default.
int32_t popRealScalarOrDefault(EngineContext* ctx, double defaultValue, double* value);
int32_t getRealOption(EngineContext* ctx, int32_t depth, const char* name, const OptionList* list,
                      double defaultValue, double* value);
int32_t getBooleanOption(EngineContext* ctx, int32_t depth, const char* name, const OptionList* list,
                         uint8_t defaultValue, uint8_t* value);

// The option-set built-ins (optimset, odeset, responseset, dialogset,
// fontset, plotset): buildOptions on the list that the entry's data word
// holds.
int32_t builtinOptionSet(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
