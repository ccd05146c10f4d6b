// Loading and compiling libraries: reading sources through the hooks with
// `include` splicing, scanning function headers, `use` statements, declaring
// every function a library needs and compiling functions on first use.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/compiler.h"
#include "engine/compiler/scanner.h"
#include "engine/context/errors.h"
#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/services/library.h"
#include "engine/services/tables.h"
#include "engine/values/stack.h"
#include "engine/vm/frames.h"

namespace kvx {

namespace {

// Names under which the source and conversion hooks are looked up in the function table. Several
// entries may share a hook name; askHooks asks them in table order.
constexpr char kReadLibHook[] = "+readlib";
constexpr char kReadFnHook[] = "+readfn";
constexpr char kConvertHook[] = "+convertcharset";
// Libraries whose name starts with these four characters keep their compiled code when a reloading
// `use` names them.
constexpr char kCommandLibraryPrefix[] = "_cli";
// The only extension tried for a stand-alone function file; the trailing null ends the extension
// loop in askHooks.
const char* const kFunctionFileExtensions[] = {".m", nullptr};

// The three not-found codes are treated alike wherever a missing source is tolerated:
// `useifexists`, `includeifexists`, pending compilation and compileLibraryText.
bool isMissingSource(int32_t status) {
    return status == kSrcNotFound || status == kLibNotFound || status == kFileNotFound;
}

// Library source extensions: the context's library and help extensions.
struct LibraryExtensions {
    // The library extension is tried first, then the help extension, then the null ends the list.
    // Defaults are used when the context sets none.
    const char* list[3];
    explicit LibraryExtensions(const EngineContext* ctx) {
        list[0] = ctx->libraryExtension != nullptr ? ctx->libraryExtension : "kvl";
        list[1] = ctx->helpExtension != nullptr ? ctx->helpExtension : "hlp";
        list[2] = nullptr;
    }
};

// A block value on the data stack used as a text buffer, removed again when
// it goes out of scope. It takes `share` of the free data stack.
class ScratchText {
public:
    // Worked: with 1016 free cells and share 2, (1016 - 16) / 2 gives 500 cells, a 4000-byte
    // buffer. Fewer than 2 cells, or a failed push, leave data() null, which callers treat as
    // overflow. The tops are saved before the push so the destructor can pop it.
    ScratchText(EngineContext* ctx, int32_t share) : ctx_(ctx), descTop_(ctx->descTop), dataTop_(ctx->dataTop) {
        int64_t cells = (freeDataCells(ctx) - 16) / share;
        if (cells > 0x0FFFFFF0 / 8) cells = 0x0FFFFFF0 / 8;
        if (cells < 2) return;
        void* data = nullptr;
        if (pushBlockValue(ctx, static_cast<int32_t>(cells * 8), kBlockInterpreterValue, &data) != kOk) return;
        data_ = static_cast<char*>(data);
        size_ = static_cast<int32_t>(cells * 8);
    }
    // Restores both tops saved at construction. Nothing is restored when no buffer was pushed.
    ~ScratchText() {
        if (data_ == nullptr) return;
        ctx_->descTop = descTop_;
        ctx_->dataTop = dataTop_;
    }
    // Keeps only the first `bytes` (plus a zero) so that later scratch has room.
    void shrink(int32_t bytes) {
        // Resizes only while descriptor 0 still has the buffer's full size; otherwise the buffer
        // stays as it is. Example: 100 bytes give 13 cells, 104 bytes.
        if (data_ == nullptr || descriptorAt(ctx_, 0)->size * 8 != size_) return;
        const int64_t cells = bytes / 8 + 1;
        if (resizeValue(ctx_, 0, cells) == kOk) size_ = static_cast<int32_t>(cells * 8);
    }
    char* data() const { return data_; }
    int32_t size() const { return size_; }

private:
    EngineContext* ctx_;
    int32_t descTop_, dataTop_;
    char* data_ = nullptr;
    int32_t size_ = 0;
};

// Skips blanks, comments and separators until a statement starts.
void skipToStatement(EngineContext* ctx, const char* text, int32_t length, int32_t* position, int32_t* line) {
    // skipBlanks is repeated until a pass no longer moves, so any mix of blanks, comments and
    // separators is passed while line keeps counting.
    for (;;) {
        const int32_t before = *position;
        skipBlanks(ctx, position, text, length, true, true, line);
        if (*position == before) return;
    }
}

// End of the line at the position, continuation lines ("...") included.
int32_t logicalLineEnd(const char* text, int32_t length, int32_t position) {
    // Worked: in "a = b ...\nc\nd" the first line holds "..." so the scan goes on and returns the
    // end of "c"; the "d" line is not joined. Any three dots in a line continue it, and a "\r\n"
    // pair counts as one break.
    int32_t end = position;
    for (;;) {
        const int32_t start = end;
        while (end < length && !isLineBreak(text[end])) ++end;
        bool continued = false;
        for (int32_t k = start; k + 2 < end && !continued; ++k)
            continued = text[k] == '.' && text[k + 1] == '.' && text[k + 2] == '.';
        if (!continued || end >= length) return end;
        ++end;
        if (end < length && text[end - 1] == '\r' && text[end] == '\n') ++end;
    }
}

// Skips the statement at the position. The manager only looks for keywords
// at statement starts, so a statement never reaches past its line: an
// unbalanced bracket in one function cannot hide the headers after it.
void skipRestOfStatement(EngineContext* ctx, const char* text, int32_t length, int32_t* position, int32_t* line) {
    // skipStatement is bounded by the logical line end. When it returns false and the line is not
    // used up, one character is stepped over, so the caller's loop still moves on.
    const int32_t end = logicalLineEnd(text, length, *position);
    if (!skipStatement(ctx, position, text, end, line) && *position < end) ++*position;
}

// Blanks (not line breaks, not comments) at the position.
void skipSpaces(const char* text, int32_t length, int32_t* position) {
    while (*position < length && isBlank(text[*position])) ++*position;
}

// Used to check that nothing but a terminator follows a name in `include` and `use` statements.
bool atStatementEnd(const char* text, int32_t length, int32_t position) {
    if (position >= length) return true;
    const char c = text[position];
    if (isLineBreak(c) || c == ';' || c == ',' || c == '%') return true;
    return c == '/' && position + 1 < length && (text[position + 1] == '/' || text[position + 1] == '*');
}

// Returns raiseErrorByCode's result, so callers can return it directly.
int32_t raiseNamed(EngineContext* ctx, int32_t code, const char* name, int32_t length) {
    return raiseErrorByCode(ctx, code, -1, 0, length, name);
}

// Reads a name at the position for a header; 213 when it is too long.
int32_t readHeaderName(EngineContext* ctx, const char* text, int32_t length, int32_t* position, int32_t* start,
                       int32_t* nameLength, int32_t malformed) {
    // Leading blanks are passed even on failure. An empty name returns the caller's `malformed`
    // code without raising; a name over 32 characters is raised as too long. Start and length
    // point into the text, and nothing is copied.
    skipSpaces(text, length, position);
    const int32_t n = identifierLength(text, length, *position);
    if (n == 0) return malformed;
    if (n > kMaxLibraryName) return raiseNamed(ctx, kNameTooLong, text + *position, n);
    *start = *position;
    *nameLength = n;
    *position += n;
    return kOk;
}

// Accepted forms: "[a, b] = f" and "(a) = f" skip the output list to its closer on the same line
// and then need an '='. "r = f" steps past the '='. "f(x)" or "r == f" leaves p on the first
// identifier, which becomes the name. "A::m" then gives qualifier A and name m.
int32_t parseFunctionHeader(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                            FunctionHeaderScan* out) {
    skipSpaces(text, length, position);
    int32_t p = *position;
    if (p < length && (text[p] == '[' || text[p] == '(')) {
        // The output list, in brackets or in parentheses.
        const char close = text[p] == '[' ? ']' : ')';
        while (p < length && text[p] != close && !isLineBreak(text[p])) ++p;
        if (p >= length || text[p] != close) return kBadFunHeader;
        ++p;
        skipSpaces(text, length, &p);
        if (p >= length || text[p] != '=') return kBadFunHeader;
        ++p;
    } else {
        const int32_t n = identifierLength(text, length, p);
        if (n == 0) return kBadFunHeader;
        int32_t q = p + n;
        skipSpaces(text, length, &q);
        if (q < length && text[q] == '=' && !(q + 1 < length && text[q + 1] == '=')) p = q + 1;
    }
    int32_t status = readHeaderName(ctx, text, length, &p, &out->nameStart, &out->nameLength, kBadFunHeader);
    if (status != kOk) return status;
    if (p + 1 < length && text[p] == ':' && text[p + 1] == ':') {
        out->qualifierStart = out->nameStart;
        out->qualifierLength = out->nameLength;
        p += 2;
        status = readHeaderName(ctx, text, length, &p, &out->nameStart, &out->nameLength, kBadFunHeader);
        if (status != kOk) return status;
    }
    *position = p;
    return kOk;
}

// A header that cannot be read: the error report names its line, as it
// does for a fault in a statement outside every function.
void markHeaderFault(EngineContext* ctx, int32_t line) {
    // errorLine is always set. The current frame's line and function (-1: outside every function)
    // change only when a frame exists and its header fits within the descriptor capacity.
    ctx->errorLine = line;
    CallFrame* frame = currentFrame(ctx);
    if (frame == nullptr || ctx->frameIndex + kFrameHeaderWords > ctx->descCapacity) return;
    frame->line = line;
    frame->function = -1;
}

int32_t readPragmaLine(const char* text, int32_t length, int32_t* position, int32_t* line) {
    skipSpaces(text, length, position);
    const int32_t n = identifierLength(text, length, *position);
    if (n != 4 || std::memcmp(text + *position, "line", 4) != 0) return kOk;
    *position += 4;
    skipSpaces(text, length, position);
    if (*position >= length || !isDigit(text[*position])) return kOk;
    int64_t value = 0;
    while (*position < length && isDigit(text[*position])) {
        if (value < 0x3FFFFFFF) value = value * 10 + (text[*position] - '0');
        ++*position;
    }
    *line = static_cast<int32_t>(value > 0x3FFFFFFF ? 0x3FFFFFFF : value);
    return kOk;
}

}  // namespace

// --- header scanning ------------------------------------------------------------

int32_t scanFunctionHeader(EngineContext* ctx, const char* text, int32_t length, HeaderScanState* state, bool strict,
                           FunctionHeaderScan* out) {
    // References into the caller's state, so every skip below is kept between calls and the next
    // call resumes after the last header.
    int32_t& p = state->position;
    int32_t& line = state->line;
    for (;;) {
        skipToStatement(ctx, text, length, &p, &line);
        if (p >= length) return kEof;
        const int32_t start = p;
        const int32_t startLine = line;
        const bool isFunction = matchKeyword(length, text, &p, "function");
        if (isFunction || matchKeyword(length, text, &p, "define")) {
            *out = FunctionHeaderScan{};
            out->position = start;
            out->line = startLine;
            out->isDefinition = !isFunction;
            out->isPrivate = state->isPrivate;
            out->hidden = state->hidden;
            int32_t status = isFunction ? parseFunctionHeader(ctx, text, length, &p, out)
                                        : readHeaderName(ctx, text, length, &p, &out->nameStart, &out->nameLength,
                                                         kBadDefinition);
            // A malformed header stops the scan: the report names the header's line and the status
            // is returned.
            if (status != kOk) {
                markHeaderFault(ctx, startLine);
                return status;
            }
            skipRestOfStatement(ctx, text, length, &p, &line);
            state->inFunction = true;
            return kOk;
        }
        // After endfunction, strict mode treats statements as outside every function until the
        // next header.
        if (matchKeyword(length, text, &p, "endfunction")) {
            state->inFunction = false;
            skipRestOfStatement(ctx, text, length, &p, &line);
        } else if (matchKeyword(length, text, &p, "include") || matchKeyword(length, text, &p, "includeifexists")) {
            return kIncludeNotPermitted;
        } else if (matchKeyword(length, text, &p, "private")) {
            state->isPrivate = true;
        } else if (matchKeyword(length, text, &p, "public")) {
            state->isPrivate = false;
        } else if (matchKeyword(length, text, &p, "hideimplementation")) {
            state->hidden = true;
        } else if (matchKeyword(length, text, &p, "_pragma")) {
            readPragmaLine(text, length, &p, &line);
            skipRestOfStatement(ctx, text, length, &p, &line);
        } else if (matchKeyword(length, text, &p, "use") || matchKeyword(length, text, &p, "useifexists")) {
            skipRestOfStatement(ctx, text, length, &p, &line);
        } else {
            // Callers that want to go on after this error skip the statement themselves before
            // scanning again.
            if (strict && !state->inFunction) return kExpectedFunHeader;
            skipRestOfStatement(ctx, text, length, &p, &line);
        }
    }
}

// --- reading sources -------------------------------------------------------------

namespace {

// Asks the hooks of one kind for a source; 300 when none has it.
int32_t askHooks(EngineContext* ctx, const SourceRequest& request, const char* name, char* buffer, int32_t size,
                 SourceText* out) {
    // The first hook that delivers the text wins. Each hook is tried with every extension in
    // order, or called once with a null extension when the request has none. A hook's 300 passes
    // to the next extension or hook; any other error stops the search.
    const char* hookName = request.library ? kReadLibHook : kReadFnHook;
    const FunctionTableEntry* entry = nullptr;
    while ((entry = findTableEntry(ctx, hookName, entry, 0, nullptr)) != nullptr) {
        if (entry->function == nullptr) continue;
        auto hook = entryHook<SourceReadHook>(*entry);
        const char* const noExtension[] = {nullptr};
        const char* const* extensions = request.extensions != nullptr ? request.extensions : noExtension;
        int32_t k = 0;
        do {
            int32_t length = 0, firstLine = 1;
            uint8_t sandboxed = 0;
            const int32_t status = hook(ctx, name, extensions[k], request.path, buffer, size, &length, 0, &firstLine,
                                        &sandboxed, entryDataWord(ctx, *entry));
            if (status == kOk) {
                // A delivered length outside 0..size is refused as an overflow. The start offset
                // passed is always 0.
                if (length < 0 || length > size) return kDataOverflow;
                out->length = length;
                out->firstLine = firstLine;
                out->sandboxed = sandboxed != 0;
                return kOk;
            }
            if (status != kFileNotFound) return status;
        } while (extensions[k] != nullptr && extensions[++k] != nullptr);
    }
    return kFileNotFound;
}

// Replaces text[start, end) by "\n_pragma line 0\n", the included text (at
// text + length, includedLength bytes) and "\n_pragma line <line>", so that
// the included text counts its lines from 1 and the rest keeps its own.
int32_t spliceInclude(char* text, int32_t size, int32_t* length, int32_t start, int32_t end, int32_t includedLength,
                      int32_t line, int32_t* resume) {
    static const char kPrefix[] = "\n_pragma line 0\n";
    const int32_t prefixLength = static_cast<int32_t>(sizeof kPrefix - 1);
    char suffix[32];
    const int32_t suffixLength = std::snprintf(suffix, sizeof suffix, "\n_pragma line %d", line);
    const int32_t restLength = *length - end;
    const int64_t total = int64_t{start} + prefixLength + includedLength + suffixLength + restLength;
    // Checked before anything moves, so an overflow leaves the text untouched.
    if (total > size) return kDataOverflow;
    // [start, length + includedLength): statement, rest, included -> included, statement, rest.
    std::rotate(text + start, text + *length, text + *length + includedLength);
    const int32_t statementLength = end - start;
    // The rest moves first, to its final place past room for prefix, included text and suffix;
    // memmove copes with either direction. The included text then shifts up by the prefix length,
    // and prefix and suffix are copied into the gaps.
    std::memmove(text + start + prefixLength + includedLength + suffixLength,
                 text + start + includedLength + statementLength, static_cast<size_t>(restLength));
    std::memmove(text + start + prefixLength, text + start, static_cast<size_t>(includedLength));
    std::memcpy(text + start, kPrefix, static_cast<size_t>(prefixLength));
    std::memcpy(text + start + prefixLength + includedLength, suffix, static_cast<size_t>(suffixLength));
    *length = static_cast<int32_t>(total);
    *resume = start + prefixLength + includedLength + suffixLength;
    return kOk;
}

// Each include statement is replaced in place by the text it names, so the buffer ends as one flat
// text. The statement's terminator stays with the rest. line follows the outer text and is handed
// to spliceInclude so the rest keeps its numbering.
int32_t processIncludes(EngineContext* ctx, const SourceRequest& request, const char* name, int32_t nameLength,
                        char* buffer, int32_t size, SourceText* out) {
    int32_t position = 0;
    int32_t line = out->firstLine;
    while (position < out->length) {
        skipToStatement(ctx, buffer, out->length, &position, &line);
        if (position >= out->length) break;
        const int32_t start = position;
        const bool ifExists = matchKeyword(out->length, buffer, &position, "includeifexists");
        if (!ifExists && !matchKeyword(out->length, buffer, &position, "include")) {
            skipRestOfStatement(ctx, buffer, out->length, &position, &line);
            continue;
        }
        skipSpaces(buffer, out->length, &position);
        const int32_t includedStart = position;
        int32_t n = 0;
        while (position + n < out->length && isIdentifierChar(buffer[position + n])) ++n;
        position += n;
        skipSpaces(buffer, out->length, &position);
        // Errors here and for depth report the name of the source being read, not the included
        // one.
        if (n == 0 || !atStatementEnd(buffer, out->length, position))
            return raiseNamed(ctx, kIncludeSyntax, name, nameLength);
        // Each nesting level lowers the depth, and a text read at depth 0 may not include. A
        // library read at depth 4 therefore allows four levels.
        if (request.includeDepth == 0) return raiseNamed(ctx, kIncludeDepth, name, nameLength);
        // The nested request keeps extensions, hook kind, path and conversion; `includeifexists`
        // makes it quiet.
        SourceRequest nested = request;
        nested.name = buffer + includedStart;
        nested.length = n;
        nested.includeDepth = request.includeDepth - 1;
        nested.quiet = ifExists;
        SourceText included;
        // The included text is read just after the current text.
        int32_t status = readSourceText(ctx, nested, buffer + out->length, size - out->length, &included);
        if (status != kOk) {
            // A missing source under includeifexists is spliced as empty text, so the statement
            // still disappears. Any other failure ends the read.
            if (!(ifExists && isMissingSource(status))) return status;
            included = SourceText{};
        }
        // One sandboxed included text makes the whole text sandboxed.
        out->sandboxed = out->sandboxed || included.sandboxed;
        int32_t resume = 0;
        status = spliceInclude(buffer, size, &out->length, start, position, included.length, line, &resume);
        if (status != kOk) return status;
        position = resume;
    }
    return kOk;
}

// A source name must be a plain identifier: no path separators, no "..".
bool isPlainSourceName(const char* name, int32_t length) {
    // Only 1 to 32 identifier characters pass. Names with separators or dots never reach a hook
    // and count as not found.
    if (length <= 0 || length > kMaxLibraryName) return false;
    for (int32_t i = 0; i < length; ++i)
        if (!isIdentifierChar(name[i])) return false;
    return true;
}

}  // namespace

int32_t readSourceText(EngineContext* ctx, const SourceRequest& request, char* buffer, int32_t size,
                       SourceText* out) {
    *out = SourceText{};
    // A negative request length means the name is zero-terminated.
    int32_t length = request.length < 0 ? static_cast<int32_t>(std::strlen(request.name)) : request.length;
    const int32_t missing = request.library ? kLibNotFound : kSrcNotFound;
    // The hooks receive a zero-terminated copy of at most 32 characters.
    char name[kMaxLibraryName + 1] = {};
    int32_t status = kFileNotFound;
    if (isPlainSourceName(request.name, length)) {
        std::memcpy(name, request.name, static_cast<size_t>(length));
        status = askHooks(ctx, request, name, buffer, size, out);
    }
    if (status == kFileNotFound) {
        // The report shows at most 255 characters of the name. Quiet requests only return the
        // code.
        if (!request.quiet) raiseNamed(ctx, missing, request.name, length > 255 ? 255 : length);
        return missing;
    }
    if (status != kOk) return status;
    if (out->length > 0) {
        // When includes are processed, a final line break is added if missing, so the last
        // statement ends before anything spliced after it. This needs one free byte.
        if (request.includeDepth >= 0 && !isLineBreak(buffer[out->length - 1])) {
            if (out->length >= size) return kDataOverflow;
            buffer[out->length++] = '\n';
        }
        // bomTest returns how many leading bytes form a byte-order mark. Those bytes are cut
        // before conversion and include processing.
        if (ctx->bomTest != nullptr) {
            int32_t mark = ctx->bomTest(reinterpret_cast<const uint8_t*>(buffer), out->length);
            if (mark > 0 && mark <= out->length) {
                std::memmove(buffer, buffer + mark, static_cast<size_t>(out->length - mark));
                out->length -= mark;
            }
        }
        if (request.convert) {
            // Only the first "+convertcharset" entry converts, in place, with the whole buffer as
            // room. Without that hook the text stays as read.
            const FunctionTableEntry* entry = findTableEntry(ctx, kConvertHook, nullptr, 0, nullptr);
            if (entry != nullptr && entry->function != nullptr) {
                using ConvertHook = int32_t (*)(EngineContext*, uint8_t*, int32_t, int32_t*, intptr_t);
                status = entryHook<ConvertHook>(*entry)(ctx, reinterpret_cast<uint8_t*>(buffer), size, &out->length,
                                                        entryDataWord(ctx, *entry));
                if (status != kOk) return status;
            }
        }
    }
    // Includes are handled last, on the converted text. A negative depth skips them.
    if (request.includeDepth >= 0) return processIncludes(ctx, request, name, length, buffer, size, out);
    return kOk;
}

// --- use statements ----------------------------------------------------------------

namespace {

// A region of free memory that does not overlap text[0, length).
void freeRegionAvoiding(EngineContext* ctx, const char* text, int32_t length, char** start, int32_t* bytes) {
    // The probe read for `useifexists` goes here, so it must not overwrite the text still being
    // scanned. Free space is looked for above the data top and above the descriptor top.
    struct Range {
        char* begin;
        char* end;
    };
    Range ranges[3] = {
        {reinterpret_cast<char*>(ctx->dataCells() + ctx->dataTop), reinterpret_cast<char*>(ctx->dataCells() + ctx->dataCapacity)},
        {reinterpret_cast<char*>(ctx->descriptorWords() + ctx->descTop),
         reinterpret_cast<char*>(ctx->descriptorWords() + ctx->descCapacity)},
        {nullptr, nullptr}};
    // A range that holds the text splits around it.
    const char* textEnd = text + length;
    // A free range that holds the text is cut into the part below it and the part above it; the
    // part above goes to the third slot.
    for (int32_t r = 0; r < 2; ++r) {
        if (textEnd <= ranges[r].begin || text >= ranges[r].end) continue;
        Range below{ranges[r].begin, const_cast<char*>(text)};
        Range above{const_cast<char*>(textEnd), ranges[r].end};
        if (below.end < below.begin) below.end = below.begin;
        if (above.begin > above.end) above.begin = above.end;
        ranges[r] = below;
        ranges[2] = above;
    }
    *start = nullptr;
    *bytes = 0;
    // The largest range wins, capped at 0x7FFFFFF0 bytes. When none has room, start stays null
    // with 0 bytes.
    for (const Range& r : ranges) {
        const int64_t n = r.end - r.begin;
        if (n > *bytes) {
            *start = r.begin;
            *bytes = static_cast<int32_t>(n > 0x7FFFFFF0 ? 0x7FFFFFF0 : n);
        }
    }
}

bool libraryNameBeginsWithCli(EngineContext* ctx, int32_t library) {
    const FunctionEntry* e = functionEntryAt(ctx, library);
    const char* text = nullptr;
    int32_t length = 0;
    // An index outside the table, or a name that cannot be fetched, gives false.
    if (e == nullptr || getSymbolName(ctx, e->word1, &text, &length) != kOk) return false;
    return length >= 4 && std::memcmp(text, kCommandLibraryPrefix, 4) == 0;
}

// Removes the code of every function of a library.
void discardLibraryCode(EngineContext* ctx, int32_t library) {
    // Entry 0 is skipped. A function entry has word 0 below 0, and each one of this library with
    // code (word 2 above 0) loses it.
    for (int32_t i = 1; i < ctx->entryCount; ++i) {
        const FunctionEntry& e = functionEntryTable(ctx)[i];
        if (e.kind < 0 && entryLibrary(e) == library && e.word2 > 0) discardFunctionCode(i, ctx);
    }
}

int32_t useOneLibrary(EngineContext* ctx, int32_t library, const char* text, int32_t length, const char* name,
                      int32_t nameLength, bool ifExists, bool reload) {
    // For `useifexists` the source is read once only to see whether it exists. When it is missing
    // nothing is recorded, not even a library entry; other read failures still lead to the use.
    if (ifExists) {
        char* scratch = nullptr;
        int32_t bytes = 0;
        freeRegionAvoiding(ctx, text, length, &scratch, &bytes);
        SourceRequest probe;
        probe.name = name;
        probe.length = nameLength;
        LibraryExtensions extensions(ctx);
        probe.extensions = extensions.list;
        probe.library = true;
        probe.quiet = true;
        SourceText found;
        const int32_t status = readSourceText(ctx, probe, scratch, bytes, &found);
        if (isMissingSource(status)) return kOk;
    }
    int32_t used = 0;
    // A new library entry gets word 2 at -1, so declareLibraryFunctions will read it. A library
    // that names itself is ignored.
    int32_t status = findOrCreateLibrary(name, nameLength, ctx, false, &used);
    if (status != kOk) return status;
    if (used == library) return kOk;
    status = addLibraryUse(ctx, library, used);
    if (status != kOk) return status;
    // With reload, the used library loses its compiled code and is marked unread, so its source is
    // read and declared anew. "_cli" libraries are left alone.
    if (reload && !libraryNameBeginsWithCli(ctx, used)) {
        discardLibraryCode(ctx, used);
        functionEntryTable(ctx)[used].word2 = -1;
    }
    return kOk;
}

}  // namespace

int32_t processUseStatements(EngineContext* ctx, int32_t library, const char* text, int32_t length, bool reload,
                             const char* fileName) {
    // The use record with the file name is set up before any statement is read.
    if (fileName != nullptr && fileName[0] != '\0') {
        int32_t status = ensureUseRecord(ctx, library, fileName);
        if (status != kOk) return status;
    }
    int32_t position = 0;
    int32_t line = 1;
    while (position < length) {
        skipToStatement(ctx, text, length, &position, &line);
        if (position >= length) break;
        const bool ifExists = matchKeyword(length, text, &position, "useifexists");
        if (!ifExists && !matchKeyword(length, text, &position, "use")) {
            skipRestOfStatement(ctx, text, length, &position, &line);
            continue;
        }
        // Names form a comma list: "use a, b" uses a, then b. A missing name, or anything but a
        // comma or statement end after a name, is a bad library name. Libraries used before the
        // error stay in the list.
        for (;;) {
            skipSpaces(text, length, &position);
            const int32_t n = identifierLength(text, length, position);
            if (n == 0) return kBadLibName;
            const int32_t nameStart = position;
            position += n;
            skipSpaces(text, length, &position);
            const bool more = position < length && text[position] == ',';
            if (!more && !atStatementEnd(text, length, position)) return kBadLibName;
            int32_t status = useOneLibrary(ctx, library, text, length, text + nameStart, n, ifExists, reload);
            if (status != kOk) return status;
            if (!more) break;
            ++position;
        }
    }
    FunctionEntry* lib = functionEntryAt(ctx, library);
    // After all statements the library counts as loaded: word 2 goes from -1 to 0, and a
    // use-record position is kept.
    if (lib != nullptr && lib->kind == kEntryLibrary && lib->word2 == -1) lib->word2 = 0;
    return kOk;
}

// --- declaring ---------------------------------------------------------------------

namespace {

// Declares every function of a library text; 219 (strict mode) is kept and
// returned after the whole text was scanned.
int32_t declareTextFunctions(EngineContext* ctx, int32_t library, const char* text, int32_t length,
                             int32_t firstLine, bool strict, bool sandboxed, int32_t adoptLibrary) {
    HeaderScanState state;
    state.line = firstLine;
    int32_t outside = kOk;
    for (;;) {
        FunctionHeaderScan header;
        int32_t status = scanFunctionHeader(ctx, text, length, &state, strict, &header);
        if (status == kEof) break;
        // In strict mode a statement outside every function is remembered and skipped, and
        // declaring goes on. Any other error stops at once.
        if (status == kExpectedFunHeader) {
            outside = status;
            skipRestOfStatement(ctx, text, length, &state.position, &state.line);
            continue;
        }
        if (status != kOk) return status;
        const int32_t before = ctx->entryCount;
        int32_t index = 0;
        status = declareFunction(ctx, text + header.nameStart, header.nameLength, text + header.qualifierStart,
                                 header.qualifierLength, library, header.isPrivate, sandboxed, header.hidden,
                                 adoptLibrary, &index);
        if (status != kOk) return status;
        // Only a newly appended entry gets 0 (compiled on first use). A function already known
        // keeps its code position or pending state.
        if (ctx->entryCount > before) functionEntryTable(ctx)[index].word2 = 0;
    }
    return outside;
}

}  // namespace

int32_t declareLibraryFunctions(int32_t length, EngineContext* ctx, int32_t library, const char* text,
                                const char* fileName, int32_t firstLine, bool reload, bool strict, bool sandboxed) {
    // The main text's `use` statements run first and may add library entries at -1 for the loop
    // below.
    int32_t status = processUseStatements(ctx, library, text, length, reload, fileName);
    if (status != kOk) return status;
    status = declareTextFunctions(ctx, library, text, length, firstLine, strict, sandboxed, -1);
    // A 219 from the main text becomes the result but does not stop loading the libraries it
    // needs.
    if (status != kOk && status != kExpectedFunHeader) return status;
    int32_t result = status;
    // Every library still needed is read once, in the order it became needed.
    for (;;) {
        // Each pass takes the lowest-index entry still at -1. Entries are appended, so libraries,
        // including ones added by libraries read here, are read in the order they became needed.
        int32_t next = -1;
        for (int32_t i = 1; i < ctx->entryCount && next < 0; ++i) {
            const FunctionEntry& e = functionEntryTable(ctx)[i];
            if (e.kind == kEntryLibrary && e.word2 == -1) next = i;
        }
        if (next < 0) return result;
        FunctionEntry& lib = functionEntryTable(ctx)[next];
        const char* name = nullptr;
        int32_t nameLength = 0;
        getSymbolName(ctx, lib.word1, &name, &nameLength);
        char nameCopy[kMaxLibraryName + 1] = {};
        std::memcpy(nameCopy, name, static_cast<size_t>(nameLength < kMaxLibraryName ? nameLength : kMaxLibraryName));
        // Half the free data stack holds the source. After the read it is shrunk to the text, and
        // it is popped at the end of each pass.
        ScratchText scratch(ctx, 2);
        if (scratch.data() == nullptr) return kDataOverflow;
        SourceRequest request;
        request.name = nameCopy;
        request.length = static_cast<int32_t>(std::strlen(nameCopy));
        LibraryExtensions extensions(ctx);
        request.extensions = extensions.list;
        request.library = true;
        request.includeDepth = kLibraryIncludeDepth;
        request.convert = true;
        SourceText source;
        status = readSourceText(ctx, request, scratch.data(), scratch.size(), &source);
        // A library that cannot be read is marked loaded so it is not picked again. Its error
        // becomes the result, and the other libraries are still read.
        if (status != kOk) {
            functionEntryTable(ctx)[next].word2 = 0;
            result = status;
            continue;
        }
        scratch.shrink(source.length);
        status = processUseStatements(ctx, next, scratch.data(), source.length, false, nullptr);
        if (status == kOk) {
            // When the main library uses this one, the main library is passed as adoptLibrary, so
            // declareFunction may move a public function first declared there to this library.
            const int32_t adopt = isLibraryUsed(ctx, library, next) ? library : -1;
            status = declareTextFunctions(ctx, next, scratch.data(), source.length, source.firstLine, false,
                                          source.sandboxed, adopt);
        }
        FunctionEntry& loaded = functionEntryTable(ctx)[next];
        // Marks the library loaded even when its use statements failed before doing so. An error
        // from either step becomes the result, and the loop goes on.
        if (loaded.word2 == -1) loaded.word2 = 0;
        if (status != kOk) result = status;
    }
}

// --- function sources -----------------------------------------------------------------

int32_t getFunctionSource(int32_t index, EngineContext* ctx, char* buffer, int32_t size, int32_t* length,
                          int32_t* line) {
    const FunctionEntry* e = functionEntryAt(ctx, index);
    // The entry must be a function entry (word 0 below 0).
    if (e == nullptr || e->kind >= 0) return kUndefFunOrVar;
    const FunctionEntry entry = *e;
    const char* name = nullptr;
    int32_t nameLength = 0;
    const int32_t library = entryLibrary(entry);
    SourceRequest request;
    SourceText source;
    LibraryExtensions extensions(ctx);
    // Library 0 marks a stand-alone function. Its file is named after the function and read
    // through "+readfn" with ".m", without includes or conversion, and the whole file is returned.
    if (library == 0) {
        getSymbolName(ctx, entry.kind, &name, &nameLength);
        request.name = name;
        request.length = nameLength;
        request.extensions = kFunctionFileExtensions;
        int32_t status = readSourceText(ctx, request, buffer, size, &source);
        if (status != kOk) return status;
        *length = source.length;
        *line = source.firstLine;
        return kOk;
    }
    // Otherwise the whole library is read again, with its use record's file name as path, and
    // scanned for the header whose name and qualifier ids equal the entry's words 0 and 3.
    const FunctionEntry* lib = functionEntryAt(ctx, library);
    if (lib == nullptr || lib->kind != kEntryLibrary) return kSrcNotFound;
    getSymbolName(ctx, lib->word1, &name, &nameLength);
    char libraryName[kMaxLibraryName + 1] = {};
    std::memcpy(libraryName, name, static_cast<size_t>(nameLength < kMaxLibraryName ? nameLength : kMaxLibraryName));
    request.name = libraryName;
    request.length = static_cast<int32_t>(std::strlen(libraryName));
    request.extensions = extensions.list;
    request.library = true;
    request.path = libraryFileName(ctx, library);
    request.includeDepth = kLibraryIncludeDepth;
    request.convert = true;
    int32_t status = readSourceText(ctx, request, buffer, size, &source);
    if (status != kOk) return status;
    HeaderScanState state;
    state.line = source.firstLine;
    for (;;) {
        FunctionHeaderScan header;
        status = scanFunctionHeader(ctx, buffer, source.length, &state, true, &header);
        // Statements outside functions are skipped. Running out of headers means the source lacks
        // this function.
        if (status == kExpectedFunHeader) {
            skipRestOfStatement(ctx, buffer, source.length, &state.position, &state.line);
            continue;
        }
        if (status != kOk) return status == kEof ? kSrcNotFound : status;
        const int32_t nameId = findSymbol(ctx, buffer + header.nameStart, header.nameLength);
        const int32_t qualifierId =
            header.qualifierLength > 0 ? findSymbol(ctx, buffer + header.qualifierStart, header.qualifierLength) : 0;
        if (nameId != entry.kind || qualifierId != entry.word3) continue;
        *length = source.length - header.position;
        std::memmove(buffer, buffer + header.position, static_cast<size_t>(*length));
        *line = header.line;
        return kOk;
    }
}

// --- compiling -----------------------------------------------------------------------

namespace {

int32_t raiseForFunction(EngineContext* ctx, int32_t code, int32_t index) {
    const FunctionEntry* e = functionEntryAt(ctx, index);
    // Reports with the function's name id, or 0 for an index outside the table.
    return raiseErrorByCode(ctx, code, -1, e != nullptr ? e->kind : 0, -1, nullptr);
}

int32_t raiseUndefinedFunction(EngineContext* ctx, int32_t index) {
    const FunctionEntry* e = functionEntryAt(ctx, index);
    const char* name = nullptr;
    int32_t length = 0;
    char buffer[kMaxLibraryName + 1] = {};
    // The name is copied zero-terminated and cut to 32 characters; it stays empty when it cannot
    // be fetched.
    if (e != nullptr && getSymbolName(ctx, e->kind, &name, &length) == kOk)
        std::memcpy(buffer, name, static_cast<size_t>(length < kMaxLibraryName ? length : kMaxLibraryName));
    return raiseErrorByCode(ctx, kUndefFunOrVar, -1, 0, -1, buffer);
}

// Compiles text into code memory at the code top for entry `index`.
int32_t compileIntoCodeMemory(EngineContext* ctx, int32_t index, const char* text, int32_t length, int32_t line) {
    // The table is grown when within four entries of full; that result is not checked.
    if (ctx->entryCount + 4 >= ctx->entryCapacity) growFunctionTable(ctx);
    // Worked: a code top of 1001 units gives top 1004. The identifier area's bytes are counted in
    // 16-bit units, rounded up. With 20000 free units, 8192 are kept and 11808 may be used; with
    // 1000 free, 500 are kept and 500 used. Fewer than 16 usable units is a code overflow.
    const int32_t top = (ctx->nextCode + 3) & ~3;
    const int64_t identifiers = ctx->codeUnits - (ctx->symbolAreaBytes() + 1) / 2;
    const int64_t freeUnits = identifiers - top - 1;
    // Names interned while compiling need room below the identifier area.
    const int64_t keep = std::min<int64_t>(freeUnits / 2, 8192);
    const int64_t capacity = std::min<int64_t>(freeUnits - keep, 0x7FFFFFF0);
    if (capacity < 16) return kCodeOverflow;
    const FunctionEntry entry = functionEntryTable(ctx)[index];
    CompileRequest request;
    request.scope = entryLibrary(entry);
    request.text = text;
    request.length = length;
    request.startLine = line;
    request.code = ctx->code() + top;
    request.capacity = static_cast<int32_t>(capacity);
    request.functionIndex = index;
    request.stopAtNextFunction = true;
    request.libraryCode = true;
    // While compileFunction runs, the whole reserved space counts as used. On failure the old top
    // comes back, so nothing of the attempt is kept.
    const int32_t savedTop = ctx->nextCode;
    ctx->nextCode = static_cast<int32_t>(top + capacity);
    // Errors raised while compiling name this entry.
    ctx->errorFunction = index;
    CompileResult result;
    const int32_t status = compileFunction(ctx, request, &result);
    if (status != kOk) {
        ctx->nextCode = savedTop;
        return status;
    }
    uint16_t* header = ctx->code() + top;
    const uint32_t bits = static_cast<uint32_t>(entry.word1);
    // The entry's sandboxed and hidden bits are carried into the first unit of the compiled code.
    if (bits & kEntrySandboxed) header[0] |= kFunctionEntryBit30;
    if (bits & kEntryHidden) header[0] |= kFunctionEntryBit29;
    // The entry now points at its code, and the top moves to the code's end rounded up to 4 units:
    // 37 units at 1004 leave the top at 1044.
    functionEntryTable(ctx)[index].word2 = top;
    ctx->nextCode = top + ((result.length + 3) & ~3);
    return kOk;
}

}  // namespace

int32_t compileFunctionEntry(EngineContext* ctx, const FunctionSourceRequest& request) {
    FunctionEntry* e = functionEntryAt(ctx, request.index);
    if (e == nullptr || e->kind >= 0) return kUndefFunOrVar;
    // A function that already has code is an error. Otherwise its state becomes 0 before
    // compiling, so after a failure it waits for first use rather than staying pending.
    if (e->word2 > 0) return raiseForFunction(ctx, kFunAlreadyDefined, request.index);
    e->word2 = 0;
    // Given text is compiled directly; otherwise the source is fetched into half the free data
    // stack.
    if (request.text != nullptr) return compileIntoCodeMemory(ctx, request.index, request.text, request.length,
                                                              request.line);
    ScratchText scratch(ctx, 2);
    if (scratch.data() == nullptr) return kStackOverflow;
    int32_t length = 0, line = 1;
    int32_t status = getFunctionSource(request.index, ctx, scratch.data(), scratch.size(), &length, &line);
    // A source that cannot be found is reported as an undefined function, and one too big for the
    // scratch becomes a stack overflow.
    if (status == kSrcNotFound || status == kLibNotFound) return raiseUndefinedFunction(ctx, request.index);
    if (status == kDataOverflow) return kStackOverflow;
    if (status != kOk) return status;
    // The scratch keeps only the source, freeing the rest of the data stack for compiling.
    scratch.shrink(length);
    return compileIntoCodeMemory(ctx, request.index, scratch.data(), length, line);
}

int32_t compilePendingFunctions(EngineContext* ctx) {
    bool missing = false;
    for (int32_t i = 1; i < ctx->entryCount; ++i) {
        FunctionEntry& e = functionEntryTable(ctx)[i];
        // Pending entries have word 2 at -1. Each becomes 0 before its source is fetched, so one
        // that fails is not picked again.
        if (e.kind >= 0 || e.word2 != -1) continue;
        e.word2 = 0;
        ScratchText scratch(ctx, 2);
        if (scratch.data() == nullptr) return kDataOverflow;
        int32_t length = 0, line = 1;
        int32_t status = getFunctionSource(i, ctx, scratch.data(), scratch.size(), &length, &line);
        // A missing source is raised as function not found and remembered, and the loop goes on;
        // any other error stops it.
        if (isMissingSource(status)) {
            raiseForFunction(ctx, kFunNotFound, i);
            missing = true;
            continue;
        }
        if (status != kOk) return status;
        scratch.shrink(length);
        status = compileIntoCodeMemory(ctx, i, scratch.data(), length, line);
        if (status != kOk) return status;
        // The scan then restarts from entry 1, so pending entries below this index are found too.
        i = 0;  // compiling may have made other functions wanted
    }
    // A missing source turns into kFunNotFound only after every other pending function was tried.
    return missing ? kFunNotFound : kOk;
}

int32_t ensureFunctionCompiled(EngineContext* ctx, int32_t index) {
    const FunctionEntry* e = functionEntryAt(ctx, index);
    // An entry that is not a function, or that still has no code after compiling, gives kUndefFun.
    if (e == nullptr || e->kind >= 0) return kUndefFun;
    if (e->word2 > 0) return kOk;
    FunctionSourceRequest request;
    request.index = index;
    const int32_t status = compileFunctionEntry(ctx, request);
    if (status != kOk) return status;
    return functionEntryTable(ctx)[index].word2 > 0 ? kOk : kUndefFun;
}

int32_t compileLibraryText(const LibraryText& request, EngineContext* ctx, const char* fileName) {
    // A negative length compiles only the pending functions.
    if (request.length < 0) return compilePendingFunctions(ctx);
    // Declaring reloads the used libraries. A 219 or a missing library does not stop compiling the
    // text.
    int32_t declared = declareLibraryFunctions(request.length, ctx, request.library, request.text, fileName,
                                               request.firstLine, true, request.strict, request.sandboxed);
    if (declared != kOk && declared != kExpectedFunHeader && !isMissingSource(declared)) return declared;
    HeaderScanState state;
    state.line = request.firstLine;
    for (;;) {
        FunctionHeaderScan header;
        // A second pass over the same text declares each header again, which yields its entry, and
        // compiles it at once.
        int32_t status = scanFunctionHeader(ctx, request.text, request.length, &state, false, &header);
        if (status == kEof) break;
        if (status != kOk) return status;
        int32_t index = 0;
        status = declareFunction(ctx, request.text + header.nameStart, header.nameLength,
                                 request.text + header.qualifierStart, header.qualifierLength, request.library,
                                 header.isPrivate, request.sandboxed, header.hidden, -1, &index);
        if (status != kOk) return status;
        FunctionEntry& e = functionEntryTable(ctx)[index];
        // The sandboxed bit follows this request, set or cleared, before the old code is discarded
        // and the function recompiled.
        if (request.sandboxed) e.word1 = static_cast<int32_t>(static_cast<uint32_t>(e.word1) | kEntrySandboxed);
        else e.word1 = static_cast<int32_t>(static_cast<uint32_t>(e.word1) & ~kEntrySandboxed);
        discardFunctionCode(index, ctx);
        FunctionSourceRequest compile;
        compile.index = index;
        // The text runs from the header to the end of the whole text; compilation stops at the
        // next function.
        compile.text = request.text + header.position;
        compile.length = request.length - header.position;
        compile.line = header.line;
        status = compileFunctionEntry(ctx, compile);
        if (status != kOk) return status;
    }
    // Whatever became pending is compiled last. Its error comes first, then a missing-library
    // error from declaring, while 219 counts as success.
    const int32_t pending = compilePendingFunctions(ctx);
    if (pending != kOk) return pending;
    return declared == kExpectedFunHeader ? kOk : declared;
}

}  // namespace kvx
