// Click latency of the windows at the size of a real home, each beside its baseline (the same
// work done the former way, in the same run), on the offscreen platform:
//   End in a list of 10,000 files          rows of one height      vs  each row measured
//   2,000 album rows marked sent           one change, one current vs  a current row per row
//   Add over 100,000 rows, 2 ticked        the ticked rows         vs  (no baseline)
//   status of 1,000 restore rows           quiet look, pictures    vs  logged look, picture
//     (what a column sized to its contents   read once                 decoded per row
//     measures when End shows the rows)
// Target: every click answered within 200 ms. Each figure is the best of a few runs.
#include <QApplication>
#include <QImage>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testsupport.h"
#include "yb_gGBfs.h"
#include "yb_file.h"
#include "yb_gImage.h"
#include "yb_gTreeModel.h"
#include "yb_gTreeModelDB.h"
#include "yb_gViewList.h"
#include "yb_list.h"

namespace {

constexpr int kRuns = 3;

double best_ms(const std::function<void()>& prepare, const std::function<void()>& click) {
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        QCoreApplication::processEvents();
        const auto t0 = std::chrono::steady_clock::now();
        click();
        QCoreApplication::processEvents();
        const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
    }
    return best;
}

yb_list* files(int n, const char* dir) {
    yb_list* l = yb_list_newlist();
    for (int i = 0; i < n; ++i) {
        yb_elem* e = yb_list_addelem(l, nullptr);
        const std::string name = "photo" + std::to_string(i) + ".jpg";
        yb_list_addprop(e, "CPNT_NAME", name.c_str());
        yb_list_addprop(e, "CPNT_DIR", dir);
        yb_list_addprop(e, "CPNT_TYPE", "F");
        yb_list_addprop(e, "SENT", "0");
    }
    return l;
}

void print(const char* what, double ms, double baseline) {
    if (baseline < 0)
        printf("%-40s %9.1f ms   %-22s %s\n", what, ms, "", ms <= 200 ? "ok" : "SLOW");
    else
        printf("%-40s %9.1f ms   baseline %9.1f ms   %s\n", what, ms, baseline,
               ms <= 200 ? "ok" : "SLOW");
}

}  // namespace

