// The engine service table: one shared, read-only table of the services an
// extension library may call, filled in slot order. Services whose engine
// signature matches the slot's go in through a forwarding function that
// only turns the extension's context into the engine's; the others adapt
// their arguments in place.
#include "engine/services/engine_api.h"

#include "engine/compiler/data_expression.h"
#include "engine/context/errors.h"
#include "engine/context/symbols.h"
#include "engine/core/functional.h"
#include "engine/core/negate_transpose.h"
#include "engine/services/tables.h"
#include "engine/services/tasks.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/exec_errors.h"
#include "engine/vm/frames.h"
#include "engine/vm/host_run.h"
#include "engine/vm/vm.h"

namespace kvx {

namespace {

// Forwards a slot to an engine service of the same arguments.
template <auto F>
struct Forward;
// Deduces the service's return type and the argument types after its context from the function
// pointer itself, so call has exactly the engine's signature with KvxContext* in front. If a
// slot's declared parameters differ from these, assigning call to that slot does not compile,
// which is why such services get a lambda below instead.
template <typename R, typename... Args, R (*F)(EngineContext*, Args...)>
struct Forward<F> {
    // The extension's context pointer is reinterpreted, not looked up: it must be the address the
    // engine handed out. Every other argument and the result pass through unchanged.
    static R call(KvxContext* ctx, Args... args) { return F(engineContext(ctx), args...); }
};
// Services that only read the context take const EngineContext*; the non-const pointer from
// engineContext converts implicitly, and the slot still takes a plain KvxContext*.
template <typename R, typename... Args, R (*F)(const EngineContext*, Args...)>
struct Forward<F> {
    static R call(KvxContext* ctx, Args... args) { return F(engineContext(ctx), args...); }
};

// Rows go back to extensions as their C view of the same bytes; the size check below and the
// header's offset assertions keep the two row types matching. A null result stays null through the
// cast.
const KvxFunctionTableEntry* asExtensionEntry(const FunctionTableEntry* entry) {
    return reinterpret_cast<const KvxFunctionTableEntry*>(entry);
}
// The engine reads the extension's own option array through this cast, without a copy, so the row
// layouts must match exactly.
const OptionList* asOptions(const KvxOption* list) { return reinterpret_cast<const OptionList*>(list); }
// Only total sizes are compared here; any change to either type must keep field order and offsets
// matching by hand.
static_assert(sizeof(KvxOption) == sizeof(OptionList), "option row layout");
static_assert(sizeof(KvxEventPoster) == sizeof(EventPoster), "event poster layout");
static_assert(sizeof(KvxFunctionTableEntry) == sizeof(FunctionTableEntry), "table entry layout");

// One store per slot, in slot order; nothing here can fail.
void fillEngineApi(EngineApi& api) {
    // Slot 0 takes no context; kEngineVersionText is a constant array, so the pointer stays valid
    // for the whole process.
    api.getEngineVersion = []() -> const char* { return kEngineVersionText; };
    // Slot 1 cannot forward: the engine takes useLists as bool and reports its three flags as
    // bool, while the C table uses int32_t and uint8_t, so the answers are gathered in locals and
    // converted.
    api.getFunctionSignature = [](KvxContext* ctx, const char* name, const char* library, int32_t libraryIndex,
                                  int32_t useLists, int32_t* maxIn, int32_t* maxOut, uint8_t* variableIn,
                                  uint8_t* namedIn, uint8_t* variableOut) -> int32_t {
        // The locals start at false and 0, so an extension gets defined values even when the
        // engine returns an error without setting them; the outputs are written whatever the
        // status.
        bool vIn = false, nIn = false, vOut = false;
        int32_t in = 0, out = 0;
        const int32_t status = getFunctionSignature(engineContext(ctx), name, library, libraryIndex, useLists != 0,
                                                    &in, &out, &vIn, &nIn, &vOut);
        // Each out pointer may be null and is then skipped, so an extension can ask for only the
        // counts or only the flags.
        if (maxIn != nullptr) *maxIn = in;
        if (maxOut != nullptr) *maxOut = out;
        if (variableIn != nullptr) *variableIn = vIn ? 1 : 0;
        if (namedIn != nullptr) *namedIn = nIn ? 1 : 0;
        if (variableOut != nullptr) *variableOut = vOut ? 1 : 0;
        return status;
    };
    // Slot 2 forwards: the engine service takes the same depth, counts and flag after the context,
    // or this line would not compile.
    api.scheduleFunctionArgCall = Forward<&scheduleFunctionArgCall>::call;
    // The after cursor is turned into the engine's row type and the found row back into the
    // extension's; a null after or a null result passes through as null.
    api.findTableEntry = [](KvxContext* ctx, const char* name, const KvxFunctionTableEntry* after, int32_t classId,
                            int32_t* globalIndex) {
        return asExtensionEntry(findTableEntry(engineContext(ctx), name,
                                               reinterpret_cast<const FunctionTableEntry*>(after), classId,
                                               globalIndex));
    };
    // The row found by index goes back to the extension as its C view, null included.
    api.getTableEntryByIndex = [](KvxContext* ctx, int32_t index) {
        return asExtensionEntry(getTableEntryByIndex(engineContext(ctx), index));
    };
    // The extension's function pointer is cast to the engine's function type; this relies on
    // KvxContext* and EngineContext* naming the same address, as engineContext does.
    api.callBuiltinByPointer = [](KvxContext* ctx, KvxTableFunction function, int32_t nargin, int32_t nargout) {
        return callBuiltinByPointer(engineContext(ctx), reinterpret_cast<TableFunction>(function), nargin, nargout);
    };
    // The engine takes library before nargin and nargout, unlike the slot, and wants three bools:
    // flags 5 (1 + 4), for example, gives true, false, true, meaning user functions only and the
    // current code location as return location.
    api.callFunctionByName = [](KvxContext* ctx, const char* name, int32_t length, int32_t nargin, int32_t nargout,
                                int32_t library, int32_t flags) {
        return callFunctionByName(engineContext(ctx), name, length, library, nargin, nargout, (flags & 1) != 0,
                                  (flags & 2) != 0, (flags & 4) != 0);
    };
    api.compileTextInFrame = Forward<&compileTextInFrame>::call;
    api.isDataExpression = Forward<&isDataExpression>::call;
    api.discardCompiledExpression = Forward<&discardCompiledExpression>::call;
    // The engine's clearErrorLocation reports no status, so the slot answers success itself; slots
    // 17, 18 and 129 below do the same.
    api.clearErrorLocation = [](KvxContext* ctx) -> int32_t {
        clearErrorLocation(engineContext(ctx));
        return kOk;
    };
    api.runInterpreter = Forward<&runInterpreter>::call;
    api.raiseErrorById = Forward<&raiseErrorById>::call;
    // A bool answer becomes 1 or 0 for the C caller; slot 14 on the next line is converted the
    // same way.
    api.isInFunctionWorkspace = [](KvxContext* ctx) -> int32_t {
        return isInFunctionWorkspace(engineContext(ctx)) ? 1 : 0;
    };
    api.pollUserBreak = [](KvxContext* ctx) -> int32_t { return pollUserBreak(engineContext(ctx)) ? 1 : 0; };
    // Whatever getDescriptorTop returns is not passed on: the slot always answers success, and
    // index gets the top that was written, or 0 when the engine wrote nothing.
    api.getDescriptorTop = [](KvxContext* ctx, int32_t* index) -> int32_t {
        int32_t top = 0;
        getDescriptorTop(engineContext(ctx), &top);
        if (index != nullptr) *index = top;
        return kOk;
    };
    api.unwindCallFrames = Forward<&unwindCallFrames>::call;
    api.getCodeLocation = [](KvxContext* ctx, int32_t* words) -> int32_t {
        getCodeLocation(engineContext(ctx), words);
        return kOk;
    };
    // Like slot 17 above, the engine call yields no status, so success is always returned and
    // words is handed through as given.
    api.setCodeLocation = [](KvxContext* ctx, const int32_t* words) -> int32_t {
        setCodeLocation(engineContext(ctx), words);
        return kOk;
    };
    api.findSymbol = Forward<&findSymbol>::call;
    api.internSymbol = Forward<&internSymbol>::call;
    api.getSymbolName = Forward<&getSymbolName>::call;
    api.checkArgumentSignature = Forward<&checkArgumentSignature>::call;
    api.pushDouble = Forward<&pushDouble>::call;
    api.pushInf = Forward<&pushInf>::call;
    api.pushNaN = Forward<&pushNaN>::call;
    api.pushLogical = Forward<&pushLogical>::call;
    api.pushComplex = Forward<&pushComplex>::call;
    api.pushEmpty = Forward<&pushEmpty>::call;
    api.pushVoid = Forward<&pushVoid>::call;
    api.pushKey = Forward<&pushKey>::call;
    api.pushResumeMarker = Forward<&pushResumeMarker>::call;
    api.getResumeMarker = Forward<&getResumeMarker>::call;
    api.pushMatrix = Forward<&pushMatrix>::call;
    api.pushDoubleArray = Forward<&pushDoubleArray>::call;
    api.pushSingleArray = Forward<&pushSingleArray>::call;
    api.pushIntegerArray = Forward<&pushIntegerArray>::call;
    api.pushCharArray = Forward<&pushCharArray>::call;
    api.pushStringBuffer = Forward<&pushStringBuffer>::call;
    api.pushLogicalArray = Forward<&pushLogicalArray>::call;
    api.popMatrix = Forward<&popMatrix>::call;
    api.popRealScalar = Forward<&popRealScalar>::call;
    api.popComplexScalar = Forward<&popComplexScalar>::call;
    api.getIntegerScalar = Forward<&getIntegerScalar>::call;
    api.popIntegerScalar = Forward<&popIntegerScalar>::call;
    api.popBooleanScalar = Forward<&popBooleanScalar>::call;
    api.popCondition = Forward<&popCondition>::call;
    api.getMatrix = Forward<&getMatrix>::call;
    api.getRealScalar = Forward<&getRealScalar>::call;
    api.getBooleanScalar = Forward<&getBooleanScalar>::call;
    api.getDimensions = Forward<&getDimensions>::call;
    api.getDoubleArray = Forward<&getDoubleArray>::call;
    api.getSingleArray = Forward<&getSingleArray>::call;
    api.getIntegerArray = Forward<&getIntegerArray>::call;
    api.convertToCommonClass = Forward<&convertToCommonClass>::call;
    api.prepareElementwise = Forward<&prepareElementwise>::call;
    api.real = Forward<&real>::call;
    api.makeTopComplex = Forward<&makeTopComplex>::call;
    api.isCharValue = Forward<&isCharValue>::call;
    api.isLogicalValue = Forward<&isLogicalValue>::call;
    api.isNullValue = Forward<&isNullValue>::call;
    // The member is named double_ because double is a C keyword; the header's note gives the
    // service's real name.
    api.double_ = Forward<&double_>::call;
    api.int8 = Forward<&int8>::call;
    api.logical = Forward<&logical>::call;
    api.pushString = Forward<&pushString>::call;
    api.pushWideString = Forward<&pushWideString>::call;
    api.pushTextBuffer = Forward<&pushTextBuffer>::call;
    api.widenTextBuffer = Forward<&widenTextBuffer>::call;
    api.pushTextBufferAlias = Forward<&pushTextBufferAlias>::call;
    api.trimTextBuffer = Forward<&trimTextBuffer>::call;
    api.pushByteTextBuffer = Forward<&pushByteTextBuffer>::call;
    api.decodeUtf8TextBuffer = Forward<&decodeUtf8TextBuffer>::call;
    api.pushUtf8String = Forward<&pushUtf8String>::call;
    api.popStringToBuffer = Forward<&popStringToBuffer>::call;
    api.copyStringArgument = Forward<&copyStringArgument>::call;
    // Slot 75 has no service; a caller that calls it anyway is refused.
    api.reserved = [](KvxContext*) -> int32_t { return kNotSupported; };
    api.getNarrowString = Forward<&getNarrowString>::call;
    api.encodeStringArgument = Forward<&encodeStringArgument>::call;
    api.reserveScratch = Forward<&reserveScratch>::call;
    api.getFreeDataSpace = Forward<&getFreeDataSpace>::call;
    api.dropValues = Forward<&dropValues>::call;
    api.rotateValues = Forward<&rotateValues>::call;
    api.reverseValues = Forward<&reverseValues>::call;
    api.duplicateValues = Forward<&duplicateValues>::call;
    api.transposeMatrix = Forward<&transposeMatrix>::call;
    api.packValues = Forward<&packValues>::call;
    api.pushNull = Forward<&pushNull>::call;
    api.pushEmptyList = Forward<&pushEmptyList>::call;
    api.appendToList = Forward<&appendToList>::call;
    api.pushEmptyStruct = Forward<&pushEmptyStruct>::call;
    api.appendNamedField = Forward<&appendNamedField>::call;
    // The engine writes an ElementRecord pointer through first; the cast only lets extensions
    // receive it as an opaque KvxRecord pointer.
    api.getContainerElements = [](KvxContext* ctx, int32_t depth, int32_t* count, KvxRecord** first) {
        return getContainerElements(engineContext(ctx), depth, count, reinterpret_cast<ElementRecord**>(first));
    };
    api.pushCellArray = Forward<&pushCellArray>::call;
    api.reshapeValue = Forward<&reshapeValue>::call;
    api.reshapeContainer = Forward<&reshapeContainer>::call;
    api.listToStructArray = Forward<&listToStructArray>::call;
    api.isListOrCellValue = Forward<&isListOrCellValue>::call;
    api.isStructValue = Forward<&isStructValue>::call;
    api.isObjectValue = Forward<&isObjectValue>::call;
    // The same record renaming as slot 91, with the value's dimensions and element count also
    // reported.
    api.getCellArgument = [](KvxContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                             KvxRecord** first) {
        return getCellArgument(engineContext(ctx), depth, ndims, dims, numel,
                               reinterpret_cast<ElementRecord**>(first));
    };
    api.pushContainerElement = Forward<&pushContainerElement>::call;
    api.pushStructField = Forward<&pushStructField>::call;
    api.expandList = Forward<&expandList>::call;
    api.getFieldNameId = Forward<&getFieldNameId>::call;
    api.countNamedArguments = Forward<&countNamedArguments>::call;
    api.findNamedArgument = Forward<&findNamedArgument>::call;
    api.takeNamedRealScalar = Forward<&takeNamedRealScalar>::call;
    api.takeNamedInteger = Forward<&takeNamedInteger>::call;
    api.getStoredSize = Forward<&getStoredSize>::call;
    api.copyValueToRecord = Forward<&copyValueToRecord>::call;
    api.pushValueFromRecord = Forward<&pushValueFromRecord>::call;
    // Slots 111, 112, 113, 115 and 116 take an option list and go through asOptions; slot 114 has
    // no list and forwards directly.
    api.buildOptions = [](KvxContext* ctx, int32_t n, const KvxOption* list) {
        return buildOptions(engineContext(ctx), n, asOptions(list));
    };
    api.collectOptionArguments = [](KvxContext* ctx, int32_t* n, int32_t where, uint8_t noCreate,
                                    const KvxOption* list) {
        return collectOptionArguments(engineContext(ctx), n, where, noCreate, asOptions(list));
    };
    api.pushOption = [](KvxContext* ctx, int32_t depth, const char* name, const KvxOption* list) {
        return pushOption(engineContext(ctx), depth, name, asOptions(list));
    };
    api.popRealScalarOrDefault = Forward<&popRealScalarOrDefault>::call;
    api.getRealOption = [](KvxContext* ctx, int32_t depth, const char* name, const KvxOption* list,
                           double defaultValue, double* value) {
        return getRealOption(engineContext(ctx), depth, name, asOptions(list), defaultValue, value);
    };
    api.getBooleanOption = [](KvxContext* ctx, int32_t depth, const char* name, const KvxOption* list,
                              uint8_t defaultValue, uint8_t* value) {
        return getBooleanOption(engineContext(ctx), depth, name, asOptions(list), defaultValue, value);
    };
    api.writeText = Forward<&writeText>::call;
    api.writeWideText = Forward<&writeWideText>::call;
    api.writeNumber = Forward<&writeNumber>::call;
    api.writeNewline = Forward<&writeNewline>::call;
    api.setStreamBuffering = Forward<&setStreamBuffering>::call;
    api.controlStream = Forward<&controlStream>::call;
    api.readStream = Forward<&readStream>::call;
    api.reserveFileIds = Forward<&reserveFileIds>::call;
    api.pushClassBlock = Forward<&pushClassBlock>::call;
    api.getClassBlock = Forward<&getClassBlock>::call;
    api.callHook = Forward<&callHook>::call;
    api.getNamedDataBlock = Forward<&getNamedDataBlock>::call;
    // The engine fills the poster in place through the cast pointer; the slot returns success
    // without looking at any result of that call.
    api.getEventPoster = [](KvxContext* ctx, KvxEventPoster* poster) -> int32_t {
        getEventPoster(engineContext(ctx), reinterpret_cast<EventPoster*>(poster));
        return kOk;
    };
    api.measureCallbackArguments = Forward<&measureCallbackArguments>::call;
    // The poster is read through the same reinterpret cast, so the event poster size check above
    // covers both slots 129 and 131.
    api.packCallbackMessage = [](KvxContext* ctx, int32_t depth, int32_t n, KvxEventPoster* poster, void* buffer) {
        return packCallbackMessage(engineContext(ctx), depth, n, reinterpret_cast<EventPoster*>(poster), buffer);
    };
}

// Value-initialising the table first means any slot fillEngineApi did not set would be null rather
// than indeterminate.
EngineApi makeEngineApi() {
    EngineApi api{};
    fillEngineApi(api);
    return api;
}

}  // namespace

// A function-local static is built once, on the first call, with the language's thread-safe
// initialisation; every caller then gets the address of this one read-only table.
const EngineApi* sharedEngineApi() {
    static const EngineApi api = makeEngineApi();
    return &api;
}

}  // namespace kvx
