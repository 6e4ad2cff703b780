// The tree model over record lists: rows built from copies of the caller's elements, the root
// list, lookups by row and by element, removal, and the sorted copies that do_sort hands to the
// model's parent.
#include <gtest/gtest.h>

#include <array>

#include <QApplication>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "guitest.h"
#include "modeltest.h"
#include "yb_gGenericObject.h"
#include "yb_gSortHost.h"
#include "yb_gStandardItem.h"
#include "yb_gTreeModel.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

using Props = std::vector<std::pair<const char*, const char*>>;

using List = yb_list_ptr;

List make_list(const std::vector<Props>& rows) {
    List l(yb_list_newlist());
    for (const Props& props : rows) {
        yb_elem* e = yb_list_addelem(l.get(), nullptr);
        for (const auto& [n, v] : props) yb_list_addprop(e, n, v);
    }
    return l;
}

List names(const std::vector<const char*>& values) {
    std::vector<Props> rows;
    for (const char* v : values) rows.push_back({{"CPNT_NAME", v}});
    return make_list(rows);
}

std::vector<std::string> column(const yb_gTreeModel& m, int c = 0) {
    std::vector<std::string> out;
    for (int r = 0; r < m.rowCount(); ++r) out.push_back(m.index(r, c).data().toString().toStdString());
    return out;
}

std::vector<std::string> values(yb_list* l, const char* prop = "CPNT_NAME") {
    std::vector<std::string> out;
    for (yb_elem* e = l->phead; e; e = e->pnext) {
        const char* v = yb_list_getprop(e, prop);
        out.push_back(v ? v : "");
    }
    return out;
}

const QStringList kProps{"CPNT_NAME", "CPNT_SIZE"};
const QStringList kHeaders{"Name", "Size", "Extra"};

using V = std::vector<std::string>;


TEST(TreeModel, ReplacingUpdateCopiesRowsAndRootList) {
    List l = make_list({{{"CPNT_NAME", "a"}, {"CPNT_SIZE", "1"}},
                        {{"CPNT_NAME", "b"}},
                        {{"CPNT_NAME", "c\xc3\xa9"}, {"CPNT_SIZE", "3"}}});
    yb_gTreeModel m(nullptr, l.get(), kProps, kHeaders);
    gt::ModelChecker checker(&m);
    EXPECT_EQ(3, m.columnCount());
    EXPECT_EQ((V{"a", "b", "c\xc3\xa9"}), column(m, 0));
    EXPECT_EQ((V{"1", "", "3"}), column(m, 1));  // a missing property shows empty
    EXPECT_FALSE(m.index(0, 2).data().isValid());  // a header without a property name

    // Every item of a row holds the same copy; never the caller's element.
    yb_elem* e0 = m.elem_from_index(m.index(0, 0));
    ASSERT_NE(nullptr, e0);
    EXPECT_NE(l->phead, e0);
    EXPECT_EQ(e0, m.elem_from_index(m.index(0, 1)));
    EXPECT_EQ(e0, m.elem_from_row(QModelIndex(), 0, 2));
    // The root list is a separate deep copy in list order.
    ASSERT_NE(nullptr, m.prootlist);
    EXPECT_EQ((V{"a", "b", "c\xc3\xa9"}), values(m.prootlist));
    EXPECT_NE(e0, m.prootlist->phead);

    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QModelIndex out = m.index(2, 0);
    List l2 = names({"x", "y"});
    ASSERT_TRUE(m.update(l2.get(), l2->phead->pnext, &out));
    EXPECT_EQ(1, resets.count());
    EXPECT_EQ(1, out.row());
    EXPECT_EQ(V({"x", "y"}), column(m));
    EXPECT_EQ(V({"x", "y"}), values(m.prootlist));

    // A target that is not one of list's own elements leaves out as it was.
    QModelIndex kept = m.index(1, 0);
    ASSERT_TRUE(m.update(l2.get(), m.elem_from_row(QModelIndex(), 0, 0), &kept));
    EXPECT_EQ(1, kept.row());

    ASSERT_TRUE(m.update(nullptr, nullptr, nullptr));
    EXPECT_EQ(0, m.rowCount());
    EXPECT_EQ(3, resets.count());
    ASSERT_NE(nullptr, m.prootlist);
    EXPECT_EQ(nullptr, m.prootlist->phead);
}

