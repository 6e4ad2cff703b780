/*
 * Creates the widgets at the top of a page and hands them back through the caller's pointers, so
 * bar, zone and every tool's button pointer must not be null.
 */
#include "page_head.h"

#include "yb_gInfoZone.h"
#include "yb_gListButton.h"
#include "yb_gSelBox.h"
#include "yb_gServiceBar.h"
#include "yb_gToolButton.h"

void page_head(QWidget* page, yb_gServiceBar** bar, yb_gInfoZone** zone, const PageTabs& tabs) {
    *bar = new yb_gServiceBar(page, QStringLiteral("psb_info"));
    *zone = new yb_gInfoZone(page, QStringLiteral("piz_info"), tabs.tab1, tabs.tab2, tabs.own);
    if (tabs.group_fixed && (*zone)->pco_default) (*zone)->pco_default->setEnabled(false);
}

yb_gSelBox* page_head(QWidget* page, yb_gServiceBar** bar, yb_gInfoZone** zone,
                      const PageTabs& tabs, std::initializer_list<PageTool> tools) {
    page_head(page, bar, zone, tabs);
    auto* box = new yb_gSelBox(page, QStringLiteral("psb_selbox"));
    // Each button is stored in the page's own member through t.button; the second loop reads it
    // back from there to fill the tool bar.
    for (const PageTool& t : tools)
        *t.button = new yb_gToolButton(page, QString::fromLatin1(t.name),
                                       QString::fromLatin1(t.icon), t.text);
    for (const PageTool& t : tools) box->toolbar_add_widget(*t.button);
    return box;
}
