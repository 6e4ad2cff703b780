/*
 * Sends an album's file list to the group daemon, one exchange per album pack. send_all groups the
 * flat entries by ALBUMPACK_PATHNAME, then looks up each pack's id in description, sends its
 * entries and reports the pack and the progress to the owner. The first pack that fails ends the
 * run; those before it have already been sent. run reads flat and description without the lock, so
 * both setters must come before the start.
 */
#include "yb_gSMUThread.h"

#include <QMetaMethod>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "yb_gAlbumUploadHost.h"
#include "yb_gConnectRole.h"
#include "yb_gProgressHost.h"
#include "yb_handles.h"
#include "yb_log.h"

namespace {

using List = yb_list_ptr;

}  // namespace

yb_gSMUThread::yb_gSMUThread(QObject* parent, const QString& name)
    : yb_gAlbumThread(parent, name) {
    qRegisterMetaType<ybgobj*>("ybgobj*");
    // Queued into the parent's thread: run emits in this one.
    yb_gConnectRole(this, &yb_gSMUThread::albumpackSent, parent,
                    &yb_gAlbumUploadHost::albumpack_sent);
    yb_gConnectRole(this, &yb_gSMUThread::albumpackNotSent, parent,
                    &yb_gAlbumUploadHost::albumpack_not_sent);
    yb_gConnectRole(this, &yb_gSMUThread::message, parent, &yb_gProgressHost::message);
    yb_gConnectRole(this, &yb_gSMUThread::display_progress, parent,
                    &yb_gProgressHost::display_progress);
    yb_gConnectRole(this, &yb_gSMUThread::display_progress_hide, parent,
                    &yb_gProgressHost::display_progress_hide);
}

yb_gSMUThread::~yb_gSMUThread() {
    stop();
    // The worker looks at the flag only while grouping, so this may last until the remaining packs
    // have been sent. send_all reads both lists, which are therefore freed afterwards.
    if (isRunning()) wait();
    Q_EMIT display_progress_hide();
    QMutexLocker lock(&mutex);
    yb_list_del(flat);
    yb_list_del(description);
    flat = description = nullptr;
}

int yb_gSMUThread::set_flatfile_list(yb_list* list) {
    return keep_copy(&flat, list);
}

int yb_gSMUThread::set_getinfolist(yb_list* list) {
    return keep_copy(&description, list);
}

// Gives a copy, which stays valid after this thread is deleted and is the caller's to free; null
// when no description is held or the copy fails.
yb_list* yb_gSMUThread::get_getinfolist() {
    QMutexLocker lock(&mutex);
    return description ? yb_list_copylist(description) : nullptr;
}

bool yb_gSMUThread::send_all() {
    const char* fn = "yb_gSMUThread::run";
    // A run without a flat file list has nothing to send.
    const int total = flat ? yb_list_count(flat) : 0;
    // Grouping pass: the packs in order of first appearance, each with its entries in order.
    std::vector<std::pair<std::string, List>> table;
    for (yb_elem* e = flat ? flat->phead : nullptr; e; e = e->pnext) {
        {
            QMutexLocker lock(&mutex);
            if (!keep_running) return false;
        }
        const char* path = yb_list_getprop(e, "ALBUMPACK_PATHNAME");
        if (!path) {
            YB_LOG_AS(fn, 3, "An entry without ALBUMPACK_PATHNAME");
            return false;
        }
        // Entries of packs A, B, A give A the first and third and B the second, so each pack needs
        // one exchange.
        auto it = table.begin();
        while (it != table.end() && it->first != path) ++it;
        if (it == table.end()) {
            table.emplace_back(path, List(yb_list_newlist()));
            // emplace_back may move the table's storage, which makes the old iterator invalid.
            it = table.end() - 1;
            if (!it->second) return false;
        }
        if (!append_entry(it->second.get(), e)) return false;
    }
    // Sending pass: a stop asked meanwhile still lets the remaining packs go.
    int sent = 0;
    for (auto& [path, entries] : table) {
        uint32_t pack = 0;
        if (!pack_id(description, path.c_str(), &pack)) {
            YB_LOG_AS(fn, 3, "No album pack for '%s'", path.c_str());
            return false;
        }
        YB_LOG_AS(fn, 5, "Working on albumpackid = %u", pack);
        // Counted before the answer, as the page shows it.
        sent += yb_list_count(entries.get());
        switch (update_files(pack, 1, entries.get())) {
            case UPDATE_SENT:
                break;
            case UPDATE_REFUSED:
                // The receiver owns the object: none is made for nobody.
                if (isSignalConnected(QMetaMethod::fromSignal(&yb_gSMUThread::albumpackNotSent)))
                    Q_EMIT albumpackNotSent(new ybgobj(path.c_str()));
                return false;
            // No answer, or a malformed one, emits no albumpackNotSent: the owner learns of it
            // from success alone.
            default:
                return false;
        }
        // Frees this pack's copies before the next exchange.
        entries.reset();
        if (isSignalConnected(QMetaMethod::fromSignal(&yb_gSMUThread::albumpackSent)))
            Q_EMIT albumpackSent(new ybgobj(path.c_str()));
        Q_EMIT message(tr("Sent file info ") + QString::asprintf("%d/%d", sent, total));
        Q_EMIT display_progress(0, total, sent);
    }
    return true;
}

void yb_gSMUThread::run() {
    setPriority(QThread::LowestPriority);
    open_thread_state(STATE_PREFS | STATE_NETWORK);
    // An empty or absent flat list leaves the table empty, so the run ends normally with success
    // 1.
    const bool ok = send_all();
    success = ok ? 1 : 0;
    if (!ok) YB_LOG_AS("yb_gSMUThread::run", 3, "Bad end");
    // success must be written before this call, which tells the owner to read it.
    end_of_run();
    close_thread_state(STATE_PREFS | STATE_NETWORK);
}
