// The page "account" of the backup window ("Your account"): the service bar with the third
// service selected, the information zone ("My web account" and, with the preference
// USE_DEVICES, "My devices"), a short explanation, five links to the web account with their
// icons, a picture faded into the background and a hint about the user icon. It sends no
// request; its links open in the desktop's browser and its events switch pages.
#pragma once
#include <QString>

#include "yb_gPage.h"

class yb_gFrame;
class yb_gInfoZone;
class yb_gMultiLabel;
class yb_gServiceBar;

class AccountPage : public yb_gPage {
    Q_OBJECT
public:
    AccountPage(QWidget* parent, const QString& name, int buttons);
    ~AccountPage() override;

    // Each time before the page shows: the title, service 3 selected, the zone reset. true.
    bool init_page();
    // The first-time preparation: nothing beyond its trace.
    void first_init_page();
    bool gui_event(QObject* from, int code, QObject* arg) override;
    // Whether the preference USE_DEVICES exists (any value, an empty one included).
    static bool use_devices();

    yb_gServiceBar* psb_info = nullptr;
    yb_gInfoZone* piz_info = nullptr;
    yb_gFrame* pf_account = nullptr;
    yb_gMultiLabel* pml_info = nullptr;
    yb_gMultiLabel* pml_links_1 = nullptr;
    yb_gMultiLabel* pml_links_2 = nullptr;
    yb_gMultiLabel* pml_links_3 = nullptr;
    yb_gMultiLabel* pml_links_4 = nullptr;
    yb_gMultiLabel* pml_links_5 = nullptr;
    yb_gMultiLabel* pml_hint = nullptr;
};
