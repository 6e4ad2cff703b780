// The information zone under the service bar of a backup-window page: a pair of page tabs
// (the page's own and its sister page's) on the left, and on the right the group selector with
// the current group's user count and privacy lock.
//
// Events to the page (kind 2, the zone as sender): 10001 when the sister page's tab is
// pressed (the page opens it), 10002 when a group change has succeeded, just before the page
// is opened again (the page drops its pending requests). Status texts go to the page's status
// bar through six signals connected to the page's slots of the same signatures.
//
// Choosing a group in the selector changes the current group: GROUP_GETINFO to the group's
// daemon at its cached address, after a connection error once more at the address asked from
// the main daemon. A change that does not succeed puts the previous group back (connection
// layer, application object and selector). The zone consumes every reply to its own requests;
// the group's information (NBUSERS, PRIVACY) is one list shared by every zone of the program.
#pragma once
#include <QString>

#include <cstdint>

#include "yb_gFrame.h"
#include "yb_list.h"

class QEvent;
class QPaintEvent;
class QWidget;
class yb_gLabel;
class yb_gLabelButton;
class yb_gListButton;
class yb_gTLFrame;
class yb_gTra;
class yb_gVector;

// Event codes sent to the page: the sister tab was pressed; the current group has changed.
inline constexpr int YB_GINFOZONE_SISTER = 10001;
inline constexpr int YB_GINFOZONE_GROUP_CHANGED = 10002;

class yb_gInfoZone : public yb_gFrame {
    Q_OBJECT
public:
    // current_tab: the page's own tab, 1 or 2 (any other value draws tab 2 as its own and
    // makes both tabs send 10001). The pages pass the name "piz_info".
    yb_gInfoZone(QWidget* parent, const QString& name, const QString& tab1_text,
                 const QString& tab2_text, int current_tab);
    ~yb_gInfoZone() override;

    // Reloads the machine's group list into the selector (the current group shown, else the
    // first) and shows the current group's information, asking for it the first time. False
    // when the list cannot be read or the selector not filled.
    bool reset();
    // The selector's entries from list, current shown (null: the first). False for a null list.
    bool combobox_update(PLIST list, PELEM current);
    // The element the selector shows (lent, never freed by the caller); null when none.
    PELEM combobox_get_current();
    // Shows the shared group information (user count, lock) and stores the user count in the
    // application object; asks for the information when there is none yet. True.
    bool update_group_info();
    // Posts GROUP_GETINFO for the current group to the current group daemon. False when the
    // zone has no page or the group daemon's host id is 0 (nothing posted).
    bool search_group_info();
    // Makes groupid current and posts GROUP_GETINFO to its daemon (from the cache file when
    // grpd_from_cache, else from the three grpd_ members). False when nothing was posted (the
    // previous group is current again then).
    bool change_group(uint32_t groupid);
    // The end of a successful change: info becomes the shared group information (the zone
    // owns it from then on, also when the result is false), the application object's group
    // daemon is the one that answered, the cache file is rewritten when the address came from
    // the main daemon, 10002 goes to the page and the page is opened again.
    bool update_group(PLIST info);

    bool event(QEvent* e) override;

    // The current group's information, shared by every zone; null until the first answer.
    static PLIST pgroupinfo;

    yb_gTra* ptra_change = nullptr;
    yb_gTra* ptra_info = nullptr;
    yb_gListButton* pco_default = nullptr;
    yb_gTLFrame* ptlframe = nullptr;
    yb_gLabel* pl_nbusers = nullptr;
    yb_gLabel* pl_users_word = nullptr;  // "users" after the count, "user" after 1
    yb_gLabel* pl_privacy = nullptr;
    yb_gLabelButton* plb_bt1 = nullptr;
    yb_gLabelButton* plb_bt2 = nullptr;
    int current_tab = 1;
    bool grpd_from_cache = false;
    uint32_t grpd_hostid = 0;
    char* grpd_hostname = nullptr;
    uint32_t grpd_port = 0;

Q_SIGNALS:
    void message(const QString& msg);
    void message(const QString& msg, int duration);
    void clear_dispzone();
    void clear_statusbar();
    void display_running_start(const QString& msg);
    void display_running_stop(const QString& msg, int duration);

protected:
    // Draws nothing: the look comes from the style sheet, the layouts and the children.
    void paintEvent(QPaintEvent* e) override;

private:
    // The machine's group list into the selector, the current group shown (else the first).
    bool show_group_list();
    // Posts GROUP_GETINFO for groupid to that daemon; the request is a child of the zone.
    yb_gTra* post_getinfo(uint32_t hostid, const char* host, uint32_t port, uint32_t groupid);
    // The reply rows of the two requests (a null row: not sent or not answered); each
    // consumes the row.
    bool on_change_reply(yb_gVector* row);
    bool on_info_reply(yb_gVector* row);
    // After a connection error at the cached address: the group daemon's address asked from
    // the main daemon on the lookup thread (the window goes on meanwhile); its end,
    // on_lookup_done, posts the change again.
    bool refresh_grpd();
    bool on_lookup_done();
    // Ends the pending change without success: the status text (none when empty), then the
    // previous group current again everywhere. False.
    bool change_failed(const QString& text);
    // Sends 10001 (up the page's parent chain) or 10002 (to the page only) with a typed
    // bool value false, user flag set.
    void send_to_page(int code);

    // The group that was current before the pending change; 0 when no change is pending.
    uint32_t previous_groupid_ = 0;
    bool change_pending_ = false;
    // The running lookup of the group daemon's address (a child of the zone).
    class yb_gThreadRun* lookup_ = nullptr;
};
