// A frame around one page stack, switched by page number. The holder adds its pages to
// pagesStacked directly.
#pragma once
#include "yb_gFrame.h"

class yb_gStackedWidget;

class yb_gPageFrame : public yb_gFrame {
    Q_OBJECT
public:
    yb_gPageFrame(QWidget* parent, const QString& name);
    ~yb_gPageFrame() override;

    // Shows page index; an index out of range changes nothing.
    void updatepage(int index);

    yb_gStackedWidget* pagesStacked = nullptr;
};
