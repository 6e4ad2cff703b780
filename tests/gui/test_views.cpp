// The list, file-system list and tree views: the element interface, the events that user
// actions and the program's changes send to the page, the painting while empty or loading, the
// overlay frame, the header resize modes and the ownership rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gThreadLoading.h"
#include "yb_gTreeModel.h"
#include "yb_gTreeModelFS.h"
#include "yb_gViewList.h"
#include "yb_gViewListFS.h"
#include "yb_gViewTree.h"
#include "viewtest.h"
#include "yb_list.h"

namespace {

// A shown page holding a view "v" with rows a, b, c; b has children b1, b2.
template <typename View>
struct Fixture {
    Page page;
    View* v;
    // Waiting for exposure gives the view real geometry, which the mouse tests and painting tests
    // need. With fill false the model stays empty, so a test can watch the first update itself.
    explicit Fixture(int mode = 1, bool fill = true) {
        page.resize(400, 300);
        v = new View(&page, "v", kProps, kHeads, mode);
        v->setGeometry(0, 0, 400, 300);
        page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
        if (fill) {
            List top = names({"a", "b", "c"});
            fill_top(top.get());
            List kids = names({"b1", "b2"});
            // The top rows must be in place first: the children hang under index(1, 0), which is
            // row b only once a, b, c are loaded.
            EXPECT_TRUE(v->get_model()->set_child_list(v->get_model()->index(1, 0), kids.get()));
        }
        // Whatever setup reported is dropped here, so a test can compare the whole of page.seen
        // with just the events it caused.
        page.seen.clear();
    }
    // Kept apart from the constructor because the two kinds of view take different arguments to
    // update: the tree takes the list alone, the list view also an element and an index to fill.
    void fill_top(yb_list* l);
    // A negative child means a top-level row, and col applies to it. Otherwise the parent is taken
    // in column 0 and col applies to the child: idx(2, -1, 1) is the second column of c, idx(1, 1)
    // is b2.
    QModelIndex idx(int row, int child = -1, int col = 0) {
        QModelIndex i = v->get_model()->index(row, child < 0 ? col : 0);
        return child < 0 ? i : v->get_model()->index(child, col, i);
    }
    // The point is in viewport coordinates, so events built from it must go to v->viewport(), and
    // the row must be on show under the current root.
    QPoint at(const QModelIndex& i) { return v->visualRect(i).center(); }
};
// The specialization has to stand before the first use of Fixture<yb_gViewTree>, since the
// constructor calls fill_top and would otherwise instantiate the general version.
template <>
void Fixture<yb_gViewTree>::fill_top(yb_list* l) {
    EXPECT_TRUE(v->update(l));
}
template <typename View>
void Fixture<View>::fill_top(yb_list* l) {
    EXPECT_TRUE(v->update(l, nullptr, nullptr));
}


// ---------------------------------------------------------------- list view

TEST(ViewList, UpdateShowsFrameAndSetsCurrentInsertNeverHides) {
    Fixture<yb_gViewList> f(1, false);
    auto* frame = new QWidget();
    frame->setFixedHeight(30);
    f.v->set_maskedFrame(frame);
    // A null list and a list with no elements count the same: update succeeds, the frame is hidden
    // and there is no current row.
    for (bool null_list : {true, false}) {
        List empty = names({});
        EXPECT_TRUE(f.v->update(null_list ? nullptr : empty.get(), nullptr, nullptr));
        EXPECT_TRUE(frame->isHidden());
        EXPECT_FALSE(f.v->currentIndex().isValid());
    }
    EXPECT_TRUE(f.page.seen.empty());

    List l = names({"a", "b", "c"});
    EXPECT_TRUE(f.v->update(l.get(), nullptr, nullptr));
    EXPECT_FALSE(frame->isHidden());
    EXPECT_EQ(current_name(*f.v), "a");
    QModelIndex out;
    // The second argument picks the row to make current, here the third element, c, and the third
    // receives its index. With null, as above, the first row is taken.
    EXPECT_TRUE(f.v->update(l.get(), l->phead->pnext->pnext, &out));
    EXPECT_EQ(current_name(*f.v), "c");
    EXPECT_EQ(f.v->get_current_index(), out);

    f.v->show_maskedFrame(true);
    List none = names({});
    // Inserting nothing succeeds and leaves the frame as it was, unlike update, which hides it for
    // an empty list.
    EXPECT_TRUE(f.v->insert_list(0, none.get(), nullptr, nullptr));
    EXPECT_FALSE(frame->isHidden());
    f.v->show_maskedFrame(false);
    List one = names({"d"});
    // Position -1 appends, so d lands after c; position 0 below puts the same element in front,
    // giving d, a, b, c, d. The current row c thereby moves from row 2 to row 3 and must stay
    // current.
    EXPECT_TRUE(f.v->insert_list(-1, one.get(), nullptr, nullptr));
    EXPECT_FALSE(frame->isHidden());
    EXPECT_EQ(shown(*f.v), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(f.v->insert_elem(0, one->phead));
    EXPECT_EQ(shown(*f.v)[0], "d");
    // The root list still holds what was handed in; the current row is unchanged.
    EXPECT_EQ(current_name(*f.v), "c");
}

// A name its narrow column cuts short shows whole as the cell's tool tip; a name that fits
// shows none (a lost file's long name in the restore browser's Name column).
// The rows' measures that showing a folder of 10,000 files and End cost: a few, not one per
// row (each measure asks the model for the row's cells).
TEST(ViewList, EndInTenThousandRowsMeasuresAFewRows) {
    // Counts how often the view asks for a cell's size. The counter is mutable because sizeHint is
    // const.
    struct Counting : QStyledItemDelegate {
        using QStyledItemDelegate::QStyledItemDelegate;
        QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
            ++measured;
            return QStyledItemDelegate::sizeHint(o, i);
        }
        mutable int measured = 0;
    };
    Fixture<yb_gViewList> f(1, false);
    std::vector<std::string> texts;
    for (int i = 0; i < 10000; ++i) texts.push_back("file" + std::to_string(i) + ".jpg");
    // Pointers are taken only after texts is complete: a growing vector moves its strings, and a
    // short string keeps its characters inside itself, so earlier pointers would dangle.
    std::vector<const char*> rows;
    for (const std::string& t : texts) rows.push_back(t.c_str());
    List top = names(rows);
    // setItemDelegate takes no ownership, so the view is made the parent and deletes the delegate.
    // It goes in before the rows do, so that the first layout is counted too.
    auto* counting = new Counting(f.v);
    f.v->setItemDelegate(counting);
    f.v->setFocus();
    // The listing shown, then End at once: the view lays the rows out on the way.
    f.fill_top(top.get());
    QTest::keyClick(f.v, Qt::Key_End);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.v->currentIndex().row(), 9999);
    // The bound leaves room for the rows on screen and repeated layouts, yet lies far below the
    // 10,000 that one measure per row would cost.
    EXPECT_LT(counting->measured, 300) << "the rows were measured one by one";
}

