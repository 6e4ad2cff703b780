/*
 * Plays a list of steps against the running GUI and reports on standard output in lines of
 * tab-separated fields. start() fills steps_ from a script file or from the given list; run_next
 * takes one step per turn of the event loop and hands it to run(), which finds the handler of its
 * verb. A handler that returns false is called again later, until its condition holds or deadline_
 * passes. Beside the steps, an event filter and, in live mode, a timer report what the program
 * does. The file-wide g_status ends the run once it leaves -1.
 */
#include "yb_gDriver.h"

#include <algorithm>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "yb_gAction.h"
#include "yb_gApplication.h"
#include "yb_gCheckBox.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gGroupBox.h"
#include "yb_gIconButton.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gListButton.h"
#include "yb_gListWidget.h"
#include "yb_gMainPage.h"
#include "yb_gPage.h"
#include "yb_gPushButton.h"
#include "yb_gRadioButton.h"
#include "yb_gStackedWidget.h"
#include "yb_gStatusBar.h"
#include "yb_gToolBar.h"
#include "yb_gToolBox.h"
#include "yb_gToolButton.h"
#include "yb_gVector.h"
#include "yb_gWizardWindow.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

constexpr int kDefaultWaitMs = 30000;
// Pause before an unfinished step is tried again. A wait with the default limit is thus tried at
// most about 30000 / 20 = 1500 times.
constexpr int kPollMs = 20;
// Exit status after a failed step of a script file; steps given as a list use
// options_.failed_status in its place.
constexpr int kFailedStatus = 3;

// -1 while the run lasts, then the exit status. Once it is 0 or more, run_next and on_quit return
// at once. It is shared by the drivers of the process and outlives them, so exit_status can be
// asked after the driver is gone.
int g_status = -1;

void out(const QString& line) {
    fputs(line.toUtf8().constData(), stdout);
    fputc('\n', stdout);
    // A piped stdout is buffered in blocks; the flush lets a reader see each line as it happens.
    fflush(stdout);
}

// What a widget shows as its text (bullets in a password field).
QString shown_text(QObject* o) {
    // displayText() and not text(), which would give the password itself.
    if (auto* e = qobject_cast<QLineEdit*>(o)) return e->displayText();
    if (auto* c = qobject_cast<QComboBox*>(o)) return c->currentText();
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
    // A window with a text property of its own, such as a message box, is read by that property
    // below; others give their title.
    if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow() &&
        !o->property("text").isValid())
        return static_cast<QWidget*>(o)->windowTitle();
    const QVariant text = o->property("text");
    if (text.isValid()) return text.toString();
    const QVariant plain = o->property("plainText");
    if (plain.isValid()) return plain.toString();
    return QString();
}

// A field "MS" of digits only: its value in *ms.
bool parse_ms(const QString& field, int* ms) {
    // Nine digits at most keep the number, up to 999999999, inside an int. On false *ms is
    // untouched, and callers rely on this to keep the default they put there. It also serves for
    // row numbers and seconds.
    if (field.isEmpty() || field.size() > 9) return false;
    for (QChar c : field)
        if (!c.isDigit()) return false;
    *ms = field.toInt();
    return true;
}

