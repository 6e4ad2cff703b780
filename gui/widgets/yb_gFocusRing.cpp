#include "yb_gFocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPen>

namespace {

constexpr int kWidth = 2;

// A window or a widget too small to hold a frame keeps its own look.
bool frameable(const QWidget* w) {
    return w && !w->isWindow() && w->width() > 2 * kWidth && w->height() > 2 * kWidth;
}

// Follows the application's focus: the ring over the focused widget, none while no widget that
// can hold it has the focus (so that no ring stands alone as a window of its own). The ring
// may also go with the widget it framed.
class Keeper : public QObject {
public:
    explicit Keeper(QObject* parent) : QObject(parent) {
        setObjectName(QStringLiteral("focus_ring_keeper"));
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (!frameable(now)) {
                delete ring_;
                return;
            }
            if (!ring_) ring_ = new yb_gFocusRing();
            ring_->follow(now);
        });
    }
    ~Keeper() override { delete ring_; }

private:
    QPointer<yb_gFocusRing> ring_;
};

}  // namespace

yb_gFocusRing::yb_gFocusRing() : QWidget(nullptr) {
    setObjectName(QStringLiteral("focus_ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void yb_gFocusRing::follow(QWidget* now) {
    if (target_) target_->removeEventFilter(this);
    target_ = now;
    setParent(now);
    setGeometry(now->rect());
    now->installEventFilter(this);
    raise();
    show();
}

bool yb_gFocusRing::eventFilter(QObject* watched, QEvent* e) {
    if (watched == target_) {
        if (e->type() == QEvent::Resize) setGeometry(target_->rect());
        else if (e->type() == QEvent::ChildAdded) raise();
    }
    return false;
}

void yb_gFocusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QPen pen(palette().color(QPalette::Active, QPalette::Highlight), kWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal half = kWidth / 2.0;
    p.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}

void yb_gFocusRing_install() {
    if (!qApp || qApp->findChild<QObject*>(QStringLiteral("focus_ring_keeper"),
                                           Qt::FindDirectChildrenOnly))
        return;
    new Keeper(qApp);
}
