// The statement readers of the application compiler.
#include "app/runtime/hx_statements.h"

#include <cstring>
#include <initializer_list>

#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_stream.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "app/runtime/app_compiler.h"
#include "app/runtime/handler_engine.h"
#include "engine/context/errors.h"
#include "engine/services/library.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/calls_by_name.h"

namespace kvx {

namespace {

// The record stream region is seen as 32-bit words, and its capacity is the region's byte size
// over 4. Every writer below checks against that capacity before it writes.
int32_t* streamWords(AppBlockHeader* block) { return reinterpret_cast<int32_t*>(regionData(block, kRegionRecordStream)); }
int32_t streamCapacity(AppBlockHeader* block) { return block->regionSize[kRegionRecordStream] / 4; }

// How a keyword's statement is read.
enum class Form {
    // Each form selects one reader in readStatement's switch. declareBlockFunctions uses the forms
    // only to find kFunctions and to skip the text blocks of kBlock, kData and kEmbedded.
    kTitle, kContents, kBlock, kUserInterface, kHandler, kMouse, kKeyDown, kWatch, kDoc, kEntry,
    kPublic, kLanguage, kBare, kString, kData, kEmbedded, kDefine, kVariable, kFunctions, kUse,
};

struct Keyword {
    const char* word;
    int32_t code;
    Form form;
};

// Searched in order with matchKeyword, and the first match wins. Because a following letter or
// digit refuses a match, "mousedrag" never matches "mousedragcont" and "variable" never matches
// "variables". A code of 0 marks keywords that write no record under their own code.
constexpr Keyword kKeywords[] = {
    {"title", kRecTitle, Form::kTitle},
    {"version", kRecVersion, Form::kBlock},
    {"contents", 0, Form::kContents},
    {"help", kRecHelp, Form::kBlock},
    {"userinterface", kRecUserInterface, Form::kUserInterface},
    {"init", kRecInit, Form::kHandler},
    {"restore", kRecRestore, Form::kHandler},
    {"beforedump", kRecBeforeDump, Form::kHandler},
    {"terminate", kRecTerminate, Form::kHandler},
    {"input", kRecInput, Form::kHandler},
    {"output", kRecOutput, Form::kHandler},
    {"make", kRecMake, Form::kHandler},
    {"draw", kRecDraw, Form::kHandler},
    {"fighandler", kRecFigHandler, Form::kHandler},
    {"resize", kRecResize, Form::kHandler},
    {"idle", kRecIdle, Form::kHandler},
    {"mouseout", kRecMouseOut, Form::kHandler},
    {"mousedown", kRecMouseDown, Form::kMouse},
    {"mousedrag", kRecMouseDrag, Form::kMouse},
    {"mousedragcont", kRecMouseDragCont, Form::kMouse},
    {"mouseup", kRecMouseUp, Form::kMouse},
    {"mousedoubleclick", kRecMouseDoubleClick, Form::kMouse},
    {"mouseover", kRecMouseOver, Form::kMouse},
    {"mousescroll", kRecMouseScroll, Form::kMouse},
    {"dragin", kRecDragIn, Form::kMouse},
    {"dragout", kRecDragOut, Form::kMouse},
    {"keydown", kRecKeyDown, Form::kKeyDown},
    {"watch", kRecWatch, Form::kWatch},
    {"docopen", kRecDocOpen, Form::kDoc},
    {"docsave", kRecDocSave, Form::kDoc},
    {"import", kRecImport, Form::kEntry},
    {"export", kRecExport, Form::kEntry},
    {"menu", kRecMenu, Form::kEntry},
    {"publichandler", kRecPublicHandler, Form::kPublic},
    {"beginlanguage", kRecBeginLanguage, Form::kLanguage},
    {"endlanguage", kRecEndLanguage, Form::kBare},
    {"endmenu", kRecEndMenu, Form::kBare},
    {"endsubmenu", kRecEndSubmenu, Form::kBare},
    {"separator", kRecSeparator, Form::kBare},
    {"header", kRecHeader, Form::kString},
    {"beginmenu", kRecBeginMenu, Form::kString},
    {"beginsubmenu", kRecBeginSubmenu, Form::kString},
    {"figure", kRecFigure, Form::kString},
    {"extension", kRecExtension, Form::kString},
    {"data", kRecData, Form::kData},
    {"embeddedfile", kRecEmbeddedFile, Form::kEmbedded},
    {"define", kRecDefine, Form::kDefine},
    {"variables", 0, Form::kVariable},
    {"variable", 0, Form::kVariable},
    {"functions", 0, Form::kFunctions},
    {"function", 0, Form::kFunctions},
    {"use", kRecUse, Form::kUse},
};

bool isFigureHandlerCode(int32_t code) {
    // Relies on the mouse and drag record codes forming one contiguous range from kRecMouseDown to
    // kRecDragOut.
    return (code >= kRecMouseDown && code <= kRecDragOut) || code == kRecDraw || code == kRecFigHandler;
}

// The slot of a figure handler declared without an object id (mousedrag
// and mousedragcont share one).
uint32_t figureSlot(int32_t code) {
    // Each kind gets one bit, set by its distance from kRecMouseDown, so a figure may hold one
    // id-less handler of each kind. Mousedragcont is folded onto mousedrag so the two exclude each
    // other.
    if (code == kRecMouseDragCont) code = kRecMouseDrag;
    return uint32_t{1} << (code - kRecMouseDown);
}

// Standard outputs a handler kind may have besides _xdata.
bool standardOutputAllowed(int32_t code, int32_t var) {
    // Mouse and drag handlers may set param, msg and cursor. Import and menu may set only param,
    // export only the xdata type, and idle its rate and amount. Every other kind gets false.
    if (code >= kRecMouseDown && code <= kRecDragOut)
        return var == kOutParam || var == kOutMsg || var == kOutCursor;
    if (code == kRecImport || code == kRecMenu) return var == kOutParam;
    if (code == kRecExport) return var == kOutXdataType;
    if (code == kRecIdle) return var == kOutIdleRate || var == kOutIdleAmount;
    return false;
}

// The id of an output name, declared when _implicit is in force.
int32_t resolveOutput(HxCompileState& st, int32_t code, std::string_view name, int32_t* var) {
    // Checked in this order: _xdata and the reserved ids are always accepted; standard ids only
    // when the handler kind allows them; any other known name only when this instance declared it.
    // Otherwise the name is declared here, but only under _implicit.
    AppBlockHeader* block = st.block();
    const auto n = static_cast<int32_t>(name.size());
    int32_t found = 0;
    if (findVariableId(name.data(), variableNamesOf(block), n, &found) == kOk) {
        if (found == kVarXdata || (found >= kVarLayout && found <= kLastReservedId)) {
            *var = found;
            return kOk;
        }
        if (found >= 1 && found <= kLastStandardId + 1) {
            if (!standardOutputAllowed(code, found)) return kHxUnexpectedStdVar;
            *var = found;
            return kOk;
        }
        if (variableSetContains(variableStoreOf(block), found, st.id)) {
            *var = found;
            return kOk;
        }
    }
    if (!st.implicitVariables) return kHxVarNotFound;
    int32_t status = addVariableName(name.data(), variableNamesOf(block), n, &found);
    // A name already known, for instance to another instance, keeps its id and is then declared
    // for this one.
    if (status == kHxVarDuplicate) status = kOk;
    // An implicitly declared output must not land on a reserved id.
    if (status == kOk && found <= kLastReservedId) status = kHxUnexpectedStdVar;
    if (status == kOk) status = declareVariable(st.id, variableStoreOf(block), found, 0);
    *var = found;
    return status;
}

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Splits "outputs = call": the names of a plain list (or one name) and the
// call text. A left side that is no plain list of names is 10037.
int32_t splitHandlerText(std::string_view text, std::vector<std::string_view>* outputs, std::string_view* call) {
    // A top-level "=" that is no comparison.
    int32_t depth = 0;
    // Position of the assignment "=". npos means the whole text is a call without outputs.
    size_t eq = std::string_view::npos;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            // Inside quotes everything up to the same quote is skipped. A doubled quote closes the
            // string and reopens it at once, so it needs no special case.
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"') quote = c;
        // As in the lexer, an apostrophe after a name or a closing bracket is a transpose and
        // starts no string.
        if (c == '\'' && (i == 0 || !(isNameChar(text[i - 1]) || text[i - 1] == ')' || text[i - 1] == ']')))
            quote = c;
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        if (c == '=' && depth == 0) {
            const char before = i > 0 ? text[i - 1] : '\0';
            const char after = i + 1 < text.size() ? text[i + 1] : '\0';
            // Comparisons are passed over: "a == b" has no assignment, while in "x = f(a==b)" the
            // "=" at index 2 is taken. For "==" the second sign is skipped too, so it is not seen
            // as an assignment.
            if (after == '=' || before == '<' || before == '>' || before == '~' || before == '!' || before == '=') {
                if (after == '=') ++i;
                continue;
            }
            eq = i;
            break;
        }
    }
    // A left side is read as a list of names only when it starts with "[" or "(".
    const bool list = !text.empty() && (text[0] == '[' || text[0] == '(');
    const char open = list ? text[0] : '\0';
    const char close = open == '[' ? ']' : ')';
    // Reads "name, name ..." up to a closing bracket at `end` (exclusive).
    auto readNames = [&](std::string_view inner) -> int32_t {
        size_t i = 0;
        while (i < inner.size()) {
            const char c = inner[i];
            if (c == ' ' || c == '\t' || c == ',') {
                ++i;
                continue;
            }
            if (!isNameStart(c)) return kHxInvalidHandlerAsgn;
            const size_t s = i;
            while (i < inner.size() && isNameChar(inner[i])) ++i;
            outputs->push_back(inner.substr(s, i - s));
        }
        return kOk;
    };
    if (eq == std::string_view::npos) {
        if (open == '[') {
            const size_t end = text.find_first_of("])");
            if (end == std::string_view::npos) return kHxUnterminatedOutArgs;
            // "[a b] call": a list of names without "=".
            std::vector<std::string_view> names;
            // The swaps read the names into a scratch vector, so outputs keeps its previous
            // content. Here the names only decide whether the bracket held plain names.
            std::swap(names, *outputs);
            const bool plain = readNames(text.substr(1, end - 1)) == kOk;
            std::swap(names, *outputs);
            // "[a b] f(x)" lacks its "=" and is refused. "[a b]" alone, or a bracket such as "[1
            // 2]" that holds no plain names, stays call text.
            if (plain && end + 1 < text.size()) return kHxMissingEqualInFunDecl;
        }
        *call = text;
        return kOk;
    }
    std::string_view left = text.substr(0, eq);
    while (!left.empty() && (left.back() == ' ' || left.back() == '\t')) left.remove_suffix(1);
    std::string_view right = text.substr(eq + 1);
    while (!right.empty() && (right.front() == ' ' || right.front() == '\t')) right.remove_prefix(1);
    if (list) {
        // The first closing bracket of either kind must match the opener and end the left side.
        // "[a, b] = f(x)" gives outputs a and b and the call "f(x)". "[a) = f" is unbalanced, and
        // "[a] b = f" is refused.
        const size_t end = left.find_first_of(")]");
        if (end == std::string_view::npos) return kHxUnterminatedOutArgs;
        if (left[end] != close) return kHxUnbalancedParOutArgs;
        if (end + 1 != left.size()) return kHxInvalidHandlerAsgn;
        const int32_t status = readNames(left.substr(1, end - 1));
        if (status != kOk) return status;
    } else {
        // A single output must be one whole name, so "s.x = f" and "a(1) = f" are refused.
        if (left.empty() || !isNameStart(left[0])) return kHxInvalidHandlerAsgn;
        for (char c : left)
            if (!isNameChar(c)) return kHxInvalidHandlerAsgn;
        outputs->push_back(left);
    }
    // A text that ends in "=" has no call to compile.
    if (right.empty()) return kHxMissingFunDecl;
    *call = right;
    return kOk;
}

// A handler declaration after its keyword's arguments: the descriptor of
// record `pos` (whose prefix words are written) and the record's end.
// `code` decides which standard outputs are allowed; `codeOut`, when given,
// receives 21 for an init with inputs.
int32_t readHandler(HxCompileState& st, int32_t pos, int32_t code, std::string_view fixedOutput = {},
                    std::string_view fixedCall = {}) {
    // The instance's library must exist before the call is compiled, since the call may name the
    // library's functions and defines.
    int32_t status = ensureLibrary(st);
    if (status != kOk) return status;
    std::vector<std::string_view> names;
    std::string_view call;
    int32_t callLine = st.lex.line;
    // The variable initialiser passes its single output and its expression directly. The call line
    // is then the one the caller set on the lexer.
    if (!fixedCall.empty()) {
        names.push_back(fixedOutput);
        call = fixedCall;
    } else {
        int32_t start = 0, n = 0;
        st.lex.skipBlanks();
        callLine = st.lex.line;
        st.lex.scanExpression(&start, &n);
        if (n == 0) return kHxMissingFunDecl;
        status = splitHandlerText(std::string_view(st.lex.text + start, static_cast<size_t>(n)), &names, &call);
        if (status != kOk) return status;
    }
    std::vector<int32_t> outputs;
    // Output names are resolved to ids before anything is appended, so an unknown name leaves the
    // record holding only its prefix words.
    for (std::string_view name : names) {
        int32_t var = 0;
        status = resolveOutput(st, code, name, &var);
        if (status != kOk) return status;
        outputs.push_back(var);
    }
    AppBlockHeader* block = st.block();
    // The descriptor is a 0 word, the output count, the output ids and then the compiled call. The
    // 0 word's offset is published in recordingInputs while the call compiles and withdrawn (-1)
    // afterwards.
    const int32_t ninAt = block->recordStreamLength;
    status = appendWord(st, 0);
    if (status == kOk) status = appendWord(st, static_cast<int32_t>(outputs.size()));
    for (int32_t var : outputs)
        if (status == kOk) status = appendWord(st, var);
    if (status != kOk) return status;
    EngineContext* ctx = blockEngine(block);
    // The running instance is switched to the one being compiled, so names in the call resolve
    // against its variables. It is restored even when compiling fails.
    const int32_t savedId = block->runContext.instanceId;
    block->recordingInputs = ninAt;
    block->runContext.instanceId = st.id;
    status = pushCompiledExpression(ctx, call.data(), static_cast<int32_t>(call.size()), callLine, st.library,
                                    static_cast<int32_t>(outputs.size()));
    block->recordingInputs = -1;
    block->runContext.instanceId = savedId;
    if (status != kOk) return status;
    int32_t cells = 0;
    status = getStoredSize(ctx, 0, &cells);
    // Each stored cell takes two stream words. The room is checked in 64 bits before the copy
    // writes straight into the stream.
    if (status == kOk && int64_t{block->recordStreamLength} + int64_t{cells} * 2 > streamCapacity(block))
        status = kHxNotEnoughMemForHXFile;
    if (status == kOk) {
        int32_t* words = streamWords(block);
        status = copyValueToRecord(ctx, 0, words + block->recordStreamLength);
        if (status == kOk) block->recordStreamLength += cells * 2;
    }
    // The compiled value is dropped from the stack after a successful copy and after a failed one
    // alike.
    dropValues(ctx, 0, 1);
    if (status != kOk) return status;
    // The record's length is written only after the descriptor, so the length covers it.
    endRecord(st, pos);
    return kOk;
}

// A handler record: the words and strings before its descriptor, then the
// declaration that follows at the lexer's position.
int32_t writeHandlerRecord(HxCompileState& st, int32_t code, std::initializer_list<int32_t> words,
                           std::initializer_list<std::string_view> strings) {
    int32_t pos = 0;
    // Statuses are chained, so the first failing append stops the rest and is returned. The
    // declaration is read only when every prefix word and string was written.
    int32_t status = beginRecord(st, code, &pos);
    for (int32_t w : words)
        if (status == kOk) status = appendWord(st, w);
    for (std::string_view text : strings)
        if (status == kOk) status = appendString(st, text);
    return status == kOk ? readHandler(st, pos, code) : status;
}

// A KVX expression in parentheses after an entry option.
int32_t readOptionExpression(HxCompileState& st, std::string* out) {
    int32_t start = 0, n = 0;
    // The expression is stored without its parentheses. Parentheses that never close are a syntax
    // error.
    if (!st.lex.scanParenthesised(&start, &n)) return kHxSyntaxError;
    out->assign(st.lex.text + start, static_cast<size_t>(n));
    return kOk;
}

// A non-empty string for keywords whose strings must not be empty.
int32_t readNonEmptyString(HxCompileState& st, std::string_view* s) {
    const int32_t status = st.lex.readString(s);
    if (status != kOk) return status;
    return s->empty() ? int32_t{kHxEmptyString} : int32_t{kOk};
}

int32_t writeStringRecord(HxCompileState& st, int32_t code, std::string_view s) {
    int32_t pos = 0;
    int32_t status = beginRecord(st, code, &pos);
    if (status == kOk) status = appendString(st, s);
    if (status == kOk) endRecord(st, pos);
    return status;
}

// --- one reader per form ------------------------------------------------------

int32_t readFigureRules(HxCompileState& st, int32_t code, bool withId) {
    // Any handler that is not a figure handler closes an open figure.
    if (!isFigureHandlerCode(code)) {
        st.figureOpen = false;
        return kOk;
    }
    // Figure handlers are accepted only while a figure is open, after a figure statement and its
    // own handlers. A fighandler excludes every other handler of the figure, before or after it. A
    // handler with an object id may repeat; one without may appear once per slot.
    if (!st.figureOpen) return kHxInvalidDeclHere;
    if (st.figHandler) return kHxInvalidMultipleDecl;
    if (code == kRecFigHandler) {
        if (st.figureHandlers > 0) return kHxInvalidMultipleDecl;
        st.figHandler = true;
    } else if (!withId) {
        const uint32_t slot = figureSlot(code);
        if (st.figureSlots & slot) return kHxInvalidMultipleDecl;
        st.figureSlots |= slot;
    }
    ++st.figureHandlers;
    return kOk;
}

int32_t readPlainHandler(HxCompileState& st, int32_t code) {
    // Input, output and idle take bits 1, 2 and 4 of applicationOnce, so each may be declared only
    // once per application text. Bit 8 belongs to the key-less keydown in readKeyDown.
    uint32_t once = 0;
    if (code == kRecInput) once = 1;
    if (code == kRecOutput) once = 2;
    if (code == kRecIdle) once = 4;
    if (once != 0) {
        if (st.applicationOnce & once) return kHxInvalidMultipleDecl;
        st.applicationOnce |= once;
    }
    const int32_t status = readFigureRules(st, code, false);
    return status == kOk ? writeHandlerRecord(st, code, {}, {}) : status;
}

// A defined name's value.
bool lookUpDefine(const HxCompileState& st, std::string_view name, int32_t* value) {
    // A linear search, so for a name defined twice the first value wins.
    for (const auto& d : st.defines)
        if (d.first == name) {
            *value = d.second;
            return true;
        }
    return false;
}

int32_t readMouseHandler(HxCompileState& st, int32_t code) {
    int32_t object = -1;
    bool withId = false;
    st.lex.skipBlanks();
    // The object id is a literal integer or a defined name. The value -1 means no id and is still
    // written as the record's first prefix word.
    if (st.lex.readInteger(&object)) {
        withId = true;
    } else {
        // Kept to rewind when the word is no define, so it is read again as part of the
        // declaration.
        const int32_t save = st.lex.pos;
        std::string_view name;
        if (st.lex.readIdentifier(&name, false) && lookUpDefine(st, name, &object)) {
            st.lex.skipBlanks();
            // A defined name followed by "=" is an output, not an id.
            if (st.lex.peek() == '=' && st.lex.peek(1) != '=') {
                st.lex.pos = save;
                object = -1;
            } else {
                withId = true;
            }
        } else {
            st.lex.pos = save;
            object = -1;
        }
    }
    const int32_t status = readFigureRules(st, code, withId);
    return status == kOk ? writeHandlerRecord(st, code, {object}, {}) : status;
}

int32_t readKeyDown(HxCompileState& st) {
    st.figureOpen = false;
    st.lex.skipBlanks();
    // Zero-filled and sized for the encoded key. A keydown without a key string writes an empty
    // string.
    char key[4] = {};
    int32_t keyLength = 0;
    if (st.lex.peek() == '"') {
        std::string_view s;
        int32_t status = st.lex.readString(&s);
        if (status != kOk) return status;
        keyLength = encodeKeyString(s.data(), static_cast<int32_t>(s.size()), key);
        if (keyLength < 0) return kHxCharExpected;
    } else {
        // Only one keydown without a key is allowed per text. Keydowns with a key may repeat.
        if (st.applicationOnce & 8) return kHxInvalidMultipleDecl;
        st.applicationOnce |= 8;
    }
    return writeHandlerRecord(st, kRecKeyDown, {}, {std::string_view(key, static_cast<size_t>(keyLength))});
}

int32_t readWatch(HxCompileState& st) {
    std::vector<int32_t> ids;
    st.lex.skipBlanks();
    // "_all" writes a count of 0, which stands for every variable.
    if (st.lex.matchKeyword("_all")) {
        // count 0: every variable
    } else if (st.lex.peek() == '{') {
        ++st.lex.pos;
        for (;;) {
            st.lex.skipBlanks();
            if (st.lex.peek() == '}') {
                ++st.lex.pos;
                break;
            }
            // The brace list must close on the statement's line. Names may be separated by blanks
            // or commas, and each must be a variable of this instance.
            if (st.lex.atEnd() || st.lex.atLineEnd()) return kHxUnterminatedListOfVar;
            std::string_view name;
            if (!st.lex.readIdentifier(&name, true)) return kHxUnexpectedCharInListOfVar;
            int32_t var = 0;
            if (findVariableId(name.data(), variableNamesOf(st.block()), static_cast<int32_t>(name.size()), &var) !=
                    kOk ||
                !variableSetContains(variableStoreOf(st.block()), var, st.id))
                return kHxVarNotFound;
            ids.push_back(var);
        }
    } else {
        return kHxMissingListOfVar;
    }
    int32_t pos = 0;
    int32_t status = beginRecord(st, kRecWatch, &pos);
    if (status == kOk) status = appendWord(st, static_cast<int32_t>(ids.size()));
    for (int32_t var : ids)
        if (status == kOk) status = appendWord(st, var);
    return status == kOk ? readHandler(st, pos, kRecWatch) : status;
}

int32_t readDoc(HxCompileState& st, int32_t code) {
    st.figureOpen = false;
    std::string_view first, second;
    // The second string is optional. When it is absent an empty string is still appended, so the
    // record always holds two strings.
    int32_t status = st.lex.readString(&first);
    if (status != kOk) return status;
    st.lex.skipBlanks();
    if (st.lex.peek() == '"') {
        status = st.lex.readString(&second);
        if (status != kOk) return status;
    }
    return writeHandlerRecord(st, code, {}, {first, second});
}

int32_t readEntry(HxCompileState& st, int32_t code) {
    st.figureOpen = false;
    // Each entry kind gets one bit, set by its distance from kRecImport. A kind may repeat only in
    // an unbroken run: "import; import" is accepted, but "import; export; import" is refused.
    const uint32_t bit = uint32_t{1} << (code - kRecImport);
    if (st.lastEntryCode != code && (st.entryCodesSeen & bit)) return kHxInvalidMultipleDecl;
    st.entryCodesSeen |= bit;
    st.lastEntryCode = code;
    // Menus are either all plain or all inside beginmenu. A plain menu after any beginmenu is
    // refused, and plainMenuSeen makes readStringStatement refuse a later beginmenu.
    if (code == kRecMenu && !st.inMenu) {
        if (st.beginMenuSeen) return kHxMenuOutsideBeginmenu;
        st.plainMenuSeen = true;
    }
    std::string_view label;
    int32_t status = st.lex.readString(&label);
    if (status != kOk) return status;
    EntryExpressions e;
    e.code = code;
    for (;;) {
        st.lex.skipBlanks();
        // An option is "_enable(...)" or ":enable(...)", and for menus also checkmark. When the
        // sign stands before any other word, the position is rewound and the text is read as part
        // of the handler declaration.
        if (st.lex.peek() != '_' && st.lex.peek() != ':') break;
        const int32_t save = st.lex.pos;
        ++st.lex.pos;
        if (st.lex.matchKeyword("enable")) {
            status = readOptionExpression(st, &e.enable);
        } else if (code == kRecMenu && st.lex.matchKeyword("checkmark")) {
            status = readOptionExpression(st, &e.checkmark);
        } else {
            st.lex.pos = save;
            break;
        }
        if (status != kOk) return status;
    }
    // The entry's option expressions are kept before its record is written.
    st.entries.push_back(e);
    // Import reserves two zero words, for the link source and the item, ahead of its label.
    if (code == kRecImport) return writeHandlerRecord(st, code, {0, 0}, {label});  // link source and item
    return writeHandlerRecord(st, code, {}, {label});
}

int32_t readPublic(HxCompileState& st) {
    st.figureOpen = false;
    std::string_view name;
    int32_t status = st.lex.readString(&name);
    if (status != kOk) return status;
    return writeHandlerRecord(st, kRecPublicHandler, {}, {name});
}

int32_t readLanguage(HxCompileState& st) {
    std::string_view tag;
    int32_t status = readNonEmptyString(st, &tag);
    if (status != kOk) return status;
    // The key is the part after the first ";", or the whole tag when it has none: "a;b" gives "b".
    const size_t semi = tag.find(';');
    const std::string key(semi == std::string_view::npos ? tag : tag.substr(semi + 1));
    for (const auto& l : st.languages) {
        // A language whose key was seen before writes only a repeat record that points to the
        // first one's offset.
        if (l.first != key) continue;
        int32_t pos = 0;
        status = beginRecord(st, kRecRepeatLanguage, &pos);
        if (status == kOk) status = appendWord(st, l.second);
        if (status == kOk) endRecord(st, pos);
        return status;
    }
    // Taken before writing and measured from the section start, so it is the offset of the new
    // beginlanguage record.
    const int32_t offset = st.block()->recordStreamLength - st.sectionStart;
    status = writeStringRecord(st, kRecBeginLanguage, tag);
    if (status != kOk) return status;
    // Only the instance's first language sets its languageRecord, which ensureInstance left at -2.
    if (st.languages.empty()) {
        InstanceRecord* inst = findInstanceRecord(st.id, st.block());
        if (inst != nullptr) inst->languageRecord = offset;
    }
    st.languages.emplace_back(key, offset);
    return kOk;
}

int32_t readBare(HxCompileState& st, int32_t code) {
    // Endmenu needs an open menu with no submenu left open, and endsubmenu needs an open submenu.
    // Endlanguage and separator are written without checks.
    if (code == kRecEndMenu) {
        if (!st.inMenu) return kHxMenuendMismatch;
        if (st.inSubmenu) return kHxMissingEndsubmenu;
        st.inMenu = false;
    }
    if (code == kRecEndSubmenu) {
        if (!st.inSubmenu) return kHxSubmenuendMismatch;
        st.inSubmenu = false;
    }
    int32_t pos = 0;
    const int32_t status = beginRecord(st, code, &pos);
    if (status == kOk) endRecord(st, pos);
    return status;
}

int32_t readStringStatement(HxCompileState& st, int32_t code) {
    std::string_view s;
    int32_t status = readNonEmptyString(st, &s);
    if (status != kOk) return status;
    // Nesting rules are checked before the record is written, so a refused statement writes
    // nothing.
    if (code == kRecBeginMenu) {
        if (st.inMenu) return kHxNestedMenu;
        if (st.plainMenuSeen) return kHxMenuOutsideBeginmenu;
        st.inMenu = true;
        st.beginMenuSeen = true;
    }
    if (code == kRecBeginSubmenu) {
        if (st.inSubmenu) return kHxNestedSubmenu;
        st.inSubmenu = true;
    }
    // A figure statement opens a new figure and clears the bookkeeping of the previous one.
    if (code == kRecFigure) {
        st.figureOpen = true;
        st.figureSlots = 0;
        st.figureHandlers = 0;
        st.figHandler = false;
    }
    return writeStringRecord(st, code, s);
}

int32_t readBlockStatement(HxCompileState& st, int32_t code, std::string_view name = {}, bool withName = false) {
    int32_t start = 0, n = 0, line = 0;
    const int32_t status = st.lex.readBlock(&start, &n, &line);
    if (status != kOk) return status;
    const std::string_view text = trimBlockStart(std::string_view(st.lex.text + start, static_cast<size_t>(n)));
    // With dropDataStatement set, a data block is still read, so parsing goes on after it, but no
    // record is written.
    if (code == kRecData && st.dropDataStatement) return kOk;
    int32_t pos = 0;
    int32_t s = beginRecord(st, code, &pos);
    if (s == kOk && withName) s = appendString(st, name);
    if (s == kOk) s = appendString(st, text);
    if (s == kOk) endRecord(st, pos);
    return s;
}

int32_t readUserInterface(HxCompileState& st) {
    struct Option {
        const char* word;
        int32_t set;
        int32_t clear;
    };
    // Words are applied in order, so a later word overrides an earlier one. "noplotchoice
    // plotchoice" gives 0, and "noappmenus appmenus" gives 0x02, because appmenus clears only
    // 0x20.
    static constexpr Option kOptions[] = {
        {"noplotchoice", 0x07, 0}, {"plotchoice", 0, 0x07}, {"noselectall", 0x08, 0}, {"selectall", 0, 0x08},
        {"nofigoptions", 0x10, 0}, {"figoptions", 0, 0x10}, {"noappmenus", 0x22, 0},  {"appmenus", 0, 0x20},
        {"notoolbar", 0x40, 0},    {"toolbar", 0, 0x40},    {"noresize", 0x80, 0},    {"resize", 0, 0x80},
    };
    int32_t flags = 0;
    for (;;) {
        std::string_view word;
        st.lex.skipBlanks();
        // The options end with the statement. Each word may be preceded by one comma.
        if (st.lex.atStatementEnd()) break;
        if (!st.lex.readIdentifier(&word, true)) return kHxUnknownUIOption;
        bool known = false;
        for (const Option& o : kOptions)
            if (word == o.word) {
                flags = (flags | o.set) & ~o.clear;
                known = true;
            }
        if (!known) return kHxUnknownUIOption;
    }
    int32_t pos = 0;
    int32_t status = beginRecord(st, kRecUserInterface, &pos);
    if (status == kOk) status = appendWord(st, flags);
    if (status == kOk) endRecord(st, pos);
    InstanceRecord* inst = findInstanceRecord(st.id, st.block());
    // The flags also go into the instance record, but only when the record was written.
    if (status == kOk && inst != nullptr) inst->uiOptions = flags;
    return status;
}

int32_t readDefine(HxCompileState& st) {
    std::string_view name;
    if (!st.lex.readIdentifier(&name, false)) return kHxBadDef;
    st.lex.skipBlanks();
    if (st.lex.peek() != '=') return kHxBadDef;
    ++st.lex.pos;
    int32_t value = 0;
    std::string_view word;
    // The value is a literal integer, _auto, or a name defined earlier.
    if (st.lex.readInteger(&value)) {
    } else if (st.lex.readIdentifier(&word, false)) {
        if (word == "_auto") {
            // Each _auto gets one more than the previous _auto.
            value = ++st.autoCounter;
        } else if (!lookUpDefine(st, word, &value)) {
            return kHxBadDef;
        }
    } else {
        return kHxBadDef;
    }
    int32_t status = ensureLibrary(st);
    if (status != kOk) return status;
    // The definition is also compiled into the instance's library as "define NAME=value", so KVX
    // code in handlers and functions sees the name.
    const std::string statement = "define " + std::string(name) + "=" + std::to_string(value);
    LibraryText request;
    request.library = st.library;
    request.text = statement.data();
    request.length = static_cast<int32_t>(statement.size());
    request.firstLine = st.lex.line;
    status = compileLibraryText(request, blockEngine(st.block()), nullptr);
    // Besides kOk, only status 208 lets the statement continue.
    if (status != kOk && status != 208) return status;
    // The name is recorded for later mouse ids and defines only after the library step passed.
    st.defines.emplace_back(std::string(name), value);
    int32_t pos = 0;
    status = beginRecord(st, kRecDefine, &pos);
    if (status == kOk) status = appendString(st, name);
    if (status == kOk) status = appendWord(st, value);
    if (status == kOk) endRecord(st, pos);
    return status;
}

int32_t declareName(HxCompileState& st, std::string_view name, int32_t flag, int32_t* var) {
    AppBlockHeader* block = st.block();
    // A name known already (to this or another instance) keeps its id; a
    // variable declared again is accepted.
    int32_t status = addVariableName(name.data(), variableNamesOf(block), static_cast<int32_t>(name.size()), var);
    if (status != kOk && status != kHxVarDuplicate) return status;
    // Reserved ids are refused, so a standard variable name cannot be declared.
    if (*var <= kLastReservedId) return kHxUnexpectedStdVar;
    status = declareVariable(st.id, variableStoreOf(block), *var, flag);
    return status == kHxVarDuplicate ? int32_t{kOk} : status;
}

int32_t readVariable(HxCompileState& st) {
    st.figureOpen = false;
    std::string_view first;
    if (!st.lex.readIdentifier(&first, false)) return kHxBadVarDecl;
    // "_implicit" must stand alone. It only switches on implicit output declaration for the
    // handlers that follow.
    if (first == "_implicit") {
        if (!st.lex.atStatementEnd()) return kHxBadVarDecl;
        st.implicitVariables = true;
        return kOk;
    }
    int32_t flag = 0;
    std::vector<std::string_view> names;
    // "_nondumpable" is no name itself; it declares the names that follow it with flag 1.
    if (first == "_nondumpable") {
        flag = 1;
    } else {
        names.push_back(first);
    }
    st.lex.skipBlanks();
    // "a = expr" declares a and compiles the expression as an init handler with output a. "a == b"
    // is no initialiser.
    if (flag == 0 && st.lex.peek() == '=' && st.lex.peek(1) != '=') {
        ++st.lex.pos;
        int32_t var = 0;
        int32_t status = declareName(st, first, 0, &var);
        if (status != kOk) return status;
        int32_t start = 0, n = 0;
        st.lex.skipBlanks();
        const int32_t line = st.lex.line;
        st.lex.scanExpression(&start, &n);
        if (n == 0) return kHxBadVarDecl;
        const int32_t savedLine = st.lex.line;
        // The lexer's line is set back to the expression's first line while it compiles, so errors
        // point there. Afterwards it is restored to where the scan ended.
        st.lex.line = line;
        int32_t pos = 0;
        status = beginRecord(st, kRecInit, &pos);
        if (status == kOk)
            status = readHandler(st, pos, kRecInit, first, std::string_view(st.lex.text + start, static_cast<size_t>(n)));
        st.lex.line = savedLine;
        if (status != kOk) return status;
        int32_t* words = streamWords(st.block());
        // words[pos + 2] is the descriptor's first word, which readHandler writes as 0. When the
        // compile made it positive, the record's code is rewritten from init to make.
        if (words[pos + 2] > 0) words[pos] = kRecMake;
        return kOk;
    }
    for (;;) {
        std::string_view name;
        if (st.lex.atStatementEnd()) break;
        // Further names, separated by blanks or commas, run up to the statement end.
        if (!st.lex.readIdentifier(&name, true)) return kHxBadVarDecl;
        names.push_back(name);
    }
    for (std::string_view name : names) {
        int32_t var = 0;
        const int32_t status = declareName(st, name, flag, &var);
        if (status != kOk) return status;
    }
    return kOk;
}

int32_t readFunctions(HxCompileState& st) {
    st.figureOpen = false;
    const int32_t save = st.lex.pos;
    const int32_t saveLine = st.lex.line;
    int32_t start = 0, n = 0, line = 0;
    int32_t status = st.lex.readBlock(&start, &n, &line);
    // Before any instance exists, a function(s) keyword without "{@" restores position and line
    // and sets libraryFallback. readStatement then returns at once without the statement-end
    // check.
    if (status == kHxBlockExpected && st.id < 0) {
        st.lex.pos = save;
        st.lex.line = saveLine;
        st.libraryFallback = true;
        return kOk;
    }
    if (status != kOk) return status;
    status = ensureInstance(st);
    if (status == kOk) status = ensureLibrary(st);
    if (status != kOk) return status;
    // With keepFirstBlock, an extent already recorded (functionLength not negative) is kept.
    // Otherwise each later block replaces the previous extent.
    if (st.keepFirstBlock && st.functionLength >= 0) return kOk;
    st.functionOffset = start;
    st.functionLength = n;
    st.functionLine = line;
    return kOk;
}

int32_t readUse(HxCompileState& st) {
    st.figureOpen = false;
    // The record keeps "use" together with its name as written, starting from the keyword.
    const int32_t from = st.lex.pos - 3;  // "use"
    st.lex.skipBlanks();
    const int32_t nameStart = st.lex.pos;
    while (st.lex.pos < st.lex.length) {
        const char c = st.lex.text[st.lex.pos];
        // Library names may also hold '.', '/' and '-'.
        if (!isNameChar(c) && c != '.' && c != '/' && c != '-') break;
        ++st.lex.pos;
    }
    if (st.lex.pos == nameStart) return kHxBadUse;
    int32_t status = ensureLibrary(st);
    if (status != kOk) return status;
    const std::string_view use(st.lex.text + from, static_cast<size_t>(st.lex.pos - from));
    // Used now as well, so that later handler calls see the library's
    // functions; a library that cannot be read shows in those calls, and
    // initialisation reports it.
    const std::string copy(use);
    EngineContext* ctx = blockEngine(st.block());
    if (processUseStatements(ctx, st.library, copy.data(), static_cast<int32_t>(copy.size()), false, nullptr) == kOk)
        declareLibraryFunctions(0, ctx, st.library, "", nullptr, 1, false, false);  // loads what is used
    return writeStringRecord(st, kRecUse, use);
}

// A function header the library manager could not read.
bool isHeaderFault(int32_t status) {
    return status == kBadFunHeader || status == kMissingFunName || status == kBadDefinition || status == kNameTooLong;
}

// The fault's message names the header's line, which the report of an
// engine error code would not show.
int32_t keepHeaderFault(EngineContext* ctx, int32_t status) {
    const ErrorTableEntry* row = getErrorEntry(ctx, status, false);
    // Falls back to "Error" when the code has no table row. The line is added only when it is
    // known.
    std::string text = row != nullptr ? row->message : "Error";
    if (ctx->errorLine > 0) text += " (line " + std::to_string(ctx->errorLine) + ")";
    setCurrentError(ctx, status, text.data(), static_cast<int32_t>(text.size()), false);
    return status;
}

// Handler calls are compiled before the function block is, so the
// functions of every block of the text are declared in the instance's
// library first (compiled later, at initialisation). A pass over the
// statements that only skips them; faults are left to the real pass, but
// for a malformed function header, which would leave the block's functions
// undeclared: that fails the compilation at the header's line.
int32_t declareBlockFunctions(HxCompileState& st) {
    // Works on a copy of the lexer from the start of the text, so the real pass's position and
    // line stay untouched.
    HxLexer lex = st.lex;
    lex.pos = 0;
    lex.line = 1;
    EngineContext* ctx = blockEngine(st.block());
    // The pass is capped at 2^24 statements.
    for (int32_t guard = 0; guard < (1 << 24); ++guard) {
        lex.skipSeparators();
        if (lex.atEnd()) return kOk;
        const int32_t before = lex.pos;
        const Keyword* keyword = nullptr;
        for (const Keyword& k : kKeywords)
            if (lex.matchKeyword(k.word)) {
                keyword = &k;
                break;
            }
        int32_t start = 0, n = 0, line = 0;
        std::string_view name;
        if (keyword != nullptr && keyword->form == Form::kFunctions) {
            if (lex.readBlock(&start, &n, &line) == kOk && n > 0) {
                // Cleared so the fault reports the line found in this block rather than a stale
                // one.
                ctx->errorLine = -1;
                const int32_t status =
                    declareLibraryFunctions(n, ctx, st.library, lex.text + start, nullptr, line, false, false);
                if (isHeaderFault(status)) return keepHeaderFault(ctx, status);
            }
        } else if (keyword != nullptr && (keyword->form == Form::kBlock || keyword->form == Form::kData)) {
            // Text blocks are skipped whole, so their content is not read as statements.
            lex.readBlock(&start, &n, &line);
        } else if (keyword != nullptr && keyword->form == Form::kEmbedded) {
            if (lex.readString(&name) == kOk) lex.readBlock(&start, &n, &line);
        }
        lex.scanExpression(&start, &n);
        // Forces progress so the loop cannot stall on a position where nothing was consumed.
        if (lex.pos == before) ++lex.pos;
    }
    return kOk;
}

}  // namespace

