// Clock value, time text and week day.
#pragma once
#include <cstdint>
#include <ctime>

// Milliseconds of a monotonic clock, 64-bit: deadlines computed from it never wrap.
uint64_t yb_time_tickcount(void);
// "%d/%d/%d %02d:%02d:%02d " of the local time; caller frees.
char* yb_time_time2str(time_t t);
// 1 for Sunday to 7 for Saturday.
int yb_time_get_wday(void);