TEST(ViewList, ACutNameShowsWholeAsItsToolTip) {
    Fixture<yb_gViewList> f(1, false);
    const std::string longname = "holiday-in-the-mountains-with-the-whole-family-2009.jpg";
    List l = names({"a", longname.c_str()});
    EXPECT_TRUE(f.v->update(l.get(), nullptr, nullptr));
    // At 60 pixels the long name is cut while "a" still fits, which gives one row for each
    // outcome.
    f.v->setColumnWidth(0, 60);
    QCoreApplication::processEvents();
    auto tip_at = [&](const QModelIndex& i) {
        QToolTip::hideText();
        // hideText closes the tip after a delay, so the wait keeps a tip from the previous call
        // from being taken for this one. The result "-" stands for no tip.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        const QPoint at = f.at(i);
        QHelpEvent help(QEvent::ToolTip, at, f.v->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(f.v->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string("-");
    };
    EXPECT_EQ(tip_at(f.idx(1)), longname);
    EXPECT_EQ(tip_at(f.idx(0)), "-");
    QToolTip::hideText();
}

TEST(ViewList, EmptyModelAndNavigation) {
    Fixture<yb_gViewList> e(1, false);
    // Setting an invalid index on an empty model counts as success and sends nothing.
    EXPECT_TRUE(e.v->set_current_index(QModelIndex()));
    EXPECT_FALSE(e.v->currentIndex().isValid());
    EXPECT_TRUE(e.page.seen.empty());

    Fixture<yb_gViewList> f;
    // At the top level go_up has nowhere to go and returns false, while go_top returns true even
    // when the view is already there.
    EXPECT_FALSE(f.v->go_up());
    EXPECT_FALSE(f.v->rootIndex().isValid());
    // Entering b also makes its first child the current row.
    EXPECT_TRUE(f.v->set_root_index(f.idx(1)));
    EXPECT_EQ(shown(*f.v), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_EQ(current_name(*f.v), "b1");
    EXPECT_TRUE(f.v->go_top());
    EXPECT_EQ(shown(*f.v), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(f.v->go_top());
}

TEST(ViewList, ResizeModesStopWhenTheyRunOut) {
    Fixture<yb_gViewList> f;
    QHeaderView* h = f.v->header();
    EXPECT_TRUE(h->stretchLastSection());
    // Two modes for more columns than that: the first two sections take them and section 2 keeps
    // Interactive.
    EXPECT_TRUE(f.v->set_resize_mode({QHeaderView::Fixed, QHeaderView::ResizeToContents}));
    EXPECT_EQ(h->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(h->sectionResizeMode(1), QHeaderView::ResizeToContents);
    EXPECT_EQ(h->sectionResizeMode(2), QHeaderView::Interactive);
    EXPECT_TRUE(h->stretchLastSection());
    EXPECT_TRUE(f.v->set_resize_mode(
        {QHeaderView::Interactive, QHeaderView::Interactive, QHeaderView::Stretch}));
    EXPECT_EQ(h->sectionResizeMode(2), QHeaderView::Stretch);
    // An explicit Stretch on section 2 switches off the header's own stretching of the last
    // section, which the shorter list above left on.
    EXPECT_FALSE(h->stretchLastSection());
}

TEST(ViewList, CurrentChangeEventsCarryWhoMadeThem) {
    Fixture<yb_gViewList> f;
    // Construction and update left the first row current; a programmatic move to b then a
    // click on c.
    EXPECT_TRUE(f.v->set_current_index(f.idx(1)));
    QTest::mouseClick(f.v->viewport(), Qt::LeftButton, Qt::NoModifier, f.at(f.idx(2)));
    // The third field tells who moved the row: 0 for the program's call, 1 for the user's click.
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{VIEWLIST_VC, f.v, 0, "b"}, {VIEWLIST_VC, f.v, 1, "c"}}));
    f.page.seen.clear();

    // Another column of the same row: nothing.
    f.v->set_current_index(f.idx(2, -1, 1));
    EXPECT_TRUE(f.page.seen.empty());
    // Row 1 under b (b2) after row 1 at the top (b): the root follows, nothing is sent.
    f.v->set_current_index(f.idx(1));
    // The move from c back to b is reported; clearing it leaves row 1 as the last row number
    // known, which the next step relies on.
    f.page.seen.clear();
    f.v->set_current_index(f.idx(1, 1));
    EXPECT_TRUE(f.page.seen.empty());
    EXPECT_EQ(f.v->rootIndex(), f.idx(1));
    EXPECT_EQ(shown(*f.v), (std::vector<std::string>{"b1", "b2"}));
    // That unreported change stays the program's: the next report carries it.
    f.v->set_current_index(f.idx(1, 0));
    // From b2 to b1 the row number goes from 1 to 0, so this move is reported, with 0 for the
    // program.
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{VIEWLIST_VC, f.v, 0, "b1"}}));
}

