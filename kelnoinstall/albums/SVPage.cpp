/*
 * Shows one album: its record's fields in a header and its files in a browser filled by a loader
 * thread. set_current_album takes the record, fills the header and starts the loader;
 * update_viewer_content receives the batches of file rows, works out each file's local folder and
 * inserts the rows; the THREAD_ET event ends the load. The page owns the record and at most one
 * current loader, and comparing a sender with that pointer tells live batches and events from
 * stale ones. Clicks on links and replies to downloads also arrive through gui_event.
 */
#include "SVPage.h"

#include <memory>
#include <QDateTime>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>

#include <cerrno>
#include <memory>
#include <cstdlib>
#include <string>

#include "SSPage.h"
#include "dv_album.h"
#include "number_text.h"
#include "page_reply.h"
#include "yb_file.h"
#include "yb_gDateTime.h"
#include "yb_gBold.h"
#include "yb_gDorv.h"
#include "yb_gDrawnFrame.h"
#include "yb_gEvent.h"
#include "yb_gTreeModel.h"
#include "yb_gFile.h"
#include "yb_gGBiv.h"
#include "yb_gImage.h"
#include "yb_gLabel.h"
#include "yb_gModelRules.h"
#include "yb_gSVThread.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewIcon.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_trans.h"
#include "page_paths.h"

namespace {

// Accepts text only when the whole of it is a decimal number: "12a" stops at the "a" and fails, a
// value out of range fails through errno, and null or empty text fails at once. The output is
// written on success alone, so a caller's default survives a failure.
bool read_i64(const char* text, int64_t* out) {
    if (!text || !*text) return false;
    // strtoll sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(text, &end, 10);
    if (errno || *end) return false;
    *out = v;
    return true;
}

QFont sized(QFont font, int points) {
    font.setPointSize(points);
    return font;
}

// The album's local folder: the one its record in the album list names (the record of the
// current group, else the group-less one), else the one its subscription chose (the album's
// ALBUMMGT_PATHNAME, where the first file received will make the record name it), else
// <app dir>/received_files/<ALBUM_NAME>. A record whose folder is refused (a name that is no
// single name, a chosen folder that is not absolute) counts as none. False when even the
// default is refused (the album's own name).
bool album_folder(yb_list* albums, yb_elem* album, const char* albumid, std::string* folder) {
    static const char* const L = "SVPage::update_viewer_content";
    if (yb_elem* record = dv_album_lookup(albums, albumid, yb_gDorv::get_groupid())) {
        const char* base = yb_list_getprop(record, "ALBUMMGT_PATHNAME");
        // A missing or empty path is only logged here: dv_album_folder is still asked about the
        // record, and its answer decides.
        if (!base || !*base) YB_LOG_AS(L, 5, "Using default album path");
        if (dv_album_folder(record, folder)) return true;
        YB_LOG_AS(L, 3, "The album's record gives no usable folder: default folder");
    }
    // A scratch element with just the name, and perhaps the chosen path, lets dv_album_folder
    // apply the same rules when no record serves, without touching the album's own properties. The
    // smart pointer frees it on every return.
    yb_elem_ptr plain(yb_list_newelem());
    const char* chosen = yb_list_getprop(album, "ALBUMMGT_PATHNAME");
    if (!plain || !yb_list_addprop(plain.get(), "ALBUM_NAME", yb_list_getprop(album, "ALBUM_NAME")))
        return false;
    if (chosen && *chosen && yb_list_addprop(plain.get(), "ALBUMMGT_PATHNAME", chosen) &&
        dv_album_folder(plain.get(), folder))
        return true;
    // A chosen path that was refused must go before the second try, or the same path would be
    // judged again instead of the default built from the name.
    yb_list_delprop(plain.get(), "ALBUMMGT_PATHNAME", nullptr);
    return dv_album_folder(plain.get(), folder);
}

// The folder of one file row: the album folder, and beneath it the file's folder from its
// album pack's own folder down, as filewright places a received file (dv_album). A file
// outside its pack, from a Picasa pack, with a name that is no single name or with a
// sub-path that climbs gets the album folder itself.
std::string file_folder(yb_elem* row, const std::string& folder) {
    static const char* const L = "SVPage::update_viewer_content";
    const char* pack = yb_list_getprop(row, "ALBUMPACK_PATHNAME");
    const char* dirname = yb_list_getprop(row, "SHAREFILE_DIRNAME");
    const char* name = yb_list_getprop(row, "SHAREFILE_FILENAME");
    // All three properties are needed to work out a place beneath the pack; a row lacking one goes
    // to the album folder without a log line.
    if (!pack || !dirname || !name) return folder;
    if (!yb_file_is_single_name(name)) {
        YB_LOG_AS(L, 3, "Refused file name '%s': album folder", name);
        return folder;
    }
    std::string sub, dir;
    // The sub-path is worked out from the file's full source path: a folder "/a/pics" and a name
    // "b.jpg" give "/a/pics/b.jpg". The name was checked just before, so it cannot add folders of
    // its own.
    const std::string source = std::string(dirname) + "/" + name;
    // Only a sub-path that is found and also joins within the length limit leads away from the
    // album folder. A refusal and a failed join are logged; the default case is an ordinary
    // outcome and stays silent.
    switch (dv_album_subpath(pack, source.c_str(), &sub)) {
        case DV_SUBPATH_FOUND:
            if (dv_album_join(folder, sub, &dir)) return dir;
            YB_LOG_AS(L, 3, "Folder too long for '%s': album folder", dirname);
            return folder;
        case DV_SUBPATH_REFUSED:
            YB_LOG_AS(L, 3, "Refused sub-folder of '%s': album folder", dirname);
            return folder;
        default:
            return folder;
    }
}

}  // namespace

