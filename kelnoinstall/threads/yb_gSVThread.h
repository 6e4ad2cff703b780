// The album content loader: lists one album's files on the group daemon (ALBUM_LIST_FILES,
// 20 files a reply row) on a worker thread and hands each row's files to the parent page as a
// batch (update_viewer, queued: the page owns the list), with a progress update before each.
// At its end it posts THREAD_ET to the parent and parks until its owner deletes it or stops
// it (the yb_gAlbumThread handshake); loaded() tells the outcome.
#pragma once
#include <QString>

#include "yb_gAlbumThread.h"
#include "yb_gGenericObject.h"
#include "yb_list.h"

class yb_gSVThread : public yb_gAlbumThread {
    Q_OBJECT
public:
    // Connects the batches to an SVPage parent's update_viewer_content and the progress to a
    // page parent's display_progress and display_progress_hide.
    yb_gSVThread(QObject* parent, const QString& name);
    // Stops the handshake, waits for the thread, hides the progress bar, frees the album copy.
    ~yb_gSVThread() override;

    // Keeps a copy of the album record (ALBUM_ID, ALBUM_NBFILES read); false for a null
    // record or a failed copy. Call once, before starting.
    bool set_album(yb_elem* album);
    // 1 once every reply row was received, 0 before and after a failure.
    int loaded() const { return success; }
    // Detaches the loader from its page: the flag cleared (no THREAD_ET, no parking), its
    // signals cut, and the object deleted once its thread has ended. The caller forgets it.
    void abandon();

Q_SIGNALS:
    void update_viewer(const ybgobj& id, const ybgobj& batch);
    void display_progress(int min, int max, int value);
    void display_progress_hide();

protected:
    void run() override;

private:
    yb_elem* album = nullptr;  // owned
};
