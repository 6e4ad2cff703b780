// The page "reconst" of the installation window: the first of the pages that rebuild the
// configuration of a machine installed before. Start runs, each step started by the reply of
// the one before: the session takes the chosen host's id (the host id file is written only once
// the storages are rebuilt), the host certificate is downloaded into client.pem, the group list
// is saved as the group list file and each group's daemon address in its cache file. Then Next
// leads to the key page.
#pragma once
#include <QString>

#include "yb_gPage.h"

class yb_gIconButton;
class yb_gLabel;
class yb_gMultiLabel;
class yb_gPanel;
class yb_gTra;
struct yb_elem;
struct yb_list;

class ReconstStart : public yb_gPage {
    Q_OBJECT
public:
    ReconstStart(QWidget* parent, const QString& name, int buttons);
    ~ReconstStart() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;
    bool first_init_page();
    bool display_default_content();
    bool create_default_content();
    bool init_page();
    void update_page(bool done);
    bool change_title();
    bool rebuild_identity();
    bool rebuild_certificate();
    bool rebuild_grouplist();
    bool rebuild_groupinfo(yb_list* groups);

    // The page's own copy of the chosen host's record (HOSTID, HOSTNAME); null until opened.
    yb_elem* host = nullptr;
    yb_gLabel* step1 = nullptr;
    yb_gLabel* step2 = nullptr;
    yb_gLabel* step3 = nullptr;
    yb_gTra* ptra_grouplist = nullptr;
    yb_gTra* ptra_grpdaemon = nullptr;
    yb_gTra* ptra_cert = nullptr;
    yb_gPanel* pp_main = nullptr;
    yb_gMultiLabel* ptb_intro = nullptr;
    yb_gIconButton* ppb_start = nullptr;
    // Whether a certificate download of this page is under way.
    bool downloading = false;

private:
    // The start button's own slot: the rebuild begins with the identity, start and Back off.
    void start_rebuild();
    bool on_cert_row(QObject* arg);
    bool on_grouplist_row(QObject* arg);
    bool on_grpdaemon_row(QObject* arg);
};
