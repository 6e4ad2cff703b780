// The head of a page of the backup window, built first in the page's constructor: its service
// bar ("psb_info") over its information zone ("piz_info": the page's tab and its sister page's,
// with their texts), and for a page whose body is a selection box, that box ("psb_selbox")
// with its tool buttons. The page lays them out with lay_out_head once its body is built.
#pragma once
#include <QString>

#include <initializer_list>

class QWidget;
class yb_gInfoZone;
class yb_gSelBox;
class yb_gServiceBar;
class yb_gToolButton;

// The zone's two tab texts and the page's own tab (1 or 2); group_fixed turns the zone's
// group selector off (the group cannot be changed from the page).
struct PageTabs {
    QString tab1;
    QString tab2;
    int own = 1;
    bool group_fixed = false;
};

// A tool button of the selection box: its member, object name, icon resource and text.
struct PageTool {
    yb_gToolButton** button;
    const char* name;
    const char* icon;
    QString text;
};

void page_head(QWidget* page, yb_gServiceBar** bar, yb_gInfoZone** zone, const PageTabs& tabs);
// The same, then the selection box and its tools (made in this order, the page their parent,
// added to the box's tool bar); returns the box.
yb_gSelBox* page_head(QWidget* page, yb_gServiceBar** bar, yb_gInfoZone** zone,
                      const PageTabs& tabs, std::initializer_list<PageTool> tools);
