// The new-restore page's version panel, its two requests to the group daemon's restore
// service (DORV_NAV_FILEID, DORV_RST_START), the checks of their replies and the event table.
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "RNewPage.h"
#include "page_request.h"
#include "page_reply.h"
#include "yb_file.h"
#include "yb_gAction.h"
#include "yb_gBold.h"
#include "yb_gDateTime.h"
#include "yb_gDorv.h"
#include "yb_gDrawnFrame.h"
#include "yb_gEvent.h"
#include "yb_gFile.h"
#include "yb_gGenericObject.h"
#include "yb_gInfoZone.h"
#include "yb_gLabel.h"
#include "yb_gLifeStep.h"
#include "yb_gLineEdit.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gRadioButton.h"
#include "yb_gSelBox.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewList.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_netio.h"
#include "page_paths.h"

namespace {


// A whole decimal number of the element; false when missing or malformed.
bool read_i64(const char* text, int64_t* out) {
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    const long long n = strtoll(text, &end, 10);
    if (end == text || *end || errno) return false;
    *out = int64_t(n);
    return true;
}

QString date_text(int64_t seconds) {
    return yb_gDateTime::interface_date(qint64(seconds));
}

// Whether the absolute path is a folder, or missing with a folder as the nearest entry that
// exists above it (the restore makes the rest). A path that is, or lies under, a file is not.
bool folder_or_to_be_made(const char* path) {
    std::string at = path;
    while (at.size() > 1 && at.back() == '/') at.pop_back();
    for (;;) {
        struct stat st {};
        if (stat(at.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
        if (errno != ENOENT) return false;
        const size_t slash = at.rfind('/');
        if (slash == std::string::npos) return false;
        at.resize(slash == 0 ? 1 : slash);
    }
}

}  // namespace

bool RNewPage::create_version_panel() {
    pp_version = new yb_gPanel(this, QStringLiteral("pp_version"), true);
    pp_version->hide();
    pdf_v_version = new yb_gDrawnFrame(this, QStringLiteral("pdf_v_version"));
    QWidget* f = pdf_v_version;
    auto* name = new yb_gLabel(f, QStringLiteral("name"), tr("File:"));
    auto* nb = new yb_gLabel(f, QStringLiteral("nb"), tr("Nb versions:"));
    auto* last = new yb_gLabel(f, QStringLiteral("last"), tr("Last version:"));
    pl_v_name = new yb_gBold(f, QStringLiteral("pl_v_name"), QString());
    pl_v_nb = new yb_gLabel(f, QStringLiteral("pl_v_nb"), QString());
    pl_v_last = new yb_gLabel(f, QStringLiteral("pl_v_last"), QString());
    // Names of the daemon's index are shown as they are, never as markup.
    for (QLabel* l : {static_cast<QLabel*>(pl_v_name), static_cast<QLabel*>(pl_v_nb),
                      static_cast<QLabel*>(pl_v_last)})
        l->setTextFormat(Qt::PlainText);
    auto* grid = new QGridLayout(f);
    grid->setHorizontalSpacing(30);
    grid->addWidget(name, 0, 0);
    grid->addWidget(pl_v_name, 0, 1, 1, -1);
    grid->addWidget(nb, 1, 0);
    grid->addWidget(pl_v_nb, 1, 1);
    grid->addWidget(last, 1, 2);
    grid->addWidget(pl_v_last, 1, 3);
    grid->setColumnStretch(4, 10);

    pvl_v_version = new yb_gViewList(this, QStringLiteral("pvl_v_version"),
                                     {QStringLiteral("SIZE_STR"), QStringLiteral("MODTIME_STR")},
                                     {tr("File size"), tr("Modification")}, 1);
    pvl_v_version->set_resize_mode({QHeaderView::Stretch, QHeaderView::ResizeToContents});
    pvl_v_version->set_default_message(tr("No version available..."));
    pvl_v_version->setMinimumHeight(100);

    auto* box = new QVBoxLayout;
    box->addWidget(pdf_v_version, 0);
    box->addWidget(pvl_v_version, 10);
    pp_version->add_layout(box);
    ptb_v_cancel = new yb_gToolButton(this, QStringLiteral("ptb_v_cancel"), QString(), tr("Cancel"));
    ptb_v_dave = new yb_gToolButton(this, QStringLiteral("ptb_v_dave"), QString(), tr("Save"));
    ptb_v_cancel->hide();
    ptb_v_dave->hide();
    ptb_v_cancel->on_click(this, [this] { psb_selbox->set_previous_widget(); });
    ptb_v_dave->on_click(this, [this] {
        save_version();
        psb_selbox->set_previous_widget();
    });
    return true;
}

bool RNewPage::display_version_panel() {
    if (!pp_version) create_version_panel();
    show_panel(pp_version, {ptb_v_cancel, ptb_v_dave}, false);
    return true;
}

yb_gTra* RNewPage::send(const char* trans, void* value, int type) {
    // The credentials go only to a group daemon whose certificate the TLS layer can check by
    // its id.
    if (!yb_gDorv::get_grpd_hostid()) {
        YB_LOG_AS("RNewPage::send", 3, "Connection error");
        return nullptr;
    }
    uint32_t group = yb_gDorv::get_groupid();
    uint32_t user = yb_gDorv::get_userid();
    uint32_t host = yb_gDorv::get_hostid();
    void* values[4] = {&group, &user, &host, value};
    int types[4] = {YB_UINT4, YB_UINT4, YB_UINT4, type};
    return page_group_request(this, "serv_rstmaster", trans, 1, 4, values, types);
}

bool RNewPage::load_version() {
    static const char* const kName = "RNewPage::load_version";
    yb_elem* current = pvl_cpnts->get_current_elem();
    int64_t type = 0;
    if (!current || !read_i64(yb_list_getprop(current, "CPNTTYPE"), &type) || type < 0 ||
        type > 0xffff) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (type != 3) {
        YB_LOG_AS(kName, 5, "Not a file (type=%d)", int(type));
        YB_BADEND_AS(kName, 3);
        return false;
    }
    char* name = yb_list_getprop(current, "CPNTNAME");
    if (!name) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    yb_gTra* tra = send("DORV_NAV_FILEID", name, YB_PCHAR);
    if (!tra) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    nav_request = tra;
    return true;
}

bool RNewPage::update_version(yb_list* list) {
    static const char* const kName = "RNewPage::update_version";
    if (!list) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (version_list) yb_list_del(version_list);
    version_list = list;
    const char* filename = yb_list_getlprop(list, "FILENAME");
    if (!filename) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pl_v_name->setText(QString::fromUtf8(filename));
    const char* nb = yb_list_getlprop(list, "NBVERSION");
    if (!nb) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pl_v_nb->setText(QString::fromUtf8(nb));
    int64_t newest = 0;
    if (!read_i64(yb_list_getlprop(list, "MODTIME"), &newest)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pl_v_last->setText(date_text(newest));
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        int64_t value = 0;
        if (read_i64(yb_list_getprop(e, "MODTIME"), &value))
            yb_list_modprop(e, "MODTIME_STR", date_text(value).toUtf8().constData());
        if (read_i64(yb_list_getprop(e, "FILESIZE"), &value))
            yb_list_modprop(e, "SIZE_STR", yb_gFile::size2string(value).toUtf8().constData());
    }
    if (!pvl_v_version->update(list, nullptr, nullptr)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    return display_version_panel();
}

bool RNewPage::save_version() {
    static const char* const kName = "RNewPage::save_version";
    const char* fileid = version_list ? yb_list_getlprop(version_list, "FILEID") : nullptr;
    yb_elem* component = pvl_cpnts->get_current_elem();
    // Only the component whose versions were asked for takes one of them.
    if (!fileid || !component || !yb_list_findprop(component, nullptr, "FILEID", fileid)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    yb_elem* version = pvl_v_version->get_current_elem();
    const char* backup = version ? yb_list_getprop(version, "BACKUPID") : nullptr;
    const char* modtime = version ? yb_list_getprop(version, "MODTIME") : nullptr;
    int64_t seconds = 0;
    if (!backup || !read_i64(modtime, &seconds)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (!yb_list_modprop(component, "BID", backup) ||
        !yb_list_modprop(component, "MODTIME", modtime) ||
        !yb_list_modprop(component, "MODTIME_STR", date_text(seconds).toUtf8().constData())) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    pvl_cpnts->viewport()->update();
    return true;
}

bool RNewPage::start_restore() {
    static const char* const kName = "RNewPage::start_restore";
    // The list links the view's own elements: they are unlinked before it goes (the request
    // has its own copy).
    yb_list* rows = pvl_cpnts->get_current_list();
    if (!rows) {
        message(tr("Nothing to save"));
        return true;
    }
    auto release = [rows] {
        while (rows->phead) yb_list_removelem(rows, rows->phead);
        yb_list_del(rows);
    };
    if (const char* name = ple_n_name->get_text()) yb_list_modlprop(rows, "JOBNAME", name);
    if (prb_n_yes->is_enabled()) {
        const QByteArray typed = ple_n_path->text().toUtf8();
        // A relative path or one too long for a path of this system is no folder to restore
        // into: refused like an empty one.
        if (typed.isEmpty() || typed[0] != '/' || typed.size() >= PATH_MAX) {
            release();
            message(tr("Please provide a valid path or restore to the original path"));
            set_focus(ple_n_path);
            YB_BADEND_AS(kName, 3);
            return false;
        }
        char path[PATH_MAX];
        memcpy(path, typed.constData(), size_t(typed.size()) + 1);
        todosdir(path);
        // A folder not made yet is made by the restore (each folder it makes belongs to the
        // owner of the folder it is made in): only a path that is, or lies under, something
        // other than a folder is refused.
        if (!folder_or_to_be_made(path)) {
            release();
            message(tr("Selected folder is invalid"));
            set_focus(ple_n_path);
            YB_BADEND_AS(kName, 3);
            return false;
        }
        tounixdir(path);
        yb_list_modlprop(rows, "REDIR_PATH", path);
    }
    yb_list_display_with_level(rows, "RESTORE LIST:", 0, 8);
    yb_gTra* tra = send("DORV_RST_START", rows, YB_LIST);
    release();
    if (!tra) {
        message(tr("Connection error"));
        return false;
    }
    rst_request = tra;
    update_actions();
    display_running_start(tr("Starting the restoration..."));
    return true;
}

bool RNewPage::on_version_reply(yb_gVector* row, QObject* arg) {
    static const char* const kName = "RNewPage::gui_event";
    nav_request = nullptr;
    QString refusal;
    const int check = page_reply_check(arg, "NAV_FILEID", kName, YB_LIST, &refusal);
    if (check == PAGE_REPLY_NULL) {
        YB_LOG_AS(kName, 1, "Connection error");
        message(tr("Connection error"));
        return false;
    }
    // A success without its version list is as malformed as a reply of another shape.
    if (check != PAGE_REPLY_OK) {
        if (check == PAGE_REPLY_REFUSED) YB_LOG_AS(kName, 3, "%s", refusal.toUtf8().constData());
        message(tr("Failed to retrieve file versions"));
        return false;
    }
    message(tr("You have correctly loaded file versions"));
    auto* list = static_cast<yb_list*>(row->values[1]);
    row->values[1] = nullptr;
    update_version(list);
    return true;
}

bool RNewPage::on_start_reply(yb_gVector* row, QObject* arg) {
    static const char* const kName = "RNewPage::gui_event";
    rst_request = nullptr;
    update_actions();
    QString refusal;
    int check = page_reply_check(arg, "DORV_RST_START", kName, 0, &refusal);
    if (check == PAGE_REPLY_NULL) {
        YB_LOG_AS(kName, 1, "Connection error");
        display_running_stop(tr("Connection error"));
        return false;
    }
    // Exactly a code and its text.
    if (check != PAGE_REPLY_BAD && row->argc != 2) {
        YB_LOG_AS(kName, 3, "Bad number of argument returned by DORV_RST_START transac");
        check = PAGE_REPLY_BAD;
    }
    if (check == PAGE_REPLY_BAD) {
        display_running_stop(tr("Connection error"));
        return false;
    }
    if (check == PAGE_REPLY_REFUSED) {
        YB_LOG_AS(kName, 1, "%s", refusal.toUtf8().constData());
        load_server_info();
        display_running_stop(tr("Starting restore failure"));
        // The list is gone: the user starts again from panel 1, whose button still leads on.
        display_default_panel();
        return true;
    }
    display_running_stop(tr("Restore started"));
    load_server_info();
    display_done_panel();
    return true;
}

bool RNewPage::on_reply(QObject* from, QObject* arg) {
    // The row belongs to the page on every path, rejected ones included.
    std::unique_ptr<yb_gVector> row(page_reply_row(arg));
    if (from && from == rst_request) return on_start_reply(row.get(), arg);
    if (from && from == nav_request) return on_version_reply(row.get(), arg);
    // A request that a newer one of its kind replaced, or one forgotten at a new opening.
    YB_LOG_AS("RNewPage::gui_event", 5, "Reply to a replaced request dropped");
    return true;
}

void RNewPage::keyPressEvent(QKeyEvent* e) {
    yb_gPage::keyPressEvent(e);
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (e->isAccepted() || e->key() != Qt::Key_Escape || !plain) return;
    for (yb_gToolButton* out : {ptb_cancel, ptb_d_finish})
        if (out && out->isVisible() && out->isEnabled()) {
            out->click();
            e->accept();
            return;
        }
}

bool RNewPage::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const kName = "RNewPage::gui_event";
    YB_LOG_AS(kName, 8, "Entering (%d)", code);
    bool answer = true;
    if (yb_gLife_step(code, &answer, [this] { first_init_page(); }, [this] { init_page(); },
                      [this] { open_page(page_path::restore, nullptr, 1); }))
        return answer;
    switch (code) {
        case PAGE_REPLY:
            return on_reply(from, arg);
        case PAGE_CLOSED:
            // Leaving the page closes the restore browser window.
            if (browser_window) close_page(page_path::restore_browser);
            return true;
        case PUSHBUTTON_CK:
            // The page's buttons run their own slots (connected where each panel is built).
            YB_BADEND_AS(kName, 3);
            return false;
        case ACTION_CK:
            if (from && from == pac_remove) {
                if (!modified) update_page(true);
                remove_selected();
                return true;
            }
            if (from && from == pac_version) {
                load_version();
                return true;
            }
            YB_BADEND_AS(kName, 3);
            return false;
        case RADIO_CS:
            // The state carried is not used: the last of the two events of a switch is the
            // button turned on.
            if (from && from == prb_n_yes) restore_use_defaultpath(false);
            if (from && from == prb_n_no) restore_use_defaultpath(true);
            return true;
        case USER: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            if (!value) return true;
            // A posted value and its list are the receiver's.
            value->deleteLater();
            if (value->kind != 10 || !value->list) return true;
            yb_list* list = value->list;
            value->list = nullptr;
            if (!modified) update_page(true);
            pvl_cpnts->unset_loading();
            update_browser_info(list);
            yb_list_del(list);
            unlock_screen();
            return true;
        }
        case MENU_CK:
            if (from && from == pvl_cpnts) pvl_cpnts->display_row_menu(cpnt_menu);
            return true;
        case YB_GINFOZONE_GROUP_CHANGED:
            // The components of the old group are never sent with the new group's id.
            init_page();
            return true;
        default:
            return true;
    }
}