// sendEvent calls the widget's handlers before it returns, so the events may live on the stack and
// the press is fully treated before the release.
void send_key(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

void type_text(QWidget* w, const QString& text) {
    // With this reason a QLineEdit does not select its whole text, as it would after a Tab, so the
    // new characters do not replace what is there.
    w->setFocus(Qt::OtherFocusReason);
    for (QChar c : text) {
        const QChar upper = c.toUpper();
        // Qt's key codes for letters are those of the ASCII capitals: both "a" and "A" send key
        // 0x41. A character such as "é" has no code below 0x7f, goes as Key_unknown and reaches
        // the widget through the event's text.
        const int key = upper.unicode() < 0x7f ? int(upper.unicode()) : int(Qt::Key_unknown);
        send_key(w, key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}

void click(QWidget* w) {
    // A check or radio button takes clicks on its indicator and label only, at its left; a
    // label's text (its link) stands where its alignment puts it.
    qreal x = w->width() / 2.0;
    // Half the width of a 400 pixel wide check box is 200, which may lie right of its label; 8
    // falls on the indicator.
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) x = 8.0;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // Two pixels inside the edge at which the text starts or ends; a centred label keeps the
        // middle.
        const QRect r = label->contentsRect();
        if (label->alignment() & Qt::AlignLeft) x = r.left() + 2.0;
        if (label->alignment() & Qt::AlignRight) x = r.right() - 2.0;
    }
    const QPointF local(x, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // The buttons still held after the release are none, hence NoButton here where the press has
    // LeftButton twice. Both events go straight to w, whatever covers it on the screen.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The text zone of a window's status bar; null when it has none.
QLabel* status_zone(yb_gWizardWindow* window) {
    // A null window is accepted, so callers can pass the result of a failed cast.
    if (!window || !window->statusBar) return nullptr;
    return window->statusBar->findChild<QLabel*>(window->statusBar->objectName() +
                                                 QStringLiteral("_dispzone"));
}

// Both pointers must be set. The three texts are filled in by one arg() call: with chained calls a
// "%2" inside the status text would itself be replaced.
QString status_line(yb_gWizardWindow* window, QLabel* zone) {
    return QStringLiteral("STATUS\t%1\t%2\t%3")
        .arg(window->objectName(), zone->palette().color(QPalette::WindowText).name(), zone->text());
}

// A wait's "[:S]" in seconds at the end of text: taken off text into *ms when present.
void take_seconds(QString* text, int* ms) {
    // Only the part after the last colon counts: "Saved:120" becomes "Saved" with 120000 ms. A
    // text that itself ends in a colon and digits needs its time written out: "At 10:30" would be
    // cut to "At 10", while "At 10:30:5" waits 5 s for "At 10:30". The limit of 86400 keeps the
    // product with 1000 inside an int.
    const int last = text->lastIndexOf(QLatin1Char(':'));
    int seconds = 0;
    if (last >= 0 && parse_ms(text->mid(last + 1), &seconds) && seconds <= 86400) {
        *ms = seconds * 1000;
        text->truncate(last);
    }
}

// Runs f on o as the first of the classes W that o is; false when it is none of them.
template <typename... W, typename F>
bool on_any(QObject* o, F&& f) {
    // The cast gives null for a wrong class, and the fold over || stops at the first class that
    // fits, so f runs at most once. In a list with a class and its base, the derived class must
    // stand first.
    auto as = [&](auto* w) {
        if (!w) return false;
        f(w);
        return true;
    };
    return (as(qobject_cast<W*>(o)) || ...);
}

// The verbs is_step knows. run() does not read this list, so a new verb needs an entry here as
// well as its handler; some of these have no entry in the table of run() and are left to run_page
// or run_more.
const char* const kVerbs[] = {"waitpage", "waittext", "type",  "typeline", "click",  "key",
                              "pick",     "wait",     "grab",  "status",   "watch",  "statuslog",
                              "pseudo",   "state",    "open",  "call",     "waitfor", "quit",
                              "select",   "dclick",   "menu",  "action",
                              "selall",   "check",    "dialog",  "tip"};

}  // namespace

bool yb_gDriver::is_step(const QString& text) {
    // Without a colon indexOf gives -1, and left(-1) returns the whole text, so a bare "quit" is
    // recognised too.
    const QString verb = text.left(text.indexOf(QLatin1Char(':'))).trimmed();
    for (const char* v : kVerbs)
        if (verb == QLatin1String(v)) return true;
    return false;
}

// Calls a method by its name on the object's real class. STEP_MALFORMED means that the step is
// badly written, STEP_FAILED that the name is unknown or that the object's class does not have it.
int yb_gDriver::call(QObject* o, const QString& method, const QString& arg, bool has_arg) {
    const bool needs_arg = method != QLatin1String("clear") && method != QLatin1String("trigger");
    // An argument too many is refused like a missing one: "clear" takes none, while "set_text"
    // needs one, which may be empty.
    if (needs_arg != has_arg) return STEP_MALFORMED;
    bool found = false;
    if (method == QLatin1String("set_text")) {
        found = on_any<yb_gLabel, yb_gLineEdit, yb_gPushButton, yb_gIconButton, yb_gToolButton>(
            o, [&](auto* w) { w->set_text(arg); });
    } else if (method == QLatin1String("set_text_pchar")) {
        // Kept in a variable so that the pointers from constData() stay valid during the calls
        // below.
        const QByteArray bytes = arg.toUtf8();
        if (auto* e = qobject_cast<yb_gLineEdit*>(o)) {
            e->set_text(bytes.constData());
            found = true;
        } else {
            found = on_any<yb_gLabel, yb_gPushButton, yb_gIconButton, yb_gToolButton>(
                o, [&](auto* w) { w->set_text_pchar(bytes.constData()); });
        }
    } else if (method == QLatin1String("enable")) {
        bool on;
        if (arg == QLatin1String("true") || arg == QLatin1String("1"))
            on = true;
        else if (arg == QLatin1String("false") || arg == QLatin1String("0"))
            on = false;
        else
            return STEP_MALFORMED;
        // Spelled out class by class, as each call is bound at compile time; a class missing here
        // ends in STEP_FAILED.
        found = on_any<yb_gLabel, yb_gLineEdit, yb_gPushButton, yb_gIconButton, yb_gToolButton,
                       yb_gCheckBox, yb_gRadioButton, yb_gGroupBox, yb_gAction, yb_gToolBar,
                       yb_gStackedWidget, yb_gToolBox>(o, [&](auto* w) { w->enable(on); });
    } else if (method == QLatin1String("clear")) {
        found = on_any<yb_gLineEdit, yb_gListWidget, yb_gToolBar>(o, [](auto* w) { w->clear(); });
    } else if (method == QLatin1String("set_current")) {
        int row = 0;
        // Row numbers have six digits at most, and signs are refused: "12" is a row, "-1" and
        // "1234567" are malformed.
        if (!parse_ms(arg, &row) || arg.size() > 6) return STEP_MALFORMED;
        if (auto* l = qobject_cast<yb_gListWidget*>(o)) {
            l->set_current(yb_list_elem_at(l->get_current_list(), row));
            found = true;
        } else if (auto* t = qobject_cast<yb_gToolBox*>(o)) {
            t->set_current(t->widget(row));
            found = true;
        }
    } else if (method == QLatin1String("trigger")) {
        // STEP_DONE says that the call was made, not that it had an effect: trigger() on a
        // disabled action does nothing.
        found = on_any<QAction>(o, [](QAction* a) { a->trigger(); });
    }
    return found ? STEP_DONE : STEP_FAILED;
}

// Puts an event's argument into one field of a report line. No argument gives "-", and an object
// of another class gives "o:" and its name.
QString yb_gDriver::value_text(QObject* arg) {
    auto* v = qobject_cast<yb_gGenericObject*>(arg);
    if (!v) return arg ? QStringLiteral("o:") + arg->objectName() : QStringLiteral("-");
    // The kind tells which member holds the value; the other members are not looked at. A kind
    // without a case here is printed by number, as "kind:N".
    switch (v->kind) {
        case 1:
            return QString::number(v->intValue);
        case 2:
            return v->boolValue ? QStringLiteral("true") : QStringLiteral("false");
        case 4:
            return QString::fromUtf8(v->text ? v->text : "");
        case 5:
            return v->string;
        case 7:
            return QString::number(v->secondInt);
        case 8:
            return QString::number(v->thirdInt);
        case 9: {
            // The element's properties in list order, as in "id=7;name=box"; null names or values
            // count as empty, and a null element gives an empty text.
            QStringList props;
            for (yb_prop* p = v->elem ? v->elem->pprop : nullptr; p; p = p->pnext)
                props << QString::fromUtf8(p->propnom ? p->propnom : "") + QLatin1Char('=') +
                             QString::fromUtf8(p->propval ? p->propval : "");
            return props.join(QLatin1Char(';'));
        }
        case 10:
            return QStringLiteral("list:%1").arg(v->list ? yb_list_count(v->list) : 0);
        case 12:
            return QString::number(v->uintValue);
        default:
            return QStringLiteral("kind:%1").arg(v->kind);
    }
}

// Returns null when the variable is unset or empty, and the program then runs without a driver.
// Otherwise the driver belongs to parent and has already been started.
yb_gDriver* yb_gDriver::start_from_env(QObject* parent) {
    const char* path = getenv("KELNO_GUI_DRIVE");
    if (!path || !*path) return nullptr;
    auto* driver = new yb_gDriver(QString::fromLocal8Bit(path), parent);
    driver->start();
    return driver;
}

int yb_gDriver::exit_status(int normal) {
    // The result of the run goes before the program's own status: with a failed script step it is
    // 3 even if normal is 0. While g_status is still -1, normal is returned.
    return g_status >= 0 ? g_status : normal;
}

yb_gDriver::yb_gDriver(const QString& path, QObject* parent) : QObject(parent), path_(path) {}

// Steps handed over in memory. With from_file_ false, start() does not touch path_, and fail()
// takes its status from the options.
yb_gDriver::yb_gDriver(const QStringList& steps, const Options& options, QObject* parent)
    : QObject(parent), options_(options), given_(steps), from_file_(false) {}

yb_gDriver::~yb_gDriver() {
    // QDesktopServices keeps a pointer to this object for the three schemes, which must be
    // withdrawn before the object goes.
    for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    // The application object may already be gone when the driver is destroyed late.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void yb_gDriver::add_step(int line, const QString& text) {
    // Split at the first colon alone, so that each handler can divide the rest in its own way:
    // "waittext:title:Save:500" gives the verb "waittext" and the one field "title:Save:500". The
    // verb is trimmed but the field is not, since spaces can be part of a text to type.
    const int colon = text.indexOf(QLatin1Char(':'));
    Step step{line, (colon < 0 ? text : text.left(colon)).trimmed(), {}};
    if (colon >= 0) step.fields << text.mid(colon + 1);
    steps_.push_back(step);
}

void yb_gDriver::install_printer() {
    // Links the program opens are sent to open_url in place of a browser or mail client. The
    // method is called by its name, so renaming it means changing this string too.
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open_url");
    // A filter on the application object sees the events of the other objects as well, before they
    // do.
    QCoreApplication::instance()->installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { on_quit(); });
    if (options_.live) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { poll_status(); });
        // Status texts can change quickly, so live mode looks every 10 ms; one replaced between
        // two looks is not printed by this way.
        timer->start(10);
    }
}

