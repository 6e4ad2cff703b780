// Record lists in tests: owning handles for lists and elements, and a plain view of a list's
// elements. Header-only, so that only the test programs that link the core runtime library
// see it.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "yb_handles.h"
#include "yb_list.h"

namespace kt {

using List = yb_list_ptr;
using Elem = yb_elem_ptr;

inline List new_list() {
    return List(yb_list_newlist());
}

// One element's properties by name.
using Props = std::map<std::string, std::string>;

// The properties of each element of list, first element first; empty for a null list.
inline std::vector<Props> elements(PLIST list) {
    std::vector<Props> out;
    for (PELEM e = list ? list->phead : nullptr; e; e = e->pnext) {
        Props p;
        for (yb_prop* q = e->pprop; q; q = q->pnext) p[q->propnom] = q->propval;
        out.push_back(p);
    }
    return out;
}

}  // namespace kt
