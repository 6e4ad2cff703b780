/*
 * Takes a login from the form to the next window through a chain of asynchronous requests whose
 * replies arrive in gui_event. validate_password posts the password check, on_validate reads the
 * answer, next_screen may add a host check, and before_next_screen fetches the user's details
 * before open_next_screen changes window. login_mode selects the group daemon (2) or the main
 * daemon, and whatelse the page to open; first_init_page sets both and init_page loads the
 * address, so they must run before an attempt. An unanswered group daemon leads through
 * refresh_grpd to a retry at a looked-up address.
 */
#include "LoginPage.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "current_group.h"
#include "dv_common.h"
#include "dv_hostcert.h"
#include "dv_net.h"
#include "yb_conn.h"
#include "yb_file.h"
#include "yb_gApplication.h"
#include "yb_gBackupWPages.h"
#include "yb_gBold.h"
#include "yb_gCheckBox.h"
#include "yb_gComboBox.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gImage.h"
#include "yb_gInstPages.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gMultiLabel.h"
#include "yb_gPushButton.h"
#include "GrpdAddress.h"
#include "grpd_lookup.h"
#include "yb_gThreadRun.h"
#include "ReplyRow.h"
#include "yb_gGenericObject.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_netio.h"
#include "yb_trans.h"
#include "yb_gWizardWindow.h"
#include "yb_list.h"
#include "dv_state_file.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "page_paths.h"

namespace {

// Deletes the list on every way out of a scope; a null pointer is allowed. It must not be copied,
// as both copies would delete the same list.
struct ListOwner {
    PLIST p;
    ~ListOwner() {
        if (p) yb_list_del(p);
    }
};

// The GUI's list file (shared with the "My backup" page), read under its lock, which is taken
// without waiting and stays held while the object lives.
class GuiListFile {
public:
    // Reads the file into list; false, with the line under caller's name, when the list, the
    // file's names or the lock cannot be had.
    bool read(const char* caller, yb_list* list) {
        // A lock held elsewhere counts as a failure here, so the window never blocks on another
        // user of the file.
        if (!list || !file_.take(false)) {
            YB_LOG_AS(caller, 1, "Can't open configuration file");
            return false;
        }
        yb_list_read(file_.path(), list);
        return true;
    }
    const char* path() const { return file_.path(); }

private:
    dorv_locked_file file_{dorv_gui_listfile, dorv_gui_lockfile, dorv_locked_file::later};
};

void set_point_size(QWidget* w, int points) {
    QFont f = w->font();
    f.setPointSize(points);
    w->setFont(f);
}

// A horizontal box with a stretch of 10, the widget with stretch factor 4 and a stretch of 10.
QHBoxLayout* centred(QWidget* w) {
    // The factors share the width 10:4:10, so 240 pixels would split into 100, 40 and 100, unless
    // the widget's own minimum asks for more.
    auto* box = new QHBoxLayout;
    box->addStretch(10);
    box->addWidget(w, 4);
    box->addStretch(10);
    return box;
}

// Fusion draws a default button with the outline of a focused one, so the focus of Connect
// (the default button) would not be seen: a focus frame is drawn inside it while the keyboard
// moves the focus.
class FocusFrameStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        // Both states are needed: focus gained by a mouse click alone does not draw the frame.
        if (element != CE_PushButton || !(option->state & State_HasFocus) ||
            !(option->state & State_KeyboardFocusChange))
            return;
        painter->save();
        painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        // The uneven margins allow for drawRect's one-pixel pen, which reaches one pixel beyond
        // the rectangle's width and height. A button 100 wide gives a rectangle from x 4 with
        // width 91, whose right line falls on x 95, leaving 4 pixels free on either side.
        painter->drawRect(option->rect.adjusted(4, 4, -5, -5));
        painter->restore();
    }
};

// Tab into a link label goes on at once to its link, drawn selected (Return opens it): the
// label alone would be a stop that shows nothing. Shift+Tab on the link leaves the label for
// the stop before it: the label itself would find its one link again and keep the focus.
class LinkFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* label = qobject_cast<QWidget*>(watched);
        // Shift+Tab arrives as Key_Backtab. selecting_ lets the key press made further down pass
        // through to the label, which would otherwise be taken here as the user leaving it.
        if (event->type() == QEvent::KeyPress && !selecting_ && label->hasFocus() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backtab) {
            // Walks the focus chain backwards, which is a ring, so the search ends on coming round
            // to the label itself. If no other stop is found, the key is left to the label.
            for (QWidget* w = label->previousInFocusChain(); w && w != label;
                 w = w->previousInFocusChain()) {
                // The chain also holds hidden and disabled widgets, such as the server field or a
                // disabled Connect button, and they cannot take the focus.
                if (w->window() != label->window() || !w->isVisible() || !w->isEnabled() ||
                    !(w->focusPolicy() & Qt::TabFocus))
                    continue;
                w->setFocus(Qt::BacktabFocusReason);
                return true;
            }
            return false;
        }
        if (event->type() != QEvent::FocusIn) return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return false;
        const int key = reason == Qt::TabFocusReason ? Qt::Key_Tab : Qt::Key_Backtab;
        // Waits until the focus event has been delivered, because the label handles it only after
        // this filter returns. With the label as context, the call is dropped if the label is
        // destroyed first.
        QTimer::singleShot(0, label, [this, label, key] {
            // The focus may have moved on before the timer fires; the key press would then act on
            // a label the user has left.
            if (!label->hasFocus()) return;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            selecting_ = true;
            QCoreApplication::sendEvent(label, &press);
            selecting_ = false;
        });
        return false;
    }