// The panel has to be created before the grid is filled, since create_default_panel makes both
// widgets the grid receives. Row 1 alone stretches, so the browser takes the spare height and the
// header keeps its own.
SVPage::SVPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    YB_LOG_AS("SVPage::SVPage", 8, "Entering");
    set_window_title(tr("Sharing"));
    set_window_size(550, 670);
    create_default_panel();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 10);
    grid->setVerticalSpacing(0);
    grid->addWidget(info_frame, 0, 0);
    grid->addWidget(browser, 1, 0);
    grid->setRowStretch(1, 10);
    display_default_panel();
}

// The loader goes first, before the album record it was started with. Closing the window has
// already cleared the pointer if it let a loader go, so only a loader still current is deleted
// here.
SVPage::~SVPage() {
    delete loader;
    loader = nullptr;
    if (current_album) yb_list_free_elem(current_album);
    current_album = nullptr;
}

// Builds the browser and the header frame once; the labels stay empty until update_info_content
// fills them from a record. A caption and its value label share one object name, such as
// "pl_size", so that name alone does not tell them apart.
bool SVPage::create_default_panel() {
    // The properties, the headers and the resize modes set below are parallel lists: a column
    // added to one needs its entry in the others.
    browser = new yb_gGBiv(this, QStringLiteral("pgb_browser"),
                           {QStringLiteral("CPNT_NAME"), QStringLiteral("SIZE_STR"),
                            QStringLiteral("TYPE_STR")},
                           {tr("Name"), tr("Size"), tr("Type")});
    browser->set_resize_mode({QHeaderView::Stretch, QHeaderView::Interactive,
                              QHeaderView::Interactive});
    browser->set_default_message(tr("Please wait while loading files."));
    browser->toolbar_show(false);
    browser->set_image_size(100, 70);
    browser->scrollbar_set_value(90);

    info_frame = new yb_gDrawnFrame(this, QStringLiteral("pf_info"));
    auto caption = [this](const char* name, const QString& text) {
        return new yb_gLabel(info_frame, QString::fromLatin1(name), text);
    };
    // The order matters: entries 0 to 2 are paired with values_a, entries 3 to 5 with values_b,
    // and entry 6 is the comment's caption, which is laid out on its own.
    yb_gLabel* captions[] = {caption("pl_size", tr("Size:")),     caption("pl_files", tr("Files:")),
                             caption("pl_create", tr("Creation:")), caption("pl_status", tr("Status:")),
                             caption("pl_owner", tr("Owner:")),   caption("pl_group", tr("Group:")),
                             caption("pl_comment", tr("Comment:"))};
    comment_caption = captions[6];
    // The comment's caption and text start hidden, and update_info_content shows or hides them
    // together, so an album without a comment leaves no lone caption.
    comment_caption->hide();
    const QFont caption_font = sized(captions[0]->font(), 8);
    for (yb_gLabel* c : captions) {
        c->setEnabled(false);
        c->setFont(caption_font);
    }
    photo_label = caption("pl_photo", QString());
    name_label = new yb_gBold(info_frame, QStringLiteral("pl_name"), QString());
    name_label->setFont(sized(name_label->font(), 11));
    size_label = caption("pl_size", QString());
    files_label = caption("pl_files", QString());
    create_label = caption("pl_create", QString());
    status_label = caption("pl_status", QString());
    owner_label = caption("pl_owner", QString());
    group_label = caption("pl_group", QString());
    group_label->setMaximumWidth(150);
    comment_label = caption("pl_comment", QString());
    comment_label->setMaximumWidth(250);
    comment_label->hide();
    // Texts of other users are shown as they are; only the status holds the page's own link.
    for (QLabel* l : {static_cast<QLabel*>(name_label), static_cast<QLabel*>(size_label),
                      static_cast<QLabel*>(files_label), static_cast<QLabel*>(create_label),
                      static_cast<QLabel*>(owner_label), static_cast<QLabel*>(group_label),
                      static_cast<QLabel*>(comment_label)})
        l->setTextFormat(Qt::PlainText);
    // Rich text is what makes the subscribe link clickable. It is acceptable here because the
    // status text comes from the page's own translations and never from the record.
    status_label->setTextFormat(Qt::RichText);

    // Lays out three captions beside their three values, so both arrays must hold at least three
    // labels from the pointer given.
    auto pairs = [](yb_gLabel* const* c, yb_gLabel* const* v) {
        auto* g = new QGridLayout;
        g->setContentsMargins(1, 1, 1, 1);
        g->setSpacing(1);
        g->setHorizontalSpacing(10);
        for (int i = 0; i < 3; ++i) {
            g->addWidget(c[i], i, 0, Qt::AlignLeft);
            g->addWidget(v[i], i, 1, Qt::AlignLeft);
        }
        g->setColumnStretch(1, 2);
        return g;
    };
    yb_gLabel* values_a[] = {size_label, files_label, create_label};
    yb_gLabel* values_b[] = {status_label, owner_label, group_label};
    auto* grid = new QGridLayout(info_frame);
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setSpacing(1);
    grid->setHorizontalSpacing(20);
    grid->setColumnMinimumWidth(0, 30);
    // A row span of -1 reaches the grid's last row, so the photo stands beside the name, the field
    // columns and the comment.
    grid->addWidget(photo_label, 0, 1, -1, 1);
    grid->setColumnMinimumWidth(2, 20);
    grid->addWidget(name_label, 0, 3, 1, -1, Qt::AlignLeft);
    grid->addLayout(pairs(captions, values_a), 1, 3);
    grid->setColumnStretch(3, 2);
    // The offset of 3 starts at "Status:", which meets status_label; "Owner:" and "Group:" then
    // meet owner_label and group_label.
    grid->addLayout(pairs(captions + 3, values_b), 1, 4);
    grid->setColumnStretch(4, 10);
    auto* comment = new QHBoxLayout;
    comment->setSpacing(10);
    comment->addWidget(comment_caption);
    comment->addWidget(comment_label);
    comment->addStretch(10);
    grid->addLayout(comment, 2, 3, 1, -1);
    return true;
}

