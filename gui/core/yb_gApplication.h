// The application object of the GUI programs: one look for every program (style, font,
// palette and the named colours), the registry of top-level windows, the lookup of an object
// by its full name, the placing of a window on the work area and the delivery of GUI events
// up the parent chain.
#pragma once
#include <QApplication>
#include <QColor>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

class yb_gApplication : public QApplication {
    Q_OBJECT
public:
    // argc must outlive the application, as for QApplication.
    yb_gApplication(int& argc, char** argv, const QString& name);
    ~yb_gApplication() override;

    // Appends a window to the registry (a window registered twice is listed twice). True.
    bool add_child(QWidget* window);
    // The first object with exactly this object name among the descendants of the registered
    // windows, searched window by window in registration order (windows destroyed since are
    // skipped; the windows themselves never match); null when none.
    QObject* nameToObject(const QString& name) const;

    // Moves the window so that its centre sits one third down the primary screen's work area,
    // clamped at the left and top edges only; to (50, 50) without a screen. False only for a
    // null window.
    static bool center_window(QWidget* window);
    // The top-left corner center_window gives a w x h window on the work area whose edges are
    // left, top, right and bottom (right = left + width, bottom = top + height); has_screen
    // false stands for no screen at all.
    static QPoint center_position(bool has_screen, int left, int top, int right, int bottom,
                                  int w, int h);
    // The geometry that puts a window of that geometry and frame margins wholly inside the
    // work area: shrunk to the area, never below the minimum size, then moved in from every
    // edge it crosses (the top-left edges winning when even the minimum is too large).
    static QRect fit_rect(const QRect& area, const QMargins& frame, const QRect& geometry,
                          const QSize& minimum);
    // Fits the window inside the work area of its screen (the primary one when it has none),
    // its frame included: the frame's real margins once the window system told them, else an
    // estimate of a title bar and borders. False only for a null window.
    static bool fit_window(QWidget* window);

    // Delivers the event to the receiver and then to each QObject parent in turn until one
    // has accepted it; true then, false when the chain ends, for a null receiver or event, or
    // without an application object. The accepted flag is never reset between receivers.
    static bool sendEvent(QObject* receiver, QEvent* event);

    // "White" until the application object exists.
    static QColor highlightColor;
    static QColor highlightLightColor;
    static QColor highlightDarkColor;
    static QColor accentColor;
    static QColor panelColor;
    // The palette of the image viewer's player tool bar; default until then.
    static QPalette panelPalette;

private:
    void choose_style();
    void build_palette();

    QList<QPointer<QWidget>> windows_;
};
