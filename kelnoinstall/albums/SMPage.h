// The album page of the backup window ("modification", its Back target the "My albums" page):
// creates a new album, modifies an existing one, scans and uploads its content, edits its
// rights, notifies friends and imports an album from another application. One page holds
// every step: the information frame "ppc_info" above a selection box whose central widget is
// the panel of the current step (default, name, sources, scan, done, rights, import, notify).
//
// The "My albums" page prepares it: set_current_elem (the page keeps its own copy of the
// album record), at most one mode setter, set_filetype_list and set_extension_list, then it
// opens the page. The page's operations run on the GUI thread; its worker threads report
// through THREAD_ET and queued signals only.
#pragma once
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "yb_gAlbumUploadHost.h"
#include "yb_gGenericObject.h"
#include "yb_gPage.h"
#include "yb_list.h"
#include "page_paths.h"
#include "nested_paths.h"

class QMenu;
class BrowserPage;
class ViewerPage;
class yb_gAction;
class yb_gBackupWBrowser;
class yb_gBackupWViewer;
class yb_gBlockFrame;
class yb_gCheckBox;
class yb_gComboBox;
class yb_gDrawnFrame;
class yb_gFrame;
class yb_gGroupBox;
class yb_gItalic;
class yb_gLabel;
class yb_gLineEdit;
class yb_gPanel;
class yb_gPushButton;
class yb_gSMSThread;
class yb_gSMUPThread;
class yb_gSMUThread;
class yb_gSelBox;
class yb_gTextEdit;
class yb_gToolButton;
class yb_gTra;
class yb_gVector;
class yb_gViewIcon;
class yb_gViewList;
class yb_gViewListFS;
class yb_gViewTree;

class SMPage : public yb_gPage, public yb_gAlbumUploadHost {
    Q_OBJECT
public:
    // The page path the windows answer to and the "My albums" page.
    static constexpr const char* kPath = page_path::modification;
    static constexpr const char* kAlbumsPath = page_path::creation;

    SMPage(QWidget* parent, const QString& name, int buttons);
    ~SMPage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;

    // ---- Set up by the "My albums" page ------------------------------------------------------
    // Clears the three modes and keeps a copy of album (null: a new album). False, with the
    // page left without a current album, when the copy fails.
    bool set_current_elem(yb_elem* album);
    void set_synchronize_mode();
    // Leaves the return-to-default flag as it is.
    void set_import_mode();
    void set_notify_mode();
    // Keep copies of the lists (a null list changes nothing); the caller keeps its own.
    void set_filetype_list(yb_list* list);
    void set_extension_list(yb_list* list);

    // ---- Page life ---------------------------------------------------------------------------
    bool first_init_page();
    // Before every opening: refreshes the information frame, posts the loads and shows the
    // panel of the mode.
    bool init_page();
    // Chooses the context menu of "pvl_cpnts" for its current row; false without one.
    bool update_menu();
    // No request of the page awaits its reply and no worker thread of the page runs.
    Q_INVOKABLE bool is_idle() const;

    // ---- Change setters (flag and buttons); true ---------------------------------------------
    bool update_default_panel(bool on);
    bool update_default_panel2(bool on);
    bool update_cname_panel(bool on);
    bool update_ccpnt_panel(bool on);
    bool update_cscan_panel(bool on);
    bool update_cdone_panel(bool on);
    bool update_crights_panel(bool on);
    bool update_import_panel(bool on);

    // ---- Name and default panels, information frame, album photo -----------------------------
    bool create_cname_panel();
    bool display_cname_panel();
    bool init_cname_panel();
    bool fill_cname_panel();
    bool save_cname_info();
    bool create_default_panel();
    bool display_default_panel();
    bool init_default_panel();
    bool update_general_info();
    // An image file component (null: the current row of "pvl_cpnts") as the album picture.
    bool set_album_photo(yb_elem* elem);

    // ---- Browser and viewer windows -----------------------------------------------------------
    bool open_browser();
    bool open_viewer(yb_gViewList* view);

