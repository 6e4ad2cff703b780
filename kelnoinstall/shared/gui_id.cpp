/*
 * Hands out successive numbers from one process-wide counter, which wraps to 0 after 4294967295.
 */
#include "gui_id.h"

namespace {
uint32_t counter = 0;
}

uint32_t gui_id_next() { return counter++; }

std::string gui_id_next_text() { return std::to_string(gui_id_next()); }
