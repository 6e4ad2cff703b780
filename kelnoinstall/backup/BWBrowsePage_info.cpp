// The "My backup" page: the backup's information from the group daemon, the group's storage
// space, the progress bars and the journal.
#include <sys/stat.h>

#include <QDate>
#include <QDateTime>
#include <QStackedWidget>
#include <QTime>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BWBrowsePage.h"
#include "number_text.h"
#include "page_reply.h"
#include "yb_convert.h"
#include "yb_file.h"
#include "yb_gDateTime.h"
#include "yb_gDorv.h"
#include "yb_gFile.h"
#include "yb_gLabel.h"
#include "yb_gMaskedPanel.h"
#include "yb_gProgressBar.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gViewListFS.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"

namespace {

// Reads an unsigned decimal number and leaves the output untouched on failure, so that callers can
// keep a previous value. Digits followed by other text are accepted: "12 KB" gives 12. The leading
// minus is refused because strtoull would wrap it, turning "-1" into the largest 64-bit value.
bool read_u64(const char* text, uint64_t* out) {
    if (!text || *text == '-') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a failure here.
    errno = 0;
    const unsigned long long n = strtoull(text, &end, 10);
    if (end == text || errno) return false;
    *out = n;
    return true;
}

// The 64-bit read comes first so that a value such as 4294967296 is refused instead of being cut
// down to 0.
bool read_u32(const char* text, uint32_t* out) {
    uint64_t v = 0;
    if (!read_u64(text, &v) || v > 0xffffffffULL) return false;
    *out = uint32_t(v);
    return true;
}

// done x 100 / total in 64 bits, kept within the bar's range; no total is 0 %, not full.
int percent(int64_t done, int64_t total) {
    if (total <= 0) return 0;
    // The division drops the fraction: 3 of 8 gives 300 / 8 = 37, and 999 of 1000 gives 99. The
    // bar therefore reads 100 only once done has reached the total.
    const int64_t p = done * 100 / total;
    return p < 0 ? 0 : p > 100 ? 100 : int(p);
}

// Gives 0 for a missing property. A caller that must tell a missing count from a real zero also
// tests the property itself, as update_task_state does with DONEFILE.
int64_t lprop_i64(yb_list* list, const char* name) {
    int64_t v = 0;
    text_prefix_i64(yb_list_getlprop(list, name), &v);
    return v;
}

}  // namespace

// Builds a schedule of two days a week at the given time: the day of the week and the one two days
// later. Qt numbers days from 1 for Monday to 7 for Sunday. On Saturday, 6, the second day is (6 +
// 1) % 7 + 1 = 1, Monday, so 15:53 gives "H15:53D6,1".
QString bwbrowse_default_schedule(const QDateTime& when) {
    const int today = when.date().dayOfWeek();
    const int later = (today + 1) % 7 + 1;
    return QStringLiteral("H%1D%2,%3")
        .arg(when.time().toString(QStringLiteral("HH:mm")))
        .arg(today)
        .arg(later);
}

// Turns a stored schedule into text for the information zone. Without the days flag only the time
// is shown.
QString bwbrowse_schedule_text(const char* periodicity) {
    if (!periodicity) return QStringLiteral("n/a");
    yb_periodicity p{};
    yb_convert_strtoperiodicity(periodicity, &p);
    // The parsed time string is not needed: the text is built from the hour and minute numbers,
    // and p.time is not read again.
    yb_free(p.time);
    // The names are only marked for translation here and translated when used, so a static table
    // still follows the current language. The order must match p.day, whose index 0 is Monday.
    static const char* const kDays[] = {QT_TRANSLATE_NOOP("BWBrowsePage", "Monday"),
                                        QT_TRANSLATE_NOOP("BWBrowsePage", "Tuesday"),
                                        QT_TRANSLATE_NOOP("BWBrowsePage", "Wednesday"),
                                        QT_TRANSLATE_NOOP("BWBrowsePage", "Thursday"),
                                        QT_TRANSLATE_NOOP("BWBrowsePage", "Friday"),
                                        QT_TRANSLATE_NOOP("BWBrowsePage", "Saturday"),
                                        QT_TRANSLATE_NOOP("BWBrowsePage", "Sunday")};
    // "Wednesday, Friday, 15h53": the days, then the time, one blank after each comma.
    QStringList parts;
    if (p.flag & YB_PERIOD_DAYS)
        for (int d = 0; d < 7; ++d)
            if (p.day[d]) parts << BWBrowsePage::tr(kDays[d]);
    // The minute is padded to two digits, the hour is not: 9 and 5 give "9h05".
    parts << QStringLiteral("%1h%2").arg(p.hour).arg(p.minute, 2, 10, QLatin1Char('0'));
    return parts.join(QStringLiteral(", "));
}