private:
    bool selecting_ = false;
};

// Both parts are escaped, so quotes or angle brackets in a translated text cannot break the
// markup. The two-argument arg replaces both places in one pass, so a "%2" inside the target stays
// as it is.
QString link(const QString& target, const QString& text) {
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped());
}

// Returns the first element that has a USERINFO property, whatever its value, or null. The element
// still belongs to the list.
PELEM find_userinfo(PLIST list) {
    for (PELEM e = list->phead; e; e = e->pnext)
        if (yb_list_getprop(e, "USERINFO")) return e;
    return nullptr;
}

void remove_all(PELEM elem, const char* name) {
    while (yb_list_getprop(elem, name)) yb_list_delprop(elem, name, nullptr);
}

}  // namespace

LoginPage::LoginPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    YB_LOG_AS("LoginPage::LoginPage", 8, "Entering");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(QStringLiteral("#f8f8f8")));
    setPalette(pal);
    // The palette's window colour is painted only when the widget fills its own background.
    setAutoFillBackground(true);

    ppb_connect = new yb_gPushButton(this, QStringLiteral("ppb_connect"), tr("Connect"));
    ppb_connect->setFixedSize(ppb_connect->sizeHint());
    // Return in the login fields connects; the button is drawn as the default one.
    ppb_connect->setDefault(true);
    default_button = ppb_connect;
    auto* focus_style = new FocusFrameStyle;
    // setStyle does not take ownership of the style, so the button is made its parent and frees
    // it.
    focus_style->setParent(ppb_connect);
    ppb_connect->setStyle(focus_style);
    pl_server = new yb_gMultiLabel(
        this, QStringLiteral("pl_server"),
        tr("Server (optional): If you want to specify ") +
            link(QStringLiteral("server"), tr("a server url")) + QStringLiteral("</p>"));
    set_point_size(pl_server, 9);
    pl_server->hide();
    // No input mask: a mask of digits would drop the letters of a daemon named by DNS.
    ple_server = new yb_gLineEdit(this, QStringLiteral("ple_server"), 1);
    // Hidden, but still in use: update_server_field writes the group daemon's address into it and
    // validate_password reads it back from there.
    ple_server->hide();
    auto* logo = new yb_gLabel(this, QString(), QString());
    logo->setPixmap(QPixmap::fromImage(
        yb_gImage::reduced_image(QStringLiteral(":images/kelno_logo.png"), 200, 100)));
    auto* welcome = new yb_gBold(this, QString(), tr("Welcome to Kelno."));
    welcome->setStyleSheet(
        QStringLiteral("yb_gLabel{color: %1;}").arg(yb_gApplication::highlightDarkColor.name()));
    set_point_size(welcome, 13);
    pl_message = new yb_gLabel(this, QStringLiteral("pl_message"), QString());
    pl_message->setMaximumWidth(200);
    set_point_size(pl_message, 11);
    ptb_login = new yb_gMultiLabel(
        this, QStringLiteral("ptb_login"),
        link(tr("https://kelno.example/register"), tr("You don't have a Kelno account yet?")));
    ptb_password = new yb_gMultiLabel(
        this, QStringLiteral("ptb_password"),
        link(tr("https://kelno.example/password"), tr("Forgot your password?")));
    ple_login = new yb_gLineEdit(this, QStringLiteral("ple_login"), 1);
    ple_password = new yb_gLineEdit(this, QStringLiteral("ple_password"), 3);
    pl_group = new yb_gLabel(this, QString(), tr("Group"));
    // The group label and box stay hidden until first_init_page finds at least one group on this
    // host.
    pl_group->hide();
    pco_group = new yb_gComboBox(this, QStringLiteral("pco_group"), nullptr,
                                 {QStringLiteral("GROUP_NAME")}, {QString()});
    pco_group->hide();
    pco_group->setFixedWidth(200);
    pcb_info = new yb_gCheckBox(this, QStringLiteral("pcb_info"), tr("Keep connection information"));
    set_point_size(pcb_info, 8);
    auto* email_caption = new yb_gBold(this, QString(), tr("Email"));
    auto* password_caption = new yb_gBold(this, QString(), tr("Password"));

    QFont link_font = pcb_info->font();
    link_font.setPointSize(8);
    for (yb_gMultiLabel* l : {ptb_login, ptb_password}) {
        route_links(l);
        l->setFont(link_font);
        // Tab stops on the link, drawn selected, and Return opens it.
        l->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // The filter is a child of its label, so it lives exactly as long as the label needs it.
        l->installEventFilter(new LinkFocus(l));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 20, 10, 10);
    layout->setSpacing(7);
    layout->addLayout(centred(logo));
    layout->addSpacing(20);
    layout->addLayout(centred(welcome));
    layout->addLayout(centred(pl_message));
    layout->addStretch(10);
    layout->addWidget(email_caption);
    auto* login_box = new QVBoxLayout;
    login_box->setSpacing(2);
    login_box->addWidget(ple_login);
    login_box->addWidget(ptb_login);
    layout->addLayout(login_box);
    layout->addWidget(password_caption);
    auto* password_box = new QVBoxLayout;
    password_box->setSpacing(2);
    password_box->addWidget(ple_password);
    password_box->addWidget(ptb_password);
    layout->addLayout(password_box);
    layout->addWidget(pl_group);
    layout->addWidget(pco_group);
    layout->addWidget(pcb_info);
    layout->addSpacing(10);
    auto* connect_box = new QHBoxLayout;
    connect_box->addWidget(ppb_connect, 4);
    layout->addLayout(connect_box);
    // Tab goes from the email to the password and on to Connect (the server and group fields
    // between them while shown), then to the option and the two links: a link is never the
    // stop after a field, where Return would open it in place of connecting.
    QWidget* order[] = {ple_login,   ple_password, ple_server, pco_group,
                        ppb_connect, pcb_info,     ptb_login,  ptb_password};
    // setTabOrder links only two widgets at a time, so the pairs must be set from first to last:
    // email to password, then password to server, and so on.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    YB_LOG_AS("LoginPage::LoginPage", 8, "Normal end");
}

