// The application model's error codes (10000 and up), with the table behind
// the "+errmsgtable" entry of the HX library, and the one-line text the
// shell shows for any failed command.
#pragma once
#include <cstdint>

#include "engine/context/errors.h"

namespace kvx {

struct AppBlockHeader;

enum HxErrorCode : int32_t {
#define HX_ERROR(code, name, identifier, message) name = code,
#include "app/model/hx_error_table.inc"
#undef HX_ERROR
};

// Statuses without a row: a handler cancelled by the user (callers turn it
// into success) and an idle handler that is not due yet.
constexpr int32_t kHandlerCancelled = 402;
constexpr int32_t kIdleNotDue = 10201;

// The HX error table in the engine's row form, ended by a row without a
// message. Kept in this header (one inline table) so that the engine's
// built-in manifest can name it without linking the application model.
inline constexpr ErrorTableEntry kHxErrorTable[] = {
#define HX_ERROR(code, name, identifier, message) {code, identifier, message},
#include "app/model/hx_error_table.inc"
#undef HX_ERROR
    {0, nullptr, nullptr},
};
inline const ErrorTableEntry* hxErrorTable() { return kHxErrorTable; }

// The text of any code for a message box: at most 255 characters in one
// static buffer that the next call overwrites. The engine's message (with
// a block) or "KVX error N" below 10000; the table message or "Error N"
// from 10000, followed by " (line L)" when the block's engine recorded a
// line. `block` may be null.
const char* getErrorText(int32_t code, AppBlockHeader* block);

}  // namespace kvx
