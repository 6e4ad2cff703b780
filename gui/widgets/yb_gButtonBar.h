// The row of buttons that closes a panel: a tool bar with small icons and a thin border that
// grows both ways. add_spacer pushes what follows to the far end of the bar.
#pragma once
#include <QString>

#include "yb_gToolBar.h"

class yb_gButtonBar : public yb_gToolBar {
    Q_OBJECT
public:
    yb_gButtonBar(QWidget* parent, const QString& name);
    ~yb_gButtonBar() override;

    // Appends an empty label named "spacer" that takes all the free width. True.
    bool add_spacer();
    // Appends widget; the bar takes it as a child. True.
    bool add_widget(QWidget* widget);
    // The nearest yb_gPage, the bar itself included.
    QWidget* getParentPage();
};