LoginPage::~LoginPage() {
    YB_LOG_AS("LoginPage::~LoginPage", 8, "Entering");
    if (lookup_) {
        // Waits for the lookup's end; its answer is nobody's then.
        delete lookup_;
        lookup_ = nullptr;
        if (PELEM left = grpd_lookup_take()) yb_list_free_elem(left);
    }
    // Both names come from strdup, hence free and not delete.
    free(daemon_hostname);
    free(grpd_hostname);
    // The install window is also a child of this page; deleting it here takes it out of the
    // children, so it is not deleted twice. The backup window has no parent and would be left over
    // without this.
    delete install_window;
    delete backup_window;
    YB_LOG_AS("LoginPage::~LoginPage", 8, "Normal end");
}

bool LoginPage::gui_event(QObject* from, int code, QObject* arg) {
    YB_LOG_AS("LoginPage::gui_event", 8, "Entering (%d)", code);
    switch (code) {
        case PAGE_INIT:
            first_init_page();
            return true;
        case PAGE_BEFORE_OPENED:
            init_page();
            return true;
        case THREAD_ET:
            // Testing from as well keeps a null sender from matching lookup_ while no lookup runs.
            if (from && from == lookup_) return on_lookup_done();
            return true;
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            // Closing the login window ends the program.
            close_application();
            return true;
        case PAGE_REPLY: {
            // A reply row: the page deletes it once handled, whatever the path.
            std::unique_ptr<yb_gVector> row(qobject_cast<yb_gVector*>(arg));
            // Replies are told apart by the transaction that sent them, not by their content. A
            // null row is passed on as well: the handlers take it as a connection failure.
            if (from && from == ptra_validate) return on_validate(row.get(), false);
            if (from && from == ptra_validate_grpd) return on_validate(row.get(), true);
            if (from && from == ptra_host_validate) return on_host_validate(row.get());
            if (from && from == ptra_user_getinfo) return on_user_getinfo(row.get());
            YB_BADEND_AS("LoginPage::gui_event", 3);
            return false;
        }
        case COMBOBOX_IC:
        case LINEEDIT_TC: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            const bool by_user = value && value->by_user;
            // Connect starts disabled when no email is filled in, and the first change made by the
            // user enables it. Texts set by the program are left out, or filling the fields would
            // enable it too.
            if (by_user && !connect_enabled) update_page(true);
            if (code == COMBOBOX_IC && from == pco_group) {
                const char* id = value && value->elem ? yb_list_getprop(value->elem, "GROUPID") : nullptr;
                unsigned int groupid = 0;
                if (!id || sscanf(id, "%u", &groupid) != 1) {
                    YB_BADEND_AS("LoginPage::gui_event", 3);
                    return false;
                }
                // Another group means another daemon, so its address is loaded at once and the
                // next attempt goes to the group on display.
                update_server_field(groupid);
            }
            return true;
        }
        case PUSHBUTTON_CK:
            // Connect is disabled only when an attempt has really started (1). After a missing
            // field (0) it must stay enabled, as no reply would come to enable it again.
            if (validate_password()) update_page(false);
            return false;
        case LINEEDIT_RP:
            if (from != ple_password) return true;
            if (validate_password()) update_page(false);
            return false;
        default:
            return true;
    }
}

