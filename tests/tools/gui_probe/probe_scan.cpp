// gui_probe page scan_scanmain_scan --app DIR [session options] [--hidden]
//                [--criteria MAX:MIN:FILTER:CAT] [--filter-at-start EXT:MIN:MAX] [STEP...]
// The scan window built as the "My backup" page builds it: window "scan", no parent, hidden,
// placed 50 pixels right of and below the requester's window, given its pseudonym and the
// criteria record (default 0:0:7:0), then its page opened shown, or hidden with --hidden.
// The requester backup_backupmain_browse prints RESULT and ELEM lines for what it receives
// (probe_requester.h). Every scan prints SCAN\tstarted when its worker starts and
// SCAN\tended\t<result>\t<rows> when its end has been handled. --filter-at-start rewrites the
// listing filter as a browser window would, right after each scan has started.
// Steps "scan:ACTION[,ACTION...]", run in one go on the GUI thread: start (start_scan), stop
// (stop_scan), press ("ptb_scan" clicked: its own slot), close (the Close button's event),
// info (ROOT\t<choice>\t<search path>, CRITERIA\t<max>\t<min>\t<filter>\t<category>,
// LISTING\t<extensions>\t<min>\t<max>, SELECTED\t<rows>, FOCUS\t<object>, BUTTON\t<text of
// ptb_scan>\t<1 while a scan runs>).
#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <cstdio>
#include <memory>
#include <string>

#include "page_paths.h"
#include "ListingFilter.h"
#include "ScanPage.h"
#include "probe_page.h"
#include "probe_requester.h"
#include "probe_show.h"
#include "yb_gBackupWScan.h"
#include "yb_gEvent.h"
#include "yb_gGBfs.h"
#include "yb_gToolButton.h"

namespace {

struct ScanOptions {
    std::string criteria = "0:0:7:0";
    bool hidden = false;
    bool filter_at_start = false;
    std::string filter_ext;
    int64_t filter_min = 0, filter_max = 0;
};

ScanOptions& scan_opts() {
    static ScanOptions o;
    return o;
}

std::unique_ptr<QWidget>& requester() {
    static std::unique_ptr<QWidget> r;
    return r;
}

// EXT:MIN:MAX.
bool parse_filter(const std::string& text, ScanOptions* o) {
    const size_t a = text.find(':');
    const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return false;
    char* end = nullptr;
    const std::string min = text.substr(a + 1, b - a - 1), max = text.substr(b + 1);
    o->filter_min = strtoll(min.c_str(), &end, 10);
    if (min.empty() || *end) return false;
    o->filter_max = strtoll(max.c_str(), &end, 10);
    if (max.empty() || *end) return false;
    o->filter_ext = text.substr(0, a);
    o->filter_at_start = true;
    return true;
}

int scan_option(int argc, char** argv, int i) {
    const std::string a = argv[i];
    const bool has = i + 1 < argc;
    if (a == "--hidden") {
        scan_opts().hidden = true;
        return 1;
    }
    if (a == "--criteria") {
        if (!has) return -1;
        scan_opts().criteria = argv[i + 1];
        return 2;
    }
    if (a == "--filter-at-start") {
        if (!has || !parse_filter(argv[i + 1], &scan_opts())) return -1;
        return 2;
    }
    return 0;
}

bool scan_setup(QWidget* window, const char* path) {
    auto* scan = qobject_cast<yb_gBackupWScan*>(window);
    auto* page = scan ? scan->findChild<ScanPage*>(QString::fromLatin1(path)) : nullptr;
    requester().reset(probe_requester_build(page_path::browse));
    yb_gPage* asker = probe_requester_page(requester().get());
    if (!page || !asker) return false;
    QObject::connect(page, &ScanPage::scanStarted, page, [] {
        printf("SCAN\tstarted\n");
        fflush(stdout);
        if (scan_opts().filter_at_start) {
            listing_filter::set_search_extension(scan_opts().filter_ext.c_str());
            listing_filter::set_min_file_size(scan_opts().filter_min);
            listing_filter::set_max_file_size(scan_opts().filter_max);
        }
    });
    QObject::connect(page, &ScanPage::scanEnded, page, [](int result, int rows) {
        printf("SCAN\tended\t%d\t%d\n", result, rows);
        fflush(stdout);
    });
    // What the "My backup" page does before it opens the scan page.
    requester()->show();
    asker->move_rightdown_window(window);
    scan->set_window_pseudo(asker->window_pseudo());
    ProbeList record = probe_criteria_record(scan_opts().criteria);
    if (!record) return false;
    scan->set_criteria(record->phead);
    return true;
}

void scan_finish() {
    requester().reset();
}

bool hidden() {
    return scan_opts().hidden;
}

PROBE_PAGE_WINDOW(
    "scan_",
    [] {
        return static_cast<QWidget*>(new yb_gBackupWScan(nullptr, QStringLiteral("scan"), false));
    },
    scan_option, scan_setup, scan_finish, hidden);

void info(ScanPage* page) {
    printf("ROOT\t%d\t%s\n", page->root_choice(), page->search_path().c_str());
    const FileCriteria& c = page->criteria;
    printf("CRITERIA\t%lld\t%lld\t%u\t%u\n", static_cast<long long>(c.max_size),
           static_cast<long long>(c.min_size), c.filter, c.category);
    const listing_filter::Values f = listing_filter::get();
    printf("LISTING\t%s\t%lld\t%lld\n", f.extensions.c_str(), static_cast<long long>(f.min_kb),
           static_cast<long long>(f.max_kb));
    int selected = 0;
    for (auto* view : page->pgb_browser->findChildren<QAbstractItemView*>())
        if (view->selectionModel())
            selected = std::max(selected, int(view->selectionModel()->selectedRows().size()));
    printf("SELECTED\t%d\n", selected);
    QWidget* focus = page->window()->focusWidget();
    printf("FOCUS\t%s\n", focus ? focus->objectName().toUtf8().constData() : "-");
    printf("BUTTON\t%s\t%d\n", page->ptb_scan->text().toUtf8().constData(), page->scanning() ? 1 : 0);
}

int scan_step(QWidget* widget, const QString& fields, bool bare) {
    auto* page = qobject_cast<ScanPage*>(widget);
    if (!page) return SHOW_FAILED;
    if (bare || fields.isEmpty()) return SHOW_USAGE;
    for (const QString& action : fields.split(QLatin1Char(','))) {
        if (action == QLatin1String("start"))
            page->start_scan();
        else if (action == QLatin1String("stop"))
            page->stop_scan();
        else if (action == QLatin1String("press"))
            page->ptb_scan->click();
        else if (action == QLatin1String("close"))
            page->gui_event(page, PAGE_BT_CLOSE, nullptr);
        else if (action == QLatin1String("info"))
            info(page);
        else
            return SHOW_USAGE;
    }
    fflush(stdout);
    return SHOW_DONE;
}

}  // namespace

PROBE_PAGE_STEP("scan", scan_step);
