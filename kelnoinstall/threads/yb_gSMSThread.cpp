/*
 * Scans the album's packs one after another and gathers their files into a flat list for the page.
 * run picks the scanner by plug-in type and path prefix and hands each result to append_files,
 * which copies the file elements into flat and uses listed to keep out repeats. A pack that cannot
 * be scanned goes to report_failure and the run continues; a failure in append_files ends it with
 * success 0. Both setters must come before the start, since run reads their lists without the
 * lock.
 */
#include "yb_gSMSThread.h"

#include <QMetaObject>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dv_scan.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_gDorv.h"
#include "yb_gProgressHost.h"
#include "yb_log.h"
#include "yb_picasa.h"

namespace {

// The host id of a pack: true only for a decimal number naming this host.
bool is_this_host(const char* id) {
    // strtoull alone would skip blanks and accept a sign, so the first character must be a digit.
    // errno is cleared because strtoull sets it only on an error, and the test of *end refuses a
    // tail such as in "12a".
    if (!id || *id < '0' || *id > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(id, &end, 10);
    return !errno && !*end && v <= UINT32_MAX && v == yb_gDorv::get_hostid();
}

}  // namespace

yb_gSMSThread::yb_gSMSThread(QObject* parent, const QString& name)
    : yb_gAlbumThread(parent, name), flat(yb_list_newlist()) {}

yb_gSMSThread::~yb_gSMSThread() {
    {
        // Both stops are set before the wait: keep_running ends the loop between packs and the
        // parking, stop_word a scan in progress. The scanners take the word as the address of a
        // plain int, hence the atomic_ref.
        QMutexLocker lock(&mutex);
        keep_running = false;
        std::atomic_ref<int>(stop_word).store(1);
        condition.wakeAll();
    }
    if (isRunning()) wait();
    QMutexLocker lock(&mutex);
    yb_list_del(options);
    yb_list_del(flat);
    yb_list_del(packs);
    options = flat = packs = nullptr;
}

int yb_gSMSThread::set_poptions_list(yb_list* list) {
    return keep_copy(&options, list);
}

int yb_gSMSThread::set_cpntpack_list(yb_list* list) {
    return keep_copy(&packs, list);
}

// The worker appends to this list without the lock, so the owner should read it only after
// THREAD_ET.
yb_list* yb_gSMSThread::get_flatfile_list() {
    return flat;
}

void yb_gSMSThread::report_failure(const char* path) {
    // Composed now, because path belongs to the pack list; the queued call holds its own copy, and
    // Qt drops the call if the owner is destroyed first.
    const QString text = tr("Failed to scan path") + QStringLiteral(": ") + QString::fromUtf8(path);
    // Looked up when the call runs, as the connections to the parent's roles are.
    QObject* owner = parent();
    if (dynamic_cast<yb_gProgressHost*>(owner))
        QMetaObject::invokeMethod(
            owner,
            [owner, text] {
                if (auto* host = dynamic_cast<yb_gProgressHost*>(owner)) host->message(text);
            },
            Qt::QueuedConnection);
}

bool yb_gSMSThread::append_files(yb_list* result, const char* pack_path) {
    const char* fn = "yb_gSMSThread::run";
    std::string pack_unix = pack_path;
    tounixdir(pack_unix.data());
    // The conversion works in the string's own buffer, so the size is set again from the
    // terminator.
    pack_unix.resize(strlen(pack_unix.c_str()));
    for (yb_elem* e = result->phead; e; e = e->pnext) {
        const char* type = yb_list_getprop(e, "CPNT_TYPE");
        if (!type || strcmp(type, "3") != 0) continue;
        const char* name = yb_list_getprop(e, "FILENAME");
        const char* dirname = yb_list_getprop(e, "DIRNAME");
        if (!name || !dirname) {
            YB_LOG_AS(fn, 3, "A file without FILENAME or DIRNAME");
            return false;
        }
        std::string dir = dirname;
        todosdir(dir.data());
        dir.resize(strlen(dir.c_str()));
        // No fixed buffer: a full name longer than a path may be fails the run.
        std::vector<char> full(dir.size() + strlen(name) + 2);
        // The buffer's 2 extra bytes leave room for a separator and the terminator: a folder of 10
        // characters and a name of 5 give 17.
        if (full.size() > PATH_MAX ||
            !yb_file_get_fullname(dir.c_str(), name, full.data(), full.size())) {
            YB_LOG_AS(fn, 3, "Path too long: %s", dir.c_str());
            return false;
        }
        // A file that two packs reach (a Picasa album over a folder of the album) is one
        // photo of the album: listed once, with the first pack that reached it.
        if (!listed.insert(full.data()).second) continue;
        // The copy keeps the scanned properties, then gets those of the flat list: type "F", which
        // append_entry turns back into "3", and the pack's path, by which the upload workers find
        // the pack's id.
        yb_elem* out = yb_list_addelem(flat, nullptr);
        if (!out || !yb_list_copy_elem2elem(out, e) || !yb_list_modprop(out, "CPNT_TYPE", "F") ||
            !yb_list_modprop(out, "CPNTNAME", full.data()) ||
            !yb_list_modprop(out, "CPNT_DIR", dir.c_str()) ||
            !yb_list_modprop(out, "CPNT_NAME", name) ||
            !yb_list_modprop(out, "ALBUMPACK_PATHNAME", pack_unix.c_str()))
            return false;
    }
    return true;
}

void yb_gSMSThread::run() {
    const char* fn = "yb_gSMSThread::run";
    setPriority(QThread::LowestPriority);
    open_thread_state(STATE_PREFS);
    init_myenviron();
    bool ok = options && packs && flat;
    listed.clear();
    yb_list* result = nullptr;
    for (yb_elem* pack = ok ? packs->phead : nullptr; pack && ok; pack = pack->pnext) {
        {
            QMutexLocker lock(&mutex);
            // Leaves ok true, but end_of_run posts nothing once the flag is cleared.
            if (!keep_running) break;
        }
        const char* path = yb_list_getprop(pack, "CPNTNAME");
        if (!path || yb_list_getprop(pack, "REMOVE")) continue;
        if (const char* param = yb_list_getprop(pack, "ALBUMPACK_PARAM"))
            yb_list_modlprop(options, "PARAM", param);
        // A pack of another host, or one that names none, is not this machine's to scan.
        if (!is_this_host(yb_list_getprop(pack, "ALBUMPACK_HOSTID"))) continue;
        // append_files copied what it needed, so the previous pack's result can go.
        if (result) yb_list_del(result);
        result = nullptr;
        int code = 0;
        char message[YB_SCAN_MSG_SIZE] = "";
        const int type = yb_file_get_plugintype(path);
        // Type and prefix must agree: a relative path falls to the last branch, where it is
        // reported and skipped.
        if (type == YB_PLUGIN_FILE && path[0] == '/') {
            result = scan_plugin_file(nullptr, path, options, &stop_word, &code, message);
        } else if (type == YB_PLUGIN_PICASA && strncmp(path, "PICASA:/", 8) == 0) {
            picasa_set_root_path();
            // This machine's own Picasa settings, never a pack's.
            while (yb_list_getlprop(options, "PARAM")) yb_list_dellprop(options, "PARAM", nullptr);
            result = scan_plugin_picasa(nullptr, path, options, &stop_word, &code, message);
        } else {
            YB_LOG_AS(fn, 3, "Unknown plugin type '%s'", path);
            report_failure(path);
            // ok stays true, so one bad pack does not fail the run.
            continue;
        }
        if (!result) {
            YB_LOG_AS(fn, 3, "Failed to scan path:'%s'", path);
            report_failure(path);
            continue;
        }
        yb_list_display_with_level(result, "SMSThread:", 0, 5);
        ok = append_files(result, path);
    }
    if (result) yb_list_del(result);
    if (!ok) YB_LOG_AS(fn, 3, "Bad end");
    success = ok ? 1 : 0;
    end_of_run();
    close_thread_state(STATE_PREFS);
}
