// The date-window proxy over a tree model whose first column shows a date property, and the
// list view's item delegate.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <memory>
#include <string>
#include <vector>

#include "modeltest.h"
#include "yb_gItemDelegate.h"
#include "yb_gProxyModelWD.h"
#include "yb_gTreeModel.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

using List = yb_list_ptr;

// One row per key, its date in column 0 and its position in column 1.
struct Dated {
    // Fills a list with one element per key, builds the tree model from it and puts the proxy on
    // top. The checker is attached last here, so it sees the proxy with its source already set.
    explicit Dated(const std::vector<const char*>& keys, int mode) {
        List l(yb_list_newlist());
        int n = 0;
        for (const char* k : keys) {
            yb_elem* e = yb_list_addelem(l.get(), nullptr);
            yb_list_addprop(e, "DATE", k);
            // N is the source row, counted from 0. It still tells which row is meant once the
            // proxy has renumbered the rows it shows.
            yb_list_addprop(e, "N", std::to_string(n++).c_str());
        }
        model = std::make_unique<yb_gTreeModel>(nullptr, l.get(), QStringList{"DATE", "N"},
                                                QStringList{"Date", "N"});
        proxy = std::make_unique<yb_gProxyModelWD>(nullptr, mode);
        proxy->setSourceModel(model.get());
        checker = std::make_unique<gt::ModelChecker>(proxy.get());
    }
    // 1 or 0 per source row: whether the proxy shows it.
    std::vector<int> shown() const {
        std::vector<int> out;
        // mapFromSource gives an invalid index for a row the filter dropped, so the result has one
        // entry per source row, in source order.
        for (int r = 0; r < model->rowCount(); ++r)
            out.push_back(proxy->mapFromSource(model->index(r, 0)).isValid() ? 1 : 0);
        return out;
    }
    // Members are destroyed in reverse order: the checker goes before the proxy it watches, and
    // the proxy before its source model.
    std::unique_ptr<yb_gTreeModel> model;
    std::unique_ptr<yb_gProxyModelWD> proxy;
    std::unique_ptr<gt::ModelChecker> checker;
};

// Both bounds are exclusive when used as a window: 2009-03-01 and 2009-03-10 are dropped,
// 2009-03-02 and 2009-03-09 stay.
const QDate kFirst(2009, 3, 1);
const QDate kTenth(2009, 3, 10);

// A null QDate in min or max stands for no bound on that side. expected has to hold one entry for
// each key, in the same order.
struct WindowCase {
    const char* what;
    int mode;
    QDate min, max;
    const char* pattern;  // the base class's filter, or null
    std::vector<const char*> keys;
    std::vector<int> expected;
};

