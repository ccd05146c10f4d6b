// The statement readers of the application compiler: one reader per HX
// keyword, each checking its validity rules and appending its record to
// the instance's section of the record stream.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/block.h"
#include "app/runtime/hx_lexer.h"

namespace kvx {

// An enable or checkmark expression of a menu, import or export entry.
struct EntryExpressions {
    int32_t code = 0;  // 24 menu, 19 import, 20 export
    std::string enable;
    std::string checkmark;
};

// The state of one compilation.
struct HxCompileState {
    AppBlockHeader** holder = nullptr;
    HxLexer lex;
    int32_t sectionStart = 0;  // stream position of record 1
    int32_t id = -1;           // the instance, once created
    int32_t library = -1;      // the instance's library, once made
    bool implicitVariables = false;
    bool dropDataStatement = false;  // data was handed over
    // The figure whose handlers may follow.
    bool figureOpen = false;
    uint32_t figureSlots = 0;  // handlers without an object id declared in it
    int32_t figureHandlers = 0;
    bool figHandler = false;
    // Once-per-application handlers: input, output, idle, keydown for any key.
    uint32_t applicationOnce = 0;
    // Menus.
    bool inMenu = false;
    bool inSubmenu = false;
    bool plainMenuSeen = false;
    bool beginMenuSeen = false;
    int32_t lastEntryCode = 0;
    uint32_t entryCodesSeen = 0;
    // Defines and languages.
    int32_t autoCounter = 0;
    std::vector<std::pair<std::string, int32_t>> defines;
    std::vector<std::pair<std::string, int32_t>> languages;  // tag key, record offset
    // The function block: offset in the text, length (-1 none), first line.
    int32_t functionOffset = 0;
    int32_t functionLength = -1;
    int32_t functionLine = 0;
    bool keepFirstBlock = false;   // text from the source hooks: the first block is kept, else the last
    bool libraryFallback = false;  // "function" without a block before any instance
    std::vector<EntryExpressions> entries;

    AppBlockHeader* block() const { return *holder; }
};

// Reads one statement at the lexer's position (separators already
// skipped); 0 or an error code.
int32_t readStatement(HxCompileState& st);

// Record writing into region 2: each checks the room left (10006).
int32_t beginRecord(HxCompileState& st, int32_t code, int32_t* pos);
int32_t appendWord(HxCompileState& st, int32_t word);
int32_t appendString(HxCompileState& st, std::string_view text);
void endRecord(HxCompileState& st, int32_t pos);

// The instance and its library, made on first need.
int32_t ensureInstance(HxCompileState& st);
int32_t ensureLibrary(HxCompileState& st);

}  // namespace kvx
