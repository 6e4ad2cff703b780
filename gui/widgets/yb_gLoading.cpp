#include "yb_gLoading.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "yb_gImage.h"
#include "yb_gThreadLoading.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gLoading::yb_gLoading(QWidget* parent, const QString& name, const QImage& image)
    : QWidget(parent, Qt::WindowFlags()), default_image(image) {
    yb_gWidgetTrace trace("yb_gLoading::yb_gLoading", 9);
    yb_gWidget_init(this, name);
}

yb_gLoading::~yb_gLoading() {
    yb_gWidgetTrace trace("yb_gLoading::~yb_gLoading", 9);
    delete thread;
}

bool yb_gLoading::init_threadLoading() {
    yb_gWidgetTrace trace("yb_gLoading::init_threadLoading", 9);
    thread = new yb_gThreadLoading(this, QStringLiteral("threadLoaing"), tr("Loading"));
    connect(this, &yb_gLoading::loadingStart, thread, &yb_gThreadLoading::loadingStart);
    connect(this, &yb_gLoading::loadingStop, thread, &yb_gThreadLoading::loadingStop);
    return true;
}

bool yb_gLoading::set_loading() {
    return turn(true, "yb_gLoading::set_loading");
}

bool yb_gLoading::unset_loading() {
    return turn(false, "yb_gLoading::unset_loading");
}

bool yb_gLoading::turn(bool on, const char* label) {
    yb_gWidgetTrace trace(label, 9);
    if (!thread && !init_threadLoading()) {
        YB_BADEND_AS(label, 9);
        return false;
    }
    loading = on ? 1 : 0;
    if (on)
        Q_EMIT loadingStart();
    else
        Q_EMIT loadingStop();
    update();
    updateGeometry();
    return true;
}

bool yb_gLoading::set_default_image(const QImage& image) {
    yb_gWidgetTrace trace("yb_gLoading::set_default_image", 8);
    default_image = image;
    update();
    updateGeometry();
    return true;
}

void yb_gLoading::update_loading_image(const QImage& image) {
    if (image.isNull()) {
        YB_BADEND_AS("yb_gLoading::update_loading_image", 9);
        return;
    }
    frame_image = default_image.isNull() ? image
                                         : yb_gImage::reduced_image(image, default_image.width(),
                                                                    default_image.height());
    update();
    updateGeometry();
}

QSize yb_gLoading::sizeHint() const {
    const QSize hint(std::max(default_image.width(), 10), std::max(default_image.height(), 10));
    YB_LOG_AS("yb_gLoading::sizeHint", 9, "width=%d, height=%d", hint.width(), hint.height());
    return hint;
}

QSize yb_gLoading::minimumSizeHint() const {
    return QSize(10, 10);
}

void yb_gLoading::paintEvent(QPaintEvent*) {
    const QImage& image = loading ? frame_image : default_image;
    if (image.isNull()) {
        YB_LOG_AS("yb_gLoading::paintEvent", 9, "Got an empty image (%s)",
                  objectName().toUtf8().constData());
        return;
    }
    QPainter painter(this);
    painter.drawImage(QPoint(width() / 2 - image.width() / 2, height() / 2 - image.height() / 2),
                      image);
}

void yb_gLoading::resizeEvent(QResizeEvent* event) {
    // A size with an empty side (a collapsed layout) would lose the image for good.
    const QSize size = event->size();
    if (size.width() > 0 && size.height() > 0)
        default_image = yb_gImage::reduced_image(default_image, size.width(), size.height());
}
