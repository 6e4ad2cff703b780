/*
 * Holds the steps that threads working on album files share: keeping a private copy of a list,
 * finding a pack's number by its path, gathering entries and sending them to the group daemon in
 * one transaction. The mutex guards keep_running and the kept lists. A run finishes in end_of_run,
 * which tells the parent widget and then waits until stop is called.
 */
#include "yb_gAlbumThread.h"

#include <QCoreApplication>
#include <QWidget>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_log.h"
#include "yb_trans.h"

yb_gAlbumThread::yb_gAlbumThread(QObject* parent, const QString& name) : yb_gThread(parent, name) {}

// Replaces the list in *held with a copy of list, so the caller's list stays its own. A null list
// leaves the old copy in place, but a failed copy has already deleted it and leaves *held null.
int yb_gAlbumThread::keep_copy(yb_list** held, yb_list* list) {
    if (!list) {
        YB_LOG_AS("yb_gAlbumThread::keep_copy", 7, "Bad end");
        return 0;
    }
    yb_list_display_with_level(list, "LIST", 0, 5);
    QMutexLocker lock(&mutex);
    yb_list_del(*held);
    *held = yb_list_copylist(list);
    return *held ? 1 : 0;
}

// The flag changes under the mutex that end_of_run holds from its test to its wait, so the wake-up
// cannot fall between the two and be lost.
void yb_gAlbumThread::stop() {
    QMutexLocker lock(&mutex);
    keep_running = false;
    condition.wakeAll();
}

// Posts THREAD_ET to the parent and stays in the run until stop. If stop came first, or the parent
// is not a widget, it returns at once and posts nothing.
void yb_gAlbumThread::end_of_run() {
    QMutexLocker lock(&mutex);
    if (!keep_running) return;
    QWidget* owner = qobject_cast<QWidget*>(parent());
    if (!owner) {
        YB_LOG_AS("yb_gAlbumThread::end_of_run", 3, "No widget parent: nothing posted");
        return;
    }
    QCoreApplication::postEvent(owner, new yb_gEvent(YB_GEVENT_GUI, this, nullptr, THREAD_ET));
    // The wait releases the mutex while it sleeps, which lets stop and keep_copy take it; the loop
    // goes back to sleep after a wake-up that did not clear the flag.
    YB_LOG_AS("yb_gAlbumThread::end_of_run", 3, "before wakeup");
    while (keep_running) condition.wait(&mutex);
}

// The first element with this exact path decides: if its id is unusable the search ends with
// false, even if a later element has the same path. *pack is written on success only.
bool yb_gAlbumThread::pack_id(yb_list* description, const char* pathname, uint32_t* pack) {
    if (!description || !pathname) return false;
    for (yb_elem* e = description->phead; e; e = e->pnext) {
        const char* path = yb_list_getprop(e, "ALBUMPACK_PATHNAME");
        if (!path || strcmp(path, pathname) != 0) continue;
        const char* id = yb_list_getprop(e, "ALBUMPACK_ID");
        // strtoull accepts leading blanks and a sign, and would turn "-1" into a huge number,
        // hence the test of the first character. The checks after it reject "12a" and 4294967296.
        if (!id || *id < '0' || *id > '9') return false;
        errno = 0;
        char* end = nullptr;
        unsigned long long v = strtoull(id, &end, 10);
        if (errno || *end || v > UINT32_MAX) return false;
        *pack = static_cast<uint32_t>(v);
        return true;
    }
    return false;
}

// Adds a copy of elem to list. After a false, list may already hold the new element.
bool yb_gAlbumThread::append_entry(yb_list* list, yb_elem* elem) {
    yb_elem* e = list && elem ? yb_list_addelem(list, nullptr) : nullptr;
    if (!e || !yb_list_copy_elem2elem(e, elem)) return false;
    const char* type = yb_list_getprop(e, "CPNT_TYPE");
    // The change is made to the copy, so elem keeps its "F". Other types, or none, pass unchanged.
    if (type && strcmp(type, "F") == 0 && !yb_list_modprop(e, "CPNT_TYPE", "3")) return false;
    return true;
}

// Opens the transaction with the group, pack and mode, writes the entries as a second block, then
// reads one answer. UPDATE_NOT_SENT also covers an answer that could not be read, so it does not
// prove that the daemon received nothing.
yb_gAlbumThread::UpdateResult yb_gAlbumThread::update_files(uint32_t pack, uint32_t mode,
                                                            yb_list* entries) {
    const char* fn = "yb_gAlbumThread::update_files";
    // Copies: the GUI thread may publish new values meanwhile.
    const char* host = yb_gDorv::get_grpd_hostname();
    const std::string hostname = host ? host : "";
    const std::string login = yb_gDorv::get_login(), password = yb_gDorv::get_password();
    uint32_t group = yb_gDorv::get_groupid();
    void* args[3] = {&group, &pack, &mode};
    int arg_types[3] = {YB_UINT4, YB_UINT4, YB_UINT4};
    PTRANS t = yb_trans_exec_h(yb_gDorv::get_grpd_hostid(), hostname.c_str(),
                               static_cast<int>(yb_gDorv::get_grpd_port()), "serv_transmaster",
                               login.c_str(), password.c_str(), "ALBUM_UPDATE_FILES", 1, 3, args,
                               arg_types, 1);
    if (!t) {
        YB_LOG_AS(fn, 1, "Error sending transaction ALBUM_UPDATE_FILES");
        return UPDATE_NOT_SENT;
    }
    yb_list_display_with_level(entries, "SFENTRYLIST:", 0, 5);
    int32_t zero = 0;
    char text[] = "test";
    // The block has the form of a successful reply row: code 0, the list, then a text.
    void* block[3] = {&zero, entries, text};
    int block_types[3] = {YB_INT4, YB_LIST, YB_PCHAR};
    if (!yb_trans_write(t, 3, block, block_types, 1)) {
        YB_LOG_AS(fn, 1, "Can't send sfentrylist");
        yb_trans_close(t);
        return UPDATE_NOT_SENT;
    }
    void* values[12] = {};
    int types[12] = {};
    int count = 0, last = 0;
    const int got = yb_trans_read(t, &count, values, types, 12, &last);
    yb_trans_args answer{count, values, types};
    if (!got) {
        YB_LOG_AS(fn, 1, "Can't get result");
        yb_trans_close(t);
        return UPDATE_NOT_SENT;
    }
    UpdateResult result;
    // This test comes first because the next one indexes types[count - 1], which a count of 0
    // would put before the array.
    if (count != 2 && count != 3) {
        YB_LOG_AS(fn, 3, "Bad number of argument");
        // The accepted answers are (int, text) and (int, int, text). This is narrower than
        // page_reply_check, which also allows an unsigned number or a list in the middle.
        result = UPDATE_MALFORMED;
    } else if (types[0] != YB_INT4 || !values[0] || types[count - 1] != YB_PCHAR ||
               (count == 3 && types[1] != YB_INT4)) {
        YB_LOG_AS(fn, 1, "Bad type of argument");
        result = UPDATE_MALFORMED;
    } else if (*static_cast<int32_t*>(values[0]) != 0) {
        YB_LOG_AS(fn, 3, "Transaction ALBUM_UPDATE_LIST failed");
        result = UPDATE_REFUSED;
    } else {
        result = UPDATE_SENT;
    }
    yb_trans_close(t);
    return result;
}
