// The "My albums" page of the backup window ("creation"): the albums that the user publishes to
// the current group, with their information and subscribers in a masked frame under the list;
// the actions on them (new, modify, import, update, notify, activate, inactivate, delete,
// synchronise with devices), which either talk to the group daemon or hand the album over to
// the album page ("modification") or the friends' albums page ("subscription").
#pragma once
#include <QString>

#include "yb_gPage.h"
#include "yb_list.h"

class QMenu;
class QStackedWidget;
class yb_gAction;
class yb_gBold;
class yb_gInfoZone;
class yb_gLabel;
class yb_gListButton;
class yb_gMaskedPanel;
class yb_gMultiLabel;
class yb_gPanel;
class yb_gSelBox;
class yb_gServiceBar;
class yb_gToolButton;
class yb_gTra;
class yb_gVector;
class yb_gViewList;

class SCPage : public yb_gPage {
    Q_OBJECT
public:
    SCPage(QWidget* parent, const QString& name, int buttons);
    ~SCPage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;

    // Panels.
    bool create_default_panel();
    bool display_default_panel();
    bool create_remove_panel();
    // False, nothing changed, when no album is chosen for removal or it has no ALBUM_NAME.
    bool display_remove_panel();
    // Life cycle: the file types asked once; the album list reloaded at each opening.
    void first_init_page();
    bool init_page();

    // The album list: asked (the current album remembered), then shown with its selection.
    void load_album_list();
    bool update_album_list(yb_list* list);  // takes the list
    // Drops the published folders of the current group's albums that the album list no longer
    // holds (removed elsewhere).
    void forget_unlisted_albums();
    // The file types and the extensions of category 4 (the page takes each list).
    bool update_filetype_list(yb_list* list);
    bool update_filter(yb_list* list);
    // Forgets every pending request: their replies are ignored.
    bool cancel_all();
    bool show_album_info(yb_elem* album);
    bool load_album_subscribers(yb_elem* album);
    bool show_album_subscribers(yb_list* list);  // takes the list
    bool update_menu();
    // Removal: the current album kept (a copy) and confirmed on the remove panel, then sent.
    bool remove();
    bool remove_start();
    bool active();
    bool inactive();
    // Hand-over to the album page and the friends' albums page.
    bool newalbum();
    bool import();
    bool modify();
    bool synchronize();
    bool notify();
    bool synchro();

    yb_list* album_list = nullptr;
    yb_list* filetype_list = nullptr;
    yb_list* extension_list = nullptr;
    yb_elem* current_album = nullptr;
    yb_gTra* tra_album_list = nullptr;
    yb_gTra* tra_album_remove = nullptr;
    yb_gTra* tra_album_active = nullptr;
    yb_gTra* tra_album_inactive = nullptr;
    yb_gTra* tra_filetype_list = nullptr;
    yb_gTra* tra_extension_list = nullptr;
    yb_gTra* tra_subscribers = nullptr;
    yb_gServiceBar* psb_info = nullptr;
    yb_gSelBox* psb_selbox = nullptr;
    yb_gInfoZone* piz_info = nullptr;
    yb_gToolButton* ptb_new = nullptr;
    yb_gToolButton* ptb_modify = nullptr;
    yb_gToolButton* ptb_import = nullptr;
    yb_gListButton* plb_sort = nullptr;
    QMenu* menu_inactive = nullptr;
    QMenu* menu_active = nullptr;
    yb_gPanel* pp_remove = nullptr;
    yb_gToolButton* ptb_r_save = nullptr;
    yb_gToolButton* ptb_r_cancel = nullptr;
    // The album chosen for removal: the page's own copy of its record, so that a reload of
    // the list before the confirmation cannot take it away.
    yb_elem* album_to_remove = nullptr;
    yb_gBold* pl_ra_albumname = nullptr;
    yb_gViewList* pvl_cpnts = nullptr;
    yb_gAction* pac_remove = nullptr;
    yb_gAction* pac_active = nullptr;
    yb_gAction* pac_inactive = nullptr;
    yb_gAction* pac_show = nullptr;
    yb_gAction* pac_synchronize = nullptr;
    yb_gAction* pac_notify = nullptr;
    yb_gAction* pac_synchro = nullptr;
    QStackedWidget* choice_stack = nullptr;
    yb_gMaskedPanel* panel_info = nullptr;
    yb_gMaskedPanel* panel_subscribers = nullptr;
    yb_gMaskedPanel* panel_help = nullptr;
    yb_gListButton* plb_choice = nullptr;
    yb_gBold* pl_mf_name = nullptr;
    yb_gLabel* pl_mf_image = nullptr;
    yb_gLabel* pl_mf_files = nullptr;
    yb_gLabel* pl_mf_volume = nullptr;
    yb_gLabel* pl_mf_users = nullptr;
    yb_gLabel* pl_mf_creation = nullptr;
    yb_gLabel* pl_mf_modif = nullptr;
    yb_gLabel* pl_creation = nullptr;
    yb_gLabel* pl_modif = nullptr;
    yb_gLabel* pl_volume = nullptr;
    yb_gMultiLabel* pl_mf_help = nullptr;
    yb_gViewList* pvl_subscribers = nullptr;

private:
    bool building_ = true;
    // The panels of the default view that create_default_panel builds.
    void create_info_panel();
    void create_subscribers_panel();
    yb_gTra* post_request(const char* trans, int argc, void** values, int* types);
    bool on_reply(QObject* from, yb_gVector* row);
    bool sort_by(yb_elem* item);
    bool choose_panel(yb_elem* item);
    // ALBUM_MODIFY in its activation form: ALBUM_ACTIVE is "1" or "2".
    yb_gTra* send_activation(const char* state);
    // The album page given the current album (or none), one mode and the two lists, then
    // opened; false when it is missing.
    enum AlbumMode { kNoMode, kImport, kSynchronize, kNotify };
    bool to_album_page(bool with_album, AlbumMode mode);
};
