/*
 * Runs the page as a small exchange of events. PAGE_INIT builds the widgets, shows a waiting panel
 * with Next disabled and posts one request for the user's hosts; the answer comes back to
 * gui_event as PAGE_REPLY and picks the frame to show. The field mode ties the steps together: the
 * reply and the radio buttons set it, and Next reads it to choose the page to open. The content
 * must exist before a reply is handled, because the reply code uses the list, labels and radio
 * buttons without checking them.
 */
#include "InstIntro.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>
#include <memory>

#include "page_reply.h"
#include "yb_gCheckBox.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gFrame.h"
#include "yb_gGenericObject.h"
#include "yb_gInfoFrame.h"
#include "yb_gLabel.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gRadioButton.h"
#include "yb_gStackedWidget.h"
#include "yb_gTextBrowser.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewList.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_trans.h"
#include "page_paths.h"

namespace {

// The typed value that carries the chosen host to the reconstruction start page; it owns its
// copy of the record.
class HostRecord : public yb_gGenericObject {
public:
    // The page becomes the Qt parent, so a record that is never replaced is still freed when the
    // page is destroyed.
    HostRecord(QObject* owner, yb_elem* copy) : yb_gGenericObject(copy) { setParent(owner); }
    ~HostRecord() override { yb_list_free_elem(elem); }
};

// A label whose text comes from a server: never read as rich text.
yb_gLabel* plain_label(QWidget* parent, const char* name, const QString& text) {
    auto* label = new yb_gLabel(parent, QString::fromLatin1(name), QString());
    // Set before the text, so the label never gets to guess the format of what the server sent.
    label->setTextFormat(Qt::PlainText);
    label->set_text(text);
    return label;
}

}  // namespace

bool InstIntro::oneshot = true;

// Only the stack and its three empty containers are made here; their content waits for PAGE_INIT.
// The containers are needed first, since create_default_content lays its widgets out inside them.
InstIntro::InstIntro(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    YB_LOG_AS("InstIntro::InstIntro", 8, "Entering");
    psw_stack = new yb_gStackedWidget(this, QStringLiteral("psw_stack"));
    pf_reconst = new yb_gFrame(this, QStringLiteral("pf_reconst"));
    pf_install = new yb_gFrame(this, QStringLiteral("pf_install"));
    pp_wait = new yb_gPanel(this, QStringLiteral("pp_wait"), true);
    psw_stack->addWidget(pf_reconst);
    psw_stack->addWidget(pf_install);
    psw_stack->addWidget(pp_wait);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(psw_stack, 0, 0);
    setButtons();
    // Return takes the page's own way forward (Next, or Install for a first machine).
    if (nextButton) {
        nextButton->setDefault(true);
        default_button = nextButton;
    }
    set_window_size(400, 500);
    YB_LOG_AS("InstIntro::InstIntro", 8, "Normal end");
}

InstIntro::~InstIntro() = default;

int InstIntro::first_init_page() {
    return display_default_content();
}

// A repeated call reuses the widgets already built but sends a new request, and the page goes back
// to waiting until that one is answered.
int InstIntro::display_default_content() {
    static const char* const kName = "InstIntro::display_default_content";
    if (!create_default_content()) {
        YB_BADEND_AS(kName, 3);
        return 0;
    }
    // Done before the request leaves: until the reply is handled, mode is 0 or left over from an
    // earlier list, so Next must not act on it. update_hosts_list enables Next again.
    psw_stack->setCurrentWidget(pp_wait);
    nextEnabled(false);
    if (!refresh_hosts_list()) {
        YB_BADEND_AS(kName, 3);
        return 0;
    }
    return 1;
}