    // ---- Sources panel and album packs --------------------------------------------------------
    bool load_cpntpack_list();
    bool update_cpntpack_list(yb_list* info);
    // Records this host's packs of the list (the group daemon's, or the page's once the daemon
    // took them; REMOVE packs left out) as the folders it publishes for the album of the
    // current group; false when the record could not be written (logged, the page goes on).
    bool record_published(yb_list* packs, uint32_t album);
    bool save_album();
    bool create_ccpnt_panel();
    bool display_ccpnt_panel();
    bool init_cpnts_panel();
    bool fill_ccpnt_panel();
    bool save_ccpnt_info();
    // Copies the information frame into the album pack list's properties.
    bool check_album();
    // Adds the components as packs of this host (or of their ALBUMPACK_HOSTID): a path already
    // a pack is dropped; with modified (the user's addition) so is one that nests with a pack
    // (a folder and a pack under it, either way round), with a message.
    bool add_cpntpack(yb_list* list, bool modified);
    bool cpntpack_remove();
    bool cpntpack_show();

    // ---- Scan panel ---------------------------------------------------------------------------
    bool create_cscan_panel();
    // Shows the panel and starts a scan of the album pack list (in synchronise mode, once the
    // album's packs have come).
    bool display_cscan_panel();
    bool init_cscan_panel();
    // The extensions of the album's media types (Audio, Video, Photo, those whose POWER bit is
    // set in the filter bits) joined by '|' into *text; false, *text empty, when a selected
    // type has no FILETYPEID or extension element, or when the text and a terminating zero
    // would not fit size bytes. No selected type or extension: true with an empty text.
    bool extensions_from_filter(std::string* text, size_t size);
    // Deletes a worker thread of the page (stopping it). A THREAD_ET it posted before is
    // dropped unread when it comes: its sender no longer exists.
    void delete_worker(QObject* thread);

    // ---- Synchronisation, upload and done panel -----------------------------------------------
    bool cpntpack_synchronize();
    bool synchronize_create_album();
    bool synchronize_create_cpntpack(uint32_t album_id);
    bool synchronize_before_create_sfentries();
    // The description of the album (null when the server answered with a number).
    bool synchronize_create_sfentries(yb_list* info);
    bool synchronize_update_sfentries(yb_list* info);
    bool activate_album();
    bool create_cdone_panel();
    bool display_cdone_panel();
    bool init_cdone_panel();

    // ---- Rights panel -------------------------------------------------------------------------
    bool create_crights_panel();
    bool load_users_list();
    // Takes the list (the page frees it).
    bool update_users_list(yb_list* users);
    bool display_crights_panel();
    bool init_crights_panel();
    bool load_album_rights();
    bool update_album_rights(yb_list* rights);
    bool save_album_rights();
    bool add_album_rights();
    bool remove_album_rights();
    bool show_album_rights(yb_elem* row);
    // arg: the check box's event value (its by_user mark tells the user's click from the
    // program's change).
    bool crights_treat_checkbox(QObject* sender, QObject* arg);
    // Copies list's records (each given the next GUI_ID) to the front of the rights list and
    // as rows at the top of "pvl_users", target's row made current.
    bool add_rights(yb_list* list, yb_elem* target);
    // Fills "pco_cr_a" with the group's members that have no record in rights, the logged-in
    // user never among them.
    bool add_remaining_users(yb_list* rights);

    // ---- Notify panel -------------------------------------------------------------------------
    bool create_notify_panel();
    bool display_notify_panel();
    bool init_notify_panel();
    bool update_group_users(yb_list* users);
    bool save_notify_info();

    // ---- Import panel -------------------------------------------------------------------------
    bool create_import_panel();
    bool display_import_panel();
    bool init_import_panel();
    bool load_import_album();
    // Shows the application's albums (copies; the caller keeps the list).
    bool update_import_album(yb_list* albums);
    bool import_load_album_content(yb_elem* row);

    // ---- State, read by the tests and the probe ------------------------------------------------
    yb_elem* current_album() const { return current_elem; }
    yb_list* new_album() const { return new_album_list; }
    yb_list* cpntpack_list() const { return cpntpack_lst; }
    yb_list* sfentry_list() const { return sfentry_lst; }
    yb_list* rights_list() const { return rights_lst; }
    yb_list* filetype_list() const { return filetype_lst; }
    yb_list* extension_list() const { return extension_lst; }
    const char* album_photo_path() const { return album_photo; }
    bool synchronize_mode() const { return synchronize_mode_; }
    bool import_mode() const { return import_mode_; }
    bool notify_mode() const { return notify_mode_; }
    bool return_to_default() const { return return_default_; }
    bool owner() const { return owner_; }
    bool default_modified() const { return default_modified_; }
    bool cname_modified() const { return cname_modified_; }
    bool sources_added() const { return sources_added_; }
    void set_return_to_default(bool on) { return_default_ = on; }
    void set_sources_added(bool on) { sources_added_ = on; }
    // The windows opened from the page (null until first opened).
    yb_gBackupWBrowser* browser_window() const { return pbw_browser; }
    yb_gBackupWViewer* viewer_window() const { return pbw_viewer; }
    BrowserPage* browser_page() const { return pbp_browser; }
    ViewerPage* viewer_page() const { return pvp_viewer; }

