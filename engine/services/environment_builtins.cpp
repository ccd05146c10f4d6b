// getenv, setenv/unsetenv and launchurl.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "engine/context/status.h"
#include "engine/services/host_builtins.h"
#include "engine/services/host_services.h"
#include "engine/textio/text_conversion.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"

namespace kvx {

namespace {

// Set by the host through setUrlOpener and shared by every context; while it is null, launchurl
// answers false without opening anything.
UrlOpener* gUrlOpener = nullptr;

// The char array at depth as UTF-8; 47 for any other value.
int32_t utf8Argument(EngineContext* ctx, int32_t depth, std::string* text) {
    // Checked first, so any non-char value gets 47 whatever getCharArrayText would have said about
    // it.
    if (!isCharValue(ctx, depth)) return kWrongType47;
    char16_t* units = nullptr;
    int32_t length = 0;
    const int32_t status = getCharArrayText(ctx, depth, &units, &length);
    if (status != kOk) return status;
    *text = utf16ToUtf8(std::u16string_view(units, static_cast<size_t>(length)));
    return kOk;
}

// Only text is folded to lower case, so prefix must already be lower case: "HTTP:x" matches
// "http:", but a prefix "Http:" would never match.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path of a "file:" address ("file:///p", "file://localhost/p"
// or "file:/p", with %XX escapes); empty when it names no local path.
std::string localPathOfFileUrl(std::string_view url) {
    // Callers have already matched the 5-character "file:" prefix, so substr(5) cannot throw.
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return {};
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return {};
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/') return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // A % is decoded only when two hex digits follow it: in "/a%41" (size 5) i is 2 and i + 2
        // = 4 < 5, giving "/aA"; a trailing "%4" is kept as written.
        if (rest[i] == '%' && i + 2 < rest.size() && hexDigit(rest[i + 1]) >= 0 && hexDigit(rest[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hexDigit(rest[i + 1]) * 16 + hexDigit(rest[i + 2])));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    // A decoded %00 would cut the path short once it reaches stat through c_str, so such an
    // address names no path.
    if (path.find('\0') != std::string::npos) return {};
    return path;
}

}  // namespace

void setUrlOpener(UrlOpener* opener) { gUrlOpener = opener; }
UrlOpener* urlOpener() { return gUrlOpener; }

bool isOpenableUrl(std::string_view url) {
    static constexpr std::string_view kSchemes[] = {"http:", "https:", "ftp:",    "mailto:",
                                                     "news:", "nntp:",  "gopher:"};
    // A listed scheme decides alone, unless the text holds a NUL; no host or path check is made
    // for these.
    for (std::string_view scheme : kSchemes)
        if (startsWithNoCase(url, scheme)) return url.find('\0') == std::string_view::npos;
    if (!startsWithNoCase(url, "file:")) return false;
    // A document, never a program: opening one could run it.
    const std::string path = localPathOfFileUrl(url);
    struct stat info {};
    // stat follows symbolic links, so a link is judged by the file it points to; directories and
    // devices are refused.
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

int32_t builtinGetenv(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    std::string name;
    if (const int32_t status = utf8Argument(ctx, 0, &name)) return status;
    // A name with an embedded NUL cannot reach getenv intact, so it reads as unset and yields an
    // empty string.
    const char* value = name.find('\0') == std::string::npos ? std::getenv(name.c_str()) : nullptr;
    // Values are taken as UTF-8 (bytes that are not are left out).
    const std::u16string text = utf8ToUtf16(value != nullptr ? value : "");
    char16_t* data = nullptr;
    // The result is pushed above the argument first; dropValues(ctx, 1, nargin) then keeps that
    // one new value and removes the nargin arguments under it.
    if (const int32_t status = pushStringBuffer(ctx, static_cast<int32_t>(text.size()), &data)) return status;
    if (!text.empty()) text.copy(data, text.size());
    return dropValues(ctx, 1, nargin);
}

int32_t builtinSetenv(EngineContext*, int32_t, int32_t, intptr_t) { return kNotSupported; }

int32_t builtinLaunchurl(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    std::string url;
    if (const int32_t status = utf8Argument(ctx, 0, &url)) return status;
    // Evaluation stops at the first false, so the opener is never called for an address
    // isOpenableUrl refuses.
    const bool opened = isOpenableUrl(url) && gUrlOpener != nullptr && gUrlOpener->open(url);
    if (const int32_t status = dropValues(ctx, 0, nargin)) return status;
    if (nargout > 0) return pushLogical(ctx, opened ? 1 : 0);
    // A negative nargout gets a void value pushed; zero pushes nothing.
    return nargout < 0 ? pushVoid(ctx) : kOk;
}

}  // namespace kvx
