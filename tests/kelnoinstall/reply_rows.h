// Reply rows made by the tests of the main program's pages, as the dispatcher hands them.
#pragma once
#include <string>
#include <vector>

class yb_gVector;
struct yb_list;

// A last row from "TYPE:VALUE" texts: i4:N, u4:N, s:TEXT, l:NAME=VALUE (a list with that
// list-level property), or "L" for list itself (the row takes it over).
yb_gVector* reply_row(const std::vector<std::string>& spec, yb_list* list = nullptr);
