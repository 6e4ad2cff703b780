/*
 * Asks the group daemon for one album's files and turns each good reply row into a signal carrying
 * its list, on a thread of its own. The album copy is set before the start and read under the
 * inherited mutex; run takes the same mutex around the keep_running test and the emission, so a
 * batch is either handed over or freed here. The first bad row ends the loop, and batches already
 * emitted stay with the page. On success or failure alike, run sets success before it calls
 * end_of_run.
 */
#include "yb_gSVThread.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "SVPage.h"
#include "number_text.h"
#include "yb_gDorv.h"
#include "yb_log.h"
#include "yb_conn.h"
#include "yb_trans.h"

namespace {

// Row shapes: an INT4 result, then a text or a list (two values), a list or an INT4 (three).
bool row_types_ok(int count, const int* types) {
    if (types[0] != YB_INT4) return false;
    // The caller has already limited count to 2 or 3. A text as second value passes here, so that
    // run looks at the result code first and logs a failed transaction as such, not as a type
    // error.
    if (count == 2) return types[1] == YB_PCHAR || types[1] == YB_LIST;
    return types[1] == YB_LIST || types[1] == YB_INT4;
}

}  // namespace

yb_gSVThread::yb_gSVThread(QObject* parent, const QString& name) : yb_gAlbumThread(parent, name) {
    // Queued: the parent lives in the GUI thread, run in this one.
    if (auto* page = qobject_cast<SVPage*>(parent))
        connect(this, &yb_gSVThread::update_viewer, page, &SVPage::update_viewer_content);
    if (auto* page = qobject_cast<yb_gPage*>(parent)) {
        connect(this, &yb_gSVThread::display_progress, page, &yb_gPage::display_progress);
        connect(this, &yb_gSVThread::display_progress_hide, page,
                &yb_gPage::display_progress_hide);
    }
}

yb_gSVThread::~yb_gSVThread() {
    // The flag is cleared before the wait, so that a parked thread can leave; the album is freed
    // only after the wait, when run can no longer be reading it.
    stop();
    if (isRunning()) wait();
    Q_EMIT display_progress_hide();
    QMutexLocker lock(&mutex);
    if (album) yb_list_free_elem(album);
    album = nullptr;
}

bool yb_gSVThread::set_album(yb_elem* record) {
    if (!record) return false;
    QMutexLocker lock(&mutex);
    if (album) yb_list_free_elem(album);
    album = yb_list_newelem();
    // A failed copy is freed at once, so album is either complete or null, and null is what run
    // tests for.
    if (album && !yb_list_copy_elem2elem(album, record)) {
        yb_list_free_elem(album);
        album = nullptr;
    }
    return album != nullptr;
}

void yb_gSVThread::abandon() {
    stop();
    // This must come before the connect below: it cuts all the signals of this object, finished
    // included.
    disconnect(this, nullptr, nullptr, nullptr);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    // A thread that never started or has already ended will not emit finished again, so the
    // deletion is asked for here. Qt deletes the object once, however often it is asked.
    if (isFinished() || !isRunning()) deleteLater();
}

void yb_gSVThread::run() {
    const char* fn = "yb_gSVThread::run";
    setPriority(QThread::LowestPriority);
    open_thread_state(STATE_PREFS | STATE_NETWORK);
    uint32_t albumid = 0, nbfiles = 0;
    bool ok = false;
    {
        // The lock covers the parsing alone and is gone before the network call, so the GUI thread
        // never waits on the daemon for it.
        QMutexLocker lock(&mutex);
        ok = album && text_whole_u32(yb_list_getprop(album, "ALBUM_ID"), &albumid) &&
             text_whole_u32(yb_list_getprop(album, "ALBUM_NBFILES"), &nbfiles);
    }
    PTRANS t = nullptr;
    if (!ok) {
        YB_LOG_AS(fn, 3, "No album, ALBUM_ID or ALBUM_NBFILES");
    } else {
        YB_LOG_AS(fn, 5, "Got albumid=%u", albumid);
        // Copies: the GUI thread may publish new values meanwhile.
        const char* host = yb_gDorv::get_grpd_hostname();
        const std::string hostname = host ? host : "";
        const std::string login = yb_gDorv::get_login(), password = yb_gDorv::get_password();
        uint32_t group = yb_gDorv::get_groupid();
        int32_t batch = 20;
        void* args[3] = {&group, &albumid, &batch};
        int arg_types[3] = {YB_UINT4, YB_UINT4, YB_INT4};
        // The user's own session (no host key), as the page's requests go.
        t = yb_trans_exec2(yb_gDorv::get_grpd_hostid(), hostname.c_str(), nullptr,
                           static_cast<int>(yb_gDorv::get_grpd_port()), "serv_transmaster",
                           login.c_str(), password.c_str(), YB_CONN_SSL | YB_CONN_SSL_NO_HOSTKEY,
                           "ALBUM_LIST_FILES", 1, 3, args, arg_types, 1);
        if (!t) {
            YB_LOG_AS(fn, 1, "Error sending transaction ALBUM_LIST_FILES");
            ok = false;
        }
    }
    int received = 0;
    int last = 0;
    while (ok && !last) {
        yb_trans_args row;
        if (!row.read(t, &last)) {
            YB_LOG_AS(fn, 1, "Can't get result");
            ok = false;
        } else if (row.count != 2 && row.count != 3) {
            YB_LOG_AS(fn, 3, "Bad number of argument");
            ok = false;
        } else if (!row_types_ok(row.count, row.types) || !row.values[0]) {
            YB_LOG_AS(fn, 1, "Bad type of argument");
            ok = false;
        } else if (*static_cast<int32_t*>(row.values[0]) != 0) {
            YB_LOG_AS(fn, 3, "Transaction ALBUM_LIST_FILES failed");
            ok = false;
        } else if (row.types[1] != YB_LIST || !row.values[1]) {
            YB_LOG_AS(fn, 1, "Bad type of argument");
            ok = false;
        } else {
            // The list leaves the row: the page frees it.
            auto* list = static_cast<yb_list*>(row.values[1]);
            row.values[1] = nullptr;
            // Progress counts files, not rows: with ALBUM_NBFILES 45 and rows of 20, 20 and 5
            // entries, the bar gets 20, 40 and 45 of 45.
            received += yb_list_count(list);
            QMutexLocker lock(&mutex);
            // A loader its page has let go of hands nothing on (nobody would free it).
            if (keep_running) {
                Q_EMIT display_progress(0, static_cast<int>(nbfiles), received);
                Q_EMIT update_viewer(ybgobj(albumid), ybgobj(list));
            } else {
                yb_list_del(list);
            }
        }
    }
    if (t) yb_trans_close(t);
    success = ok ? 1 : 0;
    if (!ok) YB_LOG_AS(fn, 3, "Bad end");
    // This call may park the thread until the owner lets it go. The transaction is therefore
    // closed before it, and success is set before it because the page may ask loaded() as soon as
    // it hears of the end.
    end_of_run();
    close_thread_state(STATE_PREFS | STATE_NETWORK);
}