TEST(ViewList, KeysAndContextMenu) {
    {
        Fixture<yb_gViewList> e(1, false);
        for (int k : {Qt::Key_Return, Qt::Key_Space}) QTest::keyClick(e.v, Qt::Key(k));
        EXPECT_TRUE(e.page.seen.empty());
    }
    Fixture<yb_gViewList> f;
    f.v->setFocus();
    QTest::keyClick(f.v, Qt::Key_Enter, Qt::KeypadModifier);
    // Only the activation code is ruled out for the keypad's Enter; other events are allowed here.
    for (const Ev& ev : f.page.seen) EXPECT_NE(ev.code, VIEWLIST_2C);
    f.page.seen.clear();
    f.v->set_current_index(f.idx(1));
    f.page.seen.clear();
    QTest::keyClick(f.v, Qt::Key_Return);
    QTest::keyClick(f.v, Qt::Key_Space);
    QTest::keyClick(f.v, Qt::Key_Delete);
    // Return and Space both activate the current row and carry its name as a user action; Delete
    // sends its code without an argument, seen as -1 and an empty name.
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{VIEWLIST_2C, f.v, 1, "b"},
                                            {VIEWLIST_2C, f.v, 1, "b"},
                                            {KEY_DELETE, f.v, -1, ""}}));
    f.page.seen.clear();

    const QPoint p = f.at(f.idx(0));
    QContextMenuEvent quiet(QContextMenuEvent::Mouse, p, f.v->viewport()->mapToGlobal(p));
    // Qt events start out accepted, so the flag is cleared first; finding it set afterwards shows
    // that the view took the event.
    quiet.ignore();
    QApplication::sendEvent(f.v->viewport(), &quiet);
    EXPECT_TRUE(quiet.isAccepted());
    EXPECT_TRUE(f.page.seen.empty());
    // With menu_event set the same request reaches the page as MENU_CK; without it the view
    // accepts the request and sends nothing.
    f.v->menu_event = true;
    QContextMenuEvent loud(QContextMenuEvent::Mouse, p, f.v->viewport()->mapToGlobal(p));
    QApplication::sendEvent(f.v->viewport(), &loud);
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{MENU_CK, f.v, -1, ""}}));
}

