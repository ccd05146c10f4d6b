// Restoring a package into an application memory block.
#include "app/runtime/package_restore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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
    bool readPiece(void* data, int64_t bytes) override { return readCompressedBlock(data, bytes, in_); }

private:
    PackageInput& in_;
};

bool readStoreBlock(void* data, void* destination, int32_t bytes) {
    return readCompressedBlock(destination, bytes, *static_cast<PackageInput*>(data));
}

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
    const int64_t records = int64_t{h.instanceCount} * kInstanceRecordBytes;
    if (records + h.dlHeapBytes > block->regionSize[kRegionDisplayLists]) return kHxPlotOverflow;
    if (int64_t{h.recordStreamWords} * 4 > block->regionSize[kRegionRecordStream]) return kHxNotEnoughMemForHXFile;
    if (int64_t{h.nameTableBytes} > block->regionSize[kRegionVariableNames]) return kHxTooSmallNameBuf;
    const int64_t storeCells = (int64_t{h.storeHeaderBytes} + 7) / 8 + h.storeCells;
    if (storeCells > block->regionSize[kRegionVariableValues] / 8) return kHxVarTooLargeForUndo;
    return kOk;
}

// Extension names come from the package: no paths.
bool isSafeExtensionName(const char* name, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        if (name[i] == '/' || name[i] == '\0') return false;
        if (name[i] == '.' && i + 1 < length && name[i + 1] == '.') return false;
    }
    return true;
}

int32_t loadExtensionList(AppBlockHeader** holder, const std::string& list, const RestoreHost& host) {
    const auto length = static_cast<int32_t>(list.size());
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
    return offset >= 0 && int64_t{section} + offset < end && isRecordStartIn(s, section, section + offset);
}

// Every record of the stream is well formed and the stream starts with a
// section.
bool recordStreamIsSound(const RecordStream& s) {
    for (int32_t pos = 0; pos < s.length;) {
        int32_t code = 0, length = 0;
        if (!recordAt(s, pos, &code, &length) || (pos == 0 && code != kRecSection)) return false;
        if (code == kRecSection && length < kSectionRecordWords) return false;
        pos += length;
    }
    return true;
}

bool instanceIsSound(AppBlockHeader* block, const RecordStream& s, const InstanceRecord* inst) {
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
    if (inst->languageRecord != -2 && !isRecordInSection(s, section, end, inst->languageRecord)) return false;
    if (inst->focusRecord != -1 && (inst->focusRecord < 0 || int64_t{section} + inst->focusRecord >= end))
        return false;
    for (const SubplotRecord& sub : inst->subplots) {
        if (sub.figure >= 0 && !isRecordInSection(s, section, end, sub.figure)) return false;
        if (sub.figure < 0 && sub.figure != kUnknownFigure && sub.figure != kNoFigure) return false;
        for (int32_t h : sub.handlers) {
            if (h == kNoHandler) continue;
            if (h < 0 || int64_t{section} + h >= end) return false;
        }
    }
    return true;
}

// The images are consistent before any handler runs.
bool restoredImagesAreSound(AppBlockHeader* block) {
    const RecordStream s = recordStreamOf(block);
    if (!recordStreamIsSound(s)) return false;
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        const InstanceRecord* inst = instanceRecordAt(block, i);
        if (!instanceIsSound(block, s, inst)) return false;
        for (int32_t j = 0; j < i; ++j)
            if (instanceRecordAt(block, j)->id == inst->id) return false;
    }
    if (block->currentInstanceId != -1 && findInstanceRecord(block->currentInstanceId, block) == nullptr) return false;
    if (!storedValuesFitTheirBlocks(variableStoreOf(block))) return false;
    const VariableNameTable* names = variableNamesOf(block);
    for (int32_t i = 0; i < names->count; ++i)
        if (names->entries()[i].id < kMinVariableId || names->entries()[i].id > kMaxVariableId) return false;
    return true;
}

void runRestoreHandlers(AppBlockHeader** holder) {
    for (int32_t i = 0; i < (*holder)->instanceCount; ++i) {
        const int32_t id = instanceRecordAt(*holder, i)->id;
        int32_t section = 0;
        if (findInstanceSection(*holder, id, &section) != kOk) continue;
        for (int32_t pos = -1;;) {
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
        inst->idleState = findNextRecord(block, inst->id, &pos, kRecIdle) == kOk ? 2 : 0;
        inst->idleMode = 0;
        inst->idleDue = -1.0;
        inst->idleLastRun = -1.0;
    }
}

}  // namespace

