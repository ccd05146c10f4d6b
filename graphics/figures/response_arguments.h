// The arguments after a time-response built-in's model (lsim, dlsim,
// initial, dinitial): an id by position unless one came by name, the
// response options and one plot style.
#pragma once
#include <cstdint>

#include "app/model/figure_style.h"

namespace kvx {

struct EngineContext;

// Where the options and the style were found (depths from the top of the
// stack after the call), -1 when absent; styleCount: the style's entries.
struct ResponseTail {
    int32_t optionsDepth = -1;
    int32_t styleDepth = -1;
    int32_t styleCount = 0;
};

bool isPlainNumericArgument(EngineContext* ctx, int32_t depth);
bool isKeyArgument(EngineContext* ctx, int32_t depth);

// Reads what follows the `model` model arguments of the `*n` on the stack
// (an id taken by position is dropped and counted off `*n`), and checks
// that nothing else is left and that the free data area has room to work.
int32_t readResponseTail(EngineContext* ctx, int32_t* n, int32_t model, bool named, double* id,
                         const PlotStyle& defaultStyle, ResponseTail* tail);

}  // namespace kvx