// Called by QDesktopServices for the schemes registered in install_printer. Other than mail links,
// addresses are printed in toString()'s readable form, with most percent codes decoded.
void yb_gDriver::open_url(const QUrl& url) {
    // A mail link as it goes to the mail client, its parts encoded.
    out(QStringLiteral("URL\t") +
        (url.scheme() == QLatin1String("mailto") ? QString::fromLatin1(url.toEncoded()) : url.toString()));
}

void yb_gDriver::poll_status() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<yb_gWizardWindow*>(w);
        QLabel* zone = status_zone(window);
        // Skips top-level widgets of other classes, for which the cast gave null, as well as
        // windows without a status zone.
        if (!zone) continue;
        const QString line = status_line(window, zone);
        QString& shown = shown_status_[window->objectName()];
        if (line == shown) continue;
        // An emptied line is remembered but not printed. The same text shown again after it
        // therefore differs from the remembered one and is printed a second time.
        shown = line;
        if (!zone->text().isEmpty()) out(line);
    }
}

void yb_gDriver::on_quit() {
    // The run has already reported DONE or FAIL, so no EXIT follows.
    if (g_status >= 0) return;
    // A last look, for a status set since the timer's last tick.
    if (options_.live) poll_status();
    out(QStringLiteral("EXIT"));
    g_status = 0;
}

