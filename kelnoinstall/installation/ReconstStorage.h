// The last two pages of a reconstruction. "storage" asks the main daemon for the storages of the
// rebuilt host (STORAGE_LIST), shows them and rebuilds the local configuration of each: its
// folder (made when missing) and its record in the storage list file. Once every storage is
// rebuilt it writes the host id file, which makes the identity taken on the start page
// permanent, and enables Next. "reconstdone" closes the program.
#pragma once
#include <QString>

#include "yb_gPage.h"

class yb_gGroupBox;
class yb_gMultiLabel;
class yb_gPanel;
class yb_gPushButton;
class yb_gTra;
class yb_gViewList;
struct yb_elem;
struct yb_list;

// The folder of a storage: PATH/backup/<group id>/<storage id> (ids in lowercase hexadecimal),
// under <app>/storage for an empty PATH. Empty when PATH is not absolute or holds a ".."
// component.
QString reconst_storage_folder(const char* path, unsigned groupid, unsigned storageid);

class ReconstStorage : public yb_gPage {
    Q_OBJECT
public:
    ReconstStorage(QWidget* parent, const QString& name, int buttons);
    ~ReconstStorage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;
    bool first_init_page();
    bool display_default_content();
    bool create_default_content();
    bool init_page();
    void update_page(bool done);
    bool change_title();
    bool load_storage_list();
    bool update_storage_list(yb_list* list);
    bool rebuild_storage_list(yb_list* list);
    bool rebuild_storage(yb_elem* elem);

    yb_gTra* ptra_storage = nullptr;
    yb_gPanel* pp_main = nullptr;
    yb_gMultiLabel* ptb_intro = nullptr;
    yb_gMultiLabel* ptb_status = nullptr;
    yb_gGroupBox* pgb_status = nullptr;
    yb_gViewList* pvl_storage = nullptr;
    yb_gPushButton* ppb_storage = nullptr;

private:
    bool on_storage_row(QObject* arg);
};

class ReconstDone : public yb_gPage {
    Q_OBJECT
public:
    ReconstDone(QWidget* parent, const QString& name, int buttons);
    ~ReconstDone() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;
    bool display_default_content();

    yb_gPanel* pp_main = nullptr;
    yb_gMultiLabel* ptb_crypt = nullptr;
};
