// The engine context: the whole state of one KVX engine, laid out at the
// start of a memory block that the host owns. The header below is followed
// by the areas (data stack, variable heap, descriptor stack, code memory).
//
// Every reference from the header into the block is kept as a byte offset
// from the context itself, so the block can be saved, moved or grown as a
// unit. Pointers handed out by the accessors stay valid only until the next
// operation that may move the block.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/context/status.h"
#include "engine/services/function_table.h"

namespace kvx {

struct EngineApi;  // the engine service table handed to extension libraries

// Host callbacks.
using ClockCallback = double (*)(void* stamp, int cpuTime, int reset, void* user);
using CancelCallback = bool (*)(void* user);
using YieldCallback = bool (*)(void* user);
using EventCallback = void (*)(EngineContext*, void* argument);
using EventPosterMapper = EngineContext* (*)(void* cookie);
using ByteOrderMarkTest = int32_t (*)(const uint8_t* bytes, int32_t length);
using TextDecoder = int32_t (*)(const uint8_t* bytes, char16_t* out, int32_t* position, int32_t count);
using TextEncoder = int32_t (*)(const char16_t* text, int32_t units, uint8_t* out, int32_t* position,
                                int32_t capacity);
using CompilerListener = void (*)(EngineContext*, void* user);

// The random generator's state: current generator id and its four words.
struct RandomState {
    int32_t type;
    uint32_t word[4];
};
static_assert(sizeof(RandomState) == 20, "random state layout");

struct PostedEvent {
    EventCallback callback;
    void* argument;
};

// The interpreter's program counter.
struct CodeLocation {
    int32_t segment;
    uint8_t nested;  // nested-run flag
    uint8_t pad[3];
    int32_t offset;
};

constexpr int32_t kContextHeaderBytes = 1360;
// Free blocks of up to this many payload cells are kept on lists by size.
constexpr int32_t kHeapListedCells = 32;
constexpr int32_t kMinimumBlockBytes = 7504;
constexpr int32_t kEventQueueSlots = 16;
constexpr int32_t kTaskRecordBytes = 192;
constexpr int32_t kBaseFrameWords = 166;

struct EngineContext {
    // Service table for extension libraries: one shared read-only table.
    const EngineApi* api;

    // Descriptor stack (32-bit words); call frames live inside it.
    int64_t descOffset;
    int32_t descCapacity;
    int32_t descTop;
    int32_t frameIndex;  // -1: none

    // Data stack (8-byte cells).
    int32_t dataCapacity;
    int64_t dataOffset;
    int32_t dataTop;

    // Variable heap (8-byte cells).
    int32_t heapCells;
    int64_t heapOffset;

    // Code memory (16-bit units): function entries, compiled code, and the
    // identifier area growing downward from its end.
    int64_t codeOffset;
    int32_t codeUnits;
    int32_t entryCapacity;
    int32_t entryCount;
    int32_t nextCode;
    int32_t symbolBytesNegated;
    int32_t spare[2];

    // Registered built-in tables, in search order.
    int64_t tablesOffset;
    int32_t tableCount;
    int32_t currentClassId;
    void* hostData;
    uint8_t copyTables;
    uint8_t pad0[3];
    int32_t copiedCount;
    int64_t copiedOffset;

    // Named memory blocks.
    int64_t namedBlocksOffset;
    int32_t namedBlockCells;
    int32_t pad1;

    // Compiler notification hook.
    CompilerListener compilerListener;
    void* compilerListenerUser;

    // Host clock.
    ClockCallback clock;
    void* clockStamps;
    int32_t clockStampSize;
    int32_t pad2;
    void* clockUser;

    // Event poster and the queue of posted events.
    EventPosterMapper eventPosterMapper;
    void* eventPosterCookie;
    PostedEvent events[kEventQueueSlots];
    int32_t eventCount;
    int32_t pad3;

    // Main task registers while another task runs; task list.
    alignas(8) uint8_t mainTask[kTaskRecordBytes];
    int32_t currentTask;  // heap index of its record, 0 = the main task
    int32_t taskListHead;
    int32_t taskWord;     // 1 at creation, kept by snapshots
    int32_t pad4;

    // Time slicing.
    double sliceSeconds;
    YieldCallback yieldTest;
    void* yieldUser;

    int32_t snapshotWords[3];

    // Lexer state: three 8-byte strings.
    char lexerState[3][8];

    RandomState random;

    CodeLocation location;
    uint8_t running;
    uint8_t pad5[3];

    // Error state.
    int32_t errorCode;
    int32_t errorFunction;  // -1 none, -2 an inline function
    int32_t errorLine;      // -1 unknown
    uint8_t throwAsCaller;
    char throwerName[32];
    uint8_t pad6[3];
    int32_t lastErrorRecord;
    int32_t currentErrorRecord;

    // Compiler options.
    uint8_t compilerOption[2];
    uint8_t optimisationLevel;
    uint8_t discardAssertions;
    uint8_t compilerOption2;
    // Set by a host that runs a file: an error in a statement of the
    // command text is reported at its line (else the base workspace's).
    uint8_t commandTextLines;
    uint8_t pad7[2];

    // Cancel test.
    CancelCallback cancelTest;
    void* cancelUser;

    // Host text codecs.
    ByteOrderMarkTest bomTest;
    TextDecoder decoder;
    TextEncoder encoder;

    // Display settings.
    int32_t displayDigits;
    char displayStyle;
    char imaginaryUnit;
    uint8_t displayLoose;
    uint8_t pad8;

