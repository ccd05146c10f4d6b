// Execution tasks, posted events, named hooks and named memory blocks: the
// services that let the engine cooperate with code outside one run of the
// interpreter.
//
// A task record keeps one interpreter's worth of registers (stacks, frame,
// code location, random generator, error state). The main task's record lives
// in the context; every other task is a variable-heap block known by its heap
// index, linked from the context's task list. Outside code drops events into
// a 16-slot queue through an event poster; the interpreter delivers them
// between instructions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// One task record, 192 bytes. Bytes 0 to 104 are the register block, copied
// to and from the context; stack bases are stored as offsets from the
// context so that records stay valid when the block moves.
struct TaskRecord {
    int32_t descBase;  // offset from the context
    int32_t descCapacity;
    int32_t descTop;
    int32_t frameIndex;
    int32_t dataBase;  // offset from the context
    int32_t dataCapacity;
    int32_t dataTop;
    int32_t randomKind;
    uint32_t randomState[4];
    int32_t segment;  // nonzero: the task has code to run
    int32_t nestedWord;
    int32_t offset;
    int32_t errorCode;
    int32_t errorFunction;
    int32_t errorLine;
    uint8_t throwAsCaller;
    char throwerName[32];
    uint8_t unused[39];
    int32_t next;        // heap index of the next task; 0 ends the list
    int32_t identifier;  // listed by the info built-in
    double sliceSeconds;
    double totalSeconds;
    int32_t credit;
    int32_t increment;
    int64_t clockStamp;  // offset from the context of the task's clock stamp
    double wakeUp;       // seconds on the task's clock; negative: ready now
};
static_assert(sizeof(TaskRecord) == kTaskRecordBytes, "task record layout");
static_assert(offsetof(TaskRecord, randomKind) == 28 && offsetof(TaskRecord, segment) == 48 &&
                  offsetof(TaskRecord, errorCode) == 60 && offsetof(TaskRecord, throwAsCaller) == 72 &&
                  offsetof(TaskRecord, throwerName) == 73 && offsetof(TaskRecord, next) == 144 &&
                  offsetof(TaskRecord, sliceSeconds) == 152 && offsetof(TaskRecord, credit) == 168 &&
                  offsetof(TaskRecord, clockStamp) == 176 && offsetof(TaskRecord, wakeUp) == 184,
              "task record field offsets");
constexpr int32_t kTaskRegisterBytes = 105;

// The main task's record, inside the context.
inline TaskRecord* mainTaskRecord(EngineContext* ctx) { return reinterpret_cast<TaskRecord*>(ctx->mainTask); }
// Record of a task: 0 is the main task, otherwise a heap index.
TaskRecord* taskRecord(EngineContext* ctx, int32_t task);

// The current task's record, or null for the main task.
TaskRecord* getCurrentTaskRecord(EngineContext* ctx);
// Copy the register block out of the context, or back into it.
void saveTaskRegisters(EngineContext* ctx, TaskRecord* record);
void loadTaskRegisters(EngineContext* ctx, const TaskRecord* record);
// Makes a task current: its heap index, 0 for the main task, -1 for the next
// ready task that the scheduler picks. Nothing happens for a task that is
// already current or (with -1) when the task list is empty.
void switchTask(int32_t task, EngineContext* ctx);
// Unlinks the task from the list (switching to the main task first when it
// is current) and frees its heap block; its record is returned, or null when
// the task is not in the list. The record stays readable until the heap
// block is reused.
TaskRecord* removeTask(EngineContext* ctx, int32_t task);

// Posted events. A poster is handed to outside code; its mapper (may be
// null) turns the cookie into the current context pointer, so the poster
// stays usable when the host moves the block. Without a mapper the cookie is
// the context itself. On 64-bit the four words are pointers: 32 bytes.
struct EventPoster;
using PostEventFunction = bool (*)(EventPoster poster, EventCallback callback, void* argument);
using PostEventValueFunction = bool (*)(EventPoster poster, void* argument);
struct EventPoster {
    EventPosterMapper mapper;
    PostEventFunction post;
    PostEventValueFunction postValue;
    void* cookie;
};
static_assert(sizeof(EventPoster) == 4 * sizeof(void*), "event poster layout");

void getEventPoster(EngineContext* ctx, EventPoster* poster);
// Append {callback, argument}, or {null, packed call}; false when 16 events
// are waiting (the queue is left as it was).
bool postEngineEvent(EventPoster poster, EventCallback callback, void* argument);
bool postEngineEventValue(EventPoster poster, void* argument);

// The byte count that always holds the packed call of the value at depth
// and the top n values: 32 x the sum of (cells + 2) over those values.
int32_t measureCallbackArguments(EngineContext* ctx, int32_t depth, int32_t n, int32_t* size);
// Fills the poster and writes the packed call into the buffer: the count n
// as a double, then the value at depth and the top n values (the deepest
// first) as element records.
int32_t packCallbackMessage(EngineContext* ctx, int32_t depth, int32_t n, EventPoster* poster, void* buffer);

// Signature of a named hook: (context, argument, data word).
using HookFunction = int32_t (*)(EngineContext*, void* argument, intptr_t data);
// Calls the first table entry named `name` whose class field is `classField`
// and whose function is set; 209 when there is none.
int32_t callHook(EngineContext* ctx, const char* name, int32_t classField, void* argument);

// The data of the named memory block, made zero-filled when absent (taken
// from the bottom of the data stack). 0, or 600 when the data stack would
// keep fewer than 100 free cells.
int32_t getNamedDataBlock(EngineContext* ctx, const char* name, int32_t byteCount, void** data);

}  // namespace kvx
