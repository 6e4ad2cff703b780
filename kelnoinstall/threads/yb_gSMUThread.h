// The album's file-list upload: a worker that groups the page's flat file list by album pack
// and sends each pack's entries in one ALBUM_UPDATE_FILES (mode 1) to the group daemon,
// reporting each pack and the progress to its parent, then hands the end to the page
// (THREAD_ET) and parks.
#pragma once
#include <QString>

#include "yb_gAlbumThread.h"
#include "yb_gGenericObject.h"
#include "yb_list.h"

class yb_gSMUThread : public yb_gAlbumThread {
    Q_OBJECT
public:
    // Connects the pack reports to a parent that is a yb_gAlbumUploadHost and the message and
    // progress signals to one that is a yb_gProgressHost.
    yb_gSMUThread(QObject* parent, const QString& name);
    // Stops the thread (a sending pass still sends its remaining packs), waits for it, then
    // emits display_progress_hide() once and frees the lists.
    ~yb_gSMUThread() override;

    // Deep copies under the lock; 0 for a null list or a failed copy. Set both before starting.
    int set_flatfile_list(yb_list* list);
    int set_getinfolist(yb_list* list);
    // A deep copy of the album description for the caller (yb_list_del), null when none.
    yb_list* get_getinfolist();

Q_SIGNALS:
    // The argument is a new text object (kind 4) holding the pack's pathname; the receiver
    // owns it.
    void albumpackSent(ybgobj* pathname);
    void albumpackNotSent(ybgobj* pathname);
    void message(QString text);
    void display_progress(int min, int max, int value);
    void display_progress_hide();

protected:
    void run() override;

private:
    bool send_all();

    yb_list* description = nullptr;
    yb_list* flat = nullptr;
};
