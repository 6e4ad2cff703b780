// The icon view: the zoom rule and when a size reaches the model, the zoom tool bar and the
// check box in the overlay frame, the cursor per row, the GUI events of its children passed
// up, the element interface shared with the list view, its painting and its frames.
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "viewtest.h"
#include "yb_gCheckBox.h"
#include "yb_gDisplayTextHost.h"
#include "yb_gEvent.h"
#include "yb_gLabelButton.h"
#include "yb_gMaskedFrame.h"
#include "yb_gTreeModel.h"
#include "yb_gViewIcon.h"
#include "yb_list.h"

namespace {

// A model that answers the cursor role per row (0: pointing hand, 1: nothing, 2: cross) and
// counts the questions and the stops of its loading.
class CountingModel : public yb_gTreeModel {
public:
    explicit CountingModel(QObject* parent) : yb_gTreeModel(parent, nullptr, kProps, kHeads) {}
    mutable int cursor_asks = 0;
    int stops = 0;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != YB_ROLE_CURSOR) return yb_gTreeModel::data(index, role);
        ++cursor_asks;
        if (index.row() == 0) return int(Qt::PointingHandCursor);
        if (index.row() == 2) return int(Qt::CrossCursor);
        return QVariant();
    }
    bool stop_loading() override {
        ++stops;
        return yb_gTreeModel::stop_loading();
    }
};

// A shown page with the icon view "v" (base 100 x 80) over a counting model, rows a to f (b
// holds b1 and b2) and an overlay frame installed.
struct Fixture {
    Page page;
    yb_gViewIcon* v;
    CountingModel* model;
    yb_gMaskedFrame* frame;
    explicit Fixture(bool fill = true, bool show = true) {
        page.resize(400, 300);
        v = new yb_gViewIcon(&page, "v", kProps, kHeads, QSize(100, 80));
        v->setGeometry(0, 0, 400, 300);
        model = new CountingModel(v);
        EXPECT_TRUE(v->set_model(model));
        frame = new yb_gMaskedFrame(nullptr, "mf", false);
        v->set_maskedFrame(frame);
        if (fill) {
            List top = names({"a", "b", "c", "d", "e", "f"});
            EXPECT_TRUE(v->update(top.get()));
            List kids = names({"b1", "b2"});
            EXPECT_TRUE(model->set_child_list(model->index(1, 0), kids.get()));
        }
        if (show) {
            page.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
        }
        page.seen.clear();
    }
    QModelIndex idx(int row, int child = -1) {
        QModelIndex i = model->index(row, 0);
        return child < 0 ? i : model->index(child, 0, i);
    }
    void move_to(const QPoint& p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(v->viewport()->mapToGlobal(p)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &e);
    }
};

// A host in the role the check box reports to directly.
class SlotHost : public QWidget, public yb_gDisplayTextHost {
    Q_OBJECT
public:
    std::vector<int> states;

protected Q_SLOTS:
    void scrollbar_displaytext_changed(int state) override { states.push_back(state); }
};

// Warnings written while it lives.
struct WarningTrap {
    static inline std::vector<std::string> seen;
    QtMessageHandler old;
    WarningTrap() {
        seen.clear();
        old = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext&, const QString& m) {
            if (t != QtDebugMsg && t != QtInfoMsg) seen.push_back(m.toStdString());
        });
    }
    ~WarningTrap() { qInstallMessageHandler(old); }
};

// ---------------------------------------------------------------- zoom

TEST(ViewIcon, ZoomRuleTable) {
    struct Case {
        QSize base;
        int v;
        QSize want;
    };
    for (const Case& c : std::vector<Case>{{{100, 80}, 100, {100, 80}},
                                           {{100, 80}, 50, {62, 50}},
                                           {{100, 80}, 1, {25, 20}},
                                           {{300, 210}, 100, {300, 209}},
                                           {{100, 80}, 90, {92, 74}}})
        EXPECT_EQ(yb_gViewIcon::zoom_size(c.base, c.v), c.want) << c.base.width() << " at " << c.v;
}

