// Restoring a package (package_format.h) into an application memory block:
// the application goes on as it stood when it was packed.
#pragma once
#include <cstdint>
#include <string>

#include "app/model/block.h"
#include "app/runtime/package_blocks.h"

namespace kvx {

// Loads the extension libraries that match one name of the package's list
// (registering their tables in the block's engine); 0, or 601 when none was
// loaded.
using ExtensionLoader = int32_t (*)(AppBlockHeader** holder, const char* name, int32_t length, void* data);

struct RestoreHost {
    ExtensionLoader loadExtensions = nullptr;  // null: a package with extensions gives 601
    void* extensionData = nullptr;
    // Receives the package's memory limit as soon as the header is read,
    // before the block grows.
    void (*setMemoryLimit)(uint32_t limit, void* data) = nullptr;
    void* limitData = nullptr;
    // Stop after the images are in place and checked, before any restore
    // handler runs (the packer's dry runs).
    bool checkOnly = false;
};

// The text of the code 600 that a package of another runtime gives (its
// format version or built-in rows differ from this runtime's).
constexpr const char kOtherRuntimeText[] = "package built for another runtime";
// The text of the code 600 for a header without the package magic.
constexpr const char kNotAPackageText[] = "not a package of this runtime";
// The text of the code 10000 for a header whose memory size exceeds its
// memory limit (the block could never grow to it).
std::string memoryBeyondLimitText(uint32_t memorySize, uint32_t memoryLimit);

// Restores the package at the input's position into the block (which may
// grow and move). Outputs (each may be null): the memory limit (set also on
// later failure), the information text and its length. `detail` receives
// what is wrong when the package is refused for its contents:
// kNotAPackageText, kOtherRuntimeText, memoryBeyondLimitText, or "damaged
// package: block N ..." naming the block (package_format.h) that cannot be
// read or is inconsistent; else it stays unchanged.
//
// 306 when the header, the extension-list length or the list cannot be
// read; 600 for an unknown magic or another format version; 10000 for a
// memory size above the memory limit; 601 from extension loading or for a
// name with "/" or ".."; 10000 when the block cannot reach memorySize; 10001, 10006, 10009 when an image
// does not fit and the block cannot grow; 10002 for a name table larger
// than its region; the engine snapshot's codes; 600 for a missing, short or
// bad block after the snapshot and for inconsistent images (heap chains,
// record stream, instance records, name table, store). Restore handlers
// that fail do not fail the restore.
int32_t restorePackage(int32_t* infoTextLength, AppBlockHeader** holder, uint32_t* memoryLimit,
                       std::string* infoText, PackageInput& in, const RestoreHost& host,
                       std::string* detail = nullptr);

// The first instance in creation order that has a section in the record
// stream; -1 when none has.
int32_t findFirstAppInstance(AppBlockHeader* block);

// The package of a file: the bytes from its offset S (the file's last 4
// bytes) to the end, the trailer included. 306 when the file cannot be read,
// S lies outside it or no header block starts at S (an executable without
// a package ends in 4 arbitrary bytes); 0 otherwise.
//
// A file that should hold a package (an ELF executable with bytes after its
// own end, or another file whose trailer is 0 or that opens as a bare
// package does, with a length word and a zlib stream) and has none gives
// 306 with `problem`
// (when not null) saying what is wrong; otherwise `problem` stays unchanged.
int32_t openPackage(const std::string& path, std::string* package, std::string* problem = nullptr);

}  // namespace kvx