bool SVPage::display_default_panel() {
    // The browser pointer stands for the whole panel: once it is set, a further call only shows
    // the browser and gives it the focus.
    if (!browser) create_default_panel();
    browser->show();
    set_focus(browser);
    return true;
}

// Runs on PAGE_BEFORE_OPENED. set_current_album may have started a load before the page opens, so
// the running display is started again while a loader exists.
bool SVPage::init_page() {
    if (loader) display_running_start(tr("Loading album"));
    set_focus(browser);
    return true;
}

bool SVPage::first_init_page() {
    return true;
}

// Takes ownership of the album even when it returns false: the record is freed by the next call or
// by the destructor. Null only drops the former record. The steps run from the header to the
// browser to the loader, and a failure in the name or the header returns before any new load
// starts.
bool SVPage::set_current_album(yb_elem* album) {
    static const char* const L = "SVPage::set_current_album";
    YB_LOG_AS(L, 8, "Entering");
    if (current_album) yb_list_free_elem(current_album);
    current_album = album;
    if (!album) return true;
    yb_list_displayelem(album, 0);
    const char* name = yb_list_getprop(album, "ALBUM_NAME");
    if (!name) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    set_window_title(tr("Album '") + QString::fromUtf8(name) + QStringLiteral("'"));
    if (!update_info_content()) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    browser->update_view(browser->pvi_gb);
    // The qualified call runs yb_gGenericBrowser's own clear, whatever the browser's class may
    // define under that name. Clearing comes before the waiting text and the new loader, so rows
    // of the former album do not mix with the new ones.
    browser->yb_gGenericBrowser::clear();
    browser->set_default_message(tr("Please wait while loading files."));
    browser->set_loading(tr("Loading album"));
    display_running_start(tr("Loading album"));
    // The former load goes on alone: it hands nothing more and frees itself at its end.
    if (loader) loader->abandon();
    // The pointer is replaced and the album handed over before start, so the first batch already
    // finds its sender to be the current loader.
    loader = new yb_gSVThread(this, QString());
    loader->set_album(current_album);
    loader->start();
    YB_LOG_AS(L, 8, "Normal end");
    return true;
}

