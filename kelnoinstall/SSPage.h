// The albums and subscriptions page of the backup window ("subscription"): the service bar
// with Sharing selected and the information zone ("Friend's albums", "My albums"). The
// albums themselves are not built yet: the page says so under the zone.
#pragma once
#include <QString>

#include "yb_gPage.h"
#include "yb_list.h"

class yb_gInfoZone;
class yb_gServiceBar;

class SSPage : public yb_gPage {
    Q_OBJECT
public:
    SSPage(QWidget* parent, const QString& name, int buttons);
    ~SSPage() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;
    // Keeps the album record it is handed (the page owns it from then on, freeing the previous
    // one) for the device synchronisation of that album at the next opening. A null record
    // changes nothing: false.
    bool set_synchro_album(yb_elem* album);
    // Opens the subscribe panel for the album record it is handed, which the page takes over
    // (freeing the previous one): the album tree's current row copied, or the album viewer's
    // copy. A null record changes nothing: false.
    bool subscribe(yb_elem* album);

    yb_gServiceBar* psb_info = nullptr;
    yb_gInfoZone* piz_info = nullptr;
    // The album to synchronise with the devices (owned) and whether the next opening shows it.
    yb_elem* synchro_album = nullptr;
    bool synchro_pending = false;
    // The album being subscribed to (owned).
    yb_elem* subscribe_album = nullptr;
};
