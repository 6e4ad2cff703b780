/*
 * The constructor makes the viewer page, parented to this main page, and puts it in the inherited
 * page stack.
 */
#include "SVMainPage.h"

#include "SVPage.h"
#include "yb_gStackedWidget.h"
#include "page_paths.h"
#include "yb_log.h"

SVMainPage::SVMainPage(QWidget* parent, const QString& name) : yb_gMainPage(parent, name) {
    YB_LOG_AS("SVMainPage::SVMainPage", 8, "Entering");
    page = new SVPage(this, QString::fromLatin1(page_leaf::album_viewer), YB_PAGE_NOMENU);
    pages->addWidget(page);
}

SVMainPage::~SVMainPage() = default;