// --- records ---------------------------------------------------------------------

int32_t beginRecord(HxCompileState& st, int32_t code, int32_t* pos) {
    AppBlockHeader* block = st.block();
    // A record starts with two header words: the code, and a length word left 0 until endRecord
    // fills it.
    if (int64_t{block->recordStreamLength} + 2 > streamCapacity(block)) return kHxNotEnoughMemForHXFile;
    *pos = block->recordStreamLength;
    int32_t* words = streamWords(block);
    words[*pos] = code;
    words[*pos + 1] = 0;
    block->recordStreamLength += 2;
    return kOk;
}

int32_t appendWord(HxCompileState& st, int32_t word) {
    AppBlockHeader* block = st.block();
    if (int64_t{block->recordStreamLength} + 1 > streamCapacity(block)) return kHxNotEnoughMemForHXFile;
    streamWords(block)[block->recordStreamLength++] = word;
    return kOk;
}

int32_t appendString(HxCompileState& st, std::string_view text) {
    AppBlockHeader* block = st.block();
    const auto n = static_cast<int32_t>(text.size());
    // The string's full word count is checked before any word is written, so a failing append
    // leaves the stream unchanged.
    if (int64_t{block->recordStreamLength} + stringTotalWords(n) > streamCapacity(block))
        return kHxNotEnoughMemForHXFile;
    block->recordStreamLength += writeStringWords(streamWords(block) + block->recordStreamLength, text.data(), n);
    return kOk;
}

