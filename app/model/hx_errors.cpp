// Texts of error codes for the shell's message boxes.
#include "app/model/hx_errors.h"

#include "app/model/block.h"
#include "engine/textio/numtext.h"

namespace kvx {

namespace {

constexpr int32_t kTextBytes = 256;          // 255 characters and the NUL
constexpr int32_t kEngineMessageBytes = 253;  // an engine message keeps at most 252

char gErrorText[kTextBytes];

const ErrorTableEntry* findHxRow(int32_t code) {
    for (const ErrorTableEntry* row = hxErrorTable(); row->message != nullptr; ++row) {
        if (row->code == code) return row;
    }
    return nullptr;
}

void appendDecimal(int32_t value, int32_t* position) {
    formatInt32(gErrorText, position, value, false, 0, false, false, false, 1, kTextBytes);
}

}  // namespace

const char* getErrorText(int32_t code, AppBlockHeader* block) {
    if (code == kInit) return "Initialization error";
    EngineContext* ctx = block != nullptr ? blockEngine(block) : nullptr;
    int32_t position = 0;
    if (code >= 10000) {
        if (const ErrorTableEntry* row = findHxRow(code)) {
            appendText(row->message, &position, kTextBytes, gErrorText);
        } else {
            appendText("Error ", &position, kTextBytes, gErrorText);
            appendDecimal(code, &position);
        }
        if (ctx != nullptr && ctx->errorLine > 0) {
            appendText(" (line ", &position, kTextBytes, gErrorText);
            appendDecimal(ctx->errorLine, &position);
            appendText(")", &position, kTextBytes, gErrorText);
        }
    } else if (ctx != nullptr) {
        // The current error's own message when it is this code; the last
        // error's when the run ended on this code after it was passed on
        // (errors raised by identifier have no table row to fall back on);
        // else the code's table message.
        int32_t length = 0;
        if (ctx->currentErrorRecord > 0 && ctx->errorCode == code) {
            getErrorMessage(ctx, code, gErrorText, true, kEngineMessageBytes, &length);
            position = length;
        } else if (ctx->lastErrorRecord > 0 && ctx->errorCode == code && code != 0) {
            getErrorMessage(ctx, code, gErrorText, false, kEngineMessageBytes, &length);
            position = length;
        }
        if (position == 0) {
            if (const ErrorTableEntry* row = getErrorEntry(ctx, code, false)) {
                appendText(row->message, &position, kEngineMessageBytes, gErrorText);
            } else {
                appendText("Error ", &position, kTextBytes, gErrorText);
                appendDecimal(code, &position);
            }
        }
    } else {
        appendText("KVX error ", &position, kTextBytes, gErrorText);
        appendDecimal(code, &position);
    }
    gErrorText[position] = '\0';
    return gErrorText;
}

}  // namespace kvx
