// gui_probe page restore_browsermain_browser --app DIR [session options] [STEP...]
// The restore browser window, built as the new-restore page builds it: no parent, hidden, named
// "restore", placed 50 pixels right of and below the requester's window. The requester is a
// recording page at backup_backupmain_newrst: every USER event it gets prints
// RESULT\t<kind>\t<list-level NAME=VALUE;...>, then per element ELEM\t<CPNT_DIR>\t<CPNT_NAME>\t
// <CPNT_TYPE> and PROPS\t<all its NAME=VALUE;...>.
// The wizard's second "Add files" is the shared step open:PATH. Further steps:
// "navtwice:VIEW:ROW1:ROW2" (two folders under the view's root double-clicked one right after
// the other, no event handled in between), "dbstatus:VIEW:PATH" (STATUSICON\t<path>\t
// <unchanged|modified|unavailable|none> of the row at PATH, numbered as check: numbers it).
#include <QAbstractItemView>
#include <QImage>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "probe_page.h"
#include "probe_requester.h"
#include "probe_show.h"
#include "yb_gImage.h"
#include "yb_gPage.h"
#include "yb_gRestoreWBrowser.h"

namespace {

struct State {
    QWidget* window = nullptr;  // the probe's own
    std::unique_ptr<QWidget> requester;
};

State& state() {
    static State s;
    return s;
}

const char* const kRequester = "backup_backupmain_newrst";

bool setup(QWidget* window, const char*) {
    State& s = state();
    s.window = window;
    s.requester.reset(probe_requester_build(kRequester, true));
    if (!s.requester) return false;
    s.requester->show();
    if (yb_gPage* page = probe_requester_page(s.requester.get())) {
        page->move_rightdown_window(window);
        page->set_window_pseudo(QStringLiteral("probe"));
    }
    return true;
}

void finish() {
    state().requester.reset();
    state().window = nullptr;
}

QWidget* build() {
    return new yb_gRestoreWBrowser(nullptr, QStringLiteral("restore"), false);
}

PROBE_PAGE_WINDOW("restore_", build, nullptr, setup, finish);

// The rows ROW1 and ROW2 under the view's root, double-clicked in one go.
int navtwice(ShowHost& host, const std::vector<std::string>& f) {
    auto* view = qobject_cast<QAbstractItemView*>(probe_show_find(host, f[0]));
    if (!view || !view->model()) return SHOW_FAILED;
    for (size_t i = 1; i < 3; ++i) {
        const QModelIndex row = view->model()->index(std::stoi(f[i]), 0, view->rootIndex());
        if (!row.isValid()) return SHOW_FAILED;
        view->setCurrentIndex(row);
        Q_EMIT view->doubleClicked(row);
    }
    return SHOW_DONE;
}

// The status picture of the row at PATH ("0.1": row 1 under row 0 of the top level) told by
// the picture it is.
int status(ShowHost& host, const std::vector<std::string>& f) {
    auto* view = qobject_cast<QAbstractItemView*>(probe_show_find(host, f[0]));
    if (!view || !view->model()) return SHOW_FAILED;
    QAbstractItemModel* m = view->model();
    QModelIndex at;
    size_t from = 0;
    const std::string& path = f[1];
    while (from <= path.size()) {
        const size_t dot = path.find('.', from);
        const std::string part = path.substr(from, dot == std::string::npos ? dot : dot - from);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos)
            return SHOW_USAGE;
        at = m->index(std::stoi(part), 0, at);
        if (!at.isValid()) return SHOW_FAILED;
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    const QVariant v = m->data(at.siblingAtColumn(1), Qt::DecorationRole);
    const QImage shown = v.canConvert<QImage>() ? v.value<QImage>() : QImage();
    const char* word = "none";
    for (const char* name : {"unchanged", "modified", "unavailable"}) {
        const QImage ref = yb_gImage::reduced_image(
            QStringLiteral(":/images/cpnt_status_%1.png").arg(QLatin1String(name)), 10, 10);
        if (!shown.isNull() && shown == ref) word = name;
    }
    printf("STATUSICON\t%s\t%s\n", path.c_str(), word);
    fflush(stdout);
    return SHOW_DONE;
}

}  // namespace

PROBE_SHOW_STEP("navtwice", 3, 3, navtwice);
PROBE_SHOW_STEP("dbstatus", 2, 2, status);
