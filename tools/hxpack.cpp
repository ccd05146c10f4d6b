// hxpack: compiles and initialises an HX application without a window.
//
//   hxpack --dump DIR [--size WxH] [--data FILE] [--library-folder DIR] SOURCE.hx
//       writes text dumps of the initialised application: records.txt,
//       displaylist.txt, variables.txt and menus.txt.
//   hxpack SOURCE.hx -o OUT [--package-only] [--runtime PATH] [--embed NAME=FILE]...
//          [--embed-text NAME=FILE]... [--ext NAME]... [--ext-dir DIR] [--info TEXT]
//          [--mem-min N] [--mem-max N] [--verify] [--dump DIR] [--size WxH] [--data FILE]
//          [--library-folder DIR]
//       writes OUT: the runtime followed by the package (a self-contained
//       executable), or with --package-only the bare package. --dump adds
//       package.txt (the header's fields, each block's sizes) to the dumps.
//       --ext NAME loads the extension libraries NAME (and NAME.*) from
//       --ext-dir DIR (default: KVXExt beside hxpack) before compiling and
//       copies them to HXRuntimeExt/ beside OUT, where the runtime finds them.
//   hxpack [--ext NAME]... [--ext-dir DIR] --manifest
//       prints the hash of this runtime's built-in rows (with the extensions).
//
// Exit 0; 1 on a compile, initialisation or packaging error (its text on
// standard error); 2 on a usage or I/O error.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/model/hx_errors.h"
#include "app/runtime/app_dumps.h"
#include "app/runtime/headless_host.h"
#include "app/runtime/host_core.h"
#include "app/runtime/package_blocks.h"
#include "app/runtime/package_extensions.h"
#include "app/runtime/package_format.h"
#include "app/runtime/package_pack.h"
#include "app/runtime/package_restore.h"
#include "app/runtime/package_write.h"
#include "engine/services/dir_readlib.h"
#include "engine/services/extensions.h"
#include "engine/services/library.h"
#include "engine/textio/streams.h"

