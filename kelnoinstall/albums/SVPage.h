// The page "viewer" of the album content viewer: the information panel of an album another
// member of the group publishes (name, size, files, creation, owner, group, comment, photo,
// subscription status or the "subscribe" link) over an album image browser listing the
// album's files. A loading thread (yb_gSVThread) lists the files on the group daemon in
// batches; each batch is merged with the album list (album.inf, through dv_album) to tell where
// each file lies, or would lie, on this host, and appended to the browser.
//
// The browser's "download" link asks the group daemon to send that file to this host
// (ALBUM_RCV_FILES); the "subscribe" link closes the window and hands a copy of the album to
// the friends' albums page (SSPage::subscribe), which owns that copy.
//
// A loader replaced by a newer album is abandoned: it posts nothing, its signals are cut, and
// it deletes itself once its thread has ended; the GUI never waits for it. GUI thread only.
#pragma once
#include <QString>

#include "yb_gGenericObject.h"
#include "yb_gPage.h"
#include "yb_list.h"

class yb_gBold;
class yb_gDrawnFrame;
class yb_gGBiv;
class yb_gLabel;
class yb_gSVThread;
class yb_gTra;

class SVPage : public yb_gPage {
    Q_OBJECT
public:
    SVPage(QWidget* parent, const QString& name, int buttons);
    ~SVPage() override;

    // Takes the record over (freed at the next album or with the page) and starts loading its
    // files. A null record is stored and answers true; a record without ALBUM_NAME, or whose
    // information cannot be shown, answers false and loads nothing.
    bool set_current_album(yb_elem* album);
    // Fills the information panel from current_album; false when a property it needs is
    // missing or the photo is no image.
    bool update_info_content();
    // Posts ALBUM_RCV_FILES for one file row; false, and nothing posted, without an album, a
    // row, the row's SHAREFILE_ID or the album's ALBUM_ID.
    bool download_file(yb_elem* file);
    // The album's files the browser lists (*listed) and those of them in their local folder on
    // this machine (*present); both counted from 0 up.
    void files_present(int* present, int* listed) const;
    bool gui_event(QObject* from, int code, QObject* arg) override;

    bool create_default_panel();
    bool display_default_panel();
    bool init_page();
    bool first_init_page();

    yb_elem* current_album = nullptr;      // owned
    yb_gSVThread* loader = nullptr;        // owned; null when no load runs
    yb_gTra* download_request = nullptr;   // not owned: recognises the last request's reply
    yb_gGBiv* browser = nullptr;           // "pgb_browser"
    yb_gDrawnFrame* info_frame = nullptr;  // "pf_info"
    yb_gBold* name_label = nullptr;
    yb_gLabel* size_label = nullptr;
    yb_gLabel* create_label = nullptr;
    yb_gLabel* files_label = nullptr;
    yb_gLabel* owner_label = nullptr;
    yb_gLabel* group_label = nullptr;
    yb_gLabel* comment_label = nullptr;
    yb_gLabel* comment_caption = nullptr;
    yb_gLabel* photo_label = nullptr;
    yb_gLabel* status_label = nullptr;

public Q_SLOTS:
    // One batch of files of album id (kinds: 32-bit unsigned, record list). The page frees the
    // list on every path. A batch of another album is dropped (true).
    bool update_viewer_content(const ybgobj& id, const ybgobj& batch);
};
