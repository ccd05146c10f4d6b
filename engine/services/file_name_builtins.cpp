// fullfile, fileparts and filesep: file names with "/" as the separator.
#include <string>

#include "engine/context/status.h"
#include "engine/services/host_builtins.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"

namespace kvx {

namespace {

constexpr char16_t kSeparator = u'/';

// Pushes a string of text.size() units and copies them in; an empty text pushes an empty string.
int32_t pushUnits(EngineContext* ctx, std::u16string_view text) {
    char16_t* data = nullptr;
    const int32_t status = pushStringBuffer(ctx, static_cast<int32_t>(text.size()), &data);
    if (status == kOk && !text.empty()) text.copy(data, text.size());
    return status;
}

// The units of the char array at depth; 47 for any other value.
int32_t charArgument(EngineContext* ctx, int32_t depth, std::u16string* text) {
    if (!isCharValue(ctx, depth)) return kWrongType47;
    char16_t* units = nullptr;
    int32_t length = 0;
    const int32_t status = getCharArrayText(ctx, depth, &units, &length);
    if (status != kOk) return status;
    text->assign(units, static_cast<size_t>(length));
    return kOk;
}

}  // namespace

// Joins the inputs in argument order, the first being the deepest value. A '/' goes between two
// parts only when the earlier part is non-empty and ends in neither '/' nor '\\'; for example "a",
// "b/", "c" give "a/b/c", and "", "c" give "c".
int32_t builtinFullfile(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    std::u16string path;
    for (int32_t i = 0; i < nargin; ++i) {
        std::u16string part;
        // A non-char input returns at once, with nothing pushed and all inputs still on the stack.
        if (const int32_t status = charArgument(ctx, nargin - 1 - i, &part)) return status;
        path += part;
        if (i + 1 < nargin && !part.empty() && part.back() != kSeparator && part.back() != u'\\') path += kSeparator;
    }
    if (const int32_t status = pushUnits(ctx, path)) return status;
    // The 1 keeps the result just pushed while the inputs beneath it go.
    return dropValues(ctx, 1, nargin);
}

// Reads only the top input. Example: "dir/sub/file.tar.gz" splits into "dir/sub/" (separator
// kept), "file.tar" and ".gz"; a path without '/' has an empty first piece.
int32_t builtinFileparts(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    std::u16string path;
    if (const int32_t status = charArgument(ctx, 0, &path)) return status;
    const size_t cut = path.rfind(kSeparator);
    const size_t nameStart = cut == std::u16string::npos ? 0 : cut + 1;
    const std::u16string_view rest = std::u16string_view(path).substr(nameStart);
    size_t dot = rest.rfind(u'.');
    if (dot == 0) dot = std::u16string_view::npos;  // a leading dot belongs to the name
    const std::u16string_view pieces[3] = {
        std::u16string_view(path).substr(0, nameStart),
        rest.substr(0, dot),
        dot == std::u16string_view::npos ? std::u16string_view() : rest.substr(dot),
    };
    // At least one output and at most three; a nargout of 0 or less still yields the directory
    // piece.
    const int32_t outputs = nargout < 1 ? 1 : (nargout > 3 ? 3 : nargout);
    // The last output deepest, the first on top.
    for (int32_t k = outputs - 1; k >= 0; --k) {
        if (const int32_t status = pushUnits(ctx, pieces[k])) {
            // On a failed push the pieces already pushed are removed again, so the stack holds
            // only the inputs.
            dropValues(ctx, 0, outputs - 1 - k);
            return status;
        }
    }
    return dropValues(ctx, outputs, nargin);
}

int32_t builtinFilesep(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return pushUnits(ctx, std::u16string_view(&kSeparator, 1));
}

}  // namespace kvx