// Writes the retention as a count and a unit, for example "2 weeks from the last backup". A null
// retention gives "n/a" and true, while one with no known unit gives "n/a" and false. If several
// flags are set, the shortest unit wins, since they are tested from day to year.
bool bwbrowse_retention_text(const char* retention, QString* out) {
    if (!retention) {
        *out = QStringLiteral("n/a");
        return true;
    }
    yb_retention r{};
    yb_convert_strtoretention(retention, &r);
    int count = 0;
    QString unit;
    if (r.flag & YB_RETENTION_DAY) {
        count = r.day;
        unit = count == 1 ? BWBrowsePage::tr("day") : BWBrowsePage::tr("days");
    } else if (r.flag & YB_RETENTION_WEEK) {
        count = r.week;
        unit = count == 1 ? BWBrowsePage::tr("week") : BWBrowsePage::tr("weeks");
    } else if (r.flag & YB_RETENTION_MONTH) {
        count = r.month;
        unit = count == 1 ? BWBrowsePage::tr("month") : BWBrowsePage::tr("months");
    } else if (r.flag & YB_RETENTION_YEAR) {
        count = r.year;
        unit = count == 1 ? BWBrowsePage::tr("year") : BWBrowsePage::tr("years");
    } else {
        *out = QStringLiteral("n/a");
        return false;
    }
    *out = QStringLiteral("%1 %2").arg(count).arg(unit) + BWBrowsePage::tr(" from the last backup");
    return true;
}

// Starts a full reload: the list is emptied and shows its loading text until on_reply receives the
// answer to this request. Overwriting tra_server_info makes the answer to any earlier load a
// stranger to on_reply, so only the latest one fills the page.
void BWBrowsePage::load_server_info() {
    pvl_cpnts->clear();
    pvl_cpnts->set_loading(tr("Loading backup content, please wait ..."));
    if (backup_info) yb_list_raz(backup_info);
    tra_server_info = post_backup_getinfo();
}

// Sends the request behind both the full load and the status poll. The caller's choice of member,
// tra_server_info or tra_status, decides whether on_reply rebuilds the page or only refreshes the
// task's figures.
yb_gTra* BWBrowsePage::post_backup_getinfo() {
    uint32_t host = yb_gDorv::get_hostid();
    uint32_t group = yb_gDorv::get_groupid();
    // A writable array, because the values are passed as void pointers and a string literal would
    // not convert to one.
    char name[] = "internal_multimedia";
    void* values[3] = {&host, &group, name};
    int types[3] = {YB_UINT4, YB_UINT4, YB_PCHAR};
    return post_request("BKP_INT_GETINFO", 3, values, types);
}

bool BWBrowsePage::load_storagegroup_info() {
    uint32_t user = yb_gDorv::get_userid();
    uint32_t group = yb_gDorv::get_groupid();
    uint32_t host = yb_gDorv::get_hostid();
    void* values[3] = {&user, &group, &host};
    int types[3] = {YB_UINT4, YB_UINT4, YB_UINT4};
    tra_storage_group = post_request("STORAGE_GROUP_GETINFO", 3, values, types);
    return true;
}

// An action id of 0 means that no task is known, so there is no journal to ask for and false is
// returned.
bool BWBrowsePage::load_backup_journal() {
    if (!action_id) return false;
    uint32_t host = yb_gDorv::get_hostid();
    uint32_t group = yb_gDorv::get_groupid();
    uint32_t action = action_id;
    void* values[3] = {&host, &group, &action};
    int types[3] = {YB_UINT4, YB_UINT4, YB_UINT4};
    tra_journal = post_request("BKP_JOURNAL_GETINFO", 3, values, types);
    return true;
}

