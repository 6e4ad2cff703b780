// The service bar that heads the pages of the backup window: three checkable service tabs
// (1 Backup, 2 Sharing, 3 Your account, at most one checked) and a Quit picture and word at the
// right end. It decides nothing itself: a click on a tab reaches the bar's page as event 10003
// with the service number (a typed int value), a press on either Quit label as PAGE_BT_CLOSE
// with no argument, and any other GUI event that reaches the bar as a copy with the bar as
// sender. Each delivery goes straight to the page (Qt's plain sendEvent) and the incoming event
// is never accepted, so the button's own PUSHBUTTON_CK reaches the page afterwards.
#pragma once
#include <QString>

#include "yb_gToolBar.h"

class QEvent;
class QWidget;
class yb_gLabelButton;
class yb_gPushButton;

// Event code of a chosen service; the argument is a typed int value 1, 2 or 3 (yb_gService
// of gui_states.h).
inline constexpr int YB_GSERVICEBAR_SERVICE = 10003;

class yb_gServiceBar : public yb_gToolBar {
    Q_OBJECT
public:
    // Named parent's name, "_", name (the pages pass "psb_info").
    yb_gServiceBar(QWidget* parent, const QString& name);
    ~yb_gServiceBar() override;

    // Clicks the button of service 1, 2 or 3 as a user would (it becomes the checked one and
    // the page gets 10003); false, and nothing clicked, for any other number.
    bool select_service(int service);

    bool event(QEvent* e) override;

    yb_gPushButton* ppb_protect = nullptr;
    yb_gPushButton* ppb_sharing = nullptr;
    yb_gPushButton* ppb_profil = nullptr;
    yb_gLabelButton* plb_quit = nullptr;
    yb_gLabelButton* plb_quit_icon = nullptr;
};
