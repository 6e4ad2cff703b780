// A progress bar whose range is given when it is made. Sends no GUI events; a holder that
// needs another range uses QProgressBar's own range methods.
#pragma once
#include <QProgressBar>
#include <QString>

class yb_gProgressBar : public QProgressBar {
    Q_OBJECT
public:
    yb_gProgressBar(QWidget* parent, const QString& name, int minimum, int maximum);

    // Moves the value only, never the range.
    void setval(int value);
    // The nearest yb_gDockWidget or yb_gPage, itself included; null when none.
    QWidget* getParentPage();
};