TEST(TreeModel, InsertingUpdatePlacesRowsAndGrowsRootList) {
    List base = names({"a", "b"});
    yb_gTreeModel m(nullptr, base.get(), kProps, kHeaders);
    gt::ModelChecker checker(&m);
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);

    List tail = names({"y", "z"});
    QModelIndex out;
    ASSERT_TRUE(m.update(-1, tail.get(), tail->ptail, &out));
    EXPECT_EQ(V({"a", "b", "y", "z"}), column(m));
    EXPECT_EQ(3, out.row());

    List head = names({"p", "q"});
    ASSERT_TRUE(m.update(0, head.get(), nullptr, nullptr));
    EXPECT_EQ(V({"p", "q", "a", "b", "y", "z"}), column(m));

    // Past the last row Qt inserts nothing; the call still succeeds.
    ASSERT_TRUE(m.update(42, head.get(), nullptr, nullptr));
    EXPECT_EQ(6, m.rowCount());
    EXPECT_TRUE(m.update(1, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, resets.count());

    EXPECT_EQ(V({"a", "b", "y", "z", "p", "q", "p", "q"}), values(m.prootlist));
}

TEST(TreeModel, LookupsChildListAndRemoval) {
    List l = names({"a", "b", "c", "d"});
    yb_gTreeModel m(nullptr, l.get(), kProps, kHeaders);
    gt::ModelChecker checker(&m);

    yb_elem* c = m.elem_from_row(QModelIndex(), 2, 0);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(2, m.index_from_elem(QModelIndex(), c).row());
    EXPECT_EQ(0, m.index_from_elem(QModelIndex(), c).column());
    // Only the model's own element pointer finds a row.
    EXPECT_FALSE(m.index_from_elem(QModelIndex(), l->phead->pnext->pnext).isValid());
    EXPECT_FALSE(m.index_from_elem(QModelIndex(), nullptr).isValid());
    EXPECT_EQ(m.itemFromIndex(m.index(2, 0)), m.item_from_elem(QModelIndex(), c));
    EXPECT_EQ(nullptr, m.item_from_elem(QModelIndex(), l->phead));
    // By property value: exact bytes, case included.
    EXPECT_EQ(1, m.index_from_elem_property(QModelIndex(), "CPNT_NAME", "b").row());
    List upper = names({"A"});
    yb_gTreeModel cased(nullptr, upper.get(), kProps, kHeaders);
    EXPECT_FALSE(cased.index_from_elem_property(QModelIndex(), "CPNT_NAME", "a").isValid());
    EXPECT_TRUE(cased.index_from_elem_property(QModelIndex(), "CPNT_NAME", "A").isValid());
    EXPECT_FALSE(m.index_from_elem_property(QModelIndex(), "CPNT_NAME", nullptr).isValid());
    EXPECT_EQ(m.index(3, 1), m.get_child_index(QModelIndex(), 3, 1));
    EXPECT_EQ(nullptr, m.item_from_row(QModelIndex(), 4, 0));
    EXPECT_EQ(nullptr, m.elem_from_row(QModelIndex(), 9, 0));
    EXPECT_EQ(nullptr, m.elem_from_index(QModelIndex()));
    ASSERT_NE(nullptr, m.item_from_row(QModelIndex(), 3, 1));

    yb_list* linked = m.get_child_list(QModelIndex());
    ASSERT_NE(nullptr, linked);
    EXPECT_EQ(V({"a", "b", "c", "d"}), values(linked));
    EXPECT_EQ(c, linked->phead->pnext->pnext);
    while (linked->phead) yb_list_removelem(linked, linked->phead);
    yb_list_del(linked);

    // Removing by any column's index takes the whole row and frees its element once (the
    // sanitizer build checks the frees).
    EXPECT_TRUE(m.remove_index(m.index(1, 2)));
    EXPECT_EQ(V({"a", "c", "d"}), column(m));
    EXPECT_EQ(c, m.elem_from_row(QModelIndex(), 1, 0));
    EXPECT_FALSE(m.remove_index(QModelIndex()));
    EXPECT_EQ(4, yb_list_count(m.prootlist));  // the root list is not trimmed

    // Rows built with no header label have no item to hold the copy.
    yb_gTreeModel bare(nullptr, l.get(), kProps, QStringList());
    EXPECT_EQ(0, bare.columnCount());
}

