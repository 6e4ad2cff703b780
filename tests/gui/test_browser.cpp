// The generic browser: its three views over one model and one selection, the view menu and the
// tool bar's own clicks, the routing of its children's events to the page, sorting, the overlay
// frames and the detail panel, the row, current-row and selection operations, ownership at
// destruction, and its French texts.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QStackedLayout>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport.h"
#include "yb_gAction.h"
#include "yb_gCheckBox.h"
#include "yb_gComboBox.h"
#include "yb_gDockWidget.h"
#include "yb_gEvent.h"
#include "yb_gGenericBrowser.h"
#include "yb_gGenericObject.h"
#include "yb_gImageViewer.h"
#include "yb_gMaskedPanel.h"
#include "yb_gPage.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModel.h"
#include "yb_gTreeModelFS.h"
#include "yb_gViewIcon.h"
#include "yb_gViewList.h"
#include "yb_gViewTree.h"
#include "yb_gWidget.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

using List = yb_list_ptr;

// Builds a list whose elements carry the three properties the browser shows as columns. The caller
// owns it. Without names the result is an empty list and not null, a difference that the update
// test relies on.
List names(const std::vector<const char*>& values) {
    List l(yb_list_newlist());
    for (const char* v : values) {
        yb_elem* e = yb_list_addelem(l.get(), nullptr);
        yb_list_addprop(e, "CPNT_NAME", v);
        yb_list_addprop(e, "SIZE", "1");
        yb_list_addprop(e, "TYPE", "F");
    }
    return l;
}

// A null element or a missing name reads as "-", which keeps it apart from the empty string that
// Page records for an event without an element.
std::string name_of(yb_elem* e) {
    const char* n = e ? yb_list_getprop(e, "CPNT_NAME") : nullptr;
    return n ? n : "-";
}

// A null list and an empty one both give an empty vector, so a test that cares about the
// difference has to check the pointer itself.
std::vector<std::string> list_names(yb_list* l) {
    std::vector<std::string> out;
    for (yb_elem* e = l ? l->phead : nullptr; e; e = e->pnext) out.push_back(name_of(e));
    return out;
}

// One GUI event as the page saw it: code, sender and the CPNT_NAME of an element argument.
struct Ev {
    // The sender is only borrowed. Comparing events uses its address, but printing one reads its
    // object name, so the sender must still be alive when a comparison fails.
    int code;
    QObject* sender;
    std::string name;
    bool operator==(const Ev&) const = default;
};
// Lets a failed comparison print the event's name, its sender and its element instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << yb_gEvent::name(e.code).toStdString() << ", "
              << (e.sender ? e.sender->objectName().toStdString() : "null") << ", " << e.name
              << "}";
}

// The page-like host: accepts and records every GUI event that reaches it.
class Page : public QWidget {
public:
    // The name is the prefix of the browser's own: "gb" inside this page becomes "probe_gb".
    Page() { setObjectName("probe"); }
    std::vector<Ev> seen;
    // Takes the place of a program's page at the top of the chain. The element is read only when
    // the argument is a yb_gGenericObject of kind 9; any other argument, or none, leaves the name
    // empty. Accepting the event ends its way up here.
    bool event(QEvent* e) override {
        if (e->type() != YB_GEVENT_TYPE) return QWidget::event(e);
        auto* ev = static_cast<yb_gEvent*>(e);
        auto* arg = qobject_cast<yb_gGenericObject*>(ev->argument);
        seen.push_back({ev->code, ev->sender, arg && arg->kind == 9 ? name_of(arg->elem) : ""});
        ev->accept();
        return true;
    }
};

// A view menu entry of the browser.
using Entry = yb_gAction* yb_gGenericBrowser::*;

// Properties and headings belong together by position: CPNT_NAME is column 0 under "Name", and so
// on. idx(row) with its default column therefore reads the name.
const QStringList kProps{"CPNT_NAME", "SIZE", "TYPE"};
const QStringList kHeads{"Name", "Size", "Type"};

// A shown page holding the browser "gb" with its own model; filled: rows a, b, c, where b has
// the children b1 and b2.
struct Fixture {
    // The page is a plain member and owns the browser as its child, so gb and model are valid only
    // as long as the fixture is.
    Page page;
    yb_gGenericBrowser* gb;
    yb_gTreeModel* model;
    // With fill set to false the browser starts without rows. The checks in here are EXPECT
    // because the ASSERT macros return from the function, which a constructor does not allow.
    explicit Fixture(bool fill = true) {
        page.resize(640, 480);
        // The last argument asks the browser to create its own model. With false get_model()
        // returns null, as a later test shows.
        gb = new yb_gGenericBrowser(&page, "gb", kProps, kHeads, true);
        model = gb->get_model();
        auto* box = new QVBoxLayout(&page);
        box->addWidget(gb);
        page.show();
        // The clicks, row rectangles and grabs in the tests need a window that has been laid out
        // and shown.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
        if (fill) {
            // Both lists are freed at the end of this block while the rows go on being read, so
            // the rows must not depend on the lists handed in.
            List top = names({"a", "b", "c"});
            EXPECT_TRUE(gb->update(top.get(), nullptr, nullptr));
            List kids = names({"b1", "b2"});
            EXPECT_TRUE(gb->set_child_list(idx(1), kids.get()));
        }
        // Events still queued from the filling are delivered first and then dropped from the
        // record. In the other order they would turn up in the test's own expectations.
        QCoreApplication::processEvents();
        page.seen.clear();
    }
    // Without child this is a top-level cell, otherwise a cell below that row. The parent index is
    // taken in column 0 because children hang under the first column. In the filled fixture idx(1)
    // is b and idx(1, 1) is b2.
    QModelIndex idx(int row, int child = -1, int col = 0) {
        QModelIndex i = model->index(row, child < 0 ? col : 0);
        return child < 0 ? i : model->index(child, col, i);
    }
    // Reads the names from the model, so the result is the real row order and does not depend on
    // which view is in front.
    std::vector<std::string> top() {
        std::vector<std::string> out;
        for (int r = 0; r < model->rowCount(); ++r)
            out.push_back(idx(r).data().toString().toStdString());
        return out;
    }
    std::vector<std::string> children(int row) {
        std::vector<std::string> out;
        for (int r = 0; r < model->rowCount(idx(row)); ++r)
            out.push_back(idx(row, r).data().toString().toStdString());
        return out;
    }
    // The widget at the front of the stack. It differs from get_current_view() while the image
    // viewer covers the view in use.
    QWidget* shown() { return gb->stack_layout->currentWidget(); }
    // The tool bar's widgets, left to right.
    std::vector<QObject*> toolbar() {
        // A separator is recorded as null, which lets a test state its place in the order without
        // having a pointer to it.
        std::vector<QObject*> out;
        for (QAction* a : gb->ptb_toolbar->actions()) {
            QWidget* w = gb->ptb_toolbar->widgetForAction(a);
            out.push_back(a->isSeparator() ? nullptr : w);
        }
        return out;
    }
};

