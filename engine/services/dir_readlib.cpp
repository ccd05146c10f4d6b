// The folder-backed "+readlib" hook.
#include "engine/services/dir_readlib.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/compiler/scanner.h"
#include "engine/context/status.h"
#include "engine/services/function_table.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"

namespace kvx {

namespace {

// One installed hook: its table (hook, terminator) and its folder.
struct DirectoryHook {
    // The hook's table data is folder.c_str(). table[1] stays zeroed as the terminator.
    std::string folder;
    FunctionTableEntry table[2] = {};
};

// Hooks live in a static vector for the rest of the process, so each folder pointer in a
// registered table stays valid. unique_ptr keeps each hook and its string at a fixed address when
// the vector grows.
std::vector<std::unique_ptr<DirectoryHook>>& installedHooks() {
    static std::vector<std::unique_ptr<DirectoryHook>> hooks;
    return hooks;
}

// Only identifier characters are allowed, so no separator or dot from the name can reach the path.
bool isPlainName(const char* text) {
    if (text == nullptr || text[0] == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (!isIdentifierChar(*p)) return false;
    return true;
}

}  // namespace

int32_t readLibraryFromDirectory(EngineContext*, const char* name, const char* extension, const char*, char* buffer,
                                 int32_t size, int32_t* length, int32_t start, int32_t* firstLine,
                                 uint8_t* sandboxed, intptr_t data) {
    const char* folder = reinterpret_cast<const char*>(data);
    if (folder == nullptr || !isPlainName(name)) return kFileNotFound;
    std::string file = folder;
    file += '/';
    file += name;
    if (extension != nullptr && extension[0] != '\0') {
        // A leading dot is optional: ".m" and "m" name the same file.
        const char* ext = extension[0] == '.' ? extension + 1 : extension;
        if (!isPlainName(ext)) return kFileNotFound;
        file += '.';
        file += ext;
    }
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) return kFileNotFound;
    int32_t status = kOk;
    int64_t total = 0;
    // start is a byte offset into the file; a negative start or a failed seek gives kFileNotFound.
    if (start < 0 || std::fseek(stream, start, SEEK_SET) != 0) status = kFileNotFound;
    while (status == kOk) {
        // Filling exactly size bytes is accepted when the file ends there; one more byte gives
        // kDataOverflow.
        if (total >= size) {
            // Full buffer: fine only when nothing is left.
            if (std::fgetc(stream) != EOF) status = kDataOverflow;
            break;
        }
        const size_t got = std::fread(buffer + total, 1, static_cast<size_t>(size - total), stream);
        if (got == 0) break;
        total += static_cast<int64_t>(got);
    }
    std::fclose(stream);
    if (status != kOk) return status;
    *length = static_cast<int32_t>(total);
    *firstLine = 1;
    *sandboxed = 0;
    return kOk;
}

int32_t installDirectoryReadlib(EngineContext* ctx, const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return kBadArg;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    auto hook = std::make_unique<DirectoryHook>();
    hook->folder = folder;
    while (hook->folder.size() > 1 && hook->folder.back() == '/') hook->folder.pop_back();
    std::strcpy(hook->table[0].name, "+readlib");
    hook->table[0].function = asTableFunction(readLibraryFromDirectory);
    hook->table[0].data = reinterpret_cast<intptr_t>(hook->folder.c_str());
    const int32_t status = registerFunctionTable(ctx, hook->table);
    // On failure the hook is destroyed here and nothing is kept.
    if (status != kOk) return status;
    installedHooks().push_back(std::move(hook));
    return kOk;
}

}  // namespace kvx
