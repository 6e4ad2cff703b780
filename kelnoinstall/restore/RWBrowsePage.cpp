// The restore page's construction, panels, requests and the display of their data; its event
// table and the abort of a job are in RWBrowsePage_event.cpp.
#include "RWBrowsePage.h"

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "page_head.h"
#include "page_request.h"
#include "remove_panel.h"
#include "yb_gDateTime.h"
#include "yb_gAction.h"
#include "yb_gBlockFrame.h"
#include "yb_gBold.h"
#include "yb_gDorv.h"
#include "yb_gFile.h"
#include "yb_gInfoZone.h"
#include "yb_gItalic.h"
#include "yb_gLabel.h"
#include "yb_gPanel.h"
#include "yb_gProgressBar.h"
#include "yb_gSelBox.h"
#include "yb_gServiceBar.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gViewList.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_netio.h"
#include "gui_states.h"

namespace {


// A decimal value of a job's record; a text that is not one whole decimal number reads as 0.
// False only when the property is missing.
bool read_number(yb_elem* e, const char* name, int64_t* out) {
    // A null element counts as a missing property, so a caller may pass the head of an empty list.
    // On false, *out keeps the value the caller gave it.
    const char* text = e ? yb_list_getprop(e, name) : nullptr;
    if (!text) {
        YB_LOG_AS("RWBrowsePage", 3, "Can't get %s", name);
        return false;
    }
    char* end = nullptr;
    // strtoll reports an overflow through errno and never clears it, so an ERANGE left by an
    // earlier call would turn a good number into 0. Of the malformed texts, "12x" stops with end
    // at the x and "" leaves end at text; both give 0.
    errno = 0;
    const long long n = strtoll(text, &end, 10);
    *out = end != text && !*end && errno == 0 ? int64_t(n) : 0;
    return true;
}

// The label shows the property as sent (UTF-8); false when it is missing.
bool show_text(QLabel* label, yb_elem* e, const char* name) {
    // Unlike read_number this needs a non-null element; init_info_panel checks it before the first
    // call. When the property is missing the label keeps its previous text.
    const char* text = yb_list_getprop(e, name);
    if (!text) {
        YB_LOG_AS("RWBrowsePage", 3, "Can't get %s", name);
        return false;
    }
    label->setText(QString::fromUtf8(text));
    return true;
}

// How often the information of a running job is asked again.
constexpr int kInfoRefreshMs = 2000;

// A number outside the four states still gets a word, so one job with an unexpected status does
// not stop the display of the others.
QString status_word(int64_t status) {
    if (status == RESTORE_JOB_QUEUED || status == RESTORE_JOB_HANDED)
        return RWBrowsePage::tr("Pending");
    if (status == RESTORE_JOB_RUNNING) return RWBrowsePage::tr("Running");
    if (status == RESTORE_JOB_DONE) return RWBrowsePage::tr("Done");
    return RWBrowsePage::tr("Unknown");
}

// done x 100 / total, truncated, in 64 bits (counts of files beyond 21 million overflow a
// 32-bit product); a total of 0 is complete (100) only for a job that has ended, and 0 for one
// that waits or runs (nothing counted yet is no finished work); kept within the bar's range
// 0..100 (a product beyond 64 bits counts as complete).
int percent(int64_t done, int64_t total, bool ended) {
    // Tested first because total is the divisor below.
    if (total == 0) return ended ? 100 : 0;
    // The limit is compared by division, before the product is formed: overflow of a signed
    // multiplication is undefined and could not be detected afterwards.
    if (done > INT64_MAX / 100 || done < INT64_MIN / 100) return 100;
    // 1 of 3 gives 100 / 3 = 33, and 199 of 200 gives 99, so a positive total reaches 100 only
    // when done reaches it. 5 of 4 gives 125, which the clamp brings back to 100.
    return int(std::clamp<int64_t>(done * 100 / total, 0, 100));
}

QString date_text(int64_t seconds) {
    return yb_gDateTime::interface_date(qint64(seconds));
}

yb_gLabel* caption(QWidget* parent, const char* name, const QString& text, bool enabled) {
    auto* label = new yb_gLabel(parent, QString::fromLatin1(name), text);
    label->setEnabled(enabled);
    return label;
}

}  // namespace

