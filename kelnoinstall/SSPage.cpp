/*
 * Lays out the service bar, the information zone and a notice, and turns the events of the first
 * two into page changes. It also holds two album records that other pages hand over, each freed
 * when a new one replaces it or when the page goes.
 */
#include "SSPage.h"

#include <QVBoxLayout>

#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gInfoZone.h"
#include "yb_gLabel.h"
#include "yb_gServiceBar.h"
#include "yb_log.h"

namespace {
// The page's own service in the service bar.
constexpr int kService = 2;
}  // namespace

SSPage::SSPage(QWidget* parent, const QString& name, int buttons)
    : yb_gPage(parent, name, buttons) {
    psb_info = new yb_gServiceBar(this, QStringLiteral("psb_info"));
    piz_info = new yb_gInfoZone(this, QStringLiteral("piz_info"), tr("Friend's albums"),
                                tr("My albums"), 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(psb_info);
    layout->addWidget(piz_info);
    layout->addWidget(new yb_gLabel(this, QStringLiteral("pl_pending"),
                                    QStringLiteral("Not built yet: ") + objectName()),
                      1, Qt::AlignCenter);
    setButtons();
}

// Whatever record is still held at the end is freed here, so whoever handed it over must not free
// it.
SSPage::~SSPage() {
    if (synchro_album) yb_list_free_elem(synchro_album);
    if (subscribe_album) yb_list_free_elem(subscribe_album);
}

bool SSPage::subscribe(yb_elem* album) {
    if (!album) return false;
    if (subscribe_album) yb_list_free_elem(subscribe_album);
    subscribe_album = album;
    return true;
}

bool SSPage::set_synchro_album(yb_elem* album) {
    if (!album) return false;
    if (synchro_album) yb_list_free_elem(synchro_album);
    synchro_album = album;
    synchro_pending = true;
    return true;
}

bool SSPage::gui_event(QObject* from, int code, QObject* arg) {
    switch (code) {
        case PAGE_BEFORE_OPENED:
            // Selected again before each opening, so that the bar shows this page's service
            // whatever was picked in it before.
            psb_info->select_service(kService);
            piz_info->reset();
            return true;
        case YB_GSERVICEBAR_SERVICE: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            // A click on the page's own service changes nothing, so the null entry of the table
            // below is never reached.
            if (!value || value->intValue == kService) return true;
            static const char* const pages[] = {"backup_backupmain_browse", nullptr,
                                                "backup_backupmain_account"};
            // Services count from 1 and the table from 0: service 1 opens pages[0], service 3
            // opens pages[2]. Other numbers are ignored.
            if (value->intValue >= 1 && value->intValue <= 3)
                open_page(pages[value->intValue - 1], nullptr, 1);
            return true;
        }
        case YB_GINFOZONE_SISTER:
            open_page("backup_backupmain_creation", nullptr, 1);
            return true;
        case PAGE_BT_CLOSE:
            // A close event from another sender is answered without closing the application.
            if (from == psb_info) close_application();
            return true;
        default:
            return true;
    }
}