TEST(ViewIcon, SliderReachesTheModelOnlyWhileShown) {
    Fixture f;
    // Shown: the base size is applied at once.
    EXPECT_EQ(f.model->image_size, QSize(100, 80));
    f.v->get_zoom_slider()->setValue(50);
    EXPECT_EQ(f.model->image_size, QSize(62, 50));
    EXPECT_EQ(f.model->icon_size, QSize(62, 50));
    EXPECT_TRUE(f.model->icon_mode);

    Fixture h(true, false);
    h.v->get_zoom_slider()->setValue(50);
    EXPECT_TRUE(h.v->set_image_size(300, 210));
    EXPECT_EQ(h.v->get_zoomed_image_size(), yb_gViewIcon::zoom_size(QSize(300, 210), 50));
    EXPECT_EQ(h.model->image_size, QSize(0, 0));
    EXPECT_EQ(h.model->icon_size, QSize(0, 0));
    h.page.show();
    EXPECT_EQ(h.model->image_size, yb_gViewIcon::zoom_size(QSize(300, 210), 50));
    EXPECT_EQ(h.model->icon_size, h.model->image_size);
}

TEST(ViewIcon, ZoomButtonsStepTheSliderAndOnlyZoomInGoesUp) {
    Fixture f;
    QSlider* s = f.v->get_zoom_slider();
    ASSERT_TRUE(f.v->get_zoomin()->isVisible());
    // At 100 zoom-in changes nothing, yet the click reaches the page from the view.
    QTest::mousePress(f.v->get_zoomin(), Qt::LeftButton);
    EXPECT_EQ(s->value(), 100);
    EXPECT_EQ(f.model->image_size, QSize(100, 80));
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{PUSHBUTTON_CK, f.v, -1, ""}}));
    f.page.seen.clear();

    QTest::mousePress(f.v->get_zoomout(), Qt::LeftButton);
    EXPECT_EQ(s->value(), 90);
    EXPECT_EQ(f.model->image_size, QSize(92, 74));
    s->setValue(1);
    QTest::mousePress(f.v->get_zoomout(), Qt::LeftButton);
    EXPECT_EQ(s->value(), 1);
    EXPECT_EQ(f.model->image_size, QSize(25, 20));
    EXPECT_TRUE(f.page.seen.empty());
    QTest::mousePress(f.v->get_zoomin(), Qt::LeftButton);
    EXPECT_EQ(s->value(), 11);
    EXPECT_EQ(f.page.seen.size(), 1u);
}

// ---------------------------------------------------------------- check box and events

TEST(ViewIcon, CheckBoxReachesAParentWithTheSlot) {
    SlotHost host;
    auto* v = new yb_gViewIcon(&host, "v", kProps, kHeads, QSize(100, 80));
    EXPECT_TRUE(host.states.empty());  // not at construction
    EXPECT_TRUE(v->get_text_box()->isChecked());
    v->get_text_box()->click();
    v->get_text_box()->click();
    EXPECT_EQ(host.states, (std::vector<int>{0, 2}));
}

TEST(ViewIcon, CheckBoxWithoutTheSlotIsAnEventFromTheView) {
    Page page;
    yb_gViewIcon* v = nullptr;
    {
        WarningTrap trap;
        v = new yb_gViewIcon(&page, "v", kProps, kHeads, QSize(100, 80));
        EXPECT_TRUE(WarningTrap::seen.empty()) << WarningTrap::seen.front();
    }
    EXPECT_EQ(v->objectName(), "probe_v");
    // The box's check at construction, by the program.
    EXPECT_EQ(page.seen, (std::vector<Ev>{{CHECKBOX_CS, v, 0, ""}}));
    page.seen.clear();
    v->get_text_box()->click();
    EXPECT_EQ(page.seen, (std::vector<Ev>{{CHECKBOX_CS, v, 1, ""}}));
}

TEST(ViewIcon, ChildEventsGoUpAsTheViewsOthersStayUnaccepted) {
    Fixture f;
    // A panel's button in the overlay frame: through the frame and the view to the page.
    auto* button = new yb_gLabelButton(nullptr, "pb", "x");
    f.frame->set_panel(button);
    QApplication::processEvents();
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{PUSHBUTTON_CK, f.v, -1, ""}}));
    f.page.seen.clear();

    yb_gEvent tra(YB_GEVENT_TRA, button, nullptr, 7);
    QCoreApplication::sendEvent(f.v, &tra);
    EXPECT_FALSE(tra.isAccepted());
    EXPECT_TRUE(f.page.seen.empty());
    yb_gEvent gui(YB_GEVENT_GUI, button, nullptr, USER);
    QCoreApplication::sendEvent(f.v, &gui);
    EXPECT_TRUE(gui.isAccepted());
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{USER, f.v, -1, ""}}));
}

