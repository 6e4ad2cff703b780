// The sets of gui_probe show for the basic controls; every object is named from "probe".
//   buttons  push "ok", icon "icon" (with a hover image), tool "tool", label button "lb"
//   edits    line edits "name", "num" (integers), "pass" (password)
//   checks   check box "cb", radios "r1" "r2", checkable group box "gb"
//   labels   label "label" (with a link), wrapped "multi", "bold", "italic"
//   frames   plain "frame" holding a field "field", styled "info" (holding a label "text"),
//            "block", "drawn", "zone", "tl"
//   stacks   icon frame "nav" driving page frame "pages" (pages "page0" to "page2") through
//            the host's changePage
//   list     list widget "lw" with elements "one", "two", "three"
//   toolbar  tool bar "tb" with tool buttons "b1", "b2" and action "act"
#include <QIcon>

#include "probe_show.h"
#include "yb_gAction.h"
#include "yb_gBlockFrame.h"
#include "yb_gBold.h"
#include "yb_gCheckBox.h"
#include "yb_gDrawnFrame.h"
#include "yb_gDrawnZone.h"
#include "yb_gFrame.h"
#include "yb_gGroupBox.h"
#include "yb_gIconButton.h"
#include "yb_gIconFrame.h"
#include "yb_gInfoFrame.h"
#include "yb_gItalic.h"
#include "yb_gLabel.h"
#include "yb_gLabelButton.h"
#include "yb_gLineEdit.h"
#include "yb_gListWidget.h"
#include "yb_gMultiLabel.h"
#include "yb_gPageFrame.h"
#include "yb_gPushButton.h"
#include "yb_gRadioButton.h"
#include "yb_gStackedWidget.h"
#include "yb_gTLFrame.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"
#include "yb_list.h"

namespace {

// A record list of named icons, one element per name.
yb_list* icon_list(std::initializer_list<const char*> names) {
    yb_list* list = yb_list_newlist();
    for (const char* n : names) {
        yb_elem* e = yb_list_addelem(list, nullptr);
        yb_list_addprop(e, "GUI_ICON", ":/images/kelno_file.png");
        yb_list_addprop(e, "GUI_NAME", n);
    }
    return list;
}

void buttons(ShowHost& host) {
    host.add(new yb_gPushButton(&host, "ok", "OK"));
    host.add(new yb_gIconButton(&host, "icon", "Icon", QIcon(":/images/kelno_file.png"),
                                QIcon(":/images/kelno_file_photo.png")));
    host.add(new yb_gToolButton(&host, "tool", ":/images/kelno_close.png", "Tool"));
    host.add(new yb_gLabelButton(&host, "lb", "Label"));
}

void edits(ShowHost& host) {
    host.add(new yb_gLineEdit(&host, "name", 1));
    host.add(new yb_gLineEdit(&host, "num", 2));
    host.add(new yb_gLineEdit(&host, "pass", 3));
}

void checks(ShowHost& host) {
    host.add(new yb_gCheckBox(&host, "cb", "Check"));
    host.add(new yb_gRadioButton(&host, "r1", "One"));
    host.add(new yb_gRadioButton(&host, "r2", "Two"));
    auto* gb = new yb_gGroupBox(&host, "gb", "Group");
    gb->setCheckable(true);
    host.add(gb);
}

void labels(ShowHost& host) {
    host.add(new yb_gLabel(&host, "label", "<a href=\"page:2\">two</a>"));
    host.add(new yb_gMultiLabel(&host, "multi", "a wrapped text"));
    host.add(new yb_gBold(&host, "bold", "bold"));
    host.add(new yb_gItalic(&host, "italic", "italic"));
}

void frames(ShowHost& host) {
    auto* frame = new yb_gFrame(&host, "frame");
    new yb_gLineEdit(frame, "field", 1);
    host.add(frame);
    auto* info = new yb_gInfoFrame(&host, "info");
    new yb_gLabel(info, "text", "info");
    host.add(info);
    host.add(new yb_gBlockFrame(&host, "block"));
    host.add(new yb_gDrawnFrame(&host, "drawn"));
    host.add(new yb_gDrawnZone(&host, "zone"));
    host.add(new yb_gTLFrame(&host, "tl"));
}

void stacks(ShowHost& host) {
    auto* nav = new yb_gIconFrame(&host, "nav");
    auto* pages = new yb_gPageFrame(&host, "pages");
    for (int i = 0; i < 3; ++i)
        pages->pagesStacked->addWidget(new yb_gLabel(pages->pagesStacked,
                                                     QStringLiteral("page%1").arg(i),
                                                     QStringLiteral("Page %1").arg(i)));
    nav->iconsListWidget->update(icon_list({"Page 0", "Page 1", "Page 2"}), nullptr);
    host.on_change_page = [pages](int row) { pages->updatepage(row); };
    host.add(nav);
    host.add(pages);
}

void sets_list(ShowHost& host) {
    host.add(new yb_gListWidget(&host, "lw", QListView::ListMode, QListView::TopToBottom,
                                QSize(16, 16), nullptr));
    host.findChild<yb_gListWidget*>()->update(icon_list({"one", "two", "three"}), nullptr);
}

void toolbar(ShowHost& host) {
    auto* tb = new yb_gToolBar(&host, "tb");
    tb->addWidget(new yb_gToolButton(tb, "b1", ":/images/kelno_close.png", "One"));
    tb->addWidget(new yb_gToolButton(tb, "b2", "", "Two"));
    tb->addAction(new yb_gAction(tb, "act", "Act", QIcon(":/images/kelno_file.png")));
    host.add(tb);
}

PROBE_SHOW_SET("buttons", buttons);
PROBE_SHOW_SET("edits", edits);
PROBE_SHOW_SET("checks", checks);
PROBE_SHOW_SET("labels", labels);
PROBE_SHOW_SET("frames", frames);
PROBE_SHOW_SET("stacks", stacks);
PROBE_SHOW_SET("list", sets_list);
PROBE_SHOW_SET("toolbar", toolbar);

}  // namespace
