// The album content viewer in gui_probe page: the window "shareviewer" built as the friends'
// albums page builds it (parentless, hidden until its page opens), and its steps:
//   album:FILE      set_current_album with a copy of the first element of the record-list file
//                   (the copy is the page's, as the friends' albums page hands it)
//   lck:NAME:TEXT   a LABEL_LCK with the link text TEXT from the object NAME, sent to NAME's
//                   parent as a label's link sends it (the browser's "download" link reaches
//                   the page with the browser as sender)
#include <QString>

#include <memory>

#include "SVPage.h"
#include "probe_page.h"
#include "probe_show.h"
#include "yb_gEvent.h"
#include "yb_gShareViewer.h"
#include "yb_gWidget.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

QWidget* build_share_viewer() {
    return new yb_gShareViewer(nullptr, QStringLiteral("shareviewer"), false);
}

int album(QWidget* w, const QString& fields, bool bare) {
    auto* page = qobject_cast<SVPage*>(w);
    if (!page) return SHOW_FAILED;
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    yb_list_ptr list(yb_list_newlist());
    if (!list || !yb_list_read(fields.toLocal8Bit().constData(), list.get()) || !list->phead)
        return SHOW_FAILED;
    yb_elem* copy = yb_list_newelem();
    if (!copy || !yb_list_copy_elem2elem(copy, list->phead)) {
        if (copy) yb_list_free_elem(copy);
        return SHOW_FAILED;
    }
    return page->set_current_album(copy) ? SHOW_DONE : SHOW_FAILED;
}

int lck(QWidget* w, const QString& fields, bool bare) {
    const int colon = int(fields.indexOf(QLatin1Char(':')));
    if (bare || colon <= 0) return SHOW_USAGE;
    const QString name = fields.left(colon);
    QObject* from = w->objectName() == name ? w : w->findChild<QObject*>(name);
    if (!from) return SHOW_FAILED;
    yb_gWidget_send(from, LABEL_LCK, yb_gWidget_arg(fields.mid(colon + 1), false));
    return SHOW_DONE;
}

}  // namespace

PROBE_PAGE_WINDOW("shareviewer_", build_share_viewer);
PROBE_PAGE_STEP("album", album);
PROBE_PAGE_STEP("lck", lck);