// Static, so it counts for the whole process and not for one page. on_lookup_done clears it, after
// which an unanswered group daemon ends in an error instead of another lookup.
bool LoginPage::grpd_refresh_allowed = true;

void LoginPage::stop_display(const QString& text) {
    display_running_stop(text, 10);
    // The text can come from a server, so it is shown as plain text and any markup in it appears
    // literally.
    pl_message->setTextFormat(Qt::PlainText);
    pl_message->set_text(text);
}

// Returns false in every case, so a handler can report, enable Connect and leave in one statement.
bool LoginPage::fail_reenable(const QString& why) {
    // Every ending of an attempt stops the busy display; the reason stays on the page until the
    // next attempt.
    stop_display(why);
    update_page(true);
    return false;
}

void LoginPage::start_attempt() {
    pl_message->clear();
    display_running_start(tr("Connecting"));
}

// Sends to the daemon login_mode names, so the host check and the user details are asked from the
// same daemon that checked the password. The caller keeps the returned pointer, by which gui_event
// recognises the reply.
yb_gTra* LoginPage::post_request(const char* trans, int argc, void** values, int* types) {
    const bool group = login_mode == 2;
    auto* tra = new yb_gTra(this, group ? grpd_hostid : daemon_hostid,
                            group ? grpd_hostname : daemon_hostname,
                            int(group ? grpd_port : daemon_port), yb_gDorv::get_login(),
                            yb_gDorv::get_password(), group ? "serv_transmaster" : "serv_transcore",
                            trans, 1, argc, values, types, 1, 25);
    post(2, this, this, 0, tra);
    return tra;
}

// Returns 1 once an attempt is under way, whose outcome arrives later in on_validate, and 0 when
// it ended here with its reason shown. on_lookup_done calls it again for the retry, so it reads
// all its input afresh from the fields.
int LoginPage::validate_password() {
    static const char* const kName = "LoginPage::validate_password";
    YB_LOG_AS(kName, 8, "Entering");
    const char* email = ple_login->get_text();
    if (!email) {
        message(tr("Insert your email"));
        set_focus(ple_login);
        return 0;
    }
    yb_gDorv::set_login(email);
    const char* password = ple_password->get_text();
    if (!password) {
        message(tr("Insert your account password"));
        set_focus(ple_password);
        return 0;
    }
    yb_gDorv::set_password(password);
    void* values[2] = {const_cast<char*>(yb_gDorv::get_login()), yb_gDorv::get_password()};
    int types[2] = {YB_PCHAR, YB_PCHAR};
    if (login_mode == 2) {
        // Exactly one colon is accepted: "alpha:4000" gives two parts, while "alpha" gives one and
        // "a:b:4000" three, and both are refused. The ":0" of a group without a record also gives
        // two parts; its zero host id stops it below.
        const QStringList parts = ple_server->text().split(QStringLiteral(":"), Qt::KeepEmptyParts);
        if (ple_server->text().isEmpty() || parts.size() != 2) {
            // Also reached after the address lookup, whose busy display ends here.
            fail_reenable(tr("Wrong connection information"));
            return 0;
        }
        free(grpd_hostname);
        grpd_hostname = strdup(parts[0].toUtf8().constData());
        unsigned int port = 0;
        if (sscanf(parts[1].toUtf8().constData(), "%u", &port) == 1) grpd_port = port;
        if (grpd_hostid == 0) {
            // Without the daemon's id the TLS layer would take any certificate of the service:
            // the password is not sent, as if the daemon had not answered.
            ptra_validate_grpd = nullptr;
            start_attempt();
            // Queued, not called directly: gui_event disables Connect after this method returns 1,
            // and a direct call could enable it before that and leave it disabled for good.
            QMetaObject::invokeMethod(this, [this] { on_validate(nullptr, true); }, Qt::QueuedConnection);
            return 1;
        }
        ptra_validate_grpd = post_request("VALIDATE_PASSWORD", 2, values, types);
    } else {
        // The main daemon's id cannot be looked up the way a group daemon's can, so the attempt
        // ends here.
        if (daemon_hostid == 0) {
            fail_reenable(tr("Wrong connection information"));
            return 0;
        }
        ptra_validate = post_request("VALIDATE_PASSWORD", 2, values, types);
    }
    start_attempt();
    YB_LOG_AS(kName, 8, "Normal end");
    return 1;
}

