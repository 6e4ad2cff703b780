// The plain frame that composite widgets stand on. It hands the keyboard focus on as soon as it
// receives it: to its first focusable child, else to the next widget of the window's tab chain.
// The style sheets of the library select on its class name and on those of its subclasses.
#pragma once
#include <QFrame>
#include <QPalette>
#include <QString>

#include <initializer_list>

class yb_gFrame : public QFrame {
    Q_OBJECT
public:
    yb_gFrame(QWidget* parent, const QString& name);
    ~yb_gFrame() override;

    // The nearest yb_gPage, the frame itself included; null when none.
    QWidget* getParentPage();

protected:
    // The styled frames' text colours: roles in normal for every group, then in disabled for
    // the disabled group.
    void set_text_colours(std::initializer_list<QPalette::ColorRole> roles, const QString& normal,
                          const QString& disabled);

protected Q_SLOTS:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