// A parent with four children, and a few rows beside it.
struct ChildFixture {
    List top = names({"p", "q"});
    List kids = names({"k0", "k1", "k2", "k3"});
    yb_gTreeModel m{nullptr, top.get(), kProps, kHeaders};
    gt::ModelChecker checker{&m};
    QModelIndex parent() const { return m.index(0, 0); }
    V children() const {
        V out;
        for (int r = 0; r < m.rowCount(parent()); ++r)
            out.push_back(m.index(r, 0, parent()).data().toString().toStdString());
        return out;
    }
};

TEST(TreeModel, ChildListsReplaceInsertAndRemove) {
    ChildFixture f;
    ASSERT_TRUE(f.m.set_child_list(f.parent(), f.kids.get()));
    EXPECT_EQ(V({"k0", "k1", "k2", "k3"}), f.children());
    EXPECT_EQ(3, f.m.columnCount(f.parent()));
    yb_elem* k3 = f.m.elem_from_row(f.parent(), 3, 0);
    EXPECT_EQ(3, f.m.index_from_elem(f.parent(), k3).row());

    // Rows 1 and 2 replaced in every column: each replaced row frees its element once.
    List two = names({"n1", "n2"});
    ASSERT_TRUE(f.m.insert_child_list(f.parent(), 1, two.get()));
    EXPECT_EQ(V({"k0", "n1", "n2", "k3"}), f.children());
    EXPECT_EQ(k3, f.m.elem_from_row(f.parent(), 3, 0));
    EXPECT_EQ(f.m.elem_from_row(f.parent(), 1, 0), f.m.elem_from_row(f.parent(), 1, 2));
    EXPECT_TRUE(f.m.insert_child_list(f.parent(), 0, nullptr));
    // Past the end the rows grow to reach the new position.
    ASSERT_TRUE(f.m.insert_child_list(f.parent(), 5, two.get()));
    EXPECT_EQ(7, f.m.rowCount(f.parent()));
    EXPECT_EQ("n2", f.m.index(6, 0, f.parent()).data().toString().toStdString());

    // Invalid parents and bad rows change nothing.
    EXPECT_FALSE(f.m.set_child_list(QModelIndex(), f.kids.get()));
    EXPECT_FALSE(f.m.insert_child_list(QModelIndex(), 0, f.kids.get()));
    EXPECT_FALSE(f.m.insert_child_list(f.parent(), -1, f.kids.get()));
    EXPECT_FALSE(f.m.remove_child_list(QModelIndex(), 0, 1));
    EXPECT_EQ(2, f.m.rowCount());
    EXPECT_EQ(7, f.m.rowCount(f.parent()));

    // Rows first to last - 1; 0, 0 is nothing to remove; a reversed range fails.
    EXPECT_TRUE(f.m.remove_child_list(f.parent(), 0, 0));
    EXPECT_FALSE(f.m.remove_child_list(f.parent(), 3, 1));
    EXPECT_EQ(7, f.m.rowCount(f.parent()));
    ASSERT_TRUE(f.m.remove_child_list(f.parent(), 1, 3));
    EXPECT_EQ(V({"k0", "k3", "", "n1", "n2"}), f.children());

    // The linked child list holds the rows' own elements.
    yb_list* linked = f.m.get_child_list(f.parent());
    ASSERT_EQ(nullptr, linked);  // the grown row 2 holds no item
    ASSERT_TRUE(f.m.set_child_list(f.parent(), f.kids.get()));
    linked = f.m.get_child_list(f.parent());
    ASSERT_NE(nullptr, linked);
    EXPECT_EQ(f.m.elem_from_row(f.parent(), 0, 0), linked->phead);
    while (linked->phead) yb_list_removelem(linked, linked->phead);
    yb_list_del(linked);

    // A null list removes every child; the top level is untouched.
    ASSERT_TRUE(f.m.set_child_list(f.parent(), nullptr));
    EXPECT_EQ(0, f.m.rowCount(f.parent()));
    EXPECT_EQ(V({"p", "q"}), column(f.m));
    EXPECT_TRUE(f.m.set_child_list(f.parent(), nullptr));
}