// Handles the password answer of both daemons; group tells which one was asked. A null row means
// that no answer came.
bool LoginPage::on_validate(yb_gVector* row, bool group) {
    static const char* const kName = "LoginPage::on_validate";
    if (!row) {
        // Only a group daemon's address can be renewed, and only once; any other silence ends the
        // attempt.
        if (!group || !grpd_refresh_allowed) return fail_reenable(tr("Connection error"));
        stop_display(tr("Connection error"));
        return refresh_grpd();
    }
    if (row->argc < 1 || row->argc > 3) {
        YB_LOG_AS(kName, 3, "Bad number of argument returned by VALIDATE_PASSWORD transac");
        return fail_reenable(tr("Internal error"));
    }
    const int n = row->argc;
    // Success is (i4 0, u4|i4 user id, s); a refusal (i4), (i4, s) or (i4, any number, s).
    bool shaped = is_int4(row, 0) && (n != 2 || is_text(row, 1)) &&
                  (n != 3 || ((is_uint4(row, 1) || is_int4(row, 1)) && is_text(row, 2)));
    // A success with two values lacks the user id, so (0, text) is malformed although its types
    // fit.
    if (shaped && n == 2 && row_int4(row, 0) == TRANS_OK) shaped = false;
    if (!shaped) {
        YB_LOG_AS(kName, 3, "Bad type of argument returned by VALIDATE_PASSWORD transac");
        return fail_reenable(tr("Internal error"));
    }
    const int32_t code = row_int4(row, 0);
    // A single value carries no text, so the page supplies one. A lone 0 also ends here, as it
    // brings no user id.
    if (n == 1) return fail_reenable(code == TRANS_BAD_LOGIN ? tr("Bad login") : tr("Internal error"));
    if (code != TRANS_OK) {
        // A refusal whose meaning the window knows is said in the user's language, the
        // server's own words after it when they add something.
        const QString detail = row_text(row, n - 1);
        if (code != TRANS_BAD_LOGIN) return fail_reenable(detail);
        const QString own = tr("Bad login");
        if (detail.isEmpty() || detail == QLatin1String("Bad login") || detail == own)
            return fail_reenable(own);
        // A detail of "Account closed" gives "Bad login (Account closed)" where the texts are
        // untranslated.
        return fail_reenable(tr("%1 (%2)").arg(own, detail));
    }
    // The id may be typed signed or unsigned; both are four bytes wide and are read as unsigned.
    const uint32_t userid = *static_cast<const uint32_t*>(row->values[1]);
    if (!group) {
        stop_display(tr("You're logged in"));
        yb_gDorv::set_daemon_hostname(daemon_hostname);
        yb_gDorv::set_daemon_port(daemon_port);
        yb_gDorv::set_userid(userid);
    } else {
        yb_gDorv::set_userid(userid);
        stop_display(tr("You're logged in"));
        // The address is written back only when it had to be asked from the main daemon.
        if (!grpd_adopt(grpd_hostid, grpd_hostname, grpd_port, !grpd_refresh_allowed, kName))
            return false;
        save_user_info();
    }
    // 1 means that no host check is needed and the chain goes on now. With 0 a host check has been
    // posted, and on_host_validate goes on from its reply.
    if (next_screen()) before_next_screen();
    return true;
}

// Starts the search for the group daemon's present address; on_lookup_done takes over when it
// ends. The result is false either way, since at this point nobody is logged in.
bool LoginPage::refresh_grpd() {
    static const char* const kName = "LoginPage::refresh_grpd";
    if (!grpd_refresh_allowed) return fail_reenable(tr("Connection error"));
    // The lookup authenticates the main daemon by its id: none known, no lookup.
    if (yb_gDorv::get_daemon_hostid() == 0) return fail_reenable(tr("Connection error"));
    // A lookup is already running, and its end will carry this attempt on.
    if (lookup_) return false;
    lookup_ = grpd_lookup_start(this, yb_gDorv::get_groupid(), yb_gDorv::get_login(),
                                yb_gDorv::get_password());
    if (!lookup_) {
        YB_LOG_AS(kName, 3, "Another lookup is running");
        return fail_reenable(tr("Connection error"));
    }
    display_running_start(tr("Retreiving newer connection values...wait"));
    return false;
}

bool LoginPage::on_lookup_done() {
    static const char* const kName = "LoginPage::on_lookup_done";
    // This runs inside the handling of an event sent by the lookup object, so its deletion is put
    // off until control is back in the event loop.
    lookup_->deleteLater();
    lookup_ = nullptr;
    PELEM grpd = grpd_lookup_take();
    if (!grpd) return fail_reenable(tr("Connection error"));
    // Cleared before the retry: on_validate then starts no second lookup if the new address does
    // not answer either, and after a success it has the address written back.
    grpd_refresh_allowed = false;
    uint32_t id = 0, p = 0;
    const char* host = nullptr;
    if (!grpd_read(grpd, &id, &host, &p)) {
        yb_list_free_elem(grpd);
        YB_BADEND_AS(kName, 1);
        return fail_reenable(tr("Internal error"));
    }
    grpd_hostid = id;
    grpd_port = p;
    free(grpd_hostname);
    // Copied before the element is freed, since host may point into it.
    grpd_hostname = strdup(host);
    yb_list_free_elem(grpd);
    // validate_password takes the address from this field, so the field must be filled before the
    // retry.
    ple_server->set_text(QString::fromUtf8(grpd_hostname) + QStringLiteral(":%1").arg(grpd_port));
    // The result is not needed: Connect is still disabled from the first attempt, and if the retry
    // cannot start, fail_reenable enables it.
    validate_password();
    return true;
}

