// The scan run of the scan page: its start, the walk on the worker thread "scan_thread", its
// stop and its end, and the result rows.
//
// Each scan is a ScanJob of its own: the root, the extension text, the size bounds and the
// share in percent copied when the scan starts (the worker never reads a value that the GUI
// thread may rewrite), the stop flag and the list the walk returns. The page and the worker
// share the job; the page lets it go when it has handled the end event.
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "ListingFilter.h"
#include "RootFolders.h"
#include "ScanPage.h"
#include "dv_scan.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_gGBfs.h"
#include "yb_gThreadRun.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModel.h"
#include "yb_log.h"
#include "yb_waits.h"

struct ScanJob {
    std::string root;
    std::string extensions;
    int64_t min_kb = 0;
    int64_t max_kb = 0;
    int percent = 80;
    // The walk's stop flag, read and written through std::atomic_ref.
    int stop = 0;
    // A stop asked before the walk began: the worker does not start it.
    std::atomic<bool> stop_requested{false};
    // Written by the worker, read by the GUI thread after the end event.
    yb_list* result = nullptr;
    ~ScanJob() {
        if (result) yb_list_del(result);
    }
};

namespace {

constexpr int kPercent = 80;
constexpr const char* kMachineRootPref = "KELNO_SCAN_MACHINE_ROOT";

// The jobs handed to workers not yet running, by their thread. A worker takes its own: the
// thread object exists (and may run) before the page can register the job under it.
struct Handover {
    std::mutex mutex;
    std::condition_variable ready;
    std::map<const QThread*, std::shared_ptr<ScanJob>> jobs;
};

Handover& handover() {
    static Handover h;
    return h;
}

void hand_over(const QThread* thread, std::shared_ptr<ScanJob> job) {
    Handover& h = handover();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        h.jobs[thread] = std::move(job);
    }
    h.ready.notify_all();
}

// The calling worker's job; null when the page did not register one in time.
std::shared_ptr<ScanJob> take_job() {
    Handover& h = handover();
    const QThread* self = QThread::currentThread();
    std::unique_lock<std::mutex> lock(h.mutex);
    // The page registers the job right after it made the thread: the wait is short.
    h.ready.wait_for(lock, std::chrono::seconds(YB_WAIT_SCAN_JOB), [&] { return h.jobs.count(self) > 0; });
    auto it = h.jobs.find(self);
    if (it == h.jobs.end()) return nullptr;
    std::shared_ptr<ScanJob> job = std::move(it->second);
    h.jobs.erase(it);
    return job;
}

// The function of the scan thread: the walk of the job's root with its own values.
int local_start_scan() {
    static const char* const L = "ScanPage::local_start_scan";
    YB_LOG_AS(L, 8, "Entering");
    std::shared_ptr<ScanJob> job = take_job();
    if (!job) {
        YB_BADEND_AS(L, 1);
        return 0;
    }
    if (job->stop_requested.load()) {
        YB_LOG_AS(L, 5, "Stopped before the walk began");
        return 0;
    }
    yb_list* list = get_main_dir(job->root.c_str(), job->extensions.c_str(),
                                 uint64_t(job->min_kb) * 1024, uint64_t(job->max_kb) * 1024,
                                 job->percent, &job->stop);
    job->result = list;
    YB_LOG_AS(L, 8, "Normal end (%s)", list ? "list" : "no list");
    return list ? 1 : 0;
}

// The root of the entire machine: the preference, "/" (the machine's volumes) by default.
std::string machine_root() {
    const char* pref = getpref(kMachineRootPref);
    return pref && *pref ? std::string(pref) : std::string("/");
}

}  // namespace

ScanPage::~ScanPage() {
    YB_LOG_AS("ScanPage::~ScanPage", 8, "Entering");
    // The running walk is asked to stop and its thread waited for while the page still
    // exists; its end event is dropped with the page.
    if (job_) std::atomic_ref<int>(job_->stop).store(1);
    if (job_) job_->stop_requested.store(true);
    delete scan_thread;
    scan_thread = nullptr;
    job_.reset();
    if (scan_result_) yb_list_del(scan_result_);
    delete dialog_;
}

void ScanPage::scan_display(bool running) {
    if (running) {
        pgb_browser->set_loading(tr("Scan is running, please wait ..."));
        display_running_start(tr("Scan is running, please wait ..."));
        ptb_scan->setIcon(QIcon(QStringLiteral(":images/toolbar/kelno_stop.png")));
        ptb_scan->set_text(tr("Stop running scan"));
    } else {
        pgb_browser->unset_loading();
        ptb_scan->setIcon(QIcon(QStringLiteral(":images/kelno_scan.png")));
        ptb_scan->set_text(tr("Start scan"));
    }
}