namespace {

using namespace kvx;

// Parsed command line. embeds and embedAsText are parallel vectors: parseOptions pushes to both at
// once, so entry i of embedAsText says whether embed i came from --embed-text. The 640 x 480
// default is the host size when --size is not given.
struct Options {
    std::string dumpDir, dataPath, libraryFolder, sourcePath, output, runtime, info, extDir;
    std::vector<std::pair<std::string, std::string>> embeds;  // name, file
    std::vector<bool> embedAsText;
    std::vector<std::string> extensions;
    int32_t width = 640, height = 480;
    int64_t memMin = kDefaultMemMin, memMax = kDefaultMemMax;
    bool packageOnly = false, verify = false, manifest = false;
};

// Reads the whole file as raw bytes. It fails only when the file cannot be opened or the stream
// reports a read error; reaching end of file is not bad(), so an empty file succeeds with an empty
// string.
bool readFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Returns 2 so that callers can write `return usage();` and exit with the usage-error code.
int usage() {
    std::fprintf(stderr,
                 "usage: hxpack --dump DIR [--size WxH] [--data FILE] [--library-folder DIR] SOURCE.hx\n"
                 "       hxpack SOURCE.hx -o OUT [--package-only] [--runtime PATH] [--embed NAME=FILE]\n"
                 "              [--embed-text NAME=FILE] [--ext NAME] [--ext-dir DIR] [--info TEXT]\n"
                 "              [--mem-min N] [--mem-max N] [--verify] [--dump DIR]\n"
                 "       hxpack --manifest\n");
    return 2;
}

// Accepts only a whole non-negative decimal number. strtoll skips leading spaces, but trailing
// text fails: "1048576" gives 1048576, while "64M" or "1e6" stop early, *end is not '\0', and the
// call fails. An empty string fails because end stays at the start.
bool parseBytes(const std::string& text, int64_t* value) {
    char* end = nullptr;
    // strtoll sets errno only on overflow, so it is cleared first; a stale value would reject a
    // valid number.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < 0) return false;
    *value = v;
    return true;
}

// An extension name is a plain file-name part.
bool isValidExtensionName(const std::string& name) {
    // ';' is refused because main joins the names with ';' into options.extensionList, where a
    // name holding one would split into two.
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name.find(';') == std::string::npos;
}

// The runtime that carries packages: `halvexon` beside hxpack, else `hxrun`.
std::string defaultRuntime() {
    // /proc/self/exe is a link to this executable. If reading it fails, the current directory is
    // searched instead. hxrun is returned even if it does not exist, and readFile then fails in
    // main.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path dir = ec ? std::filesystem::path(".") : self.parent_path();
    if (std::filesystem::exists(dir / "halvexon", ec)) return (dir / "halvexon").string();
    return (dir / "hxrun").string();
}

// The runtime's bytes without a package it may already carry: a package
// starts at S (the last 4 bytes) with a header block of the right magic.
std::string runtimeWithoutPackage(const std::string& bytes) {
    // The trailer is S as a little-endian 32-bit offset. Example: a 1000-byte runtime, a 200-byte
    // package and S = 1000 make 1204 bytes. b points at 1200, the package is bytes 1000..1199, and
    // the first 1000 bytes are returned.
    if (bytes.size() < 4) return bytes;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - 4;
    const uint32_t start = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    // A runtime without a package ends in arbitrary bytes, so S must point before the trailer and
    // the block there must decode with the package magic; otherwise the bytes are kept whole.
    if (start >= bytes.size() - 4) return bytes;
    PackageInput in(bytes.data() + start, static_cast<int64_t>(bytes.size() - 4 - start));
    PackageHeader header;
    if (!readCompressedBlock(&header, sizeof header, in) || std::memcmp(header.magic, kPackageMagic, 4) != 0)
        return bytes;
    return bytes.substr(0, start);
}

// Writes a temporary file beside `path`, syncs it and renames it over
// `path`.
bool writeAtomically(const std::string& path, const std::string& bytes, mode_t mode) {
    // The temporary name includes the process id, so runs writing the same OUT at once do not
    // share a temporary file.
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Each step runs before `&& ok`, so flush, sync and close still happen after an earlier
    // failure, and the file is always closed.
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    // The mode is set before the rename, and the rename happens only if every write step
    // succeeded. On any failure the temporary file is removed and an existing file at path is left
    // as it was.
    ok = ok && chmod(temp.c_str(), mode) == 0 && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

int parseOptions(int argc, char** argv, Options* o) {
    // Options may come in any order. The first argument not starting with '-' is SOURCE, and a
    // second such argument is a usage error.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        // Advances i past the consumed value, so the loop never reads a value as an option. It
        // returns false when the option is the last argument.
        auto next = [&](std::string* v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        if (arg == "--dump") {
            if (!next(&o->dumpDir)) return usage();
        } else if (arg == "--data") {
            if (!next(&o->dataPath)) return usage();
        } else if (arg == "--library-folder") {
            if (!next(&o->libraryFolder)) return usage();
        } else if (arg == "-o") {
            if (!next(&o->output)) return usage();
        } else if (arg == "--runtime") {
            if (!next(&o->runtime)) return usage();
        } else if (arg == "--info") {
            if (!next(&o->info)) return usage();
        } else if (arg == "--ext-dir") {
            if (!next(&o->extDir)) return usage();
        } else if (arg == "--ext") {
            if (!next(&value) || !isValidExtensionName(value)) return usage();
            o->extensions.push_back(value);
        } else if (arg == "--embed" || arg == "--embed-text") {
            // If next fails, eq stays npos and usage follows. The split is at the first '=':
            // "logo=a=b.png" gives name "logo" and file "a=b.png". "=file" is rejected because eq
            // is 0.
            const size_t eq = next(&value) ? value.find('=') : std::string::npos;
            if (eq == std::string::npos || eq == 0) return usage();
            o->embeds.emplace_back(value.substr(0, eq), value.substr(eq + 1));
            o->embedAsText.push_back(arg == "--embed-text");
        } else if (arg == "--mem-min" || arg == "--mem-max") {
            int64_t bytes = 0;
            if (!next(&value) || !parseBytes(value, &bytes)) return usage();
            (arg == "--mem-min" ? o->memMin : o->memMax) = bytes;
        } else if (arg == "--package-only") {
            o->packageOnly = true;
        } else if (arg == "--verify") {
            o->verify = true;
        } else if (arg == "--manifest") {
            o->manifest = true;
        } else if (arg == "--size") {
            if (!next(&value)) return usage();
            // The trailing %c makes sscanf return 4 when text follows the height. "800x600" gives
            // 3 and passes, while "800x600px" gives 4 and fails. The values land in o even when
            // they are then rejected, but usage ends the run.
            char x = 0, rest = 0;
            if (std::sscanf(value.c_str(), "%d%c%d%c", &o->width, &x, &o->height, &rest) != 3 || x != 'x' ||
                o->width <= 0 || o->height <= 0 || o->width > 100000 || o->height > 100000)
                return usage();
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (o->sourcePath.empty()) {
            o->sourcePath = arg;
        } else {
            return usage();
        }
    }
    // --manifest needs neither SOURCE nor OUT, so the later checks are skipped.
    if (o->manifest) return 0;
    // SOURCE is required, together with -o, --dump or both.
    if (o->sourcePath.empty() || (o->output.empty() && o->dumpDir.empty())) return usage();
    // These options only affect a written package, so they need -o.
    if (o->output.empty() && (o->packageOnly || o->verify || !o->embeds.empty() || !o->extensions.empty()))
        return usage();
    return 0;
}

// Copies the libraries of the extensions to HXRuntimeExt/ beside OUT.
bool copyExtensions(const Options& o, const std::string& folder) {
    // The target is HXRuntimeExt beside the absolute OUT path. A failure to create the folder
    // shows up as a failed copy. The first failed copy stops the loop, and existing files are
    // overwritten.
    if (o.extensions.empty()) return true;
    std::error_code ec;
    const std::filesystem::path target =
        std::filesystem::absolute(o.output, ec).parent_path() / kRuntimeExtensionFolder;
    std::filesystem::create_directories(target, ec);
    for (const std::string& name : o.extensions)
        for (const std::string& file : matchingExtensionFiles(folder, name))
            if (!std::filesystem::copy_file(std::filesystem::path(folder) / file, target / file,
                                            std::filesystem::copy_options::overwrite_existing, ec))
                return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // parseOptions returns 0 on success, or usage's 2.
    if (const int bad = parseOptions(argc, argv, &o)) return bad;

    // 1. Start-up, as every host starts.
    HeadlessHost::catchInterrupt();
    HeadlessHost host;
    host.width = o.width;
    host.height = o.height;
    HostServices services = host.services();
    // The library is read from a folder instead. The data pointer refers to o's string, which
    // lives until main returns.
    if (!o.libraryFolder.empty()) {
        services.readLibrary = asTableFunction(readLibraryFromDirectory);
        services.readLibraryData = reinterpret_cast<intptr_t>(o.libraryFolder.c_str());
    }
    HostSettings settings;
    // Both limits are raised to at least kMinAppBlockBytes, and the maximum to at least the
    // minimum. For example, --mem-min 0 --mem-max 0 makes both kMinAppBlockBytes.
    settings.memMin = std::max<int64_t>(o.memMin, kMinAppBlockBytes);
    settings.memMax = std::max(o.memMax, settings.memMin);
    std::error_code ec;
    // Left empty in dump-only mode. Otherwise it is the absolute path OUT will have.
    settings.runningPath = o.output.empty() ? std::string() : std::filesystem::absolute(o.output, ec).string();
    HostCore core;
    if (const int32_t status = core.startUp(settings, services)) {
        std::fprintf(stderr, "hxpack: cannot create the application block (%d)\n", status);
        return 2;
    }
    // The extensions, before anything is compiled: compiled code calls
    // built-ins by their registration order.
    const std::string extFolder = std::filesystem::absolute(
        o.extDir.empty() ? executableFolder() + "/" + kDefaultExtensionFolder : o.extDir, ec).string();
    // Each --ext name is loaded in command-line order. A failure exits with 1 before anything is
    // compiled.
    for (const std::string& name : o.extensions) {
        if (loadPackageExtensions(core.holder(), name.data(), static_cast<int32_t>(name.size()),
                                  const_cast<std::string*>(&extFolder)) != kOk) {
            std::fprintf(stderr, "hxpack: cannot load the extension %s from %s\n", name.c_str(), extFolder.c_str());
            return 1;
        }
    }
    // loader lets the trial restores in packWithMemorySize and dryRestore load the same extensions
    // from the same folder.
    RestoreHost loader;
    loader.loadExtensions = loadPackageExtensions;
    loader.extensionData = const_cast<std::string*>(&extFolder);
    // The hash is taken only after the extensions load, so their rows are included. It prints as 8
    // hex digits.
    if (o.manifest) {
        std::printf("%08x\n", builtinRowsHash(blockEngine(core.block())));
        return 0;
    }


    // 2. The source with its embedded files, compiled and initialised.
    AppLoad load;
    // Files over 1 << 30 bytes (1 GiB) are refused like unreadable ones, with exit 2.
    if (!readFile(o.sourcePath, &load.source) || load.source.size() > (size_t{1} << 30)) {
        std::fprintf(stderr, "hxpack: cannot read %s\n", o.sourcePath.c_str());
        return 2;
    }
    if (!o.dataPath.empty() && (!readFile(o.dataPath, &load.data) || load.data.size() > (size_t{1} << 30))) {
        std::fprintf(stderr, "hxpack: cannot read %s\n", o.dataPath.c_str());
        return 2;
    }
    // Each embedded file becomes a statement appended to the source in command-line order, as text
    // or binary depending on embedAsText[i].
    for (size_t i = 0; i < o.embeds.size(); ++i) {
        std::string bytes, statement;
        if (!readFile(o.embeds[i].second, &bytes)) {
            std::fprintf(stderr, "hxpack: cannot read %s\n", o.embeds[i].second.c_str());
            return 2;
        }
        if (!embeddedFileStatement(o.embeds[i].first, bytes, o.embedAsText[i], &statement)) {
            std::fprintf(stderr, "hxpack: cannot embed %s as %s\n", o.embeds[i].second.c_str(),
                         o.embeds[i].first.c_str());
            return 2;
        }
        load.source += statement;
    }
    // Only the file name, without its folders, is given to the loader.
    load.sourceName = std::filesystem::path(o.sourcePath).filename().string();
    int32_t id = -1;
    std::string error;
    bool asScript = false;
    // The note about compiling as a script is printed even when loading then fails.
    const int32_t loaded = loadApplication(core, host, load, &id, &error, &asScript);
    if (asScript) std::fprintf(stderr, "note: compiled as a plain KVX script\n");
    if (loaded != kOk) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Dump-only mode writes the dumps of the initialised application and stops before any
    // packaging.
    if (o.output.empty()) {
        if (!writeAppDumps(core.block(), o.dumpDir)) {
            std::fprintf(stderr, "hxpack: cannot write the dumps to %s\n", o.dumpDir.c_str());
            return 2;
        }
        return 0;
    }

    // 3. Ready to save, then the images and the smallest block that holds them.
    if (prepareForPackage(core.holder(), &error) != kOk) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    PackageWriteOptions options;
    options.infoText = o.info;
    // Clamped so that the limit fits the uint32_t field.
    options.memoryLimit = static_cast<uint32_t>(std::min<int64_t>(settings.memMax, kMemSettingMax));
    // Joined with ';': extensions a and b give "a;b".
    for (size_t i = 0; i < o.extensions.size(); ++i) options.extensionList += (i ? ";" : "") + o.extensions[i];
    PackageImages images;
    if (const int32_t status = buildPackageImages(core.block(), options, &images)) {
        std::fprintf(stderr, "hxpack: the application cannot be saved (%d)\n", status);
        return 1;
    }
    std::string package;
    uint32_t memorySize = 0;
    std::vector<PackageBlockInfo> blocks;
    std::string reason;
    // Starts from the current block size and returns the chosen memorySize with each block's
    // sizes. Failure exits with 1 and gives the reason when one is known.
    if (!packWithMemorySize(images, core.blockBytes(), &package, &memorySize, &blocks, &loader, &reason)) {
        std::fprintf(stderr, "hxpack: no block size restores this package%s%s\n", reason.empty() ? "" : ": ",
                     reason.c_str());
        return 1;
    }
    // Restores the finished package into a fresh core, rebuilds its images with the same options,
    // and compares the header and every image. Any difference means the package would not restore
    // to the state just saved.
    if (o.verify) {
        HostCore fresh;
        PackageImages again;
        if (const int32_t status = dryRestore(package, memorySize, &fresh, &loader, &reason); status != kOk) {
            std::fprintf(stderr, "hxpack: the package does not restore: %s\n",
                         reason.empty() ? getErrorText(status, nullptr) : reason.c_str());
            return 1;
        }
        if (buildPackageImages(fresh.block(), options, &again) != kOk ||
            std::memcmp(&again.header, &images.header, sizeof images.header) != 0 ||
            again.snapshotPieces != images.snapshotPieces || again.displayLists != images.displayLists ||
            again.records != images.records || again.stream != images.stream || again.names != images.names ||
            again.storeHeader != images.storeHeader || again.storeCells != images.storeCells) {
            std::fprintf(stderr, "hxpack: the package does not restore to the same state\n");
            return 1;
        }
    }

    // 4. The file: the runtime (or nothing), the package, S.
    std::string file;
    // With --package-only, file starts empty, so S is 0.
    if (!o.packageOnly) {
        const std::string runtimePath = o.runtime.empty() ? defaultRuntime() : o.runtime;
        if (!readFile(runtimePath, &file)) {
            std::fprintf(stderr, "hxpack: cannot read the runtime %s\n", runtimePath.c_str());
            return 2;
        }
        // Any package already carried by the runtime is stripped, so that repacking with a built
        // executable does not nest the old package.
        file = runtimeWithoutPackage(file);
        // S is a 32-bit offset, so a larger runtime cannot be described and exits with 2 without a
        // message.
        if (file.size() > UINT32_MAX) return 2;
    }
    // Layout: runtime bytes, package, then S, the trailer that runtimeWithoutPackage reads back.
    const auto start = static_cast<uint32_t>(file.size());
    file += package;
    writeRawU32(&file, start);
    // Extensions are copied before OUT is written, and either failure is reported as failing to
    // write OUT. Executables get mode 0755, bare packages 0644.
    if (!copyExtensions(o, extFolder) || !writeAtomically(o.output, file, o.packageOnly ? 0644 : 0755)) {
        std::fprintf(stderr, "hxpack: cannot write %s\n", o.output.c_str());
        return 2;
    }
    if (!o.dumpDir.empty()) {
        // package.txt shows the memorySize that packing chose, not the one in the built images.
        PackageHeader header = images.header;
        header.memorySize = memorySize;
        std::ofstream listing;
        if (!writeAppDumps(core.block(), o.dumpDir) ||
            !(listing.open(o.dumpDir + "/package.txt", std::ios::binary), listing << describePackage(header, blocks))) {
            std::fprintf(stderr, "hxpack: cannot write the dumps to %s\n", o.dumpDir.c_str());
            return 2;
        }
    }
    // Exit 0 only after OUT and any dumps have been written.
    return 0;
}