// Fills the header from current_album. Missing fields, an unreadable date or an absent comment do
// not fail it; no album or a photo that cannot be decoded does, and set_current_album then starts
// no load.
bool SVPage::update_info_content() {
    static const char* const L = "SVPage::update_info_content";
    if (!current_album) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    struct Field {
        const char* prop;
        QLabel* label;
    };
    const Field fields[] = {{"ALBUM_NAME", name_label}, {"SIZE", size_label},
                            {"FILES", files_label},     {"ALBUM_CREATE_DATE", create_label},
                            {"LOGIN", owner_label},     {"GROUPNAME", group_label}};
    for (const Field& f : fields) {
        const char* value = yb_list_getprop(current_album, f.prop);
        // A field the record lacks is shown empty: the files are still loaded.
        if (!value) {
            YB_LOG_AS(L, 5, "Can't get %s", f.prop);
            f.label->clear();
            continue;
        }
        if (f.label == create_label) {
            int64_t seconds = 0;
            // A date that is not a whole number is passed on as 0 instead of stopping the header.
            if (!read_i64(value, &seconds)) seconds = 0;
            create_label->setText(yb_gDateTime::interface_date(qint64(seconds)));
        } else {
            f.label->setText(QString::fromUtf8(value));
        }
    }
    // The presence of ALBUMMGT_ID marks a subscription, whatever its value; the end of the load in
    // gui_event uses the same test. The link's target "subscribe" is the text gui_event compares,
    // so the two must change together.
    status_label->setText(yb_list_getprop(current_album, "ALBUMMGT_ID")
                              ? tr("subscribed")
                              : tr("<a href=\"subscribe\">subscribe to this album</a>"));
    if (const char* comment = yb_list_getprop(current_album, "ALBUM_COMMENT")) {
        comment_label->setText(QString::fromUtf8(comment));
        comment_caption->show();
        comment_label->show();
    } else {
        // The former album's comment is cleared as well as hidden, since the same labels serve one
        // album after another.
        comment_label->clear();
        comment_caption->hide();
        comment_label->hide();
    }
    QImage picture;
    if (const char* photo = yb_list_getprop(current_album, "PHOTO")) {
        // Bounded decoding: the text comes from the group daemon.
        if (!model_photo_image(photo, &picture, L)) return false;
    } else {
        picture = yb_gImage::reduced_image(QStringLiteral(":/images/kelno_sharing.png"), 70, 60);
    }
    photo_label->setPixmap(
        QPixmap::fromImage(yb_gImage::data_disp_image(picture, QSize(70, 60), true)));
    return true;
}