int main(int argc, char** argv) {
    if (int rc = kt::bench_args(argc, argv,
                                "Prints the time of three clicks of the windows at the size of a "
                                "real home (10,000 rows listed then End, 2,000 album rows marked "
                                "sent, Add over 100,000 rows, the status of 1,000 restore rows), "
                                "each beside the former way.");
        rc >= 0)
        return rc;
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QStringList props{QStringLiteral("CPNT_NAME"), QStringLiteral("SENT")};
    const QStringList heads{QStringLiteral("Name"), QStringLiteral("Sent")};

    // End in a folder of 10,000 files.
    {
        QWidget page;
        page.resize(500, 400);
        auto* view = new yb_gViewList(&page, QStringLiteral("v"), props, heads, 0);
        view->setGeometry(0, 0, 500, 400);
        yb_list* l = files(10000, "/home/ann/big");
        view->update(l, nullptr, nullptr);
        yb_list_del(l);
        page.show();
        view->setFocus();
        // Each row's measure costs what its cells cost (the restore browser's status picture
        // looks at the local file): the figure counts the measures too.
        struct Counting : QStyledItemDelegate {
            using QStyledItemDelegate::QStyledItemDelegate;
            QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
                ++measured;
                return QStyledItemDelegate::sizeHint(o, i);
            }
            mutable int measured = 0;
        };
        auto* counting = new Counting(view);
        view->setItemDelegate(counting);
        int measures = 0;
        auto end_of = [&](bool uniform) {
            const double ms = best_ms(
                [&] {
                    view->setUniformRowHeights(uniform);
                    view->scrollToTop();
                    QCoreApplication::processEvents();
                    counting->measured = 0;
                },
                [&] {
                    // The folder listed again, then End at once: the rows are laid out.
                    yb_list* again = files(10000, "/home/ann/big");
                    view->update(again, nullptr, nullptr);
                    yb_list_del(again);
                    QTest::keyClick(view, Qt::Key_End);
                });
            measures = counting->measured;
            return ms;
        };
        const double baseline = end_of(false);
        const int baseline_measures = measures;
        print("10,000 rows listed, then End", end_of(true), baseline);
        printf("%-40s %9d      baseline %9d\n", "  rows measured by End", measures, baseline_measures);
    }

    // 2,000 rows of an album pack marked sent, the sent column sized to its contents.
    {
        QWidget page;
        page.resize(500, 400);
        auto* view = new yb_gViewList(&page, QStringLiteral("v"), props, heads, 0);
        view->setGeometry(0, 0, 500, 400);
        view->set_resize_mode({QHeaderView::Stretch, QHeaderView::ResizeToContents});
        yb_list* l = files(2000, "/home/ann/album");
        view->update(l, nullptr, nullptr);
        yb_list_del(l);
        page.show();
        yb_gTreeModel* m = view->get_model();
        auto mark = [&](const char* value) {
            for (int r = 0; r < m->rowCount(); ++r)
                yb_list_modprop(m->elem_from_index(m->index(r, 0)), "SENT", value);
        };
        const double baseline = best_ms([&] { mark("0"); }, [&] {
            for (int r = 0; r < m->rowCount(); ++r) {
                yb_list_modprop(m->elem_from_index(m->index(r, 0)), "SENT", "1");
                Q_EMIT m->dataChanged(m->index(r, 1), m->index(r, 1));
                view->set_current_index(m->index(r, 0));
            }
        });
        const double one_pass = best_ms([&] { mark("0"); }, [&] {
            mark("1");
            Q_EMIT m->dataChanged(m->index(0, 1), m->index(m->rowCount() - 1, 1));
            view->set_current_index(m->index(m->rowCount() - 1, 0));
        });
        print("2,000 album rows marked sent", one_pass, baseline);
    }

    // Add over 100,000 rows (100 folders of 1,000 files), two of them ticked.
    {
        yb_gGBfs browser(nullptr, QStringLiteral("b"), props, heads, nullptr, true);
        yb_list* roots = yb_list_newlist();
        for (int d = 0; d < 100; ++d) {
            yb_elem* e = yb_list_addelem(roots, nullptr);
            const std::string name = "group" + std::to_string(d);
            yb_list_addprop(e, "CPNT_NAME", name.c_str());
            yb_list_addprop(e, "CPNT_DIR", "/home/ann/big");
            yb_list_addprop(e, "CPNT_TYPE", "D");
        }
        browser.set_root_folders(roots, nullptr);
        yb_list_del(roots);
        yb_gTreeModel* m = browser.get_model();
        for (int d = 0; d < 100; ++d) {
            const std::string dir = "/home/ann/big/group" + std::to_string(d);
            yb_list* l = files(1000, dir.c_str());
            browser.set_child_list(m->index(d, 0), l);
            yb_list_del(l);
        }
        browser.checkable = 1;
        browser.update_view(browser.pvl_gb);
        m->setData(m->index(3, 0, m->index(7, 0)), Qt::Checked, Qt::CheckStateRole);
        m->setData(m->index(9, 0), Qt::Checked, Qt::CheckStateRole);
        const double chosen = best_ms([] {}, [&] {
            yb_list* l = browser.get_chosen_list();
            if (l) yb_list_del(l);
        });
        print("Add over 100,000 rows, 2 ticked", chosen, -1);
    }
    // The restore browser's status column over 1,000 rows of files gone from the machine:
    // what the header measures to size the column when End lays out 10,000 rows.
    {
        yb_list* l = files(10000, "/nowhere-kelno-bench/big");
        for (yb_elem* e = l->phead; e; e = e->pnext) yb_list_addprop(e, "MODTIME", "1000");
        yb_gTreeModelDB model(nullptr, l, {QStringLiteral("CPNT_NAME"), QStringLiteral("STATUS")},
                              {QStringLiteral("Name"), QStringLiteral("Status")});
        yb_list_del(l);
        constexpr int kMeasured = 1000;
        const double quiet = best_ms([] {}, [&] {
            for (int r = 0; r < kMeasured; ++r)
                (void)model.data(model.index(r, 1), Qt::DecorationRole);
        });
        // The former way: a logged stat and the picture decoded for every row.
        const double baseline = best_ms([] {}, [&] {
            for (int r = 0; r < kMeasured; ++r) {
                const std::string path =
                    "/nowhere-kelno-bench/big/photo" + std::to_string(r) + ".jpg";
                struct stat st {};
                if (NTstat(path.c_str(), &st, 1) != 0)
                    (void)yb_gImage::reduced_image(
                        QStringLiteral(":/images/cpnt_status_unavailable.png"), 10, 10);
            }
        });
        print("status of 1,000 restore rows", quiet, baseline);
    }
    return 0;
}
