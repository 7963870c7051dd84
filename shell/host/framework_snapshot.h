// What a command can change in a framework memory outside its interpreter
// region, saved before the command and put back when the command fails
// with a memory error and runs again in a larger block: the header, the
// display-list heap up to its last used block, the window records, the
// record words, the name table and the state store up to its last used
// block. The host saves and restores its interpreter region itself.
//
// A saved state is put back only into the layout it was taken from (before
// any growth).
#pragma once

#include <cstdint>
#include <vector>

#include "app/framework/framework_header.h"

namespace kx {

void SaveFrameworkState(FrameworkHeader* h, std::vector<uint8_t>* saved);
void RestoreFrameworkState(FrameworkHeader* h, const std::vector<uint8_t>& saved);

}  // namespace kx