// Handles one batch of file rows from the loader; id carries the number of the album they belong
// to. A batch that is no longer wanted returns true, as nothing went wrong, while a missing album,
// list or folder or a failed property returns false.
bool SVPage::update_viewer_content(const ybgobj& id, const ybgobj& batch) {
    static const char* const L = "SVPage::update_viewer_content";
    // Ownership is taken before any test, so the batch is freed on every path, including when it
    // is dropped.
    yb_list_ptr list(batch.list);
    // A batch of a loader let go of (the queue may still hold its last ones) is not this album's.
    auto* from = qobject_cast<yb_gSVThread*>(sender());
    // A direct call has no loader as its sender and passes this test; the album number below still
    // has to match.
    if (from && from != loader) {
        YB_LOG_AS(L, 5, "A batch of a former loader dropped");
        return true;
    }
    if (!current_album || !list) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    yb_list_display_with_level(list.get(), "BATCH", 0, 8);
    const char* albumid = yb_list_getprop(current_album, "ALBUM_ID");
    uint32_t current = 0;
    if (!text_whole_u32(albumid, &current)) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    // The sender test is not enough on its own: if set_current_album took a new record but stopped
    // at its header, loader is still the one of the former album, and only the number tells its
    // batches apart.
    if (current != id.uintValue) {
        YB_LOG_AS(L, 5, "Not for the current album (%u)", current);
        return true;
    }
    // The album list is read again for each batch, so the folder follows what the list says at
    // that moment. A failed read is logged and the batch goes on, with album_folder left to its
    // fallbacks.
    yb_list_ptr albums(yb_list_newlist());
    if (!albums) return false;
    if (dv_album_read_nowait(albums.get()) != DV_ALBUM_OK)
        YB_LOG_AS(L, 3, "Failed to load the list");
    std::string folder;
    if (!album_folder(albums.get(), current_album, albumid, &folder)) {
        YB_LOG_AS(L, 3, "Can't find album name");
        return false;
    }
    // An empty batch replaces the waiting text, which would otherwise still promise files.
    if (!list->phead) browser->set_default_message(tr("There is no file in this album."));
    const char* mgt = yb_list_getprop(current_album, "ALBUMMGT_ID");
    const char* autosync = yb_list_getprop(current_album, "ALBUMMGT_AUTOSYNC");
    // Only the number 1 turns the automatic synchronisation on; a missing property or any other
    // number leaves the rows without the mark.
    const bool sync = autosync && atoi(autosync) == 1;
    for (yb_elem* row = list->phead; row; row = row->pnext) {
        const std::string dir = file_folder(row, folder);
        // CPNT_DIR is the folder of this very file and CPNT_DIR_OLD_VERSION the album folder
        // itself. For an album in "/r/Trip" and a file placed in "/r/Trip/day1", they differ; for
        // a file that fell back to the album folder, they are equal. files_present later looks
        // under CPNT_DIR.
        bool ok = yb_list_modprop(row, "CPNT_TYPE", "F") &&
                  yb_list_modprop(row, "CPNT_DIR", dir.c_str()) &&
                  yb_list_modprop(row, "CPNT_DIR_OLD_VERSION", folder.c_str());
        if (const char* name = yb_list_getprop(row, "SHAREFILE_FILENAME")) {
            // The name is copied first because getprop returns a pointer tied to the row, and the
            // row is about to be modified. The size below is treated the same way.
            const std::string n = name;
            ok = ok && yb_list_modprop(row, "CPNT_NAME", n.c_str()) &&
                 yb_list_modprop(row, "CPNTNAME", n.c_str());
        }
        if (const char* size = yb_list_getprop(row, "SHAREFILE_FILESIZE")) {
            const std::string s = size;
            ok = ok && yb_list_modprop(row, "CPNT_SIZE", s.c_str());
        }
        if (mgt) ok = ok && yb_list_modprop(row, "ALBUMMGT_ID", mgt);
        if (sync) ok = ok && yb_list_modprop(row, "ALBUMMGT_AUTOSYNC", "1");
        if (!ok) {
            YB_BADEND_AS(L, 3);
            return false;
        }
    }
    // The rows are inserted only once every one has its properties: a failure in the loop above
    // leaves the whole batch out of the browser.
    if (!browser->insert_root_folders(-1, list.get(), nullptr)) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    return true;
}

