// The life of an application instance: initialisation (variables emptied,
// first figure shown, init handlers run, figure drawn), re-initialisation,
// the language-dependent init handlers, termination and closing; the
// instance's texts; the figure's layout kept in reserved variables at every
// undo level (_pl, _ssync, _3d), so that undo and redo restore the figure
// with the data; and the selection frame of a selected subplot.
#pragma once
#include <cstdint>

#include "app/model/block.h"
#include "app/model/persisted_layouts.h"

namespace kvx {

struct DrawingDriver;

// Initialises the instance; 10043 unknown or without a section, 10063 after
// a failed initialisation (until resetInstance), else the first handler
// error or the redraw's result. An application with a data record runs its
// data step (runInputStep) after the init handlers.
int32_t initInstance(AppBlockHeader** holder, int32_t id);
// Clears the failed mark and initialises again.
int32_t resetInstance(int32_t id, AppBlockHeader** holder);
// When initialised: marks it not, stops idle processing and runs the
// terminate handlers in order until one fails.
int32_t runTerminateHandlers(InstanceRecord* instance, AppBlockHeader** holder, int32_t id);
// Terminate handlers, then the section and the instance are removed; the
// terminate result.
int32_t closeInstance(AppBlockHeader** holder, int32_t id);
// After a language change: the init handlers of the selected language.
int32_t runLanguageInitHandlers(AppBlockHeader** holder, int32_t id);
// The instance text of a letter ('t', 'v', 'h', 's', 'd') as zero-terminated
// 8-bit text, valid until the value stacks next change; 10042 without one.
int32_t getInstanceText(AppBlockHeader* block, int32_t id, char letter, const char** text, int32_t* length);

// The figure's layout into _pl, _ssync and _3d at the current level, and
// back. Values that an application stored there are checked first: a
// malformed one is skipped.
void saveFigureStateVariables(AppBlockHeader* block, int32_t id);
void restoreFigureStateVariables(AppBlockHeader* block, int32_t id);
// rows := rows x columns, columns := 1, free layout on.
void useFreeLayout(int32_t id, AppBlockHeader* block);

// The packed subplot word of _pl, and its inverse into the scale-kind and
// option flags.
uint32_t packSubplotWord(const AxesState& axes, bool selected);
void unpackSubplotWord(uint32_t word, uint32_t* scaleFlags, uint32_t* optionFlags);
// Writes the scale-kind and option bits of a packed word into the axes.
void applyPackedSubplotWord(AxesState* axes, uint32_t word);
// The 3-D view of one checked _3d row (index first, 17 values) into the axes.
constexpr int32_t kViewRowColumns = 17;
void applyViewRow(AxesState* axes, const double* row);

}  // namespace kvx
