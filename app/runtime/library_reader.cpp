// Library sources from files and URLs for the "+readlib" hook.
#include "app/runtime/library_reader.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/context/status.h"

#ifndef HX_CURL_SONAME
#define HX_CURL_SONAME "libcurl.so.4"
#endif

namespace kvx {

namespace {

// Candidates are built in 256 bytes: at most 254 characters of path.
constexpr size_t kMaxCandidate = 254;
// The library path list: one empty entry, the current directory.
constexpr char kLibraryPathList[] = "";
// Libraries of this prefix are the instances' own sources.
constexpr char kInstanceLibraryPrefix[] = "_HX_";
constexpr long kConnectTimeoutSeconds = 15;
constexpr long kTransferTimeoutSeconds = 60;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        const char c = (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (c != *prefix) return false;
    }
    return true;
}

int32_t readFileData(const char* path, char* buffer, int32_t capacity, int32_t* length, int32_t offset) {
    int fd = -1;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kFileNotFound;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return kFileNotFound;
    }
    if (buffer == nullptr) {
        ::close(fd);
        return kOk;
    }
    const int64_t size = static_cast<int64_t>(info.st_size) - (offset > 0 ? offset : 0);
    const int64_t wanted = size < 0 ? 0 : size < capacity ? size : capacity;
    int64_t done = 0;
    while (done < wanted) {
        const ssize_t got = ::pread(fd, buffer + done, static_cast<size_t>(wanted - done),
                                    static_cast<off_t>((offset > 0 ? offset : 0) + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    ::close(fd);
    if (done < wanted) return kFileNotFound;  // cut short under us: not a usable source
    *length = static_cast<int32_t>(done);
    return size > capacity ? kDataOverflow : kOk;
}

struct Download {
    char* buffer = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
    bool overflow = false;
};

size_t receive(char* bytes, size_t size, size_t count, void* data) {
    auto* download = static_cast<Download*>(data);
    const size_t n = size * count;
    if (download->buffer == nullptr) return n;
    const size_t room = static_cast<size_t>(download->capacity - download->length);
    const size_t take = n < room ? n : room;
    std::memcpy(download->buffer + download->length, bytes, take);
    download->length += static_cast<int32_t>(take);
    if (take < n) {
        download->overflow = true;
        return 0;  // ends the transfer
    }
    return n;
}

// libcurl, opened at the first URL fetched and not linked: with the TLS,
// Kerberos and directory libraries it brings, mapping it would cost every
// start more than the rest of the start-up together.
struct Curl {
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* curl) = nullptr;
    void (*easyCleanup)(CURL* curl) = nullptr;
    curl_slist* (*slistAppend)(curl_slist* list, const char* text) = nullptr;
    void (*slistFreeAll)(curl_slist* list) = nullptr;
    bool ready = false;
};

template <typename F>
void findCurl(void* library, const char* symbol, F* function) {
    *function = reinterpret_cast<F>(dlsym(library, symbol));
}

// The library, once per process; not ready when it cannot be opened or
// lacks a function (a URL then reads as a library that is not there).
const Curl& curlLibrary() {
    static const Curl curl = [] {
        Curl c;
        void* library = dlopen(HX_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return c;
        findCurl(library, "curl_global_init", &c.globalInit);
        findCurl(library, "curl_easy_init", &c.easyInit);
        findCurl(library, "curl_easy_setopt", &c.easySetopt);
        findCurl(library, "curl_easy_perform", &c.easyPerform);
        findCurl(library, "curl_easy_cleanup", &c.easyCleanup);
        findCurl(library, "curl_slist_append", &c.slistAppend);
        findCurl(library, "curl_slist_free_all", &c.slistFreeAll);
        c.ready = c.globalInit != nullptr && c.easyInit != nullptr && c.easySetopt != nullptr &&
                  c.easyPerform != nullptr && c.easyCleanup != nullptr && c.slistAppend != nullptr &&
                  c.slistFreeAll != nullptr && c.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        return c;
    }();
    return curl;
}

int32_t readUrlData(const char* url, char* buffer, int32_t capacity, int32_t* length) {
    if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://")) return kFileNotFound;
    const Curl& c = curlLibrary();
    if (!c.ready) return kFileNotFound;
    CURL* curl = c.easyInit();
    if (curl == nullptr) return kFileNotFound;
    Download download;
    download.buffer = buffer;
    download.capacity = capacity > 0 ? capacity : 0;
    curl_slist* headers = c.slistAppend(nullptr, "Cache-Control: no-cache");
    c.easySetopt(curl, CURLOPT_URL, url);
    c.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    c.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    c.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    c.easySetopt(curl, CURLOPT_MAXREDIRS, 10L);
    c.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    c.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    c.easySetopt(curl, CURLOPT_USERAGENT, "Morvena KVX");
    c.easySetopt(curl, CURLOPT_HTTPHEADER, headers);
    c.easySetopt(curl, CURLOPT_FAILONERROR, 1L);
    c.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    c.easySetopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    c.easySetopt(curl, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    c.easySetopt(curl, CURLOPT_WRITEFUNCTION, receive);
    c.easySetopt(curl, CURLOPT_WRITEDATA, &download);
    const CURLcode result = c.easyPerform(curl);
    c.easyCleanup(curl);
    c.slistFreeAll(headers);
    if (download.overflow) {
        *length = download.length;
        return kDataOverflow;
    }
    if (result != CURLE_OK) return kFileNotFound;
    *length = buffer != nullptr ? download.length : 0;
    return kOk;
}

// The directory of the including source: up to its last "/", or empty.
std::string folderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? std::string(path, static_cast<size_t>(slash - path)) : std::string();
}

// Asks the reader for `directory`/name.extension; 300 for a candidate that
// does not fit.
int32_t tryCandidate(const std::string& directory, const char* name, const char* extension,
                     LibraryDataReader reader, char* buffer, int32_t size, int32_t* length, bool* isUrl) {
    std::string candidate = directory;
    if (!candidate.empty() && candidate.back() != '/') candidate += '/';
    candidate += name;
    if (extension != nullptr && extension[0] != '\0') {
        if (extension[0] != '.') candidate += '.';
        candidate += extension;
    }
    if (candidate.size() > kMaxCandidate) return kFileNotFound;
    *isUrl = isLibraryUrl(directory.c_str());
    return reader(candidate.c_str(), *isUrl, buffer, size, length, 0);
}

}  // namespace

bool isLibraryUrl(const char* text) {
    int32_t letters = 0;
    while (isAsciiLetter(text[letters])) ++letters;
    return letters >= 2 && text[letters] == ':';
}

int32_t readLibraryData(const char* path, bool isUrl, char* buffer, int32_t capacity, int32_t* length,
                        int32_t offset) {
    *length = 0;
    if (path == nullptr || path[0] == '\0') return kFileNotFound;
    return isUrl ? readUrlData(path, buffer, capacity, length) : readFileData(path, buffer, capacity, length, offset);
}

int32_t fileTableReadLibrary(EngineContext*, const char* name, const char* extension, const char* path,
                             char* buffer, int32_t size, int32_t* length, int32_t, int32_t* firstLine,
                             uint8_t* sandboxed, intptr_t data) {
    *length = 0;
    if (firstLine != nullptr) *firstLine = 1;
    auto reader = reinterpret_cast<LibraryDataReader>(data);
    if (reader == nullptr || name == nullptr || name[0] == '\0') return kFileNotFound;
    // "_HX_<instance>" libraries are the instances' own sources (the
    // instance hook serves them): a file of that name never stands in.
    if (std::strncmp(name, kInstanceLibraryPrefix, sizeof kInstanceLibraryPrefix - 1) == 0) return kFileNotFound;
    bool isUrl = false;
    int32_t status = kFileNotFound;
    if (path != nullptr)
        status = tryCandidate(folderOf(path), name, extension, reader, buffer, size, length, &isUrl);
    // A source that does not fit ends the search: the caller may grow its
    // buffer and ask again.
    for (const char* entry = kLibraryPathList; status != kOk && status != kDataOverflow;) {
        const char* end = std::strchr(entry, ';');
        const size_t n = end != nullptr ? static_cast<size_t>(end - entry) : std::strlen(entry);
        status = tryCandidate(std::string(entry, n), name, extension, reader, buffer, size, length, &isUrl);
        if (end == nullptr) break;
        entry = end + 1;
    }
    if (status == kDataOverflow) return status;
    if (status != kOk) return kFileNotFound;
    if (sandboxed != nullptr) *sandboxed = isUrl ? 1 : 0;
    return kOk;
}

}  // namespace kvx
