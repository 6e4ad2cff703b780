// A collapsible band: a header bar (a stack of tool bars on the left, an arrow on the right)
// over a stack of panels. The arrow hides or shows the panel area; the header always stays. The
// frame paints a translucent dark veil under its children.
//
// GUI events from inside: the arrow's click is the frame's own; every other one is passed on
// to the frame's parent as a copy (same sender, code and argument) and the original stops at
// the frame, so the owner of the frame hears the events of its tool bars and panels.
#pragma once
#include <QStackedWidget>
#include <QString>
#include <QWidget>

class yb_gLabelButton;

class yb_gMaskedFrame : public QWidget {
    Q_OBJECT
public:
    yb_gMaskedFrame(QWidget* parent, const QString& name, bool masked);
    ~yb_gMaskedFrame() override;

    // Hides (true) or shows the panel area and sets the arrow's picture. True.
    bool set_mask(bool masked);
    // Adds the page to its stack when it is not there yet and shows it; false for null. The
    // pages stay their owners'; taking them out destroys nothing.
    bool set_panel(QWidget* panel);
    bool unset_panel(QWidget* panel);
    bool clear_panel();
    bool set_toolbar(QWidget* toolbar);
    bool unset_toolbar(QWidget* toolbar);
    bool clear_toolbar();
    bool clear();

    QWidget* header = nullptr;
    QStackedWidget* toolbars = nullptr;
    QStackedWidget* panels = nullptr;
    yb_gLabelButton* arrow = nullptr;
    bool masked = false;

protected Q_SLOTS:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