// Watches without stepping in: the result is that of the base class, so the events go on to their
// receivers.
bool yb_gDriver::eventFilter(QObject* watched, QEvent* event) {
    page_filter(watched, event);
    if (event->type() == YB_GEVENT_TYPE) {
        auto* e = static_cast<yb_gEvent*>(event);
        // The last reply row of a request (or none, after an error) reaches its page.
        if (e->kind == YB_GEVENT_TRA && qobject_cast<yb_gPage*>(watched) &&
            (!e->sender || e->sender->parent() == watched)) {
            auto* row = qobject_cast<yb_gVector*>(e->argument);
            // Counts finished requests per page, not rows: three rows with last 0, 0 and 1 add
            // one. An event without a row adds one too, as no further row marks its end.
            if (!row || row->last) ++replies_[watched];
        }
        // A USER event goes to a page; the objects it passes on its way are not its receivers.
        if (e->kind == YB_GEVENT_GUI && e->code == USER && qobject_cast<yb_gPage*>(watched))
            out(QStringLiteral("USER\t%1\t%2\t%3")
                    .arg(watched->objectName(),
                         e->sender ? e->sender->objectName() : QStringLiteral("-"),
                         value_text(e->argument)));
    } else if (options_.live && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                                 event->type() == QEvent::Move)) {
        auto* window = qobject_cast<yb_gWizardWindow*>(watched);
        // A move counts while the window is visible; moves of a hidden window are left out. A hide
        // is reported with 0 in the last field, the other two with 1.
        const bool shown = event->type() == QEvent::Show ||
                           (event->type() == QEvent::Move && window && window->isVisible());
        if (window && (shown || event->type() == QEvent::Hide)) {
            const QString line = QStringLiteral("WINDOW\t%1\t%2\t%3\t%4")
                                     .arg(window->objectName())
                                     .arg(window->x())
                                     .arg(window->y())
                                     .arg(shown ? 1 : 0);
            QString& last = shown_window_[window->objectName()];
            // Show and move events can come with the same position; a line equal to the window's
            // last one is not printed again.
            if (line != last) out(line);
            last = line;
        }
    }
    return QObject::eventFilter(watched, event);
}

void yb_gDriver::start() {
    // Comes before the steps, so that the filter already sees what the first one sets off.
    install_printer();
    if (!from_file_) {
        for (int i = 0; i < given_.size(); ++i) add_step(i + 1, given_[i]);
        // Put off until the event loop runs, so that start() may be called before exec().
        QTimer::singleShot(0, this, [this] { run_next(); });
        return;
    }
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // The failure waits for the event loop as well, because QCoreApplication::exit has no
        // effect before the loop has started.
        QTimer::singleShot(0, this, [this] { fail(0, QStringLiteral("cannot read ") + path_); });
        return;
    }
    int line = 0;
    while (!file.atEnd()) {
        // Blank and comment lines are counted too, so that the number in a FAIL line is the one an
        // editor shows.
        ++line;
        QString text = QString::fromUtf8(file.readLine());
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
        // The untrimmed text is passed on: trimmed serves for the tests above, while spaces at the
        // end of a text to type must stay.
        add_step(line, text);
    }
    QTimer::singleShot(0, this, [this] { run_next(); });
}

// Tries the current step once and books the next call with a timer. Since it returns to the event
// loop in between, the program handles its events, repaints and replies between two steps and
// between two tries.
void yb_gDriver::run_next() {
    // A call booked earlier can still arrive after the run has ended.
    if (g_status >= 0) return;
    if (next_ >= steps_.size()) {
        if (options_.live) poll_status();
        out(QStringLiteral("DONE"));
        // Without quit_when_done the program lives on after DONE; g_status stays -1, so that its
        // later end is still reported as EXIT.
        if (options_.quit_when_done) {
            g_status = 0;
            QCoreApplication::exit(0);
        }
        return;
    }
    const Step& step = steps_[next_];
    // True from the first try of a step to its end, so the clock, the default deadline and the
    // marks are set once and not on each try.
    if (!waiting_) {
        waiting_ = true;
        step_clock_.start();
        deadline_ = QDeadlineTimer(kDefaultWaitMs);
        // A text shown while an action's answer was awaited by another wait step (the page
        // switch after a Save, then the status it set) still counts for a waitfor:status.
        static const QStringList kWaits = {QStringLiteral("waitpage"), QStringLiteral("waittext"),
                                           QStringLiteral("waitfor")};
        if (!kWaits.contains(step.verb)) {
            // The marks note how many texts each watched bar had logged before the action. With 2
            // texts in the log the mark is 2, and a later waitfor:status looks from index 2 on, so
            // that older texts do not answer it.
            status_mark_.clear();
            for (auto it = status_log_.cbegin(); it != status_log_.cend(); ++it)
                status_mark_[it.key()] = it.value().size();
        }
    }
    if (!run(step)) {
        if (g_status >= 0) return;
        QTimer::singleShot(kPollMs, this, [this] { run_next(); });
        return;
    }
    // A handler also returns true after fail() or quit, so g_status must be looked at before going
    // on.
    if (g_status >= 0) return;
    waiting_ = false;
    ++next_;
    QTimer::singleShot(0, this, [this] { run_next(); });
}

