// Text dumps of an application block.
#include "app/runtime/app_dumps.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/record_stream.h"
#include "app/model/variable_names.h"
#include "app/model/variable_store.h"
#include "app/runtime/app_compiler.h"
#include "app/runtime/entries.h"
#include "engine/textio/dump.h"
#include "engine/values/stack.h"
#include "graphics/figures/display_list.h"

namespace kvx {
namespace {

// The value on top as one line of KVX source, consumed.
std::string valueAsSource(EngineContext* ctx) {
    // Room for 2^20 UTF-16 units; any dump failure yields "<not dumpable>".
    std::vector<char16_t> wide(1 << 20);
    int32_t units = 0;
    if (dumpValueAsSource(ctx, static_cast<int32_t>(wide.size()), &units, -1, 0, true, kDefaultDumpPrecision, nullptr,
                          wide.data()) != kOk)
        return "<not dumpable>";
    std::string out;
    // Each UTF-16 unit is encoded on its own, as one, two or three bytes. Example: 0xE9 gives the
    // bytes 0xC3 0xA9.
    for (int32_t i = 0; i < units; ++i) {
        const char16_t c = wide[static_cast<size_t>(i)];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // False when the file could not be opened or written.
    return static_cast<bool>(out);
}

}  // namespace

std::string dumpLists(AppBlockHeader* block) {
    std::string out;
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        const int32_t id = instanceRecordAt(block, i)->id;
        out += "instance " + std::to_string(id) + "\n";
        double* data = nullptr;
        int32_t cells = 0;
        if (findDisplayList(displayListHeapOf(block), id, &data, &cells) != kOk)
            out += "<no list>\n";
        else
            out += dumpDisplayList(data, cells);
    }
    return out;
}

std::string dumpVariables(AppBlockHeader* block) {
    std::string out;
    EngineContext* ctx = blockEngine(block);
    VariableStoreHeader* store = variableStoreOf(block);
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        const int32_t id = instanceRecordAt(block, i)->id;
        out += "instance " + std::to_string(id) + "\n";
        for (int32_t var : declaredVariables(block, id, false)) {
            const char* name = nullptr;
            int32_t length = 0;
            if (getVariableName(&name, &length, variableNamesOf(block), var) != kOk) continue;
            out.append(name, static_cast<size_t>(length)).append(" = ");
            // Set 0 is the one read. Stale is tested before having a value, so a stale variable
            // never shows a value.
            if (isStale(store, id, 0, var)) {
                out += "<stale>";
            } else if (!hasValue(store, id, 0, var)) {
                out += "<no value>";
            } else {
                int32_t cells = 0;
                void* data = nullptr;
                // The stored value is pushed onto the engine stack, and valueAsSource consumes it.
                if (getStoredValue(id, store, 0, var, &cells, &data) == kOk && data != nullptr &&
                    pushValueFromRecord(ctx, data) == kOk)
                    out += valueAsSource(ctx);
                else
                    out += "<no value>";
            }
            out += "\n";
        }
    }
    return out;
}

std::string dumpMenus(AppBlockHeader* block) {
    std::string out;
    static constexpr struct {
        int32_t kind;
        const char* name;
    } kKinds[] = {{kEntryMenus, "menu"}, {kEntryImportGroups, "import"}, {kEntryExports, "export"}};
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        const int32_t id = instanceRecordAt(block, i)->id;
        out += "instance " + std::to_string(id) + "\n";
        for (const auto& k : kKinds) {
            int32_t pos = -1;
            // At most 100000 entries are listed per kind of each instance.
            for (int32_t guard = 0; guard < 100000; ++guard) {
                const char* label = nullptr;
                int32_t labelLength = 0, mark = 0, title = 0;
                if (nextInstanceEntry(block, id, k.kind, &pos, &label, &labelLength, &mark, &title) != kOk) break;
                // Title wins over the submenu marks. An entry with no label is a separator;
                // anything else takes its kind's name.
                std::string line = title ? "title" : mark == kSubmenuBegins ? "submenu"
                                                 : mark == kSubmenuEnds     ? "endsubmenu"
                                                 : label == nullptr         ? "separator"
                                                                            : k.name;
                line += " \"";
                if (label != nullptr) line.append(label, static_cast<size_t>(labelLength));
                line += "\"";
                // Enabled and checked states are shown only for ordinary labelled entries.
                if (!title && mark == 0 && label != nullptr) {
                    const int32_t state = getInstanceEntryState(block, id, pos, 0, nullptr, 0);
                    line += " enabled=" + std::to_string(state & kEntryEnabled ? 1 : 0);
                    line += " checked=" + std::to_string(state & kEntryChecked ? 1 : 0);
                }
                out += line + "\n";
            }
        }
    }
    return out;
}

bool writeAppDumps(AppBlockHeader* block, const std::string& folder) {
    std::error_code made;
    // If the folder cannot be made, the first file write fails and the result is false.
    std::filesystem::create_directories(folder, made);  // a missing folder is made; an error shows below
    const std::string dir = folder + "/";
    // The writes stop at the first failure, so later dump files are not written.
    return writeText(dir + "records.txt", dumpRecordStream(recordStreamOf(block))) &&
           writeText(dir + "displaylist.txt", dumpLists(block)) && writeText(dir + "variables.txt", dumpVariables(block)) &&
           writeText(dir + "menus.txt", dumpMenus(block));
}

}  // namespace kvx