RWBrowsePage::RWBrowsePage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    static const char* const kName = "RWBrowsePage::RWBrowsePage";
    YB_LOG_AS(kName, 8, "Entering");
    // page_head fills psb_info, piz_info and the two toolbar buttons through the addresses given
    // here, so nothing below may move above this call.
    psb_selbox = page_head(this, &psb_info, &piz_info, {tr("My backup"), tr("Restore my data"), 2},
                           {{&ptb_refresh, "ptb_refresh", ":images/toolbar/kelno_refresh.png", tr("Refresh")},
                            {&ptb_new, "ptb_new", ":images/kelno_restore.png", tr("New restore")}});

    lay_out_head(psb_info, piz_info, psb_selbox);
    setButtons();

    // The panels are built before connect_clicks, which dereferences the buttons they create:
    // ptb_i_close from the information panel, ptb_r_save and ptb_r_cancel from the remove panel.
    create_default_panel();
    create_info_panel();
    create_remove_panel();
    connect_clicks();
    display_default_panel();
    // Set only after display_default_panel, which reads it; set earlier, merely building the page
    // would change the window's title.
    built = true;
    YB_LOG_AS(kName, 8, "Normal end");
}

RWBrowsePage::~RWBrowsePage() {
    YB_LOG_AS("RWBrowsePage::~RWBrowsePage", 8, "Entering");
    release_focus();
    release_menus(pvl_cpnts, {&job_menu});
    delete psb_selbox;
    psb_selbox = nullptr;
    // These lists and the copied element are plain structures, not Qt children, so destroying the
    // page's widgets would not free them.
    release_lists({&job_list, &job_info}, {&current_job});
}

// The columns are found by property name. JOBNAME is shown as received, while STATUS_STR and
// START_TIME_STR are written by update_restore_list just before it hands the list to the view; a
// name changed here must change there too.
bool RWBrowsePage::create_default_panel() {
    const QStringList props{QStringLiteral("JOBNAME"), QStringLiteral("STATUS_STR"),
                            QStringLiteral("START_TIME_STR")};
    const QStringList headers{tr("Restore name"), QStringLiteral("Status"),
                              QStringLiteral("Start time")};
    pvl_cpnts = new yb_gViewList(this, QStringLiteral("pvl_cpnts"), props, headers, 2);
    job_menu = new QMenu(this);
    pac_remove = new yb_gAction(this, QStringLiteral("pac_remove"), tr("Abort"), QIcon());
    pac_remove->setStatusTip(tr("Remove selected files"));
    job_menu->addAction(pac_remove);
    pac_info = new yb_gAction(this, QStringLiteral("pac_info"), tr("Information"), QIcon());
    pac_info->setStatusTip(tr("Information"));
    job_menu->addAction(pac_info);
    pvl_cpnts->set_resize_mode({QHeaderView::Stretch, QHeaderView::ResizeToContents});
    pvl_cpnts->set_default_message(tr("Empty restoration list"));
    pvl_cpnts->menu_event = true;
    return true;
}

