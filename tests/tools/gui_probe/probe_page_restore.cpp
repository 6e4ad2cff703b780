// gui_probe page restore_browsermain_browser --app DIR [session options] [STEP...]
// The restore browser window, built as the new-restore page builds it: no parent, hidden, named
// "restore", placed 50 pixels right of and below the requester's window. The requester is a
// recording page at backup_backupmain_newrst: every USER event it gets prints
// RESULT\t<kind>\t<list-level NAME=VALUE;...>, then per element ELEM\t<CPNT_DIR>\t<CPNT_NAME>\t
// <CPNT_TYPE> and PROPS\t<all its NAME=VALUE;...>.
// The wizard's second "Add files" is the shared step open:PATH; rows:~pgb_browser prints the
// whole model (status pictures included). Further step: "navtwice:VIEW:ROW1:ROW2" (two
// folders under the view's root double-clicked one right after the other, no event handled in
// between).
#include <QAbstractItemView>
#include <QPersistentModelIndex>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "page_paths.h"
#include "probe_page.h"
#include "probe_requester.h"
#include "probe_show.h"
#include "yb_gPage.h"
#include "yb_gRestoreWBrowser.h"

namespace {

struct RestoreState {
    QWidget* window = nullptr;  // the probe's own
    std::unique_ptr<QWidget> requester;
};

RestoreState& restore_state() {
    static RestoreState s;
    return s;
}

const char* const kRequester = page_path::newrst;

bool restore_setup(QWidget* window, const char*) {
    RestoreState& s = restore_state();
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

void restore_finish() {
    restore_state().requester.reset();
    restore_state().window = nullptr;
}

QWidget* restore_build() {
    return new yb_gRestoreWBrowser(nullptr, QStringLiteral("restore"), false);
}

PROBE_PAGE_WINDOW("restore_", restore_build, nullptr, restore_setup, restore_finish);

// The rows ROW1 and ROW2 under the view's root, double-clicked in one go.
int navtwice(ShowHost& host, const std::vector<std::string>& f) {
    auto* view = qobject_cast<QAbstractItemView*>(probe_show_find(host, f[0]));
    if (!view || !view->model()) return SHOW_FAILED;
    // Both rows are taken first: the first double click changes the view's root.
    QPersistentModelIndex rows[2];
    for (size_t i = 1; i < 3; ++i) {
        if (f[i].empty() || f[i].size() > 6 || f[i].find_first_not_of("0123456789") != f[i].npos)
            return SHOW_USAGE;
        rows[i - 1] = view->model()->index(std::stoi(f[i]), 0, view->rootIndex());
        if (!rows[i - 1].isValid()) return SHOW_FAILED;
    }
    for (const QPersistentModelIndex& row : rows) {
        if (!row.isValid()) return SHOW_FAILED;
        view->setCurrentIndex(row);
        Q_EMIT view->doubleClicked(row);
    }
    return SHOW_DONE;
}

}  // namespace

PROBE_SHOW_STEP("navtwice", 3, 3, navtwice);