// Rebuilds the page from a full answer. The order matters: backup_info is filled first, the
// criteria are read from it, the components are completed from the disk before being added, and
// only then do the labels and the follow-up requests come. The list still belongs to the caller's
// row. A false return may leave the page partly updated.
bool BWBrowsePage::update_server_info(yb_list* list) {
    static const char* const kName = "BWBrowsePage::update_server_info";
    if (!list) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (backup_info) yb_list_del(backup_info);
    backup_info = yb_list_newlist();
    if (!backup_info) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    for (yb_prop* p = list->pprop; p; p = p->pnext)
        if (!yb_list_addlprop(backup_info, p->propnom, p->propval)) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
    // The schedule element: the first element that carries PERIODICITY.
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        const char* period = yb_list_getprop(e, "PERIODICITY");
        if (!period) continue;
        // The schedule is kept twice in backup_info, as an element and as a list property; the
        // property is what the labels read. Both copies are made before the element is deleted,
        // since the period text was read from that element.
        if (!yb_list_copy_elem(backup_info, e) ||
            !yb_list_modlprop(backup_info, "PERIODICITY", period)) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        // Once removed, the schedule is not taken for a component by the loop below, and a backup
        // without components leaves the list empty, which the first-scan test at the end relies
        // on.
        yb_list_delelem(list, e);
        break;
    }
    if (!yb_list_getlprop(backup_info, "PERIODICITY")) {
        const QByteArray period =
            bwbrowse_default_schedule(QDateTime::currentDateTime()).toLatin1();
        YB_LOG_AS(kName, 5, "Adding default periodicity %s", period.constData());
        // The default schedule is stored in the same two places as one sent by the server, so
        // later code need not know where it came from.
        yb_elem* e = yb_list_addelem(backup_info, nullptr);
        if (!e || !yb_list_addprop(e, "PERIODICITY", period.constData()) ||
            !yb_list_modlprop(backup_info, "PERIODICITY", period.constData())) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
    }
    uint64_t bytes = 0;
    if (read_u64(yb_list_getlprop(backup_info, "MAXSIZE"), &bytes))
        criteria.max_size = int64_t(bytes >> 10);
    if (read_u64(yb_list_getlprop(backup_info, "MINSIZE"), &bytes))
        criteria.min_size = int64_t(bytes >> 10);
    read_u32(yb_list_getlprop(backup_info, "FILTER"), &criteria.filter);
    init_options_panel();
    // CPNT_DIR, CPNT_NAME and CPNT_TYPE of each component, from this machine's disk.
    for (yb_elem* e = list->phead; e;) {
        // The next element is noted first because the current one may be deleted in this turn.
        yb_elem* next = e->pnext;
        const char* name = yb_list_getprop(e, "CPNTNAME");
        if (!name) {
            YB_LOG_AS(kName, 5, "Failed to retreive CPNTNAME property");
            yb_list_delelem2(list, e);
            e = next;
            continue;
        }
        std::string path = name;
        // The directory and name buffers below hold 2048 bytes with the final zero, so a path of
        // 2047 characters is the longest that is sure to fit.
        if (path.size() >= 2048) {
            YB_LOG_AS(kName, 3, "Component name too long");
            yb_list_delelem2(list, e);
            e = next;
            continue;
        }
        todosdir(path.data());
        // The conversion works directly on the string's buffer, so the string's own length has to
        // be brought back in line with the final zero.
        path.resize(strlen(path.c_str()));
        char dir[2048] = "", base[2048] = "";
        if (!yb_file_get_directory(path.c_str(), dir) || !yb_file_get_name(path.c_str(), base)) {
            YB_LOG_AS(kName, 3, "Can't split %s", path.c_str());
            e = next;
            continue;
        }
        struct stat st {};
        // "U" stays for a path that can't be read on this machine or is neither a plain file nor a
        // directory. Such a component is kept in the list: a file deleted since the backup is
        // still part of the selection.
        const char* type = "U";
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            type = "F";
        else if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            type = "D";
        else
            YB_LOG_AS(kName, 5, "Unknown component type");
        yb_list_modprop(e, "CPNTNAME", path.c_str());
        yb_list_modprop(e, "CPNT_DIR", dir);
        yb_list_modprop(e, "CPNT_NAME", base);
        yb_list_modprop(e, "CPNT_TYPE", type);
        e = next;
    }
    add_files(list, false);
    if (read_u32(yb_list_getlprop(list, "ACTIONID"), &action_id)) {
        load_storagegroup_info();
        load_backup_journal();
    } else {
        YB_LOG_AS(kName, 5, "Can't find ACTIONID property");
        // A failed read leaves the old id in place, so it is cleared by hand; otherwise the
        // journal of an earlier task could be asked for.
        action_id = 0;
    }
    // Comes after backup_info has been rebuilt, since the schedule and retention labels are read
    // from it and not from this list.
    update_backup_info(list);
    // The extensions are asked for only while no list of them is held, so later reloads of the
    // page don't repeat the request once it has arrived.
    if (!criteria.extension_list) {
        if (!read_u32(yb_list_getlprop(backup_info, "CATEGORYID"), &criteria.category)) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        // The request takes the category as a single byte, so only the low eight bits are sent.
        uint8_t category = uint8_t(criteria.category & 0xff);
        void* values[1] = {&category};
        int types[1] = {YB_UINT1};
        tra_extensions = post_request("EXTTYPE_PER_CATEGORYID", 1, values, types);
    }
    // The first configuration starts on the page the user sees: the backup window shows this
    // page, the first of its stack, for a moment when it opens on another page.
    if (!isVisible()) return true;
    // The first scan needs an empty selection. The page stays locked and loading until on_result
    // gets the scan's list, or until the user opens the scan window. The loading text set here
    // survives because on_reply removed the previous one before calling this method.
    if (autoscan && !list->phead) {
        first_configuration = true;
        ptb_save->set_text(tr("Next >"));
        lock_screen();
        pvl_cpnts->set_loading(QCoreApplication::translate("yb_gViewList", "Loading..."));
        message(tr("Kelno is scanning your machine, please wait ..."), 5);
        open_scan(false);
        save_autoscan_state(false);
    }
    autoscan = false;
    return true;
}

