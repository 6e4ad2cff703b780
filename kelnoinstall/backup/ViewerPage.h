// The page "mypage" of the file viewer window: a file-system browser over the folders and files
// a requesting page hands it (or three default roots: the machine, all users, the user's own
// folder), and an options panel with the selection criteria. In backup mode its context menu
// opens the options; in album mode it sends the current picture's element back to the
// requester as the album's default photo (USER, a typed value of kind 9 pointing at a copy
// that the page owns until its next photo; the receiver deletes the typed value and copies
// what it keeps of the element).
//
// Set-up by a requester, in this order: the window's set_criteria, then set_filetype_list,
// set_extension_list, set_backupmode, set_requester, set_root_folders and display_current_folder
// or display_current_image; then the window is shown. The page's life-cycle events come only
// at the window's first show.
#pragma once
#include <QModelIndex>
#include <QString>

#include <string>

#include "FileCriteria.h"
#include "yb_gPage.h"

class QMenu;
class yb_gAction;
class yb_gCheckBox;
class yb_gGBfs;
class yb_gLineEdit;
class yb_gPanelClose;
class yb_gTextBrowser;

class QKeyEvent;

class ViewerPage : public yb_gPage {
    Q_OBJECT
public:
    ViewerPage(QWidget* parent, const QString& name, int buttons);
    ~ViewerPage() override;

    // Criteria and lists (the lists are copied; the caller keeps its own). 1 success, 0 failure;
    // set_extension_list answers 1 in every case.
    int set_criteria(yb_elem* criteria);
    int set_filetype_list(yb_list* list);
    int set_extension_list(yb_list* list);
    // The browser's context menu: the backup menu ("Advanced option") or the album menu ("Set
    // as default photo"). 1.
    int set_backupmode(bool backup);
    // The full object name of the page that receives the chosen photo, copied; null refused.
    int set_requester(const char* name);
    // Takes the list over (the page frees it) and makes its existing paths the browser's top
    // level, current the row of current (one of list's elements) or the first. Rows in scan
    // form (FILENAME, DIRNAME, a numeric CPNT_TYPE) are turned into component rows. A null list
    // clears the root list (1).
    int set_root_folders(yb_list* list, yb_elem* current);
    // The browser's current row, when it is a folder, opened; when it is a picture, shown.
    int display_current_folder();
    int display_current_image();
    // Rebuilds the default roots when a root list was set and opens folder there.
    int set_current_folder(yb_elem* folder);
    // Posts a copy of the current row's element to the requester (album mode's action).
    int set_album_photo();
    int display_options_panel();
    int display_default_panel();
    bool gui_event(QObject* from, int code, QObject* arg) override;

    FileCriteria criteria{"ViewerPage"};
    std::string requester;
    yb_elem* target = nullptr;   // not owned
    yb_list* root_list = nullptr;  // owned
    // The element the last "Set as default photo" sent: owned, freed at the next photo.
    yb_list* photo = nullptr;
    QMenu* backup_menu = nullptr;
    QMenu* album_menu = nullptr;
    yb_gAction* pac_advanced = nullptr;
    yb_gAction* pac_photo = nullptr;
    yb_gGBfs* pgb_browser = nullptr;
    yb_gTextBrowser* ptb_criteria = nullptr;
    yb_gLineEdit* ple_max = nullptr;
    yb_gLineEdit* ple_min = nullptr;
    yb_gCheckBox* pcb_video = nullptr;
    yb_gCheckBox* pcb_audio = nullptr;
    yb_gCheckBox* pcb_image = nullptr;
    yb_gCheckBox* pcb_use = nullptr;
    yb_gPanelClose* pp_options = nullptr;

protected:
    // Escape closes the window, as its close box does, once no panel of the page takes it.
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool create_default_panel();
    bool create_options_panel();
    int init_page();
    int first_init_page();
    int init_default_panel();
    // Opens the folder of (index, element) in the browser as display_current_folder does.
    int open_folder(const QModelIndex& index, yb_elem* folder);
};
