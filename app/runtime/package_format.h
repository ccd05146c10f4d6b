// The package format: a packaged HX application is a sequence of blocks
// (see package_blocks.h) appended to a runtime executable, whose last 4
// bytes give the offset S of the first block as a u32 (0 for a bare
// package file). In order:
//
//   1  PackageHeader                       696 bytes
//   2  extension-list length L             raw u32
//   3  extension list                      L bytes, names separated by ";"
//   4  engine snapshot                     its own pieces (engine/services/snapshot.h)
//   5  display-list heap image             dlHeapBytes
//   6  instance records                    instanceCount x 31000 bytes, last created first
//   7  record stream                       recordStreamWords x 4 bytes
//   8  variable-name table                 nameTableBytes = 8 + 32 x count
//   9  variable-store header and sets      storeHeaderBytes = 28 + 4 x set words
//  10  variable-store cells                storeCells x 8 bytes
//  11  information text                    infoTextBytes
//  12  S                                   raw u32
//
// All integers are little-endian. Packages made by hxpack carry the magic
// "HXPK", format version 1 and the hash of the built-in rows they were
// compiled against; a runtime with other rows refuses them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/model/figure_style.h"
#include "engine/context/context.h"

namespace kvx {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packages are stored little-endian, as in memory");

constexpr int32_t kPackageHeaderBytes = 696;
constexpr int32_t kInstanceRecordBytes = 31000;
constexpr uint32_t kPackageVersion = 1;
constexpr char kPackageMagic[4] = {'H', 'X', 'P', 'K'};
// The variable-name table image is at least its two words and one entry.
constexpr uint32_t kMinNameTableBytes = 40;

struct PackageHeader {
    uint32_t memorySize;  // block bytes the application needs at least
    uint32_t memoryLimit;  // growth limit of the block
    uint32_t infoTextBytes;
    uint32_t dlHeapBytes;
    uint32_t instanceCount;
    uint32_t recordStreamWords;
    uint32_t nameTableBytes;
    char magic[4];  // "HXPK"
    uint32_t storeHeaderBytes;
    uint32_t storeCells;
    uint32_t version;  // 1
    int32_t currentInstanceId;
    int32_t nextInstanceId;
    uint8_t sandboxDefault;
    uint8_t pad0[3];
    int32_t mouseMode;
    uint32_t manifestHash;  // FNV-1a of the registered built-in rows
    FigureStyle defaultFigureStyle;
    uint8_t interactiveHighlight;
    uint8_t selectionMarks;
    uint8_t pad1[6];
};
static_assert(sizeof(PackageHeader) == kPackageHeaderBytes, "package header is 696 bytes");
static_assert(offsetof(PackageHeader, magic) == 28);
static_assert(offsetof(PackageHeader, storeHeaderBytes) == 32);
static_assert(offsetof(PackageHeader, version) == 40);
static_assert(offsetof(PackageHeader, currentInstanceId) == 44);
static_assert(offsetof(PackageHeader, sandboxDefault) == 52);
static_assert(offsetof(PackageHeader, mouseMode) == 56);
static_assert(offsetof(PackageHeader, manifestHash) == 60);
static_assert(offsetof(PackageHeader, defaultFigureStyle) == 64);
static_assert(offsetof(PackageHeader, interactiveHighlight) == 688);
static_assert(offsetof(PackageHeader, selectionMarks) == 689);

// FNV-1a (32 bits) over the registered built-in rows in search order: each
// row's name bytes, a zero byte, then its four signature bytes (minimum and
// maximum inputs, minimum and maximum outputs).
uint32_t builtinRowsHash(EngineContext* ctx);

}  // namespace kvx
