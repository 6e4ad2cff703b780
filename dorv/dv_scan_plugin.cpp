// Scan plug-ins: the file walk and the Picasa walk over the scanner of dv_scan.cpp, streaming
// one intermediate answer per folder (album) when they run inside a transaction.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dv_scan.h"
#include "yb_file.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"
#include "yb_picasa.h"
#include "yb_trans.h"

namespace {

// This text replaces whatever the message buffer held each time a batch is sent, so in a
// transaction the per-folder success messages of the walks don't outlast a successful send.
constexpr const char* kIntermediate = "Intermediate list";

void set_message(char* message, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into the caller's buffer, which must hold YB_SCAN_MSG_SIZE bytes; a NULL buffer is
// skipped. The bound passed is 1023, so a longer text is cut to 1022 characters plus the
// terminating zero.
void set_message(char* message, const char* fmt, ...) {
    if (!message) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, YB_SCAN_MSG_SIZE - 1, fmt, ap);
    va_end(ap);
}

void set_code(int* code, int value) {
    if (code) *code = value;
}

// Releases a walk's root with whatever is still hanging below it.
void free_walk(PTREE node) {
    while (node) {
        // Read before the node is released, because the link lives in the node itself.
        PTREE next = node->brother_next;
        free_walk(node->son);
        yb_free(node->dirname);
        yb_free(node->filename);
        yb_free(node);
        node = next;
    }
}

// Trailing separators dropped ("/a/b/" walks as "/a/b"), "/" kept.
std::string trimmed(const char* path) {
    std::string s = path;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Directory and name parts of a component; false when it has no directory part.
bool split(const std::string& component, std::string* dir, std::string* name) {
    // The vectors start zeroed, so d[0] is zero when no directory text was written, and that
    // counts as having no directory. The outputs are assigned after all the tests, so a failure
    // leaves the caller's strings as they were.
    std::vector<char> d(component.size() + 2), n(component.size() + 2);
    if (!yb_file_get_directory(component.c_str(), d.data()) ||
        !yb_file_get_name(component.c_str(), n.data()) || !d[0])
        return false;
    *dir = d.data();
    *name = n.data();
    return true;
}

// The batch of one folder goes to the peer as a row that is not the last, then is emptied.
bool send_batch(PTRANS trans, PLIST list, char* message) {
    set_message(message, "%s", kIntermediate);
    int32_t status = 0;
    void* values[3] = {&status, list, message};
    const int types[3] = {YB_INT4, YB_LIST, YB_PCHAR};
    if (!yb_trans_write(trans, 3, values, types, 0)) {
        YB_LOG_AS("scan_plugin", 1, "Can't send the transaction result");
        return false;
    }
    yb_list_raz(list);
    return true;
}

bool stop_set(int* stop) {
    // The flag is a plain int shared with another thread, hence the atomic view of it. Relaxed
    // order is enough because just the value counts and no other data is published through it.
    return stop && std::atomic_ref<int>(*stop).load(std::memory_order_relaxed) != 0;
}

}  // namespace

PLIST scan_plugin_file(struct _yb_trans* trans, const char* component, PLIST options, int* stop,
                       int* code, char* message) {
    YB_LOG(8, "Entering");
    // A stop requested before this point is forgotten; the flag has to be set while the walk is
    // running.
    if (stop) std::atomic_ref<int>(*stop).store(0, std::memory_order_relaxed);
    if (!component || !*component) {
        set_message(message, "No component to scan");
        set_code(code, 20);
        YB_BADEND(3);
        return nullptr;
    }
    const std::string comp = trimmed(component);
    const char* c = comp.c_str();
    // A missing component is sorted by cause: 4 when its parent exists, 33 when the parent can't
    // be worked out or is missing on a fixed drive, 36 when the drive is of another type.
    if (!yb_file_exist(c)) {
        std::vector<char> parent(comp.size() + 2);
        if (!yb_file_get_directory(c, parent.data())) {
            set_message(message, "'Can't get the parent of %s'", c);
            set_code(code, 33);
        } else if (yb_file_exist(parent.data())) {
            set_message(message, "'%s' doesn't exist", c);
            set_code(code, 4);
        } else if (yb_file_get_drive_type(c) == YB_DRIVE_FIXED) {
            set_message(message, "The parent of '%s' doesn't exist", c);
            set_code(code, 33);
        } else {
            set_message(message, "The volume of '%s' is not fixed", c);
            set_code(code, 36);
        }
        YB_BADEND(3);
        return nullptr;
    }
    std::string dir, name;
    if (!split(comp, &dir, &name)) {
        set_message(message, "'Can't get the parent of %s'", c);
        YB_BADEND(3);
        return nullptr;
    }
    PLIST list = yb_list_newlist();
    if (!list) {
        set_message(message, "Can't allocate a new list");
        YB_BADEND(1);
        return nullptr;
    }
    struct stat st;
    memset(&st, 0, sizeof st);
    NTstat(c, &st, 1);
    // The mode is compared as a whole value. Whatever is neither YB_S_IFREG nor YB_S_IFDIR leaves
    // root NULL below and ends with code 20.
    if (st.st_mode == YB_S_IFREG) {
        yb_list_addlprop(list, "FILENAME", c);
        // The caller's options are not passed on, so their size and checksum limits don't apply to
        // a file named directly. The record is returned in the list even when there is a
        // transaction.
        if (!scan_file(dir.c_str(), name.c_str(), list, 0, nullptr)) {
            set_message(message, "You DONT have successfully scan file '%s'", c);
            set_code(code, 20);
            yb_list_del(list);
            YB_BADEND(3);
            return nullptr;
        }
        set_message(message, "You have successfully scan file '%s'", c);
        YB_LOG(8, "Normal end");
        return list;
    }
    // The root takes number 0 and the counter moves to 1 for the first folder found. The root's
    // own elements also give 0 as the father's number, so 0 there does not point to another
    // folder.
    uint16_t counter = 0;
    PTREE root = st.st_mode == YB_S_IFDIR
                     ? yb_tree_add_dir(nullptr, dir.c_str(), name.c_str(), &counter)
                     : nullptr;
    // tounixdir rewrites its argument in place, so it gets a zero-terminated copy and comp stays
    // usable for the messages.
    std::vector<char> unix_form(comp.begin(), comp.end());
    unix_form.push_back('\0');
    tounixdir(unix_form.data());
    if (!root || !yb_list_addlprop(list, "DIRNAME", unix_form.data()) ||
        !add_dir_in_list(list, dir.c_str(), name.c_str(), 0, root->inode, 1)) {
        set_message(message, "You DONT have successfully scan directory '%s'", c);
        set_code(code, 20);
        free_walk(root);
        yb_list_del(list);
        YB_BADEND(3);
        return nullptr;
    }
    // The node's sons must be created before yb_tree_get_next is called, and a node must not be
    // used after that step, since finished groups are released. For /a holding folder b, the list
    // receives: entering a, files of a, entering b, exiting a, files of b, exiting b.
    for (PTREE node = root; node; node = yb_tree_get_next(node)) {
        scan_directory(node, node->dirname, node->filename, list, node->inode, &counter, options, 1,
                       stop);
        set_message(message, "You have successfully scan directory '%s'", node->filename);
        add_dir_in_list(list, node->dirname, node->filename, node->father ? node->father->inode : 0,
                        node->inode, 0);
        // With a transaction the list is emptied after each folder, so a complete walk returns an
        // empty list. Without one, the records of the whole tree pile up in it.
        if (trans && !send_batch(trans, list, message)) {
            free_walk(root);
            yb_list_del(list);
            YB_BADEND(1);
            return nullptr;
        }
    }
    free_walk(root);
    YB_LOG(8, "Normal end");
    return list;
}

int scan_picasa_album(PTREE node, const char* dirname, const char* name, PLIST list, unsigned inode,
                      uint16_t* counter, int descend) {
    YB_LOG(8, "Entering");
    if (!node || !dirname || !name || !list) {
        YB_BADEND(3);
        return 0;
    }
    // An empty name stands for the album set: its albums become sons here and their photos are
    // read when the walk reaches each son.
    if (!*name) {
        PLIST albums = picasa_get_album();
        if (!albums) {
            YB_BADEND(3);
            return 0;
        }
        for (PELEM e = albums->phead; e && descend; e = e->pnext) {
            const char* album = yb_list_getprop(e, "DIRNAME");
            // An album without a name would stand for the whole album set again.
            if (!album || !*album) continue;
            // An album node keeps the directory of the set and has the album name as its own name.
            if (!yb_tree_add_dir(node, dirname, album, counter)) {
                yb_list_del(albums);
                YB_BADEND(1);
                return 0;
            }
        }
        yb_list_del(albums);
    } else {
        PLIST photos = yb_list_newlist();
        if (!photos || !picasa_get_album_file(name, photos)) {
            if (photos) yb_list_del(photos);
            YB_BADEND(3);
            return 0;
        }
        for (PELEM e = photos->phead; e; e = e->pnext) {
            const char* file = yb_list_getprop(e, "FILENAME");
            if (!file) continue;
            std::string path = file;
            todosdir(path.data());
            // The conversion works in place and may leave a shorter text, so the string's length
            // is brought back to the first zero byte.
            path.resize(strlen(path.c_str()));
            std::string pdir, pname;
            // A photo path without a directory part fails the whole album, whereas a photo that
            // scan_file refuses is logged and the loop goes on.
            if (!split(path, &pdir, &pname)) {
                yb_list_del(photos);
                YB_BADEND(3);
                return 0;
            }
            if (!scan_file(pdir.c_str(), pname.c_str(), list, 0, nullptr))
                YB_LOG(3, "Photo %s passed over", path.c_str());
        }
        yb_list_del(photos);
    }
    // A new son is put first, so albums numbered 1 then 2 are listed as 2 then 1. An album node
    // has no sons and adds nothing here.
    for (PTREE son = node->son; son; son = son->brother_next)
        add_dir_in_list(list, son->dirname, son->filename, inode, son->inode, 1);
    YB_LOG(8, "Normal end");
    return 1;
}

PLIST scan_plugin_picasa(struct _yb_trans* trans, const char* component, PLIST options, int* stop,
                         int* code, char* message) {
    YB_LOG(8, "Entering");
    if (stop) std::atomic_ref<int>(*stop).store(0, std::memory_order_relaxed);
    if (options) {
        // A PARAM given by the caller wins over looking up the root path. When it is absent, the
        // settings found are stored in the caller's own options list, which is therefore modified.
        if (const char* param = yb_list_getlprop(options, "PARAM")) {
            picasa_set_param(param);
        } else if (picasa_set_root_path()) {
            // The caller may hand the same settings to another process.
            if (char* text = picasa_get_param()) {
                yb_list_addlprop(options, "PARAM", text);
                yb_free(text);
            }
        }
    } else {
        picasa_set_root_path();
    }
    std::string dir, name;
    // The component is split as given, without dropping trailing separators, because an empty name
    // part selects the whole album set.
    if (!component || !split(component, &dir, &name)) {
        set_message(message, "'Can't get the parent of %s'", component ? component : "");
        YB_BADEND(3);
        return nullptr;
    }
    PLIST list = yb_list_newlist();
    if (!list) {
        set_message(message, "Can't allocate a new list");
        YB_BADEND(1);
        return nullptr;
    }
    uint16_t counter = 0;
    PTREE root = yb_tree_add_dir(nullptr, dir.c_str(), name.c_str(), &counter);
    if (!root || !add_dir_in_list(list, dir.c_str(), name.c_str(), 0, root->inode, 1)) {
        set_message(message, "You DONT have successfully scan directory '%s'", component);
        set_code(code, 20);
        free_walk(root);
        yb_list_del(list);
        YB_BADEND(3);
        return nullptr;
    }
    for (PTREE node = root; node; node = yb_tree_get_next(node)) {
        // A stop is not a failure: the loop ends, the nodes not yet visited are released below,
        // and the records not yet sent are returned.
        if (stop_set(stop)) {
            YB_LOG(3, "Has been stopped by program");
            break;
        }
        if (options) {
            // picasa_set_param takes no handle, so the settings don't belong to this walk.
            // Applying PARAM before each album puts the caller's settings back if another call
            // replaced them.
            if (const char* param = yb_list_getlprop(options, "PARAM")) picasa_set_param(param);
        }
        // One failing album ends the walk with NULL and no error code set; batches already sent
        // stay with the peer.
        if (!scan_picasa_album(node, node->dirname, node->filename, list, node->inode, &counter,
                               1)) {
            set_message(message, "You DONT have successfully scan album '%s'", node->filename);
            free_walk(root);
            yb_list_del(list);
            YB_BADEND(3);
            return nullptr;
        }
        set_message(message, "You have successfully scan album '%s'", node->filename);
        add_dir_in_list(list, node->dirname, node->filename, node->father ? node->father->inode : 0,
                        node->inode, 0);
        if (trans && !send_batch(trans, list, message)) {
            free_walk(root);
            yb_list_del(list);
            YB_BADEND(1);
            return nullptr;
        }
    }
    free_walk(root);
    YB_LOG(8, "Normal end");
    return list;
}
