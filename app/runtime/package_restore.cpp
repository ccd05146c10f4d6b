// Restoring a package into an application memory block.
#include "app/runtime/package_restore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "app/runtime/package_format.h"
#include "app/runtime/redraw.h"
#include "engine/context/errors.h"
#include "engine/services/snapshot.h"

namespace kvx {
namespace {

// The snapshot's pieces are blocks of the package.
class BlockReader final : public SnapshotReader {
public:
    explicit BlockReader(PackageInput& in) : in_(in) {}
    // Each snapshot piece is one package block. The fault is kept so restorePackage can tell a
    // block that failed to read from a snapshot that read but was rejected.
    bool readPiece(void* data, int64_t bytes) override {
        fault = readBlock(data, bytes, in_);
        return fault == BlockFault::None;
    }
    BlockFault fault = BlockFault::None;

private:
    PackageInput& in_;
};

// The store is read as its header and sets (block 9), then its cells
// (block 10).
struct StoreBlocks {
    PackageInput* in;
    // blocksRead counts successful reads. A failure while it is still 0 lies in block 9; a later
    // one lies in block 10.
    int32_t blocksRead = 0;
    BlockFault fault = BlockFault::None;
};

// Callback given to readVariableStore with a StoreBlocks as its data. It records the fault of a
// failed read and answers false.
bool readStoreBlock(void* data, void* destination, int32_t bytes) {
    auto* blocks = static_cast<StoreBlocks*>(data);
    blocks->fault = readBlock(destination, bytes, *blocks->in);
    if (blocks->fault != BlockFault::None) return false;
    ++blocks->blocksRead;
    return true;
}

// The numbers of the blocks (package_format.h) named in messages.
constexpr int32_t kHeaderBlock = 1, kListLengthBlock = 2, kListBlock = 3, kSnapshotBlock = 4, kHeapBlock = 5,
                  kRecordsBlock = 6, kStreamBlock = 7, kNamesBlock = 8, kStoreSetsBlock = 9, kStoreCellsBlock = 10,
                  kInfoBlock = 11;

// Says what is wrong with the package and where, and answers `code`.
int32_t damaged(std::string* detail, int32_t block, const char* what, int32_t code = kInit) {
    // detail may be null; the code is returned either way. For example, damaged(d, 5,
    // "inconsistent") sets "damaged package: block 5 inconsistent" and answers kInit.
    if (detail != nullptr) *detail = "damaged package: block " + std::to_string(block) + " " + what;
    return code;
}

// These are the snapshot codes after which restorePackage grows the block and reads the snapshot
// again. Every other code is reported against block 4.
bool isGrowableRestoreCode(int32_t code) {
    switch (code) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 186: case 206:
        case 10000: case 10001: case 10003: case 10006: case 10008: case 10009:
            return true;
        default:
            return false;
    }
}

// Step 7: the stored images fit their regions (64-bit arithmetic).
int32_t checkImagesFit(const AppBlockHeader* block, const PackageHeader& h) {
    // Instance records and the display-list heap share the display-list region; the product is
    // taken in 64 bits.
    const int64_t records = int64_t{h.instanceCount} * kInstanceRecordBytes;
    if (records + h.dlHeapBytes > block->regionSize[kRegionDisplayLists]) return kHxPlotOverflow;
    if (int64_t{h.recordStreamWords} * 4 > block->regionSize[kRegionRecordStream]) return kHxNotEnoughMemForHXFile;
    if (int64_t{h.nameTableBytes} > block->regionSize[kRegionVariableNames]) return kHxTooSmallNameBuf;
    // The store needs its header rounded up to 8-byte cells plus its own cells. A 20-byte header
    // and 10 cells need 3 + 10 = 13 cells of region size / 8.
    const int64_t storeCells = (int64_t{h.storeHeaderBytes} + 7) / 8 + h.storeCells;
    if (storeCells > block->regionSize[kRegionVariableValues] / 8) return kHxVarTooLargeForUndo;
    return kOk;
}

// Extension names come from the package: no paths.
bool isSafeExtensionName(const char* name, int32_t length) {
    // The name comes by length, not zero-terminated. A zero byte, a slash or any ".." (even inside
    // "a..b") rejects it, while an empty name passes.
    for (int32_t i = 0; i < length; ++i) {
        if (name[i] == '/' || name[i] == '\0') return false;
        if (name[i] == '.' && i + 1 < length && name[i + 1] == '.') return false;
    }
    return true;
}

int32_t loadExtensionList(AppBlockHeader** holder, const std::string& list, const RestoreHost& host) {
    const auto length = static_cast<int32_t>(list.size());
    // Names are split on ';': "a;b" loads "a" and then "b", and a trailing ';' adds no name. Any
    // name with no loadExtensions callback fails with kExt.
    for (int32_t pos = 0; pos < length;) {
        int32_t end = pos;
        while (end < length && list[static_cast<size_t>(end)] != ';') ++end;
        const char* name = list.data() + pos;
        if (!isSafeExtensionName(name, end - pos) || host.loadExtensions == nullptr) return kExt;
        const int32_t status = host.loadExtensions(holder, name, end - pos, host.extensionData);
        if (status != kOk) return status;
        pos = end + 1;
    }
    return kOk;
}

// A section-relative position names a record start inside the section.
bool isRecordInSection(const RecordStream& s, int32_t section, int32_t end, int32_t offset) {
    // The sum is formed in 64 bits so a large offset cannot wrap below end. Lying inside the
    // section is not enough: the offset must also start a record.
    return offset >= 0 && int64_t{section} + offset < end && isRecordStartIn(s, section, section + offset);
}

// Every record of the stream is well formed and the stream starts with a
// section.
bool recordStreamIsSound(const RecordStream& s) {
    for (int32_t pos = 0; pos < s.length;) {
        int32_t code = 0, length = 0;
        // The first record must be a section, and every section record must be at least
        // kSectionRecordWords long. A failed recordAt makes the stream unsound.
        if (!recordAt(s, pos, &code, &length) || (pos == 0 && code != kRecSection)) return false;
        if (code == kRecSection && length < kSectionRecordWords) return false;
        pos += length;
    }
    return true;
}

bool instanceIsSound(AppBlockHeader* block, const RecordStream& s, const InstanceRecord* inst) {
    // The id must be below the block's next id. The grid must hold 1 to kMaxSubplots cells, and
    // the hover and focus subplots must be -1 or a valid index.
    if (inst->id < 0 || inst->id >= block->nextInstanceId) return false;
    if (inst->rows < 1 || inst->columns < 1 || int64_t{inst->rows} * inst->columns > kMaxSubplots) return false;
    if (inst->maxSubplots != kMaxSubplots) return false;
    if (inst->hoverSubplot < -1 || inst->hoverSubplot >= kMaxSubplots || inst->focusSubplot < -1 ||
        inst->focusSubplot >= kMaxSubplots)
        return false;
    int32_t section = -1;
    if (findSectionIn(s, inst->id, &section) != kOk) {
        // Without a section nothing may point into the stream.
        if (inst->languageRecord != -2 || inst->focusRecord != -1) return false;
        for (const SubplotRecord& sub : inst->subplots) {
            if (sub.figure >= 0) return false;
            for (int32_t h : sub.handlers)
                if (h >= 0) return false;
        }
        return true;
    }
    const int32_t end = sectionEndIn(s, section);
    // The language record and figures must start records in the section; the focus record and
    // handlers only have to fall inside it.
    if (inst->languageRecord != -2 && !isRecordInSection(s, section, end, inst->languageRecord)) return false;
    if (inst->focusRecord != -1 && (inst->focusRecord < 0 || int64_t{section} + inst->focusRecord >= end))
        return false;
    for (const SubplotRecord& sub : inst->subplots) {
        if (sub.figure >= 0 && !isRecordInSection(s, section, end, sub.figure)) return false;
        // A negative figure is accepted only as kUnknownFigure or kNoFigure.
        if (sub.figure < 0 && sub.figure != kUnknownFigure && sub.figure != kNoFigure) return false;
        for (int32_t h : sub.handlers) {
            if (h == kNoHandler) continue;
            if (h < 0 || int64_t{section} + h >= end) return false;
        }
    }
    return true;
}

// The images are consistent before any handler runs: 0, else the number
// of the block found inconsistent.
int32_t inconsistentImageBlock(AppBlockHeader* block) {
    const RecordStream s = recordStreamOf(block);
    if (!recordStreamIsSound(s)) return kStreamBlock;
    // Each instance is checked and compared with every earlier one so that a repeated id is
    // caught; this is quadratic in the instance count.
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        const InstanceRecord* inst = instanceRecordAt(block, i);
        if (!instanceIsSound(block, s, inst)) return kRecordsBlock;
        for (int32_t j = 0; j < i; ++j)
            if (instanceRecordAt(block, j)->id == inst->id) return kRecordsBlock;
    }
    // A current instance id of -1 is allowed; any other must name an existing record.
    if (block->currentInstanceId != -1 && findInstanceRecord(block->currentInstanceId, block) == nullptr)
        return kHeaderBlock;
    if (!storedValuesFitTheirBlocks(variableStoreOf(block))) return kStoreCellsBlock;
    const VariableNameTable* names = variableNamesOf(block);
    // Each variable name's id must lie between kMinVariableId and kMaxVariableId inclusive.
    for (int32_t i = 0; i < names->count; ++i)
        if (names->entries()[i].id < kMinVariableId || names->entries()[i].id > kMaxVariableId) return kNamesBlock;
    return 0;
}