// Runs check on a fresh filled browser for each of entries in turn, that view in use.
void each_view(std::initializer_list<Entry> entries,
               const std::function<void(Fixture&, QAbstractItemView*)>& check) {
    // Each view gets a new fixture, so rows removed or sorted by one round do not reach the next.
    for (Entry entry : entries) {
        Fixture f;
        (f.gb->*entry)->trigger();
        // The view in use is the list, the icon or the tree view, and all three are item views, so
        // the cast holds.
        auto* view = static_cast<QAbstractItemView*>(f.gb->get_current_view());
        SCOPED_TRACE(view->objectName().toStdString());
        check(f, view);
    }
}
// Initialised directly from the braces, so the array behind the list lives as long as the constant
// does.
const std::initializer_list<Entry> kAllViews{
    &yb_gGenericBrowser::pac_vlm, &yb_gGenericBrowser::pac_vtm, &yb_gGenericBrowser::pac_vim};

// Both sides of a picture comparison are brought to one format. Equality also covers the size, so
// the bundled tool bar pictures have to be 24 x 24 to match.
QImage pixels(const QIcon& icon) {
    return icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
}
// A missing file gives a null image, which does not equal the pixels of a drawn icon.
QImage picture(const char* path) {
    return QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32);
}

// ---------------------------------------------------------------- construction and views

