// The page "group" of the installation window: asks the main daemon for the groups this host may
// join (CORE_GROUP_LIST), brings the local group list file in line with the answer
// (reload_group), lets the user pick a group, loads that group's daemon address from the local
// cache and proves the connection with HOST_NOP. Success hands over to the backup window. A
// failed connection triggers, once per run, a fresh lookup of the group daemon at the main
// daemon and a second try, whose success is written back to the cache.
#pragma once
#include <QString>

#include "yb_gPage.h"

class yb_gBackupWPages;
class yb_gFrame;
class yb_gInfoFrame;
class yb_gLabel;
class yb_gMultiLabel;
class yb_gPushButton;
class yb_gThreadRun;
class yb_gTra;
class yb_gViewList;
struct yb_elem;
struct yb_list;

// Reconciles the local group list file with remote, the list the main daemon just sent: the
// file is rewritten unless both lists hold the same groups (ids, names, which one is DEFAULT) in
// any order. 1 when the file is up to date or was rewritten, 0 for a null list or a failed write.
int reload_group(yb_list* remote);

class InstGroup : public yb_gPage {
    Q_OBJECT
public:
    InstGroup(QWidget* parent, const QString& name, int buttons);
    ~InstGroup() override;

    // True while a connection failure may still refresh the group daemon from the main daemon
    // (once per run); false also tells that the session holds refreshed values to be cached.
    static bool retry;

    int first_init_page();
    int display_default_content();
    int create_default_content();
    int refresh_group_list();
    int update_group_list(yb_list* list);
    int load_group_connection(yb_elem* elem);
    int test_group_connection();
    int save_group_connection();
    bool gui_event(QObject* from, int code, QObject* arg) override;

    yb_gTra* ptra_groups = nullptr;
    yb_gTra* ptra_nop = nullptr;
    yb_gBackupWPages* backup = nullptr;
    // The fresh lookup of the group daemon under way (its thread), null when none.
    yb_gThreadRun* lookup = nullptr;

    yb_gFrame* pf_main = nullptr;
    yb_gInfoFrame* pif_group = nullptr;
    yb_gMultiLabel* pml_group = nullptr;
    yb_gViewList* pvl_group = nullptr;
    yb_gPushButton* refresh = nullptr;
    yb_gLabel* pl_link = nullptr;

private:
    bool on_groups_reply(QObject* arg);
    bool on_nop_reply(QObject* arg);
    bool connection_failed();
    bool connection_established();
    // The fresh lookup of the retry has ended (grpd_elem: the group daemon's element, or null).
    bool lookup_ended(yb_elem* grpd_elem);
};
