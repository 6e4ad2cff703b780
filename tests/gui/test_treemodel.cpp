// The tree model over record lists: rows built from copies of the caller's elements, the root
// list, lookups by row and by element, removal, and the sorted copies that do_sort hands to the
// model's parent.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "yb_gTreeModel.h"
#include "yb_list.h"

namespace {

using Props = std::vector<std::pair<const char*, const char*>>;

struct ListDeleter {
    void operator()(yb_list* l) const { yb_list_del(l); }
};
using List = std::unique_ptr<yb_list, ListDeleter>;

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

    yb_elem* c = m.elem_from_row(QModelIndex(), 2, 0);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(2, m.index_from_elem(QModelIndex(), c).row());
    EXPECT_EQ(0, m.index_from_elem(QModelIndex(), c).column());
    // Only the model's own element pointer finds a row.
    EXPECT_FALSE(m.index_from_elem(QModelIndex(), l->phead->pnext->pnext).isValid());
    EXPECT_FALSE(m.index_from_elem(QModelIndex(), nullptr).isValid());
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

// A parent with the sort slot that the model's signal reaches.
class SortingParent : public QObject {
    Q_OBJECT
public:
    std::vector<std::pair<int, int>> calls;
public Q_SLOTS:
    void sort(int column, Qt::SortOrder order) { calls.emplace_back(column, int(order)); }
};

TEST(TreeModel, SortIsHandedToTheParent) {
    SortingParent parent;
    List l = names({"b", "a"});
    auto* m = new yb_gTreeModel(&parent, l.get(), kProps, kHeaders);
    m->sort(1, Qt::DescendingOrder);
    ASSERT_EQ(1u, parent.calls.size());
    EXPECT_EQ(std::make_pair(1, 1), parent.calls[0]);
    EXPECT_EQ(V({"b", "a"}), column(*m));  // the model itself sorts nothing

    // A parent without the slot: the request goes nowhere.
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
