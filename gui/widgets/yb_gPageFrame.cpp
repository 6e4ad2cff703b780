#include "yb_gPageFrame.h"

#include <QVBoxLayout>

#include "yb_gStackedWidget.h"
#include "yb_gWidget.h"
#include "yb_log.h"

yb_gPageFrame::yb_gPageFrame(QWidget* parent, const QString& name) : yb_gFrame(parent, name) {
    yb_gWidgetTrace trace("yb_gPageFrame::yb_gPageFrame", 3);
    pagesStacked = new yb_gStackedWidget(this, QStringLiteral("pagesStacked"));
    setFocusProxy(pagesStacked);
    auto* layout = new QVBoxLayout();
    layout->addWidget(pagesStacked);
    setLayout(layout);
}

yb_gPageFrame::~yb_gPageFrame() {
    yb_gWidgetTrace trace("yb_gPageFrame::~yb_gPageFrame", 3);
    delete pagesStacked;
    pagesStacked = nullptr;
}

void yb_gPageFrame::updatepage(int index) {
    YB_LOG_AS("yb_gPageFrame::updatepage", 3, "Entering(%d)", index);
    pagesStacked->setCurrentIndex(index);
    YB_LOG_AS("yb_gPageFrame::updatepage", 3, "Exiting");
}
