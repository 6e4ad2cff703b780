/*
 * Runs a script of steps against the live GUI and prints a tab-separated line for each result.
 * start reads the whole file into steps_, and run_next then performs one step per timer call, so
 * that the application handles its own events in between. run answers false while a wait is still
 * open, which makes run_next try the same step again. The first failure sets g_status and ends the
 * event loop. The program then asks exit_status for its exit code.
 */
#include "yb_gDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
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
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "yb_gApplication.h"
#include "yb_gListButton.h"
#include "yb_gMainPage.h"
#include "yb_gPage.h"
#include "yb_gStatusBar.h"
#include "yb_gWizardWindow.h"
#include "yb_log.h"

namespace {

// The limit for a step that names no time. Polled every 20 ms, a wait gets about 1500 tries.
constexpr int kDefaultWaitMs = 30000;
constexpr int kPollMs = 20;
constexpr int kFailedStatus = 3;

// -1 while no result is fixed, 0 after a quit step, 3 after a failure. It lives outside the class,
// so it can still be read once the driver is gone.
int g_status = -1;

void out(const QString& line) {
    fputs(line.toUtf8().constData(), stdout);
    fputc('\n', stdout);
    // Output into a pipe is buffered in blocks, so without the flush a waiting reader would not
    // see the line in time.
    fflush(stdout);
}

// What a widget shows as its text (bullets in a password field).
QString shown_text(QObject* o) {
    // Tested before the generic text property, which would return the real content of a password
    // field instead of its bullets.
    if (auto* e = qobject_cast<QLineEdit*>(o)) return e->displayText();
    if (auto* c = qobject_cast<QComboBox*>(o)) return c->currentText();
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
    // A window that has a text property, such as a message box, falls through and shows that text
    // rather than its title.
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
    // Nine digits reach at most 999999999, which fits an int. On failure *ms is left alone, so
    // callers preset it with their default. The pick step also uses this function for row numbers.
    if (field.isEmpty() || field.size() > 9) return false;
    for (QChar c : field)
        if (!c.isDigit()) return false;
    *ms = field.toInt();
    return true;
}

void send_key(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text) {
    // Sent straight to the widget, so it arrives whether or not the widget has the focus.
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

void type_text(QWidget* w, const QString& text) {
    w->setFocus(Qt::OtherFocusReason);
    for (QChar c : text) {
        const QChar upper = c.toUpper();
        // An "a" becomes key 0x41 with the text "a". A letter outside ASCII has no such code here
        // and is sent as an unknown key, but its text still carries the character.
        const int key = upper.unicode() < 0x7f ? int(upper.unicode()) : int(Qt::Key_unknown);
        send_key(w, key, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}

void click(QWidget* w) {
    // Half the size gives the middle: (40, 12) for a widget of 80 x 24.
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // The button state describes the moment after the event, so the release names the left button
    // as its cause but lists none as held.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

}  // namespace

yb_gDriver* yb_gDriver::start_from_env(QObject* parent) {
    const char* path = getenv("KELNO_GUI_DRIVE");
    // An unset and an empty variable both mean that no driver is created.
    if (!path || !*path) return nullptr;
    auto* driver = new yb_gDriver(QString::fromLocal8Bit(path), parent);
    driver->start();
    return driver;
}

int yb_gDriver::exit_status(int normal) {
    // A script that neither failed nor reached quit leaves the program's own status in force.
    return g_status >= 0 ? g_status : normal;
}

yb_gDriver::yb_gDriver(const QString& path, QObject* parent) : QObject(parent), path_(path) {}

void yb_gDriver::start() {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTimer::singleShot(0, this, [this] { fail(0, QStringLiteral("cannot read ") + path_); });
        return;
    }
    int line = 0;
    while (!file.atEnd()) {
        // Blank lines and comments are counted too, so a reported number matches the script.
        ++line;
        QString text = QString::fromUtf8(file.readLine());
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
        const int colon = text.indexOf(QLatin1Char(':'));
        // Just the first colon splits here and the field is not trimmed. "type:main_user: Ann"
        // gives the verb "type" and the field "main_user: Ann", with the space kept.
        Step step{line, (colon < 0 ? text : text.left(colon)).trimmed(), {}};
        if (colon >= 0) step.fields << text.mid(colon + 1);
        steps_.push_back(step);
    }
    QTimer::singleShot(0, this, [this] { run_next(); });
}

void yb_gDriver::run_next() {
    // A timer may still be pending when the result is fixed; it ends here.
    if (g_status >= 0) return;
    if (next_ >= steps_.size()) {
        // Running out of steps does not close the application; the quit step does that.
        out(QStringLiteral("DONE"));
        return;
    }
    const Step& step = steps_[next_];
    // The deadline is set once per step. Setting it at each poll would keep a wait from ever
    // running out.
    if (!waiting_) {
        waiting_ = true;
        deadline_ = QDeadlineTimer(kDefaultWaitMs);
    }
    if (!run(step)) {
        // Tells a step that failed from one that is still waiting, since just the latter may be
        // tried again.
        if (g_status >= 0) return;
        QTimer::singleShot(kPollMs, this, [this] { run_next(); });
        return;
    }
    if (g_status >= 0) return;
    waiting_ = false;
    ++next_;
    // Going through the event loop lets posted events, repaints and timers caused by this step run
    // before the next one.
    QTimer::singleShot(0, this, [this] { run_next(); });
}

void yb_gDriver::fail(int line, const QString& reason) {
    out(QStringLiteral("FAIL\t%1\t%2").arg(line).arg(reason));
    // Set before the loop is told to stop, so that no further step starts.
    g_status = kFailedStatus;
    YB_LOG_AS("yb_gDriver::fail", 1, "Step of line %d failed", line);
    QCoreApplication::exit(kFailedStatus);
}

// Looks at each top-level window and then at its descendants before asking the application. The
// first match wins, so a script needs names that are unique.
QObject* yb_gDriver::find(const QString& name) const {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name) return w;
        if (QObject* o = w->findChild<QObject*>(name, Qt::FindChildrenRecursively)) return o;
    }
    if (auto* app = qobject_cast<yb_gApplication*>(QCoreApplication::instance()))
        return app->nameToObject(name);
    return nullptr;
}

QWidget* yb_gDriver::find_widget(const QString& name) const {
    QObject* o = find(name);
    // An object that is not a widget counts as not found.
    return o && o->isWidgetType() ? static_cast<QWidget*>(o) : nullptr;
}

// True means that the step is over, whether it succeeded or failed; false asks for another call
// after the poll interval. The failure itself is seen in g_status.
bool yb_gDriver::run(const Step& step) {
    const QString rest = step.fields.isEmpty() ? QString() : step.fields.first();
    // Splits at the first colon again, so the argument may hold colons of its own.
    const int colon = rest.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? rest : rest.left(colon);
    const QString arg = colon < 0 ? QString() : rest.mid(colon + 1);
    // Keeps "name:" apart from "name": the first has an empty argument, which waittext accepts as
    // the text to wait for.
    const bool has_arg = colon >= 0;
    // A step that fails this test must return true, or it would be polled again.
    auto need = [&](bool ok) {
        if (!ok) fail(step.line, QStringLiteral("malformed step ") + step.verb);
        return ok;
    };
    auto widget = [&]() -> QWidget* {
        QWidget* w = find_widget(name);
        if (!w) fail(step.line, QStringLiteral("no widget ") + name);
        return w;
    };
    // A wait: the deadline of its optional last field.
    auto expired = [&](const QString& what) {
        // False keeps the step waiting. True comes after the failure has been reported.
        if (!deadline_.hasExpired()) return false;
        fail(step.line, QStringLiteral("timed out waiting for ") + what);
        return true;
    };

    if (step.verb == QLatin1String("waitpage")) {
        int ms = kDefaultWaitMs;
        if (!need(!name.isEmpty() && (!has_arg || parse_ms(arg, &ms)))) return true;
        // Shortens the deadline on the first pass alone. With 5000 the 30000 left are cut to 5000,
        // and later passes find less than that and change nothing. A value above 30000 leaves the
        // default in force.
        if (deadline_.remainingTime() > ms) deadline_ = QDeadlineTimer(ms);
        auto* page = qobject_cast<yb_gPage*>(find(name));
        auto* main = page ? qobject_cast<yb_gMainPage*>(page->getMainPage()) : nullptr;
        // Being the current page is not enough: its window must be on screen as well.
        if (main && main->currentPage == page && page->window()->isVisible()) {
            out(QStringLiteral("PAGE\t") + name);
            return true;
        }
        return expired(name);
    }
    if (step.verb == QLatin1String("waittext")) {
        QString text = arg;
        int ms = kDefaultWaitMs;
        const int last = text.lastIndexOf(QLatin1Char(':'));
        // A last part made of digits is taken as the time. "12:30" waits 30 ms for "12", while
        // "12:30:5000" waits up to five seconds for "12:30". In "Total: 3" the space makes the
        // parse fail, so the whole text stays.
        if (last >= 0 && parse_ms(text.mid(last + 1), &ms)) text.truncate(last);
        if (!need(!name.isEmpty() && has_arg)) return true;
        if (deadline_.remainingTime() > ms) deadline_ = QDeadlineTimer(ms);
        QObject* o = find(name);
        if (o && shown_text(o) == text) {
            out(QStringLiteral("TEXT\t%1\t%2").arg(name, text));
            return true;
        }
        return expired(name);
    }
    if (step.verb == QLatin1String("type")) {
        if (!need(!name.isEmpty() && has_arg)) return true;
        if (QWidget* w = widget()) type_text(w, arg);
        return true;
    }
    if (step.verb == QLatin1String("typeline")) {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        QWidget* w = widget();
        if (!w) return true;
        std::string line;
        // An int, because EOF must differ from every byte value. The read blocks, so the GUI
        // stands still until a line arrives.
        int c;
        while ((c = fgetc(stdin)) != EOF && c != '\n') line.push_back(char(c));
        // A last line without a line break is still accepted, and an empty line types nothing.
        if (c == EOF && line.empty()) {
            fail(step.line, QStringLiteral("no line on standard input"));
            return true;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
        std::fill(line.begin(), line.end(), '\0');
        type_text(w, text);
        text.fill(QLatin1Char(' '));
        return true;
    }
    if (step.verb == QLatin1String("click")) {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        if (QWidget* w = widget()) click(w);
        return true;
    }
    if (step.verb == QLatin1String("key")) {
        if (!need(!name.isEmpty() && has_arg && !arg.isEmpty())) return true;
        const QKeySequence seq = QKeySequence::fromString(arg);
        // A sequence of two strokes, such as "Ctrl+K, Ctrl+C", is refused as malformed.
        if (!need(seq.count() == 1)) return true;
        const QKeyCombination combo = seq[0];
        if (QWidget* w = widget()) {
            const int key = int(combo.key());
            // Return, Enter and Space carry the character a keyboard would send. Other keys go
            // without text, so letters meant as input belong in a type step.
            const QString text = key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r")
                                 : key == Qt::Key_Space ? QStringLiteral(" ")
                                                        : QString();
            send_key(w, key, combo.keyboardModifiers(), text);
        }
        return true;
    }
    if (step.verb == QLatin1String("pick")) {
        int index = 0;
        // The row counts from 0, and digits alone are accepted, so it cannot be negative.
        if (!need(!name.isEmpty() && has_arg && parse_ms(arg, &index))) return true;
        QWidget* w = widget();
        if (!w) return true;
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (index >= combo->count()) {
                fail(step.line, QStringLiteral("no row %1 in ").arg(index) + name);
                return true;
            }
            // As a user's choice: the base class's selection, then the activation.
            combo->QComboBox::setCurrentIndex(index);
            // Qt emits activated for a user's choice and not for setCurrentIndex, so handlers tied
            // to it would otherwise miss the pick.
            Q_EMIT combo->activated(index);
        } else if (auto* button = qobject_cast<yb_gListButton*>(w)) {
            // The entry triggered as a user's pick from the button's menu.
            if (!button->set_default_action(button->get_action(index)))
                fail(step.line, QStringLiteral("no row %1 in ").arg(index) + name);
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            if (index >= list->count()) {
                fail(step.line, QStringLiteral("no row %1 in ").arg(index) + name);
                return true;
            }
            // Moves the current row, which does not count as a click or an activation of the item.
            list->setCurrentRow(index);
        } else {
            fail(step.line, name + QStringLiteral(" has no rows"));
        }
        return true;
    }
    if (step.verb == QLatin1String("wait")) {
        int ms = 0;
        if (!need(!rest.isEmpty() && !has_arg && parse_ms(rest, &ms))) return true;
        if (deadline_.remainingTime() > ms) deadline_ = QDeadlineTimer(ms);
        // Here the end of the time is the success, so expired is not used.
        return deadline_.hasExpired();
    }
    if (step.verb == QLatin1String("grab")) {
        if (!need(!name.isEmpty() && has_arg && !arg.isEmpty())) return true;
        QWidget* w = widget();
        if (!w) return true;
        // Renders the widget itself, even where other windows cover it. The size printed below is
        // in device pixels: 100 x 50 becomes 200 x 100 at a pixel ratio of 2.
        const QPixmap shot = w->grab();
        const QString file = QFileInfo(arg).absoluteFilePath();
        if (!shot.save(file, "PNG")) {
            fail(step.line, QStringLiteral("cannot save ") + file);
            return true;
        }
        out(QStringLiteral("SHOT\t%1\t%2x%3").arg(file).arg(shot.width()).arg(shot.height()));
        return true;
    }
    // The name is that of the window, not of the bar. A null result has already been reported as a
    // failure.
    auto status_bar = [&]() -> yb_gStatusBar* {
        auto* window = qobject_cast<yb_gWizardWindow*>(find(name));
        if (!window || !window->statusBar) {
            fail(step.line, QStringLiteral("no status bar in ") + name);
            return nullptr;
        }
        return window->statusBar;
    };
    if (step.verb == QLatin1String("watch")) {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        yb_gStatusBar* bar = status_bar();
        // An existing entry shows that the bar is already connected. A second connection would
        // record each text twice.
        if (bar && !status_log_.contains(name))
            connect(bar, &yb_gStatusBar::text_shown, this,
                    [this, name](const QString& text) { status_log_[name].append(text); });
        // Also creates the entry when there was none, which is the mark that statuslog looks for.
        if (bar) status_log_[name].clear();
        return true;
    }
    if (step.verb == QLatin1String("statuslog")) {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        if (!status_log_.contains(name)) {
            fail(step.line, name + QStringLiteral(" is not watched"));
            return true;
        }
        for (const QString& text : status_log_[name])
            out(QStringLiteral("STATUSLOG\t%1\t%2").arg(name, text));
        // Emptied after printing, so the next statuslog shows just the texts that came since.
        status_log_[name].clear();
        return true;
    }
    if (step.verb == QLatin1String("pseudo")) {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        if (yb_gStatusBar* bar = status_bar())
            out(QStringLiteral("PSEUDO\t%1\t%2").arg(name, bar->get_pseudo()));
        return true;
    }
    if (step.verb == QLatin1String("state")) {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        if (QWidget* w = widget()) {
            // Both answers take the ancestors into account: a button on a disabled or hidden panel
            // is reported as disabled or hidden.
            const QString enabled =
                w->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled");
            const QString visible =
                w->isVisible() ? QStringLiteral("visible") : QStringLiteral("hidden");
            out(QStringLiteral("STATE\t%1\t%2\t%3").arg(name, enabled, visible));
        }
        return true;
    }
    if (step.verb == QLatin1String("status")) {
        if (!need(!name.isEmpty() && !has_arg)) return true;
        yb_gStatusBar* bar = status_bar();
        if (!bar) return true;
        // The label's name follows the parent-and-underscore rule, so a bar named "main_bar" needs
        // a label "main_bar_dispzone".
        auto* zone = bar->findChild<QLabel*>(bar->objectName() + QStringLiteral("_dispzone"));
        if (!zone) {
            fail(step.line, QStringLiteral("no text zone in ") + name);
            return true;
        }
        out(QStringLiteral("STATUS\t%1\t%2\t%3")
                .arg(name, zone->palette().color(QPalette::WindowText).name(), zone->text()));
        return true;
    }
    if (step.verb == QLatin1String("quit")) {
        if (!need(rest.isEmpty())) return true;
        ++next_;
        out(QStringLiteral("DONE"));
        // Fixed before the windows close, so that a step timer firing during the closing does
        // nothing.
        g_status = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* wizard = qobject_cast<yb_gWizardWindow*>(w))
                wizard->close_window();
            else if (w->isWindow())
                w->close();
        }
        // Ends the loop even when a window refuses to close.
        QCoreApplication::exit(0);
        return true;
    }
    // A misspelt verb ends the run instead of being skipped.
    fail(step.line, QStringLiteral("unknown step ") + step.verb);
    return true;
}
