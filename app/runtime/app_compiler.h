// The application compiler: HX source text into a new instance (its
// records, variables and compiled handler calls), the generated functions
// _menuFlags (entry states) and _d_ (data text into variables), the
// make-cycle check, the instance's library, the data step of
// initialisation and the "+read" hook that serves an input handler's data.
#pragma once
#include <cstdint>
#include <string>

#include <vector>

#include "app/model/block.h"
#include "app/runtime/hx_statements.h"

namespace kvx {

// Where the source comes from and what goes with it.
struct AppSource {
    const char* text = nullptr;  // null: fetched through the engine's library-source hooks by `name`
    int32_t length = 0;
    const char* name = nullptr;  // the library name asked of the source hooks
    const char* data = nullptr;  // optional data text (record 50)
    int32_t dataLength = 0;
};

// Compiles the source into a new instance; 0 and its id, or an error (the
// line recorded as the engine's current error). The id is -1 when the text
// was compiled as a plain KVX library. `asScript`, when given, tells
// whether the text was taken as a plain KVX script.
int32_t compileApplication(const AppSource& source, AppBlockHeader** holder, int32_t* id, bool* asScript = nullptr);

// The instance's declared variables (ids above the reserved ones) in set
// order; with dumpableOnly, without those declared _nondumpable.
std::vector<int32_t> declaredVariables(AppBlockHeader* block, int32_t id, bool dumpableOnly);

// Finds or creates the library "_HX_<id>" of the instance; its index.
int32_t useInstanceLibrary(int32_t id, AppBlockHeader* block, int32_t* library);

// At initialisation: the "use" records and the function block into the
// instance's library; then compile-pending is cleared and init-pending set.
int32_t compileInstanceCode(AppBlockHeader** holder, int32_t id);

// The data step: the input handler reading `text` through the "+read"
// hook, else the generated data function _d_.
int32_t runInputStep(AppBlockHeader** holder, int32_t id, const char* text, int32_t length);

// 0, or 10007 after naming the variables that depend on themselves through
// make handlers on the error stream.
int32_t checkMakeCycles(AppBlockHeader* block, int32_t id);

// The generated texts (empty when none is made): the function _menuFlags
// of the instance's entries, within `capacity` bytes, and the data
// function _d_ for `data` (10010 for a variable without a name).
std::string buildMenuFlagsText(AppBlockHeader* block, int32_t id, const std::vector<EntryExpressions>& entries,
                               int32_t capacity, int32_t* status);
int32_t buildDataFunctionText(AppBlockHeader* block, int32_t id, const char* data, int32_t length, std::string* out,
                              int32_t* variables);

// The instance-input "+read" hook (a row of the main built-in table):
// serves the block's input descriptor from inputDataOffset and
// inputLength, up to the requested count, advancing them; 306 at the end,
// 302 for other descriptors.
int32_t instanceInputHook(EngineContext* ctx, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t data);

}  // namespace kvx