// Adds to the caller's counters without resetting them, so they must start at 0. With five
// top-level rows, one lacking its folder and one whose file is not on disk, it adds 3 to present
// and 5 to listed.
void SVPage::files_present(int* present, int* listed) const {
    yb_gTreeModel* model = browser ? browser->get_model() : nullptr;
    for (int r = 0; model && r < model->rowCount(); ++r) {
        yb_elem* row = model->elem_from_index(model->index(r, 0));
        const char* dir = row ? yb_list_getprop(row, "CPNT_DIR") : nullptr;
        const char* name = row ? yb_list_getprop(row, "CPNT_NAME") : nullptr;
        char path[YB_CPNT_PATH_MAX];
        // Counted before the tests, so a row without a folder or name, or whose path cannot be
        // joined, counts as a file still to come.
        ++*listed;
        if (dir && name && yb_gFile::join_cpnt(dir, name, path) && yb_file_is_file(path)) ++*present;
    }
}

// Asks for one file of the current album. True means only that the request was posted; its outcome
// arrives later in gui_event as PAGE_REPLY.
bool SVPage::download_file(yb_elem* file) {
    static const char* const L = "SVPage::download_file";
    if (!current_album || !file) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    const char* fileid = yb_list_getprop(file, "SHAREFILE_ID");
    const char* albumid = yb_list_getprop(current_album, "ALBUM_ID");
    if (!fileid || !albumid) {
        YB_LOG_AS(L, 3, "No SHAREFILE_ID or no ALBUM_ID: nothing requested");
        return false;
    }
    yb_list_ptr request(yb_list_newlist());
    const std::string host = std::to_string(yb_gDorv::get_hostid());
    const std::string group = std::to_string(yb_gDorv::get_groupid());
    yb_elem* e = request ? yb_list_addelem(request.get(), nullptr) : nullptr;
    // The album, host and group are properties of the list itself, while the file's number belongs
    // to its single element.
    if (!e || !yb_list_addlprop(request.get(), "ALBUMID", albumid) ||
        !yb_list_addlprop(request.get(), "HOSTID", host.c_str()) ||
        !yb_list_addlprop(request.get(), "GROUPID", group.c_str()) ||
        !yb_list_addprop(e, "SHAREFILE_ID", fileid)) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    void* values[1] = {request.get()};
    int types[1] = {YB_LIST};
    auto* tra = new yb_gTra(this, yb_gDorv::get_grpd_hostid(), yb_gDorv::get_grpd_hostname(),
                            int(yb_gDorv::get_grpd_port()), yb_gDorv::get_login(),
                            yb_gDorv::get_password(), "serv_transmaster", "ALBUM_RCV_FILES", 1, 1,
                            values, types, 1, 25);
    if (!post(2, this, this, 0, tra)) {
        YB_BADEND_AS(L, 3);
        // A request that was not posted still belongs to this method; after a successful post it
        // must not be deleted here.
        delete tra;
        return false;
    }
    // One request is remembered at a time: after a second download, the reply to the first no
    // longer matches and is dropped without a message.
    download_request = tra;
    return true;
}