    // ---- Requests -----------------------------------------------------------------------------
    // The last request of each kind (compared with a reply's sender, never freed here).
    yb_gTra* pending_users = nullptr;         // GROUP_USER_LIST
    yb_gTra* pending_content = nullptr;       // ALBUM_GETINFO
    yb_gTra* pending_pack = nullptr;          // ALBUM_MODIFY (packs)
    yb_gTra* pending_create = nullptr;        // ALBUM_CREATE
    yb_gTra* pending_entries = nullptr;       // ALBUM_GETINFO (entries)
    yb_gTra* pending_save = nullptr;          // ALBUM_MODIFY (save)
    yb_gTra* pending_activate = nullptr;      // ALBUM_MODIFY (activation)
    yb_gTra* pending_get_rights = nullptr;    // ALBUM_GET_RIGHTS
    yb_gTra* pending_modify_rights = nullptr; // ALBUM_MODIFY_RIGHTS
    yb_gTra* pending_list_users = nullptr;    // ALBUM_LIST_USERS
    yb_gTra* pending_notify = nullptr;        // ALBUM_NOTIFY
    yb_gTra* pending_undo = nullptr;          // ALBUM_REMOVE (a half-made album)
    // The album of album_id was created by this page's running creation chain: a later step
    // that is refused removes it again.
    bool created_here_ = false;

