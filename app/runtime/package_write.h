// Writing packages (package_format.h) from an initialised application
// block. The images are made from copies, the block itself is not changed:
// the variable store's arena compacted and its set area packed, the
// display-list heap compacted and cut to its used cells (and the 3 slack
// cells), the instance records with their transient fields normalised, the
// name table's capacity equal to its count. The header carries the
// runtime's defaults (mouse mode 1, highlighting on, no selection marks),
// never the packer's own settings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/model/block.h"
#include "app/model/persisted_layouts.h"
#include "app/runtime/package_format.h"

namespace kvx {

struct PackageWriteOptions {
    std::string extensionList;  // extension names joined by ";"
    std::string infoText;
    uint32_t memoryLimit = 134217728;
};

// The images of every item of a package.
struct PackageImages {
    PackageHeader header;
    std::string extensionList;
    std::vector<std::string> snapshotPieces;
    std::string displayLists, records, stream, names, storeHeader, storeCells, infoText;
};

// One stored item, for package listings.
struct PackageBlockInfo {
    std::string name;
    int64_t bytes;   // N
    int64_t stored;  // bytes in the file
};

// The images of the block's state. 600 when the engine is not idle, the
// variable store is inconsistent or a display list is being recorded.
int32_t buildPackageImages(AppBlockHeader* block, const PackageWriteOptions& options, PackageImages* images);

// Items 1 to 11 with the header's memorySize set (the trailer S is the
// caller's); each item's sizes go to `blocks` when given. False when a
// block cannot be compressed.
bool serializePackage(const PackageImages& images, uint32_t memorySize, std::string* out,
                      std::vector<PackageBlockInfo>* blocks);
// The two parts of serializePackage: item 1 (the header block, the only
// one that holds memorySize) and items 2 to 11, which do not depend on it,
// so that trying several memory sizes compresses the images only once.
bool serializePackageHeader(const PackageImages& images, uint32_t memorySize, std::string* out,
                            std::vector<PackageBlockInfo>* blocks);
bool serializePackageBody(const PackageImages& images, std::string* out, std::vector<PackageBlockInfo>* blocks);

// The transient fields of an instance record as a fresh runtime has them.
void normaliseInstanceRecord(InstanceRecord* record);

}  // namespace kvx
