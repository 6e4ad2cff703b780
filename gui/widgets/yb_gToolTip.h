// The base of the program's own tool-tip windows: a parentless frame shown as a tool tip with a
// warm yellow gradient, hidden (not deleted) as soon as the mouse leaves it or presses in it.
// It sends no event; subclasses fill it, raise its 1 x 1 maximum size and show it.
#pragma once
#include <QEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QString>

class yb_gToolTip : public QFrame {
    Q_OBJECT
public:
    explicit yb_gToolTip(const QString& name);

    // A tool-tip text that shows text as it is: a text that Qt would take for rich text is
    // escaped and marked as rich, so that its tags are displayed, not rendered; any other text
    // is returned unchanged.
    static QString literal(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