int InstIntro::create_default_content() {
    static const char* const kName = "InstIntro::create_default_content";
    // A second pass would put duplicate widgets and layouts into the same frames. The pointer is
    // set only after the frame check below, so a call that failed there can be repeated.
    if (ptb_wait) return 1;
    if (!pf_install || !pf_reconst) {
        YB_BADEND_AS(kName, 3);
        return 0;
    }
    ptb_wait = new yb_gTextBrowser(this, QStringLiteral("ptb_wait"), 5, true);
    ptb_wait->set_html(tr("Waiting..."));
    pp_wait->add_widget(ptb_wait, 0, nullptr);
    pp_wait->add_widget(new QLabel, 10, nullptr);

    // A user without earlier machines: the welcome text.
    auto* install = new QGridLayout(pf_install);
    install->setContentsMargins(3, 30, 3, 3);
    tmp = new yb_gInfoFrame(this, QStringLiteral("tmp"));
    auto* tmp_layout = new QVBoxLayout(tmp);
    pml_install = new yb_gMultiLabel(this, QStringLiteral("pml_install"), QString());
    pml_install->setOpenExternalLinks(true);
    pml_install->setFocusPolicy(Qt::NoFocus);  // a text without a link: no Tab stop
    pml_install->set_text(
        tr("Welcome to Kelno ! <br>You are running the installation program for a new machine. "
           "You will securely share your multimedia content with your friends and family. Also, "
           "be sure to step in the Kelno protection service as soon as the program is installed. "
           "A wizard will help you to set up your backup environment.   Have fun ! "
           "<br><br><dd>Kelno Team."));
    tmp_layout->addWidget(pml_install);
    install->addWidget(tmp, 0, 0);
    install->setRowStretch(1, 10);
    // While this box stays unchecked, open_next_screen sets oneshot to true when it leaves the
    // welcome frame. pcb_reconst_expert plays the same part for the frame with the choice.
    pcb_install_expert = new yb_gCheckBox(this, QStringLiteral("pcb_install_expert"), tr("Expert mode"));
    pcb_install_expert->hide();
    install->addWidget(pcb_install_expert, 2, 0, Qt::AlignLeft);

    // A user with earlier machines: the choice and the list.
    auto* reconst = new QGridLayout(pf_reconst);
    reconst->setSpacing(15);
    pdf_reconst = new yb_gInfoFrame(this, QStringLiteral("pdf_reconst"));
    auto* question = new QVBoxLayout(pdf_reconst);
    pml_reconst = new yb_gMultiLabel(this, QStringLiteral("pml_reconst"), QString());
    pml_reconst->setOpenExternalLinks(true);
    pml_reconst->setFocusPolicy(Qt::NoFocus);
    pml_reconst->set_text(
        tr("Kelno detects that you already have installed a machine before. <br>Do you want to "
           "install a new machine or you are rebuilding an old machine configuration (i.e: "
           "following a system damage, a machine lost, etc...)"));
    question->addWidget(pml_reconst);
    reconst->addWidget(pdf_reconst, 0, 0);

    auto* choice = new QVBoxLayout;
    choice->setSpacing(1);
    prb_new = new yb_gRadioButton(this, QStringLiteral("prb_new"), tr("Installing a new machine?"));
    prb_old = new yb_gRadioButton(this, QStringLiteral("prb_old"), tr("Rebuilding a old configuration?"));
    choice->addWidget(prb_new);
    choice->addWidget(prb_old);
    reconst->addLayout(choice, 1, 0);
    prb_new->enable(true);

    auto* hosts = new QGridLayout;
    hosts->setSpacing(1);
    // The two lists run in parallel: the first holds the record properties to show, the second
    // their headings, so a new column needs an entry in both and a resize mode below.
    pvl_hosts = new yb_gViewList(this, QStringLiteral("pvl_hosts"),
                                 {QStringLiteral("HOSTNAME"), QStringLiteral("OSID_STR")},
                                 {tr("host"), tr("system")}, 1);
    pvl_hosts->set_resize_mode({QHeaderView::Stretch, QHeaderView::Interactive});
    hosts->addWidget(pvl_hosts, 0, 0, 2, 1);
    pdf_info = new yb_gInfoFrame(this, QStringLiteral("pdf_info"));
    auto* info = new QGridLayout(pdf_info);
    info->setSpacing(1);
    info->addWidget(new yb_gLabel(this, QString(), tr("host:")), 0, 0);
    pl_name = plain_label(this, "pl_name", QString());
    info->addWidget(pl_name, 0, 1);
    info->addWidget(new yb_gLabel(this, QString(), tr("IP :")), 1, 0);
    pl_ip = plain_label(this, "pl_ip", QString());
    info->addWidget(pl_ip, 1, 1);
    info->addWidget(new yb_gLabel(this, QString(), tr("Since :")), 2, 0);
    pl_time = plain_label(this, "pl_time", QStringLiteral("1970/01/01 00:00"));
    info->addWidget(pl_time, 2, 1);
    hosts->addWidget(pdf_info, 0, 1);
    // The list spans rows 0 and 1 while the details take row 0 only; the stretch on row 1 absorbs
    // spare height, so the details box stays at the top beside the list.
    hosts->setRowStretch(1, 10);
    reconst->addLayout(hosts, 2, 0);
    reconst->setRowStretch(3, 10);
    pcb_reconst_expert =
        new yb_gCheckBox(this, QStringLiteral("pcb_reconst_expert"), tr("Expert installation mode"));
    pcb_reconst_expert->hide();
    reconst->addWidget(pcb_reconst_expert, 4, 0, Qt::AlignLeft);
    return 1;
}

