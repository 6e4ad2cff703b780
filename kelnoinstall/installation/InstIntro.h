// The page "intro" of the installation window: asks the main daemon once for the machines this
// user declared before (HOST_LIST_PER_USER) and offers a new installation (no machine) or the
// choice between a new machine and rebuilding one of the listed machines. Next opens the
// new-machine page or the reconstruction start page with a copy of the chosen host's record.
#pragma once
#include <QString>

#include "yb_gPage.h"

class yb_gCheckBox;
class yb_gFrame;
class yb_gGenericObject;
class yb_gInfoFrame;
class yb_gLabel;
class yb_gMultiLabel;
class yb_gPanel;
class yb_gRadioButton;
class yb_gStackedWidget;
class yb_gTextBrowser;
class yb_gTra;
class yb_gViewList;
struct yb_elem;
struct yb_list;

class InstIntro : public yb_gPage {
    Q_OBJECT
public:
    InstIntro(QWidget* parent, const QString& name, int buttons);
    ~InstIntro() override;

    // The one-shot installation flag, shared with the new-machine page: true for its simple
    // form, false for its expert form. Set just before the new-machine page opens.
    static bool oneshot;

    int first_init_page();
    // Builds the content, shows "Waiting...", disables Next and asks for the host list.
    int display_default_content();
    // Builds the widgets once; 0 without the two frames, 1 at once when already built.
    int create_default_content();
    // Posts HOST_LIST_PER_USER and keeps it as the current request; 0 when it cannot be sent.
    int refresh_hosts_list();
    // Shows the host list, or the new-installation frame for an empty list; 0 for null.
    int update_hosts_list(yb_list* list);
    // On: reconstruction (mode 2), the list and its details enabled; off: mode 1, disabled.
    int reconstruction(bool on);
    // The host record's name, address and declaration time (local time); 0 for null.
    int update_info_zone(yb_elem* elem);
    // Opens the new-machine page (mode 1) or the reconstruction start page (mode 2).
    int open_next_screen();
    bool gui_event(QObject* from, int code, QObject* arg) override;

    // 0 until the host list is handled, 1 new installation, 2 reconstruction.
    int mode = 0;
    yb_gTra* ptra_hosts = nullptr;

    yb_gStackedWidget* psw_stack = nullptr;
    yb_gPanel* pp_wait = nullptr;
    // Also the mark that the content is built.
    yb_gTextBrowser* ptb_wait = nullptr;
    yb_gFrame* pf_install = nullptr;
    yb_gInfoFrame* tmp = nullptr;
    yb_gMultiLabel* pml_install = nullptr;
    yb_gCheckBox* pcb_install_expert = nullptr;
    yb_gFrame* pf_reconst = nullptr;
    yb_gInfoFrame* pdf_reconst = nullptr;
    yb_gMultiLabel* pml_reconst = nullptr;
    yb_gRadioButton* prb_new = nullptr;
    yb_gRadioButton* prb_old = nullptr;
    yb_gViewList* pvl_hosts = nullptr;
    yb_gInfoFrame* pdf_info = nullptr;
    yb_gLabel* pl_name = nullptr;
    yb_gLabel* pl_ip = nullptr;
    yb_gLabel* pl_time = nullptr;
    yb_gCheckBox* pcb_reconst_expert = nullptr;

private:
    bool on_hosts_reply(QObject* arg);
    // The value handed to the reconstruction start page: a copy of the chosen record, owned
    // by this page (freed with the value).
    yb_gGenericObject* host_arg = nullptr;
};
