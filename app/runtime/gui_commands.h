// GUI commands: the named actions on an instance's figure that a user
// interface offers (mouse modes, scales, grids, layouts ...), with ids 1 to
// 70. Applications reach them through hxguicmd, the host's menus through
// the same four operations. Ids 43 + 5R + C are the grids "layout/RxC"
// (R and C from 1 to 4); the other ids from 43 to 68 name no layout.
#pragma once
#include <cstdint>

#include "app/model/block.h"

namespace kvx {

constexpr int32_t kGuiCommandCount = 70;

// The id of a command name (ASCII case folded), 0 when unknown. `length`
// bytes, or a zero-terminated name when negative; "layout/RxC" is
// recognised only with an explicit length of 10.
int32_t findGuiCommandId(int32_t length, const char* name);
// The enabled rule; ids outside 1 to 70 answer true (and fail when performed).
bool isGuiCommandEnabled(int32_t id, int32_t instance, AppBlockHeader* block);
// The checked rule; `mixed` (may be null) tells that the selected subplots
// disagree. False for ids without a checked state.
bool isGuiCommandChecked(bool* mixed, AppBlockHeader* block, int32_t id, int32_t instance);
// 0 without doing anything when the command is not enabled; otherwise the
// instance is marked changed (0x008) and the action runs: 0, or 1000 for an
// id without an action.
int32_t performGuiCommand(int32_t id, AppBlockHeader* block, int32_t instance);
// The instance runs an application: its section record is in the stream.
bool hasInstanceSection(AppBlockHeader* block, int32_t id);

}  // namespace kvx
