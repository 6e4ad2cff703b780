// What the album workers share: the outcome, the lock and wait condition, the end-of-run
// handshake with the page, and the ALBUM_UPDATE_FILES exchange with the group daemon.
//
// End of run: under the lock, while the keep-running flag is still set and the parent is a
// widget, THREAD_ET (sender the thread) is posted to the parent and the worker parks until the
// owner's stop (from its destructor). A parent that is not a widget gets nothing and the worker
// does not park; nor does one whose flag is already cleared.
#pragma once
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <cstdint>

#include "yb_gThread.h"
#include "yb_list.h"

class yb_gAlbumThread : public yb_gThread {
    Q_OBJECT
public:
    yb_gAlbumThread(QObject* parent, const QString& name);

    // 1 after a normal end, 0 after a failure; read by the owner on THREAD_ET.
    int success = 0;

    // Outcome of one ALBUM_UPDATE_FILES exchange.
    enum UpdateResult {
        UPDATE_SENT,       // result code 0
        UPDATE_REFUSED,    // a non-zero result code
        UPDATE_NOT_SENT,   // not opened, block not written or no answer
        UPDATE_MALFORMED,  // an answer of the wrong number or types of values
    };
    // ALBUM_UPDATE_FILES (group, pack, mode) to the group daemon, as the logged-in user on
    // this host's certificate, then the block (i4 0, entries, s "test"); the answer is read
    // into arrays of 12 and its shape checked. Runs on the worker.
    static UpdateResult update_files(uint32_t pack, uint32_t mode, yb_list* entries);

    // The element of description whose ALBUMPACK_PATHNAME is pathname: its ALBUMPACK_ID in
    // *pack; false when there is none or it is not a decimal 32-bit number.
    static bool pack_id(yb_list* description, const char* pathname, uint32_t* pack);

    // Appends to list an element holding a copy of every property of elem, a CPNT_TYPE "F"
    // made "3"; false on failure.
    static bool append_entry(yb_list* list, yb_elem* elem);

protected:
    // Replaces *held by a deep copy of list under the lock (the list written to the log first);
    // 0 for a null list (nothing changes) or a failed copy (*held then null), else 1.
    int keep_copy(yb_list** held, yb_list* list);
    // Clears the keep-running flag and wakes the worker, under the lock.
    void stop();
    // The handshake above; call on the worker, holding nothing.
    void end_of_run();

    QMutex mutex;
    QWaitCondition condition;
};
