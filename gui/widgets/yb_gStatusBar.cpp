/*
 * Lays out the fields of the status bar and drives them from status messages. treat_message picks
 * a display method by the message type; texts all go through display_string, which owns the
 * colour, the tool tip and the timer that empties the zone. Whatever changes the text or the bar's
 * width must then call fit_dispzone, which sets the zone's height and may resize the whole window.
 * Progress and the busy animation have their own widgets and leave the text zone alone unless a
 * text comes with them.
 */
#include "yb_gStatusBar.h"

#include <algorithm>

#include <QDesktopServices>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include "yb_gApplication.h"
#include "yb_gLabel.h"
#include "yb_gLoading.h"
#include "yb_gProgressBar.h"
#include "yb_gStatusMsg.h"
#include "yb_gToolTip.h"
#include "yb_gWidget.h"
#include "yb_log.h"

namespace {

// Forces 15 by 15 pixels whatever the picture's proportions.
QImage small_icon(const char* resource) {
    return QImage(QString::fromLatin1(resource))
        .scaled(15, 15, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace

yb_gStatusBar::yb_gStatusBar(QWidget* parent, const QString& name) : QStatusBar(parent) {
    yb_gWidgetTrace trace("yb_gStatusBar::yb_gStatusBar", 7);
    yb_gWidget_init(this, name);
    setFocusPolicy(Qt::ClickFocus);

    // A repeating timer: once it has emptied the zone it goes on firing until display_string stops
    // it.
    timer = new QTimer(this);
    timer->setSingleShot(false);
    connect(timer, &QTimer::timeout, this, &yb_gStatusBar::clear_dispzone);

    pseudo = new yb_gLabel(this, QString(), QStringLiteral("Unknown-pseudo"));
    pseudo->setTextFormat(Qt::PlainText);
    pseudo->setFixedWidth(70);
    addWidget(pseudo, 0);
    dispzone = new yb_gLabel(this, QStringLiteral("dispzone"), QString());
    dispzone->setTextFormat(Qt::PlainText);
    dispzone->setWordWrap(true);
    // Ignored lets neither a long text widen the bar nor its size hint count; the stretch of 10
    // below gives the zone the spare width.
    dispzone->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    addWidget(dispzone, 10);
    progress = new yb_gLabel(this, QStringLiteral("progress"), QString());
    progress->hide();
    progress->setMinimumWidth(100);
    progress->setMaximumWidth(100);
    addWidget(progress, 0);
    // The bar is a child of the progress label, so showing or hiding the label does the same for
    // the bar. Its range starts as 0 to 0, which a real range from display_progress replaces.
    progress_bar = new yb_gProgressBar(progress, QStringLiteral("ppb_progress"), 0, 0);
    running = new yb_gLoading(this, QStringLiteral("running"), small_icon(":images/loading_1.png"));
    running->hide();
    addWidget(running, 0);
    smiley = new yb_gLabel(this, QStringLiteral("smiley"), QString());
    smiley->setPixmap(QPixmap::fromImage(small_icon(":images/kelno_user.png")));
    addWidget(smiley, 0);

    setStyleSheet(QStringLiteral(
        "QStatusBar { margin-left: 0px; margin-right: 0px; border-top: 1px inset grey; "
        "background-color: palette(midlight) ;} QStatusBar::item { border-right: 1px solid "
        "grey; }"));
}

yb_gStatusBar::~yb_gStatusBar() {
    yb_gWidgetTrace trace("yb_gStatusBar::~yb_gStatusBar", 7);
    // The remaining fields are children of the bar and go with it.
    for (yb_gLabel* label : {pseudo, dispzone, smiley}) {
        removeWidget(label);
        delete label;
    }
}

bool yb_gStatusBar::treat_message(yb_gStatusMsg* msg) {
    YB_LOG_AS("yb_gStatusBar::treat_message", 7, "Entering");
    if (!msg) {
        YB_BADEND_AS("yb_gStatusBar::treat_message", 7);
        return false;
    }
    // Type 1 shows a text, 2 sets the progress, 3 starts or stops the busy state, 4 empties the
    // text zone and 5 resets all three. For type 2 equal bounds mean hide: 0 and 0 hides the bar,
    // while 0 and 200 with value 50 shows it a quarter full.
    switch (msg->type) {
        case 1:
            display_string(msg->text, msg->timeout, msg->colour);
            break;
        case 2:
            if (msg->minimum == msg->maximum)
                display_progress_hide();
            else
                display_progress(msg->minimum, msg->maximum, msg->value);
            break;
        case 3:
            if (msg->running)
                display_running_start(msg->text);
            else
                display_running_stop(msg->text, msg->timeout);
            break;
        case 4:
            clear_dispzone();
            break;
        case 5:
            clear();
            break;
        default:
            YB_LOG_AS("yb_gStatusBar::treat_message", 7, "unhandled type %d", msg->type);
            break;
    }
    YB_LOG_AS("yb_gStatusBar::treat_message", 7, "Exiting");
    return true;
}

bool yb_gStatusBar::display_string(const QString& text, int timeout, int colour) {
    yb_gWidgetTrace trace("yb_gStatusBar::display_string", 7);
    // Stopped first, or the timeout of an earlier text would wipe this one.
    timer->stop();
    QPalette palette = dispzone->palette();
    const char* name = colour == 2 ? "Blue" : colour == 3 ? "Red" : "Black";
    palette.setBrush(QPalette::WindowText, QBrush(QColor(QString::fromLatin1(name))));
    dispzone->setPalette(palette);
    dispzone->set_text(text);
    dispzone->setToolTip(yb_gToolTip::literal(text));
    fit_dispzone();
    Q_EMIT text_shown(text);
    // Seconds become milliseconds, so 5 gives 5000. Zero or a negative timeout leaves the text
    // until something replaces or clears it.
    if (timeout > 0) timer->start(timeout * 1000);
    return true;
}

bool yb_gStatusBar::display_progress(int minimum, int maximum, int value) {
    yb_gWidgetTrace trace("yb_gStatusBar::display_progress", 7);
    // The range goes in before the value because QProgressBar ignores a value outside its range:
    // moving from 0..10 to 0..100 with value 50 would otherwise lose the 50. An unchanged range
    // skips the reset, so the bar does not fall back between steps.
    if (progress_bar->minimum() != minimum || progress_bar->maximum() != maximum) {
        progress_bar->reset();
        progress_bar->setRange(minimum, maximum);
    }
    progress_bar->setval(value);
    progress->show();
    return true;
}

bool yb_gStatusBar::display_progress_hide() {
    yb_gWidgetTrace trace("yb_gStatusBar::display_progress_hide", 7);
    progress->hide();
    return true;
}

bool yb_gStatusBar::display_running_start(const QString& text) {
    yb_gWidgetTrace trace("yb_gStatusBar::display_running_start", 7);
    // The -1 means no timeout: the text stays while the work runs. An empty text leaves the zone
    // as it is.
    if (!text.isEmpty()) display_string(text, -1, 1);
    running->set_loading();
    running->show();
    if (parentWidget()) parentWidget()->setCursor(Qt::WaitCursor);
    return true;
}

bool yb_gStatusBar::display_running_stop(const QString& text, int timeout) {
    yb_gWidgetTrace trace("yb_gStatusBar::display_running_stop", 7);
    if (!text.isEmpty()) display_string(text, timeout, 1);
    running->unset_loading();
    running->hide();
    // Sets an arrow on the parent rather than unsetting its cursor, so the parent keeps a cursor
    // of its own afterwards.
    if (parentWidget()) parentWidget()->setCursor(Qt::ArrowCursor);
    return true;
}

// Computes the zone's height from its wrapped text and passes any change in the bar's height on to
// the window. With a line of 16 and margins of 4, an empty or one-line text gives 20, two lines
// give 36, and three or more stop at 52. A zone that has no width yet counts as one line.
void yb_gStatusBar::fit_dispzone() {
    const int width = dispzone->contentsRect().width();
    const int margins = dispzone->height() - dispzone->contentsRect().height();
    const int line = dispzone->fontMetrics().lineSpacing();
    int height = line + margins;
    // The text's own height at that width (the label's answer would count its minimum).
    if (width > 0 && !dispzone->text().isEmpty())
        height = std::clamp(dispzone->fontMetrics()
                                .boundingRect(QRect(0, 0, width, 4 * line), Qt::TextWordWrap,
                                              dispzone->text())
                                .height(),
                            line, 3 * line) +
                 margins;
    // setFixedHeight also sets the minimum height, so this reads back the height of the last fit,
    // or 0 before the first.
    const int before = dispzone->minimumHeight();
    // Also ends the recursion: the window resize below can bring a resizeEvent back here, and at
    // the same width the height comes out equal.
    if (before == height) return;
    const int bar_before = sizeHint().height();
    // Fixed: the wrapped label's own size hint (the text at a guessed width) never counts.
    dispzone->setFixedHeight(height);
    // Rebuilds the bar's layout so that sizeHint reflects the new height; the difference is
    // negative when the text gets shorter.
    reformat();
    const int grown = sizeHint().height() - bar_before;
    // A shown window grows (and shrinks back) by what the bar takes or gives back, so that its
    // page keeps its room; kept within the screen.
    QWidget* win = window();
    // The first fit (before is 0) only sets the starting height, and a hidden, maximized or
    // full-screen window keeps its size. A bar that is its own window is left out too.
    if (before > 0 && grown != 0 && win != this && win->isVisible() &&
        !(win->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        win->resize(win->width(), win->height() + grown);
        yb_gApplication::fit_window(win);
    }
}

// A new width can wrap the same text into more or fewer lines.
void yb_gStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    fit_dispzone();
}

void yb_gStatusBar::clear_dispzone() {
    yb_gWidgetTrace trace("yb_gStatusBar::clear_dispzone", 7);
    dispzone->clear();
    fit_dispzone();
}

void yb_gStatusBar::clear() {
    yb_gWidgetTrace trace("yb_gStatusBar::clear", 7);
    // The empty text keeps this call from touching the text zone, which is emptied below.
    display_running_stop(QString(), 0);
    display_progress_hide();
    dispzone->clear();
    fit_dispzone();
}

bool yb_gStatusBar::display_pseudo(const QString& text) {
    yb_gWidgetTrace trace("yb_gStatusBar::display_pseudo", 7);
    return pseudo->set_text(text);
}

QString yb_gStatusBar::get_pseudo() const {
    return pseudo->text();
}

void yb_gStatusBar::enable(bool on) {
    yb_gWidgetTrace trace("yb_gStatusBar::enable", 7);
    setEnabled(on);
}

QWidget* yb_gStatusBar::getParentPage() {
    yb_gWidgetTrace trace("yb_gStatusBar::getParentPage", 7);
    return yb_gWidget_host(this, {"yb_gDockWidget", "yb_gPage"});
}

void yb_gStatusBar::mousePressEvent(QMouseEvent* event) {
    yb_gWidgetTrace trace("yb_gStatusBar::mousePressEvent", 7);
    // Not passed on to QStatusBar, whatever the button.
    if (smiley->geometry().contains(event->position().toPoint()))
        QDesktopServices::openUrl(QUrl(tr("https://kelno.example/account")));
}
