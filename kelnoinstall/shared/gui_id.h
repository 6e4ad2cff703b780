// The program's GUI_ID counter: one unsigned 32-bit counter per process, 0 at start and never
// reset, that ties a view row to its record in a page's own list (backup components, restore
// components, album packs, album rights). GUI thread only.
#pragma once
#include <cstdint>
#include <string>

// The counter's current value, then increments it.
uint32_t gui_id_next();
// The same value as the decimal text the records carry.
std::string gui_id_next_text();
