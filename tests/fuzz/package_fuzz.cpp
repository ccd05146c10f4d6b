// libFuzzer target: any bytes restored as a package into a fresh host block
// (growth limited to 64 MiB) either restore or end with an error code; a
// restored application is then worked off and every instance redrawn, its
// handlers stopped by a cancel test that asks to stop after a few polls.
// Never a crash, a hang or an out-of-bounds access. The seeds are bare
// packages of the examples (hxpack --package-only).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "app/headless_host.h"
#include "app/host_core.h"
#include "app/instances.h"
#include "app/package_blocks.h"
#include "app/package_restore.h"
#include "app/redraw.h"

namespace {

using namespace kvx;

constexpr int64_t kGrowLimit = int64_t{64} << 20;
constexpr int64_t kPollLimit = 50;

int64_t gPolls = 0;

bool cancelAfterLimit(void*) { return ++gPolls >= kPollLimit; }

void limitMemory(uint32_t limit, void* data) {
    static_cast<HostCore*>(data)->setMemoryMaximum(std::min<int64_t>(limit, kGrowLimit));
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
