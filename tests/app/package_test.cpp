// Packages: every example packed, restored into blocks of several sizes and
// packed again gives the same images; restored applications behave as the
// packed ones; extensions through a stand-in loader; the block encoding;
// corrupt packages end with a code, never a crash.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_stream.h"
#include "app/runtime/app_dumps.h"
#include "app/runtime/headless_host.h"
#include "app/runtime/host_core.h"
#include "app/runtime/package_blocks.h"
#include "app/runtime/package_extensions.h"
#include "app/runtime/package_format.h"
#include "app/runtime/package_pack.h"
#include "app/runtime/package_restore.h"
#include "app/runtime/package_write.h"
#include "app/runtime/redraw.h"
#include "engine/services/dir_readlib.h"
#include "engine/services/extensions.h"
#include "engine/services/library.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "source_paths.h"

namespace kvx {
namespace {

// Tests packing and restoring of the engine's application block. pack() loads a source file into a
// HostCore, prepares it, builds PackageImages and serializes them with a memory size into a
// package string that ends in a zero trailer word. restore() starts a fresh HostCore, runs
// restorePackage over such a string and keeps the status, information text and detail text.
// Round-trip tests rebuild images from the restored block with imagesOf and compare them with
// expectSameImages, which reports the first differing byte of each image. Extension names are
// loaded through loadTestExtension, which counts its calls in a TestExtensions and keeps the
// tables it registers.
const std::string kSource = HX_SOURCE_DIR;

// Reads the whole file as bytes. A file that cannot be opened yields an empty string, not an
// error.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stand-in for extension loading: the name "testext" registers a small
// table (each HostCore its own copy), "otherext" a table with other rows;
// any other name loads nothing (601).
struct TestExtensions {
    // Owns every table built by loadTestExtension for as long as this struct lives. The engine is
    // handed only the raw pointer.
    std::vector<std::unique_ptr<FunctionTableEntry[]>> tables;
    // Counts every call, including those for names that load nothing. The tests compare it with
    // how many names a restore tried before it stopped.
    int32_t calls = 0;
};

// Does nothing and reports success; it is the one callable row of each table.
int32_t testExtensionFunction(EngineContext*, int32_t, int32_t, intptr_t) { return kOk; }

// Has the shape of RestoreHost::loadExtensions. name is not NUL-terminated, so length gives its
// bytes. The call is counted before the name is checked, so a refused name still counts. Any name
// other than the two known ones returns kExt without touching the engine. A known name gets three
// zeroed rows: row 0 is "!testext" in both tables, row 1 is the function under a name that differs
// between the two, and row 2 stays zero. The status of registerFunctionTable is returned, and the
// table is kept whatever that status is.
int32_t loadTestExtension(AppBlockHeader** holder, const char* name, int32_t length, void* data) {
    auto* ext = static_cast<TestExtensions*>(data);
    ++ext->calls;
    const std::string text(name, static_cast<size_t>(length));
    // An exact, case-sensitive match, so "../testext" or "testext " is refused here.
    if (text != "testext" && text != "otherext") return kExt;
    auto table = std::make_unique<FunctionTableEntry[]>(3);
    std::memset(table.get(), 0, sizeof(FunctionTableEntry) * 3);
    std::strcpy(table[0].name, "!testext");
    std::strcpy(table[1].name, text == "testext" ? "testextfun" : "otherfun");
    table[1].function = testExtensionFunction;
    table[1].maxIn = 1;
    const int32_t status = registerFunctionTable(blockEngine(*holder), table.get());
    ext->tables.push_back(std::move(table));
    return status;
}

// Keeps the host and core that did the packing alive, so a test can run the packed application
// beside the restored one.
struct PackedApp {
    HeadlessHost host;
    HostCore core;
    // The id given by loadApplication. Restores keep it, so it also finds the instance in a
    // restored block.
    int32_t id = -1;
    PackageImages images;
    std::string package;  // items 1 to 11 and the trailer S = 0
    // The block size chosen by packWithMemorySize. Tests restore with it as both memMin and
    // memMax.
    uint32_t memorySize = 0;
    // One entry per stored block, in package order, as filled by packWithMemorySize.
    std::vector<PackageBlockInfo> blocks;
};

// Loads, prepares and packs a source file, as hxpack does.
std::unique_ptr<PackedApp> pack(const std::string& path, const std::string& libraryFolder = "",
                                TestExtensions* extensions = nullptr, const std::string& extensionList = "") {
    // The steps run in a fixed order: start up, load extensions, load the source, prepare for the
    // package, build the images, pack. Extensions are loaded before loadApplication, so the
    // application can call their functions.
    auto app = std::make_unique<PackedApp>();
    app->host.console = false;
    HostServices services = app->host.services();
    // The library reader is only installed when a folder is given. It receives the folder as a C
    // string through readLibraryData.
    if (!libraryFolder.empty()) {
        services.readLibrary = asTableFunction(readLibraryFromDirectory);
        services.readLibraryData = reinterpret_cast<intptr_t>(libraryFolder.c_str());
    }
    HostSettings settings;
    // A 4 MiB minimum and a 64 MiB maximum. The maximum also becomes the package's memory limit
    // below, which imagesOf repeats so that rebuilt images match.
    settings.memMin = int64_t{4} << 20;
    settings.memMax = int64_t{64} << 20;
    EXPECT_EQ(app->core.startUp(settings, services), kOk);
    if (extensions != nullptr) {
        // Splits the list on ';'. The loop runs while start <= size, so an empty list still yields
        // one empty name and a trailing ';' yields an empty last name. Each piece must load with
        // kOk. Example "testext": end = 7, the name is "testext", start becomes 8 and the loop
        // ends.
        for (size_t start = 0; start <= extensionList.size();) {
            size_t end = extensionList.find(';', start);
            if (end == std::string::npos) end = extensionList.size();
            EXPECT_EQ(loadTestExtension(app->core.holder(), extensionList.data() + start,
                                        static_cast<int32_t>(end - start), extensions),
                      kOk);
            start = end + 1;
        }
    }
    AppLoad load;
    load.source = readAll(path);
    load.sourceName = std::filesystem::path(path).filename().string();
    std::string error;
    // Failures report the error text that loadApplication or prepareForPackage filled in.
    EXPECT_EQ(loadApplication(app->core, app->host, load, &app->id, &error), kOk) << error;
    EXPECT_EQ(prepareForPackage(app->core.holder(), &error), kOk) << error;
    PackageWriteOptions options;
    options.extensionList = extensionList;
    options.infoText = "packed for tests";
    options.memoryLimit = static_cast<uint32_t>(settings.memMax);
    EXPECT_EQ(buildPackageImages(app->core.block(), options, &app->images), kOk);
    // packWithMemorySize gets its own loader and counter, so any loads it makes never show in the
    // caller's TestExtensions.
    RestoreHost loader;
    TestExtensions dryRuns;
    loader.loadExtensions = loadTestExtension;
    loader.extensionData = &dryRuns;
    // The packer starts from the block's current size. The first test expects the chosen size to
    // be exactly that.
    EXPECT_TRUE(packWithMemorySize(app->images, app->core.blockBytes(), &app->package, &app->memorySize,
                                   &app->blocks, &loader));
    // Appends the trailer S = 0. OpenPackageFindsTheTrailer shows S as the count of bytes in front
    // of the package, so 0 means the package starts the file.
    writeRawU32(&app->package, 0);
    return app;
}

// status starts at -1, so a Restored whose restore never ran cannot pass as kOk.
struct Restored {
    HeadlessHost host;
    HostCore core;
    int32_t status = -1;
    std::string info;
    std::string detail;
};

// Without extensions, the RestoreHost has no loader, and a package that lists extensions then
// fails with kExt. checkOnly is passed on unchanged; the tests set it where they compare images
// with the packed ones.
std::unique_ptr<Restored> restore(const std::string& package, int64_t memMin, int64_t memMax,
                                  TestExtensions* extensions = nullptr, bool checkOnly = false) {
    auto r = std::make_unique<Restored>();
    r->host.console = false;
    HostSettings settings;
    settings.memMin = memMin;
    settings.memMax = memMax;
    EXPECT_EQ(r->core.startUp(settings, r->host.services()), kOk);
    PackageInput in(package.data(), static_cast<int64_t>(package.size()));
    RestoreHost host;
    host.checkOnly = checkOnly;
    if (extensions != nullptr) {
        host.loadExtensions = loadTestExtension;
        host.extensionData = extensions;
    }
    int32_t infoLength = -1;
    r->status = restorePackage(&infoLength, r->core.holder(), nullptr, &r->info, in, host, &r->detail);
    // The information length is only checked on success, since a refused package may leave it at
    // -1.
    if (r->status == kOk) {
        EXPECT_EQ(infoLength, static_cast<int32_t>(r->info.size()));
    }
    return r;
}

// The first differing byte of two images, or -1.
int64_t firstDifference(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<int64_t>(i);
    return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

void expectSameImages(const PackageImages& a, const PackageImages& b) {
    // The header is compared as raw bytes, padding included, so every field must match.
    EXPECT_EQ(std::memcmp(&a.header, &b.header, sizeof a.header), 0);
    // ASSERT stops this function on a count mismatch, before the loop could index past the shorter
    // vector.
    ASSERT_EQ(a.snapshotPieces.size(), b.snapshotPieces.size());
    for (size_t i = 0; i < a.snapshotPieces.size(); ++i)
        EXPECT_EQ(firstDifference(a.snapshotPieces[i], b.snapshotPieces[i]), -1) << "snapshot piece " << i;
    EXPECT_EQ(firstDifference(a.displayLists, b.displayLists), -1) << "display lists";
    EXPECT_EQ(firstDifference(a.records, b.records), -1) << "instance records";
    EXPECT_EQ(firstDifference(a.stream, b.stream), -1) << "record stream";
    EXPECT_EQ(firstDifference(a.names, b.names), -1) << "names";
    EXPECT_EQ(firstDifference(a.storeHeader, b.storeHeader), -1) << "store header";
    EXPECT_EQ(firstDifference(a.storeCells, b.storeCells), -1) << "store cells";
}

// Uses the same options pack uses: the 64 MiB limit equals pack's memMax. The extension list must
// be the one that was packed, otherwise the images differ from pack's.
PackageImages imagesOf(AppBlockHeader* block, const std::string& extensionList = "") {
    PackageWriteOptions options;
    options.extensionList = extensionList;
    options.infoText = "packed for tests";
    options.memoryLimit = uint32_t{64} << 20;
    PackageImages images;
    EXPECT_EQ(buildPackageImages(block, options, &images), kOk);
    return images;
}

std::vector<std::string> exampleSources() {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(kSource + "/examples"))
        if (entry.path().extension() == ".hx") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(Package, EveryExampleRestoresToTheSameImagesInBlocksOfEverySize) {
    std::vector<std::string> sources = exampleSources();
    sources.push_back(kSource + "/tests/apps/pack/uses_library.hx");
    for (const std::string& path : sources) {
        SCOPED_TRACE(path);
        auto app = pack(path, kSource + "/tests/apps/pack");
        // m is the size chosen at packing; the restores below use multiples and fractions of it.
        const int64_t m = app->memorySize;
        // The packer's block needs no more than its own size.
        EXPECT_EQ(m, app->core.blockBytes());
        struct Size {
            int64_t memMin, memMax;
        };
        // The restore handlers run on a full restore; the images are
        // compared as they are before them.
        EXPECT_EQ(restore(app->package, m, m)->status, kOk);
        // Three cases: a block of exactly m; four times m; and a minimum of only m / 4 with room
        // to grow to 4m. All three must end with a block of at least m.
        for (const Size size : {Size{m, m}, Size{4 * m, 4 * m}, Size{m / 4, 4 * m}}) {
            SCOPED_TRACE(size.memMin);
            auto r = restore(app->package, size.memMin, size.memMax, nullptr, true);
            ASSERT_EQ(r->status, kOk);
            EXPECT_EQ(r->info, "packed for tests");
            EXPECT_GE(r->core.blockBytes(), m);
            expectSameImages(imagesOf(r->core.block()), app->images);
            // The first application instance after restore is the one packed, by id.
            EXPECT_EQ(findFirstAppInstance(r->core.block()), app->id);
        }
        // A package that claims a tiny block: every region and the engine
        // grow during the restore, the snapshot read again from its start.
        std::string small;
        // The images are unchanged, but the package claims a 64 KiB block. The restore must grow
        // past it, within 4m, and still rebuild identical images.
        ASSERT_TRUE(serializePackage(app->images, 65536, &small, nullptr));
        auto r = restore(small, 65536, 4 * m, nullptr, true);
        ASSERT_EQ(r->status, kOk);
        EXPECT_GT(r->core.blockBytes(), 65536);
        expectSameImages(imagesOf(r->core.block()), app->images);
    }
}

// Texts that compress well restore whole; a length no stream could give is
// refused before anything is allocated for it.
TEST(Package, LongInformationTextAndExtensionList) {
    auto app = pack(kSource + "/examples/make_chain.hx");
    PackageImages images = app->images;
    // 200000 repeated bytes, with the header length set to match, so the restore must hand back
    // the whole text.
    images.infoText = std::string(200000, 'a');
    images.header.infoTextBytes = static_cast<uint32_t>(images.infoText.size());
    std::string package;
    ASSERT_TRUE(serializePackage(images, app->memorySize, &package, nullptr));
    auto r = restore(package, app->memorySize, app->memorySize);
    ASSERT_EQ(r->status, kOk);
    EXPECT_EQ(r->info, images.infoText);

    // A length of 0xFFFFFFF0 with the real short text behind it: the restore must refuse it with
    // kInit.
    images.header.infoTextBytes = 0xFFFFFFF0u;
    // Assigning an empty string first clears the package, and the assignment's result gives the
    // pointer to fill.
    ASSERT_TRUE(serializePackage(images, app->memorySize, &(package = std::string()), nullptr));
    EXPECT_EQ(restore(package, app->memorySize, app->memorySize)->status, kInit);

    TestExtensions loader;
    images = app->images;
    // 20000 separators make 20001 empty names. A single loader call shows the restore stops at the
    // first name that fails.
    images.extensionList = std::string(20000, ';');
    ASSERT_TRUE(serializePackage(images, app->memorySize, &(package = std::string()), nullptr));
    r = restore(package, app->memorySize, app->memorySize, &loader);
    EXPECT_EQ(r->status, kExt);
    EXPECT_EQ(loader.calls, 1);
}

TEST(Package, TwoInstancesRoundTripLastCreatedFirst) {
    auto app = std::make_unique<PackedApp>();
    app->host.console = false;
    HostSettings settings;
    // Only memMin is set. Two sources are loaded into one block, so its instanceCount must be 2.
    settings.memMin = int64_t{4} << 20;
    ASSERT_EQ(app->core.startUp(settings, app->host.services()), kOk);
    std::vector<int32_t> ids;
    for (const char* name : {"slider_sine.hx", "make_chain.hx"}) {
        AppLoad load;
        load.source = readAll(kSource + "/examples/" + name);
        load.sourceName = name;
        std::string error;
        int32_t id = -1;
        ASSERT_EQ(loadApplication(app->core, app->host, load, &id, &error), kOk) << error;
        ids.push_back(id);
    }
    ASSERT_EQ(app->core.block()->instanceCount, 2);
    std::string error;
    ASSERT_EQ(prepareForPackage(app->core.holder(), &error), kOk) << error;
    app->images = imagesOf(app->core.block());
    InstanceRecord first;
    std::memcpy(&first, app->images.records.data(), sizeof first);
    // The first stored record belongs to the last loaded instance, make_chain.
    EXPECT_EQ(first.id, ids[1]);
    // No loader is given, since neither source lists extensions.
    ASSERT_TRUE(packWithMemorySize(app->images, app->core.blockBytes(), &app->package, &app->memorySize, nullptr));
    auto r = restore(app->package, app->memorySize, app->memorySize, nullptr, true);
    ASSERT_EQ(r->status, kOk);
    expectSameImages(imagesOf(r->core.block()), app->images);
    // After restore, the first application instance is the first one loaded, so the stored order
    // is undone.
    EXPECT_EQ(findFirstAppInstance(r->core.block()), ids[0]);
    EXPECT_EQ(dumpVariables(r->core.block()), dumpVariables(app->core.block()));
}

// The display-list heap takes all of region 1 but the records: a heap
// image that leaves room for exactly the stored records restores.
TEST(Package, DisplayListHeapMayFillRegionOneUpToTheRecords) {
    auto app = pack(kSource + "/examples/slider_sine.hx");
    const int64_t m = app->memorySize;
    int32_t regions[kAppRegionCount];
    // Splits a block of m bytes into regions as the restore would, to learn how large the
    // display-list region is.
    splitRegionsEvenly(m, regions);
    const int64_t records = int64_t{app->images.header.instanceCount} * kInstanceRecordBytes;
    // The heap gets all of region 1 that the records leave, counted in 8-byte cells. Example: a
    // 1,000,000-byte region and 4,000 bytes of records give 124,500 cells.
    const int64_t cells = (regions[kRegionDisplayLists] - records) / 8;
    PackageImages big = app->images;
    // Zero-filled doubles. The packed heap is copied to the front and then grown to fill the
    // vector.
    std::vector<double> heap(static_cast<size_t>(cells));
    std::memcpy(heap.data(), big.displayLists.data(), big.displayLists.size());
    auto* h = reinterpret_cast<DisplayListHeap*>(heap.data());
    ASSERT_EQ(resizeDisplayListHeap(static_cast<int32_t>(cells), h), kOk);
    // Fill it: a list of every free cell, so that nothing can be given up.
    double* data = nullptr;
    int32_t largest = 0, totalFree = 0;
    // The final true asks for the search, and totalFree receives the count of free cells. Only the
    // largest block and its start are used below.
    findLargestFreeDisplayBlock(h, &data, &largest, true, &totalFree);
    ASSERT_NE(data, nullptr);
    // Commits a list covering the largest free block, so the saved heap has no free space that the
    // restore could give back.
    ASSERT_EQ(commitDisplayList(data, h, 77, largest), kOk);
    big.displayLists.assign(reinterpret_cast<const char*>(heap.data()), static_cast<size_t>(cells) * 8);
    // The header length must follow the grown image, or the restore would read the wrong number of
    // bytes.
    big.header.dlHeapBytes = static_cast<uint32_t>(big.displayLists.size());
    std::string package;
    ASSERT_TRUE(serializePackage(big, static_cast<uint32_t>(m), &package, nullptr));
    auto r = restore(package, m, m);
    ASSERT_EQ(r->status, kOk);
    // The block does not grow, which shows the heap and the records fit region 1 of an m-byte
    // block exactly.
    EXPECT_EQ(r->core.blockBytes(), m);
    EXPECT_EQ(imagesOf(r->core.block()).displayLists, big.displayLists);
}

// A snapshot whose heap does not fit the engine region of a block that
// holds every image: the block grows and the snapshot is read again from
// its start.
TEST(Package, SnapshotLargerThanTheEngineIsReadAgainAfterGrowth) {
    auto app = pack(kSource + "/examples/make_chain.hx");
    const int64_t m = app->memorySize;
    HostCore probe;
    HostSettings settings;
    settings.memMin = m;
    settings.memMax = m;
    // A probe block of m bytes, started only to read how many heap cells its engine region holds.
    ASSERT_EQ(probe.startUp(settings, HostServices{}), kOk);
    const int32_t heapCells = blockEngine(probe.block())->heapCells;
    PackageImages big = app->images;
    int32_t saved = 0;
    // Reads the 32-bit word at byte 8 of snapshot piece 0, the saved heap's word count. It is
    // written back below as saved + extra.
    std::memcpy(&saved, big.snapshotPieces[0].data() + 8, 4);
    // The saved heap ends in a free block that reaches past the heap.
    const int32_t extra = heapCells - saved + 1000;
    std::string cells(static_cast<size_t>(extra) * 8, '\0');
    // The free block's first word holds extra - 1; the rest of its cells stay zero.
    const auto header = static_cast<uint32_t>(extra - 1);
    std::memcpy(cells.data(), &header, 4);
    big.snapshotPieces[3] += cells;
    const int32_t words = saved + extra;
    std::memcpy(big.snapshotPieces[0].data() + 8, &words, 4);
    std::string package;
    ASSERT_TRUE(serializePackage(big, static_cast<uint32_t>(m), &package, nullptr));
    // Up to 4m is allowed, so the restore can grow and then read the snapshot again.
    auto r = restore(package, m, 4 * m, nullptr, true);
    ASSERT_EQ(r->status, kOk);
    EXPECT_GT(r->core.blockBytes(), m);
    // The rebuilt images equal the unchanged packed ones, so the appended free block changed
    // nothing that imagesOf writes out.
    expectSameImages(imagesOf(r->core.block()), app->images);
}

TEST(Package, TwoPacksGiveIdenticalBytes) {
    const std::string path = kSource + "/examples/slider_sine.hx";
    auto first = pack(path);
    auto second = pack(path);
    // Packing is deterministic: the same source packed twice gives the same bytes, trailer
    // included.
    EXPECT_EQ(first->package, second->package);
    // Pack, restore, pack again: the same package.
    auto r = restore(first->package, first->memorySize, first->memorySize);
    ASSERT_EQ(r->status, kOk);
    std::string again;
    uint32_t memorySize = 0;
    // Packing starts from the restored block's size, and the trailer is appended as pack does.
    ASSERT_TRUE(packWithMemorySize(imagesOf(r->core.block()), r->core.blockBytes(), &again, &memorySize, nullptr));
    writeRawU32(&again, 0);
    EXPECT_EQ(again, first->package);
}

TEST(Package, PendingFunctionsAreCompiledBeforeSaving) {
    auto app = pack(kSource + "/tests/apps/pack/uses_library.hx", kSource + "/tests/apps/pack");
    EngineContext* ctx = blockEngine(app->core.block());
    // Entry 0 is skipped. Each entry with a negative kind must have a positive word2 once
    // prepareForPackage has run.
    for (int32_t i = 1; i < ctx->entryCount; ++i) {
        const FunctionEntry& e = functionEntryTable(ctx)[i];
        if (e.kind < 0) {
            EXPECT_GT(e.word2, 0) << "entry " << i;
        }
    }
    // The restored application runs a function that nothing called before
    // packing, without the library folder.
    auto r = restore(app->package, app->memorySize, app->memorySize);
    ASSERT_EQ(r->status, kOk);
    std::string variables = dumpVariables(r->core.block());
    EXPECT_NE(variables.find("y = 8"), std::string::npos) << variables;
}

TEST(Package, BeforeDumpHandlersRunOnceBeforeSaving) {
    auto app = pack(kSource + "/tests/apps/pack/before_dump.hx");
    // The packed block already shows the handler's value, so it ran during packing and its result
    // was saved.
    EXPECT_NE(dumpVariables(app->core.block()).find("n = 42\n"), std::string::npos);
    auto r = restore(app->package, app->memorySize, app->memorySize);
    ASSERT_EQ(r->status, kOk);
    EXPECT_NE(dumpVariables(r->core.block()).find("n = 42\n"), std::string::npos);
}

// A failing restore handler stops the later ones of its instance only; the
// restore succeeds.
TEST(Package, FailingRestoreHandlerStopsItsInstanceOnly) {
    // Built by hand rather than with pack(), because pack loads a single source.
    auto app = std::make_unique<PackedApp>();
    app->host.console = false;
    HostSettings settings;
    settings.memMin = int64_t{4} << 20;
    ASSERT_EQ(app->core.startUp(settings, app->host.services()), kOk);
    // The failing application is loaded first, so its handler failure comes before the other
    // instance's handlers.
    for (const char* name : {"failing_restore.hx", "counting_restore.hx"}) {
        AppLoad load;
        load.source = readAll(kSource + "/tests/apps/pack/" + name);
        load.sourceName = name;
        std::string error;
        int32_t id = -1;
        ASSERT_EQ(loadApplication(app->core, app->host, load, &id, &error), kOk) << error;
    }
    std::string error;
    ASSERT_EQ(prepareForPackage(app->core.holder(), &error), kOk) << error;
    app->images = imagesOf(app->core.block());
    ASSERT_TRUE(packWithMemorySize(app->images, app->core.blockBytes(), &app->package, &app->memorySize, nullptr));
    auto r = restore(app->package, app->memorySize, app->memorySize);
    ASSERT_EQ(r->status, kOk);
    const std::string variables = dumpVariables(r->core.block());
    // Each variable holds the value its application sets when its restore handlers run as
    // described above. This check and the next both need the restore to succeed.
    EXPECT_NE(variables.find("n = 1\n"), std::string::npos) << variables;
    EXPECT_NE(variables.find("m = 70\n"), std::string::npos) << variables;
}

// Redraw and undo give the same variables and dumps in the packed block and
// in the restored one.
TEST(Package, RestoredApplicationsBehaveAsPacked) {
    for (const std::string& path : exampleSources()) {
        SCOPED_TRACE(path);
        auto app = pack(path);
        auto r = restore(app->package, app->memorySize, app->memorySize);
        ASSERT_EQ(r->status, kOk);
        // The packed block's records are normalised, so that both blocks start from records in the
        // same form.
        for (int32_t i = 0; i < app->core.block()->instanceCount; ++i)
            normaliseInstanceRecord(instanceRecordAt(app->core.block(), i));
        // idleState is cleared in both blocks, so that processInstanceFlags sees the same state in
        // each.
        for (AppBlockHeader** holder : {app->core.holder(), r->core.holder()}) {
            for (int32_t i = 0; i < (*holder)->instanceCount; ++i) {
                InstanceRecord* inst = instanceRecordAt(*holder, i);
                inst->idleState = 0;
            }
        }
        // The return codes of the first flag pass must agree, not only the dumps that follow.
        const int32_t first = processInstanceFlags(app->core.holder());
        EXPECT_EQ(processInstanceFlags(r->core.holder()), first);
        auto dumps = [](AppBlockHeader* block) {
            return dumpLists(block) + dumpVariables(block) + dumpMenus(block);
        };
        EXPECT_EQ(dumps(r->core.block()), dumps(app->core.block()));
        // A scripted drag: the first mousedrag handler with _x1 = 1.5.
        for (AppBlockHeader** holder : {app->core.holder(), r->core.holder()}) {
            // app->id also finds the instance in the restored block, since restores keep ids. A
            // negative offset means this subplot has no mousedrag handler, and that block is
            // skipped.
            const int32_t offset = findInstanceRecord(app->id, *holder)->subplots[0].handlers[kHandlerMouseDrag];
            if (offset < 0) continue;
            (*holder)->event.x1 = 1.5;
            (*holder)->event.y1 = 0.25;
            (*holder)->event.availability = kHaveX1 | kHaveY1;
            const std::string before = dumpVariables(*holder);
            EXPECT_EQ(runHandler(holder, handlerRun(app->id, offset, kRecMouseDrag, "mousedrag", 0)), kOk);
            EXPECT_EQ(processInstanceFlags(holder), kOk);
            // The drag must change some variable, so the dump comparison after it checks a real
            // change.
            EXPECT_NE(dumpVariables(*holder), before);
        }
        EXPECT_EQ(dumps(r->core.block()), dumps(app->core.block()));
        // The undo runs in both blocks, and their return codes and dumps must match.
        const int32_t undone = undoInstance(app->id, app->core.holder());
        EXPECT_EQ(undoInstance(app->id, r->core.holder()), undone);
        EXPECT_EQ(processInstanceFlags(r->core.holder()), processInstanceFlags(app->core.holder()));
        EXPECT_EQ(dumps(r->core.block()), dumps(app->core.block()));
    }
}

TEST(Package, ExtensionsLoadBeforeTheSnapshotThroughTheHostsLoader) {
    const std::string path = kSource + "/examples/make_chain.hx";
    TestExtensions packed;
    auto app = pack(path, "", &packed, "testext");
    // A fresh counter, so the single call seen below comes from the restore alone.
    TestExtensions loader;
    auto r = restore(app->package, app->memorySize, app->memorySize, &loader);
    ASSERT_EQ(r->status, kOk);
    EXPECT_EQ(loader.calls, 1);
    EXPECT_NE(findTableEntry(blockEngine(r->core.block()), "testextfun", nullptr, 0, nullptr), nullptr);
    // The list is passed again so that the rebuilt images match those packed with "testext".
    expectSameImages(imagesOf(r->core.block(), "testext"), app->images);

    struct Case {
        const char* list;
        bool withLoader;
        int32_t status;
        int32_t calls;
    };
    const Case cases[] = {
        {"testext", false, kExt, 0},        // nobody loads extensions
        {";;", true, kExt, 1},              // an empty name loads nothing
        {"../testext", true, kExt, 0},      // no paths
        {"sub/testext", true, kExt, 0},
        {"otherext", true, kInit, 1},       // other rows: another runtime
        {"testext;nothing", true, kExt, 2}, // the second name loads nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        PackageImages images = app->images;
        images.extensionList = c.list;
        std::string package;
        ASSERT_TRUE(serializePackage(images, app->memorySize, &package, nullptr));
        TestExtensions other;
        // A loader is given only when the case asks for one. other counts the calls either way, so
        // the expected count is checked as well.
        auto failed = restore(package, app->memorySize, app->memorySize, c.withLoader ? &other : nullptr);
        EXPECT_EQ(failed->status, c.status);
        EXPECT_EQ(other.calls, c.calls);
        if (c.status == kInit) {
            // Loaded rows that differ from those packed are reported as a different runtime, not
            // as damage.
            EXPECT_EQ(failed->detail, kOtherRuntimeText);
        }
    }
}

// The runtime's loader over the test libraries beside this program: a name
// loads its libraries; an empty name (which would take every library) or a
// name without libraries loads nothing.
TEST(Package, ExtensionLoaderOfTheRuntime) {
    // Uses the runtime's own loader on the KVXExt folder next to the test program, and skips when
    // no matching library is there.
    std::string folder = executableFolder() + "/KVXExt";
    if (matchingExtensionFiles(folder, "testext").empty()) GTEST_SKIP() << "no test extensions in " << folder;
    struct Case {
        const char* name;
        int32_t status;
    };
    // Each case starts a new core, so a library loaded by one case cannot make ext_echo visible in
    // the next.
    for (const Case c : {Case{"testext", kOk}, Case{"", kExt}, Case{"nosuchlibrary", kExt}}) {
        SCOPED_TRACE(c.name);
        HostCore core;
        HostSettings settings;
        settings.memMin = int64_t{2} << 20;
        ASSERT_EQ(core.startUp(settings, HostServices{}), kOk);
        EXPECT_EQ(loadPackageExtensions(core.holder(), c.name, static_cast<int32_t>(std::strlen(c.name)), &folder),
                  c.status);
        EXPECT_EQ(findTableEntry(blockEngine(core.block()), "ext_echo", nullptr, 0, nullptr) != nullptr,
                  c.status == kOk);
    }
    // File matching for a name gives exactly one file, the name with the .so suffix.
    EXPECT_EQ(matchingExtensionFiles(folder, "abcd"), (std::vector<std::string>{"abcd.so"}));
}

TEST(PackageBlocks, RawAndCompressedBlocks) {
    struct Case {
        int64_t bytes;
        int64_t stored;  // -1: compressed
    };
    // Blocks of up to 8 bytes are stored raw, with no length word, so 0, 5 and 8 bytes give
    // outputs of exactly those sizes. From 9 bytes up the block is compressed, and the stored size
    // is not checked.
    for (const Case c : {Case{0, 0}, Case{5, 5}, Case{8, 8}, Case{9, -1}, Case{696, -1}, Case{100000, -1}}) {
        std::string data(static_cast<size_t>(c.bytes), '\0');
        // The values of i * 7 % 13 repeat every 13 bytes, so the longer cases compress.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 13);
        std::string out;
        ASSERT_TRUE(writeBlock(&out, data.data(), c.bytes));
        if (c.stored >= 0) {
            EXPECT_EQ(static_cast<int64_t>(out.size()), c.stored);
        }
        PackageInput in(out.data(), static_cast<int64_t>(out.size()));
        // Filled with 'x', so a read that wrote nothing fails the comparison.
        std::string back(data.size(), 'x');
        EXPECT_TRUE(readCompressedBlock(back.data(), c.bytes, in));
        EXPECT_EQ(back, data);
        // The read must use every stored byte, so the next block would start at the right place.
        EXPECT_EQ(in.remaining(), 0);
        if (c.bytes > 8) {
            // One byte more or fewer than the stream holds is a bad block.
            for (int64_t n : {c.bytes - 1, c.bytes + 1}) {
                // A length at or below the raw limit is read raw, not checked against the stream.
                // For the 9-byte case this skips 8 and tests only 10.
                if (n <= kRawBlockLimit) continue;  // read raw
                PackageInput again(out.data(), static_cast<int64_t>(out.size()));
                std::string buffer(static_cast<size_t>(n), '\0');
                EXPECT_FALSE(readCompressedBlock(buffer.data(), n, again)) << n;
            }
            // A compressed length beyond the data is refused before any
            // allocation, even a huge one.
            std::string huge = out;
            // Overwrites the first four stored bytes, which begin the block, with all ones. The
            // read must fail without trusting that value.
            huge[0] = huge[1] = huge[2] = static_cast<char>(0xFF);
            huge[3] = static_cast<char>(0xFF);
            PackageInput bad(huge.data(), static_cast<int64_t>(huge.size()));
            EXPECT_FALSE(readCompressedBlock(back.data(), c.bytes, bad));
        }
    }
}

// The offsets of each stored block in a package.
std::vector<std::pair<int64_t, int64_t>> blockSpans(const std::vector<PackageBlockInfo>& blocks) {
    // Example: stored sizes 10, 0 and 25 give (0, 10), (10, 0) and (10, 25). Offsets count from
    // the start of the serialized package.
    std::vector<std::pair<int64_t, int64_t>> spans;
    int64_t at = 0;
    for (const PackageBlockInfo& b : blocks) {
        spans.emplace_back(at, b.stored);
        at += b.stored;
    }
    return spans;
}

TEST(Package, CorruptPackagesEndWithACode) {
    auto app = pack(kSource + "/examples/slider_sine.hx");
    const int64_t m = app->memorySize;
    using Edit = void (*)(PackageImages*);
    struct Case {
        const char* what;
        Edit edit;
        int32_t status;
    };
    // Each case edits a copy of the packed images, serializes it at m bytes and expects the listed
    // status from a full restore. A null edit marks the short-header case, which is built by hand
    // below.
    const Case cases[] = {
        {"header inflating to 695 bytes", nullptr, kEof},
        {"display lists one byte long", [](PackageImages* im) { im->displayLists += '\0'; }, kInit},
        {"records one byte short", [](PackageImages* im) { im->records.pop_back(); }, kInit},
        {"name count beyond the bytes",
         [](PackageImages* im) {
             const int32_t count = 1000;
             std::memcpy(im->names.data() + 4, &count, 4);
         },
         kInit},
        {"name table below 40 bytes", [](PackageImages* im) { im->header.nameTableBytes = 39; }, kInit},
        {"too many store cells", [](PackageImages* im) { im->header.storeCells = 0x7FFFFF00; }, kHxVarTooLargeForUndo},
        {"instance count wrapping 32 bits", [](PackageImages* im) { im->header.instanceCount = 138548; },
         kHxPlotOverflow},
        {"changed built-in rows", [](PackageImages* im) { im->header.manifestHash ^= 1; }, kInit},
        {"other format version", [](PackageImages* im) { im->header.version = 2; }, kInit},
        {"heap chain broken",
         [](PackageImages* im) {
             const int32_t length = 7;
             std::memcpy(im->displayLists.data() + 8, &length, 4);
             const double cells = 1e9;
             std::memcpy(im->displayLists.data() + 8, &cells, 8);
         },
         kInit},
        {"figure position outside its section",
         [](PackageImages* im) {
             InstanceRecord record;
             std::memcpy(&record, im->records.data(), sizeof record);
             record.subplots[0].figure = 100000;
             std::memcpy(im->records.data(), &record, sizeof record);
         },
         kInit},
        {"language record outside its section",
         [](PackageImages* im) {
             InstanceRecord record;
             std::memcpy(&record, im->records.data(), sizeof record);
             record.languageRecord = 3;
             std::memcpy(im->records.data(), &record, sizeof record);
         },
         kInit},
        {"code position past the code",
         [](PackageImages* im) {
             // Walks snapshot piece 4 in 16-byte steps from byte 16 and gives the first entry with
             // a negative kind a code position of 1 << 20 at byte 8. If no such entry exists, the
             // image is left unchanged.
             std::string& entries = im->snapshotPieces[4];
             for (size_t at = 16; at + 16 <= entries.size(); at += 16) {
                 int32_t kind = 0;
                 std::memcpy(&kind, entries.data() + at, 4);
                 if (kind < 0) {
                     const int32_t past = 1 << 20;
                     std::memcpy(entries.data() + at + 8, &past, 4);
                     return;
                 }
             }
         },
         kInit},
        {"snapshot not idle",
         [](PackageImages* im) {
             const int32_t segment = 3;
             // Writes 3 into word 7 of snapshot piece 0.
             std::memcpy(im->snapshotPieces[0].data() + 7 * 4, &segment, 4);
         },
         kInit},
        {"stored value larger than its block",
         [](PackageImages* im) {
             const int32_t size = 1 << 24;
             // Writes 1 << 24 as the size word at byte 12 of the store cells.
             std::memcpy(im->storeCells.data() + 8 + 4, &size, 4);
         },
         kInit},
        {"store reference count off",
         [](PackageImages* im) {
             int32_t refCount = 0;
             // Adds one to the first word of the store cells.
             std::memcpy(&refCount, im->storeCells.data(), 4);
             ++refCount;
             std::memcpy(im->storeCells.data(), &refCount, 4);
         },
         kInit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageImages images = app->images;
        std::string package;
        if (c.edit == nullptr) {
            // A header block that inflates to 695 bytes.
            ASSERT_TRUE(writeBlock(&package, &images.header, kPackageHeaderBytes - 1));
            std::string rest;
            ASSERT_TRUE(serializePackage(images, static_cast<uint32_t>(m), &rest, nullptr));
            PackageInput skip(rest.data(), static_cast<int64_t>(rest.size()));
            uint32_t length = 0;
            ASSERT_TRUE(readRawU32(skip, &length));
            package += rest.substr(4 + length);
        } else {
            c.edit(&images);
            ASSERT_TRUE(serializePackage(images, static_cast<uint32_t>(m), &package, nullptr));
        }
        auto r = restore(package, m, m);
        EXPECT_EQ(r->status, c.status);
    }

    // Truncated anywhere: a code. A flipped byte in any block: a code (or,
    // in a byte nobody reads, success), never a crash.
    std::string base;
    std::vector<PackageBlockInfo> blocks;
    ASSERT_TRUE(serializePackage(app->images, static_cast<uint32_t>(m), &base, &blocks));
    // Cuts at the start, inside the first word, at byte 200, at half the package and one byte
    // before the end. Every cut must be refused.
    for (int64_t cut : {int64_t{0}, int64_t{3}, int64_t{200}, static_cast<int64_t>(base.size()) / 2,
                        static_cast<int64_t>(base.size()) - 1}) {
        auto r = restore(base.substr(0, static_cast<size_t>(cut)), m, m);
        EXPECT_NE(r->status, kOk) << cut;
    }
    const auto spans = blockSpans(blocks);
    for (size_t b = 0; b < spans.size(); ++b) {
        // Empty blocks have no byte to flip.
        if (spans[b].second == 0) continue;
        SCOPED_TRACE(blocks[b].name);
        for (int64_t offset : {int64_t{0}, spans[b].second / 2, spans[b].second - 1}) {
            std::string flipped = base;
            // XOR with 0x5A at the first, middle and last stored byte of each block.
            flipped[static_cast<size_t>(spans[b].first + offset)] ^= 0x5A;
            auto r = restore(flipped, m, m);
            // Every flip must return without crashing. Only flips in compressed blocks past their
            // first five bytes have to be refused, since raw blocks and the bytes at the start may
            // go unnoticed.
            if (blocks[b].bytes > 8 && offset > 4) {
                EXPECT_NE(r->status, kOk) << offset;
            }
        }
    }
}

// A refused package says what is wrong and where; nothing of it runs.
TEST(Package, RefusedPackagesSayWhatIsWrong) {
    auto app = pack(kSource + "/examples/slider_sine.hx");
    const int64_t m = app->memorySize;
    std::string base;
    std::vector<PackageBlockInfo> blocks;
    ASSERT_TRUE(serializePackage(app->images, static_cast<uint32_t>(m), &base, &blocks));
    const auto spans = blockSpans(blocks);
    // Finds a block's (offset, stored size) by name. An unknown name fails the test and gives (0,
    // 0).
    auto spanOf = [&](const char* name) {
        for (size_t b = 0; b < blocks.size(); ++b)
            if (blocks[b].name == name) return spans[b];
        ADD_FAILURE() << "no block " << name;
        return std::pair<int64_t, int64_t>{0, 0};
    };
    using Edit = void (*)(PackageImages*);
    struct HeaderCase {
        const char* what;
        Edit edit;
        int32_t status;
        std::string detail;
    };
    // Header and region edits made before serializing. Each case must give the exact status and
    // detail text. Unknown magic and a zeroed header read as not a package; another version or
    // other built-in rows read as another runtime.
    const HeaderCase headerCases[] = {
        {"unknown magic", [](PackageImages* im) { std::memcpy(im->header.magic, "XXPK", 4); }, kInit,
         kNotAPackageText},
        {"zeroed header", [](PackageImages* im) { std::memset(&im->header, 0, sizeof im->header); }, kInit,
         kNotAPackageText},
        {"other version", [](PackageImages* im) { im->header.version = 7; }, kInit, kOtherRuntimeText},
        {"other built-in rows", [](PackageImages* im) { im->header.manifestHash ^= 0x100; }, kInit,
         kOtherRuntimeText},
        {"record stream inconsistent", [](PackageImages* im) { std::memset(im->stream.data(), 0x7F, 8); }, kInit,
         "damaged package: block 7 inconsistent"},
        {"display lists inconsistent", [](PackageImages* im) { std::memset(im->displayLists.data(), 0x7F, 8); },
         kInit, "damaged package: block 5 inconsistent"},
    };
    for (const HeaderCase& c : headerCases) {
        SCOPED_TRACE(c.what);
        PackageImages images = app->images;
        c.edit(&images);
        std::string package;
        ASSERT_TRUE(serializePackage(images, static_cast<uint32_t>(m), &package, nullptr));
        auto r = restore(package, m, m);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->detail, c.detail);
    }
    // Damage to the stored bytes: cut, flipped, lengths beyond the end.
    struct ByteCase {
        const char* what;
        std::string bytes;
        int32_t status;
        std::string detail;
    };
    // Returns a copy of the package with a 32-bit word written at the given offset. At a block's
    // start, this replaces the block's stored length.
    auto withWord = [&](int64_t at, uint32_t word) {
        std::string bytes = base;
        std::memcpy(bytes.data() + at, &word, 4);
        return bytes;
    };
    // Returns a copy with one byte XORed with 0x5A.
    auto flipped = [&](int64_t at) {
        std::string bytes = base;
        bytes[static_cast<size_t>(at)] = static_cast<char>(bytes[static_cast<size_t>(at)] ^ 0x5A);
        return bytes;
    };
    const auto header = spanOf("header");
    const auto records = spanOf("instance-records");
    const auto stream = spanOf("record-stream");
    // Damage to stored bytes. Faults in block 1, the header, give kEof, while the same faults in
    // later blocks give kInit. The detail names the block by number and the kind of fault.
    const ByteCase byteCases[] = {
        {"cut in the header", base.substr(0, 10), kEof, "damaged package: block 1 length beyond the end of the file"},
        {"cut in the records", base.substr(0, static_cast<size_t>(records.first + records.second / 2)), kInit,
         "damaged package: block 6 length beyond the end of the file"},
        {"cut before the stream", base.substr(0, static_cast<size_t>(stream.first + 2)), kInit,
         "damaged package: block 7 cut short by the end of the file"},
        {"huge header length", withWord(0, 0xFFFFFFF0u), kEof,
         "damaged package: block 1 length beyond the end of the file"},
        {"huge records length", withWord(records.first, 0x7FFFFFFFu), kInit,
         "damaged package: block 6 length beyond the end of the file"},
        // Which of the two faults a flipped byte shows depends on the
        // compressed bytes around it (this header holds the hash of the
        // built-in rows).
        {"flipped header byte", flipped(header.first + header.second / 2), kEof,
         "damaged package: block 1 inflates to the wrong length"},
        {"flipped stream byte", flipped(stream.first + stream.second - 2), kInit,
         "damaged package: block 7 does not inflate (corrupt compressed data)"},
    };
    for (const ByteCase& c : byteCases) {
        SCOPED_TRACE(c.what);
        auto r = restore(c.bytes, m, m);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->detail, c.detail);
    }
}

// A package that needs more memory than its own limit is one the runtime
// cannot grow to: the restore refuses it, and packing stops at the limit
// with the reason instead of writing it.
TEST(Package, MemoryAboveTheLimitIsRefused) {
    auto app = pack(kSource + "/examples/slider_sine.hx");
    PackageImages images = app->images;
    std::string package, reason;
    uint32_t need = 0;
    // Packing from the smallest block gives need, the size this application really requires.
    ASSERT_TRUE(packWithMemorySize(images, kMinAppBlockBytes, &package, &need, nullptr));
    // Halves the limit stored in the header, so a package serialized at need asks for more memory
    // than it allows. Example: need 8 MiB gives a limit of 4 MiB.
    images.header.memoryLimit = need / 2;
    package.clear();
    ASSERT_TRUE(serializePackage(images, need, &package, nullptr));
    auto r = restore(package, need, need);
    EXPECT_EQ(r->status, kHxExhaustedRsrc);
    EXPECT_EQ(r->detail, memoryBeyondLimitText(need, need / 2));
    std::string dryDetail;
    // dryRestore must refuse the same package with the same code and detail as a real restore.
    EXPECT_EQ(dryRestore(package, need, nullptr, nullptr, &dryDetail), kHxExhaustedRsrc);
    EXPECT_EQ(dryDetail, r->detail);
    uint32_t size = 0;
    // Packing the same images fails, and the reason names the halved limit in bytes.
    EXPECT_FALSE(packWithMemorySize(images, kMinAppBlockBytes, &package, &size, nullptr, nullptr, &reason));
    EXPECT_NE(reason.find("more than its limit of " + std::to_string(need / 2) + " bytes"), std::string::npos)
        << reason;
    // At the limit itself it packs.
    images.header.memoryLimit = need;
    // With the limit equal to need, packing succeeds at exactly that size.
    EXPECT_TRUE(packWithMemorySize(images, kMinAppBlockBytes, &package, &size, nullptr, nullptr, &reason));
    EXPECT_EQ(size, need);
}

// Image k of a package: the six region images, then the snapshot pieces.
std::string& imageAt(PackageImages& im, size_t k) {
    // Example: k = 2 is the record stream and k = 7 is snapshot piece 1. The order must match the
    // loop bound of 6 plus the piece count in the test below.
    std::string* regions[] = {&im.displayLists, &im.records,     &im.stream,
                              &im.names,        &im.storeHeader, &im.storeCells};
    return k < 6 ? *regions[k] : im.snapshotPieces[k - 6];
}

// Changed bytes inside the inflated images (which no checksum catches): the
// restore ends with a code, or the application restores and redraws.
TEST(Package, ChangedImageBytesNeverCrash) {
    auto app = pack(kSource + "/examples/menus_languages.hx");
    const int64_t m = app->memorySize;
    int32_t restored = 0, refused = 0;
    for (size_t k = 0; k < 6 + app->images.snapshotPieces.size(); ++k) {
        const auto size = static_cast<int64_t>(imageAt(app->images, k).size());
        // Steps through each image at about 24 evenly spaced positions; images under 24 bytes have
        // every byte changed.
        for (int64_t at = 0; at < size; at += std::max<int64_t>(1, size / 24)) {
            // Flips all bits of the byte, then only its lowest bit, each on a fresh copy of the
            // images.
            for (uint8_t mask : {uint8_t{0xFF}, uint8_t{0x01}}) {
                PackageImages changed = app->images;
                std::string& image = imageAt(changed, k);
                image[static_cast<size_t>(at)] = static_cast<char>(image[static_cast<size_t>(at)] ^ mask);
                std::string package;
                ASSERT_TRUE(serializePackage(changed, static_cast<uint32_t>(m), &package, nullptr));
                // Up to 2m is allowed, so a changed size may still make the block grow rather than
                // fail.
                auto r = restore(package, m, 2 * m);
                if (r->status != kOk) {
                    ++refused;
                    continue;
                }
                ++restored;
                // A package that restores must also survive a flag pass and a redraw of each
                // instance.
                processInstanceFlags(r->core.holder());
                for (int32_t i = 0; i < r->core.block()->instanceCount; ++i)
                    redrawInstance(r->core.holder(), instanceRecordAt(r->core.block(), i)->id);
            }
        }
    }
    // Both outcomes must occur, so the test changes bytes that are checked as well as bytes that
    // are not.
    EXPECT_GT(refused, 0);
    EXPECT_GT(restored, 0);
}

TEST(Package, OpenPackageFindsTheTrailer) {
    const std::string dir = ::testing::TempDir() + "package_open/";
    std::filesystem::create_directories(dir);
    // The destructor removes the temporary folder even when an ASSERT ends the test early.
    const struct RemovedAtEnd {
        std::string path;
        ~RemovedAtEnd() { std::filesystem::remove_all(path); }
    } removed{dir};
    auto app = pack(kSource + "/examples/make_chain.hx");
    struct Case {
        const char* name;
        std::string bytes;
        int32_t status;
    };
    std::string runtime(1000, 'R');
    // 1000 bytes in front of the package, which is stored without its zero trailer. The new
    // trailer holds 1000, the count of bytes in front.
    std::string appended = runtime + app->package.substr(0, app->package.size() - 4);
    writeRawU32(&appended, 1000);
    std::string past = app->package;
    // Changes the last trailer byte so that S points far past the end of the file.
    past[past.size() - 1] = 0x7F;  // S far past the end
    std::string random = runtime;
    // S = 10 points inside the 1000 filler bytes, where no package header is found.
    writeRawU32(&random, 10);  // inside, but no header there
    const Case cases[] = {
        {"bare", app->package, kOk}, {"appended", appended, kOk}, {"past", past, kEof},
        {"random", random, kEof},    {"short", "abc", kEof},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::string package;
        ASSERT_EQ(openPackage(path, &package), c.status);
        if (c.status != kOk) continue;
        // Each opened package is also fully restored with the packed size.
        auto r = restore(package, app->memorySize, app->memorySize);
        EXPECT_EQ(r->status, kOk);
    }
    std::string package;
    // A file that does not exist gives kEof, like the damaged ones.
    EXPECT_EQ(openPackage(dir + "missing", &package), kEof);
}

TEST(Package, EmbeddedFileStatements) {
    std::string statement;
    // 100 bytes of binary data are written as base64.
    ASSERT_TRUE(embeddedFileStatement("data.bin", std::string(100, '\x01'), false, &statement));
    // 100 bytes: 136 base64 characters, one line of 76 and one of 60.
    EXPECT_EQ(statement.find("embeddedfile \"data.bin\" {@\n"), 1u);
    // The base64 body starts after "{@" and its newline, and its first line has 76 characters.
    const size_t body = statement.find("{@\n") + 3;
    EXPECT_EQ(statement.find('\n', body) - body, 76u);
    // In text form the content appears as written, followed by a newline and the closing "@}".
    EXPECT_TRUE(embeddedFileStatement("notes.txt", "line one\nline two", true, &statement));
    EXPECT_NE(statement.find("line two\n@}\n"), std::string::npos);
    // Text containing a line that is "@}" after spaces is refused. So are a name with a double
    // quote and an empty name.
    EXPECT_FALSE(embeddedFileStatement("notes.txt", "a\n  @} closes\n", true, &statement));
    EXPECT_FALSE(embeddedFileStatement("a\"b", "x", false, &statement));
    EXPECT_FALSE(embeddedFileStatement("", "x", false, &statement));
}

}  // namespace
}  // namespace kvx
