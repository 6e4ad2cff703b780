// The friends' albums page of the backup window ("subscription"): the members of the current
// group with the albums they share in a tree, an information pane under it for the chosen album
// or member, and the panels that subscribe to an album, end a subscription, change one and
// (with USE_DEVICES) have an album synchronised to devices. It opens the album content viewer
// window "shareviewer" on an album, and the album viewer and the "My albums" page hand albums to
// it (subscribe, set_synchro_album).
//
// Every album record that a panel works on is the page's own copy: a late album-list reply
// rebuilds the tree and frees the rows, never the albums of the panels. Requests are recognised
// by the pending-request members only; a change of group forgets all of them. GUI thread only.
//
// Sources: SSPage.cpp (construction, panels, subscriptions), SSPage_list.cpp (default panel,
// album list, panes, viewer, member card), SSPage_event.cpp (events and replies),
// SSPage_synchro.cpp (device synchronisation).
#pragma once
#include <QModelIndex>
#include <QString>
#include <QUrl>

#include "yb_gPage.h"
#include "yb_list.h"

class QFileDialog;
class QMenu;
class QStackedWidget;
class yb_gAction;
class yb_gBold;
class yb_gCheckBox;
class yb_gInfoZone;
class yb_gItalic;
class yb_gLabel;
class yb_gLineEdit;
class yb_gMaskedFrame;
class yb_gMaskedPanel;
class yb_gMultiLabel;
class yb_gPanel;
class yb_gPushButton;
class yb_gSelBox;
class yb_gServiceBar;
class yb_gShareViewer;
class yb_gToolButton;
class yb_gToolTipSS;
class yb_gTra;
class yb_gVector;
class yb_gViewTree;

// Fills the page's member card from a row of a members-and-albums tree: true (show the card) for
// a member row in column 0 whose picture could be read. Installed on "pvt_cpnts".
bool test_tooltip(const QModelIndex& index, yb_elem* elem);

class SSPage : public yb_gPage {
    Q_OBJECT
public:
    SSPage(QWidget* parent, const QString& name, int buttons);
    ~SSPage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;
    // No whole-group album list and no device list awaited (neither tree shows its busy
    // animation).
    Q_INVOKABLE bool is_idle() const;

    // Panels (built at their first display and kept).
    bool create_options_panel();
    bool create_subscribe_panel();
    bool create_subscribedone_panel();
    bool create_unsubscribe_panel();
    bool create_manage_panel();
    bool create_default_panel();
    bool update_options_panel(bool modified);
    bool update_manage_panel(bool modified);

    // Default panel, album list and panes.
    bool display_default_panel();
    // The album list asked again and the default panel shown: where a subscription step ends,
    // or where its request could not be sent.
    void reload_default_panel();
    void first_init_page();
    bool init_page();
    // 0: the whole group, else one member's albums.
    void load_album_list(uint32_t user);
    bool update_album_list(yb_list* list, bool whole_group);  // takes the list
    bool update_toolbar(yb_elem* elem);
    bool update_menu();
    bool show_cpnt_info(yb_elem* elem);
    bool show_album_info(yb_elem* album);
    bool show_user_info(yb_elem* user);
    bool open_viewer();
    bool online();
    bool open_previous_page();
    // Opens the desktop's mail client for the current member row's address; false when there is
    // no row, no address or one that would change the link (see mail_url).
    bool mail_member();

    // Subscribing: the page takes over the album record it is handed (the tree's row copied, or
    // the album viewer's copy), freeing the previous one; a null record changes nothing: false.
    bool subscribe(yb_elem* album);
    bool display_subscribe_panel();
    bool init_subscribe_panel();
    bool subscribe_use_defaultpath(bool use);
    bool subscribe_validate_path();
    bool subscribe_start();
    bool display_subscribedone_panel();
    // Unsubscribing and managing: a copy of the tree's current row.
    bool unsubscribe();
    bool display_unsubscribe_panel();
    bool unsubscribe_start();
    bool manage();
    bool display_manage_panel();
    bool init_manage_panel();
    bool manage_use_defaultpath(bool use);
    bool manage_validate_path();
    bool save_album_options();
    // The folder chooser shared by the path fields; false when cancelled.
    bool open_pathselection_dialog(yb_gLineEdit* field);
    bool display_options_panel();
    bool init_options_panel();
    bool save_options();
    bool update_page(bool modified);
    // Forgets every pending request (a change of group): their replies are ignored.
    bool cancel_all();

