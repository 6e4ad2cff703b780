// The tool bar of composite widgets: takes the width its layout gives it and keeps its height.
// clear empties it for refilling without deleting anything.
#pragma once
#include <QString>
#include <QToolBar>

class yb_gToolBar : public QToolBar {
    Q_OBJECT
public:
    yb_gToolBar(QWidget* parent, const QString& name);
    ~yb_gToolBar() override;

    void enable(bool on);
    // Hides every child widget except the bar's own ("qt_..." names) and removes every action;
    // the widgets stay children of the bar, the actions stay with their owners.
    void clear();
    // The nearest yb_gPage.
    QWidget* getParentPage();
};
