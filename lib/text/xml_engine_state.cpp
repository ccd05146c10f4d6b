/*
 * Keeps per-engine XML state in a process-wide map outside the engine. The map is keyed by a
 * random token that getXmlEngineState stores in the engine's named "xml" block. The file also
 * hands out variable-heap blocks whose first cell holds a random tag, and that tag is checked on
 * every access. One mutex guards both the map and the shared random generator. readXmlFile is the
 * parser's read callback over an XmlFileReader: it decodes UTF-8 from a byte window and refills
 * the window from the descriptor.
 */
#include "lib/text/xml_engine_state.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "engine/context/errors.h"
#include "engine/context/heap.h"
#include "engine/context/status.h"
#include "engine/services/tasks.h"
#include "engine/textio/streams.h"

namespace kvx {
namespace {

std::mutex gRegistryLock;

// Units a file read gathers before it returns (fewer at the end of input).
constexpr int32_t kFileReadGoal = 4096;

std::map<uint64_t, std::unique_ptr<XmlEngineState>>& registry() {
    static std::map<uint64_t, std::unique_ptr<XmlEngineState>> states;
    return states;
}

// A random nonzero 64-bit value (tokens, tags, first serials).
uint64_t randomWord() {
    // Shared by all callers, so each call happens under gRegistryLock; the generator is not safe
    // for concurrent use.
    static std::mt19937_64 generator{std::random_device{}()};
    uint64_t v = 0;
    while (v == 0) v = generator();
    return v;
}

}  // namespace

int32_t getXmlEngineState(EngineContext* ctx, XmlEngineState** state) {
    void* data = nullptr;
    if (getNamedDataBlock(ctx, "xml", 8, &data) != kOk) return kDataOverflow;
    uint64_t token = 0;
    std::memcpy(&token, data, sizeof token);
    const std::lock_guard<std::mutex> lock(gRegistryLock);
    // A zero token marks an engine not yet seen; the new token is written back so later calls find
    // the same state.
    if (token == 0) {
        token = randomWord();
        std::memcpy(data, &token, sizeof token);
    }
    auto& slot = registry()[token];
    if (!slot) {
        slot = std::make_unique<XmlEngineState>();
        slot->nextSerial = static_cast<int32_t>(randomWord() & 0x7FFFFFFF);
    }
    *state = slot.get();
    return kOk;
}

int32_t allocateXmlBlock(EngineContext* ctx, int64_t bytes, XmlHeapBlock* block) {
    *block = XmlHeapBlock{};
    // Rounds up to 8-byte cells: 20 bytes gives 3 cells, and 0 bytes is raised to 2, the tag cell
    // plus one payload cell.
    int64_t cells = (bytes + 7) / 8;
    if (cells < 2) cells = 2;
    // Checked before the int32_t cast so an oversized request fails instead of wrapping.
    if (cells > static_cast<int64_t>(kHeapSizeMask)) return kVarOverflow;
    int32_t index = 0;
    if (allocateHeapBlock(ctx, static_cast<int32_t>(cells), false, &index) != kOk) return kVarOverflow;
    block->index = index;
    block->cells = static_cast<int32_t>(cells);
    {
        const std::lock_guard<std::mutex> lock(gRegistryLock);
        block->tag = randomWord();
    }
    heapPayload(ctx, index)[0] = block->tag;
    return kOk;
}

uint64_t* xmlBlockPayload(EngineContext* ctx, const XmlHeapBlock& block) {
    if (block.index <= 0 || block.cells < 2) return nullptr;
    // Bounds are checked in 64 bits before the header is read, so an index past the heap end is
    // refused without touching memory.
    if (int64_t{block.index} + block.cells > ctx->heapCells) return nullptr;
    if ((*heapHeader(ctx, block.index) & kHeapInUse) == 0) return nullptr;
    if (heapBlockCells(ctx, block.index) != block.cells) return nullptr;
    uint64_t* payload = heapPayload(ctx, block.index);
    // A block freed and reallocated at the same index and size still fails here, since it lacks
    // this record's tag.
    if (payload[0] != block.tag) return nullptr;
    return payload + 1;
}

void freeXmlBlock(EngineContext* ctx, XmlHeapBlock* block) {
    if (xmlBlockPayload(ctx, *block) != nullptr) {
        // Zeroing the tag first makes every other copy of this record fail the tag check.
        heapPayload(ctx, block->index)[0] = 0;
        freeHeapBlock(ctx, block->index);
    }
    *block = XmlHeapBlock{};
}

// Cells are 8 bytes, so cells times 4 is half their byte count.
int64_t halfLargestFreeHeapBytes(EngineContext* ctx) { return int64_t{findLargestFreeBlock(ctx)} * 4; }

int32_t raiseXmlParserError(EngineContext* ctx, int32_t code) {
    return raiseXmlError(ctx, "xml:sax", xmlParserMessage(nullptr, code));
}

int32_t raiseXmlError(EngineContext* ctx, const char* identifier, const char* message) {
    return raiseErrorById(ctx, identifier, static_cast<int32_t>(std::strlen(identifier)), message,
                          static_cast<int32_t>(std::strlen(message)));
}

int readXmlFile(char16_t* destination, int32_t capacity, int32_t* count, int32_t* limit, void* context) {
    auto* r = static_cast<XmlFileReader*>(context);
    *count = 0;
    // Single units fill at most capacity - 1; the unit kept free takes the
    // second half of a surrogate pair (a limit is kept exactly).
    int32_t room = capacity - 1, pairRoom = capacity;
    if (limit && *limit < room) room = *limit;
    if (limit && *limit < pairRoom) pairRoom = *limit;
    // With fewer than 2 units, the reserved unit leaves no room, and a zero limit leaves none
    // either; both return success with count 0.
    if (capacity < 2 || room < 1) return kXmlOk;
    int32_t written = 0;
    while (written < room) {
        char16_t units[2];
        const int32_t before = r->next;
        const int32_t u = decodeUtf8Sequence(r->held, r->bytes, &r->next, units);
        if (u > 0) {
            // A pair that does not fit rewinds to its first byte so the next call decodes it
            // whole. With capacity 4096, a pair at written 4094 still fits.
            if (written + u > (u == 2 ? pairRoom : room)) {
                r->next = before;
                break;
            }
            for (int32_t k = 0; k < u; ++k) destination[written++] = units[k];
            continue;
        }
        if (r->next != before) continue;  // a bad byte, skipped
        // The window is used up, or ends inside a sequence.
        if (r->ended) {
            // At the end, a sequence cut short is skipped one byte per pass until the window is
            // drained.
            if (r->next >= r->held) break;
            ++r->next;  // a sequence cut by the end of the input
            continue;
        }
        // Deliver what is decoded once a few thousand units are in hand; the
        // parser takes them construct by construct.
        if (written >= kFileReadGoal) break;
        // Moving the undecoded tail to the front lets the read complete a sequence cut by the
        // window end.
        const int32_t tail = r->held - r->next;
        std::memmove(r->bytes, r->bytes + r->next, static_cast<size_t>(tail));
        r->held = tail;
        r->next = 0;
        int32_t got = 0;
        const int32_t status =
            readStream(r->ctx, r->fd, reinterpret_cast<char*>(r->bytes + tail), r->capacity - tail, 0, &got);
        // An out-of-range count is taken as 0, which marks the input ended.
        if (got < 0 || got > r->capacity - tail) got = 0;
        if (status != kOk && status != kEof) return kXmlReadError;
        r->held += got;
        if (status == kEof || got == 0) r->ended = true;
    }
    if (limit) *limit -= written;
    *count = written;
    // End of file is reported only when nothing was decoded and the window is drained after the
    // input ended.
    return written == 0 && r->ended && r->next >= r->held ? kXmlEndOfFile : kXmlOk;
}

}  // namespace kvx