// Counted from the start of the step, not from now, since the handlers call this on each try: for
// 500 ms, a call after 200 ms sets 300 ms. The lower bound of 0 matters because QDeadlineTimer
// takes -1 as no limit at all.
void yb_gDriver::set_step_wait(int ms) {
    // A step's own time replaces the default, longer or shorter (a "waitfor:...:120" waits 120 s).
    deadline_ = QDeadlineTimer(std::max<qint64>(0, ms - step_clock_.elapsed()));
}

void yb_gDriver::fail(int line, const QString& reason) {
    out(QStringLiteral("FAIL\t%1\t%2").arg(line).arg(reason));
    g_status = from_file_ ? kFailedStatus : options_.failed_status;
    YB_LOG_AS("yb_gDriver::fail", 1, "Step of line %d failed", line);
    QCoreApplication::exit(g_status);
}

QObject* yb_gDriver::find(const QString& name) const {
    if (name.startsWith(QLatin1Char('~'))) {
        // The scope page's one descendant whose name ends with "_NAME".
        QObject* scope = options_.scope.isEmpty() ? nullptr : find(options_.scope);
        // A lone "~" names nothing. The scope is looked up by this same method and has to be a
        // full name, not another "~" one.
        if (!scope || name.size() < 2) return nullptr;
        const QString tail = QLatin1Char('_') + name.mid(1);
        QObject* found = nullptr;
        for (QObject* o : scope->findChildren<QObject*>()) {
            if (!o->objectName().endsWith(tail)) continue;
            // An ambiguous name finds nothing rather than the first match: "~save" fits
            // "login_save", but gives null if "login_old_save" is there too.
            if (found) return nullptr;
            found = o;
        }
        return found;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Tested by itself, because findChild looks at the descendants and not at the window.
        if (w->objectName() == name) return w;
        if (QObject* o = w->findChild<QObject*>(name, Qt::FindChildrenRecursively)) return o;
    }
    // Last resort, for objects that are no descendants of a top-level widget.
    if (auto* app = qobject_cast<yb_gApplication*>(QCoreApplication::instance()))
        return app->nameToObject(name);
    return nullptr;
}

QWidget* yb_gDriver::find_widget(const QString& name) const {
    QObject* o = find(name);
    // An object that is no widget, such as an action, gives null like an unknown name.
    return o && o->isWidgetType() ? static_cast<QWidget*>(o) : nullptr;
}

// One step of the driver's own verbs: its fields as the handlers read them ("NAME[:ARG]"),
// and the checks they share. Each handler returns true when the step is finished, false while
// it waits (it is polled again later).
struct yb_gDriver::StepRun {
    // The state that must last from one try to the next lives in the driver; a StepRun is built
    // anew for each try.
    yb_gDriver& d;
    const Step& step;
    QString rest;
    QString name;
    QString arg;
    // Tells "NAME:" with an empty argument from "NAME" without one, which arg alone cannot.
    bool has_arg;

    StepRun(yb_gDriver& driver, const Step& s)
        : d(driver), step(s), rest(s.fields.isEmpty() ? QString() : s.fields.first()) {
        // Again split at the first colon: "title:Save:500" gives the name "title" and the argument
        // "Save:500", so arg may hold colons, as a path with a drive letter does.
        const int colon = rest.indexOf(QLatin1Char(':'));
        name = colon < 0 ? rest : rest.left(colon);
        arg = colon < 0 ? QString() : rest.mid(colon + 1);
        has_arg = colon >= 0;
    }

    // Reports the failure itself and returns ok unchanged, so that a handler can leave with "if
    // (!need(...)) return true". widget() and status_bar() work alike, with null for failure.
    bool need(bool ok) {
        if (!ok) d.fail(step.line, QStringLiteral("malformed step ") + step.verb);
        return ok;
    }
    QWidget* widget() {
        QWidget* w = d.find_widget(name);
        if (!w) d.fail(step.line, QStringLiteral("no widget ") + name);
        return w;
    }
    // A wait: the deadline of its optional last field.
    bool expired(const QString& what) {
        // Handlers ask this after testing their condition, so one that is met on the very last try
        // still counts.
        if (!d.deadline_.hasExpired()) return false;
        d.fail(step.line, QStringLiteral("timed out waiting for ") + what);
        return true;
    }
    yb_gStatusBar* status_bar() {
        auto* window = qobject_cast<yb_gWizardWindow*>(d.find(name));
        if (!window || !window->statusBar) {
            d.fail(step.line, QStringLiteral("no status bar in ") + name);
            return nullptr;
        }
        return window->statusBar;
    }

    bool do_waitpage() {
        int ms = kDefaultWaitMs;
        if (!need(!name.isEmpty() && (!has_arg || parse_ms(arg, &ms)))) return true;
        d.set_step_wait(ms);
        auto* page = qobject_cast<yb_gPage*>(d.find(name));
        auto* main = page ? qobject_cast<yb_gMainPage*>(page->getMainPage()) : nullptr;
        // The page must be the current one of its main page, in a visible window. A page not
        // created yet is no failure; the step goes on waiting for it.
        if (main && main->currentPage == page && page->window()->isVisible()) {
            out(QStringLiteral("PAGE\t") + name);
            return true;
        }
        return expired(name);
    }

