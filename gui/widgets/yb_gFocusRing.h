// The keyboard focus seen on every widget, whatever the style draws: a frame in the palette's
// highlight colour laid over the widget that has the focus. Many of the programs' stops draw
// no focus of their own (labels that act as buttons, list buttons, empty lists, a default
// push button, which the style already outlines); the ring is the same on all of them.
//
// The ring is a child of the focused widget (so it moves and scrolls with it), raised above
// its other children, takes no mouse and no focus, and goes with the focus. The application's
// keeper (yb_gFocusRing_install) moves it at each focus change, deletes it while no widget
// that can hold it has the focus, and makes a new one when the ring went with a deleted widget.
#pragma once
#include <QPointer>
#include <QWidget>

class yb_gFocusRing : public QWidget {
    Q_OBJECT
public:
    yb_gFocusRing();

    // Frames now (a widget, not a window, larger than the frame): the ring becomes its child.
    void follow(QWidget* now);
    // The widget the ring frames (null when none).
    QWidget* framed() const { return target_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<QWidget> target_;
};

// Starts the application's keeper of the ring (once: later calls do nothing). The application
// must exist.
void yb_gFocusRing_install();