int32_t restorePackage(int32_t* infoTextLength, AppBlockHeader** holder, uint32_t* memoryLimit,
                       std::string* infoText, PackageInput& in, const RestoreHost& host, const char** detail) {
    // 1. and 2. The header and the memory limit.
    PackageHeader h;
    if (!readCompressedBlock(&h, kPackageHeaderBytes, in)) return kEof;
    if (memoryLimit != nullptr) *memoryLimit = h.memoryLimit;
    if (host.setMemoryLimit != nullptr) host.setMemoryLimit(h.memoryLimit, host.limitData);
    // 3. The block's size.
    if (int32_t status = ensureBlockSize(holder, h.memorySize)) return status;
    // 4. and 5. The extensions, before the snapshot: compiled code calls
    // built-ins by their registration order.
    uint32_t listLength = 0;
    if (!readRawU32(in, &listLength)) return kEof;
    if (listLength > 0) {
        if (!mayHoldBlock(in, listLength)) return kEof;
        std::string list(listLength, '\0');
        if (!readCompressedBlock(list.data(), listLength, in)) return kEof;
        if (int32_t status = loadExtensionList(holder, list, host)) return status;
    }
    // The rows the package was compiled against.
    if (std::memcmp(h.magic, kPackageMagic, 4) == 0 &&
        (h.version != kPackageVersion || h.manifestHash != builtinRowsHash(blockEngine(*holder)))) {
        if (detail != nullptr) *detail = kOtherRuntimeText;
        return kInit;
    }
    // The name table image holds its two words and whole entries.
    if (h.nameTableBytes < kMinNameTableBytes) return kInit;
    // 6. to 8. Fit the images and read the snapshot, growing as needed.
    const int64_t snapshotStart = in.position();
    for (;;) {
        const int32_t fit = checkImagesFit(*holder, h);
        if (fit == kHxTooSmallNameBuf) return fit;
        if (fit != kOk) {
            if ((growForError(holder, fit) & 0xFF) == 1) continue;
            return fit;
        }
        BlockReader reader(in);
        const int32_t status = readEngineSnapshot(reader, blockEngine(*holder));
        if (status == kOk) break;
        if (!isGrowableRestoreCode(status) || (growForError(holder, status) & 0xFF) != 1) return status;
        in.seek(snapshotStart);
    }
    AppBlockHeader* block = *holder;
    // 9. The display-list heap, resized to what the records leave.
    if (h.dlHeapBytes % 8 != 0 || h.dlHeapBytes < 32) return kInit;
    auto* heap = displayListHeapOf(block);
    if (!readCompressedBlock(heap, h.dlHeapBytes, in)) return kInit;
    if (int64_t{heap->cellCount} + 4 != h.dlHeapBytes / 8 || checkDisplayListHeap(heap) != kOk) return kInit;
    const int64_t records = int64_t{h.instanceCount} * kInstanceRecordBytes;
    const int64_t heapCells = (block->regionSize[kRegionDisplayLists] - records) / 8;
    if (resizeDisplayListHeap(static_cast<int32_t>(heapCells), heap) != kOk) return kInit;
    // 10. The instance records, ending at the end of region 1.
    block->instanceCount = static_cast<int32_t>(h.instanceCount);
    char* recordsAt = regionData(block, kRegionDisplayLists) + block->regionSize[kRegionDisplayLists] - records;
    if (!readCompressedBlock(recordsAt, records, in)) return kInit;
    // 11. The record stream.
    block->recordStreamLength = static_cast<int32_t>(h.recordStreamWords);
    if (!readCompressedBlock(regionData(block, kRegionRecordStream), int64_t{h.recordStreamWords} * 4, in))
        return kInit;
    // 12. The name table: full at its stored size.
    VariableNameTable* names = variableNamesOf(block);
    if (!readCompressedBlock(names, h.nameTableBytes, in)) return kInit;
    names->capacity = static_cast<int32_t>(((h.nameTableBytes - 40) >> 5) + 1);
    if (names->count < 0 || names->capacity < names->count ||
        int64_t{names->count} > (int64_t{h.nameTableBytes} - 8) / 32)
        return kInit;
    // 13. The variable store.
    if (h.storeHeaderBytes > INT32_MAX || h.storeCells > INT32_MAX) return kInit;
    VariableStoreHeader* store = nullptr;
    const StoreReader storeReader{readStoreBlock, &in};
    if (readVariableStore(storeReader, regionData(block, kRegionVariableValues),
                          block->regionSize[kRegionVariableValues], static_cast<int32_t>(h.storeHeaderBytes),
                          static_cast<int32_t>(h.storeCells), &store) != kOk)
        return kInit;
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
    if (infoText != nullptr) {
        if (!mayHoldBlock(in, h.infoTextBytes)) return kInit;
        infoText->assign(h.infoTextBytes, '\0');
        if (!readCompressedBlock(infoText->data(), h.infoTextBytes, in)) return kInit;
    }
    // Nothing runs on inconsistent images.
    if (!restoredImagesAreSound(block)) return kInit;
    if (host.checkOnly) return kOk;
    // 16. and 17.
    runRestoreHandlers(holder);
    resetIdleScheduling(*holder);
    return kOk;
}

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

int32_t openPackage(const std::string& path, std::string* package) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return kEof;
    int32_t status = kEof;
    uint8_t tail[4];
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size >= 4 && std::fseek(file, size - 4, SEEK_SET) == 0 && std::fread(tail, 1, 4, file) == 4) {
            const uint32_t start = uint32_t{tail[0]} | uint32_t{tail[1]} << 8 | uint32_t{tail[2]} << 16 |
                                   uint32_t{tail[3]} << 24;
            if (int64_t{start} < size - 4 && std::fseek(file, static_cast<long>(start), SEEK_SET) == 0) {
                // The bytes at S must open with a header block: look at a
                // prefix first, so that a file whose last 4 bytes only happen
                // to point into it is not read whole.
                const int64_t available = size - 4 - int64_t{start};
                std::string prefix(static_cast<size_t>(std::min<int64_t>(available, kHeaderProbeBytes)), '\0');
                PackageInput probe(prefix.data(), static_cast<int64_t>(prefix.size()));
                PackageHeader header;
                if (std::fread(prefix.data(), 1, prefix.size(), file) == prefix.size() &&
                    readCompressedBlock(&header, kPackageHeaderBytes, probe) &&
                    std::fseek(file, static_cast<long>(start), SEEK_SET) == 0) {
                    package->assign(static_cast<size_t>(size - start), '\0');
                    if (std::fread(package->data(), 1, package->size(), file) == package->size()) status = kOk;
                }
            }
        }
    }
    std::fclose(file);
    return status;
}

}  // namespace kvx