    // ---- Widgets ------------------------------------------------------------------------------
    // Page frame.
    yb_gSelBox* psb_selbox = nullptr;
    yb_gDrawnFrame* ppc_info = nullptr;
    yb_gToolButton* ptb_new = nullptr;
    yb_gToolButton* ptb_righs = nullptr;
    yb_gToolButton* ptb_notify = nullptr;
    yb_gToolButton* ptb_synchronize = nullptr;
    yb_gLabel* pl_name = nullptr;
    yb_gLabel* pl_active = nullptr;
    yb_gLabel* pl_autosync = nullptr;
    yb_gLabel* pl_photo = nullptr;
    yb_gLineEdit* ple_name = nullptr;
    yb_gTextEdit* ple_comment = nullptr;
    yb_gCheckBox* pcb_active = nullptr;
    yb_gCheckBox* pcb_autosync = nullptr;
    yb_gCheckBox* pcb_group = nullptr;
    // Default panel.
    yb_gToolButton* ptb_df_save = nullptr;
    yb_gToolButton* ptb_df_cancel = nullptr;
    yb_gViewListFS* pvl_cpnts = nullptr;
    yb_gAction* pac_remove = nullptr;
    yb_gAction* pac_show = nullptr;
    yb_gAction* pac_photo = nullptr;
    QMenu* file_menu = nullptr;
    QMenu* folder_menu = nullptr;
    QMenu* other_menu = nullptr;
    // Name panel.
    yb_gPanel* pp_cname = nullptr;
    yb_gToolButton* ptb_cn_save = nullptr;
    yb_gToolButton* ptb_cn_cancel = nullptr;
    yb_gLineEdit* ple_cn_name = nullptr;
    yb_gTextEdit* ple_cn_comment = nullptr;
    yb_gCheckBox* pcb_cn_active = nullptr;
    yb_gCheckBox* pcb_cn_autosync = nullptr;
    yb_gCheckBox* pcb_cn_group = nullptr;
    // Sources panel (its list is "pvl_cpnts").
    yb_gToolButton* ptb_cc_save = nullptr;
    yb_gToolButton* ptb_cc_cancel = nullptr;
    // Scan panel.
    yb_gViewListFS* pvl_scan = nullptr;
    yb_gToolButton* ptb_cs_save = nullptr;
    yb_gToolButton* ptb_cs_cancel = nullptr;
    yb_gToolButton* ptb_cs_synchronize = nullptr;
    yb_gCheckBox* pcb_cs_miniature = nullptr;
    // Done panel.
    yb_gPanel* pp_cdone = nullptr;
    yb_gToolButton* ptb_cd_done = nullptr;
    yb_gItalic* pl_cd_intro = nullptr;
    yb_gCheckBox* pcb_cd_sendemail = nullptr;
    // Rights panel.
    yb_gPanel* pp_crights = nullptr;
    yb_gToolButton* ptb_cr_save = nullptr;
    yb_gToolButton* ptb_cr_cancel = nullptr;
    yb_gViewList* pvl_users = nullptr;
    yb_gAction* pac_cr_remove = nullptr;
    yb_gGroupBox* pp_cr_modification = nullptr;
    yb_gLabel* pl_cr_rights = nullptr;
    yb_gLabel* pl_cr_user = nullptr;
    yb_gCheckBox* pcb_cr_all = nullptr;
    yb_gCheckBox* pcb_cr_v = nullptr;
    yb_gCheckBox* pcb_cr_r = nullptr;
    yb_gCheckBox* pcb_cr_w = nullptr;
    yb_gLabel* pl_cr_remove = nullptr;
    yb_gComboBox* pco_cr_a = nullptr;
    yb_gPushButton* ppb_cr_a = nullptr;
    yb_gCheckBox* pcb_cr_a_all = nullptr;
    yb_gCheckBox* pcb_cr_a_v = nullptr;
    yb_gCheckBox* pcb_cr_a_r = nullptr;
    yb_gCheckBox* pcb_cr_a_w = nullptr;
    // Import panel.
    yb_gFrame* pf_import = nullptr;
    yb_gToolButton* ptb_ci_import = nullptr;
    yb_gToolButton* ptb_ci_cancel = nullptr;
    yb_gComboBox* pco_ci_soft = nullptr;
    yb_gPushButton* ppb_ci_analyze = nullptr;
    yb_gViewList* pvl_albums = nullptr;
    yb_gViewIcon* pvi_cpnts = nullptr;
    // Notify panel.
    yb_gPanel* pp_notify = nullptr;
    yb_gToolButton* ptb_nt_notify = nullptr;
    yb_gToolButton* ptb_nt_cancel = nullptr;
    yb_gViewTree* pvt_cpnts = nullptr;
    yb_gCheckBox* pcb_nt_type_email = nullptr;
    yb_gCheckBox* pcb_nt_type_message = nullptr;
    yb_gTextEdit* pte_nt_message = nullptr;
    yb_gLabel* pl_invite = nullptr;

Q_SIGNALS:
    void imageToSend(QPersistentModelIndex* index, QVariant file);
    void noMoreImage();

public Q_SLOTS:
    void image_sent(QPersistentModelIndex* index, int count) override;
    void image_not_sent(QPersistentModelIndex* index) override;
    void albumpack_sent(ybgobj* pathname) override;
    void albumpack_not_sent(ybgobj* pathname) override;

protected:
    // Drops the end events of deleted workers (delete_worker) before the page reads them.
    bool event(QEvent* e) override;
    // Going back to the "My albums" page. True.
    bool back_to_albums();
    // Posts a transaction request and keeps it as the pending request *slot; false when it
    // could not be queued.
    bool post_request(yb_gTra* request, yb_gTra** slot);
    // The same for a transaction to the current group's daemon (service "serv_transmaster",
    // the logged-in user's login, flags 25) built from the arguments.
    bool post_group_request(const char* trans, int argc, void** values, int* types, yb_gTra** slot);
    // Removes the album this creation chain made when a later step is refused (nothing when the
    // chain works on an album that existed before).
    void undo_creation();
    // The album of the rights panel: ALBUM_ID of the current album, else the page's album id;
    // false when the current album has no ALBUM_ID.
    bool rights_album_id(uint32_t* id) const;
    // The album picture of a PHOTO text in "pl_photo"; the default picture without a
    // readable one.
    bool show_album_photo(const char* hex);
    // The fields of an album's record: those of the name panel or of the information frame.
    struct AlbumFields {
        yb_gLineEdit* name;
        yb_gTextEdit* comment;
        bool comment_changed;
        yb_gCheckBox* active;
        yb_gCheckBox* autosync;
        yb_gCheckBox* group;
    };
    // Writes the fields into list's properties: ALBUM_NAME, ALBUM_COMMENT (when changed), what
    // picture writes, ALBUM_ACTIVE, ALBUM_AUTOSYNC and ALBUM_AGROUP ("1" checked, "2" not) and
    // ALBUMMGT_HOSTID. An empty name: the message, the focus on the field, false.
    bool write_album_fields(yb_list* list, const AlbumFields& fields, const std::function<bool()>& picture);
    // A reply row of one of the page's pending requests; false when from is none of them.
    bool handle_reply(QObject* from, QObject* arg);
    // The request kinds whose replies handle_reply matches, and what the page does with an
    // accepted reply of one (ok: a success; refusal: the refusal's text).
    enum ReplyKind { USERS, LIST_USERS, SAVE, CREATE, PACK, ENTRIES, CONTENT, GET_RIGHTS, MODIFY_RIGHTS, ACTIVATE, NOTIFY, UNDO };
    bool apply_reply(ReplyKind kind, bool ok, yb_gVector* row, const QString& refusal);
    bool handle_field(QObject* from, QObject* arg);
    bool handle_button(QObject* from);
    bool handle_action(QObject* from);
    bool handle_thread_end(QObject* from);
    bool handle_user(QObject* from, QObject* arg);
    // Stops the scan panel's loading and deletes the three worker threads.
    void stop_threads();
    // The rows handed to the miniature thread: the old set is freed once the signals already
    // queued for the page are delivered; a new empty set is made.
    void release_miniature_rows();
    bool known_miniature_row(QPersistentModelIndex* index) const;
    // FILE_SENT of the scan rows of a pack ("1" sent, "0" not), the cells repainted.
    void mark_pack_rows(const std::string& path, bool sent);
    // The selection criteria element handed to the windows (the caller frees it).
    yb_elem* new_criteria();
    // (path, host) of the album's folder and file packs that stay (Picasa albums left out).
    listed_paths_t packs_listed() const;
    // Deletes the browser and viewer windows (the destructor).
    void delete_windows();

