// The combo box over a record list: what the user's picks and the box's setters report
// (COMBOBOX_IC with by_user 1 or 0, COMBOBOX_IA), which elements it accepts as current, and
// that refills, insertions, removals and sorting never pass for the user's choice.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "widgettest.h"
#include "yb_gComboBox.h"
#include "yb_gGenericObject.h"
#include "yb_gTreeModel.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

using List = yb_list_ptr;

List names(const std::vector<const char*>& values) {
    List l(yb_list_newlist());
    for (const char* v : values) yb_list_addprop(yb_list_addelem(l.get(), nullptr), "CPNT_NAME", v);
    return l;
}

// The rows the box shows.
std::vector<std::string> rows(yb_gComboBox& box) {
    std::vector<std::string> out;
    for (int r = 0; r < box.count(); ++r) out.push_back(box.itemText(r).toStdString());
    return out;
}

// Records each event of the box as "<code>:<by_user>:<CPNT_NAME of its element>", read while
// it is delivered (a later refill frees the element).
struct Log {
    std::vector<std::string> lines;
    void attach(wt::Host& host) {
        host.on_event = [this](const yb_gEvent& e) {
            auto* a = qobject_cast<yb_gGenericObject*>(e.argument);
            const char* name = a && a->elem ? yb_list_getprop(a->elem, "CPNT_NAME") : nullptr;
            lines.push_back(yb_gEvent::name(e.code).toStdString() + ":" +
                            std::to_string(a ? a->by_user : -1) + ":" + (name ? name : "?"));
        };
    }
};

// The user opens the popup and picks entry row with the keyboard.
void pick(yb_gComboBox& box, int row) {
    box.showPopup();
    QAbstractItemView* view = box.view();
    view->setCurrentIndex(box.model()->index(row, 0));
    wt::key(view, Qt::Key_Return);
}

using V = std::vector<std::string>;

struct ComboTest : ::testing::Test {
    wt::Host host;
    Log log;
    List abc = names({"a", "b", "c"});
    yb_gComboBox* box = new yb_gComboBox(&host, QStringLiteral("combo"), abc.get(),
                                         {QStringLiteral("CPNT_NAME")}, {QStringLiteral("Name")});
    void SetUp() override {
        host.show();
        host.seen.clear();
        log.attach(host);
    }
};

TEST_F(ComboTest, BuiltSilentlyOnItsOwnCopies) {
    EXPECT_EQ("p_combo", box->objectName().toStdString());
    EXPECT_EQ(QSizePolicy::Fixed, box->sizePolicy().verticalPolicy());
    EXPECT_EQ(V({"a", "b", "c"}), rows(*box));
    EXPECT_EQ(0, box->currentIndex());
    EXPECT_NE(abc->phead, box->get_current_elem());
    EXPECT_TRUE(host.seen.empty());

    wt::Host other;
    yb_gComboBox empty(&other, QStringLiteral("e"), nullptr, {QStringLiteral("CPNT_NAME")},
                       {QStringLiteral("Name")});
    EXPECT_EQ(0, empty.count());
    EXPECT_EQ(-1, empty.currentIndex());
    EXPECT_EQ(nullptr, empty.get_current_elem());
    EXPECT_TRUE(empty.set_current_elem(nullptr));
    EXPECT_TRUE(other.seen.empty());
}

TEST_F(ComboTest, UserPicks) {
    pick(*box, 0);  // the current entry: activation only
    EXPECT_EQ(V({"COMBOBOX_IA:1:a"}), log.lines);
    log.lines.clear();
    pick(*box, 1);
    EXPECT_EQ(V({"COMBOBOX_IC:1:b", "COMBOBOX_IA:1:b"}), log.lines);
    EXPECT_EQ(1, box->currentIndex());
}

TEST_F(ComboTest, CurrentElementMustBeTheBoxsOwn) {
    yb_elem* c = box->elem_from_row(2);
    ASSERT_TRUE(box->set_current_elem(c));
    EXPECT_EQ(c, box->get_current_elem());
    ASSERT_TRUE(box->set_current_elem(box->get_current_elem()));  // unchanged: still reported

    yb_list* linked = box->get_current_list();
    ASSERT_NE(nullptr, linked);
    ASSERT_TRUE(box->set_current_elem(linked->phead->pnext));
    while (linked->phead) yb_list_removelem(linked, linked->phead);
    yb_list_del(linked);

    // The caller's own elements and the root list's copies are not rows.
    EXPECT_FALSE(box->set_current_elem(abc->phead));
    EXPECT_FALSE(box->set_current_elem(box->get_root_list()->phead));
    EXPECT_EQ(nullptr, box->item_from_elem(abc->phead));
    EXPECT_EQ(box->item_from_row(1), box->item_from_elem(box->elem_from_row(1)));
    ASSERT_TRUE(box->set_current_elem(nullptr));
    EXPECT_EQ(V({"COMBOBOX_IC:0:c", "COMBOBOX_IC:0:c", "COMBOBOX_IC:0:b", "COMBOBOX_IC:0:a"}),
              log.lines);
}