// Refreshes the labels, the bars and the task's state from a full answer or a status poll. A null
// list hides the frame, which is no error. The schedule and retention come from backup_info
// because they belong to the backup and not to one run.
bool BWBrowsePage::update_backup_info(yb_list* list) {
    if (!list) {
        pvl_cpnts->show_maskedFrame(false);
        return true;
    }
    pvl_cpnts->show_maskedFrame(true);
    pl_mf_g_frequency->setText(
        bwbrowse_schedule_text(backup_info ? yb_list_getlprop(backup_info, "PERIODICITY") : nullptr));
    QString retention;
    // A retention without a day, week, month or year count shows "n/a"; the other labels are
    // filled all the same.
    bwbrowse_retention_text(backup_info ? yb_list_getlprop(backup_info, "RETENTION") : nullptr,
                            &retention);
    pl_mf_g_retention->setText(retention);
    // While a new backup waits or runs with nothing counted yet, the figures of the last one
    // stay shown: they are replaced by the new backup's own once it has some.
    const char* state = yb_list_getlprop(list, "LASTSTATE");
    const bool pending = state && (!strcmp(state, "queued") || !strcmp(state, "running"));
    const bool counted = lprop_i64(list, "DONEFILE") > 0 || lprop_i64(list, "DONEVOLUME") > 0;
    // For example, a queued task with DONEFILE 0 keeps the previous figures. Once DONEFILE reaches
    // 1 the new ones replace them. If no figures were ever shown, the new ones are written even
    // when they are zero.
    if (!(pending && !counted && figures_shown)) {
        auto volume = [list](const char* name) {
            int64_t v = 0;
            return text_prefix_i64(yb_list_getlprop(list, name), &v) ? yb_gFile::size2string(v)
                                                               : QStringLiteral("n/a");
        };
        pl_mf_g_volume->setText(volume("TOTALVOLUME"));
        pl_mf_g_volume_done->setText(volume("DONEVOLUME"));
        const char* total = yb_list_getlprop(list, "TOTALFILE");
        const char* done = yb_list_getlprop(list, "DONEFILE");
        pl_mf_g_files->setText(total ? page_server_text(total) : QStringLiteral("n/a"));
        pl_mf_g_files_done->setText(done ? page_server_text(done) + tr("  files")
                                         : QStringLiteral("n/a"));
        update_backup_progressbar(list);
        figures_shown = total || done;
    }
    update_task_state(list);
    return true;
}

