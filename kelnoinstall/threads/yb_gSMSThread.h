// The album's source scan: a worker that scans each pack of this host with the plug-in of its
// path (a folder or file, or "PICASA:/" and an album) and gathers the files found into one
// flat file list (each file once), then hands the end to the album page (THREAD_ET) and parks.
//
// Only packs whose ALBUMPACK_HOSTID is present and names this host are scanned, and only
// absolute paths or "PICASA:/..." ones: a pack's folder comes from the group daemon. A pack
// whose scan fails is reported to the parent's message when it is a yb_gProgressHost (queued,
// so the status bar changes on the GUI thread) and the next pack is scanned.
#pragma once
#include <QString>

#include <string>
#include <unordered_set>

#include "yb_gAlbumThread.h"
#include "yb_list.h"

class yb_gSMSThread : public yb_gAlbumThread {
    Q_OBJECT
public:
    yb_gSMSThread(QObject* parent, const QString& name);
    // Stops the scan (the plug-ins poll the stop word), waits for the worker, frees the lists.
    ~yb_gSMSThread() override;

    // Deep copies, under the lock; 0 for a null list or a failed copy (a failed copy frees the
    // list held before). Set both before starting.
    int set_poptions_list(yb_list* list);
    int set_cpntpack_list(yb_list* list);
    // The thread's own flat file list (not a copy): valid until the thread is deleted.
    yb_list* get_flatfile_list();

protected:
    void run() override;

private:
    // One pack's file elements appended to the flat list, a file already listed left out;
    // false fails the run.
    bool append_files(yb_list* result, const char* pack_path);
    void report_failure(const char* path);

    int stop_word = 0;
    yb_list* options = nullptr;
    yb_list* packs = nullptr;
    yb_list* flat = nullptr;
    std::unordered_set<std::string> listed;  // full names in the flat list
};
