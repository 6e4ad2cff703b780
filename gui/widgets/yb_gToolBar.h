// The tool bar of composite widgets: takes the width its layout gives it and keeps its height.
// clear empties it for refilling without deleting anything.
#pragma once
#include <QString>
#include <QToolBar>

#include <initializer_list>
#include <vector>

class QGridLayout;
class QToolButton;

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

    // Adds each button in turn, raised under the pointer with its text beside its icon; the
    // buttons' actions in the bar, in the same order.
    std::vector<QAction*> add_tools(std::initializer_list<QToolButton*> buttons);
    // The layout of a page whose tool bar stands above its panels: a grid on page with neither
    // margins nor spacing, the bar in row 0 and each panel in row 1, the row that stretches.
    // With centre >= 0 the bar sits in a column between two stretches of that factor. The grid,
    // on which the page then lays its buttons.
    QGridLayout* lay_out_page(QWidget* page, std::initializer_list<QWidget*> panels,
                              int centre = -1);
};
