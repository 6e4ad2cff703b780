// The list widget over a record list, and the page stacks built on it: reports of clicked and
// current entries, the held list's life, entries that keep their own element, and an icon
// column driving a page frame.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "widgettest.h"
#include "yb_gIconFrame.h"
#include "yb_gListWidget.h"
#include "yb_gPageFrame.h"
#include "yb_gPageSwitcher.h"
#include "yb_gStackedWidget.h"
#include "yb_gToolBox.h"
#include "yb_list.h"

namespace {

// An element with the given properties (a null value leaves the property out).
yb_elem* add(yb_list* list, const char* name, const char* icon = ":/images/kelno_file.png") {
    yb_elem* e = yb_list_addelem(list, nullptr);
    if (icon) yb_list_addprop(e, "GUI_ICON", icon);
    if (name) yb_list_addprop(e, "GUI_NAME", name);
    return e;
}

yb_list* three() {
    // The list comes back as a raw pointer. The tests leave a list passed to update to the widget
    // and free with yb_list_del only those the widget did not take over.
    yb_list* l = yb_list_newlist();
    add(l, "one");
    add(l, "two");
    add(l, "three");
    return l;
}

wt::Seen elem_event(int code, QObject* sender, yb_elem* e) {
    // The element is written as its address in hexadecimal, so comparing two records checks that
    // it is the very same element, not just one with an equal name.
    return {code, sender, 9, 0, QString::number(reinterpret_cast<quintptr>(e), 16)};
}

class ListWidget : public ::testing::Test {
public:
    void SetUp() override {
        (new QVBoxLayout(&host))->addWidget(lw);
        // Visibility matters here: a visible widget makes its first entry current on update, a
        // hidden one does not, and the simulated clicks need laid out entries.
        host.show();
    }
    void click(int row) {
        // Item views take mouse events on their viewport, and visualItemRect gives viewport
        // coordinates, so the click must go there and not to the list widget itself. The row has
        // to exist.
        QTest::mouseClick(lw->viewport(), Qt::LeftButton, Qt::NoModifier,
                          lw->visualItemRect(lw->item(row)).center());
    }
    wt::Host host;
    yb_gListWidget* lw = new yb_gListWidget(&host, "lw", QListView::ListMode,
                                            QListView::TopToBottom, QSize(16, 16), nullptr);
};

TEST_F(ListWidget, ClicksReportCurrentThenActivatedWithTheElement) {
    yb_list* list = three();
    lw->update(list, nullptr);  // visible: the first entry becomes current
    yb_elem* e0 = list->phead;
    yb_elem* e1 = e0->pnext;
    EXPECT_EQ(lw->objectName(), "p_lw");
    EXPECT_EQ(lw->count(), 3);
    EXPECT_EQ(lw->item(0)->textAlignment(), 0x4d);
    EXPECT_EQ(int(lw->item(0)->flags()), 0x21);
    EXPECT_EQ(lw->item(1)->toolTip(), "two");
    click(1);
    click(1);
    // The update reports e0 as current. The first click on row 1 moves the current entry, giving
    // IC and then IA for e1; the second finds e1 already current and gives IA alone.
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{
                             elem_event(LISTWIDGET_IC, lw, e0),
                             elem_event(LISTWIDGET_IC, lw, e1),
                             elem_event(LISTWIDGET_IA, lw, e1),
                             elem_event(LISTWIDGET_IA, lw, e1),
                         }));
    EXPECT_EQ(lw->get_current(), e1);
    // Delete neither removes nor reports.
    host.seen.clear();
    lw->setFocus();
    QTest::keyClick(lw, Qt::Key_Delete);
    EXPECT_EQ(lw->count(), 3);
    EXPECT_TRUE(host.seen.empty());
}

