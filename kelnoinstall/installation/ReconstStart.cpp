/*
 * Drives the first reconstruction page as a chain of asynchronous requests: gui_event receives the
 * replies and tells them apart by comparing the sender with the stored request pointers. A copy of
 * the chosen host's record must arrive with PAGE_BEFORE_OPENED before the rebuild can start,
 * because the host id is taken from it. The id then goes into the yb_gDorv session state, from
 * which the certificate request reads it back, and the group list reply becomes the argument of
 * the last request. A handler that fails posts no further request, so the chain stops there and
 * Next stays disabled.
 */
#include "ReconstStart.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "ReplyRow.h"
#include "cert_download.h"
#include "dv_net.h"
#include "main_request.h"
#include "page_reply.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gIconButton.h"
#include "yb_gLabel.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_trans.h"

// Only the empty panel is made here. The labels and the start button stay null until PAGE_INIT
// builds them, so nothing may touch them earlier.
ReconstStart::ReconstStart(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    YB_LOG_AS("ReconstStart::ReconstStart", 8, "Entering");
    pp_main = page_panel(this, 10);
    layout()->addWidget(new yb_gLabel(this, QString(), QString()));
    setButtons();
    YB_LOG_AS("ReconstStart::ReconstStart", 8, "Normal end");
}

ReconstStart::~ReconstStart() {
    // A download cut short by the end of the program leaves no temporary file.
    if (downloading) cert_download_abort();
    if (host) yb_list_free_elem(host);
}

bool ReconstStart::first_init_page() {
    YB_LOG_AS("ReconstStart::first_init_page", 8, "Entering");
    if (!display_default_content()) return false;
    // The step labels double as progress marks: they start disabled, and each is enabled when its
    // part of the chain has succeeded.
    step1->enable(false);
    step2->enable(false);
    step3->enable(false);
    return true;
}

bool ReconstStart::display_default_content() {
    return create_default_content();
}

bool ReconstStart::create_default_content() {
    static const char* const kName = "ReconstStart::create_default_content";
    YB_LOG_AS(kName, 8, "Entering");
    if (!pp_main) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // ptb_intro tells whether the contents exist already; without this test a second PAGE_INIT
    // would add a second column to the panel.
    if (ptb_intro) return true;
    auto* column = new QVBoxLayout;
    column->setContentsMargins(10, 10, 10, 10);
    const QString site = tr("https://kelno.example");
    // The call to arg() binds tighter than the plus sign, so only the HTML template is filled in,
    // not the sentence before it. %1 occurs twice and both places receive the site.
    ptb_intro = page_intro(
        this,
        tr("Kelno is rebulding your machine. It goes throught few steps to fully restore Kelno "
           "environment. First, machine Kelno identity, then encryption keys, and finally "
           "required storage space. Please read carefully the instructions before jump to "
           "following pages. You can help yourself by visualizing online ") +
            QStringLiteral("<a href=\"%1/en/Kelno/12.Guide_utiliateur\">%2</a><p>%3 "
                           "<a href=\"%1/en/Kelno/11.FAQ\">%4</a><p>")
                .arg(site, tr("installation guide"), tr("or"), tr("online FAQ.")));
    column->addWidget(ptb_intro);
    step1 = new yb_gLabel(this, QStringLiteral("decl"), tr("1. Machine identity reinstalled"));
    step2 = new yb_gLabel(this, QStringLiteral("decl"), tr("2. Certificate installed"));
    step3 = new yb_gLabel(this, QStringLiteral("group"), tr("3. Group list updated"));
    column->addWidget(step1);
    column->addWidget(step2);
    column->addWidget(step3);
    column->addWidget(new QLabel);
    auto* row = new QHBoxLayout;
    // The empty labels on both sides of the button share the spare width and keep it in the
    // middle.
    row->addWidget(new QLabel);
    ppb_start = new yb_gIconButton(this, QStringLiteral("ppb_start"), tr("Start here"),
                                   QIcon(QStringLiteral(":images/kelno_ok.png")), QIcon());
    ppb_start->setAutoRaise(false);
    ppb_start->on_click(this, &ReconstStart::start_rebuild);
    row->addWidget(ppb_start);
    row->addWidget(new QLabel);
    column->addLayout(row);
    // The stretch of 10 gives this last label the spare height, which keeps the rest of the column
    // together at the top.
    column->addWidget(new QLabel, 10);
    pp_main->add_layout(column);
    return true;
}