TEST(ViewList, LoadingAndEmptyPainting) {
    Fixture<yb_gViewList> f(1, false);
    QSignalSpy stops(f.v, &yb_gViewBase::loadingStop);
    EXPECT_EQ(f.v->get_thread_loading(), nullptr);
    // Stopping when nothing was started still succeeds: it creates the loading object, null until
    // then, and emits loadingStop once.
    EXPECT_TRUE(f.v->unset_loading());
    EXPECT_NE(f.v->get_thread_loading(), nullptr);
    EXPECT_EQ(stops.count(), 1);

    const QImage empty_look = f.v->viewport()->grab().toImage();
    EXPECT_FALSE(blank(empty_look));  // the empty message
    EXPECT_TRUE(f.v->set_loading("Busy"));
    // While loading, the empty message is gone, and until a first frame arrives nothing takes its
    // place.
    EXPECT_TRUE(blank(f.v->viewport()->grab().toImage()));
    QImage red(30, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    f.v->update_loading_image(red);
    f.v->update_loading_image(QImage());  // refused: the red frame stays
    EXPECT_TRUE(has_colour(f.v->viewport()->grab().toImage(), Qt::red));
    EXPECT_TRUE(f.v->unset_loading());

    List l = names({"a", "b"});
    f.v->update(l.get(), nullptr, nullptr);
    EXPECT_NE(f.v->viewport()->grab().toImage(), empty_look);
}

TEST(ViewList, SelectionAllAndSelectedCopies) {
    Fixture<yb_gViewList> f;
    // The view is rooted in b on purpose: select-all still takes the top level, so a, b, c are
    // expected and not b1, b2.
    f.v->set_root_index(f.idx(1));
    f.v->set_selection_clear();
    EXPECT_TRUE(f.v->set_selection_all());
    QModelIndexList rows = f.v->selectionModel()->selectedRows(0);
    std::vector<std::string> got;
    for (const QModelIndex& i : rows) {
        EXPECT_FALSE(i.parent().isValid());
        got.push_back(i.data().toString().toStdString());
    }
    // The order of selectedRows is not something to rely on, so the names are sorted before
    // comparing.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));

    Page page;
    yb_gViewList four(&page, "v", {"CPNT_NAME", "SIZE", "TYPE", "X"}, {"1", "2", "3", "4"}, 1);
    List l = names({"a", "b", "c"});
    four.update(l.get(), nullptr, nullptr);
    four.set_selection_all();
    // Three rows by four columns make 12 selected cells, but the list below has one element per
    // row, so 3.
    EXPECT_EQ(four.selectionModel()->selectedIndexes().size(), 12);
    // The caller owns the returned list and frees it with yb_list_del.
    yb_list* copies = four.get_selected_list();
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(yb_list_count(copies), 3);
    for (yb_elem* e = copies->phead; e; e = e->pnext)
        EXPECT_FALSE(four.index_from_elem(QModelIndex(), e).isValid());  // copies, not the rows
    yb_list_del(copies);
}

TEST(ViewList, MaskedFrameOwnedAndBelowTheRows) {
    Fixture<yb_gViewList> f;
    // QPointer turns null when the widget is deleted, which is how the test sees whether the view
    // still keeps the frame.
    QPointer<QWidget> first = new QWidget();
    first->setFixedHeight(37);
    f.v->set_maskedFrame(first);
    f.v->show_maskedFrame(true);
    f.v->set_maskedFrame(first);  // the same frame: nothing
    ASSERT_FALSE(first.isNull());
    // The width must differ from 400, as Qt sends no resize event for an unchanged size. The
    // bottom margin then equals the frame's fixed height, 37.
    f.v->resize(401, 300);
    QApplication::processEvents();
    EXPECT_EQ(f.v->margins().bottom(), 37);
    EXPECT_GT(f.v->margins().top(), 0);
    // Removing the frame deletes it at once, and after the next resize its space at the bottom is
    // given back.
    EXPECT_TRUE(f.v->set_maskedFrame(nullptr));
    EXPECT_TRUE(first.isNull());
    f.v->resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(f.v->margins().bottom(), 0);
}

TEST(ViewList, SortInsideAFolderKeepsTheRest) {
    Fixture<yb_gViewList> f;
    // These replace the children from the fixture and come out of order, so the sort has something
    // to do.
    List kids = names({"b2", "b3", "b1"});
    ASSERT_TRUE(f.v->get_model()->set_child_list(f.idx(1), kids.get()));
    f.v->set_root_index(f.idx(1));
    f.v->sort(0, Qt::DescendingOrder);  // order 1: increasing
    EXPECT_EQ(f.v->rootIndex(), f.idx(1));
    EXPECT_EQ(shown(*f.v), (std::vector<std::string>{"b1", "b2", "b3"}));
    EXPECT_EQ(current_name(*f.v), "b1");
    EXPECT_TRUE(f.v->go_up());
    EXPECT_EQ(shown(*f.v), (std::vector<std::string>{"a", "b", "c"}));
    // At the top level the whole level is rebuilt.
    f.v->sort(0, Qt::AscendingOrder);
    // Order 0 gives decreasing names, the reverse of what Qt's constant suggests, matching the
    // order 1 case above.
    EXPECT_EQ(shown(*f.v), (std::vector<std::string>{"c", "b", "a"}));
}

// ---------------------------------------------------------------- file-system list view

TEST(ViewListFS, SmallThumbnailSettingsHandedToAPageModel) {
    // The page is declared before the view so that the view is destroyed first and leaves its
    // parent; the other way round the page would delete an object on the stack.
    Page page;
    yb_gViewListFS v(&page, "fs", kProps, kHeads, 1);
    yb_gTreeModelFS* own = v.get_fs_model();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(v.model(), own);
    EXPECT_TRUE(own->display_image);
    EXPECT_EQ(own->image_size, QSize(20, 20));
    EXPECT_EQ(own->icon_size, QSize(20, 20));
    EXPECT_FALSE(own->icon_mode);
    EXPECT_TRUE(v.stop_loading());

    yb_gTreeModelFS mine(nullptr, nullptr, kProps, kHeads);
    EXPECT_TRUE(v.set_model(&mine));
    EXPECT_EQ(v.model(), &mine);
    // The view's thumbnail settings are carried over to the model it is given, so mine ends up
    // with the same values as the view's own model.
    EXPECT_TRUE(mine.display_image);
    EXPECT_EQ(mine.image_size, QSize(20, 20));
    EXPECT_EQ(mine.icon_size, QSize(20, 20));
    // A null model is refused with false, and mine stays in place.
    EXPECT_FALSE(v.set_model(static_cast<yb_gTreeModelFS*>(nullptr)));
    EXPECT_EQ(v.model(), &mine);
    EXPECT_EQ(v.get_fs_model(), &mine);
    // mine is declared after the view and so is destroyed before it; the view has to let go of it
    // first. With no model, stop_loading then returns false.
    v.release_model();
    EXPECT_FALSE(v.stop_loading());
}

// ---------------------------------------------------------------- tree view

TEST(ViewTree, ModeTwoHasNoHeaderAndNoTopMargin) {
    Fixture<yb_gViewTree> bare(2);
    EXPECT_TRUE(bare.v->header()->isHidden());
    EXPECT_EQ(bare.v->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(bare.v->margins().top(), 0);
    Fixture<yb_gViewTree> full(1);
    EXPECT_GT(full.v->margins().top(), 0);
    EXPECT_EQ(full.v->iconSize(), QSize(15, 15));
    EXPECT_TRUE(full.v->styleSheet().contains("kelno_open.png"));
    // A missing resource loads as a null image of size 0 by 0, so the size check also proves that
    // both icons are built in.
    for (const char* path : {":images/treeview/kelno_close.png", ":/images/treeview/kelno_open.png"})
        EXPECT_EQ(QImage(path).size(), QSize(12, 12)) << path;
}

TEST(ViewTree, DoubleClickOpensAndClosesCurrentNeverReroots) {
    Fixture<yb_gViewTree> f;
    const QModelIndex b = f.idx(1);
    // The row is chosen first: the press of a double click that also moves the current row
    // does not count as a double click in Qt's view.
    QTest::mouseClick(f.v->viewport(), Qt::LeftButton, Qt::NoModifier, f.at(b));
    // Waiting past the double-click interval keeps this single click from being paired with the
    // press that follows.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    f.page.seen.clear();
    // Each double click flips the row: the first opens b, the second closes it, and the root stays
    // where it is.
    for (bool open : {true, false}) {
        QTest::mouseDClick(f.v->viewport(), Qt::LeftButton, Qt::NoModifier, f.at(b));
        EXPECT_EQ(f.v->isExpanded(b), open);
    }
    int clicks = 0;
    for (const Ev& e : f.page.seen)
        if (e.code == VIEWLIST_2C) {
            ++clicks;
            EXPECT_EQ(e.name, "b");
        }
    EXPECT_EQ(clicks, 2);

    f.page.seen.clear();
    // The tree reports this move although the row number stays 1, where the list view stays
    // silent, and it does not move its root to the parent.
    f.v->set_current_index(f.idx(1, 1));  // b2: same row number as b, another parent
    EXPECT_FALSE(f.v->rootIndex().isValid());
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{VIEWLIST_VC, f.v, 0, "b2"}}));
    yb_elem* c = f.v->elem_from_index(f.idx(2));
    EXPECT_TRUE(f.v->set_current_elem(c));
    EXPECT_EQ(current_name(*f.v), "c");
    List stranger = names({"z"});
    // An element that is not in the model is accepted with true, but the current row stays on c.
    EXPECT_TRUE(f.v->set_current_elem(stranger->phead));
    EXPECT_EQ(current_name(*f.v), "c");

    QModelIndex out;
    List more = names({"d"});
    EXPECT_TRUE(f.v->update(-1, more.get(), nullptr, &out));
    // With no element chosen the current row goes to the first row, a, and not to d, the row just
    // handed in.
    EXPECT_EQ(current_name(*f.v), "a");
}

