// DORV_SCAN and DORV_NAV. Answers are three values with the last flag: the result, the list
// when the result is 0 (else an error code), and a message of at most 1023 characters.
#include <cstring>
#include <string>

#include "dv_scan.h"
#include "probewright.h"
#include "yb_file.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_worker.h"

namespace {

constexpr size_t kMessageMax = 1023;

// format with its first "%s" replaced by text, cut to the message length.
std::string message(const char* format, const std::string& text) {
    std::string s(format);
    size_t at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, text);
    if (s.size() > kMessageMax) s.resize(kMessageMax);
    return s;
}

template <const yb_trans_desc& D>
int answer_list(PTRANS t, PLIST list, const std::string& text) {
    if (!yb_trans_answer_desc<D>(t, int32_t{TRANS_OK}, list, text.c_str())) {
        YB_LOG(1, "Can't send the transaction result");
        return 0;
    }
    return 1;
}

int answer_code(PTRANS t, int32_t result, int32_t code, const std::string& text) {
    return yb_worker_fail(t, result, code, text.c_str());
}


struct ListHolder {
    PLIST list;
    ~ListHolder() {
        if (list) yb_list_del(list);
    }
};

}  // namespace

int trans_scan(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    yb_worker_drain(t, t->req_last != 0);
    yb_trans_args args{count, values, types};
    const int check = yb_trans_check_args(&kDorvScan, count, values, types);
    // The options, when given, must be a list too.
    if (check != TRANS_OK || (count == 2 && types[1] != YB_LIST))
        return yb_worker_refuse(t, kDorvScan, check);
    char* path = static_cast<char*>(values[0]);
    PLIST options = count == 2 ? static_cast<PLIST>(values[1]) : nullptr;
    todosdir(path);
    // By path: the group daemon scans any folder of the host on its owner's behalf (the
    // backup's selection), so a link a local user swaps in shows it nothing it could not name
    // itself; the scan reads names and metadata, and a file's content only for its checksum,
    // never through a final link (dv_scan).
    const int type = yb_file_get_plugintype(path);
    if (type != YB_PLUGIN_FILE && type != YB_PLUGIN_PICASA) {
        YB_LOG(1, "%s: unknown plugin type", path);
        return answer_code(t, TRANS_ERROR, 27, "Unknown plugin type");
    }
    int code = 0;
    char text[YB_SCAN_MSG_SIZE] = {};
    ListHolder found{type == YB_PLUGIN_FILE
                         ? scan_plugin_file(t, path, options, nullptr, &code, text)
                         : scan_plugin_picasa(t, path, options, nullptr, &code, text)};
    if (!found.list)
        return answer_code(
            t, TRANS_ERROR, code,
            type == YB_PLUGIN_FILE ? "Error scanning file" : "Error scanning picasa album");
    text[sizeof text - 1] = '\0';
    return answer_list<kDorvScan>(t, found.list, message("%s", text));
}

int trans_nav(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    yb_worker_drain(t, t->req_last != 0);
    yb_trans_args args{count, values, types};
    // No value at all is answered as a wrong count too.
    const int check = yb_trans_check_args(&kDorvNav, count, values, types);
    if (check != TRANS_OK) return yb_worker_refuse(t, kDorvNav, check);
    const std::string path = static_cast<char*>(values[0]);
    const char* filter = nullptr;
    if (count == 2 && types[1] == YB_PCHAR && values[1]) {
        filter = static_cast<char*>(values[1]);
        YB_LOG(1, "Got received a regexp %s", filter);
    }
    // By path: the navigation lists the names and kinds of any folder of the host for the group
    // daemon, which may name any path; a link a local user swaps in shows it nothing it could
    // not ask for itself, and nothing is read or written.
    if (!yb_file_exist(path.c_str()))
        return answer_code(t, TRANS_ERROR, 4, message("'%s' doesn't exist", path));
    struct stat st {};
    NTstat(path.c_str(), &st, 1);
    ListHolder list{yb_list_newlist()};
    if (!list.list || !yb_list_addlprop(list.list, "CPNTNAME", path.c_str())) return 0;
    if (st.st_mode == YB_S_IFDIR) {
        sfdesc* listing = yb_opendir(path.c_str());
        if (!listing) {
            YB_LOG(1, "Can't open directory %s %s", path.c_str(), strerror(errno));
            return 0;
        }
        for (char* name; (name = yb_readdir(listing));) {
            if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
            const std::string full = path == "/" ? path + name : path + "/" + name;
            struct stat est {};
            if (NTstat(full.c_str(), &est, 1) != 0) continue;
            const char* kind = nullptr;
            if (est.st_mode == YB_S_IFREG) {
                if (filter && !scan_match_extension(filter, name)) {
                    YB_LOG(1, "File %s is excluded: DONT match the regexp", full.c_str());
                    continue;
                }
                kind = "F";
            } else if (est.st_mode == YB_S_IFDIR) {
                kind = "D";
            } else {
                continue;
            }
            PELEM e = yb_list_addelem(list.list, nullptr);
            if (!e || !yb_list_addprop(e, "NAME", name) || !yb_list_addprop(e, "TYPE", kind)) {
                yb_closedir(listing);
                return 0;
            }
        }
        yb_closedir(listing);
        return answer_list<kDorvNav>(t, list.list,
                           message("You have successfully scan directory '%s'", path));
    }
    if (st.st_mode == YB_S_IFREG) {
        PELEM e = yb_list_addelem(list.list, nullptr);
        if (!e || !yb_list_addprop(e, "TYPE", "F") || !yb_list_addprop(e, "NAME", path.c_str()))
            return 0;
        return answer_list<kDorvNav>(t, list.list, message("You have successfully scan file '%s'", path));
    }
    return answer_list<kDorvNav>(t, list.list, "");
}
