// A busy indicator: shows a still default image, or while loading is on, the frames that its
// animation worker (yb_gThreadLoading, made on the first start or stop) hands it, shrunk to
// the default image's size and centred. Sends no GUI events.
#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include "yb_gLoadingHost.h"

class yb_gThreadLoading;

class yb_gLoading : public QWidget, public yb_gLoadingHost {
    Q_OBJECT
public:
    yb_gLoading(QWidget* parent, const QString& name, const QImage& default_image);
    // Stops the animation worker and waits for it.
    ~yb_gLoading() override;

    // Start and stop the animation (making the worker first when there is none); false only
    // when the worker cannot be made.
    bool set_loading();
    bool unset_loading();
    // Replaces the default image. Always true.
    bool set_default_image(const QImage& image);
    const QImage& get_default_image() const { return default_image; }
    // Whether the animation is on.
    bool is_loading() const { return loading != 0; }
    // Makes the animation worker, fed by this widget's start and stop signals.
    bool init_threadLoading();

    // The default image's size, at least 10 x 10.
    QSize sizeHint() const override;
    // Always 10 x 10.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void loadingStart();
    void loadingStop();

public Q_SLOTS:
    // The next frame (a null one is ignored); shown while loading is on.
    void update_loading_image(const QImage& image) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Shrinks the default image into the new size for good (it never grows back).
    void resizeEvent(QResizeEvent* event) override;

private:
    // Starts (on) or stops the animation, its thread made first when there is none; traced
    // under label.
    bool turn(bool on, const char* label);
    yb_gThreadLoading* thread = nullptr;
    QImage default_image;
    QImage frame_image;
    int loading = 0;
};
