// The friends' albums page's synchronisation steps of gui_probe page:
//   synchro:FILE         the first element of the record-list file handed to the page as the
//                        "My albums" page hands an album (SSPage::set_synchro_album, which
//                        takes it over); the page shows it at its next opening
//   devinfo              DEVINFO\t<device tree loading: 1 or 0>\t<name>\t<type>\t<master machine>
//                        (the synchro panel's fields; "-" for each before the panel exists)
#include <QString>

#include <cstdio>

#include "SSPage.h"
#include "probe_page.h"
#include "probe_show.h"
#include "yb_gLabel.h"
#include "yb_gViewTree.h"
#include "yb_list.h"

namespace {

int synchro(QWidget* w, const QString& fields, bool bare) {
    auto* page = qobject_cast<SSPage*>(w);
    if (!page) return SHOW_FAILED;
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    yb_elem* album = probe_page_first_record(fields);
    if (!album) return SHOW_FAILED;
    return page->set_synchro_album(album) ? SHOW_DONE : SHOW_FAILED;
}

// Tabs and line ends would break the line's fields.
QByteArray synchro_field(const yb_gLabel* label) {
    if (!label) return QByteArrayLiteral("-");
    QByteArray text = label->text().toUtf8();
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

int devinfo(QWidget* w, const QString&, bool bare) {
    auto* page = qobject_cast<SSPage*>(w);
    if (!page) return SHOW_FAILED;
    if (!bare) return SHOW_USAGE;
    const bool loading = page->pvt_sy_devices && page->pvt_sy_devices->is_loading();
    printf("DEVINFO\t%d\t%s\t%s\t%s\n", loading ? 1 : 0,
           synchro_field(page->pl_sy_name).constData(), synchro_field(page->pl_sy_type).constData(),
           synchro_field(page->pl_sy_host).constData());
    fflush(stdout);
    return SHOW_DONE;
}

}  // namespace

PROBE_PAGE_STEP("synchro", synchro);
PROBE_PAGE_STEP("devinfo", devinfo);