TEST(Browser, BuiltWithItsModelShowsTheListViewAndItsToolBar) {
    // No rows are needed here: only the construction is looked at. Note the three different
    // orders: the stack holds tree, icon, list and viewer, the menu offers list, icon and tree,
    // and the list view is the one in use at the start.
    Fixture f(false);
    EXPECT_EQ(f.gb->objectName(), "probe_gb");
    EXPECT_EQ(f.gb->get_current_view(), f.gb->pvl_gb);
    EXPECT_EQ(f.shown(), f.gb->pvl_gb);
    EXPECT_EQ(pixels(f.gb->ppb_view->icon()), picture(":/images/toolbar/kelno_view_list.png"));
    EXPECT_EQ(f.gb->ppb_view->text(), "Display");
    EXPECT_EQ(f.gb->ppb_view->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(f.gb->ppb_view->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // The stack's order and the tool bar's.
    ASSERT_EQ(f.gb->stack_layout->count(), 4);
    EXPECT_EQ(f.gb->stack_layout->widget(0), f.gb->pvt_gb);
    EXPECT_EQ(f.gb->stack_layout->widget(1), f.gb->pvi_gb);
    EXPECT_EQ(f.gb->stack_layout->widget(2), f.gb->pvl_gb);
    EXPECT_EQ(f.gb->stack_layout->widget(3), f.gb->piv_viewer);
    const std::vector<QObject*> bar = f.toolbar();
    ASSERT_EQ(bar.size(), 7u);
    // Only the first six entries are compared by identity; the nulls are the two separators. The
    // seventh widget is covered by the count alone.
    EXPECT_EQ(std::vector<QObject*>(bar.begin(), bar.end() - 1),
              (std::vector<QObject*>{f.gb->ppb_top, f.gb->ppb_up, nullptr, f.gb->pco_folders,
                                     nullptr, f.gb->ppb_view}));
    EXPECT_EQ(f.gb->ppb_view->menu()->actions(),
              (QList<QAction*>{f.gb->pac_vlm, f.gb->pac_vim, f.gb->pac_vtm}));
    EXPECT_EQ(f.gb->piv_viewer->objectName(), "probe_gb_piv_viewer");
    EXPECT_FALSE(f.gb->pvt_gb->expandsOnDoubleClick());
    // One model and one selection model in the three views; the panel waits in the list
    // view's frame.
    EXPECT_EQ(f.gb->pvt_gb->model(), f.model);
    EXPECT_EQ(f.gb->pvl_gb->model(), f.model);
    EXPECT_EQ(f.gb->pvi_gb->model(), f.model);
    // The shared selection model is what carries the current row and the selection from one view
    // to the next when the view is switched.
    EXPECT_EQ(f.gb->pvl_gb->selectionModel(), f.gb->pvt_gb->selectionModel());
    EXPECT_EQ(f.gb->pvi_gb->selectionModel(), f.gb->pvt_gb->selectionModel());
    EXPECT_EQ(f.gb->selection_model, f.gb->pvt_gb->selectionModel());
    EXPECT_TRUE(f.gb->pvl_gb->get_maskedFrame()->isAncestorOf(f.gb->masked_panel));
    EXPECT_EQ(f.gb->masedFrame(), f.gb->pvl_gb->get_maskedFrame());
}

TEST(Browser, ViewMenuSwitchesViewDisplayAndCheckBoxes) {
    Fixture f;
    const int plain = Qt::ItemIsSelectable | Qt::ItemIsEnabled;                   // 0x21
    const int checks = plain | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;  // 0x71
    EXPECT_EQ(int(f.model->flags(f.idx(0))), plain);
    // Row flags depend on this field and on the view in use together. The icon view keeps plain
    // rows even with it set, while list and tree rows get their boxes. The icon view comes round
    // again as the last case to show that the boxes are taken away after having been there.
    f.gb->checkable = 1;
    const struct {
        yb_gAction* entry;
        QWidget* view;
        const char* icon;
        bool images;
        int flags;
    } cases[] = {
        {f.gb->pac_vim, f.gb->pvi_gb, ":/images/toolbar/kelno_view_icon.png", true, plain},
        {f.gb->pac_vlm, f.gb->pvl_gb, ":/images/toolbar/kelno_view_list.png", false, checks},
        {f.gb->pac_vtm, f.gb->pvt_gb, ":/images/toolbar/kelno_view_tree.png", false, checks},
        {f.gb->pac_vim, f.gb->pvi_gb, ":/images/toolbar/kelno_view_icon.png", true, plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view->objectName().toStdString());
        c.entry->trigger();
        EXPECT_EQ(f.gb->get_current_view(), c.view);
        EXPECT_EQ(f.shown(), c.view);
        EXPECT_EQ(pixels(f.gb->ppb_view->icon()), picture(c.icon));
        EXPECT_EQ(f.model->display_image, c.images);
        EXPECT_EQ(int(f.model->flags(f.idx(0))), c.flags);
        EXPECT_EQ(
            f.gb->masedFrame(),
            static_cast<QWidget*>(c.view == f.gb->pvi_gb   ? f.gb->pvi_gb->get_maskedFrame()
                                  : c.view == f.gb->pvl_gb ? f.gb->pvl_gb->get_maskedFrame()
                                                           : f.gb->pvt_gb->get_maskedFrame()));
        // There is a single detail panel, so every switch has to move it into the frame of the
        // view now in use.
        EXPECT_TRUE(f.gb->masedFrame()->isAncestorOf(f.gb->masked_panel));
    }
    // The list and tree views show icons, never images.
    f.gb->pac_vlm->trigger();
    // The icon view was the last case, so its image settings are in force at this point and the
    // switch back to the list has to undo them.
    EXPECT_EQ(f.model->image_size, QSize(0, 0));
    EXPECT_EQ(f.model->icon_size, QSize(20, 20));
    EXPECT_FALSE(f.model->icon_mode);
}

// A ticked row's box shows a check mark (green), an unticked one none: the two are told
// apart by their drawing, not by a shade of one mark.
TEST(Browser, ATickedBoxShowsACheckMark) {
    Fixture f;
    f.gb->checkable = 1;
    for (Entry entry : {&yb_gGenericBrowser::pac_vlm, &yb_gGenericBrowser::pac_vtm}) {
        (f.gb->*entry)->trigger();
        auto* view = static_cast<QAbstractItemView*>(f.gb->get_current_view());
        SCOPED_TRACE(view->objectName().toStdString());
        // The owner ticks the box (the model hands the user's clicks to it).
        f.model->itemFromIndex(f.idx(0))->setData(Qt::Checked, Qt::CheckStateRole);
        f.model->itemFromIndex(f.idx(2))->setData(Qt::Unchecked, Qt::CheckStateRole);
        // Makes sure the model holds the tick before the drawing is judged, so that a failure
        // below is about the picture only.
        ASSERT_EQ(int(Qt::Checked), f.idx(0).data(Qt::CheckStateRole).toInt());
        QCoreApplication::processEvents();
        // The viewport is grabbed and not the whole view, because visualRect() answers in viewport
        // coordinates. Pending events are handled first so that the change of the ticks is
        // settled.
        const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        auto marks = [&](int row) {
            // The row's rectangle is cut to the picture, as a cell may reach beyond the visible
            // part and pixelColor() needs a position inside the image.
            const QRect r = view->visualRect(f.idx(row)) & shot.rect();
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // Counts a pixel as part of the mark when green leads both other channels by
                    // more than 40. The application's highlight colour #539875 is red 83, green
                    // 152 and blue 117, and stays out because 152 is not above 117 + 40. Greys
                    // never count.
                    if (c.green() > c.red() + 40 && c.green() > c.blue() + 40) ++n;
                }
            return n;
        };
        EXPECT_GT(marks(0), 5) << "the ticked row";
        EXPECT_EQ(0, marks(2)) << "the unticked row";
    }
}

TEST(Browser, SelectionIsTheSameInTheThreeViews) {
    Fixture f;
    QAbstractItemView* list = f.gb->pvl_gb;
    // A real click on row 1 of the list view sets the current row and the selection in one go. The
    // other two views are then opened without touching the selection again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(f.idx(1)).center());
    for (yb_gAction* entry : {f.gb->pac_vtm, f.gb->pac_vim}) {
        entry->trigger();
        auto* view = static_cast<QAbstractItemView*>(f.gb->get_current_view());
        EXPECT_TRUE(view->selectionModel()->isRowSelected(1, QModelIndex()));
        EXPECT_FALSE(view->selectionModel()->isRowSelected(0, QModelIndex()));
        EXPECT_EQ(name_of(f.gb->get_current_elem()), "b");
        // The caller owns the returned list, and the List wrapper frees it.
        List sel(f.gb->get_selected_list());
        EXPECT_EQ(list_names(sel.get()), (std::vector<std::string>{"b"}));
    }
}

TEST(Browser, SetImageSizeAndLoadingActOnTheViewInUse) {
    Fixture f;
    // The icon view is made the one in use first, because the loading state goes only to that
    // view: the list and the tree must not show it.
    f.gb->pac_vim->trigger();
    EXPECT_TRUE(f.gb->set_image_size(200, 160));
    EXPECT_EQ(f.gb->image_size, QSize(200, 160));
    EXPECT_EQ(f.gb->pvi_gb->get_base_image_size(), QSize(200, 160));
    EXPECT_TRUE(f.gb->set_loading("Busy"));
    EXPECT_TRUE(f.gb->pvi_gb->is_loading());
    EXPECT_FALSE(f.gb->pvl_gb->is_loading());
    EXPECT_FALSE(f.gb->pvt_gb->is_loading());
    EXPECT_TRUE(f.gb->unset_loading());
    EXPECT_FALSE(f.gb->pvi_gb->is_loading());
    f.gb->scrollbar_set_value(50);
    EXPECT_EQ(f.gb->pvi_gb->get_zoom_slider()->value(), 50);
}

TEST(Browser, DisplayFileNameFollowsTheCheckBoxState) {
    Fixture f;
    f.gb->pac_vim->trigger();
    yb_gCheckBox* box = f.gb->pvi_gb->get_text_box();
    ASSERT_NE(box, nullptr);
    // The icon view's check box reaches the browser's protected slot.
    ASSERT_TRUE(box->isChecked());
    box->click();
    EXPECT_FALSE(f.model->display_text);
    box->click();
    EXPECT_TRUE(f.model->display_text);
    // The numbers are Qt::CheckState values: unchecked, partially checked and checked. Only 2
    // turns the names on, so a partly checked box counts as off.
    for (int state : {0, 1, 2}) {
        // The slot is protected and cannot be called from here directly, so it is reached by name
        // through the meta-object.
        QMetaObject::invokeMethod(f.gb, "scrollbar_displaytext_changed", Q_ARG(int, state));
        EXPECT_EQ(f.model->display_text, state == 2) << state;
    }
    EXPECT_EQ(f.gb->get_current_view(), f.gb->pvi_gb);
}

// show_maskedFrame acts on the icon and list views alone; the tree's frame must keep the state it
// had. isHidden() is used because it reflects the widget's own hide state and so also answers for
// views that are behind another one in the stack.
TEST(Browser, MaskedFramesOfIconAndListOnlyAndTheParentPage) {
    Fixture f;
    QWidget* tree_frame = f.gb->pvt_gb->get_maskedFrame();
    const bool tree_hidden = tree_frame->isHidden();
    EXPECT_TRUE(f.gb->show_maskedFrame(false));
    EXPECT_TRUE(f.gb->pvi_gb->get_maskedFrame()->isHidden());
    EXPECT_TRUE(f.gb->pvl_gb->get_maskedFrame()->isHidden());
    EXPECT_EQ(tree_frame->isHidden(), tree_hidden);
    EXPECT_TRUE(f.gb->show_maskedFrame(true));
    EXPECT_FALSE(f.gb->pvl_gb->get_maskedFrame()->isHidden());

    // The nearest dock widget or page, the dock first.
    yb_gPage page;
    // The dock lies between its browser and the page, so it is met first on the way up and wins.
    // The fixture's browser sits in a plain widget, neither dock nor page, and gets null.
    auto* dock = new yb_gDockWidget(&page, "dock", "Dock");
    auto* in_dock = new yb_gGenericBrowser(dock, "b", kProps, kHeads, true);
    auto* on_page = new yb_gGenericBrowser(&page, "c", kProps, kHeads, true);
    EXPECT_EQ(in_dock->getParentPage(), dock);
    EXPECT_EQ(on_page->getParentPage(), &page);
    EXPECT_EQ(f.gb->getParentPage(), nullptr);
}

// ---------------------------------------------------------------- event routing

TEST(Browser, UpAndHomeMoveTheListOrIconRootOnlyAndStayInTheBrowser) {
    Fixture f;
    const struct {
        yb_gAction* entry;
        QAbstractItemView* view;
        bool moves;
    } cases[] = {
        {f.gb->pac_vlm, f.gb->pvl_gb, true},
        {f.gb->pac_vim, f.gb->pvi_gb, true},
        {f.gb->pac_vtm, f.gb->pvt_gb, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view->objectName().toStdString());
        c.entry->trigger();
        for (yb_gToolButton* button : {f.gb->ppb_up, f.gb->ppb_top}) {
            // The root is put back to b before every click, since the click before it may have
            // moved it. The check only asks whether the view left b. The tree has to ignore both
            // buttons.
            c.view->setRootIndex(f.idx(1));
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(c.view->rootIndex() == f.idx(1), !c.moves);
        }
        // The view button's own click opens its menu and goes no further.
        yb_gEvent view_click(YB_GEVENT_GUI, f.gb->ppb_view, nullptr, PUSHBUTTON_CK);
        QCoreApplication::sendEvent(f.gb, &view_click);
        EXPECT_TRUE(view_click.isAccepted());
    }
    // Holds for all clicks of all three rounds: navigation is settled in the browser and the page
    // never hears of it.
    EXPECT_TRUE(f.page.seen.empty());
}

TEST(Browser, RowEventsReachThePageFromTheViewInUseOnly) {
    Fixture f;
    // The three views share the current row and each reports its change: the page hears it
    // once, from the browser, also with the viewer in front.
    f.gb->pvt_gb->set_current_index(f.idx(2));
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{VIEWLIST_VC, f.gb, "c"}}));
    f.gb->stack_layout->setCurrentWidget(f.gb->piv_viewer);
    f.gb->pvl_gb->set_current_index(f.idx(0));
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{VIEWLIST_VC, f.gb, "c"}, {VIEWLIST_VC, f.gb, "a"}}));
    f.page.seen.clear();
    // A report of a view not in use stops at the browser, claimed.
    yb_gEvent hidden(YB_GEVENT_GUI, f.gb->pvt_gb, nullptr, VIEWLIST_VC);
    QCoreApplication::sendEvent(f.gb, &hidden);
    EXPECT_TRUE(hidden.isAccepted());
    EXPECT_TRUE(f.page.seen.empty());

    // A double click goes on up untouched, with the view as sender.
    f.gb->update_view(f.gb->pvl_gb);
    f.gb->pvl_gb->setFocus();
    QTest::keyClick(f.gb->pvl_gb, Qt::Key_Return);
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{VIEWLIST_2C, f.gb->pvl_gb, "a"}}));
    f.page.seen.clear();

    // Everything else is the browser's: the viewer's Close, a foreign action, any other kind.
    QTest::mouseClick(f.gb->piv_viewer->ptb_close, Qt::LeftButton);
    // Declared after the fixture, so the action is destroyed first and leaves its parent before
    // the browser deletes its children.
    yb_gAction foreign(f.gb, "foreign", "Foreign", QIcon());
    foreign.trigger();
    // The same sender and code as the report that was stopped above, but of another kind. It is
    // passed on, so the rule about views not in use applies to GUI events only.
    yb_gEvent other(YB_GEVENT_TRA, f.gb->pvt_gb, nullptr, VIEWLIST_VC);
    yb_gEvent gui(YB_GEVENT_GUI, f.gb->pvt_gb, nullptr, COMBOBOX_IA);
    QCoreApplication::sendEvent(f.gb, &other);
    QCoreApplication::sendEvent(f.gb, &gui);
    EXPECT_TRUE(other.isAccepted());
    EXPECT_TRUE(gui.isAccepted());
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{PANEL_CLOSE, f.gb, ""},
                                            {ACTION_CK, f.gb, ""},
                                            {VIEWLIST_VC, f.gb, ""},
                                            {COMBOBOX_IA, f.gb, ""}}));
    // The forwarded copy carried the sender's argument; the original kept its sender.
    EXPECT_EQ(gui.sender, f.gb->pvt_gb);
}

