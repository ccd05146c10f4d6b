// Text dumps of an application block, as hxpack and hxrun write them:
// records.txt (the record stream), displaylist.txt (each instance's display
// list), variables.txt (each instance's variables as KVX source) and
// menus.txt (its entries and their states).
#pragma once
#include <string>

#include "app/model/block.h"

namespace kvx {

std::string dumpLists(AppBlockHeader* block);
std::string dumpVariables(AppBlockHeader* block);
std::string dumpMenus(AppBlockHeader* block);

// Writes the four dumps into `folder` (made when missing); false on an I/O
// error.
bool writeAppDumps(AppBlockHeader* block, const std::string& folder);

}  // namespace kvx