    bool do_waittext() {
        QString text = arg;
        int ms = kDefaultWaitMs;
        const int last = text.lastIndexOf(QLatin1Char(':'));
        // The time is in milliseconds here, unlike the seconds of waitfor: "title:Save:500" waits
        // 500 ms for "Save". In "title:500" the argument has no colon, so "500" is the text. An
        // empty text is allowed and waits for the widget to be emptied.
        if (last >= 0 && parse_ms(text.mid(last + 1), &ms)) text.truncate(last);
        if (!need(!name.isEmpty() && has_arg)) return true;
        d.set_step_wait(ms);
        QObject* o = d.find(name);
        if (o && shown_text(o) == text) {
            out(QStringLiteral("TEXT\t%1\t%2").arg(name, text));
            return true;
        }
        return expired(name);
    }

    bool do_type() {
        if (!need(!name.isEmpty() && has_arg)) return true;
        // With an empty argument no key is sent, but the widget still gets the focus.
        if (QWidget* w = widget()) type_text(w, arg);
        return true;
    }

    // Types a line read from standard input, which keeps it out of the script. The read blocks the
    // GUI thread until the line is there.
    bool do_typeline() {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        QWidget* w = widget();
        if (!w) return true;
        std::string line;
        int c;
        while ((c = fgetc(stdin)) != EOF && c != '\n') line.push_back(char(c));
        // The end of input counts as missing only if nothing came before it: a last line without a
        // newline is typed, and an empty line is valid and types nothing.
        if (c == EOF && line.empty()) {
            d.fail(step.line, QStringLiteral("no line on standard input"));
            return true;
        }
        // Input with Windows line ends leaves a carriage return, which would be typed as a
        // character.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
        // Must follow the conversion to text, which reads these bytes.
        std::fill(line.begin(), line.end(), '\0');
        type_text(w, text);
        text.fill(QLatin1Char(' '));
        return true;
    }

    bool do_click() {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        // The step ends when the click has been handled; what the program does later in answer
        // needs a wait step after it.
        if (QWidget* w = widget()) click(w);
        return true;
    }

    bool do_key() {
        if (!need(!name.isEmpty() && has_arg && !arg.isEmpty())) return true;
        const QKeySequence seq = QKeySequence::fromString(arg);
        // Refuses a sequence of several strokes: "Ctrl+S" counts 1, "Ctrl+X, Ctrl+C" counts 2.
        if (!need(seq.count() == 1)) return true;
        const QKeyCombination combo = seq[0];
        if (QWidget* w = widget()) {
            const int key = int(combo.key());
            // Return, Enter and Space carry the text a keyboard would give. Other keys go without
            // text, which serves for shortcuts and arrows; characters for a field belong to the
            // type step. Unlike that step, this one does not move the focus.
            const QString text = key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
                                 : key == Qt::Key_Space ? QStringLiteral(" ")
                                                        : QString();
            send_key(w, key, combo.keyboardModifiers(), text);
        }
        return true;
    }