// Relies on gui_event having stored the host copy first. Each opening puts the buttons back to
// their starting state, with Back enabled and Next disabled.
bool ReconstStart::init_page() {
    static const char* const kName = "ReconstStart::init_page";
    if (!host) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    yb_list_displayelem_with_level(host, 0, 5);
    update_page(false);
    return true;
}

// Back and Next are opposites here: before the rebuild only Back works, after it only Next. While
// the chain runs neither does, because start_rebuild turns Back off itself and Next has not been
// enabled yet.
void ReconstStart::update_page(bool done) {
    backEnabled(!done);
    nextEnabled(done);
    if (done)
        setNextFocus();
    else
        setBackFocus();
}

bool ReconstStart::change_title() {
    const char* name = host ? yb_list_getprop(host, "HOSTNAME") : nullptr;
    if (!name) {
        YB_BADEND_AS("ReconstStart::change_title", 3);
        return false;
    }
    set_window_title(tr("Reconstructing host") + QStringLiteral(" '") + QString::fromUtf8(name) +
                     QStringLiteral("'"));
    return true;
}

// Takes the host id from the record, for example "42" becomes 42. A missing HOSTID, or one that
// does not start with a number, makes sscanf return something other than 1 and ends the chain
// before any request is sent.
bool ReconstStart::rebuild_identity() {
    static const char* const kName = "ReconstStart::rebuild_identity";
    YB_LOG_AS(kName, 8, "Entering");
    const char* id = host ? yb_list_getprop(host, "HOSTID") : nullptr;
    unsigned hostid = 0;
    if (!id || sscanf(id, "%u", &hostid) != 1) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    // The host id file is written by the storage page, once every storage is rebuilt.
    yb_gDorv::set_hostid(hostid, false);
    message(tr("Machine identify rebuilt"));
    step1->enable(true);
    // Must come after set_hostid, since the certificate request asks the session for the id
    // instead of receiving it as a parameter.
    return rebuild_certificate();
}

bool ReconstStart::rebuild_certificate() {
    uint32_t hostid = yb_gDorv::get_hostid();
    // The request takes an array of pointers with a parallel array of type codes. The pointer here
    // refers to a local variable, so it is valid only until this method returns.
    void* values[1] = {&hostid};
    int types[1] = {YB_UINT4};
    ptra_cert = main_request_post(this, "CORE_CERT_GETINFO", 1, values, types);
    // Set as soon as the request is posted, so that the destructor also aborts a download whose
    // first row has not arrived.
    downloading = true;
    return true;
}

bool ReconstStart::rebuild_grouplist() {
    ptra_grouplist = main_request_post(this, "CORE_GROUP_LIST", 0, nullptr, nullptr);
    return true;
}

bool ReconstStart::rebuild_groupinfo(yb_list* groups) {
    if (!groups) {
        YB_BADEND_AS("ReconstStart::rebuild_groupinfo", 3);
        return false;
    }
    void* values[1] = {groups};
    int types[1] = {YB_LIST};
    // The whole group list travels as one YB_LIST argument, so a single request covers all the
    // groups and its reply holds one element per daemon record.
    ptra_grpdaemon = main_request_post(this, "CORE_GRPDAEMON_GETINFO", 1, values, types);
    return true;
}

bool ReconstStart::on_grouplist_row(QObject* arg) {
    static const char* const kName = "ReconstStart::gui_event";
    yb_list* groups = main_reply_list(this, arg, "GROUP_LIST", kName);
    if (!groups) return false;
    YB_LOG_AS(kName, 5, "Got group list for hostid %u", yb_gDorv::get_hostid());
    // The list is saved before the daemons are asked for; if saving fails, the last request is not
    // sent.
    if (!dorv_set_groupid(groups)) {
        YB_LOG_AS(kName, 3, "Failed to update groupid file");
        return false;
    }
    message(tr("Group list available"));
    return rebuild_groupinfo(groups);
}

