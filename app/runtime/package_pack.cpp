// Loading an application headless and packing it.
#include "app/runtime/package_pack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/record_stream.h"
#include "app/runtime/app_compiler.h"
#include "app/runtime/package_blocks.h"
#include "app/runtime/package_restore.h"
#include "app/runtime/redraw.h"
#include "engine/context/symbols.h"
#include "engine/services/library.h"
#include "engine/services/snapshot.h"
#include "graphics/figures/subplot_model.h"
#include "lib/text/base64.h"

namespace kvx {
namespace {

std::string errorLine(int32_t status, AppBlockHeader* block) { return getErrorText(status, block); }

// Runs every beforedump record of the instance; the first failure.
int32_t runBeforeDump(AppBlockHeader** holder, int32_t id) {
    // Starting at -1 makes findNextRecord return the first beforedump record, and it moves pos
    // past each one found. Running out of records (kHxUndefElement) or of the instance itself
    // (kHxNonexistentInstance) ends the loop as success. Any other search code is passed up
    // unchanged.
    for (int32_t pos = -1;;) {
        const int32_t found = findNextRecord(*holder, id, &pos, kRecBeforeDump);
        if (found == kHxUndefElement || found == kHxNonexistentInstance) return kOk;
        if (found != kOk) return found;
        // The handler's offset is read from the record's first descriptor (index 0).
        const int32_t offset = descriptorOffset(*holder, id, pos, 0);
        const int32_t status = runHandler(holder, handlerRun(id, offset, kRecBeforeDump, "beforedump"));
        if (status != kOk) return status;
    }
}

std::string functionName(EngineContext* ctx, const FunctionEntry& e) {
    const char* text = nullptr;
    int32_t length = 0;
    // A negative kind names a symbol by its negated offset, so the lookup happens only when that
    // offset lies within the symbol area. The negation is done in 64 bits, so a kind of INT32_MIN
    // cannot overflow. Any other entry, or a failed lookup, is shown as "?".
    if (e.kind < 0 && -int64_t{e.kind} <= ctx->symbolAreaBytes() && getSymbolName(ctx, e.kind, &text, &length) == kOk)
        return std::string(text, static_cast<size_t>(length));
    return "?";
}

std::string libraryName(EngineContext* ctx, int32_t library) {
    const char* name = libraryFileName(ctx, library);
    // An unnamed library appears as "#" followed by its number, e.g. "#3".
    return name != nullptr ? std::string(name) : "#" + std::to_string(library);
}

// Compiles every function without code, growing the block as needed.
int32_t compileEveryFunction(AppBlockHeader** holder, std::string* error) {
    // Entry 0 is skipped. entryCount is re-read from *holder on each pass because growth works
    // through the holder.
    for (int32_t i = 1; i < blockEngine(*holder)->entryCount; ++i) {
        for (;;) {
            EngineContext* ctx = blockEngine(*holder);
            // The entry is copied, so it is still there for the error message after a growth.
            // Entries with a non-negative kind or a positive word2 are left alone.
            const FunctionEntry e = functionEntryTable(ctx)[i];
            if (e.kind >= 0 || e.word2 > 0) break;
            const int32_t status = ensureFunctionCompiled(ctx, i);
            if (status == kOk) break;
            // The same entry is tried again only when growth reports 1 in its low byte. Any other
            // result ends the loop with the compile error.
            if (isGrowableError(status) && (growForError(holder, status) & 0xFF) == 1) continue;
            // The engine is fetched again, so the names in the message come from the block as it
            // now is.
            ctx = blockEngine(*holder);
            *error = "cannot compile function " + functionName(ctx, e) + " of library " +
                     libraryName(ctx, entryLibrary(e)) + ": " + errorLine(status, *holder);
            return status;
        }
    }
    return kOk;
}

void putLine(std::string* out, const char* name, int64_t value) {
    *out += name;
    *out += ' ';
    *out += std::to_string(value);
    *out += '\n';
}

}  // namespace

int32_t loadApplication(HostCore& core, HeadlessHost& host, const AppLoad& load, int32_t* id, std::string* error,
                        bool* asScript) {
    AppSource app;
    // The source and data are pointed to, not copied, so load must outlive compileApplication.
    // Empty data leaves app.data and app.dataLength unset here.
    app.text = load.source.data();
    app.length = static_cast<int32_t>(load.source.size());
    if (!load.data.empty()) {
        app.data = load.data.data();
        app.dataLength = static_cast<int32_t>(load.data.size());
    }
    int32_t status = kOk;
    for (;;) {
        status = compileApplication(app, core.holder(), id, asScript);
        // A growable error is retried only while growth does not report 0 in its low byte. A
        // failed reset keeps the growable code, which the message below then states in terms of
        // the memory limit.
        if (!isGrowableError(status) || (growForError(core.holder(), status) & 0xFF) == 0) break;
        // The failed attempt left its library's function entries behind:
        // compile again into an emptied block.
        if (resetAppMemoryBlock(core.block()) != kOk) break;
    }
    if (status != kOk) {
        *error = errorLine(status, core.block());
        // An area that could not grow further: the limit is what the user
        // can change, so it leads the message.
        if (isGrowableError(status))
            *error = "the application needs more memory than its limit of " + std::to_string(core.memoryMaximum()) +
                     " bytes (" + *error + ")";
        return status;
    }
    // Compilation can succeed without giving an instance; a negative id is reported as a syntax
    // error.
    if (*id < 0) {
        *error = "not an HX application";
        return kHxSyntaxError;
    }
    // The section keeps the source's file name.
    {
        // At most kSectionNameBytes - 1 bytes are kept, so the zeroed field always ends in a zero
        // byte; a longer name loses its tail.
        std::string base = load.sourceName.substr(0, kSectionNameBytes - 1);
        int32_t pos = 0;
        if (findInstanceSection(core.block(), *id, &pos) == kOk) {
            // pos is the word index of the section record in the record stream. The name starts
            // four words into it, at byte (pos + 4) * 4 of the region.
            char* name = regionData(core.block(), kRegionRecordStream) + (int64_t{pos} + 4) * 4;
            std::memset(name, 0, kSectionNameBytes);
            std::memcpy(name, base.data(), base.size());
        }
        // Setting both pending flags and clearing any earlier init failure makes
        // processInstanceFlags compile and initialise the instance.
        InstanceRecord* inst = findInstanceRecord(*id, core.block());
        inst->flags = kInstanceCompilePending | kInstanceInitPending;
        inst->initFailed = 0;
    }
    // The figure area takes the headless host's size before the flags are processed.
    resizeFigureArea(*id, core.block(), 0, host.width, 0, host.height);
    status = processInstanceFlags(core.holder());
    // A size change still pending on the host after the first pass is applied as a second pass.
    // The area is resized, the instance is flagged for resize, and the flags are processed again.
    if (status == kOk && host.sizePending) {
        host.sizePending = false;
        host.width = host.pendingWidth;
        host.height = host.pendingHeight;
        resizeFigureArea(*id, core.block(), 0, host.width, 0, host.height);
        if (InstanceRecord* inst = findInstanceRecord(*id, core.block())) inst->flags |= kInstanceResizePending;
        status = processInstanceFlags(core.holder());
    }
    if (status != kOk) *error = errorLine(status, core.block());
    // The open display list is committed on every path from here, failure included.
    commitOpenDisplayList(core.block());
    return status;
}

int32_t prepareForPackage(AppBlockHeader** holder, std::string* error) {
    // The id is taken before the handlers run. The record is then found again by id from *holder
    // rather than kept.
    for (int32_t i = 0; i < (*holder)->instanceCount; ++i) {
        const int32_t id = instanceRecordAt(*holder, i)->id;
        int32_t status = runBeforeDump(holder, id);
        InstanceRecord* inst = findInstanceRecord(id, *holder);
        // A flagged instance is redrawn only when its beforedump handlers succeeded. kIdleNotDue
        // from the redraw counts as success.
        if (status == kOk && inst != nullptr && (inst->flags & kInstanceRedraw) != 0) {
            status = redrawInstance(holder, id);
            if (status == kIdleNotDue) status = kOk;
        }
        if (status != kOk) {
            *error = errorLine(status, *holder);
            return status;
        }
    }
    commitOpenDisplayList(*holder);
    if (const int32_t status = compileEveryFunction(holder, error)) return status;
    // A handler still running, or an engine snapshot that is not idle, makes the block unfit to
    // save; this is reported as kInit.
    if ((*holder)->handlerRunning != 0 || !isSnapshotIdle(blockEngine(*holder))) {
        *error = "the application is not idle";
        return kInit;
    }
    return kOk;
}

bool embeddedFileStatement(const std::string& name, const std::string& bytes, bool asText, std::string* statement) {
    // An empty name, or one holding a quote or a line break, cannot sit inside the quoted name, so
    // no statement is made.
    if (name.empty() || name.find_first_of("\"\r\n") != std::string::npos) return false;
    std::string body;
    if (asText) {
        // Each line is checked. One whose first non-blank characters are "@}" would close the
        // block early, so the text form is refused. For example, "  @} x" fails while "x @}"
        // passes.
        for (size_t start = 0; start < bytes.size();) {
            size_t end = bytes.find('\n', start);
            if (end == std::string::npos) end = bytes.size();
            const size_t first = bytes.find_first_not_of(" \t", start);
            if (first != std::string::npos && first + 1 < end && bytes[first] == '@' && bytes[first + 1] == '}')
                return false;
            start = end + 1;
        }
        body = bytes;
        // A final newline is added when missing, so "@}" starts its own line. Empty bytes give an
        // empty body.
        if (!body.empty() && body.back() != '\n') body += '\n';
    } else {
        // Room for the characters, any line ends the encoder puts in, and one more.
        const int64_t capacity = (static_cast<int64_t>(bytes.size()) + 2) / 3 * 5 + 2;
        std::string encoded(static_cast<size_t>(capacity), '\0');
        int64_t written = 0;
        if (!encodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()),
                          encoded.data(), capacity, &written))
            return false;
        encoded.resize(static_cast<size_t>(written));
        // Any line breaks the encoder wrote are removed and the text is rewrapped at 76
        // characters, so 136 characters become lines of 76 and 60.
        encoded.erase(std::remove(encoded.begin(), encoded.end(), '\n'), encoded.end());
        for (size_t i = 0; i < encoded.size(); i += 76) body += encoded.substr(i, 76) + "\n";
    }
    *statement = "\nembeddedfile \"" + name + "\" {@\n" + body + "@}\n";
    return true;
}