// Builds the panel once with empty values; init_info_panel fills them for each reply. The members
// kept are the widgets that change, while the captions stay local because nothing touches them
// again.
bool RWBrowsePage::create_info_panel() {
    ptb_i_close = new yb_gToolButton(this, QStringLiteral("ptb_i_close"), QString(), tr("Close"));
    // A child widget that is not hidden explicitly appears together with its parent. The button
    // stays out of sight until display_done_panel passes it to show_panel.
    ptb_i_close->hide();
    pdf_i_info = new yb_gBlockFrame(this, QStringLiteral("pdf_i_info"));
    QWidget* f = pdf_i_info;
    yb_gLabel* job = caption(f, "name", tr("Job"), true);
    yb_gLabel* is = caption(f, "is", tr("is"), true);
    yb_gLabel* start = caption(f, "start", tr("Start time:"), false);
    yb_gLabel* completed = caption(f, "completed", tr("Completed:"), false);
    yb_gLabel* files = caption(f, "files", tr("Restored files:"), false);
    yb_gLabel* errors = caption(f, "errors", tr("Errors:"), false);
    yb_gLabel* volume = caption(f, "volume", tr("Restored volume:"), false);
    yb_gLabel* speed = caption(f, "speed", tr("Average speed:"), false);
    pl_i_name = new yb_gBold(f, QStringLiteral("pl_i_name"), QString());
    pl_i_status = new yb_gBold(f, QStringLiteral("pl_i_status"), QString());
    pl_i_start = new yb_gLabel(f, QStringLiteral("pl_i_start"), QString());
    pl_i_completed = new yb_gLabel(f, QStringLiteral("pl_i_completed"), QString());
    pl_i_errors = new yb_gLabel(f, QStringLiteral("pl_i_errors"), QString());
    pl_i_speed = new yb_gLabel(f, QStringLiteral("pl_i_speed"), QString());
    pl_i_files = new yb_gLabel(f, QStringLiteral("pl_i_files"), QString());
    pl_i_volume = new yb_gLabel(f, QStringLiteral("pl_i_volume"), QString());
    // Names and texts of the server are shown as they are, never as markup.
    for (QLabel* l : {static_cast<QLabel*>(pl_i_name), static_cast<QLabel*>(pl_i_status),
                      static_cast<QLabel*>(pl_i_start), static_cast<QLabel*>(pl_i_completed),
                      static_cast<QLabel*>(pl_i_errors), static_cast<QLabel*>(pl_i_speed),
                      static_cast<QLabel*>(pl_i_files), static_cast<QLabel*>(pl_i_volume)})
        l->setTextFormat(Qt::PlainText);
    // The range 0 to 100 of both bars is the range that percent() guarantees.
    ppr_files = new yb_gProgressBar(f, QStringLiteral("ppr_files"), 0, 100);
    ppr_volume = new yb_gProgressBar(f, QStringLiteral("ppr_volume"), 0, 100);
    for (yb_gProgressBar* bar : {ppr_files, ppr_volume}) {
        // Equal minimum and maximum widths fix the bar at 150 pixels, so the files and volume rows
        // stay aligned whatever the texts beside them.
        bar->setMinimumWidth(150);
        bar->setMaximumWidth(150);
        bar->setMaximumHeight(15);
        bar->setTextVisible(true);
    }

    // Given the frame as parent, the grid installs itself as its layout. The row layouts below are
    // created without parent and get one when addLayout takes them.
    auto* grid = new QGridLayout(f);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setVerticalSpacing(15);
    grid->setHorizontalSpacing(30);
    auto* sentence = new QHBoxLayout;
    sentence->setSpacing(10);
    sentence->addWidget(job);
    sentence->addWidget(pl_i_name);
    sentence->addWidget(is);
    sentence->addWidget(pl_i_status);
    sentence->addStretch(10);
    // A column span of -1 reaches the last column, so a long job name does not widen the caption
    // column of the rows below.
    grid->addLayout(sentence, 0, 0, 1, -1);
    grid->addWidget(start, 1, 0);
    grid->addWidget(pl_i_start, 1, 1);
    grid->addWidget(completed, 2, 0);
    grid->addWidget(pl_i_completed, 2, 1);
    auto* file_row = new QHBoxLayout;
    file_row->setSpacing(10);
    file_row->addWidget(ppr_files);
    file_row->addWidget(pl_i_files);
    file_row->addStretch(10);
    grid->addWidget(files, 3, 0);
    grid->addLayout(file_row, 3, 1, 1, -1);
    auto* volume_row = new QHBoxLayout;
    volume_row->setSpacing(10);
    volume_row->addWidget(ppr_volume);
    volume_row->addWidget(pl_i_volume);
    volume_row->addStretch(10);
    grid->addWidget(volume, 4, 0);
    grid->addLayout(volume_row, 4, 1, 1, -1);
    grid->addWidget(speed, 5, 0);
    grid->addWidget(pl_i_speed, 5, 1);
    grid->addWidget(errors, 5, 2);
    grid->addWidget(pl_i_errors, 5, 3);
    // Row 6 and column 4 hold no widget: the fields use rows 0 to 5 and columns 0 to 3. Their
    // stretch absorbs the spare room and keeps the fields at the top left; a field added there
    // needs these indexes moved.
    grid->setRowStretch(6, 10);
    grid->setColumnStretch(4, 10);

    pp_info = new yb_gPanel(this, QStringLiteral("pp_info"), true);
    pp_info->hide();
    auto* box = new QVBoxLayout;
    box->setContentsMargins(50, 20, 50, 10);
    box->addWidget(pdf_i_info, 0);
    box->addStretch(2);
    pp_info->add_layout(box);
    return true;
}

