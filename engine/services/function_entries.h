// The function-entry table at the start of code memory: user functions,
// libraries, global and persistent variable records, class precedence.
#pragma once
#include <cstdint>

namespace kvx {

// 16 bytes: four 32-bit words. Word 0 tells the kind: negative, the name id
// of a function; 0 a library; 1 a global or persistent variable; 2 a class
// precedence record.
struct FunctionEntry {
    int32_t kind;
    int32_t word1;
    int32_t word2;
    int32_t word3;
};
static_assert(sizeof(FunctionEntry) == 16, "function entry layout");

constexpr int32_t kFunctionEntryUnits = 8;  // 16-bit code units per entry
constexpr int32_t kEntryLibrary = 0;
constexpr int32_t kEntryVariable = 1;
constexpr int32_t kEntryClassPrecedence = 2;

}  // namespace kvx