TEST_F(ComboTest, RefillsReportOnlyTheProgrammaticSelection) {
    List xyz = names({"x", "y", "z"});
    ASSERT_TRUE(box->update(xyz.get(), xyz->ptail));
    EXPECT_EQ(V({"x", "y", "z"}), rows(*box));
    ASSERT_TRUE(box->update(xyz.get(), xyz->ptail));  // already current: reported again
    ASSERT_TRUE(box->update(xyz.get(), nullptr));
    EXPECT_EQ(V({"COMBOBOX_IC:0:z", "COMBOBOX_IC:0:z", "COMBOBOX_IC:0:x"}), log.lines);
    host.seen.clear();
    log.lines.clear();

    // A current element that is not in the list: rows replaced, nothing selected or reported.
    List pq = names({"p", "q"});
    EXPECT_FALSE(box->update(pq.get(), xyz->phead));
    EXPECT_EQ(V({"p", "q"}), rows(*box));
    EXPECT_TRUE(host.seen.empty());

    ASSERT_TRUE(box->clear());
    EXPECT_EQ(0, box->count());
    EXPECT_EQ(nullptr, box->get_current_elem());
    EXPECT_TRUE(host.seen.empty());

    // Rows arriving in an empty box and leaving it are not the user's doing either.
    List one = names({"n"});
    ASSERT_TRUE(box->insert(-1, one.get()));
    EXPECT_EQ(0, box->currentIndex());
    ASSERT_TRUE(box->remove_current_elem());
    EXPECT_EQ(0, box->count());
    EXPECT_FALSE(box->remove_current_index());
    EXPECT_TRUE(host.seen.empty());
}

TEST_F(ComboTest, InsertElemPlacesACopy) {
    List e = names({"e"});
    ASSERT_TRUE(box->update(names({"a", "b"}).get(), nullptr));
    host.seen.clear();
    ASSERT_TRUE(box->insert_elem(1, e->phead));
    EXPECT_EQ(V({"a", "e", "b"}), rows(*box));
    EXPECT_NE(e->phead, box->elem_from_row(1));
    EXPECT_EQ(0, box->currentIndex());
    EXPECT_TRUE(host.seen.empty());
    yb_elem* last = box->get_root_list()->ptail;
    EXPECT_STREQ("e", yb_list_getprop(last, "CPNT_NAME"));
    EXPECT_NE(e->phead, last);
    EXPECT_FALSE(box->insert_elem(0, nullptr));
}

TEST_F(ComboTest, SortRefillsAndSelectsRowZeroOnce) {
    List l = names({"b", "c", "a"});
    ASSERT_TRUE(box->update(l.get(), l->ptail));
    log.lines.clear();
    box->model()->sort(0, Qt::DescendingOrder);
    EXPECT_EQ(V({"a", "b", "c"}), rows(*box));
    EXPECT_EQ(0, box->currentIndex());
    EXPECT_EQ(V({"COMBOBOX_IC:0:a"}), log.lines);
}

TEST_F(ComboTest, ReplacedModelIsTakenOverAndStylesAreVerbatim) {
    QPointer<QAbstractItemModel> first = box->model();
    List l = names({"m"});
    auto* model = new yb_gTreeModel(box, l.get(), {QStringLiteral("CPNT_NAME")}, {QStringLiteral("N")});
    EXPECT_FALSE(box->set_model(nullptr));
    ASSERT_TRUE(box->set_model(model));
    EXPECT_TRUE(first.isNull());  // Qt deleted the box's previous model
    EXPECT_EQ(V({"m"}), rows(*box));
    EXPECT_EQ(model, box->treemodel);

    EXPECT_EQ("yb_gComboBox {background-color: white; selection-background-color: "
              "palette(highlight);} QAbstractItemView {background: white; "
              "selection-background-color: palette(highlight);}",
              box->styleSheet().toStdString());
    ASSERT_TRUE(box->set_disabled_as_active());
    EXPECT_EQ(" QComboBox:disabled { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 "
              "#CFCFCF, stop: 0.4 white, stop: 0.6 white, stop: 1.0 #CFCFCF); }",
              box->styleSheet().toStdString());
    box->enable(false);
    EXPECT_FALSE(box->isEnabled());
}

}  // namespace
