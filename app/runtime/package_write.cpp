// Package images from an application block, and their serialisation.
#include "app/runtime/package_write.h"

#include <cstring>

#include "app/model/display_list_heap.h"
#include "app/model/instances.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "app/runtime/package_blocks.h"
#include "engine/services/snapshot.h"

namespace kvx {
namespace {

// Keeps each piece that the engine snapshot writes as its own string, in the order written, so
// serializePackageBody can store and name every piece as a separate block. It accepts every piece,
// so a failed snapshot can only come from writeEngineSnapshot itself.
class PieceCollector final : public SnapshotWriter {
public:
    explicit PieceCollector(std::vector<std::string>* pieces) : pieces_(pieces) {}
    bool writePiece(const void* data, int64_t bytes) override {
        pieces_->emplace_back(static_cast<const char*>(data), static_cast<size_t>(bytes));
        return true;
    }

private:
    std::vector<std::string>* pieces_;
};

// The heap compacted and cut to its used cells, slack cells zeroed.
bool displayListImage(AppBlockHeader* block, std::string* image) {
    const DisplayListHeap* live = displayListHeapOf(block);
    // The live heap spans cellCount plus 4 cells of 8 bytes. A vector of doubles gives the copy
    // the heap's cell alignment. Only the copy is compacted and resized, so the block itself is
    // left as it was.
    const int64_t cells = int64_t{live->cellCount} + 4;
    std::vector<double> copy(static_cast<size_t>(cells));
    std::memcpy(copy.data(), live, static_cast<size_t>(cells) * 8);
    auto* heap = reinterpret_cast<DisplayListHeap*>(copy.data());
    compactDisplayListHeap(heap);
    double* freeData = nullptr;
    int32_t largest = 0, totalFree = 0;
    findLargestFreeDisplayBlock(heap, &freeData, &largest, false, &totalFree);
    // Shrinks the compacted copy by the free cells counted above, so the image keeps only used
    // cells; a refused resize fails the image.
    if (resizeDisplayListHeap(heap->cellCount + 4 - totalFree, heap) != 0) return false;
    const int64_t kept = int64_t{heap->cellCount} + 4;
    // Zeroes the 3 cells after the last counted cell, so leftover values never reach the image:
    // with cellCount 100 after the resize, kept is 104 and cells 101 to 103 are cleared.
    for (int64_t c = int64_t{heap->cellCount} + 1; c < kept; ++c) copy[static_cast<size_t>(c)] = 0.0;
    image->assign(reinterpret_cast<const char*>(copy.data()), static_cast<size_t>(kept) * 8);
    // The image is assigned before the check, but a failed check makes buildPackageImages give
    // kInit.
    return checkDisplayListHeap(heap) == 0;
}

}  // namespace

// Flag bits outside both masks keep their packed values; the other fields get the fixed values
// below whatever the instance held.
void normaliseInstanceRecord(InstanceRecord* record) {
    record->hostWindow = 0;
    record->hoverSubplot = -1;
    record->focusSubplot = -1;
    record->progress = -1.0;
    record->idleDue = -1.0;
    record->idleLastRun = -1.0;
    record->flags = (record->flags & ~0x274) | 0x10B;
}

int32_t buildPackageImages(AppBlockHeader* block, const PackageWriteOptions& options, PackageImages* images) {
    // An open display-list recording (owner not -1) or a variable store that fails its check
    // refuses the package before any image is made. A snapshot failure returns the engine's own
    // status.
    if (block->recording.owner != -1) return kInit;
    if (checkVariableStore(variableStoreOf(block)) != 0) return kInit;
    PackageImages& im = *images;
    im = PackageImages{};
    // Value-initialising the images does not clear padding. The memset zeroes every header byte,
    // so fields not set below, and the padding bytes, are written as 0.
    std::memset(&im.header, 0, sizeof im.header);
    EngineContext* ctx = blockEngine(block);
    im.snapshotPieces.clear();
    PieceCollector collector(&im.snapshotPieces);
    if (const int32_t status = writeEngineSnapshot(collector, ctx)) return status;
    if (!displayListImage(block, &im.displayLists)) return kInit;

    // The instance records lie at the very end of the display-list region, instanceCount times
    // kInstanceRecordBytes bytes before its end: 3 instances take its last 3 *
    // kInstanceRecordBytes bytes.
    const int64_t recordBytes = int64_t{block->instanceCount} * kInstanceRecordBytes;
    const char* regionEnd = regionData(block, kRegionDisplayLists) + block->regionSize[kRegionDisplayLists];
    im.records.assign(regionEnd - recordBytes, static_cast<size_t>(recordBytes));
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        InstanceRecord record;
        // Each record goes through an InstanceRecord copy because the string's bytes need not be
        // aligned for the struct.
        std::memcpy(&record, im.records.data() + int64_t{i} * kInstanceRecordBytes, sizeof record);
        normaliseInstanceRecord(&record);
        std::memcpy(im.records.data() + int64_t{i} * kInstanceRecordBytes, &record, sizeof record);
    }
    // The record stream is stored by its used length in 4-byte words, not by its region size.
    im.stream.assign(regionData(block, kRegionRecordStream), static_cast<size_t>(block->recordStreamLength) * 4);
    const VariableNameTable* names = variableNamesOf(block);
    // Copies the table's 8-byte head and only its count entries of 32 bytes each: 5 names give 8 +
    // 160 = 168 bytes, which is why the capacity word must be made equal to the count.
    im.names.assign(reinterpret_cast<const char*>(names), 8 + static_cast<size_t>(names->count) * 32);
    std::memcpy(im.names.data(), &names->count, 4);  // capacity = count
    packVariableStoreImage(variableStoreOf(block), &im.storeHeader, &im.storeCells);
    im.extensionList = options.extensionList;
    im.infoText = options.infoText;

