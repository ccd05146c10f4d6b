// getfile and putfile: the file dialogs through the shell's provider.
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

// Set by setDialogProvider and read by both dialog built-ins; while it is null, getfile and
// putfile answer as if Cancel were pressed and push an empty string.
DialogProvider* gDialogProvider = nullptr;

struct MimeRow {
    const char* extension;
    const char* mimeType;
};

// Extension and MIME type; the first row of a type gives its extension.
constexpr MimeRow kMimeTable[] = {
    {"txt", "text/plain"},
    {"text", "text/plain"},
    {"c", "text/plain"},
    {"cpp", "text/plain"},
    {"cs", "text/plain"},
    {"h", "text/plain"},
    {"p", "text/plain"},
    {"f", "text/plain"},
    {"f77", "text/plain"},
    {"asm", "text/plain"},
    {"java", "text/plain"},
    {"bas", "text/plain"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"xml", "text/xml"},
    {"css", "text/css"},
    {"hx", "application/x-halvexon"},
    {"hxd", "application/x-halvexon-data"},
    {"ps", "application/postscript"},
    {"eps", "application/postscript"},
    {"epsf", "application/postscript"},
    {"pdf", "application/pdf"},
    {"class", "application/java"},
    {"js", "application/javascript"},
    {"wrl", "model/vrml"},
    {"gif", "image/gif"},
    {"tiff", "image/tiff"},
    {"tif", "image/tiff"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"mdl", "application/x-simulink-mdl"},
};
// Pins the row count, so adding or removing a row fails to compile until the count here is changed
// too.
static_assert(sizeof kMimeTable / sizeof kMimeTable[0] == 31, "extension table rows");

// Cap, in characters, on the '/'-joined extension list built by fileFilterForMimeTypes; an
// extension that would push the list past it is left out, while a later shorter one may still fit.
constexpr size_t kMaxCollectedExtensions = 100;

// Reads the optional text arguments (title first) as UTF-8 and drops them.
int32_t textArguments(EngineContext* ctx, int32_t nargin, std::string texts[2]) {
    // The first argument is the deepest value, so argument i sits at depth nargin-1-i: with two
    // inputs the title is at depth 1 and the second text at depth 0. Arguments past the second are
    // not read but are still dropped below.
    for (int32_t i = 0; i < nargin && i < 2; ++i) {
        const int32_t depth = nargin - 1 - i;
        // A non-char argument returns before anything is dropped, leaving every input in place.
        if (!isCharValue(ctx, depth)) return kWrongType47;
        char16_t* units = nullptr;
        int32_t length = 0;
        if (const int32_t status = getCharArrayText(ctx, depth, &units, &length)) return status;
        texts[i] = utf16ToUtf8(std::u16string_view(units, static_cast<size_t>(length)));
    }
    return dropValues(ctx, 0, nargin);
}

// Pushes the chosen path converted to UTF-16, or an empty string when the dialog was cancelled or
// no provider exists, so a dialog built-in yields one char value unless the push fails.
int32_t pushChosenPath(EngineContext* ctx, bool chosen, const std::string& path) {
    const std::u16string text = chosen ? utf8ToUtf16(path) : std::u16string();
    char16_t* data = nullptr;
    if (const int32_t status = pushStringBuffer(ctx, static_cast<int32_t>(text.size()), &data)) return status;
    if (!text.empty()) text.copy(data, text.size());
    return kOk;
}

}  // namespace

void setDialogProvider(DialogProvider* provider) { gDialogProvider = provider; }
DialogProvider* dialogProvider() { return gDialogProvider; }

// Splits types at every control character (byte below 32) and looks each piece up in kMimeTable,
// stopping at the first matching row. Example: "text/plain\nimage/gif" collects "txt/gif" and
// returns "txt/gif|*.txt;*.gif|All files|*.*||". Unknown or empty pieces add nothing.
std::string fileFilterForMimeTypes(std::string_view types) {
    std::string collected;
    size_t start = 0;
    // The <= lets the last piece, which has no control character after it, be read; start then
    // passes the size and the loop ends.
    while (start <= types.size()) {
        size_t end = start;
        while (end < types.size() && static_cast<unsigned char>(types[end]) >= 32) ++end;
        const std::string_view type = types.substr(start, end - start);
        for (const MimeRow& row : kMimeTable) {
            if (type != row.mimeType) continue;
            const std::string_view extension = row.extension;
            const size_t added = extension.size() + (collected.empty() ? 0 : 1);
            if (collected.size() + added <= kMaxCollectedExtensions) {
                if (!collected.empty()) collected += '/';
                collected += extension;
            }
            break;
        }
        start = end + 1;
    }
    if (collected.empty()) return {};
    std::string patterns = "*.";
    // Each '/' of the list becomes ";*." so every extension gets its own wildcard pattern.
    for (char c : collected) patterns += c == '/' ? std::string(";*.") : std::string(1, c);
    return collected + "|" + patterns + "|All files|*.*||";
}

int32_t builtinGetfile(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    std::string texts[2];
    if (const int32_t status = textArguments(ctx, nargin, texts)) return status;
    std::string path;
    // The MIME text is turned into a filter here; an empty filter is passed on when none of its
    // types is known.
    const bool chosen = gDialogProvider != nullptr &&
                        gDialogProvider->openFile(texts[0], fileFilterForMimeTypes(texts[1]), &path);
    return pushChosenPath(ctx, chosen, path);
}

int32_t builtinPutfile(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    std::string texts[2];
    if (const int32_t status = textArguments(ctx, nargin, texts)) return status;
    std::string path;
    // Unlike getfile, the second text goes to the provider unchanged, as the proposed file name.
    const bool chosen = gDialogProvider != nullptr && gDialogProvider->saveFile(texts[0], texts[1], &path);
    return pushChosenPath(ctx, chosen, path);
}

}  // namespace kvx