void endRecord(HxCompileState& st, int32_t pos) {
    AppBlockHeader* block = st.block();
    // The length counts every word from the code word on: a header plus one 3-word string gives 5.
    // endRecord must therefore follow the record's last append.
    streamWords(block)[pos + 1] = block->recordStreamLength - pos;
}

int32_t ensureInstance(HxCompileState& st) {
    if (st.id >= 0) return kOk;
    int32_t id = -1;
    const int32_t status = createInstance(st.block(), &id);
    if (status != kOk) return status;
    st.id = id;
    // The variable hook finds the instance's library through its section.
    streamWords(st.block())[st.sectionStart + 2] = id;
    InstanceRecord* inst = findInstanceRecord(id, st.block());
    inst->kind = kInstanceApplication;
    // Stays -2 until a language statement sets it.
    inst->languageRecord = -2;
    return kOk;
}

int32_t ensureLibrary(HxCompileState& st) {
    int32_t status = ensureInstance(st);
    // The library is made only once. Making it also runs the pass that declares every function
    // block of the text, so a malformed header fails the first statement that needs the library.
    if (status != kOk || st.library >= 0) return status;
    int32_t library = 0;
    status = useInstanceLibrary(st.id, st.block(), &library);
    if (status != kOk) return status;
    st.library = library;
    streamWords(st.block())[st.sectionStart + 3] = library;
    return declareBlockFunctions(st);
}

