// The plain page stack. Unlike a frame it keeps the keyboard focus it is given.
#pragma once
#include <QStackedWidget>
#include <QString>

class yb_gStackedWidget : public QStackedWidget {
    Q_OBJECT
public:
    yb_gStackedWidget(QWidget* parent, const QString& name);
    ~yb_gStackedWidget() override;

    void enable(bool on);
    // The nearest yb_gPage, the stack itself included.
    QWidget* getParentPage();

protected Q_SLOTS:
    void focusInEvent(QFocusEvent* event) override;
};
