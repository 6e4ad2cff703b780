// The albums and subscriptions page of the backup window ("subscription"): the service bar
// with Sharing selected and the information zone ("Friend's albums", "My albums"). The
// albums themselves are not built yet: the page says so under the zone.
#pragma once
#include <QString>

#include "yb_gPage.h"

class yb_gInfoZone;
class yb_gServiceBar;

class SSPage : public yb_gPage {
    Q_OBJECT
public:
    SSPage(QWidget* parent, const QString& name, int buttons);
    ~SSPage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;

    yb_gServiceBar* psb_info = nullptr;
    yb_gInfoZone* piz_info = nullptr;
};