void runRestoreHandlers(AppBlockHeader** holder) {
    for (int32_t i = 0; i < (*holder)->instanceCount; ++i) {
        const int32_t id = instanceRecordAt(*holder, i)->id;
        int32_t section = 0;
        // Instances without a section have no records to search and are skipped.
        if (findInstanceSection(*holder, id, &section) != kOk) continue;
        for (int32_t pos = -1;;) {
            // Restore records run in order. The end of the records or the first failing handler
            // stops that instance. Failures are not reported, and the next instance still runs.
            if (findNextRecord(*holder, id, &pos, kRecRestore) != kOk) break;
            const int32_t offset = descriptorOffset(*holder, id, pos, 0);
            if (runHandler(holder, handlerRun(id, offset, kRecRestore, "restore")) != kOk) break;
        }
    }
}

void resetIdleScheduling(AppBlockHeader* block) {
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        InstanceRecord* inst = instanceRecordAt(block, i);
        int32_t pos = -1;
        // idleState becomes 2 when the instance has an idle record and 0 otherwise. The other idle
        // fields are reset to 0 and -1, so no stored schedule carries over.
        inst->idleState = findNextRecord(block, inst->id, &pos, kRecIdle) == kOk ? 2 : 0;
        inst->idleMode = 0;
        inst->idleDue = -1.0;
        inst->idleLastRun = -1.0;
    }
}

}  // namespace