// Stores the task's state, shows it in words and decides whether polling goes on. An unknown or
// missing state shows "n/a" and stops the timer, like a finished task.
void BWBrowsePage::update_task_state(yb_list* list) {
    const char* state = yb_list_getlprop(list, "LASTSTATE");
    const char* reason = yb_list_getlprop(list, "LASTREASON");
    task_state = QString::fromUtf8(state ? state : "");
    QString text = QStringLiteral("n/a");
    bool failed = false;
    if (task_state == QLatin1String("queued")) {
        text = tr("Waiting to start");
    } else if (task_state == QLatin1String("running")) {
        text = tr("Running");
    } else if (task_state == QLatin1String("done")) {
        text = tr("Done");
        // A backup that stored nothing says so, and why when the criteria left every file out.
        const char* done = yb_list_getlprop(list, "DONEFILE");
        // The pointer test keeps a missing count apart from a real zero: without DONEFILE the text
        // stays "Done". With DONEFILE 0, a TOTALFILE of 12 means files were found but not saved,
        // while 0 means none was selected, and the criteria are named if there are any.
        if (done && lprop_i64(list, "DONEFILE") == 0) {
            const QString why = criteria_words(list);
            if (lprop_i64(list, "TOTALFILE") > 0)
                text = tr("Done: no file was saved");
            else if (!why.isEmpty())
                text = tr("Done: no file matched the backup criteria (%1)").arg(why);
            else
                text = tr("Done: no file to back up");
        }
    } else if (task_state == QLatin1String("cancelled")) {
        text = tr("Cancelled");
    } else if (task_state == QLatin1String("failed")) {
        failed = true;
        text = reason ? tr("Failed: %1").arg(page_server_text(reason)) : tr("Failed");
    }
    pl_mf_g_state->setText(text);
    pl_mf_g_state->setStyleSheet(failed ? QStringLiteral("color: #c00000;") : QString());
    const bool pending = task_state == QLatin1String("queued") || task_state == QLatin1String("running");
    // A hidden page does not poll.
    if (pending && isVisible())
        status_timer->start();
    else
        status_timer->stop();
}

// Lists the size limits of the run, or gives an empty text when there are none; 0 stands for no
// limit. update_task_state uses the empty text to choose its wording.
QString BWBrowsePage::criteria_words(yb_list* list) {
    QStringList parts;
    const int64_t min = lprop_i64(list, "MINSIZE"), max = lprop_i64(list, "MAXSIZE");
    // In the units of the options panel's size fields.
    auto text = [](int64_t bytes) {
        // Rounds up to whole units of 1024 bytes, so a small limit does not show as zero: 1 and
        // 1024 bytes both give 1, 1025 gives 2.
        return QString::fromStdString(FileCriteria::size_text((bytes + 1023) / 1024)).simplified();
    };
    if (min > 0) parts << tr("minimum size %1").arg(text(min));
    if (max > 0) parts << tr("maximum size %1").arg(text(max));
    return parts.join(QStringLiteral(", "));
}

void BWBrowsePage::restart_status() {
    // A status asked before the change would tell of the state before it: its answer is
    // dropped, and the state is asked again now.
    tra_status = nullptr;
    status_timer->stop();
    // This would return without asking if tra_status had not been cleared above.
    ask_status();
}

// Allows one status request at a time, so a slow server does not gather a queue of polls.
void BWBrowsePage::ask_status() {
    if (!isVisible() || tra_status) return;
    tra_status = post_backup_getinfo();
}

// Handles the answer to a poll. It leaves the component list and the options alone, so the user's
// unsaved changes stay.
void BWBrowsePage::update_status(yb_list* list) {
    // Copied first, because update_backup_info replaces task_state and the change could no longer
    // be seen.
    const QString before = task_state;
    update_backup_info(list);
    const bool was_pending =
        before == QLatin1String("queued") || before == QLatin1String("running");
    const bool pending =
        task_state == QLatin1String("queued") || task_state == QLatin1String("running");
    // The task has ended: what it stored and what the journal says of it.
    if (was_pending && !pending) {
        load_storagegroup_info();
        load_backup_journal();
    }
}