    // Device synchronisation. set_synchro_album keeps the album record it is handed (the page
    // owns it from then on, freeing the previous one) for the synchronisation panel at the next
    // opening; a null record changes nothing: false.
    bool set_synchro_album(yb_elem* album);
    bool synchro();
    bool display_synchro_panel(bool from_albums);
    bool create_synchro_panel();
    bool init_synchro_panel();
    bool load_devices_list();
    bool update_devices_list(yb_list* list);  // takes the list
    bool update_device_info(yb_elem* device);
    bool save_synchro_info();

    // An id property read as an unsigned decimal; false without one.
    static bool read_id(const char* text, uint32_t* out);
    // The page's default receive folder: the application folder and "received_files".
    static QString default_path();
    // The mail link of an address: "mailto:" with the address as the path and the subject as
    // the query; invalid for an address holding '?', '&', '/', '%', '#' or a control character.
    static QUrl mail_url(const QString& address, const QString& subject);

    bool modified = false;
    bool options_modified = false;
    bool manage_modified = false;
    bool synchro_pending = false;
    bool synchro_from_albums = false;
    yb_list* album_list = nullptr;   // owned
    yb_list* device_list = nullptr;  // owned
    yb_elem* current_item = nullptr;  // owned
    yb_gTra* tra_group_albums = nullptr;
    yb_gTra* tra_user_albums = nullptr;
    yb_gTra* tra_subscribe = nullptr;
    yb_gTra* tra_unsubscribe = nullptr;
    yb_gTra* tra_modify_subscription = nullptr;
    yb_gTra* tra_synchro_list = nullptr;
    yb_gTra* tra_synchro_modify = nullptr;
    yb_gShareViewer* viewer_window = nullptr;  // owned
    yb_gServiceBar* psb_info = nullptr;
    yb_gSelBox* psb_selbox = nullptr;
    yb_gInfoZone* piz_info = nullptr;
    yb_gToolButton* ptb_refresh = nullptr;
    yb_gToolButton* ptb_subscribe = nullptr;
    yb_gLabel* pl_invite = nullptr;
    QAction* invite_action = nullptr;

    // Default panel.
    QMenu* menu_notsubscribed = nullptr;
    QMenu* menu_subscribed = nullptr;
    QMenu* menu_subscribed_elsewhere = nullptr;
    yb_gViewTree* pvt_cpnts = nullptr;
    yb_gAction* pac_subscribe = nullptr;
    yb_gAction* pac_unsubscribe = nullptr;  // also named "pac_subscribe"
    yb_gAction* pac_synchro = nullptr;      // only with USE_DEVICES
    yb_gAction* pac_manage = nullptr;
    yb_gAction* pac_online = nullptr;
    yb_gToolButton* ptb_save = nullptr;
    yb_gToolButton* ptb_cancel = nullptr;
    yb_gMaskedFrame* masked_frame = nullptr;
    QStackedWidget* info_stack = nullptr;
    yb_gMaskedPanel* album_pane = nullptr;
    yb_gMaskedPanel* user_pane = nullptr;
    yb_gLabel* pl_mf_a_image = nullptr;
    yb_gBold* pl_mf_a_name = nullptr;
    yb_gLabel* pl_mf_a_files = nullptr;
    yb_gLabel* pl_mf_a_volume = nullptr;
    yb_gLabel* pl_mf_a_status = nullptr;
    yb_gLabel* pl_mf_a_creation = nullptr;
    yb_gLabel* pl_mf_a_modif = nullptr;
    yb_gLabel* pl_mf_a_subscribed = nullptr;
    yb_gLabel* pl_mf_a_comment = nullptr;
    yb_gLabel* pl_a_volume = nullptr;
    yb_gLabel* pl_a_status = nullptr;
    yb_gLabel* pl_a_creation = nullptr;
    yb_gLabel* pl_a_modif = nullptr;
    yb_gLabel* pl_a_subscribed = nullptr;
    yb_gLabel* pl_mf_u_image = nullptr;
    yb_gBold* pl_mf_u_pseudo = nullptr;
    yb_gLabel* pl_mf_u_name = nullptr;
    yb_gLabel* pl_mf_u_email = nullptr;
    // The member card shown over member rows (owned; the page's one card).
    yb_gToolTipSS* card = nullptr;