TEST(TreeModel, RemoveIndexesTakesEachRowOnce) {
    List l = names({"r0", "r1", "r2", "r3", "r4", "r5", "r6"});
    yb_gTreeModel m(nullptr, l.get(), kProps, kHeaders);
    gt::ModelChecker checker(&m);
    EXPECT_TRUE(m.remove_indexes({m.index(2, 0), QModelIndex(), m.index(5, 1)}));
    EXPECT_EQ(V({"r0", "r1", "r3", "r4", "r6"}), column(m));
    // Two columns of one row: the second index is gone with its row.
    EXPECT_TRUE(m.remove_indexes({m.index(1, 0), m.index(1, 2)}));
    EXPECT_EQ(V({"r0", "r3", "r4", "r6"}), column(m));
    EXPECT_TRUE(m.remove_indexes({}));

    yb_gTreeModel other(nullptr, l.get(), kProps, kHeaders);
    EXPECT_FALSE(m.remove_indexes({other.index(0, 0)}));
    EXPECT_EQ(4, m.rowCount());
    EXPECT_EQ(7, other.rowCount());

    EXPECT_TRUE(m.clear());
    EXPECT_EQ(0, m.rowCount());
    EXPECT_EQ(0, m.columnCount());
    EXPECT_EQ(7, yb_list_count(m.prootlist));
}