// Shows the group's space. Both figures must be readable, otherwise both labels say "n/a".
bool BWBrowsePage::update_storagegroup_info(yb_list* list) {
    if (!list) {
        YB_BADEND_AS("BWBrowsePage::update_storagegroup_info", 3);
        return false;
    }
    yb_list_display_with_level(list, "update storage group info", 0, 8);
    int64_t total = 0, used = 0;
    if (text_prefix_i64(yb_list_getlprop(list, "GTOTALSPACE"), &total) &&
        text_prefix_i64(yb_list_getlprop(list, "GUSEDSPACE"), &used)) {
        // Use can exceed the total: with 100 in total and 120 used, the space left reads 0 instead
        // of -20, and the bar stops at 100 %.
        const int64_t available = total - used < 0 ? 0 : total - used;
        pl_mf_s_volume_available->setText(yb_gFile::size2string(available));
        pl_mf_s_volume_used->setText(yb_gFile::size2string(used) + QStringLiteral(" / ") +
                                     yb_gFile::size2string(total));
    } else {
        pl_mf_s_volume_available->setText(QStringLiteral("n/a"));
        pl_mf_s_volume_used->setText(QStringLiteral("n/a"));
    }
    return update_storagegroup_progressbar(list);
}

bool BWBrowsePage::update_storagegroup_progressbar(yb_list* list) {
    if (!list) return false;
    ppr_s_volume->setval(
        percent(lprop_i64(list, "GUSEDSPACE"), lprop_i64(list, "GTOTALSPACE")));
    return true;
}

// Each bar has its own pair of counts, so they may differ: 45 of 60 files gives 75 % whatever the
// volume says.
bool BWBrowsePage::update_backup_progressbar(yb_list* list) {
    if (!list) return false;
    // Nothing counted yet (no backup has run): nothing is backed up, the bars read 0 %.
    auto backed_up = [list](const char* done, const char* total) {
        const int64_t t = lprop_i64(list, total);
        return t > 0 ? percent(lprop_i64(list, done), t) : 0;
    };
    ppr_mf_g_files->setval(backed_up("DONEFILE", "TOTALFILE"));
    ppr_g_volume->setval(backed_up("DONEVOLUME", "TOTALVOLUME"));
    return true;
}

bool BWBrowsePage::update_backup_journal(yb_list* list) {
    if (!list) {
        YB_BADEND_AS("BWBrowsePage::update_backup_journal", 3);
        return false;
    }
    yb_list_display_with_level(list, "update backup journal", 0, 8);
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        int64_t when = 0;
        const char* msg = yb_list_getprop(e, "MSG");
        // An entry without a readable time or a message gets no CPNT_MSG text but stays in the
        // list.
        if (!text_prefix_i64(yb_list_getprop(e, "TIME"), &when) || !msg) continue;
        const QString date = yb_gDateTime::interface_date(qint64(when));
        const QString line = date + QStringLiteral("   ") + page_server_text(msg);
        // The composed line is added to the element itself under a name of its own, so the
        // original MSG and TIME are kept.
        yb_list_modprop(e, "CPNT_MSG", line.toUtf8().constData());
    }
    return pvl_j_msg->update(list, nullptr, nullptr);
}

// Shows the pane named by the item's CHOICE: 1 for general, 2 for storage, 3 for the journal. A
// null item, an unreadable number or any other value returns false and leaves the current pane
// shown.
bool BWBrowsePage::choose_pane(yb_elem* item) {
    uint32_t choice = 0;
    if (!item || !read_u32(yb_list_getprop(item, "CHOICE"), &choice)) return false;
    if (choice == 1)
        info_stack->setCurrentWidget(general_pane);
    else if (choice == 2)
        info_stack->setCurrentWidget(storage_pane);
    else if (choice == 3)
        info_stack->setCurrentWidget(pvl_j_msg);
    else
        return false;
    return true;
}