// Returns an empty text when the row exists and has two or three values, so callers may then read
// argc and the types; otherwise it returns the message to show.
QString LoginPage::answer_uncounted(yb_gVector* row, const char* where, const char* trans) {
    if (!row) return tr("Connection error");
    if (row->argc != 2 && row->argc != 3) {
        YB_LOG_AS(where, 3, "Bad number of argument returned by %s transac", trans);
        return tr("Internal error");
    }
    return QString();
}

// Accepts (code, text) and, for TRANS_ERROR only, (code, reason, text). A TRANS_ERROR without its
// reason is malformed, as is any other code with three values.
bool LoginPage::on_host_validate(yb_gVector* row) {
    static const char* const kName = "LoginPage::on_host_validate";
    const QString uncounted = answer_uncounted(row, kName, "HOST_VALIDATE");
    if (!uncounted.isEmpty()) return fail_reenable(uncounted);
    const int n = row->argc;
    // (i4 code, s) or (i4 code, i4 reason, s); code 5 always carries its reason.
    bool shaped = is_int4(row, 0) && (n != 2 || is_text(row, 1)) &&
                  (n != 3 || (is_int4(row, 1) && is_text(row, 2)));
    if (shaped) {
        const int32_t code = row_int4(row, 0);
        if (code == TRANS_ERROR && n != 3) shaped = false;
        if (code != TRANS_OK && code != TRANS_ERROR && n != 2) shaped = false;
    }
    if (!shaped) {
        YB_LOG_AS(kName, 3, "Bad type of argument returned by HOST_VALIDATE transac");
        return fail_reenable(tr("Internal error"));
    }
    const int32_t code = row_int4(row, 0);
    if (code == TRANS_OK) {
        before_next_screen();
        return true;
    }
    // Reason 5 is not the end of the login: whatelse 2 makes open_next_screen open the inst_wrong
    // page, once the user's details have come as usual.
    if (code == TRANS_ERROR && row_int4(row, 1) == 5) {
        whatelse = 2;
        before_next_screen();
        update_page(true);
        return false;
    }
    return fail_reenable(row_text(row, n - 1));
}

bool LoginPage::on_user_getinfo(yb_gVector* row) {
    static const char* const kName = "LoginPage::on_user_getinfo";
    const QString uncounted = answer_uncounted(row, kName, "USER_GETINFO");
    if (!uncounted.isEmpty()) return fail_reenable(uncounted);
    const int n = row->argc;
    // Two values are a refusal with its text, three carry the list in second place. The third
    // value is not read, so its type is not checked.
    bool shaped = is_int4(row, 0) && (n != 2 || is_text(row, 1)) &&
                  (n != 3 || (is_list(row, 1)));
    if (shaped && n == 2 && row_int4(row, 0) == TRANS_OK) shaped = false;
    if (!shaped) {
        YB_LOG_AS(kName, 3, "Bad type of argument returned by USER_GETINFO transac");
        return fail_reenable(tr("Internal error"));
    }
    if (row_int4(row, 0) != TRANS_OK) return fail_reenable(tr("Internal error"));
    // The list is read while the row is alive; gui_event deletes the row as soon as this handler
    // returns.
    update_pseudo(static_cast<yb_list*>(row->values[1]));
    return true;
}

int LoginPage::next_screen() {
    YB_LOG_AS("LoginPage::next_screen", 8, "Entering");
    // Only states 3 and 4 mean that this host already has an id and a key file, so only then is
    // there a host to check.
    if (whatelse != 3 && whatelse != 4) return 1;
    uint32_t hostid = dorv_get_hostid();
    void* values[1] = {&hostid};
    int types[1] = {YB_UINT4};
    ptra_host_validate = post_request("HOST_VALIDATE", 1, values, types);
    return 0;
}

int LoginPage::before_next_screen() {
    YB_LOG_AS("LoginPage::before_next_screen", 8, "Entering");
    stop_display(tr("Connection established"));
    uint32_t userid = yb_gDorv::get_userid();
    void* values[1] = {&userid};
    int types[1] = {YB_UINT4};
    ptra_user_getinfo = post_request("USER_GETINFO", 1, values, types);
    return 1;
}

int LoginPage::update_pseudo(yb_list* info) {
    const char* login = info ? yb_list_getlprop(info, "LOGIN") : nullptr;
    if (!login) {
        YB_BADEND_AS("LoginPage::update_pseudo", 3);
        // A missing login costs only the name in the window title area: the user is already
        // validated, so the next screen opens all the same.
        open_next_screen();
        return 0;
    }
    if (auto* w = qobject_cast<yb_gWizardWindow*>(getParentWindow()))
        w->set_window_pseudo(QString::fromUtf8(login));
    open_next_screen();
    return 1;
}