TEST(TreeModel, DataHeadersAndFlags) {
    List l = make_list({{{"CPNT_NAME", "wide name"}}, {{"CPNT_SIZE", "9"}}});
    yb_gTreeModel m(nullptr, l.get(), kProps, kHeaders);
    gt::ModelChecker checker(&m);
    EXPECT_EQ("", m.index(1, 0).data().toString().toStdString());
    EXPECT_TRUE(m.index(1, 0).data().isValid());
    EXPECT_EQ(QVariant("Size"), m.headerData(1, Qt::Horizontal));
    EXPECT_FALSE(m.headerData(3, Qt::Horizontal).isValid());
    EXPECT_FALSE(m.headerData(-1, Qt::Horizontal).isValid());
    EXPECT_EQ(QVariant(2), m.headerData(1, Qt::Vertical));  // the base's row numbers

    for (const QModelIndex& i : {QModelIndex(), m.index(0, 0), m.index(1, 2)}) {
        m.checkable = 0;
        EXPECT_EQ(0x21, int(m.flags(i)));
        m.checkable = 1;
        EXPECT_EQ(0x71, int(m.flags(i)));
    }
    // Checkable rows serve the stored check state as a number (0 when none), column 0 only.
    EXPECT_EQ(QVariant(0), m.index(0, 0).data(Qt::CheckStateRole));
    m.itemFromIndex(m.index(0, 0))->setData(Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(QVariant(2), m.index(0, 0).data(Qt::CheckStateRole));
    EXPECT_FALSE(m.index(0, 1).data(Qt::CheckStateRole).isValid());
    EXPECT_EQ(2, m.get_index_state(QModelIndex()));

    // Icon mode: the model's font for every cell, no text unless it is shown.
    EXPECT_FALSE(m.index(0, 1).data(Qt::FontRole).isValid());
    m.set_icon_size(32, 32, true);
    EXPECT_EQ(QVariant(m.font), m.index(0, 2).data(Qt::FontRole));
    EXPECT_EQ("wide name", m.index(0, 0).data().toString().toStdString());
    m.set_display_text(false);
    EXPECT_FALSE(m.index(0, 0).data().isValid());
    EXPECT_TRUE(m.emit_layout_changed());

    EXPECT_TRUE(m.supported_format("PNG"));
    EXPECT_TRUE(m.supported_format("jpg"));
    EXPECT_FALSE(m.supported_format(".png"));
    EXPECT_FALSE(m.supported_format("txt"));
}

TEST(TreeModel, SizeHintsFollowTheDisplaySettings) {
    List l = names({"some text"});
    yb_gTreeModel m(nullptr, l.get(), kProps, kHeaders);
    const int fh = QFontMetrics(m.font).height();
    // The height the style itself needs for one line of text under a picture of that size, as
    // it lays out an icon-mode item: the picture, a margin, the text's whole line.
    auto style_height = [&](QSize picture) {
        QStyleOptionViewItem opt;
        opt.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        opt.text = QStringLiteral("gjpqy");
        opt.font = m.font;
        opt.fontMetrics = QFontMetrics(m.font);
        opt.decorationSize = picture;
        opt.decorationPosition = QStyleOptionViewItem::Top;
        opt.displayAlignment = Qt::AlignCenter;
        return QApplication::style()
            ->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize())
            .height();
    };
    ASSERT_GT(style_height(QSize(160, 160)), 160 + fh);
    const int tw = QFontMetrics(QApplication::font()).horizontalAdvance("some text");
    ASSERT_LT(fh, 160);
    const QModelIndex i = m.index(0, 0);
    auto hint = [&] { return i.data(Qt::SizeHintRole).toSize(); };

    m.set_display_image(true);
    m.set_image_size(160, 120);
    m.set_icon_size(16, 16, true);
    m.set_display_text(false);
    EXPECT_EQ(QSize(160, 160), hint());
    m.set_display_text(true);
    EXPECT_EQ(QSize(160, style_height(QSize(160, 160))), hint());
    m.set_icon_size(16, 16, false);
    EXPECT_EQ(QSize(tw + 160, 160), hint());
    // Without images the icon size is the box.
    m.set_display_image(false);
    EXPECT_EQ(QSize(tw + 16, fh > 16 ? fh : 16), hint());
    m.set_icon_size(48, 40, true);
    EXPECT_EQ(QSize(48, style_height(QSize(48, 40))), hint());
    // Other columns: the base's answer.
    EXPECT_FALSE(m.index(0, 1).data(Qt::SizeHintRole).isValid());
}