    int32_t hostWords[2];

    // Streams and redirection.
    int32_t firstHostDescriptor;
    int32_t stdoutStream;
    int32_t stderrStream;
    uint16_t copyFlags;
    uint16_t pad9;

    // Capture buffer for output to descriptor 6 (host memory).
    char* captureBuffer;
    int32_t captureCapacity;
    int32_t capturePosition;

    // File extensions of library sources and help.
    const char* libraryExtension;
    const char* helpExtension;

    // Interned names used by built-ins that take them as named arguments.
    int32_t idDim, idFd, idId, idTol, idType, idSubs, idThrowAsCaller;

    int32_t debugger[12];

    // Line-mode reads: 1 + the descriptor whose last line ended at a CR, so
    // that a LF right after it is taken as part of that line end; 0: none.
    int32_t pendingCrStream;
    // Reads: the bytes of a character taken from a stream but not delivered
    // (one that a line's length limit had no room for, or the start of one
    // when the stream had nothing more yet), handed out first by the next
    // read of that stream; stream 1 + the descriptor, 0 for a free row.
    struct HeldBackBytes {
        int32_t stream;
        int32_t count;
        uint8_t bytes[8];
    } heldBack[4];
    // Variable heap: cell index of a block boundary below which every block
    // is in use, where first-fit searches may start. Only a search aid: a
    // search that fails from it starts again from cell 0.
    int32_t heapSearchStart;
    // Variable heap: for each payload size 1..kHeapListedCells, the header
    // cell of the last freed block of that size (-1: none), each listed
    // block linking to the one freed before it. Another search aid: an
    // entry is checked before it is used, and merging free blocks empties
    // every list.
    int32_t heapFreeHeads[kHeapListedCells];
    // Variable heap: 1 + the header cell of the free block kept directly
    // below a record that grows at its front (0: none). A search aid too:
    // merging free blocks forgets it.
    int32_t heapFrontRoom;
    // Variable heap: a block boundary above the search start, past the free
    // blocks that recent searches found too small, and the request size
    // from which a search may start there: every free block below it, merged
    // with the free blocks after it up to that boundary, has fewer payload
    // cells. A search aid like the others (0 and 0: none), so that free
    // blocks too small for the requests of deep calls, left below the blocks
    // those calls keep, are walked over once and not at every call.
    int32_t heapFitStart;
    int32_t heapFitCells;

    // --- area accessors ---
    char* bytes() { return reinterpret_cast<char*>(this); }
    const char* bytes() const { return reinterpret_cast<const char*>(this); }
    int32_t* descriptorWords() { return reinterpret_cast<int32_t*>(bytes() + descOffset); }
    uint64_t* dataCells() { return reinterpret_cast<uint64_t*>(bytes() + dataOffset); }
    uint64_t* heap() { return reinterpret_cast<uint64_t*>(bytes() + heapOffset); }
    const uint64_t* heap() const { return reinterpret_cast<const uint64_t*>(bytes() + heapOffset); }
    uint16_t* code() { return reinterpret_cast<uint16_t*>(bytes() + codeOffset); }
    const uint16_t* code() const { return reinterpret_cast<const uint16_t*>(bytes() + codeOffset); }
    uint8_t* codeEnd() { return reinterpret_cast<uint8_t*>(code() + codeUnits); }
    const uint8_t* codeEnd() const { return reinterpret_cast<const uint8_t*>(code() + codeUnits); }
    RegisteredTable* tables() { return reinterpret_cast<RegisteredTable*>(bytes() + tablesOffset); }
    FunctionTableEntry* copiedEntries() {
        return reinterpret_cast<FunctionTableEntry*>(bytes() + copiedOffset);
    }
    uint64_t* namedBlocks() { return reinterpret_cast<uint64_t*>(bytes() + namedBlocksOffset); }
    int32_t symbolAreaBytes() const { return -symbolBytesNegated; }
};
static_assert(sizeof(EngineContext) <= kContextHeaderBytes, "context header exceeds its budget");
static_assert(alignof(EngineContext) <= 8, "context alignment");

// Creation and layout.
int32_t createEngineContext(int64_t blockBytes, void* block, EngineContext** out);
void convertContextToOffsets(EngineContext* ctx);
// Re-lays out the areas for a block of `newSize` bytes (0: only back to
// pointer form). Bytes of the block from `zeroFrom` on are known to read
// zero (pages fresh from the system): clearing leaves them unread, so that
// growth backs no page the engine does not use.
void rebaseContext(int64_t newSize, int32_t overflowCode, EngineContext* ctx, int64_t zeroFrom = INT64_MAX);
bool chooseGrownBlockSize(int64_t limit, int64_t* newSize, int64_t requested, int64_t current);
void clearEngineStacks(EngineContext* ctx);
void resetEngine(EngineContext* ctx);

// Cells that the table registry takes at the low end of the data-stack
// region: the record array for `tables` records and the copied-entries area
// for `entries` copied entries (no cells while empty, else the bytes / 8
// plus one spare cell).
int64_t tableRecordCells(int32_t tables);
int64_t copiedEntryCells(int32_t entries);

// Byte size of the block the context was laid out in.
int64_t contextBlockBytes(const EngineContext* ctx);

// Seams filled by later subsystems: the shared service table and the
// self-check of the opcode tables run at creation.
const EngineApi* sharedEngineApi();
bool runCreationSelfChecks();

}  // namespace kvx