TEST_F(ListWidget, RemoveMovesTheCurrentEntryOn) {
    yb_list* list = three();
    lw->update(list, list->ptail);
    ASSERT_EQ(lw->currentRow(), 2);
    // Fetched before the removal, to be compared with the entry that takes over as current.
    yb_elem* second = list->phead->pnext;
    host.seen.clear();
    // Removing the last of three rows moves the current row from 2 to 1, with exactly one report
    // for the element now current.
    EXPECT_TRUE(lw->remove(list->ptail));
    EXPECT_EQ(lw->count(), 2);
    EXPECT_EQ(lw->currentRow(), 1);
    EXPECT_EQ(lw->get_current(), second);
    EXPECT_EQ(host.seen, (std::vector<wt::Seen>{elem_event(LISTWIDGET_IC, lw, second)}));
    EXPECT_TRUE(lw->remove(list->phead));
    // The same expression as above removes another entry, because remove also takes the element
    // out of the held list and phead has moved on.
    EXPECT_TRUE(lw->remove(list->phead));
    EXPECT_EQ(lw->count(), 0);
    EXPECT_FALSE(lw->remove(nullptr));
}

TEST_F(ListWidget, EntriesKeepTheirOwnElement) {
    yb_list* list = yb_list_newlist();
    add(list, "a");
    add(list, nullptr);  // no name: no entry
    yb_elem* c = add(list, "c");
    add(list, "d", "/etc/passwd");  // not a compiled-in image: no icon
    lw->update(list, nullptr);
    ASSERT_EQ(lw->count(), 3);
    // Row 1 shows the third element, since the nameless one has no row. Rows and list positions
    // therefore differ, and an element must be found through its entry, not by counting along the
    // list.
    EXPECT_EQ(lw->item(1)->text(), "c");
    EXPECT_TRUE(lw->item(2)->icon().isNull());
    EXPECT_FALSE(lw->item(0)->icon().isNull());
    host.seen.clear();
    click(1);
    EXPECT_EQ(host.seen.back(), elem_event(LISTWIDGET_IA, lw, c));
    EXPECT_EQ(lw->get_current(), c);
    host.seen.clear();
    lw->set_current(c);                   // already current
    lw->set_current(list->phead->pnext);  // has no entry: nothing
    EXPECT_EQ(lw->get_current(), c);
    EXPECT_TRUE(host.seen.empty());
}

TEST_F(ListWidget, HeldListLifeAndHiddenWidgets) {
    lw->hide();
    yb_list* list = three();
    lw->update(list, nullptr);
    EXPECT_EQ(lw->count(), 3);
    EXPECT_EQ(lw->currentRow(), -1);  // hidden: nothing current
    // While the widget is hidden this selects nothing, and showing it later does not make up for
    // it.
    lw->set_current(list->phead->pnext);
    lw->show();
    EXPECT_EQ(lw->currentRow(), -1);
    EXPECT_TRUE(host.seen.empty());

    // A current element from another list: held, nothing shown.
    yb_list* other = three();
    yb_list* next = three();
    // The widget takes over next although the element to show belongs to other. It keeps no hold
    // on other, which the test therefore frees itself.
    lw->update(next, other->phead);
    EXPECT_EQ(lw->get_current_list(), next);
    EXPECT_EQ(lw->count(), 0);
    yb_list_del(other);

    // Copies in, the caller keeping its own.
    yb_list* mine = three();
    EXPECT_TRUE(lw->clear());
    lw->insert(mine);
    lw->insert(mine->phead);
    // Three copies from the whole list plus one from its first element make four, the last one
    // again named "one".
    EXPECT_EQ(lw->count(), 4);
    EXPECT_EQ(lw->item(3)->text(), "one");
    EXPECT_NE(lw->get_current_list()->phead, mine->phead);
    yb_list_del(mine);

    lw->update(nullptr, nullptr);
    EXPECT_EQ(lw->count(), 0);
    // The null update left no list to clear, hence false; even so, get_current_list gives a usable
    // empty list afterwards.
    EXPECT_FALSE(lw->clear());
    yb_list* fresh = lw->get_current_list();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->phead, nullptr);
}

