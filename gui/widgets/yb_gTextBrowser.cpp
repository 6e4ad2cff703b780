/*
 * Shows an HTML text whose height is counted in text lines, and sorts the clicks on its links. The
 * constructor sets the font first because every height is derived from it: text_height turns the
 * line count into pixels, both size hints use that value, and heightForWidth takes it as its lower
 * bound. A click travels from anchorClicked to linkClicked, which either hands the address to the
 * desktop or sends an event to the parent. The focus handlers leave their work to the shared
 * yb_gFocus functions and supply just the step that moves the focus on.
 */
#include "yb_gTextBrowser.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QFontMetrics>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

#include "yb_gEvent.h"
#include "yb_gFocus.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gTextBrowser::yb_gTextBrowser(QWidget* parent, const QString& name, int lines,
                                 bool no_vertical_bar)
    : QTextBrowser(parent), lines_(lines), no_vertical_bar_(no_vertical_bar) {
    YB_LOG_AS("yb_gTextBrowser::yb_TextBrowser", 7, "Entering");
    yb_gWidget_init(this, name);
    // The application's own face at 12 points, as the other texts of the page.
    QFont face = QApplication::font();
    face.setPointSize(12);
    setFont(face);
    // The selector is matched against the meta-object's class name, so renaming the class means
    // changing this string too.
    setStyleSheet(QStringLiteral("yb_gTextBrowser {background-color: transparent}"));
    setFrameShape(QFrame::NoFrame);
    // Every link goes through anchorClicked; the widget itself follows none.
    setOpenExternalLinks(false);
    // With openLinks on, QTextBrowser would load the target as its new source and replace the text
    // on show.
    setOpenLinks(false);
    if (no_vertical_bar_) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QTextBrowser::anchorClicked, this, &yb_gTextBrowser::linkClicked);
    // A new text may need another height.
    if (no_vertical_bar_)
        connect(document(), &QTextDocument::contentsChanged, this, [this] { updateGeometry(); });
    YB_LOG_AS("yb_gTextBrowser::yb_TextBrowser", 7, "Exiting");
}

yb_gTextBrowser::~yb_gTextBrowser() {
    YB_LOG_AS("yb_gTextBrowser::~yb_TextBrowser", 7, "Entering %s", objectName().toUtf8().constData());
    YB_LOG_AS("yb_gTextBrowser::~yb_TextBrowser", 7, "Exiting");
}

void yb_gTextBrowser::enable(bool on) { setEnabled(on); }

void yb_gTextBrowser::set_html(const QString& html) { setHtml(html); }

QWidget* yb_gTextBrowser::getParentPage() {
    return yb_gWidget_host(this, {"yb_gDockWidget", "yb_gPanel", "yb_gPage"});
}

int yb_gTextBrowser::text_height() const {
    QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    // Some fonts report a negative leading, which must not shrink the lines. With 3 lines, a font
    // height of 15, leading -1 and no frame or margins the result is 3 x (15 + 0) = 45.
    const int h = lines_ * (fm.height() + std::max(0, fm.leading())) + 2 * frameWidth() + m.top() +
                  m.bottom();
    YB_LOG_AS("yb_gTextBrowser::sizeHint", 7, "fontMetrics: %d", fm.height());
    YB_LOG_AS("yb_gTextBrowser::sizeHint", 7, "height: %d", h);
    return h;
}

QSize yb_gTextBrowser::sizeHint() const {
    return QSize(QAbstractScrollArea::sizeHint().width(), text_height());
}

bool yb_gTextBrowser::hasHeightForWidth() const {
    return no_vertical_bar_;
}

int yb_gTextBrowser::heightForWidth(int width) const {
    // Without a scroll bar nothing may be cut: the whole text laid out at that width, and never
    // less than the line count.
    const QMargins m = contentsMargins();
    const int chrome = 2 * frameWidth() + m.left() + m.right();
    // Measuring on a clone leaves the layout of the text on screen alone. The clone has no parent,
    // so the unique_ptr has to delete it.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    // QTextDocument reads a width of -1 as "do not wrap", so a width smaller than the frame and
    // margins is raised to 1.
    copy->setTextWidth(std::max(1, width - chrome));
    // Rounded up, because a height of 45.2 cut to 45 would lose part of the last line.
    const int text = int(std::ceil(copy->size().height())) + 2 * frameWidth() + m.top() + m.bottom();
    return std::max(text_height(), text);
}

QSize yb_gTextBrowser::minimumSizeHint() const {
    return QSize(QAbstractScrollArea::minimumSizeHint().width(), text_height());
}

void yb_gTextBrowser::linkClicked(const QUrl& link) {
    static const char* const L = "yb_gTextBrowser::anchorClicked";
    YB_LOG_AS(L, 7, "Entering");
    // QUrl gives the scheme in lower case, so an address typed in capitals matches as well.
    const QString scheme = link.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        QDesktopServices::openUrl(link);
        YB_LOG_AS(L, 7, "Ending with external link");
        return;
    }
    yb_gWidget_send(this, BROWSER_LC, yb_gWidget_arg(link.toString(), false));
    YB_LOG_AS(L, 7, "Normal end");
}

void yb_gTextBrowser::focusInEvent(QFocusEvent* event) {
    // Backtab moves the focus backwards and any other reason forwards. The lambda holds the event
    // pointer, so it must not be kept beyond this handler.
    yb_gFocus_in(this, event, "yb_gTextBrowser", [this, event] {
        return focusNextPrevChild(event->reason() != Qt::BacktabFocusReason);
    });
}

void yb_gTextBrowser::focusOutEvent(QFocusEvent* event) {
    yb_gFocus_out(this, event, "yb_gTextBrowser");
}
