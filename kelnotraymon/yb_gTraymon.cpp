/*
 * Keeps the tray icon and its menu, passes stop and start commands to the boot manager through a
 * named pipe, and starts the updater or the main program as child processes. Menu actions arrive
 * in gui_event, while three timers collect ended children, check the host certificate and make the
 * start-up check. g_children holds each started pid until it is collected, and install_pid singles
 * out the main program, so that a second request signals the running one. services_stopped and
 * certText reach the menu and the tooltip through update_actions.
 */
#include "yb_gTraymon.h"

#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMenu>
#include <QTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

#include "GMMainPage.h"
#include "dv_common.h"
#include "dv_hostcert.h"
#include "dv_net.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_gAction.h"
#include "yb_gEvent.h"
#include "yb_gWidget.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_pipe.h"
#include "yb_process.h"

namespace {

// Told of each child after a successful start, with its path, arguments and pid; null means nobody
// listens.
traymon_start_observer g_observer = nullptr;
// The children started from here and not yet collected.
std::vector<int> g_children;

// The application's program folder joined with program; empty when unknown.
std::string program_path(const char* program) {
    const char* app = dorv_app_dir();
    const char* bin = dorv_bin_dir();
    if (!app || !bin) return std::string();
    // With the application folder "/srv/app" and the program folder "bin", "kelnoupdater" gives
    // "/srv/app/bin/kelnoupdater".
    return std::string(app) + "/" + bin + "/" + program;
}

int start_program(const char* program, const std::vector<std::string>& args) {
    const std::string path = program_path(program);
    // The array borrows the texts of program and args, which outlive the call, and ends with the
    // null pointer an exec argument list needs. Its first entry is the bare program name, not the
    // path.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // An empty path counts as a failed start, and 0 is what the callers take as failure.
    const int pid = path.empty() ? 0 : start_child_process(-1, path.c_str(), argv.data());
    if (!pid) {
        YB_LOG_AS("start_child_process", 1, "Can't start child process `%s' returned %d",
                  path.c_str(), 0);
        return 0;
    }
    // Recorded at once: reap_children waits only for the pids in this list, so a child left out
    // would stay a zombie after its end.
    g_children.push_back(pid);
    if (g_observer) g_observer(path.c_str(), argv.data(), pid);
    return pid;
}

int check_delay() {
    const char* v = getpref("TRAYMON_CHECK_DELAY");
    char* end = nullptr;
    const long ms = v ? strtol(v, &end, 10) : -1;
    // The whole text must be a number from 0 to 3600000, one hour in milliseconds. "1500" gives
    // 1500, while "15s", an empty text, "-1" and "3600001" fall back to the default.
    return v && *v && !*end && ms >= 0 && ms <= 3600000 ? int(ms) : TRAYMON_CHECK_DELAY_MS;
}

}  // namespace

int start_gui_upgrade(int x, int y) {
    return start_program("kelnoupdater", {std::to_string(x), std::to_string(y)});
}

int start_gui_install() {
    // The main program answers SIGUSR1 (a double click while it runs) once its handler is set,
    // some time after it starts. It starts with the signal ignored, a disposition kept across
    // exec, so that a request coming earlier is dropped instead of ending it. This program
    // has no use of its own for SIGUSR1.
    signal(SIGUSR1, SIG_IGN);
    return start_program("kelnoinstall", {});
}

void traymon_init_resources() {
    // Both main and the window's constructor call this function; the static initialiser runs the
    // macro once. Qt does not allow the macro inside a namespace, so the function stays outside
    // the unnamed one.
    static const bool done = [] {
        Q_INIT_RESOURCE(traymon);
        return true;
    }();
    (void)done;
}

void traymon_set_start_observer(traymon_start_observer observer) {
    g_observer = observer;
}