TEST(TreeModel, CheckBoxKeepsItsStateAndReportsATick) {
    gt::Recorder parent;
    List l = names({"a", "b"});
    auto* m = new yb_gTreeModel(&parent, l.get(), kProps, kHeaders);
    gt::ModelChecker model_checker(m);
    m->checkable = 1;
    yb_elem* b = m->elem_from_row(QModelIndex(), 1, 0);
    // A tick: kept (the check mark shows) and reported.
    EXPECT_TRUE(m->setData(m->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    ASSERT_EQ(1u, parent.events.size());
    EXPECT_EQ(YB_GEVENT_GUI, parent.events[0].kind);
    EXPECT_EQ(VIEW_IS, parent.events[0].code);
    EXPECT_EQ(m, parent.events[0].sender);
    EXPECT_EQ(QVariant(int(Qt::Checked)), m->index(1, 0).data(Qt::CheckStateRole));
    EXPECT_EQ(QVariant(0), m->index(0, 0).data(Qt::CheckStateRole)) << "the other row unticked";
    // An untick: kept and reported, so that the owner leaves the row out.
    EXPECT_TRUE(m->setData(m->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    ASSERT_EQ(2u, parent.events.size());
    EXPECT_EQ(VIEW_IU, parent.events[1].code);
    EXPECT_EQ(QVariant(0), m->index(1, 0).data(Qt::CheckStateRole));

    // The argument lives while the event is handled: check it from inside the handler.
    struct Checker : QObject {
        yb_elem* elem = nullptr;
        int by_user = -1;
        bool event(QEvent* e) override {
            if (e->type() != YB_GEVENT_TYPE) return QObject::event(e);
            auto* arg = static_cast<yb_gGenericObject*>(static_cast<yb_gEvent*>(e)->argument);
            elem = arg->elem;
            by_user = arg->by_user;
            e->accept();
            return true;
        }
    } checker;
    m->setParent(&checker);
    EXPECT_TRUE(m->setData(m->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(b, checker.elem);
    EXPECT_EQ(1, checker.by_user);

    // Other roles, or a model without check boxes: nothing sent.
    m->setParent(&parent);
    EXPECT_FALSE(m->setData(m->index(0, 0), "x", Qt::EditRole));
    m->checkable = 0;
    EXPECT_FALSE(m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(2u, parent.events.size());
    EXPECT_EQ("a", m->index(0, 0).data().toString().toStdString());
}

// The ticks show the members of a list: a listed folder and what lies under it show ticked;
// unticking the folder unticks what it held, a row ticked only through its folder stays
// ticked, and a tick lists the row.
TEST(TreeModel, TicksFollowTheListedPaths) {
    gt::Recorder parent;
    List l(yb_list_newlist());
    for (const char* const* row : {std::array<const char*, 2>{"/home/ann", "Pictures"}.data(),
                                   std::array<const char*, 2>{"/home/ann", "Music"}.data(),
                                   std::array<const char*, 2>{"/home/ann", "Pictures old"}.data()}) {
        yb_elem* e = yb_list_addelem(l.get(), nullptr);
        yb_list_addprop(e, "CPNT_DIR", row[0]);
        yb_list_addprop(e, "CPNT_NAME", row[1]);
    }
    auto* m = new yb_gTreeModel(&parent, l.get(), kProps, kHeaders);
    gt::ModelChecker model_checker(m);
    m->checkable = 1;
    List children(yb_list_newlist());
    yb_elem* c = yb_list_addelem(children.get(), nullptr);
    yb_list_addprop(c, "CPNT_DIR", "/home/ann/Pictures");
    yb_list_addprop(c, "CPNT_NAME", "2024");
    ASSERT_TRUE(m->set_child_list(m->index(0, 0), children.get()));
    const QModelIndex pictures = m->index(0, 0), music = m->index(1, 0), old = m->index(2, 0);
    const QModelIndex year = m->index(0, 0, pictures);
    auto state = [](const QModelIndex& i) { return i.data(Qt::CheckStateRole).toInt(); };

    EXPECT_TRUE(m->set_listed_paths({"/home/ann/Pictures/"}));
    EXPECT_EQ(state(pictures), int(Qt::Checked));
    EXPECT_EQ(state(year), int(Qt::Checked)) << "under a listed folder";
    EXPECT_EQ(state(music), int(Qt::Unchecked));
    EXPECT_EQ(state(old), int(Qt::Unchecked)) << "a name that only begins like the folder's";

    // The year is in the list through its folder: it stays ticked, and the owner hears of it.
    EXPECT_FALSE(m->setData(year, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(state(year), int(Qt::Checked));
    ASSERT_EQ(1u, parent.events.size());
    EXPECT_EQ(VIEW_IU, parent.events[0].code);
    EXPECT_EQ(m->listed_by(m->elem_from_index(year)), QStringLiteral("/home/ann/Pictures"));

    // The folder unticked: it and the year leave the list.
    EXPECT_TRUE(m->setData(pictures, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(state(pictures), int(Qt::Unchecked));
    EXPECT_EQ(state(year), int(Qt::Unchecked));
    EXPECT_TRUE(m->listed_paths.isEmpty());

    // A tick lists the row.
    EXPECT_TRUE(m->setData(music, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(m->listed_paths, QStringList{QStringLiteral("/home/ann/Music")});
    EXPECT_EQ(VIEW_IS, parent.events.back().code);
}

// Counts the cancellations that dying items ask for.
class CountingModel : public yb_gTreeModel {
public:
    using yb_gTreeModel::yb_gTreeModel;
    int removed = 0;
    std::vector<const QStandardItem*> asked;
    void remove_item(QPersistentModelIndex* index) override {
        ++removed;
        EXPECT_EQ(nullptr, index);
    }
    QPersistentModelIndex* pending_request(const QStandardItem* item) override {
        asked.push_back(item);
        return nullptr;
    }
};

TEST(TreeModel, DyingPendingItemCancelsItsLoadOnce) {
    List l = names({"unset", "loaded", "pending", "other"});
    CountingModel m(nullptr, l.get(), kProps, kHeaders);
    m.itemFromIndex(m.index(1, 0))->setData(false, YB_ROLE_IMAGE_PENDING);
    QStandardItem* pending = m.itemFromIndex(m.index(2, 0));
    pending->setData(true, YB_ROLE_IMAGE_PENDING);
    ASSERT_TRUE(m.remove_index(m.index(0, 0)));
    ASSERT_TRUE(m.remove_index(m.index(0, 0)));
    EXPECT_EQ(0, m.removed);
    ASSERT_TRUE(m.remove_index(m.index(0, 1)));
    EXPECT_EQ(1, m.removed);
    ASSERT_EQ(1u, m.asked.size());
    EXPECT_EQ(pending, m.asked[0]);
    ASSERT_TRUE(m.update(nullptr, nullptr, nullptr));
    EXPECT_EQ(1, m.removed);

    // An item built without a model asks nobody.
    auto* loose = new yb_gStandardItem(static_cast<void*>(&m));
    loose->setData(true, YB_ROLE_IMAGE_PENDING);
    delete loose;
    EXPECT_EQ(1, m.removed);
}

// A parent in the sorting role, which the model's signal reaches.
class SortingParent : public QObject, public yb_gSortHost {
    Q_OBJECT
public:
    std::vector<std::pair<int, int>> calls;
public Q_SLOTS:
    void sort(int column, Qt::SortOrder order) override { calls.emplace_back(column, int(order)); }
};

TEST(TreeModel, SortIsHandedToTheParent) {
    SortingParent parent;
    List l = names({"b", "a"});
    auto* m = new yb_gTreeModel(&parent, l.get(), kProps, kHeaders);
    m->sort(1, Qt::DescendingOrder);
    ASSERT_EQ(1u, parent.calls.size());
    EXPECT_EQ(std::make_pair(1, 1), parent.calls[0]);
    EXPECT_EQ(V({"b", "a"}), column(*m));  // the model itself sorts nothing

    // A parent in no sorting role: the request goes nowhere.
    QObject plain;
    yb_gTreeModel other(&plain, l.get(), kProps, kHeaders);
    other.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(V({"b", "a"}), column(other));
}

struct SortCase {
    const char* what;
    std::vector<Props> rows;
    QStringList tags;
    QList<int> types;
    int col;
    Qt::SortOrder order;
    V expected;  // CPNT_NAME of the sorted copy
};

TEST(TreeModel, DoSortOrdersCopiesByTypeAndOrder) {
    auto named = [](std::vector<std::pair<const char*, const char*>> name_size) {
        std::vector<Props> rows;
        for (auto& [n, s] : name_size) {
            Props p{{"CPNT_NAME", n}};
            if (s) p.push_back({"CPNT_SIZE", s});
            rows.push_back(p);
        }
        return rows;
    };
    const std::vector<Props> typed = {{{"CPNT_NAME", "a"}, {"CPNT_TYPE", "F"}},
                                      {{"CPNT_NAME", "z"}, {"CPNT_TYPE", "D"}},
                                      {{"CPNT_NAME", "b"}, {"CPNT_TYPE", "F"}}};
    const SortCase cases[] = {
        {"text up", named({{"b", 0}, {"a", 0}, {"c", 0}}), {}, {}, 0, Qt::DescendingOrder, {"a", "b", "c"}},
        {"text down", named({{"b", 0}, {"a", 0}, {"c", 0}}), {}, {}, 0, Qt::AscendingOrder, {"c", "b", "a"}},
        {"numbers", named({{"ten", "10"}, {"nine", "9"}, {"hundred", "100"}}), {"CPNT_NAME", "CPNT_SIZE"}, {1, 2}, 1,
         Qt::DescendingOrder, {"nine", "ten", "hundred"}},
        {"number texts", named({{"ten", "10"}, {"nine", "9"}, {"hundred", "100"}}), {}, {}, 1,
         Qt::DescendingOrder, {"ten", "hundred", "nine"}},
        {"signs and non-numbers", named({{"three", "3"}, {"abc", "abc"}, {"minus", " -5"}, {"none", 0}}),
         {"X", "CPNT_SIZE"}, {1, 2}, 1, Qt::DescendingOrder, {"minus", "abc", "none", "three"}},
        {"folders first", typed, {"CPNT_NAME"}, {3}, 0, Qt::DescendingOrder, {"z", "a", "b"}},
        {"files first", typed, {"CPNT_NAME"}, {3}, 0, Qt::AscendingOrder, {"b", "a", "z"}},
        {"stable", named({{"x", "1"}, {"y", "2"}, {"z", "1"}}), {"CPNT_SIZE"}, {1}, 0, Qt::DescendingOrder,
         {"x", "z", "y"}},
        {"stable down", named({{"x", "1"}, {"y", "2"}, {"z", "1"}}), {"CPNT_SIZE"}, {1}, 0, Qt::AscendingOrder,
         {"y", "x", "z"}},
    };
    for (const SortCase& sc : cases) {
        SCOPED_TRACE(sc.what);
        List l = make_list(sc.rows);
        yb_gTreeModel m(nullptr, l.get(), kProps, kHeaders);
        m.set_sort_tags(sc.tags, sc.types);
        yb_elem* first = m.elem_from_row(QModelIndex(), 0, 0);
        yb_list* sorted = m.do_sort(QModelIndex(), sc.col, sc.order);
        ASSERT_NE(nullptr, sorted);
        EXPECT_EQ(sc.expected, values(sorted));
        // Separate copies; the rows are untouched.
        for (yb_elem* e = sorted->phead; e; e = e->pnext) EXPECT_NE(first, e);
        EXPECT_EQ(first, m.elem_from_row(QModelIndex(), 0, 0));
        EXPECT_EQ(values(l.get()), column(m));
        yb_list_del(sorted);
    }
}

TEST(TreeModel, DoSortRefusesBadSettingsAndSortsEmptyLevels) {
    List l = names({"b", "a", "c"});
    yb_gTreeModel m(nullptr, l.get(), kProps, kHeaders);

    m.set_sort_tags({"CPNT_NAME", "CPNT_SIZE", "CPNT_TYPE"}, {1, 2});
    EXPECT_EQ(nullptr, m.do_sort(QModelIndex(), 0, Qt::AscendingOrder));
    m.set_sort_tags({"CPNT_NAME"}, {1});
    EXPECT_EQ(nullptr, m.do_sort(QModelIndex(), 1, Qt::AscendingOrder));
    EXPECT_EQ(nullptr, m.do_sort(QModelIndex(), -1, Qt::AscendingOrder));
    EXPECT_EQ(V({"b", "a", "c"}), column(m));

    // Empty tags bring back each column's own property, as text; a column past the property
    // names fails.
    m.set_sort_tags({}, {});
    List sorted(m.do_sort(QModelIndex(), 0, Qt::DescendingOrder));
    ASSERT_TRUE(sorted);
    EXPECT_EQ(V({"a", "b", "c"}), values(sorted.get()));
    EXPECT_EQ(nullptr, m.do_sort(QModelIndex(), 2, Qt::AscendingOrder));

    yb_gTreeModel empty(nullptr, nullptr, kProps, kHeaders);
    List none(empty.do_sort(QModelIndex(), 0, Qt::AscendingOrder));
    ASSERT_TRUE(none);
    EXPECT_EQ(nullptr, none->phead);
}

}  // namespace

#include "test_treemodel.moc"