// The panel's texts are fixed, so one instance serves every job; the job's name appears in the
// window title set by display_remove_panel. The two buttons are kept for connect_clicks, which
// gives them their actions.
bool RWBrowsePage::create_remove_panel() {
    const RemovePanel p = make_remove_panel(this, tr("Abort the restore"), tr("Cancel"), QString(),
                                            tr("You're going to abort the restoration job."),
                                            QString(), QString(), true);
    pp_remove = p.panel;
    ptb_r_save = p.save;
    ptb_r_cancel = p.cancel;
    return true;
}

// The common way back to the list, used at construction, at each opening, by Close and Cancel and
// after an abort. It undoes what the other panels set up: the refresh timer and the window mask.
bool RWBrowsePage::display_default_panel() {
    // This ends the polling of the job shown. A refresh already sent may still be answered, but
    // on_reply drops it once the information panel is no longer the central widget.
    if (info_timer) info_timer->stop();
    unset_window_mask();
    // Built with the window, the page leaves its title alone until it is opened.
    if (built) set_window_title(tr("Existing restore job"));
    if (!pvl_cpnts) create_default_panel();
    psb_selbox->set_central_widget(pvl_cpnts);
    psb_selbox->buttonbar_show(false);
    psb_selbox->toolbar_enable(true);
    set_focus(pvl_cpnts);
    return true;
}

// Runs after each accepted information reply, through update_restore_info, and decides whether
// another request follows. If a property is missing the panel stays shown, the result is false and
// the polling stops.
bool RWBrowsePage::display_done_panel() {
    if (!pp_info) create_info_panel();
    // A refresh of the panel already shown only updates its fields.
    if (psb_selbox->central != pp_info) psb_selbox->show_panel(pp_info, {ptb_i_close});
    const bool ok = init_info_panel();
    // A job not yet ended is asked again a moment later.
    yb_elem* e = job_info ? job_info->phead : nullptr;
    int64_t status = 0, end = 0;
    // The opposite of job_ended, but it also requires that both properties could be read. A job
    // still waiting with END_TIME 0 therefore counts as running, and the panel follows it from
    // pending to done.
    const bool running = ok && read_number(e, "STATUS", &status) &&
                         status != RESTORE_JOB_DONE &&
                         read_number(e, "END_TIME", &end) && end == 0;
    if (running) {
        // Created for the first running job and reused afterwards. It fires once and is armed
        // again only here, when a reply has been shown, so a slow daemon does not accumulate
        // requests.
        if (!info_timer) {
            info_timer = new QTimer(this);
            info_timer->setSingleShot(true);
            info_timer->setInterval(kInfoRefreshMs);
            connect(info_timer, &QTimer::timeout, this, [this] {
                // Nothing is sent when the user has left the panel or a request is still pending;
                // in the second case the pending reply, once accepted, arms the timer again.
                if (psb_selbox->central != pp_info || info_request) return;
                // Tells on_reply that this request came from the timer, so that its success is not
                // announced every two seconds.
                info_refreshing = true;
                info_request = send("serv_transmaster", "JOB_GETINFO_MORE", &info_jobid, YB_UINT4);
            });
        }
        info_timer->start();
    } else if (info_timer) {
        info_timer->stop();
    }
    return ok;
}

// The constructor has already built every panel, so the first opening needs nothing beyond
// init_page.
bool RWBrowsePage::first_init_page() {
    YB_LOG_AS("RWBrowsePage::first_init_page", 8, "Entering");
    return true;
}

// Runs at each opening and again when the group changes. It forgets the pending requests, asks for
// a new job list and returns to the list view, whichever panel was shown before.
bool RWBrowsePage::init_page() {
    YB_LOG_AS("RWBrowsePage::init_page", 8, "Entering");
    // The replies of requests sent for another opening or another group are not waited for.
    info_request = nullptr;
    cancel_request = nullptr;
    if (!job_list)
        job_list = yb_list_newlist();
    else
        yb_list_raz(job_list);
    // This replaces list_request, with null if nothing could be sent, so an older list reply is no
    // longer recognised and the pointer needs no reset above.
    load_restore_list();
    display_default_panel();
    piz_info->reset();
    psb_info->select_service(SERVICE_BACKUP);
    return true;
}