// ---------------------------------------------------------------- cursor

TEST(ViewIcon, CursorAskedOncePerRowArrowOnceOverEmptySpace) {
    Fixture f(false);
    List top = names({"a", "b", "c"});
    f.v->update(top.get());
    QApplication::processEvents();
    QPoint empty;
    for (int y = f.v->viewport()->height() - 1; y > 0 && empty.isNull(); y -= 7)
        if (!f.v->indexAt(QPoint(f.v->viewport()->width() - 2, y)).isValid())
            empty = QPoint(f.v->viewport()->width() - 2, y);
    ASSERT_FALSE(empty.isNull());
    const QRect r0 = f.v->visualRect(f.idx(0));
    ASSERT_TRUE(r0.isValid());

    f.move_to(r0.center());
    f.move_to(r0.center() + QPoint(1, 1));
    EXPECT_EQ(f.model->cursor_asks, 1);
    EXPECT_EQ(f.v->cursor().shape(), Qt::PointingHandCursor);
    f.move_to(f.v->visualRect(f.idx(1)).center());  // no answer: the arrow
    EXPECT_EQ(f.v->cursor().shape(), Qt::ArrowCursor);
    f.move_to(f.v->visualRect(f.idx(2)).center());
    EXPECT_EQ(f.v->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(f.model->cursor_asks, 3);

    f.move_to(empty);
    EXPECT_EQ(f.v->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(f.v->get_hover_row(), -1);
    f.v->setCursor(Qt::WaitCursor);
    f.move_to(empty - QPoint(0, 1));  // the arrow was given once already
    EXPECT_EQ(f.v->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(f.model->cursor_asks, 3);
}

// ---------------------------------------------------------------- content and navigation

TEST(ViewIcon, UpdateWithNothingEmptiesAndHidesTheFrame) {
    Fixture f;
    EXPECT_TRUE(f.frame->isVisible());
    EXPECT_GE(f.frame->toolbars->indexOf(f.v->get_zoom_toolbar()), 0);
    EXPECT_EQ(current_name(*f.v), "a");
    List none(yb_list_newlist());
    for (yb_list* l : {static_cast<yb_list*>(nullptr), none.get()}) {
        List top = names({"a"});
        f.v->update(top.get());
        EXPECT_TRUE(f.v->update(l));
        EXPECT_EQ(f.model->rowCount(), 0);
        EXPECT_FALSE(f.frame->isVisible());
    }
}

TEST(ViewIcon, GoUpAndTopStopLoadingRootFollowsTheCurrentRow) {
    Fixture f;
    EXPECT_FALSE(f.v->go_up());
    EXPECT_EQ(f.model->stops, 0);

    // Row 0 of another level after row 0 here: the view moves there, nothing is reported.
    f.v->set_current_index(f.idx(1, 0));
    EXPECT_EQ(f.v->rootIndex(), f.idx(1));
    EXPECT_EQ(f.model->stops, 1);
    EXPECT_TRUE(f.page.seen.empty());
    f.v->set_current_index(f.idx(1, 1));
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{VIEWLIST_VC, f.v, 0, "b2"}}));
    f.page.seen.clear();

    EXPECT_TRUE(f.v->go_up());
    EXPECT_FALSE(f.v->rootIndex().isValid());
    EXPECT_EQ(f.model->stops, 2);
    EXPECT_TRUE(f.v->set_root_index(f.idx(1)));
    EXPECT_EQ(current_name(*f.v), "b1");
    EXPECT_TRUE(f.v->go_top());
    EXPECT_EQ(f.model->stops, 3);
    EXPECT_EQ(shown(*f.v), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));

    // A row the user clicks is reported as the user's.
    f.page.seen.clear();
    QTest::mouseClick(f.v->viewport(), Qt::LeftButton, Qt::NoModifier,
                      f.v->visualRect(f.idx(2)).center());
    EXPECT_EQ(f.page.seen, (std::vector<Ev>{{VIEWLIST_VC, f.v, 1, "c"}}));
}