// whatelse is the index into kPages, whose entry 0 is a filler. State 4 opens the subscription
// page in the backup window; 1 to 3 open their pages in the install window.
int LoginPage::open_next_screen() {
    static const char* const kName = "LoginPage::open_next_screen";
    static const char* const kPages[] = {nullptr, page_path::inst_intro, page_path::inst_wrong,
                                         page_path::inst_group, page_path::subscription};
    if (whatelse < 1 || whatelse > 4) {
        YB_LOG_AS(kName, 3, "Unknown whatelse state");
        return 1;
    }
    yb_gWizardWindow* next = nullptr;
    if (whatelse == 4) {
        // Each window is built on first need and kept, so a later login uses the same one again.
        if (!backup_window) backup_window = new yb_gBackupWPages(nullptr, QString::fromLatin1(page_window::backup), false);
        next = backup_window;
    } else {
        if (!install_window) install_window = new yb_gInstPages(this, QString::fromLatin1(page_window::install), true);
        next = install_window;
    }
    next->set_window_pseudo(window_pseudo());
    hide_window();
    open_page(kPages[whatelse], nullptr, 1);
    return 1;
}

// Settles where the login leads from what this host holds. Without a host id or key file whatelse
// is 1; with both but no group it is 3, and the main daemon is asked in either case. With at least
// one group it is 4, and login_mode becomes 2.
int LoginPage::first_init_page() {
    static const char* const kName = "LoginPage::first_init_page";
    YB_LOG_AS(kName, 8, "Entering");
    set_window_title(QString::asprintf("Kelno (%d.%d-%d)", _dorv_version_major,
                                       _dorv_version_minor, _dorv_release));
    update_page(false);
    ple_login->clear();
    ple_password->clear();
    login_mode = 1;
    whatelse = 1;

    int result = 1;
    yb_text_ptr keyfile(dorv_get_hostkey_file());
    if (dorv_get_hostid() != 0 && keyfile && yb_file_exist(keyfile.get())) {
        whatelse = 3;
        ListOwner groups{dorv_get_groupid_list()};
        if (groups.p && groups.p->phead) {
            login_mode = 2;
            whatelse = 4;
            // The element marked DEFAULT is the one preselected in the box.
            PELEM current = yb_list_finditem(groups.p, nullptr, "DEFAULT", nullptr);
            pco_group->update(groups.p, current);
            pco_group->show();
            pl_group->show();
            // Gives 0 only when the list file cannot be read; the window name is then left unset,
            // but whatelse and login_mode keep their values.
            result = load_user_info();
        }
    }
    YB_LOG_AS(kName, 5, "whatelse %d login_mode %d", whatelse, login_mode);
    if (result && qobject_cast<yb_gWizardWindow*>(window())) set_window_pseudo(QStringLiteral("Kelno"));
    YB_LOG_AS(kName, 8, result ? "Normal end" : "Bad end");
    return result;
}

int LoginPage::load_user_info() {
    static const char* const kName = "LoginPage::load_user_info";
    ListOwner list{yb_list_newlist()};
    GuiListFile file;
    if (!file.read(kName, list.p)) return 0;
    PELEM info = find_userinfo(list.p);
    if (!info) {
        // No saved user is the normal state of a first run, so it counts as success and the fields
        // stay empty.
        YB_LOG_AS(kName, 3, "Can't find user info");
        return 1;
    }
    // The password is never saved, so never filled: a PASSWORD of an older file is ignored.
    if (const char* login = yb_list_getprop(info, "LOGIN")) ple_login->set_text(login);
    // The presence of KEEPINFO ticks the box; its value is not looked at.
    pcb_info->enable(yb_list_getprop(info, "KEEPINFO") != nullptr);
    return 1;
}

// Prepares the page before it opens and takes the main daemon's address afresh each time. It
// relies on first_init_page having set whatelse and login_mode.
int LoginPage::init_page() {
    static const char* const kName = "LoginPage::init_page";
    YB_LOG_AS(kName, 8, "Entering");
    free(daemon_hostname);
    daemon_hostname = nullptr;
    daemon_hostid = yb_gDorv::get_daemon_hostid();
    if (const char* host = yb_gDorv::get_daemon_hostname()) daemon_hostname = strdup(host);
    daemon_port = yb_gDorv::get_daemon_port();

    if (whatelse >= 3) {
        // An ended certificate keeps this host off the servers: the first window says so and
        // what to do, in the service log's words, until the window shows another text.
        const std::string cert = dorv_hostcert_text(dorv_hostcert_read());
        if (!cert.empty()) message_error(cert.c_str(), 0);
    }
    // With an email already filled in only the password is missing, so the cursor goes there and
    // Connect is enabled; otherwise the user starts with the email.
    if (ple_login->text().isEmpty()) {
        update_page(false);
        set_focus(ple_login);
    } else {
        update_page(true);
        set_focus(ple_password);
    }

    if (login_mode == 2) {
        PELEM current = pco_group->get_current_elem();
        const char* id = current ? yb_list_getprop(current, "GROUPID") : nullptr;
        unsigned int groupid = 0;
        if (!id || sscanf(id, "%u", &groupid) != 1) {
            YB_FAILLINE();
            YB_LOG_AS(kName, 8, "Normal end");
            return 1;
        }
        update_server_field(groupid);
    } else {
        update_server_field(0);
    }
    YB_LOG_AS(kName, 8, "Normal end");
    return 1;
}