bool ScanPage::start_scan() {
    static const char* const L = "ScanPage::start_scan";
    YB_LOG_AS(L, 8, "Entering");
    bool started = false;
    char extensions[listing_filter::kExtensionMax + 1];
    std::string root;
    if (scanning()) {
        // One scan at a time: its end event has not been handled yet.
        YB_LOG_AS(L, 3, "A scan is running");
        return false;
    }
    if (!criteria.filetype_list || !criteria.extension_list) {
        YB_LOG_AS(L, 5, "File-type or extension list missing");
    } else if (!extensions_from_filter(extensions, sizeof extensions)) {
        YB_LOG_AS(L, 5, "No extension text");
    } else {
        YB_LOG_AS(L, 5, "search extension='%s'", extensions);
        bool known = true;
        switch (root_choice_) {
            case ROOT_MACHINE:
                root = machine_root();
                break;
            case ROOT_USERS: {
                QByteArray users =
                    QFileInfo(QDir::toNativeSeparators(QDir::homePath())).path().toUtf8();
                todosdir(users.data());
                root = users.constData();
                break;
            }
            case ROOT_HOME:
                root = QDir::toNativeSeparators(QDir::homePath()).toUtf8().toStdString();
                break;
            case ROOT_PATH:
                root = search_path_;
                break;
            default:
                known = false;
        }
        if (!known || root.empty() || root.size() > kPathMax) {
            YB_LOG_AS(L, 3, "No search path for root choice %d", root_choice_);
        } else {
            search_path_ = root;
            YB_LOG_AS(L, 5, "search path is '%s'", search_path_.c_str());
            // The listing filter is published for the windows that list folders; the walk
            // gets its own copy of every value.
            listing_filter::set_max_file_size(criteria.max_size);
            listing_filter::set_min_file_size(criteria.min_size);
            listing_filter::set_search_extension(extensions);
            auto job = std::make_shared<ScanJob>();
            job->root = search_path_;
            job->extensions = extensions;
            job->min_kb = criteria.min_size;
            job->max_kb = criteria.max_size;
            job->percent = kPercent;
            YB_LOG_AS(L, 5, "_percent = %d", job->percent);
            YB_LOG_AS(L, 5, "_max_file_size = %lld", static_cast<long long>(job->max_kb));
            YB_LOG_AS(L, 5, "_min_file_size = %lld", static_cast<long long>(job->min_kb));
            YB_LOG_AS(L, 5, "_search_path = '%s'", job->root.c_str());
            YB_LOG_AS(L, 5, "_search_extension = '%s'", job->extensions.c_str());
            // The previous result goes with the new scan.
            if (scan_result_) yb_list_del(scan_result_);
            scan_result_ = nullptr;
            stop_requested_ = false;
            job_ = job;
            scan_thread = new yb_gThreadRun(this, QStringLiteral("scan_thread"), 1, local_start_scan);
            hand_over(scan_thread, std::move(job));
            scan_display(true);
            started = true;
            Q_EMIT scanStarted();
        }
    }
    pgb_browser->yb_gGenericBrowser::clear();
    pgb_browser->enable(false);
    if (!started) YB_BADEND_AS(L, 5);
    return started;
}

bool ScanPage::stop_scan() {
    static const char* const L = "ScanPage::stop_scan";
    if (!scan_thread) {
        YB_BADEND_AS(L, 5);
        return false;
    }
    // Kept until the end event: a stop asked before the walk began is not lost.
    stop_requested_ = true;
    if (job_) {
        job_->stop_requested.store(true);
        std::atomic_ref<int>(job_->stop).store(1);
    }
    YB_LOG_AS(L, 5, "Stop requested");
    return true;
}

bool ScanPage::cancel_all() {
    return stop_scan();
}

bool ScanPage::thread_end(QObject* from) {
    static const char* const L = "ScanPage::thread_end";
    if (!scan_thread || from != scan_thread) {
        YB_LOG_AS(L, 5, "End of another thread");
        return true;
    }
    int result = scan_thread->result;
    yb_list* list = job_ ? std::exchange(job_->result, nullptr) : nullptr;
    job_.reset();
    if (stop_requested_) {
        // A stopped scan ends as stopped, whatever its walk returned.
        if (list) yb_list_del(list);
        list = nullptr;
        result = 0;
    }
    if (!list) result = 0;
    stop_requested_ = false;
    scan_result_ = list;
    int rows = 0;
    if (result == 0) {
        display_running_stop(tr("Failed to scan local folders"), 20);
    } else {
        display_running_stop(tr("Scanning has been completed"), 5);
        if (update_cpnt_list(scan_result_)) rows = pgb_browser->get_model()->rowCount();
        if (!is_window_visible()) {
            YB_LOG_AS(L, 5, "Hidden page, automatic update");
            pgb_browser->set_selection_all();
            save_info();
            pgb_browser->set_selection_clear();
        }
    }
    scan_display(false);
    // The finished worker goes once its run has returned.
    scan_thread->deleteLater();
    scan_thread = nullptr;
    Q_EMIT scanEnded(result, rows);
    return true;
}

bool ScanPage::update_cpnt_list(yb_list* result) {
    static const char* const L = "ScanPage::update_cpnt_list";
    YB_LOG_AS(L, 8, "Entering");
    auto fail = [this]() {
        pgb_browser->yb_gGenericBrowser::clear();
        pgb_browser->enable(false);
        YB_BADEND_AS(L, 5);
        return false;
    };
    if (!result) return fail();
    yb_list_display_with_level(result, "Root folders", 0, 5);
    const QByteArray folder = tr("File folder").toUtf8();
    for (yb_elem* e = result->phead; e; e = e->pnext) {
        const char* dirname = yb_list_getprop(e, "DIRNAME");
        if (!dirname) return fail();
        // The row's folder must fit the 2048-byte path of the rows.
        if (strlen(dirname) > kPathMax) {
            YB_LOG_AS(L, 5, "Can't find cpnt_dir");
            yb_list_displayelem_with_level(e, 0, 5);
            return fail();
        }
        if (!add_folder_stats(e, dirname, L)) return fail();
        const std::string name = yb_list_getprop(e, "CPNT_NAME");
        if (!yb_list_addprop(e, "CPNT_DISP", name.c_str()) || !yb_list_addprop(e, "CPNT_TYPE", "D") ||
            !yb_list_addprop(e, "TYPE_STR", folder.constData()))
            return fail();
    }
    if (!pgb_browser->set_root_folders(result, nullptr)) return fail();
    pgb_browser->enable(true);
    set_focus(pgb_browser);
    return true;
}