bool ReconstStart::on_grpdaemon_row(QObject* arg) {
    static const char* const kName = "ReconstStart::gui_event";
    yb_list* daemons = main_reply_list(this, arg, "GRPDAEMON_GETINFO", kName);
    if (!daemons) return false;
    YB_LOG_AS(kName, 5, "Got group info for hostid %u", yb_gDorv::get_hostid());
    // Saves the records one by one and gives up at the first that cannot be written. Records
    // already saved stay, but step 3 and Next remain disabled. With an empty list the loop does
    // nothing and the page counts as done.
    for (yb_elem* e = daemons->phead; e; e = e->pnext) {
        const char* gid = yb_list_getprop(e, "GROUPID");
        unsigned groupid = 0;
        // A record without GROUPID is passed over and does not stop the rebuild: with the ids 5,
        // none and 7, two records are saved.
        if (!gid) continue;
        if (sscanf(gid, "%u", &groupid) != 1) groupid = 0;
        if (!dorv_set_grpd(groupid, e)) {
            YB_LOG_AS(kName, 3, "Failed to update groupid.%u file", groupid);
            return false;
        }
    }
    message(tr("Connexion parameters saved"));
    step3->enable(true);
    update_page(true);
    return true;
}

bool ReconstStart::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const kName = "ReconstStart::gui_event";
    YB_LOG_AS(kName, 8, "Entering (%d)", code);
    switch (code) {
        case PAGE_REPLY: {
            // A reply row belongs to the page, whatever it answers.
            std::unique_ptr<yb_gVector> row(page_reply_row(arg));
            // A request pointer is null until its request is posted. Testing from first keeps a
            // reply without a sender from matching such a null pointer. The handlers only borrow
            // the row, which is deleted when this case returns.
            if (from && from == ptra_cert) return on_cert_row(arg);
            if (from && from == ptra_grouplist) return on_grouplist_row(arg);
            if (from && from == ptra_grpdaemon) return on_grpdaemon_row(arg);
            return false;
        }
        case PAGE_INIT:
            return first_init_page();
        case PAGE_BEFORE_OPENED: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            if (!value || value->kind != 9 || !value->elem) {
                YB_BADEND_AS(kName, 3);
                return false;
            }
            // The copy is completed before the old record is released, so a failed copy leaves the
            // page with the host it had.
            yb_elem* copy = yb_list_newelem();
            if (!copy || !yb_list_copy_elem2elem(copy, value->elem)) {
                if (copy) yb_list_free_elem(copy);
                YB_BADEND_AS(kName, 3);
                return false;
            }
            if (host) yb_list_free_elem(host);
            host = copy;
            return init_page();
        }
        case PAGE_OPENED:
            // The result is ignored on purpose of the flow: a record without HOSTNAME leaves the
            // title unchanged but the page still opens.
            change_title();
            return true;
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            close_application();
            return true;
        default:
            return true;
    }
}

void ReconstStart::start_rebuild() {
    // Both buttons go off before the first request is posted, so the user can neither start a
    // second chain nor go back while replies are awaited.
    ppb_start->enable(false);
    backEnabled(false);
    rebuild_identity();
}

bool ReconstStart::on_cert_row(QObject* arg) {
    static const char* const kName = "ReconstStart::gui_event";
    QString text;
    const int outcome = cert_download_row(page_reply_row(arg), &text);
    // Updated before the switch so that every outcome is covered: only CERT_MORE keeps the
    // download marked as running, and after any other outcome the destructor no longer aborts it.
    downloading = outcome == CERT_MORE;
    switch (outcome) {
        case CERT_MORE:
            // More rows will follow from the same request, so nothing new is posted and ptra_cert
            // keeps its value.
            YB_LOG_AS(kName, 5, "Got certificate for hostid %u", yb_gDorv::get_hostid());
            message(tr("Downloading electronic certificate...please wait"));
            return true;
        case CERT_INSTALLED:
            message(tr("Your electronic certificate has been rebuilt"));
            step2->enable(true);
            // The group list is requested only once the certificate is installed, which makes this
            // the link between the second and third steps.
            return rebuild_grouplist();
        case CERT_REFUSED:
            // A refusal stops the reconstruction; the old certificate stays.
            message(text);
            return false;
        default:
            return false;
    }
}