void LoginPage::update_page(bool enable) {
    // Kept beside the button's own state so that gui_event can skip the update on each further key
    // stroke.
    connect_enabled = enable;
    ppb_connect->setEnabled(enable);
}

// Loads the address of the group's daemon into the grpd_ fields and the server field, or shows the
// main daemon's when login_mode is not 2, where groupid is not used.
int LoginPage::update_server_field(uint32_t groupid) {
    static const char* const kName = "LoginPage::update_server_field";
    YB_LOG_AS(kName, 8, "Entering");
    if (login_mode == 2) {
        YB_LOG_AS(kName, 5, "groupid is '%u'", groupid);
        current_group_set(groupid);
        free(grpd_hostname);
        // Emptied before the record is read: otherwise a group with a missing or partial record
        // would keep parts of the previous group's address, and the password would go to that
        // daemon.
        grpd_hostid = 0;
        grpd_hostname = nullptr;
        grpd_port = 0;
        if (PELEM grpd = dorv_get_grpd(groupid)) {
            unsigned int v = 0;
            const char* value = yb_list_getprop(grpd, "GRPDAEMON_HOSTID");
            // A missing value is logged and the others are still read. Without the host id it
            // stays 0, on which validate_password refuses to send.
            if (!value)
                YB_LOG_AS(kName, 1, "Failed to load GRPDAEMON_HOSTID");
            else if (sscanf(value, "%u", &v) == 1)
                grpd_hostid = v;
            value = yb_list_getprop(grpd, "GRPDAEMON_HOSTNAME");
            if (!value)
                YB_LOG_AS(kName, 1, "Failed to load GRPDAEMON_HOSTNAME");
            else
                grpd_hostname = strdup(value);
            value = yb_list_getprop(grpd, "GRPDAEMON_PORT");
            if (!value)
                YB_LOG_AS(kName, 1, "Failed to load GRPDAEMON_PORT");
            else if (sscanf(value, "%u", &v) == 1)
                grpd_port = v;
            yb_list_free_elem(grpd);
        }
        // A group without a record shows ":0", from the empty name and port 0.
        ple_server->set_text(QString::fromUtf8(grpd_hostname ? grpd_hostname : "") +
                             QStringLiteral(":%1").arg(grpd_port));
    } else {
        ple_server->set_text(QString::fromUtf8(daemon_hostname ? daemon_hostname : "") +
                             QStringLiteral(":%1").arg(daemon_port));
    }
    YB_LOG_AS(kName, 8, "Normal end");
    return 1;
}

// Runs after a successful login at a group daemon. It reads the whole list, changes only the
// user's element and writes everything back, so the other elements of the shared file are kept.
int LoginPage::save_user_info() {
    static const char* const kName = "LoginPage::save_user_info";
    YB_LOG_AS(kName, 8, "Entering");
    ListOwner list{yb_list_newlist()};
    if (!list.p) {
        YB_BADEND_AS(kName, 1);
        return 0;
    }
    // The lock is held until the method returns and so covers the reading, the change and the
    // writing; released in between, it would let another writer's change be lost.
    GuiListFile file;
    if (!file.read(kName, list.p)) return 0;
    PELEM info = find_userinfo(list.p);
    if (!info) {
        YB_LOG_AS(kName, 5, "Create user info item");
        info = yb_list_addelem(list.p, nullptr);
        if (!info || !yb_list_addprop(info, "USERINFO", "1")) {
            YB_BADEND_AS(kName, 1);
            return 0;
        }
    }
    // The password is never stored; one left by an older version goes at this save.
    remove_all(info, "PASSWORD");
    if (pcb_info->is_enabled()) {
        yb_list_modprop(info, "KEEPINFO", "1");
        const QByteArray login = ple_login->text().toUtf8();
        // An empty field does not overwrite a login saved earlier.
        if (!login.isEmpty()) yb_list_modprop(info, "LOGIN", login.constData());
    } else {
        // With the box unticked the saved login goes too, while the USERINFO element itself stays
        // and is found again at the next save.
        remove_all(info, "LOGIN");
        remove_all(info, "KEEPINFO");
    }
    std::string bytes;
    // The list is first turned into bytes in memory, and the file is replaced only if that
    // succeeded, so a failed conversion leaves the old content in place.
    if (!yb_list_to_stream(list.p, &bytes) ||
        !dorv_replace_secret_file(file.path(), bytes.data(), bytes.size())) {
        YB_BADEND_AS(kName, 1);
        return 0;
    }
    YB_LOG_AS(kName, 8, "Normal end");
    return 1;
}