int32_t dryRestore(const std::string& package, int64_t memorySize, HostCore* core, const RestoreHost* loader,
                   std::string* detail) {
    HostCore local;
    // Without a core, a local host is used and discarded on return.
    HostCore& c = core != nullptr ? *core : local;
    HostSettings settings;
    // Equal minimum and maximum pin the block at memorySize, so a restore that needs more memory
    // shows up as a changed block size.
    settings.memMin = memorySize;
    settings.memMax = memorySize;
    if (const int32_t status = c.startUp(settings, HostServices{})) return status;
    PackageInput in(package.data(), static_cast<int64_t>(package.size()));
    RestoreHost host = loader != nullptr ? *loader : RestoreHost{};
    // The loader is copied so that its memory-limit callback can be dropped and checkOnly set. The
    // restore then reads and checks every block but runs no restore handlers.
    host.setMemoryLimit = nullptr;
    host.checkOnly = true;
    const int32_t status = restorePackage(nullptr, c.holder(), nullptr, nullptr, in, host, detail);
    if (status != kOk) return status;
    // A restore that succeeded but left the block at another size counts as exhausted resources.
    return c.blockBytes() == memorySize ? int32_t{kOk} : int32_t{kHxExhaustedRsrc};
}

bool packWithMemorySize(const PackageImages& images, int64_t lowest, std::string* package, uint32_t* memorySize,
                        std::vector<PackageBlockInfo>* blocks, const RestoreHost* loader, std::string* reason) {
    std::string detail;
    // Every size tried restores the same images: they are compressed once,
    // and only the header block, which holds the size, is written anew.
    std::string bytes;
    std::vector<PackageBlockInfo> bodyBlocks;
    // The header is first written with size 0 only to learn its length, so that the body is
    // compressed once and follows it.
    if (!serializePackageHeader(images, 0, &bytes, nullptr)) return false;
    size_t headerBytes = bytes.size();
    if (!serializePackageBody(images, &bytes, blocks != nullptr ? &bodyBlocks : nullptr)) return false;
    // withSize rewrites just the header in front of the body. headerBytes tracks the new header's
    // length, which can change with the size written into it.
    auto withSize = [&](int64_t size) {
        std::string header;
        if (!serializePackageHeader(images, static_cast<uint32_t>(size), &header, nullptr)) return false;
        bytes.replace(0, headerBytes, header);
        headerBytes = header.size();
        return true;
    };
    // fits clears the detail first, so after a failure it holds only the last restore's reason.
    auto fits = [&](int64_t size) {
        detail.clear();
        return withSize(size) && dryRestore(bytes, size, nullptr, loader, &detail) == kOk;
    };
    // The runtime grows the block up to the package's memory limit only.
    const int64_t limit = std::min<int64_t>(kMemSettingMax, images.header.memoryLimit);
    // good is a size known or assumed to fit and bad one that does not; a lowest below
    // kMinAppBlockBytes is raised to that minimum. When the first size fits at once, it is the
    // answer and no search runs.
    int64_t good = std::max<int64_t>(lowest, kMinAppBlockBytes);
    int64_t bad = good - 1;
    if (good > limit || !fits(good)) {
        // Double until a size fits, then narrow down in granules.
        for (;;) {
            bad = good;
            // Reaching the limit without a fit fails. A lowest above the limit, or an empty
            // restore detail, gives the beyond-limit text with the size clamped to 32 bits.
            // Otherwise the last restore's own detail is given.
            if (good >= limit) {
                if (reason != nullptr)
                    *reason = good > limit || detail.empty()
                                  ? memoryBeyondLimitText(static_cast<uint32_t>(std::min<int64_t>(good, UINT32_MAX)),
                                                          images.header.memoryLimit)
                                  : detail;
                return false;
            }
            // Sizes double but never pass the limit, so the limit itself is the last size tried.
            good = std::min(limit, good * 2);
            if (fits(good)) break;
        }
        while (good - bad > kRegionGranule) {
            // The midpoint is rounded down to whole granules above bad. With bad 2 MiB, good 4 MiB
            // and a 64 KiB granule, mid is 3 MiB. When half the gap is under one granule, mid
            // equals bad and the search stops with good as it is.
            const int64_t mid = bad + (good - bad) / 2 / kRegionGranule * kRegionGranule;
            if (mid <= bad) break;
            (fits(mid) ? good : bad) = mid;
        }
    }
    *memorySize = static_cast<uint32_t>(good);
    // The bytes hold the size tried last, so the header is written once more with the chosen size.
    if (!withSize(good)) return false;
    if (blocks != nullptr) {
        blocks->clear();
        // The header entry gives its fixed inflated size and its stored length, ahead of the
        // body's blocks.
        blocks->push_back({"header", kPackageHeaderBytes, static_cast<int64_t>(headerBytes)});
        blocks->insert(blocks->end(), bodyBlocks.begin(), bodyBlocks.end());
    }
    *package = std::move(bytes);
    return true;
}