// Single entry point for the page's events. Where a case depends on its source, from is compared
// with the object the page currently holds, and an event from any other source returns true
// without effect.
bool SVPage::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const L = "SVPage::gui_event";
    YB_LOG_AS(L, 7, "Entering with %s", yb_gEvent::name(code).toUtf8().constData());
    switch (code) {
        case PAGE_REPLY: {
            // Every delivered row is freed, one of a forgotten request too.
            std::unique_ptr<yb_gVector> row(page_reply_row(arg));
            if (!from || from != download_request) return true;
            // Forgotten before the reply is examined, so each outcome below, failures included,
            // leaves no pending request.
            download_request = nullptr;
            QString refusal;
            // A null or bad reply returns false; a refusal counts as handled, so its text is shown
            // and the result is true.
            switch (page_reply_check(arg, "ALBUM_RCV_FILES", L, 0, &refusal)) {
                case PAGE_REPLY_NULL:
                    message(tr("Connection error"));
                    return false;
                case PAGE_REPLY_BAD:
                    return false;
                case PAGE_REPLY_OK:
                    message(tr("You have correctly modified the album"));
                    return true;
                default:
                    message(refusal);
                    return true;
            }
        }
        case PAGE_INIT:
            return first_init_page();
        case PAGE_BEFORE_OPENED:
            return init_page();
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            // The load ends on its own (a transaction under way is not waited for).
            if (loader) {
                loader->abandon();
                // With the pointer null, batches still queued from this loader fail the sender
                // test in update_viewer_content, and its THREAD_ET is ignored below.
                loader = nullptr;
                display_progress_hide();
            }
            browser->clear_buffer(1, 1);
            close_window();
            return true;
        case VIEWLIST_VC:
            if (from == browser)
                if (auto* value = qobject_cast<yb_gGenericObject*>(arg); value && value->elem)
                    yb_list_displayelem(value->elem, 0);
            return true;
        case THREAD_ET: {
            // The end of an abandoned loader must not stop the display or delete the loader of the
            // album now shown.
            if (!loader || from != loader) return true;
            const bool loaded = loader->loaded() == 1;
            // The album's content is downloaded only to a subscriber; to anyone else the
            // viewer lists its files.
            const bool subscribed =
                current_album && yb_list_getprop(current_album, "ALBUMMGT_ID") != nullptr;
            // Downloaded means the files are on this machine, each in its local folder.
            int present = 0, listed = 0;
            // The disk is consulted only when the counts can appear in the message; the failure
            // and the plain listing do not use them.
            if (loaded && subscribed) files_present(&present, &listed);
            // The cases are tried in order: failure, then no subscription, then the counts. With 3
            // present of 5 listed, a subscriber reads that 3 of the 5 files are here; an empty
            // album gives 0 of 0, which counts as complete.
            const QString done =
                !loaded ? tr("Kelno failed to download album content")
                : !subscribed
                    ? tr("The album's files are listed: subscribe to it to receive them")
                : present == listed
                    ? tr("You have successfully downloaded album content")
                    : tr("%1 of the album's %2 files are on this machine: the others are still "
                         "to come")
                          .arg(present)
                          .arg(listed);
            browser->unset_loading();
            // A list that will not come ends the waiting text with the failure.
            if (!loaded) browser->set_default_message(done);
            display_running_stop(done, 7);
            message(done);
            delete loader;
            // init_page, the close events, the destructor and set_current_album all test this
            // pointer, so it must not outlive the object.
            loader = nullptr;
            return true;
        }
        case LABEL_LCK: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            // An event without a value gives an empty link, which matches neither "download" nor
            // "subscribe" and falls through to the plain return.
            const QString link = value ? value->string : QString();
            if (from == browser && link == QLatin1String("download")) {
                yb_elem* row = browser->get_current_elem();
                if (!row) return true;
                // Only a request actually posted shows as programmed.
                if (download_file(row)) {
                    yb_list_modprop(row, "DOWNLOADING", "1");
                    browser->mf_real_display_image();
                }
                return true;
            }
            if (from == status_label && link == QLatin1String("subscribe")) {
                // The viewer closes first, whether or not the friends' page is then found.
                close_window();
                auto* friends = qobject_cast<SSPage*>(
                    nameToObject(QString::fromLatin1(page_path::subscription)));
                if (!friends || !current_album) return false;
                // The friends' page keeps a copy of its own: this page frees its record at
                // the next album.
                yb_elem* copy = yb_list_newelem();
                // Until it is handed to subscribe, the copy belongs to this case, which frees it
                // if the properties cannot all be copied.
                if (!copy || !yb_list_copy_elem2elem(copy, current_album)) {
                    if (copy) yb_list_free_elem(copy);
                    return false;
                }
                friends->subscribe(copy);
                return true;
            }
            return true;
        }
        default:
            return true;
    }
}
