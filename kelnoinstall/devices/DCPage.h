// The page "device" of the backup window ("My devices"): the storage devices registered to the
// user's account, kept on the group daemon. The device list is the default panel; a device is
// registered or modified in two panels each (name, type, manufacturer and model; then its
// connection options), removed after a confirmation, attached to this machine or detached
// from it. Everything comes from and goes to the group daemon through nine transactions whose
// reply rows come back to gui_event. Each options panel tests the FTP login to the device on a
// worker (yb_gDCThread).
#pragma once
#include <QString>

#include <initializer_list>

#include "yb_gPage.h"

class QGridLayout;
class QMenu;
class yb_gAction;
class yb_gBold;
class yb_gComboBox;
class yb_gDCThread;
class yb_gInfoZone;
class yb_gLineEdit;
class yb_gLoading;
class yb_gPanel;
class yb_gPushButton;
class yb_gSelBox;
class yb_gServiceBar;
class yb_gToolButton;
class yb_gTra;
class yb_gViewList;
struct yb_elem;
struct yb_list;

class DCPage : public yb_gPage {
    Q_OBJECT
public:
    DCPage(QWidget* parent, const QString& name, int buttons);
    ~DCPage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;
    void first_init_page();
    bool init_page();
    bool cancel_all();

    // The device list (the default panel).
    bool create_default_panel();
    bool display_default_panel();
    // Every control's state from the page's: New once the reference lists are in, Modify
    // with them and a device in view, Delete, Attach and Detach with a device in view.
    void update_actions();
    bool modify();
    // The modification panels.
    bool create_modifybase_panel();
    bool display_modifybase_panel();
    bool init_modifybase_panel();
    bool update_modifybase_panel(bool modified);
    bool create_modifyoptions_panel();
    bool display_modifyoptions_panel();
    bool init_modifyoptions_panel();
    bool update_modifyoptions_panel(bool modified);

    // The requests and the lists they bring.
    bool load_default_lists();
    bool update_type_list(yb_list* list);
    bool update_manufacturer_list(yb_list* list);
    bool update_model_list(yb_list* list);
    void load_dev_list();
    bool update_dev_list(yb_list* list);
    bool update_manufacturer_field(yb_gComboBox* box, unsigned short type);
    bool update_model_field(yb_gComboBox* box, unsigned short manufacturer);
    bool update_menu();
    bool set_default_values(QObject* button);
    bool remove();
    bool remove_start();
    bool save_start();
    bool save_modification_start();
    bool attach();
    bool detach();

    // The new-device panels (two steps) and the removal panel.
    bool create_newbase_panel();
    bool display_newbase_panel();
    bool init_newbase_panel();
    bool update_newbase_panel(bool modified);
    bool check_newbase();
    bool create_newoptions_panel();
    bool display_newoptions_panel();
    bool init_newoptions_panel();
    bool update_newoptions_panel(bool modified);
    bool check_newoptions();
    bool create_remove_panel();
    bool display_remove_panel();
    // The connection test of an options panel (its test button): started, stopped, ended
    // (THREAD_ET from a test thread: the result shown; false for any other sender).
    bool test_device_start(QObject* button);
    bool test_device_stop(yb_gDCThread* thread);
    bool test_device_end(QObject* from);
    // No connection test runs (the drive hook's waitfor:idle).
    Q_INVOKABLE bool is_idle() const { return !newoptions_thread && !modifyoptions_thread; }