std::string describePackage(const PackageHeader& h, const std::vector<PackageBlockInfo>& blocks) {
    std::string out;
    putLine(&out, "memorySize", h.memorySize);
    putLine(&out, "memoryLimit", h.memoryLimit);
    putLine(&out, "infoTextBytes", h.infoTextBytes);
    putLine(&out, "dlHeapBytes", h.dlHeapBytes);
    putLine(&out, "instanceCount", h.instanceCount);
    putLine(&out, "recordStreamWords", h.recordStreamWords);
    putLine(&out, "nameTableBytes", h.nameTableBytes);
    // The magic is written as its four raw bytes.
    out += "magic " + std::string(h.magic, 4) + "\n";
    putLine(&out, "storeHeaderBytes", h.storeHeaderBytes);
    putLine(&out, "storeCells", h.storeCells);
    putLine(&out, "version", h.version);
    putLine(&out, "currentInstanceId", h.currentInstanceId);
    putLine(&out, "nextInstanceId", h.nextInstanceId);
    putLine(&out, "sandboxDefault", h.sandboxDefault);
    putLine(&out, "mouseMode", h.mouseMode);
    char hash[16];
    // The manifest hash is printed as eight zero-padded lower-case hex digits.
    std::snprintf(hash, sizeof hash, "%08x", h.manifestHash);
    out += std::string("manifestHash ") + hash + "\n";
    putLine(&out, "interactiveHighlight", h.interactiveHighlight);
    putLine(&out, "selectionMarks", h.selectionMarks);
    for (const PackageBlockInfo& b : blocks)
        out += "block " + b.name + " " + std::to_string(b.bytes) + " " + std::to_string(b.stored) + "\n";
    return out;
}

}  // namespace kvx
