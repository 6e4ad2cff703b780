// Components listed by path and host: a folder and what lies under it are never listed both
// (a restore would write the same files twice, an album would count its photos twice).
#pragma once
#include <set>
#include <string>
#include <utility>

// (path, host) of each component listed; paths in slash form, without a trailing '/'.
using listed_paths_t = std::set<std::pair<std::string, std::string>>;

// The listed path of the same host that holds path (one of its folders) or that path holds
// (a path under it); empty when none. The path itself listed is not nesting. Its cost is the
// depth of path plus a look-up, whatever the number listed.
inline std::string nested_with(const listed_paths_t& listed, const std::string& path,
                               const std::string& host) {
    for (std::string up = path; up.size() > 1;) {
        const size_t cut = up.rfind('/');
        if (cut == std::string::npos) break;
        up.resize(cut > 0 ? cut : 1);
        if (listed.count({up, host})) return up;
    }
    const std::string inside = path == "/" ? path : path + "/";
    for (auto it = listed.lower_bound({inside, std::string()});
         it != listed.end() && it->first.compare(0, inside.size(), inside) == 0; ++it)
        if (it->second == host) return it->first;
    return std::string();
}