// Common path of the page's requests, each with a single argument. The type must match what value
// points to: YB_UINT4 with a uint32_t, YB_INT4 with an int32_t. Null means that no reply will
// come; otherwise the caller stores the pointer, by which on_reply recognises the answer.
yb_gTra* RWBrowsePage::send(const char* service, const char* trans, void* value, int type) {
    // The credentials go only to a group daemon whose certificate the TLS layer can check by
    // its id.
    if (!yb_gDorv::get_grpd_hostid()) {
        YB_LOG_AS("RWBrowsePage::send", 3, "Connection error");
        return nullptr;
    }
    void* values[1] = {value};
    int types[1] = {type};
    return page_group_request(this, service, trans, 1, 1, values, types);
}

// Empties the view and the old list at once, then waits: the rows appear when on_reply passes the
// answer to update_restore_list.
bool RWBrowsePage::load_restore_list() {
    pvl_cpnts->clear();
    pvl_cpnts->set_loading(tr("Loading restore jobs ..."));
    if (job_list) yb_list_raz(job_list);
    int32_t kind = 2;
    list_request = send("serv_transmaster", "JOB_LIST", &kind, YB_INT4);
    // Without a request there is no reply to end the loading state, which on_reply otherwise does.
    if (!list_request) pvl_cpnts->unset_loading();
    return list_request != nullptr;
}

// Takes ownership of a non-null list, even when it returns false. The view is updated only after
// every job has been read, so one job without STATUS or START_TIME leaves it empty, as
// load_restore_list made it.
bool RWBrowsePage::update_restore_list(yb_list* list) {
    static const char* const kName = "RWBrowsePage::update_restore_list";
    if (!list) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    yb_list_display_with_level(list, "JOB LIST:", 0, 8);
    // The list passed in must not be job_list itself, or it would be freed here and used below.
    // on_reply meets this by passing a list just taken out of a reply.
    if (job_list) yb_list_del(job_list);
    job_list = list;
    if (!list->phead)
        pvl_cpnts->set_default_message(
            tr("You don't have any running restore in this group. You can only restore files "
               "backed up in this group"));
    // The display texts go under names of their own, so STATUS and START_TIME keep the numbers as
    // sent. An empty list skips the loop and still reaches the view.
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        int64_t status = 0, start = 0;
        if (!read_number(e, "STATUS", &status)) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        yb_list_modprop(e, "STATUS_STR", status_word(status).toUtf8().constData());
        if (!read_number(e, "START_TIME", &start)) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        yb_list_modprop(e, "START_TIME_STR", date_text(start).toUtf8().constData());
    }
    if (!pvl_cpnts->update(list, nullptr, nullptr)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    return true;
}

// Accepts a null job, so callers can pass the view's current element without a test. *id is
// written only on success.
bool RWBrowsePage::job_id(yb_elem* job, uint32_t* id) {
    const char* text = job ? yb_list_getprop(job, "JOBID") : nullptr;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = text ? strtoull(text, &end, 10) : 0;
    // 4294967295 passes and 4294967296 is refused instead of being cut to 0, which would name
    // another job. The sign is tested because strtoull accepts and negates it:
    // "-18446744073709551615" would come back as 1.
    if (!text || end == text || *end || errno || n > 0xffffffffULL || text[0] == '-') return false;
    *id = uint32_t(n);
    return true;
}

