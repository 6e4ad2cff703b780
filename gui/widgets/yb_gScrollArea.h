// The scrolling middle area of the selection box: a scroll area under a class name of its own
// (the selector of the box's style sheet) whose widget follows its size.
#pragma once
#include <QScrollArea>
#include <QString>

class yb_gScrollArea : public QScrollArea {
    Q_OBJECT
public:
    yb_gScrollArea(QWidget* parent, const QString& name);
    ~yb_gScrollArea() override;

    // The nearest yb_gPage, the area itself included.
    QWidget* getParentPage();
};
