#include "yb_gPanel.h"

#include "yb_gEvent.h"
#include "yb_gFrame.h"
#include "yb_gWidget.h"
#include "yb_log.h"

namespace {
const char kFrameStyle[] =
    ".yb_gFrame {margin: 0px; border: 0px solid white; background-color: transparent;}";
const char kPanelStyle[] =
    "yb_gPanel {margin : 0px; background-color: #e4e4e4; background-image: "
    "url(:/images/kelno_panel.png); background-position: bottom right; background-repeat: "
    "repeat;}";
}  // namespace

yb_gPanel::yb_gPanel(QWidget* parent, const QString& name, bool framed) : QScrollArea(parent) {
    yb_gWidgetTrace trace("yb_gPanel::yb_Panel", 7);
    yb_gWidget_init(this, name);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    upframe = new yb_gFrame(this, QStringLiteral("_int_upframe"));
    upframe->setLayout(content);
    sublayout = new QVBoxLayout;
    sublayout->setSizeConstraint(QLayout::SetMinimumSize);
    sublayout->setContentsMargins(0, 0, 0, 0);
    sublayout->setSpacing(0);
    sublayout->addWidget(upframe, 10);
    // Named after the panel's parent, as the pages' style sheets expect.
    subframe = new yb_gFrame(parent, QStringLiteral("_int_subframe"));
    subframe->setLayout(sublayout);
    setWidget(subframe);
    upframe->setStyleSheet(QString::fromLatin1(kFrameStyle));
    subframe->setStyleSheet(QString::fromLatin1(kFrameStyle));
    setStyleSheet(QString::fromLatin1(kPanelStyle));
    setViewportMargins(0, 0, 0, 0);
    setWidgetResizable(true);
    setFocusProxy(upframe);
    setFrameShape(framed ? QFrame::StyledPanel : QFrame::NoFrame);
}

yb_gPanel::~yb_gPanel() {
    yb_gWidgetTrace trace("yb_gPanel::~yb_Panel", 7);
}

QVBoxLayout* yb_gPanel::column() const {
    return qobject_cast<QVBoxLayout*>(upframe->layout());
}

void yb_gPanel::add_widget(QWidget* widget, int stretch, QWidget* after) {
    yb_gWidgetTrace trace("yb_gPanel::add_widget", 7);
    widget->setParent(upframe);
    if (QVBoxLayout* c = column()) {
        const int at = after ? c->indexOf(after) + 1 : c->count();
        // A widget whose height follows its width spans the column: centred, the layout would
        // give it its preferred width while it reckons its height for the column's, and cut it.
        c->insertWidget(at, widget, stretch,
                        widget->hasHeightForWidth() ? Qt::Alignment() : Qt::AlignHCenter);
    }
    updateGeometry();
    update();
}

void yb_gPanel::add_layout(QLayout* layout) {
    yb_gWidgetTrace trace("yb_gPanel::add_layout", 7);
    if (QVBoxLayout* c = column()) c->addLayout(layout, 0);
    updateGeometry();
}

void yb_gPanel::remove_all() {
    yb_gWidgetTrace trace("yb_gPanel::remove_all", 7);
    QVBoxLayout* c = column();
    if (!c) return;
    while (QLayoutItem* item = c->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

bool yb_gPanel::close() {
    yb_gWidgetTrace trace("yb_gPanel::close", 7);
    yb_gWidget_send(this, PANEL_CLOSE, yb_gWidget_arg(false, true));
    return true;
}

QWidget* yb_gPanel::getParentPage() {
    YB_LOG_AS("yb_gPanel::getParentPage", 7, "Entering");
    return yb_gWidget_host(this, {"yb_gGenericBrowser", "yb_gDockWidget", "yb_gPage"});
}

QSize yb_gPanel::sizeHint() const {
    const QSize sz(widget() ? widget()->sizeHint().width() : 0, QScrollArea::sizeHint().height());
    YB_LOG_AS("yb_gPanel::sizeHint", 7, "Normal end sz(%d,%d)", sz.width(), sz.height());
    return sz;
}

QSize yb_gPanel::minimumSizeHint() const { return sizeHint(); }

bool yb_gPanel::event(QEvent* event) {
    if (!event) {
        YB_BADEND_AS("yb_gPanel::event", 7);
        return false;
    }
    if (event->type() != YB_GEVENT_TYPE) return QScrollArea::event(event);
    YB_LOG_AS("yb_gPanel::event", 7, "Entering '%s'", objectName().toUtf8().constData());
    return true;
}