int32_t restorePackage(int32_t* infoTextLength, AppBlockHeader** holder, uint32_t* memoryLimit,
                       std::string* infoText, PackageInput& in, const RestoreHost& host, std::string* detail) {
    // 1. and 2. The header, checked before anything else is read, and the
    // memory limit.
    PackageHeader h;
    // Any fault reading the header answers kEof; the later header checks answer kInit or
    // kHxExhaustedRsrc.
    if (const BlockFault fault = readBlock(&h, kPackageHeaderBytes, in); fault != BlockFault::None)
        return damaged(detail, kHeaderBlock, blockFaultText(fault), kEof);
    if (std::memcmp(h.magic, kPackageMagic, 4) != 0) {
        if (detail != nullptr) *detail = kNotAPackageText;
        return kInit;
    }
    if (h.version != kPackageVersion) {
        if (detail != nullptr) *detail = kOtherRuntimeText;
        return kInit;
    }
    // A package asking for more memory than its own limit is refused before the block is touched.
    if (h.memorySize > h.memoryLimit) {
        if (detail != nullptr) *detail = memoryBeyondLimitText(h.memorySize, h.memoryLimit);
        return kHxExhaustedRsrc;
    }
    if (memoryLimit != nullptr) *memoryLimit = h.memoryLimit;
    // The limit reaches the host before the block is sized. dryRestore leaves this callback null.
    if (host.setMemoryLimit != nullptr) host.setMemoryLimit(h.memoryLimit, host.limitData);
    // 3. The block's size.
    if (int32_t status = ensureBlockSize(holder, h.memorySize)) return status;
    // 4. and 5. The extensions, before the snapshot: compiled code calls
    // built-ins by their registration order.
    uint32_t listLength = 0;
    // The list length is a raw word, not a block. A length the input cannot hold is refused before
    // a string of that size is allocated.
    if (!readRawU32(in, &listLength)) return damaged(detail, kListLengthBlock, blockFaultText(BlockFault::CutShort), kEof);
    if (listLength > 0) {
        if (!mayHoldBlock(in, listLength))
            return damaged(detail, kListBlock, blockFaultText(BlockFault::LengthBeyondEnd), kEof);
        std::string list(listLength, '\0');
        if (const BlockFault fault = readBlock(list.data(), listLength, in); fault != BlockFault::None)
            return damaged(detail, kListBlock, blockFaultText(fault), kEof);
        // Extensions are loaded before the manifest hash below is taken from the engine.
        if (int32_t status = loadExtensionList(holder, list, host)) return status;
    }
    // The rows the package was compiled against.
    if (h.manifestHash != builtinRowsHash(blockEngine(*holder))) {
        if (detail != nullptr) *detail = kOtherRuntimeText;
        return kInit;
    }
    // The name table image holds its two words and whole entries.
    if (h.nameTableBytes < kMinNameTableBytes) return damaged(detail, kHeaderBlock, "gives a name table below its size");
    // 6. to 8. Fit the images and read the snapshot, growing as needed.
    const int64_t snapshotStart = in.position();
    for (;;) {
        const int32_t fit = checkImagesFit(*holder, h);
        // A name table too large for its region is final. Other fit failures grow the block and
        // check again while growth reports 1 in its low byte.
        if (fit == kHxTooSmallNameBuf) return fit;
        if (fit != kOk) {
            if ((growForError(holder, fit) & 0xFF) == 1) continue;
            return fit;
        }
        BlockReader reader(in);
        const int32_t status = readEngineSnapshot(reader, blockEngine(*holder));
        if (status == kOk) break;
        if (!isGrowableRestoreCode(status)) {
            // A read fault reports the block fault; otherwise the snapshot was read but rejected.
            if (reader.fault != BlockFault::None)
                return damaged(detail, kSnapshotBlock, blockFaultText(reader.fault), status);
            return damaged(detail, kSnapshotBlock, "inconsistent", status);
        }
        if ((growForError(holder, status) & 0xFF) != 1) return status;
        in.seek(snapshotStart);
    }
    AppBlockHeader* block = *holder;
    // 9. The display-list heap, resized to what the records leave.
    if (h.dlHeapBytes % 8 != 0 || h.dlHeapBytes < 32) return damaged(detail, kHeaderBlock, "gives a bad heap size");
    // The heap image must be a whole number of 8-byte cells and at least 32 bytes.
    auto* heap = displayListHeapOf(block);
    if (const BlockFault fault = readBlock(heap, h.dlHeapBytes, in); fault != BlockFault::None)
        return damaged(detail, kHeapBlock, blockFaultText(fault));
    // Its cell count must be four less than its size in cells: a 64-byte image is 8 cells, so
    // cellCount must be 4. The heap is then resized to fill what the instance records leave of the
    // region.
    if (int64_t{heap->cellCount} + 4 != h.dlHeapBytes / 8 || checkDisplayListHeap(heap) != kOk)
        return damaged(detail, kHeapBlock, "inconsistent");
    const int64_t records = int64_t{h.instanceCount} * kInstanceRecordBytes;
    const int64_t heapCells = (block->regionSize[kRegionDisplayLists] - records) / 8;
    if (resizeDisplayListHeap(static_cast<int32_t>(heapCells), heap) != kOk)
        return damaged(detail, kHeapBlock, "inconsistent");
    // 10. The instance records, ending at the end of region 1.
    block->instanceCount = static_cast<int32_t>(h.instanceCount);
    // The records take the last records bytes of the display-list region, after the heap's space.
    char* recordsAt = regionData(block, kRegionDisplayLists) + block->regionSize[kRegionDisplayLists] - records;
    if (const BlockFault fault = readBlock(recordsAt, records, in); fault != BlockFault::None)
        return damaged(detail, kRecordsBlock, blockFaultText(fault));
    // 11. The record stream.
    block->recordStreamLength = static_cast<int32_t>(h.recordStreamWords);
    if (const BlockFault fault = readBlock(regionData(block, kRegionRecordStream), int64_t{h.recordStreamWords} * 4, in);
        fault != BlockFault::None)
        return damaged(detail, kStreamBlock, blockFaultText(fault));
    // 12. The name table: full at its stored size.
    VariableNameTable* names = variableNamesOf(block);
    if (const BlockFault fault = readBlock(names, h.nameTableBytes, in); fault != BlockFault::None)
        return damaged(detail, kNamesBlock, blockFaultText(fault));
    // capacity follows from the stored size: 104 bytes give ((104 - 40) >> 5) + 1 = 3 entries.
    // count may exceed neither that nor (104 - 8) / 32 = 3.
    names->capacity = static_cast<int32_t>(((h.nameTableBytes - 40) >> 5) + 1);
    if (names->count < 0 || names->capacity < names->count ||
        int64_t{names->count} > (int64_t{h.nameTableBytes} - 8) / 32)
        return damaged(detail, kNamesBlock, "inconsistent");
    // 13. The variable store.
    if (h.storeHeaderBytes > INT32_MAX || h.storeCells > INT32_MAX)
        return damaged(detail, kHeaderBlock, "gives a variable store beyond its limits");
    // Both store sizes were checked against INT32_MAX just above, before they are narrowed for
    // readVariableStore.
    VariableStoreHeader* store = nullptr;
    StoreBlocks storeBlocks{&in};
    const StoreReader storeReader{readStoreBlock, &storeBlocks};
    if (readVariableStore(storeReader, regionData(block, kRegionVariableValues),
                          block->regionSize[kRegionVariableValues], static_cast<int32_t>(h.storeHeaderBytes),
                          static_cast<int32_t>(h.storeCells), &store) != kOk) {
        // No block read means the failure lay in block 9; any later failure is laid to block 10.
        // The fault text is used when a read failed.
        const int32_t at = storeBlocks.blocksRead == 0 ? kStoreSetsBlock : kStoreCellsBlock;
        return damaged(detail, at,
                       storeBlocks.fault != BlockFault::None ? blockFaultText(storeBlocks.fault) : "inconsistent");
    }
    // 14. The block's settings.
    block->currentInstanceId = h.currentInstanceId;
    block->nextInstanceId = h.nextInstanceId;
    block->sandboxDefault = h.sandboxDefault;
    block->mouseMode = h.mouseMode;
    std::memcpy(&block->defaultFigureStyle, &h.defaultFigureStyle, sizeof(FigureStyle));
    block->interactiveHighlight = h.interactiveHighlight;
    block->event.selectionMarks = h.selectionMarks;
    // 15. The information text.
    if (infoTextLength != nullptr) *infoTextLength = static_cast<int32_t>(h.infoTextBytes);
    // The length is reported even when no text is wanted. With infoText null, block 11 is not read
    // at all.
    if (infoText != nullptr) {
        if (!mayHoldBlock(in, h.infoTextBytes))
            return damaged(detail, kInfoBlock, blockFaultText(BlockFault::LengthBeyondEnd));
        infoText->assign(h.infoTextBytes, '\0');
        if (const BlockFault fault = readBlock(infoText->data(), h.infoTextBytes, in); fault != BlockFault::None)
            return damaged(detail, kInfoBlock, blockFaultText(fault));
    }
    // Nothing runs on inconsistent images.
    if (const int32_t bad = inconsistentImageBlock(block)) return damaged(detail, bad, "inconsistent");
    // A check-only restore stops after the consistency check, before the restore handlers and the
    // idle reset.
    if (host.checkOnly) return kOk;
    // 16. and 17.
    runRestoreHandlers(holder);
    resetIdleScheduling(*holder);
    return kOk;
}