    // Options panel.
    yb_gPanel* pp_options = nullptr;
    yb_gToolButton* ptb_o_save = nullptr;
    yb_gToolButton* ptb_o_cancel = nullptr;
    yb_gLineEdit* ple_path = nullptr;
    yb_gLineEdit* ple_maxfile = nullptr;
    yb_gLineEdit* ple_maxsize = nullptr;
    yb_gPushButton* ppb_browse = nullptr;

    // Subscribe panel.
    yb_gPanel* pp_subscribe = nullptr;
    yb_gToolButton* ptb_s_save = nullptr;
    yb_gToolButton* ptb_s_cancel = nullptr;
    yb_gPushButton* ppb_s_browse = nullptr;
    yb_gLineEdit* ple_s_path = nullptr;
    yb_gCheckBox* pcb_s_path = nullptr;
    yb_gCheckBox* pcb_active = nullptr;
    yb_gCheckBox* pcb_autosync = nullptr;
    yb_gCheckBox* pcb_group = nullptr;
    yb_elem* subscribe_album = nullptr;  // owned
    QFileDialog* path_dialog = nullptr;  // owned

    // Subscribe-done panel.
    yb_gPanel* pp_subscribedone = nullptr;
    yb_gToolButton* ptb_sd_close = nullptr;
    yb_gItalic* pl_sd_intro = nullptr;

    // Unsubscribe panel.
    yb_gPanel* pp_unsubscribe = nullptr;
    yb_gToolButton* ptb_u_save = nullptr;
    yb_gToolButton* ptb_u_cancel = nullptr;
    yb_gItalic* pl_u_intro = nullptr;
    yb_elem* unsubscribe_album = nullptr;  // owned

    // Manage panel.
    yb_gPanel* pp_manage = nullptr;
    yb_gToolButton* ptb_m_save = nullptr;
    yb_gToolButton* ptb_m_cancel = nullptr;
    yb_gPushButton* ppb_m_browse = nullptr;
    yb_gLineEdit* ple_m_path = nullptr;
    yb_gCheckBox* pcb_m_path = nullptr;
    yb_gCheckBox* pcb_m_active = nullptr;
    yb_gCheckBox* pcb_m_autosync = nullptr;
    yb_gCheckBox* pcb_m_group = nullptr;
    yb_elem* manage_album = nullptr;  // owned

    // Synchronisation panel.
    yb_gPanel* pp_synchro = nullptr;
    yb_gToolButton* ptb_sy_save = nullptr;
    yb_gToolButton* ptb_sy_cancel = nullptr;
    yb_gViewTree* pvt_sy_devices = nullptr;
    yb_gMultiLabel* pl_sy_intro = nullptr;
    yb_gLabel* pl_sy_name = nullptr;
    yb_gLabel* pl_sy_type = nullptr;
    yb_gLabel* pl_sy_host = nullptr;
    yb_elem* synchro_album = nullptr;  // owned

private:
    // One panel shown in the selection box with its buttons (cancel, then confirm), the tool bar
    // disabled; the window masked around the box by the caller once the panel is filled.
    void show_panel(QWidget* panel, QWidget* cancel, QWidget* confirm);
    // The subscribe and manage panels share one layout.
    yb_gPanel* build_subscription_panel(const char* name, const QString& intro, const char* save_name,
                                        const QString& save_text, const char* prefix,
                                        yb_gToolButton** save, yb_gToolButton** cancel,
                                        yb_gCheckBox** active, yb_gCheckBox** autosync,
                                        yb_gCheckBox** group, yb_gCheckBox** path,
                                        yb_gLineEdit** field, yb_gPushButton** browse);
    // The subscription settings of a panel as list properties (the path in slash form, or ""
    // with the default); the path check of both panels.
    bool add_subscription_settings(yb_list* list, yb_gCheckBox* path, yb_gLineEdit* field,
                                   yb_gCheckBox* active, yb_gCheckBox* autosync,
                                   yb_gCheckBox* group);
    bool validate_path(yb_gCheckBox* use_default, yb_gLineEdit* field, bool native_form);
    yb_gTra* post_request(const char* trans, int version, int argc, void** values, int* types);
    bool on_reply(QObject* from, yb_gVector* row);
    // A copy of the tree's current row (null when there is none or memory runs out).
    yb_elem* current_copy();
    bool set_picture(yb_gLabel* label, const char* hex, const char* fallback, const char* where);
};
