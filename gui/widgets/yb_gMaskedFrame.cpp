#include "yb_gMaskedFrame.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QVBoxLayout>

#include "yb_gApplication.h"
#include "yb_gEvent.h"
#include "yb_gFocus.h"
#include "yb_gImage.h"
#include "yb_gLabelButton.h"
#include "yb_gWidget.h"
#include "yb_log.h"

namespace {

bool set_page(QStackedWidget* stack, QWidget* w) {
    if (!w) return false;
    if (stack->indexOf(w) < 0) stack->addWidget(w);
    stack->setCurrentWidget(w);
    return true;
}

bool unset_page(QStackedWidget* stack, QWidget* w) {
    if (!w) return false;
    if (stack->indexOf(w) >= 0) stack->removeWidget(w);
    return true;
}

bool clear_pages(QStackedWidget* stack) {
    while (stack->count() > 0 && stack->currentWidget()) stack->removeWidget(stack->currentWidget());
    return true;
}

}  // namespace

yb_gMaskedFrame::yb_gMaskedFrame(QWidget* parent, const QString& name, bool masked_)
    : QWidget(parent, Qt::WindowFlags()) {
    yb_gWidgetTrace trace("yb_gMaskedFrame::yb_gMaskedFrame", 3);
    yb_gWidget_init(this, name);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    setAttribute(Qt::WA_NoSystemBackground);
    setStyleSheet(QStringLiteral("yb_gMaskedFrame {margin-top: 3px; background-color: transparent;};"));

    header = new QWidget(this, Qt::WindowFlags());
    header->setStyleSheet(
        QStringLiteral(".QWidget {background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1,  "
                       "stop : 0 %1, stop: 0.1 palette(highlight), stop: 0.9 palette(highlight), "
                       "stop: 1 %2) ;}")
            .arg(yb_gApplication::highlightLightColor.name(),
                 yb_gApplication::highlightDarkColor.name()));
    header->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    header->setMinimumHeight(20);
    arrow = new yb_gLabelButton(this, QStringLiteral("bt"), QString());
    toolbars = new QStackedWidget(this);
    toolbars->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    auto* separator = new QFrame(this, Qt::WindowFlags());
    separator->setStyleSheet(QStringLiteral("QFrame {color: palette(dark);};"));
    separator->setLineWidth(0);
    separator->setMidLineWidth(0);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Plain);
    auto* row = new QHBoxLayout(header);
    row->setDirection(QBoxLayout::RightToLeft);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    row->addWidget(arrow);
    row->addWidget(separator);
    row->addWidget(toolbars);

    panels = new QStackedWidget(this);
    panels->setStyleSheet(QStringLiteral("QStackedWidget {background-color: transparent;};"));
    panels->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(panels);
    set_mask(masked_);
}

yb_gMaskedFrame::~yb_gMaskedFrame() {
    yb_gWidgetTrace trace("yb_gMaskedFrame::~yb_gMaskedFrame", 3);
    clear();
}

bool yb_gMaskedFrame::set_mask(bool on) {
    yb_gWidgetTrace trace("yb_gMaskedFrame::set_mask", 7);
    masked = on;
    panels->setVisible(!on);
    updateGeometry();
    update();
    const QString picture = on ? QStringLiteral(":images/toolbar/kelno_show.png")
                               : QStringLiteral(":images/toolbar/kelno_hide.png");
    arrow->setPixmap(QPixmap::fromImage(yb_gImage::reduced_image(picture, 15, 15)));
    return true;
}

bool yb_gMaskedFrame::set_panel(QWidget* panel) { return set_page(panels, panel); }
bool yb_gMaskedFrame::unset_panel(QWidget* panel) { return unset_page(panels, panel); }
bool yb_gMaskedFrame::clear_panel() { return clear_pages(panels); }
bool yb_gMaskedFrame::set_toolbar(QWidget* toolbar) { return set_page(toolbars, toolbar); }
bool yb_gMaskedFrame::unset_toolbar(QWidget* toolbar) { return unset_page(toolbars, toolbar); }
bool yb_gMaskedFrame::clear_toolbar() { return clear_pages(toolbars); }

bool yb_gMaskedFrame::clear() {
    clear_toolbar();
    clear_panel();
    return true;
}

bool yb_gMaskedFrame::event(QEvent* event) {
    if (event->type() != YB_GEVENT_TYPE) return QWidget::event(event);
    auto* e = static_cast<yb_gEvent*>(event);
    YB_LOG_AS("yb_gMaskedFrame::event", 7, "yb_gEvent is (%s)", e->event_name.toUtf8().constData());
    if (e->kind == YB_GEVENT_GUI && e->code == PUSHBUTTON_CK && e->sender == arrow) {
        set_mask(!masked);
    } else {
        // Only the copy goes on, from the frame's parent; the original stops here.
        yb_gEvent copy(*e);
        yb_gApplication::sendEvent(parent(), &copy);
        YB_LOG_AS("yb_gMaskedFrame::event", 7, "Normal end");
    }
    e->accept();
    return true;
}

void yb_gMaskedFrame::focusInEvent(QFocusEvent* event) {
    yb_gWidgetTrace trace("yb_gMaskedFrame::focusInEvent", 3);
    yb_gFocus_in(this, event, "yb_gMaskedFrame", [this, event] {
        return focusNextPrevChild(event->reason() != Qt::BacktabFocusReason);
    });
}

void yb_gMaskedFrame::focusOutEvent(QFocusEvent* event) {
    yb_gWidgetTrace trace("yb_gMaskedFrame::focusOutEvent", 3);
    yb_gFocus_out(this, event, "yb_gMaskedFrame");
}

void yb_gMaskedFrame::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QColor veil(QStringLiteral("Black"));
    veil.setAlpha(80);
    painter.fillRect(event->rect(), veil);
}