int32_t readStatement(HxCompileState& st) {
    const Keyword* keyword = nullptr;
    for (const Keyword& k : kKeywords)
        if (st.lex.matchKeyword(k.word)) {
            keyword = &k;
            break;
        }
    // A word that starts like a name is an unknown keyword. Anything else is an unexpected
    // character.
    if (keyword == nullptr) return isNameStart(st.lex.peek()) ? kHxUnknownKeyword : kHxUnexpectedChar;
    // A keyword counts when no letter or digit follows it: "title_" is
    // the keyword title, the rest of the word left out.
    while (isNameChar(st.lex.peek())) ++st.lex.pos;
    int32_t status = kOk;
    // Functions create no instance here, so readFunctions can still fall back before one exists.
    if (keyword->form != Form::kFunctions) {
        status = ensureInstance(st);
        if (status != kOk) return status;
    }
    // Only handlers of the figure, watch and define keep a figure open.
    if (keyword->form != Form::kHandler && keyword->form != Form::kMouse && keyword->form != Form::kWatch &&
        keyword->form != Form::kDefine && keyword->form != Form::kString)
        st.figureOpen = false;
    if (keyword->form == Form::kString && keyword->code != kRecFigure) st.figureOpen = false;
    const int32_t code = keyword->code;
    switch (keyword->form) {
        case Form::kTitle: {
            std::string_view s;
            status = readNonEmptyString(st, &s);
            if (status == kOk) status = writeStringRecord(st, code, s);
            break;
        }
        case Form::kContents: {
            // Contents reads its string and writes no record.
            std::string_view s;
            status = st.lex.readString(&s);
            break;
        }
        case Form::kBlock: status = readBlockStatement(st, code); break;
        case Form::kUserInterface: status = readUserInterface(st); break;
        case Form::kHandler: status = readPlainHandler(st, code); break;
        case Form::kMouse: status = readMouseHandler(st, code); break;
        case Form::kKeyDown: status = readKeyDown(st); break;
        case Form::kWatch: status = readWatch(st); break;
        case Form::kDoc: status = readDoc(st, code); break;
        case Form::kEntry: status = readEntry(st, code); break;
        case Form::kPublic: status = readPublic(st); break;
        case Form::kLanguage: status = readLanguage(st); break;
        case Form::kBare: status = readBare(st, code); break;
        case Form::kString: status = readStringStatement(st, code); break;
        case Form::kData: status = readBlockStatement(st, code); break;
        case Form::kEmbedded: {
            std::string_view name;
            status = st.lex.readString(&name);
            if (status == kOk) status = readBlockStatement(st, code, name, true);
            break;
        }
        case Form::kDefine: status = readDefine(st); break;
        case Form::kVariable: status = readVariable(st); break;
        case Form::kFunctions: status = readFunctions(st); break;
        case Form::kUse: status = readUse(st); break;
    }
    // After a fallback the position was rewound, so the statement-end test is skipped.
    if (status != kOk || st.libraryFallback) return status;
    // Anything but blanks or comments left before the line end or ";" is an unexpected character.
    if (!st.lex.atStatementEnd()) return kHxUnexpectedChar;
    return kOk;
}

}  // namespace kvx