TEST(ProxyModelWD, DateWindowAndBaseFilter) {
    // Modes 2 and 6 filter by date and ignore the pattern; 0, 3 and 17 leave the choice to the
    // base filter and ignore the bounds. A text that is no date counts as earlier than every date:
    // "soon" fails a lower bound but passes an upper one. A time after the date does no harm, as
    // "2009-03-09 12:00" shows. In "mode 3 pattern", "03-0" is found in 2009-03-01 and not in
    // 2009-03-10.
    const WindowCase cases[] = {
        {"window", 2, kFirst, kTenth, nullptr,
         {"2009-03-01", "2009-03-10", "2009-03-02", "2009-03-09 12:00", "", "20090305", "soon"},
         {0, 0, 1, 1, 0, 0, 0}},
        {"upper bound only", 2, QDate(), kTenth, nullptr,
         {"", "soon", "2009-03-10", "2009-03-09", "1970-01-01"}, {1, 1, 0, 1, 1}},
        {"lower bound only", 6, kFirst, QDate(), nullptr, {"", "2009-03-01", "2030-12-31"}, {0, 0, 1}},
        {"no bounds, pattern ignored", 2, QDate(), QDate(), "zzz", {"", "x", "2009-03-05"}, {1, 1, 1}},
        {"mode 0", 0, kFirst, kTenth, nullptr, {"", "2009-03-01", "soon"}, {1, 1, 1}},
        {"mode 3", 3, kFirst, kTenth, nullptr, {"", "2009-03-01", "soon"}, {1, 1, 1}},
        {"mode 17", 17, kFirst, kTenth, nullptr, {"", "2009-03-01", "soon"}, {1, 1, 1}},
        {"mode 3 pattern", 3, kFirst, kTenth, "03-0", {"", "2009-03-01", "2009-03-10"}, {0, 1, 0}},
        {"mode 17 pattern", 17, QDate(), QDate(), "soon", {"", "soon", "later"}, {0, 1, 0}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Dated serves for its model here; the mode 0 proxy it makes is replaced by one of the
        // mode under test.
        Dated d(c.keys, 0);
        d.proxy = std::make_unique<yb_gProxyModelWD>(nullptr, c.mode);
        d.checker = std::make_unique<gt::ModelChecker>(d.proxy.get());
        d.proxy->set_min_date(c.min);
        d.proxy->set_max_date(c.max);
        if (c.pattern) d.proxy->setFilterFixedString(c.pattern);
        // The source is set last, so the rows are filtered with the bounds and pattern already in
        // place and no refresh_filter is needed.
        d.proxy->setSourceModel(d.model.get());
        EXPECT_EQ(c.expected, d.shown());
    }
}

TEST(ProxyModelWD, BoundsApplyOnlyWhenFilteredAgain) {
    Dated d({"2009-03-01", "2009-03-05", "2009-03-20"}, 2);
    EXPECT_EQ(std::vector<int>({1, 1, 1}), d.shown());
    d.proxy->set_min_date(kFirst);
    d.proxy->set_max_date(kTenth);
    // The setters only store the bounds; the rows shown stay as they were until refresh_filter.
    EXPECT_EQ(std::vector<int>({1, 1, 1}), d.shown());
    d.proxy->refresh_filter();
    EXPECT_EQ(std::vector<int>({0, 1, 0}), d.shown());
    EXPECT_EQ(1, d.proxy->rowCount());
    // The proxy's row 0 is source row 1, the only date strictly between the bounds, so its N reads
    // 1.
    EXPECT_EQ("1", d.proxy->index(0, 1).data().toString().toStdString());

    EXPECT_TRUE(d.proxy->dateInRange(QDate(2009, 3, 2)));
    EXPECT_FALSE(d.proxy->dateInRange(QDate()));
    // The upper bound is still set. A null date passes it, as only the lower bound turned it away.
    d.proxy->set_min_date(QDate());
    EXPECT_TRUE(d.proxy->dateInRange(QDate()));
}

TEST(ItemDelegate, NamedAfterItsParentAndPaintsAsTheBase) {
    QObject page;
    page.setObjectName("page_list");
    auto* named = new yb_gItemDelegate(&page, "pid_delegate");
    EXPECT_EQ("page_list_pid_delegate", named->objectName().toStdString());
    EXPECT_EQ(&page, named->parent());
    yb_gItemDelegate alone(nullptr, "pid_delegate");
    EXPECT_EQ("pid_delegate", alone.objectName().toStdString());

    // Both delegates paint a cell to the same pixels as Qt's own.
    List l(yb_list_newlist());
    yb_list_addprop(yb_list_addelem(l.get(), nullptr), "CPNT_NAME", "cell");
    yb_gTreeModel m(nullptr, l.get(), {"CPNT_NAME"}, {"Name"});
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 80, 20);
    option.font = m.font;
    // Paints the same cell with the same option onto a fresh image, so two results can differ only
    // through the delegate.
    auto draw = [&](const QItemDelegate& d) {
        QImage img(80, 20, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels; without the fill the comparison would depend on
        // whatever was in memory.
        img.fill(Qt::white);
        QPainter p(&img);
        d.paint(&p, option, m.index(0, 0));
        return img;
    };
    QItemDelegate plain;
    const QImage want = draw(plain);
    EXPECT_EQ(want, draw(*named));
    // The cell really drew something: a blank image of the same background differs.
    QImage blank(80, 20, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    EXPECT_NE(want, blank);
}

}  // namespace