int InstIntro::refresh_hosts_list() {
    static const char* const kName = "InstIntro::refresh_hosts_list";
    YB_LOG_AS(kName, 8, "Entering");
    const uint32_t daemon = yb_gDorv::get_daemon_hostid();
    // Credentials go only to a daemon whose certificate the TLS layer can check by its id.
    if (!daemon) {
        YB_LOG_AS(kName, 3, "Connection error");
        return 0;
    }
    uint32_t userid = yb_gDorv::get_userid();
    // Values are passed by address with a parallel array of types, so the variable behind each
    // pointer must have the width its type announces: here a 32-bit unsigned integer with
    // YB_UINT4.
    void* values[1] = {&userid};
    int types[1] = {YB_UINT4};
    // Replacing the pointer also retires any earlier request: gui_event compares the sender of a
    // reply with ptra_hosts, so a late answer to the old one is dropped.
    ptra_hosts = new yb_gTra(this, daemon, yb_gDorv::get_daemon_hostname(),
                             int(yb_gDorv::get_daemon_port()), yb_gDorv::get_login(),
                             yb_gDorv::get_password(), "serv_transcore", "HOST_LIST_PER_USER", 1, 1,
                             values, types, 1, 25);
    post(2, this, this, 0, ptra_hosts);
    return 1;
}

int InstIntro::update_hosts_list(yb_list* list) {
    if (!list) {
        YB_BADEND_AS("InstIntro::update_hosts_list", 3);
        return 0;
    }
    // A list without a first element means the user has no earlier machine: the welcome frame is
    // shown and the forward button reads Install. Either button may be absent, hence the tests.
    if (!list->phead) {
        mode = 1;
        psw_stack->setCurrentWidget(pf_install);
        if (closeButton) closeButton->set_text(tr("Cancel"));
        if (nextButton) nextButton->set_text(tr("Install"));
    } else {
        psw_stack->setCurrentWidget(pf_reconst);
        pvl_hosts->update(list, nullptr, nullptr);
        // A new machine is offered first: taking over one of these machines replaces it, so
        // that is the user's own choice, never a default.
        prb_new->enable(true);
    }
    // Called directly because gui_event ignores radio changes not made by the user; without it,
    // mode and the enabled state of the list could disagree with the buttons.
    reconstruction(prb_old->isChecked());
    nextEnabled(true);
    // The keyboard starts on the choice when there is one (its focus drawn), else on the way
    // forward.
    QWidget* first = psw_stack->currentWidget() == pf_reconst
                         ? static_cast<QWidget*>(prb_old->isChecked() ? prb_old : prb_new)
                         : static_cast<QWidget*>(nextButton);
    if (first) {
        first->setFocus(Qt::TabFocusReason);
        // Drawn as a keyboard focus from the start: Return and the arrows act on it.
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
    }
    return 1;
}

int InstIntro::reconstruction(bool on) {
    mode = on ? 2 : 1;
    pvl_hosts->enable(on);
    pdf_info->setEnabled(on);
    return 1;
}

int InstIntro::update_info_zone(yb_elem* elem) {
    if (!elem) {
        YB_BADEND_AS("InstIntro::update_info_zone", 3);
        return 0;
    }
    if (const char* name = yb_list_getprop(elem, "HOSTNAME")) pl_name->set_text_pchar(name);
    if (const char* ip = yb_list_getprop(elem, "IPADDRESS")) pl_ip->set_text_pchar(ip);
    if (const char* since = yb_list_getprop(elem, "DECLARETIME")) {
        long seconds = 0;
        // The property is decimal text counting seconds since 1970. Text that does not start with
        // a number counts as 0 and shows the epoch in local time.
        if (sscanf(since, "%ld", &seconds) != 1) seconds = 0;
        const time_t t = time_t(seconds);
        struct tm local {};
        if (!localtime_r(&t, &local)) local = tm{};
        // tm_year counts from 1900 and tm_mon from 0. For example, 86400 seconds in a UTC zone
        // gives year 70, month 0, day 2, shown as 1970/1/2 00:00.
        pl_time->set_text(QString::asprintf("%d/%d/%d %02d:%02d ", local.tm_year + 1900,
                                            local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                            local.tm_min));
    }
    return 1;
}