    // Deleted workers whose end event may still be queued, until the mark posted after their
    // deletion comes back.
    QSet<QObject*> deleted_workers_;
    // Worker threads (owned).
    yb_gSMSThread* scan_thread = nullptr;
    yb_gSMUThread* upload_thread = nullptr;
    yb_gSMUPThread* miniature_thread = nullptr;

    // Requests posted whose reply has not come yet.
    QList<yb_gTra*> awaiting_;

    // Flags.
    bool owner_ = false;
    bool default_modified_ = false;
    bool cname_modified_ = false;
    bool ccpnt_modified_ = false;
    bool uptodate_ = false;
    bool synchronize_mode_ = false;
    bool import_mode_ = false;
    bool notify_mode_ = false;
    bool return_default_ = false;
    bool comment_changed_ = false;
    bool sources_added_ = false;
    bool cn_comment_changed_ = false;
    bool crights_modified_ = false;
    bool import_ready_ = false;

    // Values.
    uint32_t album_id = 0;
    int filter_bits = 7;
    char* album_photo = nullptr;  // yb_free
    QSize photo_size{70, 60};
    yb_elem* current_elem = nullptr;  // the page's own copy
    int16_t import_softid = 0;
    yb_list* scan_rows = nullptr;  // not owned
    int miniature_count = 0;
    using MiniatureRows = std::vector<std::unique_ptr<QPersistentModelIndex>>;
    std::shared_ptr<MiniatureRows> miniature_rows_;
    // The walk that queues the miniatures stopped early: the thread's end is no success.
    bool miniature_walk_failed_ = false;

    // Record lists (owned).
    yb_list* group_users_lst = nullptr;
    yb_list* rights_lst = nullptr;
    yb_list* new_album_list = nullptr;
    yb_list* cpntpack_lst = nullptr;
    yb_list* sfentry_lst = nullptr;
    yb_list* filetype_lst = nullptr;
    yb_list* extension_lst = nullptr;

    // Windows opened from the page (owned) and their pages (not owned).
    yb_gBackupWBrowser* pbw_browser = nullptr;
    BrowserPage* pbp_browser = nullptr;
    yb_gBackupWViewer* pbw_viewer = nullptr;
    ViewerPage* pvp_viewer = nullptr;
};