    // Chooses row INDEX, counted from 0, in whichever kind of widget has rows. The classes differ
    // in what a choice is, hence one branch for each.
    bool do_pick() {
        int index = 0;
        if (!need(!name.isEmpty() && has_arg && parse_ms(arg, &index))) return true;
        QWidget* w = widget();
        if (!w) return true;
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (index >= combo->count()) {
                d.fail(step.line, QStringLiteral("no row %1 in ").arg(index) + name);
                return true;
            }
            // As a user's choice: the base class's selection, then the activation.
            combo->QComboBox::setCurrentIndex(index);
            // setCurrentIndex does not emit activated, and reports a change only if the row
            // differs. Emitted by hand, the signal also comes when the row was already the current
            // one.
            Q_EMIT combo->activated(index);
        } else if (auto* button = qobject_cast<yb_gListButton*>(w)) {
            // The entry triggered as a user's pick from the button's menu.
            if (!button->set_default_action(button->get_action(index)))
                d.fail(step.line, QStringLiteral("no row %1 in ").arg(index) + name);
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            if (index >= list->count()) {
                d.fail(step.line, QStringLiteral("no row %1 in ").arg(index) + name);
                return true;
            }
            list->setCurrentRow(index);
        } else {
            d.fail(step.line, name + QStringLiteral(" has no rows"));
        }
        return true;
    }

    bool do_wait() {
        int ms = 0;
        if (!need(!rest.isEmpty() && !has_arg && parse_ms(rest, &ms))) return true;
        // Set again on each try, but with the same end, as set_step_wait counts from the start of
        // the step.
        d.set_step_wait(ms);
        // Here the passing of the deadline is success, so expired(), which would fail the step, is
        // not used. The end is seen at the next try: a wait of 50 ms ends some time after 50, not
        // exactly at it.
        return d.deadline_.hasExpired();
    }

    bool do_grab() {
        if (!need(!name.isEmpty() && has_arg && !arg.isEmpty())) return true;
        QWidget* w = widget();
        if (!w) return true;
        const QPixmap shot = w->grab();
        // Made absolute so that the SHOT line names the file without regard to the reader's
        // working directory.
        const QString file = QFileInfo(arg).absoluteFilePath();
        if (!shot.save(file, "PNG")) {
            d.fail(step.line, QStringLiteral("cannot save ") + file);
            return true;
        }
        // The size is in device pixels: a widget of 400 by 300 on a screen with ratio 2 is
        // reported as 800x600.
        out(QStringLiteral("SHOT\t%1\t%2x%3").arg(file).arg(shot.width()).arg(shot.height()));
        return true;
    }

    bool do_watch() {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        yb_gStatusBar* bar = status_bar();
        // A name is connected once. A second connection would log each text twice, so a repeated
        // watch just empties the log. The driver is the context object, which ends the connection
        // with it.
        if (bar && !d.status_log_.contains(name))
            QObject::connect(bar, &yb_gStatusBar::text_shown, &d,
                             [drv = &d, name = name](const QString& text) {
                                 drv->status_log_[name].append(text);
                             });
        if (bar) {
            // Also creates the entry that the test above relies on. The mark goes with the log, as
            // it is an index into it.
            d.status_log_[name].clear();
            d.status_mark_.remove(name);
        }
        return true;
    }

    bool do_statuslog() {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        // Tested with contains(), because operator[] would create an entry, and a later watch
        // would then take the bar for connected.
        if (!d.status_log_.contains(name)) {
            d.fail(step.line, name + QStringLiteral(" is not watched"));
            return true;
        }
        for (const QString& text : d.status_log_[name])
            out(QStringLiteral("STATUSLOG\t%1\t%2").arg(name, text));
        // Printing uses the log up: a second statuslog shows what came after the first.
        d.status_log_[name].clear();
        d.status_mark_.remove(name);
        return true;
    }

    bool do_pseudo() {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        if (yb_gStatusBar* bar = status_bar())
            out(QStringLiteral("PSEUDO\t%1\t%2").arg(name, bar->get_pseudo()));
        return true;
    }

    bool do_state() {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        if (QWidget* w = widget()) {
            // Both answers take the parents into account: a button in a disabled group is
            // "disabled", and one on a page not shown is "hidden".
            const QString enabled =
                w->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled");
            const QString visible =
                w->isVisible() ? QStringLiteral("visible") : QStringLiteral("hidden");
            out(QStringLiteral("STATE\t%1\t%2\t%3").arg(name, enabled, visible));
        }
        return true;
    }

    bool do_status() {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        auto* window = qobject_cast<yb_gWizardWindow*>(d.find(name));
        // Reports a missing window or bar; past this line window is not null.
        if (!status_bar()) return true;
        QLabel* zone = status_zone(window);
        if (!zone) {
            d.fail(step.line, QStringLiteral("no text zone in ") + name);
            return true;
        }
        out(status_line(window, zone));
        return true;
    }

    bool do_open() {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        auto* page = qobject_cast<yb_gPage*>(d.find(name));
        // The page must already exist, since it is asked to open under its own name. A page that
        // refuses is reported in the same words as a missing one.
        if (!page || !page->open_page(page->objectName().toUtf8().constData(), nullptr, 1))
            d.fail(step.line, QStringLiteral("no page ") + name);
        return true;
    }

    bool do_call() {
        // "ok:set_text:Go:now" calls set_text on "ok" with "Go:now". The colon decides whether
        // there is a value, so "ok:set_text:" sets an empty text, while "ok:clear" has none.
        const int third = arg.indexOf(QLatin1Char(':'));
        const QString method = third < 0 ? arg : arg.left(third);
        if (!need(!name.isEmpty() && has_arg && !method.isEmpty())) return true;
        QObject* o = d.find(name);
        if (!o) {
            d.fail(step.line, QStringLiteral("no object ") + name);
            return true;
        }
        const int result =
            yb_gDriver::call(o, method, third < 0 ? QString() : arg.mid(third + 1), third >= 0);
        // The step reads well up to here, but call() found the value missing, superfluous or not
        // of the form the method takes.
        if (result == STEP_MALFORMED) need(false);
        if (result == STEP_FAILED)
            d.fail(step.line, QStringLiteral("no method %1 in %2").arg(method, name));
        return true;
    }

    bool do_waitfor() {
        // waitfor:KIND[:WHAT][:S]
        int ms = kDefaultWaitMs;
        const QString kind = name;
        QString what = arg;
        if (kind == QLatin1String("exit")) {
            int seconds = 0;
            // After "exit" only a number of seconds may follow, so other text is malformed. For
            // the other kinds such text belongs to WHAT.
            if (!need(!has_arg || (parse_ms(arg, &seconds) && seconds <= 86400))) return true;
            if (has_arg) ms = seconds * 1000;
        } else {
            take_seconds(&what, &ms);
            if (!need(has_arg && !what.isEmpty() &&
                      (kind == QLatin1String("enabled") || kind == QLatin1String("hidden") ||
                       kind == QLatin1String("status"))))
                return true;
        }
        d.set_step_wait(ms);
        bool met = false;
        if (kind == QLatin1String("enabled")) {
            QWidget* w = d.find_widget(what);
            // A widget that does not exist yet is not an error here; the wait goes on.
            met = w && w->isEnabled();
        } else if (kind == QLatin1String("hidden")) {
            QWidget* w = d.find_widget(what);
            // Meant for windows that still exist: a destroyed one or a widget inside a window does
            // not meet this and runs into the deadline.
            met = w && w->isWindow() && !w->isVisible();
        } else if (kind == QLatin1String("status")) {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                QLabel* zone = status_zone(qobject_cast<yb_gWizardWindow*>(w));
                // The whole text must match, in the status bar of whichever window shows it.
                if (zone && zone->text() == what) met = true;
            }
            // A text that a watched bar showed between two looks, and replaced at once (a page
            // that takes over sets its own), counts as shown.
            for (auto it = d.status_log_.cbegin(); !met && it != d.status_log_.cend(); ++it) {
                // indexOf compares whole entries, from the mark on; a bar without a mark is
                // searched from its first text.
                const qsizetype at = it.value().indexOf(what, d.status_mark_.value(it.key(), 0));
                if (at < 0) continue;
                met = true;
                // One logged text answers one wait. With the log A, B, A and no mark, a first wait
                // for A finds index 0 and sets the mark to 1; a second finds index 2 and sets it
                // to 3. The mark does not move when the text was found in the bar itself.
                d.status_mark_[it.key()] = at + 1;
            }
        }
        // The program's own end (waitfor:exit) is seen by on_quit, which ends the steps.
        return met || expired(kind + QLatin1Char(' ') + what);
    }

    bool do_quit() {
        if (!need(rest.isEmpty())) return true;
        ++d.next_;
        out(QStringLiteral("DONE"));
        // Set before the windows close, so that on_quit, called as the program ends, prints no
        // EXIT after the DONE.
        g_status = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // close_window skips the question to the page, which a plain close() would raise and
            // which would keep the window open.
            if (auto* wizard = qobject_cast<yb_gWizardWindow*>(w))
                wizard->close_window();
            else if (w->isWindow())
                w->close();
        }
        // Ends the event loop even if a window stays open or the program does not stop with its
        // last window.
        QCoreApplication::exit(0);
        return true;
    }
};

