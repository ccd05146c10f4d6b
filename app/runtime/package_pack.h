// The packer's steps on a started host: load (compile and initialise) an HX
// application headless, make it ready to save, and turn it into package
// bytes whose memory size is the smallest that restores without growth.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/runtime/headless_host.h"
#include "app/runtime/host_core.h"
#include "app/runtime/package_restore.h"
#include "app/runtime/package_write.h"

namespace kvx {

struct AppLoad {
    std::string source;
    std::string sourceName;  // the file name kept in the instance's section (no folder)
    std::string data;        // optional data text
};

// Compiles and initialises the application in the host's block, with the
// figure area of the headless host. 0 and the instance id; else the code
// and the error line in `error`. `asScript` (may be null) tells whether the
// text was compiled as a plain KVX script.
int32_t loadApplication(HostCore& core, HeadlessHost& host, const AppLoad& load, int32_t* id, std::string* error,
                        bool* asScript = nullptr);

// Before saving: runs the beforedump handlers of every instance, redraws
// the instances marked for redrawing, compiles every function that has no
// code yet (so no library source is needed at run time) and checks that
// the engine is idle. 0, or the code with its text in `error`.
int32_t prepareForPackage(AppBlockHeader** holder, std::string* error);

// The embedded-file statement of `bytes` under `name`: base64 lines of 76
// characters, or with `asText` the text itself (false when the name holds
// a quote or a line of the text would close the block).
bool embeddedFileStatement(const std::string& name, const std::string& bytes, bool asText, std::string* statement);

// Items 1 to 11 with the smallest memory size M >= `lowest` for which a
// fresh host block of M bytes restores the package without growing, and
// its sizes in `blocks`. False when no size up to the images' memory limit
// (the runtime grows no further) does, with the reason in `reason` (may be
// null). The restores load extensions through `loader` (may be null).
bool packWithMemorySize(const PackageImages& images, int64_t lowest, std::string* package, uint32_t* memorySize,
                        std::vector<PackageBlockInfo>* blocks, const RestoreHost* loader = nullptr,
                        std::string* reason = nullptr);

// Restores `package` (items 1 to 11) into a fresh host block of
// `memorySize` bytes (into `core` when given) without running handlers; 0
// or the restore's code, with its detail (restorePackage) in `detail`.
int32_t dryRestore(const std::string& package, int64_t memorySize, HostCore* core = nullptr,
                   const RestoreHost* loader = nullptr, std::string* detail = nullptr);

// The listing hxpack writes as package.txt: the header's fields, then each
// block's N and stored size.
std::string describePackage(const PackageHeader& header, const std::vector<PackageBlockInfo>& blocks);

}  // namespace kvx