    bool newbase_modified = false;
    bool newoptions_modified = false;
    bool modifybase_modified = false;
    bool modifyoptions_modified = false;
    yb_gTra* tra_create = nullptr;
    yb_gTra* tra_modify = nullptr;
    yb_gTra* tra_devlist = nullptr;
    yb_gTra* tra_remove = nullptr;
    yb_gTra* tra_attach = nullptr;
    yb_gTra* tra_detach = nullptr;
    yb_gTra* tra_models = nullptr;
    yb_gTra* tra_manufacturers = nullptr;
    yb_gTra* tra_types = nullptr;
    int lists_loaded = 0;
    yb_list* type_list = nullptr;          // owned
    yb_list* manufacturer_list = nullptr;  // owned
    yb_list* model_list = nullptr;         // owned
    yb_elem* current_model = nullptr;      // an element of a model box
    int options_visited = 0;
    yb_list* device_list = nullptr;  // owned
    yb_elem* currentitem = nullptr;  // owned copy
    QMenu* attach_menu = nullptr;
    QMenu* detach_menu = nullptr;
    yb_gServiceBar* psb_info = nullptr;
    yb_gSelBox* psb_selbox = nullptr;
    yb_gInfoZone* piz_info = nullptr;
    yb_gToolButton* ptb_new = nullptr;
    yb_gToolButton* ptb_modify = nullptr;
    yb_gPanel* pp_remove = nullptr;
    yb_gToolButton* ptb_r_save = nullptr;
    yb_gToolButton* ptb_r_cancel = nullptr;
    // Owned copies: a reload of the list frees the rows they were taken from.
    yb_elem* device_to_remove = nullptr;
    yb_gBold* pl_rd_devname = nullptr;
    yb_gPanel* pp_device = nullptr;
    yb_gViewList* pvl_cpnts = nullptr;
    yb_gAction* pac_modify = nullptr;
    yb_gAction* pac_attach = nullptr;
    yb_gAction* pac_detach = nullptr;
    yb_gAction* pac_remove = nullptr;
    yb_gPanel* pp_newbase = nullptr;
    yb_gToolButton* ptb_nb_save = nullptr;
    yb_gToolButton* ptb_nb_cancel = nullptr;
    yb_gLineEdit* ple_nb_name = nullptr;
    yb_gComboBox* pco_nb_type = nullptr;
    yb_gComboBox* pco_nb_manufacturer = nullptr;
    yb_gComboBox* pco_nb_model = nullptr;
    yb_gPanel* pp_newoptions = nullptr;
    yb_gToolButton* ptb_no_back = nullptr;
    yb_gToolButton* ptb_no_save = nullptr;
    yb_gToolButton* ptb_no_cancel = nullptr;
    yb_gLineEdit* ple_no_login = nullptr;
    yb_gLineEdit* ple_no_passwd = nullptr;
    yb_gComboBox* pco_no_protocol = nullptr;
    yb_gLineEdit* ple_no_ip = nullptr;
    yb_gLineEdit* ple_no_port = nullptr;
    yb_gLineEdit* ple_no_path = nullptr;
    yb_gPushButton* ppb_no_test = nullptr;
    yb_gPushButton* ppb_no_reset = nullptr;
    yb_gDCThread* newoptions_thread = nullptr;
    yb_gLoading* running = nullptr;
    yb_gPanel* pp_modifybase = nullptr;
    yb_gToolButton* ptb_mb_save = nullptr;
    yb_gToolButton* ptb_mb_cancel = nullptr;
    yb_gLineEdit* ple_mb_name = nullptr;
    yb_gComboBox* pco_mb_type = nullptr;
    yb_gComboBox* pco_mb_manufacturer = nullptr;
    yb_gComboBox* pco_mb_model = nullptr;
    yb_gPushButton* ppb_mb_test = nullptr;
    yb_elem* device_to_modify = nullptr;  // owned copy
    yb_gPanel* pp_modifyoptions = nullptr;
    yb_gToolButton* ptb_mo_save = nullptr;
    yb_gToolButton* ptb_mo_cancel = nullptr;
    yb_gLineEdit* ple_mo_login = nullptr;
    yb_gLineEdit* ple_mo_passwd = nullptr;
    yb_gComboBox* pco_mo_protocol = nullptr;
    yb_gLineEdit* ple_mo_ip = nullptr;
    yb_gLineEdit* ple_mo_port = nullptr;
    yb_gLineEdit* ple_mo_path = nullptr;
    yb_gPushButton* ppb_mo_test = nullptr;
    yb_gPushButton* ppb_mo_reset = nullptr;
    yb_gDCThread* modifyoptions_thread = nullptr;
    yb_gLoading* plo_mo_running = nullptr;

private:
    // The option fields of the modification as they stood: on entry to the options panel
    // (put back by its "Cancel") and as last accepted (shown again by a later "More options").
    struct Options {
        QString login, passwd, ip, port, path;
        QString protocol;  // PROTOCOLID of the protocol box's current row
    };
    Options read_options() const;
    void write_options(const Options& o);
    void clear_options(Options* o);
    bool built = false;  // the constructor is done
    Options mo_entry;
    Options mo_accepted;
    bool mo_has_accepted = false;

    // Keeps a received reference list; the controls come on once all three are held.
    bool take_reference_list(yb_list** member, yb_list* list, const char* title);
    bool on_reply(QObject* from, QObject* arg);
    bool on_refusal(int kind, const QString& refusal);
    // The new and modify steps left (a connection test running there stopped), the default
    // panel shown: their Cancel buttons and their panels' close.
    bool close_new();
    bool close_modify();
    // The modify options step left by Accept (its values kept for a later visit of this
    // modification) or by Cancel (the fields back to what they showed on entry).
    void leave_modify_options(bool accept);
    // A test button: starts its panel's connection test, or stops the one running.
    void toggle_device_test(yb_gPushButton* button, yb_gDCThread* thread);
    bool on_field(QObject* from, int code, QObject* arg);
    yb_gTra* send(const char* trans, int argc, void** values, int* types);
    // An editing panel shown: central in the selection box, its buttons at the right of the
    // bar, the tool bar off and the mask up around the box.
    void show_panel(yb_gPanel* panel, std::initializer_list<QWidget*> panel_buttons);
    // Replaces an owned copy with a copy of elem (null: none).
    static bool keep_copy(yb_elem** member, yb_elem* elem);
};

// The row of the box whose property name has that value (the box's own element); null when
// none.
yb_elem* dcpage_box_row(yb_gComboBox* box, const char* name, const char* value);
// The grid of a device's first panel (labelled name, type, manufacturer and model fields in
// column 1, spacing 40, column 2 stretched) and of an options panel (labelled login, password,
// protocol, IP, port and root-path fields in column 2, the test button and its indicator beside
// the port, the reset button beside the root path); the labels belong to panel.
QGridLayout* dcpage_base_grid(QWidget* panel, QWidget* const fields[4]);
QGridLayout* dcpage_options_grid(QWidget* panel, QWidget* const fields[6], QWidget* test,
                                 QWidget* indicator, QWidget* reset);
// Writes a list to the log at level with every password value masked.
void dcpage_log_list(yb_list* list, const char* title, int level);
