// The extension loader: scans a folder of shared objects and registers the
// built-in tables of the libraries that offer one of the two interfaces.
#include "engine/services/extensions.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/context/errors.h"
#include "engine/services/elf_check.h"
#include "engine/services/engine_api.h"
#include "engine/services/extensions_oldstyle.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"

namespace kvx {

namespace {

using VersionFunction = int32_t (*)();
using InstallFunction = void (*)(KvxContext*, int32_t, const KvxFunctionTableEntry**);
using OldInstallFunction = int32_t (*)(KvxCallbackBlock*, const KvxDescriptor**);

// Process-wide: new-style libraries installed so far.
int32_t gNewStyleCount = 0;

// Longest path the loader opens; a longer one is refused, never cut.
constexpr size_t kMaxPathBytes = PATH_MAX - 1;

// Returns the text after the last '/', or the whole path when it has none; for example,
// "/opt/ext/Math.so" gives "Math.so".
const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Reports a library that cannot be used on stream 2 and gives 601.
int32_t refuse(EngineContext* ctx, const char* path, const std::string& reason) {
    const std::string line = std::string("Extension error: ") + baseName(path) + ": " + reason + "\n";
    writeText(ctx, 2, line.data(), static_cast<int32_t>(line.size()));
    return kExt;
}

// The loader's own error text, without the path it names first.
std::string loaderReason(const char* path) {
    // dlerror text is read only once here, because dlerror clears it, and the default reason
    // stands in when no text is pending.
    const char* text = dlerror();
    std::string reason = text != nullptr ? text : "cannot be loaded";
    const std::string prefix = std::string(path) + ": ";
    // The loader's message usually begins with the path, as in "/x/a.so: cannot open ...", so that
    // prefix is stripped; refuse already names the file.
    if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
    return reason;
}

void* symbol(void* library, const char* name) {
    // Clears any pending loader error, so a later dlerror call describes only this lookup; a null
    // result means the symbol is absent.
    dlerror();
    return dlsym(library, name);
}

std::string tableFailure(EngineContext* ctx, int32_t status) {
    const ErrorTableEntry* row = getErrorEntry(ctx, status, false);
    // The identifier is used only when the row found carries exactly this status; otherwise the
    // decimal status is printed instead.
    const bool named = row != nullptr && row->code == status && row->identifier != nullptr;
    return std::string("table not registered: ") + (named ? row->identifier : std::to_string(status));
}

// Loads one library; old-style entries are added but not registered.
int32_t loadLibrary(uint8_t* found, const char* filter, EngineContext* ctx, const char* path, int32_t filterLength) {
    // A library the filter skips counts as success and leaves found untouched.
    if (filter != nullptr && filterLength > 0 && !extensionNameMatches(baseName(path), filter, filterLength))
        return kOk;
    if (path[0] != '/') return refuse(ctx, path, "not an absolute path");
    // A path of exactly kMaxPathBytes bytes is still accepted.
    if (std::strlen(path) > kMaxPathBytes) return refuse(ctx, path, "path too long");
    // A truncated or corrupted object can fault inside the loader itself.
    if (!elfObjectIsWhole(path)) return refuse(ctx, path, "damaged library");
    // RTLD_NOW makes unresolved references fail here instead of at a first call; RTLD_LOCAL keeps
    // this library's symbols from resolving references in libraries loaded later.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return refuse(ctx, path, loaderReason(path));

    auto version = reinterpret_cast<VersionFunction>(symbol(library, "GetKVXExtensionsVersion"));
    auto install = reinterpret_cast<InstallFunction>(symbol(library, "InstallKVXExtensions"));
    auto oldInstall = reinterpret_cast<OldInstallFunction>(symbol(library, "InstallFn"));
    symbol(library, "ShutdownKVXExtensions");  // looked up only: libraries are never told the end
    symbol(library, "ShutdownFn");

    int32_t reported = 0;
    if (version != nullptr) reported = version();
    // The new-style path needs all three: the version function, the exact version, and the install
    // function. Otherwise the old-style interface is tried, even after a version mismatch.
    if (version != nullptr && reported == kExtensionsVersion && install != nullptr) {
        const KvxFunctionTableEntry* table = nullptr;
        install(extensionContext(ctx), kExtensionsInstallMagic, &table);
        // The library counts toward the process cap once install has run, whether or not it hands
        // over a table.
        ++gNewStyleCount;
        if (table == nullptr) return kOk;  // installed, nothing to register
        const int32_t status = registerFunctionTable(ctx, reinterpret_cast<const FunctionTableEntry*>(table));
        // A registration failure is still reported as this library's error, although install
        // already ran and the count rose.
        if (status != kOk) return refuse(ctx, path, tableFailure(ctx, status));
        if (found != nullptr) *found = 1;
        return kOk;
    }
    // With neither interface usable, the library is closed, since nothing from it was installed.
    if (oldInstall == nullptr) {
        dlclose(library);
        // A wrong version is named only when no old-style interface could take its place, for
        // example "version 62000".
        if (version != nullptr && reported != kExtensionsVersion)
            return refuse(ctx, path, "version " + std::to_string(reported));
        return refuse(ctx, path, "no extension interface");
    }
    KvxCallbackBlock block;
    prepareCallbackBlock(ctx, &block, 0, 0);
    const KvxDescriptor* descriptors = nullptr;
    const int32_t n = oldInstall(&block, &descriptors);
    // A positive count with no descriptor array cannot be read, while a count of zero or less adds
    // nothing.
    if (n > 0 && descriptors == nullptr) return refuse(ctx, path, "no descriptors");
    std::string reason;
    if (n > 0 && addOldStyleDescriptors(baseName(path), descriptors, n, &reason) != kOk)
        return refuse(ctx, path, reason);
    // found is not set here: old-style entries count only after the caller registers them.
    return kOk;  // the entries count as loaded once they are registered
}

}  // namespace

// Compares the first filterLength bytes ignoring ASCII case, then needs the name to end or
// continue with '.'; for example, filter "MATH" (4) accepts "math.so" but not "mathx.so" or "ma".
bool extensionNameMatches(const char* fileName, const char* filter, int32_t filterLength) {
    for (int32_t i = 0; i < filterLength; ++i) {
        const auto a = static_cast<unsigned char>(fileName[i]);
        const auto b = static_cast<unsigned char>(filter[i]);
        // Stopping at the name's terminator keeps the loop from reading past a name shorter than
        // the filter.
        if (a == 0) return false;
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(a) != lower(b)) return false;
    }
    return fileName[filterLength] == '\0' || fileName[filterLength] == '.';
}