TEST(ViewIcon, KeysAndSetCurrentElem) {
    {
        Fixture e(false);
        e.v->setFocus();
        QTest::keyClick(e.v, Qt::Key_Return);
        QTest::keyClick(e.v, Qt::Key_Delete);
        EXPECT_EQ(e.page.seen, (std::vector<Ev>{{KEY_DELETE, e.v, -1, ""}}));
    }
    Fixture f;
    f.v->setFocus();
    QTest::keyClick(f.v, Qt::Key_Return);
    QTest::keyClick(f.v, Qt::Key_Delete);
    EXPECT_EQ(f.page.seen,
              (std::vector<Ev>{{VIEWLIST_2C, f.v, 1, "a"}, {KEY_DELETE, f.v, -1, ""}}));

    // An element of another level is found at the top level when the root does not hold it.
    f.v->set_root_index(f.idx(1));
    EXPECT_TRUE(f.v->set_current_elem(f.model->elem_from_index(f.idx(4))));
    EXPECT_EQ(current_name(*f.v), "e");
    List stranger = names({"zz"});
    EXPECT_TRUE(f.v->set_current_elem(stranger->phead));
    EXPECT_EQ(current_name(*f.v), "e");
}

TEST(ViewIcon, SortInsideAFolderKeepsTheRest) {
    Fixture f;
    List kids = names({"b2", "b3", "b1"});
    ASSERT_TRUE(f.model->set_child_list(f.idx(1), kids.get()));
    f.v->set_root_index(f.idx(1));
    f.v->sort(0, Qt::DescendingOrder);  // order 1: increasing
    EXPECT_EQ(f.v->rootIndex(), f.idx(1));
    EXPECT_EQ(shown(*f.v), (std::vector<std::string>{"b1", "b2", "b3"}));
    EXPECT_EQ(current_name(*f.v), "b1");
    f.v->go_top();
    EXPECT_EQ(shown(*f.v), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

// ---------------------------------------------------------------- painting

TEST(ViewIcon, PaintsMessageItemsOrNothingWhileLoading) {
    Fixture f(false);
    f.v->set_default_message("Nothing here at all");
    const QImage empty_look = f.v->viewport()->grab().toImage();
    EXPECT_FALSE(blank(empty_look));
    // The message keeps off the top and left edges by the font's ascent.
    QFont face = QApplication::font();
    face.setPointSize(10);
    face.setWeight(QFont::Light);
    const int a = QFontMetrics(face).ascent();
    const QRgb bg = empty_look.pixel(0, 0);
    for (int y = 0; y < empty_look.height(); ++y)
        for (int x = 0; x < empty_look.width(); ++x)
            if (x < a - 1 || y < a - 1) {
                ASSERT_EQ(empty_look.pixel(x, y), bg) << x << "," << y;
            }

    EXPECT_TRUE(f.v->set_loading("Busy"));
    EXPECT_TRUE(blank(f.v->viewport()->grab().toImage()));
    QImage red(30, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    f.v->update_loading_image(red);
    EXPECT_TRUE(has_colour(f.v->viewport()->grab().toImage(), Qt::red));
    EXPECT_TRUE(f.v->unset_loading());

    List l = names({"a", "b"});
    f.v->update(l.get());
    const QImage filled = f.v->viewport()->grab().toImage();
    EXPECT_FALSE(blank(filled));
    EXPECT_NE(filled, empty_look);
}

// ---------------------------------------------------------------- frames

TEST(ViewIcon, SecondFrameTakesTheToolBarSameFrameChangesNothing) {
    Fixture f;
    QPointer<QFrame> bar = f.v->get_zoom_toolbar();
    QPointer<yb_gMaskedFrame> first = f.frame;
    EXPECT_TRUE(f.v->set_maskedFrame(f.frame));
    EXPECT_EQ(f.v->get_maskedFrame(), f.frame);
    EXPECT_TRUE(f.frame->toolbars->indexOf(bar) >= 0);

    auto* second = new yb_gMaskedFrame(nullptr, "mf2", false);
    EXPECT_TRUE(f.v->set_maskedFrame(second));
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(bar.isNull());
    EXPECT_TRUE(second->toolbars->indexOf(bar) >= 0);
    EXPECT_TRUE(second->header->isAncestorOf(bar));
    EXPECT_FALSE(bar->isHidden());

    // The frame's height stays clear of the rows.
    second->show();
    second->setFixedHeight(37);
    f.v->resize(401, 300);
    QApplication::processEvents();
    EXPECT_EQ(f.v->margins().bottom(), 37);

    QPointer<yb_gMaskedFrame> last = second;
    delete f.v;
    EXPECT_TRUE(last.isNull());
}

// ---------------------------------------------------------------- selection

TEST(ViewIcon, SelectionRemoveCopyAndSelectAll) {
    Fixture f;
    QItemSelectionModel* sel = f.v->selectionModel();
    sel->clear();
    yb_list* none = f.v->get_selected_list();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(yb_list_count(none), 0);
    yb_list_del(none);

    for (int r : {2, 5}) sel->select(f.idx(r), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    yb_list* copies = f.v->get_selected_list();
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(yb_list_count(copies), 2);
    yb_list_del(copies);
    EXPECT_TRUE(f.v->remove_selected_index());
    EXPECT_EQ(shown(*f.v), (std::vector<std::string>{"a", "b", "d", "e"}));

    f.v->set_root_index(f.idx(1));
    sel->clear();
    EXPECT_TRUE(f.v->set_selection_all());
    std::vector<std::string> got;
    for (const QModelIndex& i : sel->selectedRows(0)) {
        EXPECT_FALSE(i.parent().isValid());
        got.push_back(i.data().toString().toStdString());
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "d", "e"}));
}

}  // namespace


// ---------------------------------------------------------------- item text

namespace {

// A model whose rows show a transparent picture of the icon size above their text, as the
// album and file models do; room adds that many pixels to the height the model asks for.
class PictureModel : public yb_gTreeModel {
public:
    explicit PictureModel(QObject* parent) : yb_gTreeModel(parent, nullptr, kProps, kHeads) {}
    int room = 0;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::SizeHintRole && index.column() == 0)
            return yb_gTreeModel::data(index, role).toSize() + QSize(0, room);
        if (role != Qt::DecorationRole || index.column() != 0 || icon_size.isEmpty())
            return yb_gTreeModel::data(index, role);
        QImage picture(icon_size, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        return picture;
    }
};

// The first and last rows of rect in img that hold a pixel unlike the background; (-1, -1)
// when none does.
std::pair<int, int> ink_rows(const QImage& img, const QRect& rect, QRgb background) {
    int first = -1, last = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (img.pixel(x, y) != background) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

}  // namespace

// A name with descenders under its picture: the size the model asks for holds the whole text,
// drawn exactly as in an item with ten spare pixels (nothing cut), below the picture.
TEST(ViewIcon, ItemTextKeepsItsDescendersBelowThePicture) {
    Page page;
    page.resize(400, 300);
    auto* v = new yb_gViewIcon(&page, "v", kProps, kHeads, QSize(100, 80));
    v->setGeometry(0, 0, 400, 300);
    v->setFocusPolicy(Qt::NoFocus);  // no focus frame around the current item
    auto* model = new PictureModel(v);
    ASSERT_TRUE(v->set_model(model));
    List rows = names({"Ågjpqy"});
    ASSERT_TRUE(v->update(rows.get()));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_EQ(model->icon_size, QSize(100, 80));

    // The item's rectangle and the rows of its text's ink, with room more pixels of height.
    struct Look {
        QRect item;
        int top, bottom;
    };
    auto look = [&](int room) {
        model->room = room;
        model->emit_layout_changed();
        QCoreApplication::processEvents();
        const QImage shot = v->viewport()->grab().toImage();
        const QRect item = v->visualRect(model->index(0, 0));
        const auto [top, bottom] = ink_rows(shot, item, shot.pixel(item.right(), item.top()));
        return Look{item, top, bottom};
    };
    const Look spare = look(10);
    ASSERT_GE(spare.top, 0) << "no text drawn";
    ASSERT_LT(spare.bottom, spare.item.bottom()) << "ten spare pixels left unused";
    const Look exact = look(0);
    EXPECT_EQ(exact.item.height() + 10, spare.item.height());
    EXPECT_GE(exact.top, exact.item.top() + model->icon_size.height()) << "text over the picture";
    EXPECT_EQ(exact.bottom - exact.top, spare.bottom - spare.top)
        << "the text cut: item " << exact.item.top() << ".." << exact.item.bottom() << ", ink "
        << exact.top << ".." << exact.bottom;
}

#include "test_viewicon.moc"
