/*
 * Keeps one set of listing criteria for the whole process and lists folders through it. The
 * setters and get share a single Values object behind one mutex, and each holds the lock just long
 * enough to write or copy. my_get_dir_content works from such a copy, so the lock is free while
 * the folder is read.
 */
#include "ListingFilter.h"

#include <cstring>
#include <mutex>

#include "dv_scan.h"
#include "yb_log.h"

namespace listing_filter {

namespace {

// Built on first use, which C++ makes thread-safe, so the mutex is ready even for a call made
// during static initialisation.
std::mutex& lock() {
    static std::mutex m;
    return m;
}

Values& values() {
    static Values v;
    return v;
}

}  // namespace

bool set_search_extension(const char* text) {
    if (!text || strlen(text) > kExtensionMax) {
        YB_BADEND_AS("listing_filter::set_search_extension", 5);
        return false;
    }
    std::lock_guard<std::mutex> hold(lock());
    values().extensions = text;
    return true;
}

void set_min_file_size(int64_t kb) {
    std::lock_guard<std::mutex> hold(lock());
    values().min_kb = kb;
}

void set_max_file_size(int64_t kb) {
    std::lock_guard<std::mutex> hold(lock());
    values().max_kb = kb;
}

Values get() {
    std::lock_guard<std::mutex> hold(lock());
    return values();
}

void reset() {
    std::lock_guard<std::mutex> hold(lock());
    values() = Values{};
}

}  // namespace listing_filter

yb_list* my_get_dir_content(const char* folder) {
    static const char* const kName = "my_get_dir_content";
    const listing_filter::Values v = listing_filter::get();
    YB_LOG_AS(kName, 5, "dirname:%s", folder ? folder : "null");
    YB_LOG_AS(kName, 5, "_search_extension:%s", v.extensions.c_str());
    YB_LOG_AS(kName, 5, "min=%lld,max=%lld", static_cast<long long>(v.min_kb),
              static_cast<long long>(v.max_kb));
    if (!folder) {
        YB_BADEND_AS(kName, 5);
        return nullptr;
    }
    // Kilobytes to bytes; a negative bound (none is ever stored) counts as no bound.
    auto bytes = [](int64_t kb) { return kb > 0 ? static_cast<uint64_t>(kb) * 1024u : 0u; };
    // No file type chosen lists every file within the bounds, as the backup takes them all.
    return get_dir_content(folder, v.extensions.empty() ? nullptr : v.extensions.c_str(),
                           bytes(v.min_kb), bytes(v.max_kb));
}