int32_t newStyleExtensionCount() { return gNewStyleCount; }

std::string executableFolder() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so exactly n bytes are taken.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int32_t loadExtensionLibrary(uint8_t* found, const char* filter, EngineContext* ctx, const char* path,
                             int32_t filterLength) {
    // Old-style entries are counted beforehand so that only the entries this call adds get
    // registered.
    const int32_t from = oldStyleEntryCount();
    uint8_t loaded = 0;
    int32_t status = loadLibrary(&loaded, filter, ctx, path, filterLength);
    if (status == kOk && oldStyleEntryCount() > from) {
        const int32_t registered = registerOldStyleEntries(ctx, from);
        if (registered != kOk) status = refuse(ctx, path, tableFailure(ctx, registered));
        else loaded = 1;
    }
    // found becomes 1 for a new-style table or for old-style entries that were registered.
    if (loaded != 0 && found != nullptr) *found = 1;
    return status;
}

int32_t loadExtensionFolder(uint8_t* found, const char* folder, EngineContext* ctx, const char* filter,
                            int32_t filterLength) {
    const int32_t from = oldStyleEntryCount();
    std::string dir = folder != nullptr ? folder : "";
    // A relative folder is resolved from the executable's folder; for example, "plugins" beside
    // "/opt/kvx/bin" gives "/opt/kvx/bin/plugins", and null or empty gives "/opt/kvx/bin/KVXExt".
    if (dir.empty() || dir[0] != '/') {
        const std::string exe = executableFolder();
        // When the executable's folder is unknown, nothing is loaded and 0 is returned.
        if (exe.empty()) return kOk;
        dir = exe + "/" + (dir.empty() ? std::string(kDefaultExtensionFolder) : dir);
    }
    std::vector<std::string> names;
    // A folder that cannot be opened yields an empty list and so a result of 0.
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const size_t length = std::strlen(e->d_name);
            // length > 3 excludes a file named just ".so"; the suffix test is case-sensitive.
            if (length > 3 && std::strcmp(e->d_name + length - 3, ".so") == 0) names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());  // byte-wise

    uint8_t loaded = 0;
    int32_t result = kOk;
    for (const std::string& name : names) {
        // The cap is checked before each library, so once 64 new-style libraries are installed in
        // the process, the remaining names are skipped without any report.
        if (gNewStyleCount >= kMaxNewStyleExtensions) break;
        const std::string path = dir + "/" + name;
        struct stat info;
        // stat follows symbolic links, so a link to a regular file is loaded, while directories
        // and other kinds are skipped.
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const int32_t status = loadLibrary(&loaded, filter, ctx, path.c_str(), filterLength);
        // Keeps the first failure; later failures are still reported on stream 2 and the scan goes
        // on.
        if (status != kOk && result == kOk) result = status;
    }
    // Old-style entries from every library of the scan are registered together, after all of them
    // are loaded.
    if (oldStyleEntryCount() > from) {
        const int32_t status = registerOldStyleEntries(ctx, from);
        if (status != kOk) {
            // The folder stands in for the path here, so the reported name is the folder's last
            // component.
            refuse(ctx, dir.c_str(), tableFailure(ctx, status));
            if (result == kOk) result = kExt;
        } else {
            loaded = 1;
        }
    }
    if (loaded != 0 && found != nullptr) *found = 1;
    return result;
}

}  // namespace kvx
