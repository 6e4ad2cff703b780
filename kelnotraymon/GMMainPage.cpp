/*
 * Creates the selection page with its button flags, keeps it in selection and adds it to the
 * stack.
 */
#include "GMMainPage.h"

#include "GMSelectionPage.h"
#include "yb_gStackedWidget.h"

GMMainPage::GMMainPage(QWidget* parent, const QString& name) : yb_gMainPage(parent, name) {
    selection = new GMSelectionPage(this, QStringLiteral("selection"),
                                    YB_PAGE_APPLY | YB_PAGE_CANCEL | YB_PAGE_NOMENU);
    pages->addWidget(selection);
}