// A window in the navigator's place: its changePage switches the page frame.
class Navigator : public wt::Host, public yb_gPageSwitcher {
    Q_OBJECT
public:
    using wt::Host::Host;
    // Has to be set before the icon list gets its first current entry, because changePage uses it
    // without a null check.
    yb_gPageFrame* pages = nullptr;
public Q_SLOTS:
    void changePage(QListWidgetItem* current, QListWidgetItem*) override {
        // Qt passes a null current item when the list is left without one; the page shown then
        // stays. Otherwise the row number serves directly as the page index.
        if (current) pages->updatepage(current->listWidget()->row(current));
    }
};

TEST(Stacks, IconFrameDrivesPageFrameThroughTheHoldersChangePage) {
    Navigator w(QStringLiteral("W"));
    auto* layout = new QHBoxLayout(&w);
    auto* nav = new yb_gIconFrame(&w, "N");
    w.pages = new yb_gPageFrame(&w, "P");
    layout->addWidget(nav);
    layout->addWidget(w.pages);
    for (int i = 0; i < 3; ++i) w.pages->pagesStacked->addWidget(new QLabel(QString::number(i)));
    EXPECT_EQ(nav->iconsListWidget->objectName(), "W_N_iconsListWidget");
    EXPECT_EQ(w.pages->pagesStacked->objectName(), "W_P_pagesStacked");
    EXPECT_EQ(nav->iconsListWidget->width(), 120);
    w.show();
    yb_list* list = three();
    // The tail is row 2, so page 2 comes up; the second element then brings page 1.
    nav->iconsListWidget->update(list, list->ptail);
    EXPECT_EQ(w.pages->pagesStacked->currentIndex(), 2);
    nav->iconsListWidget->set_current(list->phead->pnext);
    EXPECT_EQ(w.pages->pagesStacked->currentIndex(), 1);
    // Only indexes 0 to 2 exist, so 5 is ignored and page 1 stays.
    w.pages->updatepage(5);
    EXPECT_EQ(w.pages->pagesStacked->currentIndex(), 1);
    // The list widget also reported the changes as events to the window.
    ASSERT_EQ(w.seen.size(), 2u);
    // The two reports come from update and set_current; updatepage acts on the stack alone and
    // adds none.
    EXPECT_EQ(w.seen[1].code, LISTWIDGET_IC);

    // A holder that switches no pages: the column still works and switches nothing.
    QWidget plain;
    yb_gIconFrame lone(&plain, "L");
    yb_gIconFrame orphan(nullptr, "O");
    EXPECT_EQ(orphan.iconsListWidget->objectName(), "O_iconsListWidget");
    // The column is given a list the test keeps no pointer to, so from here on the list is the
    // widget's to look after.
    lone.iconsListWidget->update(three(), nullptr);
    EXPECT_EQ(lone.iconsListWidget->count(), 3);
}

TEST(Stacks, FocusAndToolBox) {
    QWidget w;
    auto* layout = new QVBoxLayout(&w);
    auto* pages = new yb_gPageFrame(&w, "P");
    auto* nav = new yb_gIconFrame(&w, "N");
    layout->addWidget(pages);
    layout->addWidget(nav);
    w.show();
    QApplication::setActiveWindow(&w);
    // QApplication::focusWidget gives a widget only while a window of the application is active,
    // so the focus checks below would mean nothing without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    pages->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), pages->pagesStacked);  // kept by the stack
    nav->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), nav->iconsListWidget);

    yb_gToolBox box(&w, "box");
    QLabel a("a"), b("b"), stranger("s");
    box.addItem(&a, "A");
    box.addItem(&b, "B");
    EXPECT_EQ(box.styleSheet(), "QToolBox::tab { background-color: palette(window);}");
    EXPECT_TRUE(box.set_current(&b));
    EXPECT_FALSE(box.set_current(&stranger));
    EXPECT_EQ(box.get_current(), &b);
    // Null is a valid request for the first item, whereas a widget that is not in the box is
    // refused and leaves "b" current.
    EXPECT_TRUE(box.set_current(nullptr));
    EXPECT_EQ(box.get_current(), &a);
    // The labels are locals, and removeItem takes them out without deleting them. The higher index
    // goes first because removing item 0 would shift "b" down to 0.
    box.removeItem(1);
    box.removeItem(0);
}

}  // namespace

#include "test_listwidget.moc"