yb_gTraymon::yb_gTraymon(QWidget* parent, const QString& name)
    : yb_gWizardWindow(parent, name, true) {
    traymon_init_resources();
    setWindowTitle(tr("Gui manager"));
    resize(600, 330);
    page = new GMMainPage(this, QStringLiteral("GMMainPage"));
    initBasicWindow(page);

    // This comes before the certificate check, which needs the actions and the icon. Without a
    // notification area the icon exists but is not shown, and tell uses message boxes instead.
    createTrayIcon();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        trayIcon->show();
    else
        YB_LOG(3, "No system tray available");

    connect_pipe();

    reapTimer = new QTimer(this);
    reapTimer->setInterval(1000);
    connect(reapTimer, &QTimer::timeout, this, &yb_gTraymon::reap_children);
    reapTimer->start();

    certTimer = new QTimer(this);
    certTimer->setInterval(TRAYMON_CERT_CHECK_MS);
    connect(certTimer, &QTimer::timeout, this, &yb_gTraymon::check_certificate);
    certTimer->start();
    // Checked now as well, so that a warning does not wait for the first interval.
    check_certificate();

    checkTimer = new QTimer(this);
    // Fires once per arming; check_upgrade_or_install arms it again itself while the icon has no
    // usable position.
    checkTimer->setSingleShot(true);
    connect(checkTimer, &QTimer::timeout, this, &yb_gTraymon::check_upgrade_or_install);
    arm_check();
}

bool yb_gTraymon::connect_pipe() {
    // The global close is meant, not the widget's own. The member goes back to -1 at once, the
    // value that send_command and the destructor read as not connected.
    if (pipe != -1) ::close(pipe);
    pipe = -1;
    char* name_pipe = dorv_launchwright_namedpipe();
    if (!name_pipe || yb_npipe_connect(name_pipe, &pipe) != 0) {
        // Set again because the failed call was given the member's address and may have written to
        // it.
        pipe = -1;
        YB_LOG(1, "Can't connect to the named pipe %s", name_pipe ? name_pipe : "");
    } else {
        YB_LOG(5, "Connected to the named pipe %s %d", name_pipe, pipe);
    }
    yb_free(name_pipe);
    return pipe != -1;
}

bool yb_gTraymon::send_command(const char* word) {
    // A pipe never connected, or one whose boot manager has gone, is connected again once.
    if (pipe < 0) connect_pipe();
    bool sent = pipe >= 0 && yb_pipe_write_string(pipe, word) >= 0;
    // A failed write on an open pipe earns one new connection and one more write. If the
    // connection tried above failed, pipe is still negative and there is no further attempt.
    if (!sent && pipe >= 0 && connect_pipe()) sent = yb_pipe_write_string(pipe, word) >= 0;
    // True means that the word was written to the pipe, not that the services have acted on it.
    if (sent) return true;
    tell(tr("The command could not be delivered to the Kelno services."),
         QSystemTrayIcon::Warning, "traymon_undelivered");
    return false;
}

void yb_gTraymon::tell(const QString& text, QSystemTrayIcon::MessageIcon icon,
                       const char* box_name) {
    if (trayIcon && trayIcon->isVisible()) {
        trayIcon->showMessage(tr("Kelno services"), text, icon);
        return;
    }
    // The box is looked up by name among this window's children, so a repeated message reuses its
    // box instead of piling up new ones. It is shown without blocking, which lets the timers and
    // the menu go on.
    auto* box = findChild<QMessageBox*>(QString::fromLatin1(box_name));
    if (!box) {
        box = new QMessageBox(icon == QSystemTrayIcon::Warning ? QMessageBox::Warning
                                                                : QMessageBox::Information,
                              tr("Kelno services"), text, QMessageBox::Ok, this);
        box->setObjectName(QString::fromLatin1(box_name));
        box->setWindowModality(Qt::NonModal);
    }
    box->setText(text);
    box->show();
    box->raise();
}

void yb_gTraymon::check_certificate() {
    const QString text = QString::fromStdString(dorv_hostcert_text(dorv_hostcert_read()));
    // Only a change goes further, so the same warning is not repeated at each tick. When the text
    // becomes empty again, the tooltip is updated and no message appears.
    if (text == certText) return;
    certText = text;
    update_actions();
    if (!text.isEmpty()) {
        YB_LOG(1, "%s", text.toUtf8().constData());
        tell(text, QSystemTrayIcon::Warning, "traymon_certificate");
    }
}

