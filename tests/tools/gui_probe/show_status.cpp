// The gui_probe show sets of the status bar and the dock widget, with their steps.
//   statusbar  status bar "bar" in the host; after the tree (and the events), CURSOR\t<shape>
//              of the bar's parent (the host) and URL\t<url> per web address opened (none is
//              really opened: the probe takes the http and https addresses)
//   dock       main window "window" (embedded in the host, recording the GUI events that reach
//              it) with dock "dock" in its right area; recording callers "c1", "c2"; widget
//              "w1" holding push button "b", hidden until lent
// Steps:
//   msg:1:COLOUR:TIMEOUT:TEXT  msg:2:MIN:MAX:VALUE  msg:3:1|0:TIMEOUT:TEXT  msg:4  msg:5
//                   one yb_gStatusMsg of that type handed to the bar's treat_message
//   pseudo:TEXT     the bar's display_pseudo
//   lend:CALLER:WIDGET:MODE   the dock's set_widget (full object names)
//   unlend          the dock's unset_widget
#include <QDesktopServices>
#include <QMainWindow>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "probe_show.h"
#include "yb_gDockWidget.h"
#include "yb_gEvent.h"
#include "yb_gPushButton.h"
#include "yb_gStatusBar.h"
#include "yb_gStatusMsg.h"
#include "yb_gWidget.h"

namespace {

// Follows the cursor of the bar's parent and takes the web addresses the bar opens; prints
// both when the host goes, that is after the tree and the events.
class StatusEpilogue : public QObject {
    Q_OBJECT
public:
    explicit StatusEpilogue(QWidget* watched) : QObject(watched), shape(watched->cursor().shape()) {
        watched->installEventFilter(this);
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~StatusEpilogue() override {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        printf("CURSOR\t%d\n", int(shape));
        for (const QUrl& url : urls) printf("URL\t%s\n", url.toString().toUtf8().constData());
        fflush(stdout);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::CursorChange)
            shape = static_cast<QWidget*>(watched)->cursor().shape();
        return false;
    }

public Q_SLOTS:
    void open(const QUrl& url) { urls.push_back(url); }

private:
    Qt::CursorShape shape;
    std::vector<QUrl> urls;
};

// Records every GUI event it receives and accepts it.
class Recording : public QObject {
public:
    Recording(QObject* parent, const QString& name) : QObject(parent) {
        setObjectName(yb_gWidget_name(parent, name));
    }
    bool event(QEvent* e) override {
        if (e->type() != YB_GEVENT_TYPE) return QObject::event(e);
        probe_show_record(this, *static_cast<yb_gEvent*>(e));
        e->accept();
        return true;
    }
};

// The dock's window: records the GUI events that reach it.
class RecordingWindow : public QMainWindow {
public:
    explicit RecordingWindow(QWidget* parent) : QMainWindow(parent) {
        setObjectName(yb_gWidget_name(parent, QStringLiteral("window")));
        // A main window is always a window of its own; this one sits inside the host.
        setWindowFlags(Qt::Widget);
    }
    bool event(QEvent* e) override {
        if (e->type() != YB_GEVENT_TYPE) return QMainWindow::event(e);
        probe_show_record(this, *static_cast<yb_gEvent*>(e));
        e->accept();
        return true;
    }
};

void statusbar(ShowHost& host) {
    new StatusEpilogue(&host);
    host.add(new yb_gStatusBar(&host, QStringLiteral("bar")));
}

void dock(ShowHost& host) {
    auto* window = new RecordingWindow(&host);
    window->setCentralWidget(new QWidget(window));
    window->addDockWidget(Qt::RightDockWidgetArea,
                          new yb_gDockWidget(window, QStringLiteral("dock"), QString()));
    host.add(window);
    new Recording(&host, QStringLiteral("c1"));
    new Recording(&host, QStringLiteral("c2"));
    auto* lent = new QWidget(&host);
    lent->setObjectName(yb_gWidget_name(&host, QStringLiteral("w1")));
    auto* column = new QVBoxLayout(lent);
    column->addWidget(new yb_gPushButton(lent, QStringLiteral("b"), QStringLiteral("b")));
    lent->hide();
}

bool status_integer(const std::string& s, int* out) {
    char* end = nullptr;
    errno = 0;
    const long v = strtol(s.c_str(), &end, 10);
    if (s.empty() || errno || *end || v < -1000000000L || v > 1000000000L) return false;
    *out = static_cast<int>(v);
    return true;
}

int msg(ShowHost& host, const std::vector<std::string>& f) {
    auto* bar = host.findChild<yb_gStatusBar*>();
    int type = 0, a = 0, b = 0, c = 0;
    if (!status_integer(f[0], &type)) return SHOW_USAGE;
    const size_t needed = type == 1 || type == 2 || type == 3 ? 4 : 1;
    if (f.size() != needed) return SHOW_USAGE;
    std::unique_ptr<yb_gStatusMsg> m;
    const QString text = f.size() == 4 ? QString::fromUtf8(f[3].c_str()) : QString();
    switch (type) {
        case 1:
            if (!status_integer(f[1], &a) || !status_integer(f[2], &b)) return SHOW_USAGE;
            m = std::make_unique<yb_gStatusMsg>(text, b, a);
            break;
        case 2:
            if (!status_integer(f[1], &a) || !status_integer(f[2], &b) || !status_integer(f[3], &c))
                return SHOW_USAGE;
            m = std::make_unique<yb_gStatusMsg>(a, b, c);
            break;
        case 3:
            if ((f[1] != "1" && f[1] != "0") || !status_integer(f[2], &b)) return SHOW_USAGE;
            m = std::make_unique<yb_gStatusMsg>(f[1] == "1", text, b);
            break;
        default:
            m = std::make_unique<yb_gStatusMsg>();
            m->type = type;
            break;
    }
    if (!bar) return SHOW_FAILED;
    bar->treat_message(m.get());
    return SHOW_DONE;
}

int pseudo(ShowHost& host, const std::vector<std::string>& f) {
    auto* bar = host.findChild<yb_gStatusBar*>();
    if (!bar) return SHOW_FAILED;
    bar->display_pseudo(QString::fromUtf8(f[0].c_str()));
    return SHOW_DONE;
}

int lend(ShowHost& host, const std::vector<std::string>& f) {
    int mode = 0;
    if (!status_integer(f[2], &mode)) return SHOW_USAGE;
    auto* dock = host.findChild<yb_gDockWidget*>();
    QObject* caller = probe_show_find(host, f[0]);
    QWidget* widget = probe_show_find_widget(host, f[1]);
    if (!dock || !caller || !widget) return SHOW_FAILED;
    dock->set_widget(caller, widget, mode);
    return SHOW_DONE;
}

int unlend(ShowHost& host, const std::vector<std::string>&) {
    auto* dock = host.findChild<yb_gDockWidget*>();
    if (!dock) return SHOW_FAILED;
    dock->unset_widget();
    return SHOW_DONE;
}

PROBE_SHOW_SET("statusbar", statusbar);
PROBE_SHOW_SET("dock", dock);
PROBE_SHOW_STEP("msg", 1, 4, msg);
PROBE_SHOW_STEP("pseudo", 1, 1, pseudo);
PROBE_SHOW_STEP("lend", 3, 3, lend);
PROBE_SHOW_STEP("unlend", 0, 0, unlend);

}  // namespace

#include "show_status.moc"