bool yb_gDriver::run(const Step& step) {
    // run_page returns whether the verb is one of its own, and tells through finished whether the
    // step is over or must be tried again.
    bool finished = true;
    if (run_page(step, &finished)) return finished;
    // The driver's own verbs and their handlers; the page steps (run_page) come before them, the
    // steps on item views and file dialogs (run_more) and a tool's own steps after.
    static const struct {
        const char* verb;
        bool (yb_gDriver::StepRun::*run)();
    } kSteps[] = {
        {"waitpage", &yb_gDriver::StepRun::do_waitpage},
        {"waittext", &yb_gDriver::StepRun::do_waittext},
        {"type", &yb_gDriver::StepRun::do_type},
        {"typeline", &yb_gDriver::StepRun::do_typeline},
        {"click", &yb_gDriver::StepRun::do_click},
        {"key", &yb_gDriver::StepRun::do_key},
        {"pick", &yb_gDriver::StepRun::do_pick},
        {"wait", &yb_gDriver::StepRun::do_wait},
        {"grab", &yb_gDriver::StepRun::do_grab},
        {"watch", &yb_gDriver::StepRun::do_watch},
        {"statuslog", &yb_gDriver::StepRun::do_statuslog},
        {"pseudo", &yb_gDriver::StepRun::do_pseudo},
        {"state", &yb_gDriver::StepRun::do_state},
        {"status", &yb_gDriver::StepRun::do_status},
        {"open", &yb_gDriver::StepRun::do_open},
        {"call", &yb_gDriver::StepRun::do_call},
        {"waitfor", &yb_gDriver::StepRun::do_waitfor},
        {"quit", &yb_gDriver::StepRun::do_quit},
    };
    StepRun r(*this, step);
    for (const auto& entry : kSteps)
        if (step.verb == QLatin1String(entry.verb)) return (r.*entry.run)();
    // A true means that the step was taken and is over, so these steps are not tried again.
    if (run_more(step)) return true;
    if (options_.extra) {
        // A tool's step gets "~NAME" as the full name.
        QString fields = r.rest;
        if (r.name.startsWith(QLatin1Char('~'))) {
            QObject* o = find(r.name);
            if (!o) {
                fail(step.line, QStringLiteral("no object ") + r.name);
                return true;
            }
            // The prefix is replaced by the object's full name and the argument put back behind
            // it: "~save:x" may become "login_save:x".
            fields = o->objectName() + (r.has_arg ? QLatin1Char(':') + r.arg : QString());
        }
        // The tool gets the step as one text again, "VERB:FIELDS", or the bare verb if the step
        // had no colon. It must finish in this one call, as there is no result that asks for
        // another try.
        const int result =
            options_.extra(step.verb + (step.fields.isEmpty() ? QString() : QLatin1Char(':') + fields));
        if (result == STEP_DONE) return true;
        if (result == STEP_FAILED) {
            fail(step.line, QStringLiteral("step failed: ") + step.verb);
            return true;
        }
        if (result == STEP_MALFORMED) {
            r.need(false);
            return true;
        }
    }
    // Reached when no handler took the verb, or when the tool's answer was none of the three
    // results above.
    fail(step.line, QStringLiteral("unknown step ") + step.verb);
    return true;
}
