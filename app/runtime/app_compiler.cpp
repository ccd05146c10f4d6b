// The application compiler's driver and the steps after the statements:
// the source record, the generated _menuFlags, the make-cycle check, the
// script and library fallbacks; the instance's code at initialisation.
#include "app/runtime/app_compiler.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/persisted_layouts.h"
#include "app/model/record_queries.h"
#include "app/model/record_stream.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "engine/context/errors.h"
#include "engine/services/command_line.h"
#include "engine/services/library.h"
#include "engine/textio/streams.h"
#include "engine/vm/frames.h"

namespace kvx {

namespace {

// The record stream is addressed in 32-bit words. A record's first two words are the ones recordAt
// reads back as code and length, so the first appended field sits at its position + 2. The section
// record's id lives there.
int32_t* streamWords(AppBlockHeader* block) { return reinterpret_cast<int32_t*>(regionData(block, kRegionRecordStream)); }

// The vertices that lie on a cycle (a strongly connected component of more
// than one vertex, or a vertex with an edge to itself) of the graph whose
// edges from v are targets[first[v] .. first[v + 1]): Tarjan's algorithm
// with an explicit stack, O(vertices + edges).
std::vector<uint8_t> findCycleMembers(const std::vector<int32_t>& first, const std::vector<int32_t>& targets) {
    // The graph has first.size() - 1 vertices; first must hold one more entry than there are
    // vertices, and targets must hold first[n] entries.
    const auto n = static_cast<int32_t>(first.size()) - 1;
    const auto at = [](auto& v, int32_t i) -> auto& { return v[static_cast<size_t>(i)]; };
    const auto size = static_cast<size_t>(n);
    // index -1 marks a vertex not yet visited. cursor[v] is the next edge of v still to follow,
    // starting at first[v].
    std::vector<int32_t> index(size, -1), low(size, 0), cursor(first.begin(), first.end() - 1);
    std::vector<uint8_t> onStack(size, 0), cyclic(size, 0);
    // stack is Tarjan's component stack; path stands in for the recursion, its back being the
    // vertex whose edges are being walked.
    std::vector<int32_t> stack, path;
    int32_t counter = 0;
    for (int32_t root = 0; root < n; ++root) {
        if (at(index, root) >= 0) continue;
        path.push_back(root);
        at(index, root) = at(low, root) = counter++;
        stack.push_back(root);
        at(onStack, root) = 1;
        while (!path.empty()) {
            const int32_t v = path.back();
            // While v has an unfollowed edge, take one step along it and loop; only when all its
            // edges are used does v finish below.
            if (at(cursor, v) < at(first, v + 1)) {
                const int32_t w = at(targets, at(cursor, v)++);
                // A self-loop marks v at once, because a one-vertex component is not marked when
                // it is popped.
                if (w == v) at(cyclic, v) = 1;
                if (at(index, w) < 0) {
                    at(index, w) = at(low, w) = counter++;
                    stack.push_back(w);
                    at(onStack, w) = 1;
                    path.push_back(w);
                } else if (at(onStack, w)) {
                    // An edge to a vertex still on the component stack lowers v's low link. Edges
                    // into components already popped are ignored.
                    at(low, v) = std::min(at(low, v), at(index, w));
                }
                continue;
            }
            path.pop_back();
            // Finishing v hands its low link to the vertex it was reached from, as a recursive
            // return would.
            if (!path.empty()) at(low, path.back()) = std::min(at(low, path.back()), at(low, v));
            if (at(low, v) != at(index, v)) continue;
            // v roots a component: pop it, marking it when it has more than v.
            const bool several = stack.back() != v;
            for (;;) {
                const int32_t w = stack.back();
                stack.pop_back();
                at(onStack, w) = 0;
                if (several) at(cyclic, w) = 1;
                if (w == v) break;
            }
        }
    }
    return cyclic;
}

// Engine overflows and the application model's memory errors.
bool isMemoryError(int32_t code) { return isGrowableError(code); }

// Writes record 1 with instance id -1 and library index 0.
int32_t writeSectionRecord(HxCompileState& st) {
    int32_t pos = 0;
    int32_t status = beginRecord(st, kRecSection, &pos);
    // Writes 2 + kSectionNameBytes / 4 words: -1 in the id word, patched once the instance exists,
    // then zeros for the library index and the name area.
    for (int32_t i = 0; status == kOk && i < 2 + kSectionNameBytes / 4; ++i) status = appendWord(st, i == 0 ? -1 : 0);
    // On failure the record is left unfinished; callers then cut the stream back to
    // st.sectionStart.
    if (status == kOk) endRecord(st, pos);
    return status;
}

// Record 49: function block offset, length, first line, then the text.
int32_t writeSourceRecord(HxCompileState& st, std::string_view text, int32_t offset, int32_t blockLength,
                          int32_t firstLine) {
    int32_t pos = 0;
    int32_t status = beginRecord(st, kRecSource, &pos);
    // Fields land at record position + 2, + 3 and + 4, with the text from + 5, which is where
    // compileInstanceCode reads them. A blockLength of -1 marks a record with no function block.
    if (status == kOk) status = appendWord(st, offset);
    if (status == kOk) status = appendWord(st, blockLength);
    if (status == kOk) status = appendWord(st, firstLine);
    if (status == kOk) status = appendString(st, text);
    if (status == kOk) endRecord(st, pos);
    return status;
}

// The library of the main workspace and of the command line use the
// instance's library.
void declareUseInMainLibraries(EngineContext* ctx, int32_t library) {
    addLibraryUse(ctx, 0, library);
    int32_t cli = 0;
    // "_cli" is created when missing. If finding or creating it fails, only the main library gets
    // the use, and no error is returned.
    if (findOrCreateLibrary("_cli", -1, ctx, true, &cli) == kOk) addLibraryUse(ctx, cli, library);
}

// Cuts the stream back and removes the instance of a failed compilation.
void undoCompilation(HxCompileState& st) {
    // An id below 0 means no instance was made, so there is nothing to delete.
    if (st.id >= 0) deleteInstance(st.block(), st.id);
    // Drops the section record and everything written after it.
    st.block()->recordStreamLength = st.sectionStart;
    st.id = -1;
}

// An engine error met while compiling the text (a handler call, a script
// or library text that does not compile) names its place in its message as
// HX errors do: " (line N)", or " (FUNCTION;N)" inside a function. The
// message stays the current error, for the host to show once; nothing is
// written here.
void placeEngineError(EngineContext* ctx, int32_t code, int32_t line) {
    char location[kLocationTextBytes];
    getErrorLocation(ctx, location, sizeof location, nullptr, 0);
    // The function form is used only when an error function is set and the location text is
    // neither empty nor "(base)".
    const bool inFunction = ctx->errorFunction >= 0 && location[0] != '\0' && std::strcmp(location, "(base)") != 0;
    char text[256];
    int32_t length = 0;
    getErrorMessage(ctx, code, text, true, 180, &length);
    std::string message(text, static_cast<size_t>(length));
    if (line >= 1) {
        message += inFunction ? " (" + std::string(location) + ";" : std::string(" (line ");
        message += std::to_string(line) + ")";
    }
    setCurrentError(ctx, code, message.data(), static_cast<int32_t>(message.size()), false);
    recordErrorLocation(ctx, code, line);
}

// The whole text as a plain KVX library of the main library.
int32_t compileAsLibrary(AppBlockHeader* block, const char* text, int32_t length) {
    LibraryText request;
    request.library = 0;
    request.text = text;
    request.length = length;
    request.firstLine = 1;
    EngineContext* ctx = blockEngine(block);
    const int32_t status = compileLibraryText(request, ctx, nullptr);
    // Status 208 is accepted like kOk here, as at every other compileLibraryText call in this
    // file.
    if (status == kOk || status == 208) return kOk;
    placeEngineError(ctx, status, ctx->errorLine);
    return status;
}

// The text as a KVX script: it must prepare as a command text; then an
// instance whose section is record 1 and record 53.
int32_t compileAsScript(HxCompileState& st, const char* text, int32_t length, int32_t displayDigits,
                        char displayStyle, uint8_t displayLoose) {
    AppBlockHeader* block = st.block();
    EngineContext* ctx = blockEngine(block);
    const int32_t prepared = compileCommandLine(ctx, text, length);
    // Only kSuspended counts as a prepared command text. kOk is turned into kHxSyntaxError, and
    // any other status is placed at the engine's error line and returned.
    if (prepared != kSuspended) {
        if (prepared == kOk) return kHxSyntaxError;
        placeEngineError(ctx, prepared, ctx->errorLine);
        return prepared;
    }
    unwindCallFrames(ctx, 0);
    // Restores the display settings saved in compileApplication before the HX statements were
    // read.
    ctx->displayDigits = displayDigits;
    ctx->displayStyle = displayStyle;
    ctx->displayLoose = displayLoose;
    block->recordStreamLength = st.sectionStart;
    // A new instance is made; undoCompilation has already reset st.id to -1.
    int32_t status = ensureInstance(st);
    if (status == kOk) status = writeSectionRecord(st);
    int32_t pos = 0;
    if (status == kOk) status = beginRecord(st, kRecScript, &pos);
    if (status == kOk) status = appendString(st, std::string_view(text, static_cast<size_t>(length)));
    if (status != kOk) {
        undoCompilation(st);
        return status;
    }
    endRecord(st, pos);
    // The section's id word gets the new id now that it is known.
    streamWords(block)[st.sectionStart + 2] = st.id;
    InstanceRecord* inst = findInstanceRecord(st.id, block);
    inst->kind = kInstanceScriptFigure;
    inst->firstRun = 1;
    return kOk;
}

}  // namespace

std::vector<int32_t> declaredVariables(AppBlockHeader* block, int32_t id, bool dumpableOnly) {
    std::vector<int32_t> out;
    listVariables(variableStoreOf(block), id, dumpableOnly, &out);
    // Ids up to kVarDataPath are reserved and never listed.
    std::erase_if(out, [](int32_t var) { return var <= kVarDataPath; });
    return out;
}

int32_t useInstanceLibrary(int32_t id, AppBlockHeader* block, int32_t* library) {
    const std::string use = "use _HX_" + std::to_string(id);
    EngineContext* ctx = blockEngine(block);
    // Skipping the four characters "use " passes "_HX_<id>" as the name; for id 3 this is "_HX_3".
    const int32_t status = findOrCreateLibrary(use.c_str() + 4, -1, ctx, true, library);
    // The failure is reported as an uncaught engine error and also returned.
    if (status != kOk) reportUncaughtError(ctx, status, false);
    return status;
}

int32_t compileApplication(const AppSource& source, AppBlockHeader** holder, int32_t* id, bool* asScript) {
    *id = -1;
    if (asScript != nullptr) *asScript = false;
    AppBlockHeader* block = *holder;
    EngineContext* ctx = blockEngine(block);
    HxCompileState st;
    st.holder = holder;
    // Every failure path truncates the record stream back to this position.
    st.sectionStart = block->recordStreamLength;
    const char* data = source.data;
    int32_t dataLength = data != nullptr ? source.dataLength : 0;
    const ByteOrderMarkTest bom = block->hooks != nullptr ? block->hooks->byteOrderMark : nullptr;
    if (bom != nullptr && data != nullptr && dataLength > 0) {
        const int32_t skip = bom(reinterpret_cast<const uint8_t*>(data), dataLength);
        // A byte-order-mark length is applied only when it lies within 1 .. dataLength.
        if (skip > 0 && skip <= dataLength) {
            data += skip;
            dataLength -= skip;
        }
    }
    st.dropDataStatement = data != nullptr;
    // Saved before the statements run, so that a fallback to a script can restore them.
    const int32_t displayDigits = ctx->displayDigits;
    const char displayStyle = ctx->displayStyle;
    const uint8_t displayLoose = ctx->displayLoose;

    // No instance exists yet, so a failure here only needs the stream cut back.
    int32_t status = writeSectionRecord(st);
    if (status != kOk) {
        block->recordStreamLength = st.sectionStart;
        return status;
    }
    // The text: given, or read through the source hooks into a record 49
    // that the end of the compilation fills in.
    std::string fetched;
    const char* text = source.text;
    int32_t length = source.length;
    int32_t hookRecord = -1;
    bool untrusted = false;
    if (text == nullptr) {
        SourceRequest request;
        request.name = source.name;
        request.length = source.name != nullptr ? static_cast<int32_t>(std::strlen(source.name)) : 0;
        request.library = true;
        SourceText got;
        // The buffer starts at 64 KiB and grows fourfold while readSourceText returns 3. At 2^28
        // one last read is made with 2^30 bytes; a 3 from that read is returned as the error.
        int32_t size = 1 << 16;
        for (;;) {
            fetched.assign(static_cast<size_t>(size), '\0');
            status = readSourceText(ctx, request, fetched.data(), size, &got);
            if (status != 3 || size > (1 << 28)) break;
            size *= 4;
        }
        if (status != kOk) {
            block->recordStreamLength = st.sectionStart;
            return status;
        }
        // Only the got.length bytes actually read are kept.
        fetched.resize(static_cast<size_t>(got.length));
        if (bom != nullptr && !fetched.empty()) {
            const int32_t skip = bom(reinterpret_cast<const uint8_t*>(fetched.data()), got.length);
            if (skip > 0 && skip <= got.length) fetched.erase(0, static_cast<size_t>(skip));
        }
        // A sandboxed source makes the instance sandboxed once it compiles.
        untrusted = got.sandboxed;
        int32_t charsetStart = 0;
        const int32_t charset = findCharsetLine(fetched.data(), static_cast<int32_t>(fetched.size()), &charsetStart);
        // The character-set line is removed before compiling. Offsets in this text therefore need
        // no later shift, unlike the given-text path.
        if (charset > 0) fetched.erase(static_cast<size_t>(charsetStart), static_cast<size_t>(charset));
        // Remembers where this source record starts. It is written now with blockLength -1 and
        // patched after the statements.
        hookRecord = block->recordStreamLength;
        status = writeSourceRecord(st, fetched, 0, -1, 0);
        if (status != kOk) {
            block->recordStreamLength = st.sectionStart;
            return status;
        }
        text = fetched.data();
        length = static_cast<int32_t>(fetched.size());
        st.keepFirstBlock = true;
    }
    // A given text is checked for a byte-order mark only here; fetched text was already checked.
    if (bom != nullptr && hookRecord < 0 && text != nullptr && length > 0) {
        const int32_t skip = bom(reinterpret_cast<const uint8_t*>(text), length);
        if (skip > 0 && skip <= length) {
            text += skip;
            length -= skip;
        }
    }
    // A null text or a negative length is read as an empty text.
    if (text == nullptr || length < 0) length = 0;
    st.lex.text = text;
    st.lex.length = length;

    // The statements.
    int32_t failing = kOk;
    int32_t statements = 0;
    int32_t statementLine = 1;
    st.lex.skipSeparators();
    while (!st.lex.atEnd()) {
        // The line where the statement begins, used to place engine errors raised inside it.
        statementLine = st.lex.line;
        failing = readStatement(st);
        // Reading stops at the first failing statement or when a statement asks for the library
        // fallback.
        if (failing != kOk || st.libraryFallback) break;
        ++statements;
        st.lex.skipSeparators();
    }
    if (st.libraryFallback) {
        // Everything written for this text is dropped and the whole text is compiled as a library,
        // so *id stays -1.
        block->recordStreamLength = st.sectionStart;
        return compileAsLibrary(block, text, length);
    }
    // A first statement that is no valid HX statement: the text is a KVX
    // script. (The instance made for that statement has nothing in it yet.)
    if (failing != kOk && (st.id < 0 || statements == 0) && failing >= 10000 && !isMemoryError(failing)) {
        undoCompilation(st);
        const int32_t scriptStatus =
            compileAsScript(st, text, length, displayDigits, displayStyle, displayLoose);
        if (scriptStatus != kOk) {
            block->recordStreamLength = st.sectionStart;
            return scriptStatus;
        }
        *id = st.id;
        if (asScript != nullptr) *asScript = true;
        return kOk;
    }
    // The lexer's line where reading stopped places the errors that are not engine ones.
    const int32_t errorLine = st.lex.line;
    auto fail = [&](int32_t code, int32_t line) {
        // Goes through *holder because the block may have been replaced while records were
        // written.
        recordErrorLocation(blockEngine(*holder), code, line);
        undoCompilation(st);
        return code;
    };
    if (failing != kOk && failing < 10000) {
        // A handler call or initial value that does not compile: the line
        // the compiler found the fault on, within the statement.
        EngineContext* engine = blockEngine(*holder);
        const int32_t line = engine->errorLine >= statementLine && engine->errorLine <= errorLine
                                 ? engine->errorLine
                                 : statementLine;
        placeEngineError(engine, failing, line);
        return fail(failing, line);
    }
    if (failing != kOk) return fail(failing, errorLine);
    status = ensureInstance(st);
    if (status != kOk) return fail(status, errorLine);
    // Re-read through the holder, since the writes go through st.holder and may replace the block.
    block = *holder;
    streamWords(block)[st.sectionStart + 2] = st.id;
    // A menu or submenu still open after the last statement fails the whole compilation.
    if (st.inMenu) return fail(kHxMissingEndmenu, errorLine);
    if (st.inSubmenu) return fail(kHxMissingEndsubmenu, errorLine);
    if (data != nullptr) {
        int32_t pos = 0;
        status = beginRecord(st, kRecData, &pos);
        if (status == kOk)
            status = appendString(st, trimBlockStart(std::string_view(data, static_cast<size_t>(dataLength))));
        if (status != kOk) return fail(status, errorLine);
        endRecord(st, pos);
    }
    if (hookRecord >= 0) {
        // The record written before the statements gets the block's place.
        int32_t* words = streamWords(block);
        if (st.functionLength >= 0) {
            words[hookRecord + 2] = st.functionOffset;
            words[hookRecord + 3] = st.functionLength;
            words[hookRecord + 4] = st.functionLine;
        }
    } else {
        // The stored text leaves out a character-set line; the block's
        // offset moves with it, its line number stays that of the text.
        int32_t charsetStart = 0;
        const int32_t charset = findCharsetLine(text, length, &charsetStart);
        std::string stored(text, static_cast<size_t>(length));
        // Example: a 20-byte character-set line at offset 0 and a block at offset 100 give a
        // stored offset of 80. A block before the character-set line keeps its offset.
        int32_t offset = st.functionLength >= 0 ? st.functionOffset : 0;
        if (charset > 0) {
            stored.erase(static_cast<size_t>(charsetStart), static_cast<size_t>(charset));
            if (offset >= charsetStart + charset) offset -= charset;
        }
        status = writeSourceRecord(st, stored, offset, st.functionLength, st.functionLength >= 0 ? st.functionLine : 0);
        if (status != kOk) return fail(status, errorLine);
    }
    // The entry-state function.
    bool anyExpression = false;
    // _menuFlags is generated only when at least one entry has an enable or checkmark expression.
    for (const EntryExpressions& e : st.entries) anyExpression = anyExpression || !e.enable.empty() || !e.checkmark.empty();
    if (anyExpression) {
        double* scratch = nullptr;
        int32_t cells = 0, totalFree = 0;
        // The largest free display-list block bounds the generated text at 8 bytes per cell.
        findLargestFreeDisplayBlock(displayListHeapOf(block), &scratch, &cells, true, &totalFree);
        // The product is taken in 64 bits. At 8192 bytes or less no _menuFlags is built and no
        // error is raised.
        if (int64_t{cells} * 8 > 8192) {
            const std::string flagsText = buildMenuFlagsText(block, st.id, st.entries, cells * 8, &status);
            if (status != kOk) return fail(status, errorLine);
            // An empty text with kOk means the header did not fit in its 4096 bytes; no function
            // is compiled then.
            if (!flagsText.empty()) {
                LibraryText request;
                request.library = st.library;
                request.text = flagsText.data();
                request.length = static_cast<int32_t>(flagsText.size());
                status = compileLibraryText(request, blockEngine(block), nullptr);
                if (status != kOk && status != 208) return fail(status, errorLine);
            }
        }
    }
    // Run after all records are written; any cycle has already been listed on stream 2.
    status = checkMakeCycles(block, st.id);
    if (status != kOk) return fail(status, errorLine);
    if (st.library >= 0) declareUseInMainLibraries(blockEngine(block), st.library);
    if (untrusted) {
        setInstanceSandbox(st.id, block, true);
        findInstanceRecord(st.id, block)->flags |= kInstanceChanged;
    }
    // The set's undo levels are laid out here, the block grown while the
    // set area is too small for them.
    for (;;) {
        status = resetVariableSet(st.id, variableStoreOf(*holder));
        // A memory error grows the block and retries only while growForError's low byte is 1; any
        // other outcome ends the loop with the current status.
        if (status == kOk || !isMemoryError(status) || (growForError(holder, status) & 0xFF) != 1) break;
    }
    // Re-read because growing may have replaced the block.
    block = *holder;
    if (status != kOk) return fail(status, errorLine);
    findInstanceRecord(st.id, block)->flags |= kInstanceRedraw;
    *id = st.id;
    return kOk;
}

std::string buildMenuFlagsText(AppBlockHeader* block, int32_t id, const std::vector<EntryExpressions>& entries,
                               int32_t capacity, int32_t* status) {
    *status = kOk;
    // The header is padded with spaces to exactly 4096 bytes. A longer header yields an empty text
    // with status kOk.
    constexpr size_t kHeaderBytes = 4096;
    std::string text = "function [_M,_I,_E]=_menuFlags(";
    bool first = true;
    // Parameters follow set order; unnamed variables are left out. Example: a and b give "function
    // [_M,_I,_E]=_menuFlags(a,b,_xdatatype,_param)".
    for (int32_t var : declaredVariables(block, id, false)) {
        const char* name = nullptr;
        int32_t length = 0;
        if (getVariableName(&name, &length, variableNamesOf(block), var) != kOk) continue;
        if (!first) text += ',';
        text.append(name, static_cast<size_t>(length));
        first = false;
    }
    text += first ? "_xdatatype,_param)" : ",_xdatatype,_param)";
    if (text.size() > kHeaderBytes) return {};
    text.resize(kHeaderBytes, ' ');
    // open is the kind index + 1 of the matrix being filled, or 0 before any entry.
    int32_t open = 0;
    bool seen[3] = {false, false, false};
    // kRecMenu maps to _M, kRecImport to _I and every other code to _E.
    auto kindIndex = [](int32_t code) { return code == kRecMenu ? 0 : code == kRecImport ? 1 : 2; };
    static constexpr const char* kNames[3] = {"_M", "_I", "_E"};
    // Menu rows carry enable and checkmark, defaulting to 1 and 0; other rows carry enable only.
    // Example: menu "x>0", menu, export give ";_M=[x>0,0\n1,0];\n_E=[1];\n_I=[];\n".
    for (const EntryExpressions& e : entries) {
        const int32_t k = kindIndex(e.code);
        if (open == 0) {
            text += ";";
            text += kNames[k];
            text += "=[";
        } else if (open - 1 != k) {
            text += "];\n";
            text += kNames[k];
            text += "=[";
        } else {
            text += "\n";
        }
        open = k + 1;
        seen[k] = true;
        text += e.enable.empty() ? "1" : e.enable;
        if (e.code == kRecMenu) {
            text += ",";
            text += e.checkmark.empty() ? "0" : e.checkmark;
        }
        // The size is checked after each entry, so an oversized text stops early.
        if (text.size() > static_cast<size_t>(capacity)) {
            *status = kHxExhaustedRsrc;
            return {};
        }
    }
    if (open != 0) text += "];\n";
    // Each matrix that got no entries is still defined as empty.
    for (int32_t k = 0; k < 3; ++k)
        if (!seen[k]) {
            text += kNames[k];
            text += "=[];\n";
        }
    if (text.size() > static_cast<size_t>(capacity)) {
        *status = kHxExhaustedRsrc;
        return {};
    }
    return text;
}

int32_t checkMakeCycles(AppBlockHeader* block, int32_t id) {
    std::vector<int32_t> vars;
    // A failed listing or an instance without variables reports no cycle.
    if (listVariables(variableStoreOf(block), id, false, &vars) != kOk || vars.empty()) return kOk;
    const auto n = static_cast<int32_t>(vars.size());
    // Maps variable ids to vertices 0 .. n-1 in set order; ids outside the instance map to -1 and
    // are skipped.
    std::unordered_map<int32_t, int32_t> position;
    position.reserve(vars.size());
    for (int32_t i = 0; i < n; ++i) position.emplace(vars[static_cast<size_t>(i)], i);
    auto positionOf = [&](int32_t var) {
        const auto it = position.find(var);
        return it == position.end() ? -1 : it->second;
    };
    // The graph of the make handlers: an edge from each output to each
    // variable input it is made from, as adjacency lists.
    std::vector<std::pair<int32_t, int32_t>> edges;
    const RecordStream s = recordStreamOf(block);
    for (const int32_t pos : findAllRecords(block, id, kRecMake)) {
        HandlerDescriptor d;
        // Records that cannot be read add no edges.
        if (!readRecordDescriptor(s, pos, &d)) continue;
        for (int32_t i = 0; i < d.nin; ++i) {
            if (d.inputIsConstant(i)) continue;
            const int32_t k = positionOf(d.inputs[i]);
            if (k < 0) continue;
            for (int32_t o = 0; o < d.nout; ++o) {
                const int32_t mo = positionOf(d.outputs[o]);
                if (mo >= 0) edges.emplace_back(mo, k);
            }
        }
    }
    // The adjacency lists are built by counting edges per source, taking prefix sums, then
    // filling. Example: edges (0,1), (1,0), (1,2) give first [0,1,3,3] and next [1,0,2].
    std::vector<int32_t> first(static_cast<size_t>(n) + 1, 0), next(edges.size());
    for (const auto& e : edges) ++first[static_cast<size_t>(e.first) + 1];
    for (int32_t v = 0; v < n; ++v) first[static_cast<size_t>(v) + 1] += first[static_cast<size_t>(v)];
    {
        std::vector<int32_t> fill(first.begin(), first.end() - 1);
        for (const auto& e : edges) next[static_cast<size_t>(fill[static_cast<size_t>(e.first)]++)] = e.second;
    }
    const std::vector<uint8_t> cyclic = findCycleMembers(first, next);
    bool any = false;
    EngineContext* ctx = blockEngine(block);
    for (int32_t k = 0; k < n; ++k) {
        if (!cyclic[static_cast<size_t>(k)]) continue;
        // The heading is written once, before the first cyclic variable.
        if (!any) {
            static constexpr char kHeading[] = "Circular make dependence for the following variable(s):\n";
            writeText(ctx, 2, kHeading, static_cast<int32_t>(sizeof kHeading - 1));
        }
        any = true;
        const char* name = nullptr;
        int32_t length = 0;
        if (getVariableName(&name, &length, variableNamesOf(block), vars[static_cast<size_t>(k)]) != kOk) {
            // A variable whose name cannot be read is listed as "?".
            name = "?";
            length = 1;
        }
        writeText(ctx, 2, name, length);
        writeText(ctx, 2, "\n", 1);
    }
    return any ? int32_t{kHxCircularMakeDep} : int32_t{kOk};
}

int32_t compileInstanceCode(AppBlockHeader** holder, int32_t id) {
    AppBlockHeader* block = *holder;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    EngineContext* ctx = blockEngine(block);
    const int32_t library = getInstanceLibrary(id, block);
    const bool sandboxed = inst->sandboxed != 0;
    // Library 0 and negative results skip the code step; the flags below are still changed.
    if (library > 0) {
        const RecordStream s = recordStreamOf(block);
        int32_t pos = -1;
        while (findNextRecord(block, id, &pos, kRecUse) == kOk) {
            StringRef use;
            int32_t next = 0;
            int32_t code = 0, len = 0;
            if (!recordAt(s, pos, &code, &len) || !readStringAt(s, pos + 2, pos + len, &use, &next)) continue;
            const std::string text(use.text, static_cast<size_t>(use.length));
            const int32_t status = processUseStatements(ctx, library, text.data(), use.length, false, nullptr);
            // A failing use record is reported and the loop goes on to the next one.
            if (status != kOk && status != 208) reportUncaughtError(ctx, status, false);
        }
        pos = -1;
        // Only the first source record with a readable block is compiled. Records too short or
        // with blockLength below 0 are passed over, while unreadable text or an out-of-range block
        // ends the search.
        while (findNextRecord(block, id, &pos, kRecSource) == kOk) {
            int32_t code = 0, len = 0;
            if (!recordAt(s, pos, &code, &len) || len < 6) continue;
            const int32_t offset = s.words[pos + 2];
            const int32_t blockLength = s.words[pos + 3];
            const int32_t line = s.words[pos + 4];
            if (blockLength < 0) continue;
            StringRef text;
            int32_t next = 0;
            if (!readStringAt(s, pos + 5, pos + len, &text, &next)) break;
            // The end of the block is computed in 64 bits and must lie within the stored text.
            if (offset < 0 || int64_t{offset} + blockLength > text.length) break;
            const std::string copy(text.text + offset, static_cast<size_t>(blockLength));
            LibraryText request;
            request.library = library;
            request.text = copy.data();
            request.length = blockLength;
            request.firstLine = line;
            // The instance's sandbox flag is carried into the compilation.
            request.sandboxed = sandboxed;
            const int32_t status = compileLibraryText(request, ctx, nullptr);
            // Compile errors are reported, not returned.
            if (status != kOk && status != 208) reportUncaughtError(ctx, status, false);
            break;
        }
    }
    // The record is found again through *holder rather than reusing the pointer found at the
    // start.
    inst = findInstanceRecord(id, *holder);
    // Flags change and kOk is returned even when use or compile steps reported errors.
    inst->flags = (inst->flags & ~kInstanceCompilePending) | kInstanceInitPending;
    return kOk;
}

}  // namespace kvx