// Returns 0 only when mode is 2 and no host record could be obtained; the user has then been told
// by a message. With mode still 0 it opens nothing and returns 1.
int InstIntro::open_next_screen() {
    static const char* const kName = "InstIntro::open_next_screen";
    YB_LOG_AS(kName, 8, "Entering (mode %d)", mode);
    if (mode == 1) {
        // The visible frame decides which expert box counts. While the waiting panel is shown
        // neither does, and no page opens.
        QWidget* shown = psw_stack->currentWidget();
        if (shown == pf_install)
            oneshot = !pcb_install_expert->isChecked();
        else if (shown == pf_reconst)
            oneshot = !pcb_reconst_expert->isChecked();
        else
            return 1;
        open_page(page_path::inst_new, nullptr, 1);
        return 1;
    }
    if (mode == 2) {
        // The machine the user picked in the list: the row highlighted when it filled is none.
        yb_list* picked = pvl_hosts->get_selected_list();
        // Three cases follow: a null list ends in the failure message, an empty one asks the user
        // to choose, and otherwise the first selected record is taken.
        yb_elem* current = picked ? picked->phead : nullptr;
        if (picked && !current) {
            yb_list_del(picked);
            message(tr("Choose the machine to rebuild in the list"));
            return 0;
        }
        yb_elem* copy = current ? yb_list_newelem() : nullptr;
        // The copy has to be made before the list is deleted, since current points into that list.
        // The list is released on both the failing and the successful path.
        const bool copied = copy && yb_list_copy_elem2elem(copy, current);
        if (picked) yb_list_del(picked);
        if (!copied) {
            if (copy) yb_list_free_elem(copy);
            message(tr("Failed to retreive host item to replace"));
            YB_BADEND_AS(kName, 3);
            return 0;
        }
        // The value handed before goes once its posted events have been delivered.
        if (host_arg) host_arg->deleteLater();
        // From here the value owns the copy, and host_arg remembers it so that the next choice can
        // release it.
        host_arg = new HostRecord(this, copy);
        open_page(page_path::inst_reconst, host_arg, 1);
    }
    return 1;
}

bool InstIntro::on_hosts_reply(QObject* arg) {
    static const char* const kName = "InstIntro::gui_event";
    QString refusal;
    // A refusal brings a text to show the user; any other failure ends here without a message,
    // leaving the page as it was.
    switch (page_reply_check(arg, "HOST_LIST_PER_USER", kName, YB_LIST, &refusal)) {
        case PAGE_REPLY_OK:
            break;
        case PAGE_REPLY_REFUSED:
            message(refusal);
            return false;
        default:
            return false;
    }
    // The slot is read as a list only after the check above was asked for YB_LIST and passed. The
    // row stays owned by gui_event, which frees it after this method returns.
    auto* row = page_reply_row(arg);
    if (!update_hosts_list(static_cast<yb_list*>(row->values[1]))) return false;
    message(tr("Group list available"));
    return true;
}

bool InstIntro::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const kName = "InstIntro::gui_event";
    YB_LOG_AS(kName, 8, "Entering (%d)", code);
    switch (code) {
        case PAGE_REPLY: {
            // A reply row belongs to the page, whatever it answers.
            std::unique_ptr<yb_gVector> row(page_reply_row(arg));
            // The null test matters before the first request, when ptra_hosts is null too and a
            // reply without a sender would match it.
            if (!from || from != ptra_hosts) return true;
            on_hosts_reply(arg);
            return true;
        }
        case PAGE_INIT:
            first_init_page();
            return true;
        case PAGE_BT_NEXT:
            open_next_screen();
            // The one event answered with false, whatever open_next_screen returned.
            return false;
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            close_application();
            return true;
        case VIEWLIST_2C:
        case VIEWLIST_VC: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            // The element is used only when the event comes from this page's own list and the
            // value is of kind 9; anything else is ignored.
            if (from != pvl_hosts || !value || value->kind != 9) return true;
            yb_list_displayelem_with_level(value->elem, 0, 5);
            update_info_zone(value->elem);
            return true;
        }
        case RADIO_CS: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            // A click on "prb_new" arrives as the user's unchecking of "prb_old".
            if (from == prb_old && value && value->by_user) reconstruction(value->boolValue);
            return true;
        }
        case BROWSER_LC:
            return true;
        default:
            return true;
    }
}