TEST(ViewTree, RemoveSelectedRowsExactly) {
    Page page;
    yb_gViewTree v(&page, "t", {"CPNT_NAME", "SIZE"}, {"N", "S"}, 1);
    List l = names({"a", "b", "c", "d"});
    v.update(l.get());
    QItemSelectionModel* sel = v.selectionModel();
    for (int r : {0, 2})
        sel->select(v.model()->index(r, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Two rows of two columns make four selected cells, so the removal has to go by row and not by
    // cell.
    EXPECT_EQ(sel->selectedIndexes().size(), 4);
    EXPECT_TRUE(v.remove_selected_index());
    // Rows 0 and 2 must go as they stood at the start. Removing row 0 first moves c up to row 1,
    // and a second removal at row 2 would then take d and leave b, c.
    EXPECT_EQ(shown(v), (std::vector<std::string>{"b", "d"}));
}

// Kept outside the test because answer is a plain function and can capture nothing; each case sets
// it before asking for a tip.
int g_answer = 0;
int answer(const QModelIndex&, yb_elem*) { return g_answer; }

TEST(ViewTree, ToolTipWindowTable) {
    Fixture<yb_gViewTree> f;
    QWidget window;
    window.resize(20, 20);
    const QPoint p = f.at(f.idx(0));
    const QPoint global(321, 123);
    auto tip = [&] {
        QHelpEvent e(QEvent::ToolTip, p, global);
        e.ignore();
        return std::make_pair(QApplication::sendEvent(f.v->viewport(), &e), e.isAccepted());
    };
    tip();  // nothing set: Qt's own handling, nothing of ours to see
    f.v->set_tooltip_obj(&window);
    struct Case {
        yb_gViewTree::tooltip_callback func;
        int answer;
        bool shown;
    };
    // The window shows only when a function is set and returns non-zero: no function hides it, 0
    // hides it, 7 shows it.
    for (const Case& c : {Case{nullptr, 1, false}, Case{answer, 0, false}, Case{answer, 7, true}}) {
        // The window is shown before each case so that the first two prove it gets hidden, not
        // merely that it was left closed.
        window.show();
        g_answer = c.answer;
        f.v->set_tooltip_func(c.func);
        const bool handled = tip().first;
        EXPECT_EQ(window.isVisible(), c.shown) << c.answer;
        if (c.shown) {
            EXPECT_TRUE(handled);
            EXPECT_EQ(window.pos(), global);
        }
    }
}

TEST(ViewTree, OwnsItsMenuListLeavesItAndReleasedModelIsLeftAlone) {
    QPointer<QMenu> tree_menu = new QMenu();
    QPointer<QMenu> list_menu = new QMenu();
    {
        // Leaving this block destroys the page and with it both views. The tree deletes its menu,
        // while the list's survives and the test has to delete it.
        Page page;
        auto* t = new yb_gViewTree(&page, "t", kProps, kHeads, 1);
        auto* l = new yb_gViewList(&page, "l", kProps, kHeads, 1);
        t->set_menu(tree_menu);
        l->set_menu(list_menu);
        EXPECT_EQ(t->get_menu(), tree_menu.data());
    }
    EXPECT_TRUE(tree_menu.isNull());
    ASSERT_FALSE(list_menu.isNull());
    delete list_menu.data();

    Fixture<yb_gViewTree> f(1, false);
    auto* model = new yb_gTreeModel(nullptr, nullptr, kProps, kHeads);
    ASSERT_TRUE(f.v->set_model(model));
    List l = names({"a", "b"});
    ASSERT_TRUE(f.v->update(l.get()));
    f.page.seen.clear();
    // After the release the view no longer uses the model, so the test may delete it. The calls
    // that follow must cope with having none, answering null or false.
    f.v->release_model();
    EXPECT_FALSE(f.v->set_model(nullptr));
    delete model;
    EXPECT_EQ(f.v->get_current_elem(), nullptr);
    EXPECT_FALSE(f.v->update(l.get()));
    EXPECT_FALSE(f.v->remove_current_index());
    EXPECT_EQ(f.v->get_selected_list(), nullptr);
    // Painting and a key press without a model must pass quietly too, and nothing may reach the
    // page.
    f.v->viewport()->grab();
    QTest::keyClick(f.v, Qt::Key_Return);
    EXPECT_TRUE(f.page.seen.empty());
}

}  // namespace