std::string memoryBeyondLimitText(uint32_t memorySize, uint32_t memoryLimit) {
    return "the package needs " + std::to_string(memorySize) + " bytes of memory, more than its limit of " +
           std::to_string(memoryLimit) + " bytes";
}

// Instances are tried in stored order. The first one with a section in the record stream wins, and
// -1 means none has one.
int32_t findFirstAppInstance(AppBlockHeader* block) {
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        const int32_t id = instanceRecordAt(block, i)->id;
        int32_t section = 0;
        if (findInstanceSection(block, id, &section) == kOk) return id;
    }
    return -1;
}

// Enough bytes for the compressed header block (696 bytes inflated; a
// stream that does not compress is only slightly longer).
constexpr int64_t kHeaderProbeBytes = 4096;

namespace {

// Bytes are combined from last to first, so the first byte is the lowest: 01 02 gives 0x0201.
uint64_t littleEndian(const uint8_t* at, int32_t bytes) {
    uint64_t value = 0;
    for (int32_t i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

// Reads `bytes` bytes at `offset` (fewer at the end of the file).
std::string readAt(std::FILE* file, int64_t offset, int64_t bytes) {
    std::string out;
    // A non-positive count or a failed seek gives an empty string. A short read shrinks the result
    // to what was read.
    if (bytes <= 0 || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return out;
    out.assign(static_cast<size_t>(bytes), '\0');
    out.resize(std::fread(out.data(), 1, out.size(), file));
    return out;
}

// The end of a 64-bit ELF file's own contents (its headers, sections and
// segments); -1 for another file.
int64_t elfExtent(std::FILE* file, int64_t size) {
    const std::string e = readAt(file, 0, 64);
    // Only 64-bit ELF files (class byte 2) are measured, with fields read as little-endian. The
    // extent starts as the furthest end of the file header, the program-header table and the
    // section-header table.
    if (e.size() < 64 || e.compare(0, 4, "\x7f" "ELF") != 0 || e[4] != 2) return -1;
    const auto* b = reinterpret_cast<const uint8_t*>(e.data());
    const uint64_t phoff = littleEndian(b + 32, 8), shoff = littleEndian(b + 40, 8);
    const uint64_t phentsize = littleEndian(b + 54, 2), phnum = littleEndian(b + 56, 2);
    const uint64_t shentsize = littleEndian(b + 58, 2), shnum = littleEndian(b + 60, 2);
    uint64_t extent = std::max<uint64_t>(64, std::max(phoff + phentsize * phnum, shoff + shentsize * shnum));
    // Program headers are read only when each is at least 56 bytes and the table starts inside the
    // file. Each segment's file offset plus file size can push the extent further, and a partly
    // read table counts only its whole entries.
    if (phentsize >= 56 && phoff < static_cast<uint64_t>(size)) {
        const std::string table = readAt(file, static_cast<int64_t>(phoff), static_cast<int64_t>(phentsize * phnum));
        for (uint64_t i = 0; (i + 1) * phentsize <= table.size(); ++i) {
            const auto* p = reinterpret_cast<const uint8_t*>(table.data()) + i * phentsize;
            extent = std::max(extent, littleEndian(p + 8, 8) + littleEndian(p + 32, 8));
        }
    }
    // An extent beyond INT64_MAX is clamped to it.
    return extent > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(extent);
}

void say(std::string* problem, const std::string& text) {
    if (problem != nullptr) *problem = text;
}

}  // namespace

int32_t openPackage(const std::string& path, std::string* package, std::string* problem) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return kEof;
    // Closer closes the file on every return below.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};
    if (std::fseek(file, 0, SEEK_END) != 0) return kEof;
    const int64_t size = std::ftell(file);
    // A file under 4 bytes, or an ftell failure giving -1, has no trailer.
    if (size < 4) return kEof;
    const std::string tail = readAt(file, size - 4, 4);
    if (tail.size() != 4) return kEof;
    // The last 4 bytes, little-endian, give S, the offset where the package starts.
    const uint32_t start = static_cast<uint32_t>(littleEndian(reinterpret_cast<const uint8_t*>(tail.data()), 4));
    // Whether the file should hold a package: an executable with bytes after
    // its own end, or a file that starts as a bare package does.
    const int64_t extent = elfExtent(file, size);
    // shouldHold only decides whether a problem text is written; the code is kEof either way. An
    // ELF file should hold a package when it has bytes past its extent, and any other file when S
    // is 0.
    bool shouldHold = extent >= 0 ? size > extent : start == 0;
    if (extent < 0 && !shouldHold) {
        // A bare package opens with the header block: a length word, then
        // a zlib stream header (method 8, check bits).
        const std::string head = readAt(file, 0, 6);
        const auto* b = reinterpret_cast<const uint8_t*>(head.data());
        // This is the zlib stream header test: method 8 in the low nibble of the first byte, and
        // the two bytes read big-endian divisible by 31. The leading length word may not exceed
        // the probe size.
        shouldHold = head.size() == 6 && littleEndian(b, 4) <= kHeaderProbeBytes && (b[4] & 0x0F) == 8 &&
                     (b[4] << 8 | b[5]) % 31 == 0;
    }
    // S must lie before the trailer; S equal to size - 4 would leave no package bytes.
    if (int64_t{start} >= size - 4) {
        if (shouldHold) say(problem, "damaged package: the trailer points beyond the end of the file");
        return kEof;
    }
    // The bytes at S must open with a header block: look at a prefix first,
    // so that a file whose last 4 bytes only happen to point into it is not
    // read whole.
    const std::string prefix = readAt(file, start, std::min<int64_t>(size - 4 - start, kHeaderProbeBytes));
    PackageInput probe(prefix.data(), static_cast<int64_t>(prefix.size()));
    PackageHeader header;
    // The whole package is read only after a header decodes from the prefix.
    if (const BlockFault fault = readBlock(&header, kPackageHeaderBytes, probe); fault != BlockFault::None) {
        if (shouldHold) say(problem, std::string("damaged package: block 1 ") + blockFaultText(fault));
        return kEof;
    }
    *package = readAt(file, start, size - start);
    return static_cast<int64_t>(package->size()) == size - start ? int32_t{kOk} : int32_t{kEof};
}

}  // namespace kvx
