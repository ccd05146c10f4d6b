// libFuzzer target: any bytes restored as a package into a fresh host block
// (growth limited to 64 MiB) either restore or end with an error code; a
// restored application is then worked off and every instance redrawn, its
// handlers stopped by a cancel test that asks to stop after a few polls.
// Never a crash, a hang or an out-of-bounds access. The seeds are bare
// packages of the examples (hxpack --package-only).
//
// An input that starts with "R" holds the blocks inflated, one after the
// other (tools/hxpkg_dump.py --inflate writes such seeds): the target
// compresses them into a package first, so that changed bytes reach the
// checks of the images instead of the streams' checksums.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/model/instances.h"
#include "app/runtime/headless_host.h"
#include "app/runtime/host_core.h"
#include "app/runtime/package_blocks.h"
#include "app/runtime/package_restore.h"
#include "app/runtime/package_write.h"
#include "app/runtime/redraw.h"
#include "engine/services/snapshot.h"

namespace {

using namespace kvx;

constexpr int64_t kGrowLimit = int64_t{64} << 20;
constexpr int64_t kPollLimit = 50;

int64_t gPolls = 0;

bool cancelAfterLimit(void*) { return ++gPolls >= kPollLimit; }

void limitMemory(uint32_t limit, void* data) {
    static_cast<HostCore*>(data)->setMemoryMaximum(std::min<int64_t>(limit, kGrowLimit));
}

// Takes `bytes` bytes; false when fewer are left.
bool take(const uint8_t*& at, const uint8_t* end, int64_t bytes, std::string* out) {
    if (bytes < 0 || bytes > end - at) return false;
    out->assign(reinterpret_cast<const char*>(at), static_cast<size_t>(bytes));
    at += bytes;
    return true;
}

// The package of inflated blocks: header, list length and list, the
// snapshot's pieces, the images, sized by the header and the snapshot's
// header as a package is read.
bool packInflated(const uint8_t* at, const uint8_t* end, std::string* package) {
    PackageImages im;
    std::string piece;
    if (!take(at, end, sizeof im.header, &piece)) return false;
    std::memcpy(&im.header, piece.data(), sizeof im.header);
    uint32_t listLength = 0;
    if (!take(at, end, 4, &piece)) return false;
    std::memcpy(&listLength, piece.data(), 4);
    if (!take(at, end, listLength, &im.extensionList)) return false;
    std::string snapshot;
    if (!take(at, end, kSnapshotHeaderBytes, &snapshot)) return false;
    int32_t w[6];
    std::memcpy(w, snapshot.data(), sizeof w);
    im.snapshotPieces.push_back(snapshot);
    const int64_t unit[6] = {4, 8, 8, 16, 2, 1};
    for (int32_t i = 0; i < 6; ++i) {
        if (!take(at, end, int64_t{w[i]} * unit[i], &piece)) return false;
        im.snapshotPieces.push_back(piece);
    }
    if (!take(at, end, 4, &piece)) return false;
    im.snapshotPieces.push_back(piece);
    const PackageHeader& h = im.header;
    return take(at, end, h.dlHeapBytes, &im.displayLists) &&
           take(at, end, int64_t{h.instanceCount} * kInstanceRecordBytes, &im.records) &&
           take(at, end, int64_t{h.recordStreamWords} * 4, &im.stream) && take(at, end, h.nameTableBytes, &im.names) &&
           take(at, end, h.storeHeaderBytes, &im.storeHeader) &&
           take(at, end, int64_t{h.storeCells} * 8, &im.storeCells) && take(at, end, h.infoTextBytes, &im.infoText) &&
           serializePackage(im, h.memorySize, package, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HeadlessHost host;
    host.console = false;
    HostServices services = host.services();
    services.cancelTest = cancelAfterLimit;
    HostSettings settings;
    settings.memMin = int64_t{1} << 20;
    settings.memMax = kGrowLimit;
    HostCore core;
    if (core.startUp(settings, services) != 0) __builtin_trap();
    std::string inflated;
    if (size > 0 && data[0] == 'R') {
        if (!packInflated(data + 1, data + size, &inflated)) return 0;
        data = reinterpret_cast<const uint8_t*>(inflated.data());
        size = inflated.size();
    }
    PackageInput in(data, static_cast<int64_t>(size));
    RestoreHost restore;
    restore.setMemoryLimit = limitMemory;
    restore.limitData = &core;
    gPolls = 0;
    std::string info;
    if (restorePackage(nullptr, core.holder(), nullptr, &info, in, restore) != 0) return 0;
    gPolls = 0;
    processInstanceFlags(core.holder());
    for (int32_t i = 0; i < core.block()->instanceCount; ++i) {
        gPolls = 0;
        redrawInstance(core.holder(), instanceRecordAt(core.block(), i)->id);
    }
    return 0;
}
