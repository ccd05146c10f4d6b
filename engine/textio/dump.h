// Value dump as source text: any value written as KVX source that recreates
// it. Numbers get run compression (zeros, ones, x*ones, ranges a:b), text
// gets escape sequences, typed arrays their class constructor, containers
// constructor calls, objects their class; native-class objects supply their
// own text through the hooks "+wdump" (16-bit units, asked first) and
// "+dump" (8-bit characters, widened).
//
// Targets: a descriptor (stream mode, fd >= 0: the text passes through the
// print services in chunks) or a caller's buffer of 16-bit units (buffer
// mode, fd -1) with a capacity and a position that the dump resets to 0 and
// advances. Buffer mode keeps a margin of 50 units at the start of each
// value and array and of 10 units inside a text; running out gives 3.
//
// At a precision of 15 or more every double or single element is written so
// that the compiler reads it back to the identical number (the fewest digits
// that do where the general-style text would not); lower precisions ask for
// rounded text. -0 is written 0 and every NaN reads back as the engine's NaN.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Precision at and above which element texts read back exactly.
constexpr int32_t kExactDumpPrecision = 15;
constexpr int32_t kDefaultDumpPrecision = 15;
// Open containers plus the value itself.
constexpr int32_t kDumpNestingLevels = 30;

// Hooks of native classes: (ctx, buffer, capacity in units or bytes, out
// length, data word) with the object on top and the context's current class
// id set to its class.
using WideDumpHook = int32_t (*)(EngineContext*, char16_t* buffer, int32_t capacity, int32_t* length,
                                 intptr_t data);
using NarrowDumpHook = int32_t (*)(EngineContext*, char* buffer, int32_t capacity, int32_t* length,
                                   intptr_t data);

// Consumes the value on top and writes its text, preceded by name + " = "
// and followed by ";" and a newline when a name is given (nameLength > 0).
// On an error the value and everything the dump pushed are removed.
int32_t dumpValueAsSource(EngineContext* ctx, int32_t capacity, int32_t* position, int32_t fd, int32_t nameLength,
                          bool singleLine, int32_t precision, const char* name, char16_t* buffer);

// Writes one 2-D numeric, char or logical array (rows x cols in storage
// order; `imaginary` null when real). elementBytes and isUnsigned describe
// integer elements. Native-class "+dump" hooks call it for their numeric
// parts (buffer mode: fd -1, the position advances).
int32_t dumpArrayAsSource(EngineContext* ctx, char16_t* buffer, int32_t capacity, int32_t* position, int32_t fd,
                          const void* real, const void* imaginary, int32_t rows, int32_t cols, bool isDouble,
                          bool isSingle, bool isChar, bool isLogical, int32_t elementBytes, bool isUnsigned,
                          bool singleLine, int32_t precision);

// Writes every defined variable of the innermost call frame that has
// variables to descriptor 2, globals and persistent variables declared
// first, each as name = value; in multi-line mode.
int32_t dumpFrameVariables(EngineContext* ctx, int32_t precision);

// The text of one double element (single: read back through single
// precision) into buffer (limit bytes, one kept free); returns the length.
// Used by the array writer and by tests of the exact round trip.
int32_t formatDumpNumber(char* buffer, int32_t limit, double x, int32_t precision, bool single);

// dumpvar(value), dumpvar(name, value), dumpvar(fd, name, value), with the
// named arguments fd=n and NPrec=n; one output returns the text.
int32_t builtinDumpvar(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
