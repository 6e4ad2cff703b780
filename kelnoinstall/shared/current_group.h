// The current group of the program: the group whose daemon the pages ask, as the connection
// layer sends it in every session's header and as the application object reports it. The two
// are only ever set together, here.
#pragma once
#include <cstdint>

// Makes groupid the current group of the connection layer and of the application object.
void current_group_set(uint32_t groupid);
