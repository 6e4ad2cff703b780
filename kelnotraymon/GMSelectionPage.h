// The offered-services page of the tray manager: whether this host accepts server connections
// (backup, copy, migration and restore tasks of other hosts) and relayed sessions, each with its
// parallelism. Applied choices are written to the profile kelno.pref in conf, which the task
// daemon reads.
//
// The profile is replaced whole under the lock the task daemon takes to read it. A failed write
// keeps the page modified and shows a red line under the choices until the next Apply or Cancel.
#pragma once
#include <QString>

#include "yb_gPage.h"

struct yb_list;
class yb_gCheckBox;
class yb_gComboBox;
class yb_gLabel;
class yb_gPanel;
class yb_gTextBrowser;

class GMSelectionPage : public yb_gPage {
    Q_OBJECT
public:
    GMSelectionPage(QWidget* parent, const QString& name, int buttons);
    ~GMSelectionPage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;

    // The page's steps, run from gui_event.
    void first_init_page();
    // The defaults (both services on, parallelism 1 and 1), then the profile when there is one.
    // False when the profile cannot be read or names a parallelism that is not offered.
    bool init_page();
    void update_page(bool modified);
    // Sets the widgets from a profile's list; false at the first parallelism not offered.
    bool load_info(yb_list* list);
    // Writes the profile when the page is modified; false when it cannot be written.
    bool save_info();

    bool modified = false;
    yb_gPanel* pp_main = nullptr;
    yb_gTextBrowser* ptb_crypt = nullptr;
    yb_gLabel* pla_asc = nullptr;
    yb_gLabel* pla_ars = nullptr;
    yb_gCheckBox* pcb_asc = nullptr;
    yb_gCheckBox* pcb_arc = nullptr;
    yb_gComboBox* pco_asc = nullptr;
    yb_gComboBox* pco_ars = nullptr;
    // "Failed to save the configuration", shown in red after a failed write.
    yb_gLabel* pla_failed = nullptr;
};