void yb_gTraymon::reap_children() {
    for (auto it = g_children.begin(); it != g_children.end();) {
        int status = 0;
        // Each pid is asked for by itself, so children started elsewhere in the process are not
        // collected here. 0 means still running; a collected child and an error both take the
        // entry off the list.
        const pid_t r = waitpid(*it, &status, WNOHANG);
        if (r == 0) {
            ++it;
            continue;
        }
        if (*it == install_pid) install_pid = 0;
        it = g_children.erase(it);
    }
}

void yb_gTraymon::open_main_program() {
    // The timer may be up to a second behind. Without this call, a main program that has just
    // ended would be sent a signal instead of being started again.
    reap_children();
    if (install_pid > 0) {
        // The running one is asked to show its window (it answers SIGUSR1 by bringing it
        // forward); no second one starts.
        YB_LOG(5, "The main program runs (pid %d): brought forward", install_pid);
        // A child not yet collected keeps its pid, so the number cannot have passed to another
        // process.
        kill(install_pid, SIGUSR1);
        return;
    }
    YB_LOG(5, "Starting %s", "kelnoinstall");
    install_pid = start_gui_install();
    if (!install_pid) YB_LOG(1, "Can't start the gui install");
}

void yb_gTraymon::keyPressEvent(QKeyEvent* e) {
    // Plain Escape closes the window as its title bar button does; with a modifier the key goes to
    // the base class.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    yb_gWizardWindow::keyPressEvent(e);
}

yb_gTraymon::~yb_gTraymon() {
    // Only the descriptor is closed by hand: the menus, the icon and the timers have this window
    // as parent, and Qt deletes them with it.
    if (pipe != -1) {
        YB_LOG(5, "Closing the named pipe descriptor");
        ::close(pipe);
        pipe = -1;
    }
}

void yb_gTraymon::createTrayIcon() {
    trayIconMenu = new QMenu(this);
    auto action = [this](const char* name, const QString& text, const QString& tip,
                         const char* icon) {
        auto* a = new yb_gAction(this, QString::fromLatin1(name), text, QIcon());
        a->setStatusTip(tip);
        if (icon) a->setIcon(QIcon(QString::fromLatin1(icon)));
        return a;
    };
    installAction = action("pac_install", tr("Kelno"), tr("Kelno Graphical User Interface"),
                           ":/images/kelno_user.png");
    stopAction = action("pac_stopall", tr("Stop"), tr("Stop all active process"),
                        ":/images/toolbar/kelno_stop.png");
    startAction = action("pac_startall", tr("Start"), tr("Start all active process"),
                         ":/images/subscribe_active.png");
    trayIconMenu->addAction(installAction);
    trayIconMenu->addSeparator();
    auto* sub = new QMenu(tr("Stop/Start"), this);
    sub->addAction(stopAction);
    sub->addAction(startAction);
    trayIconMenu->addMenu(sub);
    // The preference's presence counts, not its value. Without it launchAction and quitAction are
    // not created here, which is why gui_event tests both pointers before comparing them.
    if (getpref("KELNO_TRAYMON_EXTENDED")) {
        launchAction = action("pac_launch", tr("Configuration"), tr("Kelno configuration"),
                              ":/images/kelno_tools.png");
        trayIconMenu->addSeparator();
        trayIconMenu->addAction(launchAction);
    }
    if (getpref("KELNO_TRAYMON_EXTENDED")) {
        quitAction = action("pac_quit", tr("Quit"), tr("Remove Kelno from toolbar"), nullptr);
        trayIconMenu->addSeparator();
        trayIconMenu->addAction(quitAction);
    }

    const QIcon icon(QStringLiteral(":/images/kelno_ico.png"));
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(trayIconMenu);
    trayIcon->setIcon(icon);
    trayIcon->setToolTip(tr("Kelno services"));
    setWindowIcon(icon);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &yb_gTraymon::trayicon_activated);
    // Called last, once the icon and both actions exist, to give them their first state.
    update_actions();
}