// ---------------------------------------------------------------- sorting

TEST(Browser, SortReordersTheListOrIconLevelShownNeverTheTree) {
    // Order 0 sorts by decreasing name (the model's rule).
    {
        Fixture f;
        f.gb->pac_vtm->trigger();
        // Even the top level stays as it was in the tree. In the other views the same call turns
        // a, b, c round, because ascending order means decreasing names here.
        f.gb->sort(0, Qt::AscendingOrder);
        EXPECT_EQ(f.top(), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(f.children(1), (std::vector<std::string>{"b1", "b2"}));
    }
    each_view({&yb_gGenericBrowser::pac_vlm, &yb_gGenericBrowser::pac_vim},
              [](Fixture& f, QAbstractItemView* view) {
                  // With b as the root only its children are sorted: b1, b2 becomes b2, b1 while
                  // the top level keeps its order.
                  view->setRootIndex(f.idx(1));
                  f.gb->sort(0, Qt::AscendingOrder);
                  EXPECT_EQ(f.children(1), (std::vector<std::string>{"b2", "b1"}));
                  EXPECT_EQ(f.top(), (std::vector<std::string>{"a", "b", "c"}));
                  // The model's own sort request (a header click) comes to the browser.
                  view->setRootIndex(QModelIndex());
                  // An invalid root stands for the top level, so now a, b, c becomes c, b, a. The
                  // model does not sort by itself but hands the request to the browser, which
                  // knows the level shown.
                  f.model->sort(0, Qt::AscendingOrder);
                  EXPECT_EQ(f.top(), (std::vector<std::string>{"c", "b", "a"}));
                  f.gb->sort(0, Qt::DescendingOrder);
                  EXPECT_EQ(f.top(), (std::vector<std::string>{"a", "b", "c"}));
              });
}

// ---------------------------------------------------------------- rows

TEST(Browser, UpdateFormsSetTheFramesAndTheRows) {
    Fixture f(false);
    QWidget* icon_frame = f.gb->pvi_gb->get_maskedFrame();
    QWidget* list_frame = f.gb->pvl_gb->get_maskedFrame();
    // Also checks that the icon and the list frame agree, so a single answer can stand for both.
    auto frames_shown = [&] {
        EXPECT_EQ(icon_frame->isHidden(), list_frame->isHidden());
        return !list_frame->isHidden();
    };
    List empty = names({});
    List one = names({"a"});
    List two = names({"b", "c"});
    // The cases run in order and each starts from the rows the one before it left. The frames show
    // when there are rows and hide for a null or an empty list. Position -1 adds at the end: a
    // becomes a, b, c. Position 1 then puts another a before b. The same lists are handed in
    // repeatedly, so update must leave its argument filled.
    const struct {
        const char* what;
        std::function<bool()> act;
        bool frames;
        std::vector<std::string> rows;
    } cases[] = {
        {"one element", [&] { return f.gb->update(one.get(), nullptr, nullptr); }, true, {"a"}},
        {"null list", [&] { return f.gb->update(nullptr, nullptr, nullptr); }, false, {}},
        {"insert into empty",
         [&] { return f.gb->update(-1, two.get(), nullptr, nullptr); },
         true,
         {"b", "c"}},
        {"empty list", [&] { return f.gb->update(empty.get(), nullptr, nullptr); }, false, {}},
        {"replace", [&] { return f.gb->update(one.get(), nullptr, nullptr); }, true, {"a"}},
        {"append",
         [&] { return f.gb->update(-1, two.get(), nullptr, nullptr); },
         true,
         {"a", "b", "c"}},
        {"insert at 1",
         [&] { return f.gb->update(1, one.get(), nullptr, nullptr); },
         true,
         {"a", "a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.act());
        EXPECT_EQ(frames_shown(), c.frames);
        EXPECT_EQ(f.top(), c.rows);
    }
    // out receives the target's row; the lent root list holds what was handed in.
    QModelIndex out;
    // The target is the second element of the list, c, so out has to become row 1.
    EXPECT_TRUE(f.gb->update(two.get(), two->phead->pnext, &out));
    EXPECT_EQ(out, f.idx(1));
    EXPECT_EQ(list_names(f.gb->get_root_list()), (std::vector<std::string>{"b", "c"}));
    // The value travels as a void pointer inside a QVariant and is cast back to the element. For
    // an invalid index the variant is empty.
    EXPECT_EQ(name_of(static_cast<yb_elem*>(f.gb->get_index_value(out, 1).value<void*>())), "c");
    EXPECT_FALSE(f.gb->get_index_value(QModelIndex(), 1).isValid());
}

TEST(Browser, ChildOperations) {
    Fixture f;
    List kids = names({"x", "y"});
    // insert_child needs a list and a current row.
    EXPECT_FALSE(f.gb->insert_child(kids.get()));
    f.gb->set_current_index(f.idx(2));
    EXPECT_FALSE(f.gb->insert_child(nullptr));
    EXPECT_TRUE(f.gb->insert_child(kids.get()));
    EXPECT_EQ(f.children(2), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(f.gb->set_child_list(QModelIndex(), kids.get()));
    List z = names({"z"});
    // The new list replaces what stood from row 1 on: x, y becomes x, z and not x, z, y.
    EXPECT_TRUE(f.gb->insert_child_list(f.idx(2), 1, z.get()));
    EXPECT_EQ(f.children(2), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(f.gb->index_from_elem_property(f.idx(2), "CPNT_NAME", "z"), f.idx(2, 1));
    EXPECT_EQ(f.gb->get_child_index(f.idx(1), 1, 0), f.idx(1, 1));

    // This list is emptied link by link before it is deleted, and the children of b are read again
    // afterwards to show that they have survived. The copies from get_selected_list can be deleted
    // as they are.
    yb_list* linked = f.gb->get_child_list(f.idx(1));
    EXPECT_EQ(list_names(linked), (std::vector<std::string>{"b1", "b2"}));
    while (linked->phead) yb_list_removelem(linked, linked->phead);
    yb_list_del(linked);
    EXPECT_EQ(f.children(1), (std::vector<std::string>{"b1", "b2"}));

    // The last argument is a number of rows. Zero succeeds and removes nothing, while one starting
    // at row 0 takes b1 away. An invalid parent is refused.
    EXPECT_TRUE(f.gb->remove_child_list(f.idx(1), 0, 0));
    EXPECT_EQ(f.children(1), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_FALSE(f.gb->remove_child_list(QModelIndex(), 0, 1));
    EXPECT_TRUE(f.gb->remove_child_list(f.idx(1), 0, 1));
    EXPECT_EQ(f.children(1), (std::vector<std::string>{"b2"}));
    EXPECT_TRUE(f.gb->remove_index(f.idx(0)));
    EXPECT_EQ(f.top(), (std::vector<std::string>{"b", "c"}));
    EXPECT_FALSE(f.gb->remove_index(QModelIndex()));
}

TEST(Browser, CurrentRowIsTheViewInUsesAlsoBehindTheViewer) {
    each_view(kAllViews, [](Fixture& f, QAbstractItemView* view) {
        f.gb->set_selection_clear();
        // Clearing the selection does not clear the current row, so that is done separately.
        // Without a current row the getters answer with invalid or null and the removal fails.
        view->setCurrentIndex(QModelIndex());
        EXPECT_FALSE(f.gb->get_current_index().isValid());
        EXPECT_EQ(f.gb->get_current_elem(), nullptr);
        EXPECT_FALSE(f.gb->get_parent_index().isValid());
        EXPECT_FALSE(f.gb->remove_current_index());
        // An invalid index: the first row.
        EXPECT_TRUE(f.gb->set_current_index(QModelIndex()));
        EXPECT_EQ(view->currentIndex(), f.idx(0));
        EXPECT_FALSE(f.gb->get_parent_index().isValid());

        f.gb->set_current_index(f.idx(1, 1));
        // With the viewer in front, the current element, its parent and the removal must still go
        // by the view in use below it. Here b2 is current and is the row that goes.
        f.gb->stack_layout->setCurrentWidget(f.gb->piv_viewer);
        EXPECT_EQ(name_of(f.gb->get_current_elem()), "b2");
        EXPECT_EQ(f.gb->get_parent_index(), f.idx(1));
        EXPECT_TRUE(f.gb->remove_current_index());
        EXPECT_EQ(f.children(1), (std::vector<std::string>{"b1"}));
    });
}

TEST(Browser, SetCurrentElemFindsTheRowElseTheListTakesRowZero) {
    each_view(kAllViews, [](Fixture& f, QAbstractItemView* view) {
        EXPECT_TRUE(f.gb->set_current_elem(f.model->elem_from_index(f.idx(2))));
        EXPECT_EQ(name_of(f.gb->get_current_elem()), "c");
        // An element no row holds (a copy is not the row's element).
        List stranger = names({"b"});
        // The call returns true even though nothing was found. The difference lies in the current
        // row: the list view falls back to row 0, which is a, and the other two stay on c. A null
        // element is treated the same way.
        EXPECT_TRUE(f.gb->set_current_elem(stranger->phead));
        EXPECT_EQ(name_of(f.gb->get_current_elem()), view == f.gb->pvl_gb ? "a" : "c");
        EXPECT_TRUE(f.gb->set_current_elem(nullptr));
        EXPECT_EQ(name_of(f.gb->get_current_elem()), view == f.gb->pvl_gb ? "a" : "c");
        // Inside folder b (the list and icon views follow the current row into it), a child
        // is found under the root; the tree's root stays the top level.
        f.gb->set_current_index(f.idx(1, 0));
        EXPECT_TRUE(f.gb->set_current_elem(f.model->elem_from_index(f.idx(1, 1))));
        EXPECT_EQ(name_of(f.gb->get_current_elem()), view == f.gb->pvt_gb ? "b1" : "b2");
    });
}

TEST(Browser, SelectionOperations) {
    Fixture f(false);
    // Without rows selecting everything succeeds and selects nothing, and the selected list is
    // empty but not null. Null is the answer when there is no selection model.
    EXPECT_TRUE(f.gb->set_selection_all());
    EXPECT_TRUE(f.gb->selection_model->selectedIndexes().isEmpty());
    List none(f.gb->get_selected_list());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->phead, nullptr);

    List rows = names({"a", "b", "c", "d"});
    f.gb->update(rows.get(), nullptr, nullptr);
    List kids = names({"b1"});
    f.gb->set_child_list(f.idx(1), kids.get());
    // A child row selected in the tree stays selected; the top level joins it.
    f.gb->pac_vtm->trigger();
    f.gb->pvt_gb->expand(f.idx(1));
    f.gb->selection_model->select(f.idx(1, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(f.gb->set_selection_all());
    EXPECT_TRUE(f.gb->selection_model->isRowSelected(0, f.idx(1)));
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(f.gb->selection_model->isRowSelected(r, {})) << r;
    EXPECT_TRUE(f.gb->set_selection_clear());
    EXPECT_TRUE(f.gb->selection_model->selectedIndexes().isEmpty());

    // Rows 2 and 3, all three columns: two copies, then exactly those two rows go.
    f.gb->pac_vlm->trigger();
    for (int r : {2, 3})
        f.gb->selection_model->select(f.idx(r),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Two rows of three columns give six indexes, but each row must appear only once in the list
    // and be removed only once.
    EXPECT_EQ(f.gb->selection_model->selectedIndexes().size(), 6);
    yb_list* copies = f.gb->get_selected_list();
    EXPECT_EQ(list_names(copies), (std::vector<std::string>{"c", "d"}));
    // The address differs from the row's own element, so the caller may delete the list without
    // harming the model.
    EXPECT_NE(copies->phead, f.model->elem_from_index(f.idx(2)));
    yb_list_del(copies);
    EXPECT_EQ(f.top(), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Removing row 2 first would turn row 3 into row 2, so the removal has to cope with rows that
    // shift. Only a and b may be left.
    EXPECT_TRUE(f.gb->remove_selected_index());
    EXPECT_EQ(f.top(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(f.gb->remove_child_list(f.idx(1), 0, 0));
    EXPECT_EQ(f.children(1), (std::vector<std::string>{"b1"}));
}

TEST(Browser, SelectionOperationsFailWithoutSelectionModel) {
    Page page;
    // Built without a model, so there is no selection model either and each of the selection calls
    // has to notice that. The browser is declared after the page and is therefore destroyed before
    // it.
    yb_gGenericBrowser gb(&page, "gb", kProps, kHeads, false);
    EXPECT_EQ(gb.get_model(), nullptr);
    EXPECT_EQ(gb.selection_model, nullptr);
    EXPECT_FALSE(gb.set_selection_clear());
    EXPECT_FALSE(gb.set_selection_all());
    EXPECT_FALSE(gb.remove_selected_index());
    EXPECT_EQ(gb.get_selected_list(), nullptr);
}

TEST(Browser, ClearEmptiesModelAndViewerBufferFramesStay) {
    kt::TempDir dir;
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QString::fromStdString(dir / "a.png"), "PNG"));
    Fixture f;
    List file(yb_list_newlist());
    yb_elem* e = yb_list_addelem(file.get(), nullptr);
    yb_list_addprop(e, "CPNT_DIR", dir.path().c_str());
    yb_list_addprop(e, "CPNT_NAME", "a.png");
    yb_list_addprop(e, "CPNT_TYPE", "F");
    // Showing a file puts it in the viewer's buffer, so clear has something to empty there as well
    // as in the model.
    ASSERT_TRUE(f.gb->piv_viewer->display_image(e));
    EXPECT_EQ(f.gb->piv_viewer->buffer_files.size(), 1);
    // The frames are set differently on purpose: shown for icon and list, hidden for the tree.
    // Clearing has to leave each as it is, unlike an update with an empty list, which hides the
    // first two.
    f.gb->show_maskedFrame(true);
    f.gb->pvt_gb->show_maskedFrame(false);

    EXPECT_TRUE(f.gb->clear());
    EXPECT_EQ(f.model->rowCount(), 0);
    EXPECT_TRUE(f.gb->piv_viewer->buffer_files.isEmpty());
    EXPECT_EQ(f.gb->piv_viewer->buffer_model->rowCount(), 0);
    EXPECT_FALSE(f.gb->pvl_gb->get_maskedFrame()->isHidden());
    EXPECT_FALSE(f.gb->pvi_gb->get_maskedFrame()->isHidden());
    EXPECT_TRUE(f.gb->pvt_gb->get_maskedFrame()->isHidden());
}

TEST(Browser, ResizeModesGoToListAndTree) {
    Fixture f;
    const QList<QHeaderView::ResizeMode> modes{QHeaderView::Stretch, QHeaderView::Fixed,
                                               QHeaderView::ResizeToContents};
    // The modes are applied by column position. The icon view takes no part in this, as only the
    // list and the tree are tree views with a header.
    EXPECT_TRUE(f.gb->set_resize_mode(modes));
    for (QTreeView* v :
         {static_cast<QTreeView*>(f.gb->pvl_gb), static_cast<QTreeView*>(f.gb->pvt_gb)})
        for (int c = 0; c < 3; ++c) EXPECT_EQ(v->header()->sectionResizeMode(c), modes[c]);
    // Sort tags reach the model: column 1 by TYPE then name.
    EXPECT_TRUE(f.gb->set_sort_tags({"CPNT_NAME", "SIZE", "TYPE"}, {1, 2, 3}));
    EXPECT_EQ(f.model->tags4sort, (QStringList{"CPNT_NAME", "SIZE", "TYPE"}));
}

// ---------------------------------------------------------------- ownership

TEST(Browser, MenuIsOwnedAndTheModelGoesAfterTheViewsLetGo) {
    QPointer<QMenu> menu;
    QPointer<QMenu> kept;
    QPointer<yb_gTreeModel> model;
    {
        Fixture f;
        // Created without a parent: from set_menu on the browser is responsible for deleting it. A
        // null menu is refused and the one already set stays in all three views.
        kept = new QMenu();
        EXPECT_TRUE(f.gb->set_menu(kept));
        EXPECT_FALSE(f.gb->set_menu(nullptr));
        EXPECT_EQ(f.gb->get_menu(), kept.data());
        EXPECT_EQ(f.gb->pvt_gb->get_menu(), kept.data());
        EXPECT_EQ(f.gb->pvi_gb->get_menu(), kept.data());
        EXPECT_EQ(f.gb->pvl_gb->get_menu(), kept.data());
        menu = kept;
        model = f.model;
        // Rows, a current row and a selection, shown in each view, are alive at the end.
        f.gb->pac_vim->trigger();
        f.gb->set_current_index(f.idx(1));
        f.gb->set_selection_all();
        f.gb->pac_vtm->trigger();
        f.gb->pvt_gb->expandAll();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(menu.isNull());
    EXPECT_TRUE(model.isNull());
}

// ---------------------------------------------------------------- French

// Runs in a child of this program started with LANG=fr_FR.UTF-8: the library's translator for
// the system locale, as the programs install it.
TEST(BrowserFrench, TextsUnderAFrenchLocale) {
    // The variable marks the child process. Without it the test only starts its own program again
    // with French settings and judges the result; with it the checks below run, so the child does
    // not start another one.
    if (!getenv("KELNO_BROWSER_FRENCH")) {
        const std::string self = QCoreApplication::applicationFilePath().toStdString();
        // LC_ALL and LC_MESSAGES would win over LANG, and LANGUAGE can too, so all three are
        // emptied to let LANG decide.
        const kt::RunResult r = kt::run(
            {self, "--gtest_filter=BrowserFrench.*"},
            {"KELNO_BROWSER_FRENCH=1", "LANG=fr_FR.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // A filter that matches nothing also ends with status 0, so the output has to say that one
        // test really passed.
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
        return;
    }
    QTranslator translator;
    // For fr_FR the loader looks for gui_fr_FR first and then shortens the name at the underscore,
    // which leads to gui_fr.
    ASSERT_TRUE(translator.load("gui_" + QLocale::system().name(), ":/translations/"));
    // Installed before the browser is built, because its texts are expected in French right after
    // construction. The inner block destroys the browser before the translator is taken out again.
    QCoreApplication::installTranslator(&translator);
    {
        Page page;
        yb_gGenericBrowser gb(&page, "gb", kProps, kHeads, true);
        EXPECT_EQ(gb.ppb_view->text(), QString::fromUtf8("Affichage"));
        const struct {
            yb_gAction* entry;
            const char* text;
            const char* tip;
        } cases[] = {
            {gb.pac_vlm, "Vue détaillée", "Selectionner la vue détaillée"},
            {gb.pac_vim, "Vue icone", "Sélectionner la vue icone"},
            {gb.pac_vtm, "Vue arborescence", "Sélecrtionner la vue arborescence"},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(c.entry->text(), QString::fromUtf8(c.text));
            EXPECT_EQ(c.entry->statusTip(), QString::fromUtf8(c.tip));
        }
    }
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