// Asks for the details of one job; the panel opens only when the reply arrives. A null job, as
// gui_event passes for an unusable argument, is refused by job_id.
bool RWBrowsePage::info(yb_elem* job) {
    static const char* const kName = "RWBrowsePage::info";
    uint32_t id = 0;
    if (!job_id(job, &id)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // A tick left from the job shown before must not fall between the lines below. The id is kept
    // in info_jobid for the refreshes, since the view's row may be gone by then.
    if (info_timer) info_timer->stop();
    info_jobid = id;
    info_refreshing = false;
    // Replaces a request still pending, whose reply on_reply then rejects, so of two jobs chosen
    // quickly only the last is shown.
    info_request = send("serv_transmaster", "JOB_GETINFO_MORE", &id, YB_UINT4);
    return info_request != nullptr;
}

// Takes ownership of a non-null list, as update_restore_list does; the list must be a different
// one from job_info.
bool RWBrowsePage::update_restore_info(yb_list* list) {
    if (!list) {
        YB_BADEND_AS("RWBrowsePage::update_restore_info", 3);
        return false;
    }
    yb_list_display_with_level(list, "JOB LIST:", 0, 8);
    if (job_info) yb_list_del(job_info);
    job_info = list;
    return display_done_panel();
}

// Fills the fields in order and stops at the first missing property, so after false the later
// fields still show their previous values. Callers must have set job_info; a list without any
// element is refused.
bool RWBrowsePage::init_info_panel() {
    yb_elem* e = job_info ? job_info->phead : nullptr;
    if (!e) {
        YB_BADEND_AS("RWBrowsePage::init_info_panel", 3);
        return false;
    }
    if (!show_text(pl_i_name, e, "JOBNAME")) return false;
    int64_t status = 0, start = 0, end = 0;
    if (!read_number(e, "STATUS", &status)) return false;
    pl_i_status->setText(status_word(status));
    if (!read_number(e, "START_TIME", &start)) return false;
    pl_i_start->setText(date_text(start));
    if (!read_number(e, "END_TIME", &end)) return false;
    // An END_TIME of 0 marks a job that has not ended, as in job_ended, so it is not formatted as
    // a date.
    pl_i_completed->setText(end == 0 ? tr("n/a") : date_text(end));
    if (!show_text(pl_i_errors, e, "NBERRORS") || !show_text(pl_i_speed, e, "AVERAGESPEED"))
        return false;
    return update_progressbar_files() && update_progressbar_volume();
}

// With DONEFILE 50 and TOTALFILE 200 the label reads "50 / 200" and the bar stands at 25. Both
// numbers are read before either widget changes, so the two always agree.
bool RWBrowsePage::update_progressbar_files() {
    yb_elem* e = job_info ? job_info->phead : nullptr;
    int64_t total = 0, done = 0;
    if (!read_number(e, "TOTALFILE", &total) || !read_number(e, "DONEFILE", &done)) return false;
    pl_i_files->setText(QStringLiteral("%1 / %2").arg(done).arg(total));
    ppr_files->setValue(percent(done, total, job_ended()));
    return true;
}

// Same method as for the files, but the label shows formatted sizes while the bar is computed from
// the raw numbers, so the rounding of the texts does not affect it.
bool RWBrowsePage::update_progressbar_volume() {
    yb_elem* e = job_info ? job_info->phead : nullptr;
    int64_t total = 0, done = 0;
    if (!read_number(e, "TOTALVOLUME", &total) || !read_number(e, "DONEVOLUME", &done))
        return false;
    const QString total_text = yb_gFile::size2string(total);
    pl_i_volume->setText(done == 0 ? QStringLiteral(" 0 / ") + total_text
                                   : yb_gFile::size2string(done) + QStringLiteral(" / ") +
                                         total_text);
    ppr_volume->setValue(percent(done, total, job_ended()));
    return true;
}

// Either sign is enough: an end time also covers a job that stopped with a status other than done.
// Without job information the answer is false, and percent() then shows an empty total as 0.
bool RWBrowsePage::job_ended() const {
    yb_elem* e = job_info ? job_info->phead : nullptr;
    int64_t status = 0, end = 0;
    return e && ((read_number(e, "STATUS", &status) && status == RESTORE_JOB_DONE) ||
                 (read_number(e, "END_TIME", &end) && end != 0));
}

bool RWBrowsePage::lock_screen() {
    locked = 1;
    update_actions();
    return true;
}

bool RWBrowsePage::unlock_screen() {
    locked = 0;
    update_actions();
    return true;
}

// Sets both controls from the state instead of toggling them, so locking or unlocking twice does
// no harm.
void RWBrowsePage::update_actions() {
    ptb_new->enable(!locked);
    pvl_cpnts->enable(!locked);
}