void yb_gTraymon::update_actions() {
    // Stop and Start are never enabled together. The flag tells which command was last delivered
    // from this menu, not what the services report.
    if (stopAction) stopAction->setEnabled(!services_stopped);
    if (startAction) startAction->setEnabled(services_stopped);
    if (!trayIcon) return;
    QString tip = services_stopped ? tr("Kelno services (stopped)") : tr("Kelno services");
    if (!certText.isEmpty()) tip += QLatin1Char('\n') + certText;
    trayIcon->setToolTip(tip);
}

void yb_gTraymon::arm_check() {
    checkTimer->start(check_delay());
}

bool yb_gTraymon::gui_event(QObject* from, int code, QObject*) {
    if (code != ACTION_CK) return true;
    const bool trace = yb_gWidget_gui_trace();
    if (trace) qDebug("ConfigurationPage::gui_event Got an action");
    if (launchAction && from == launchAction) {
        show_window();
    } else if (from == stopAction) {
        if (trace) qDebug("stop all");
        // The flag changes only after a delivered command, so a failed one leaves the same menu
        // entry enabled for another try.
        if (send_command("STOP ALL")) {
            services_stopped = true;
            update_actions();
            if (trayIcon && trayIcon->isVisible())
                trayIcon->showMessage(tr("Kelno services"), tr("The Kelno services are stopped."),
                                      QSystemTrayIcon::Information);
        } else {
            YB_LOG(1, "Error stopping groups");
        }
    } else if (from == startAction) {
        if (trace) qDebug("start all");
        if (send_command("START ALL")) {
            services_stopped = false;
            update_actions();
        } else {
            YB_LOG(1, "Error starting groups");
        }
    } else if (quitAction && from == quitAction) {
        // Qt 6's quit first asks every window to close, and this one keeps itself open while
        // shown: the loop is ended directly.
        QCoreApplication::exit(0);
    } else if (from == installAction) {
        open_main_program();
    }
    return true;
}

QPoint yb_gTraymon::icon_position() {
    // Without a notification area the answer is (0, 0), which check_upgrade_or_install accepts at
    // once, since only negative coordinates make it wait.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return QPoint(0, 0);
    return trayIcon->geometry().topLeft();
}

void yb_gTraymon::trayicon_activated(QSystemTrayIcon::ActivationReason reason) {
    const QPoint at = icon_position();
    YB_LOG(5, " X=%d, Y=%d", at.x(), at.y());
    // Other kinds of activation only log the position.
    if (reason != QSystemTrayIcon::DoubleClick) return;
    open_main_program();
}

void yb_gTraymon::check_upgrade_or_install() {
    const QPoint at = icon_position();
    const int x = at.x(), y = at.y();
    YB_LOG(5, " X=%d, Y=%d", x, y);
    if (x < 0 || y < 0) {
        ++checks;
        YB_LOG(5, "Failed to get acceptable coordinates, still wait...");
        YB_LOG(5, "max_repeat=%d", checks);
        // With a limit of 3, the first two failures arm the timer again and the third goes on with
        // the negative coordinates.
        if (checks < TRAYMON_MAX_CHECKS) {
            arm_check();
            return;
        }
        YB_LOG(5, "Now try anyway");
    }
    YB_LOG(1, "x,y = %d,%d", x, y);
    char* keyfile = dorv_get_hostkey_file();
    // A host counts as installed when it has a nonzero id and its key file exists; the updater is
    // then started at the icon's position. Otherwise the main program is opened, or brought
    // forward if it already runs.
    const bool installed = dorv_get_hostid() != 0 && keyfile && yb_file_exist(keyfile);
    yb_free(keyfile);
    if (installed) {
        YB_LOG(5, "X,Y %d,%d", x, y);
        if (!start_gui_upgrade(x, y)) YB_LOG(1, "Can't start the gui upgrade");
    } else {
        open_main_program();
    }
}