    PackageHeader& h = im.header;
    h.memoryLimit = options.memoryLimit;
    h.infoTextBytes = static_cast<uint32_t>(im.infoText.size());
    h.dlHeapBytes = static_cast<uint32_t>(im.displayLists.size());
    h.instanceCount = static_cast<uint32_t>(block->instanceCount);
    h.recordStreamWords = static_cast<uint32_t>(block->recordStreamLength);
    h.nameTableBytes = static_cast<uint32_t>(im.names.size());
    std::memcpy(h.magic, kPackageMagic, 4);
    h.storeHeaderBytes = static_cast<uint32_t>(im.storeHeader.size());
    // Counted in 8-byte cells, while the packing gives bytes.
    h.storeCells = static_cast<uint32_t>(im.storeCells.size() / 8);
    h.version = kPackageVersion;
    h.currentInstanceId = block->currentInstanceId;
    h.nextInstanceId = block->nextInstanceId;
    h.sandboxDefault = block->sandboxDefault;
    h.mouseMode = kMouseManipulate;
    h.manifestHash = builtinRowsHash(ctx);
    std::memcpy(&h.defaultFigureStyle, &block->defaultFigureStyle, sizeof(FigureStyle));
    h.interactiveHighlight = 1;
    h.selectionMarks = 0;
    return kOk;
}

namespace {

// Appends one compressed block and records its name, its raw byte count and how far out grew (the
// stored size). Nothing is recorded when writeBlock fails.
bool putBlock(std::string* out, std::vector<PackageBlockInfo>* blocks, const char* name, const void* data,
              int64_t bytes) {
    const size_t before = out->size();
    if (!writeBlock(out, data, bytes)) return false;
    if (blocks != nullptr) blocks->push_back({name, bytes, static_cast<int64_t>(out->size() - before)});
    return true;
}

}  // namespace

bool serializePackageHeader(const PackageImages& im, uint32_t memorySize, std::string* out,
                            std::vector<PackageBlockInfo>* blocks) {
    // Only this copy receives memorySize, so the same images can be written with several sizes.
    PackageHeader h = im.header;
    h.memorySize = memorySize;
    return putBlock(out, blocks, "header", &h, sizeof h);
}

bool serializePackageBody(const PackageImages& im, std::string* out, std::vector<PackageBlockInfo>* blocks) {
    auto put = [&](const char* name, const void* data, int64_t bytes) {
        return putBlock(out, blocks, name, data, bytes);
    };
    // The extension-list length is a raw 4-byte word, not a compressed block, listed as 4 bytes
    // stored as 4. An empty list writes only this word, while every later item is written even
    // when empty.
    writeRawU32(out, static_cast<uint32_t>(im.extensionList.size()));
    if (blocks != nullptr) blocks->push_back({"extension-list-length", 4, 4});
    if (!im.extensionList.empty() && !put("extension-list", im.extensionList.data(),
                                          static_cast<int64_t>(im.extensionList.size())))
        return false;
    static const char* const kPieceNames[] = {"snapshot-header", "descriptor-stack", "data-stack", "heap",
                                              "function-entries", "code", "identifiers", "snapshot-trailer"};
    for (size_t i = 0; i < im.snapshotPieces.size(); ++i) {
        // Pieces are named by their index; any after the eighth are all listed as snapshot.
        const char* name = i < sizeof kPieceNames / sizeof kPieceNames[0] ? kPieceNames[i] : "snapshot";
        if (!put(name, im.snapshotPieces[i].data(), static_cast<int64_t>(im.snapshotPieces[i].size()))) return false;
    }
    const std::pair<const char*, const std::string*> items[] = {
        {"display-lists", &im.displayLists}, {"instance-records", &im.records}, {"record-stream", &im.stream},
        {"variable-names", &im.names},       {"store-header", &im.storeHeader}, {"store-cells", &im.storeCells},
        {"info-text", &im.infoText},
    };
    for (const auto& [name, data] : items)
        if (!put(name, data->data(), static_cast<int64_t>(data->size()))) return false;
    return true;
}

bool serializePackage(const PackageImages& im, uint32_t memorySize, std::string* out,
                      std::vector<PackageBlockInfo>* blocks) {
    // The body is not written when the header fails; out may then hold part of a package.
    return serializePackageHeader(im, memorySize, out, blocks) && serializePackageBody(im, out, blocks);
}

}  // namespace kvx
