// Click latency of the windows at the size of a real home, each beside its baseline (the same
// work done the former way, in the same run), on the offscreen platform:
//   End in a list of 10,000 files          rows of one height      vs  each row measured
//   2,000 album rows marked sent           one change, one current vs  a current row per row
//   Add over 100,000 rows, 2 ticked        the ticked rows         vs  (no baseline)
//   status of 1,000 restore rows           quiet look, pictures    vs  logged look, picture
//     (what a column sized to its contents   read once                 decoded per row
//     measures when End shows the rows)
//   a real folder of 10,000 files listed   one insertion, the      vs  a cell at a time, each
//     by the file browser, the log at the  listing's elements,         announced; copies; the
//     program's level                      rows shown measured         listing logged entry by
//                                                                      entry; 1,000 rows measured
//   the restore browser's first End in     rows of one height, the vs  each row measured, the
//     10,000 rows, the log at the          rows shown measured         sized columns over 1,000
//     program's level                                                  rows
// Target: every click answered within 200 ms. Each figure is the best of a few runs.
#include <QApplication>
#include <QImage>
#include <QCoreApplication>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testsupport.h"
#include "dv_scan.h"
#include "yb_gGBdb.h"
#include "yb_gGBfs.h"
#include "yb_gStandardItem.h"
#include "yb_file.h"
#include "yb_gFile.h"
#include "yb_gImage.h"
#include "yb_gTreeModel.h"
#include "yb_gTreeModelDB.h"
#include "yb_gViewList.h"
#include "yb_list.h"
#include "yb_log.h"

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

// The folder's rows as the file browser's listing makes them: the type and size texts added.
void annotate(yb_list* content) {
    for (yb_elem* e = content->phead; e; e = e->pnext) {
        const char* type = yb_list_getprop(e, "CPNT_TYPE");
        const bool folder = type && !strcmp(type, "D");
        yb_list_modprop(e, "TYPE_STR", folder ? "File folder" : " File");
        const char* size = yb_list_getprop(e, "CPNT_SIZE");
        if (!folder && size)
            yb_list_modprop(e, "SIZE_STR",
                            yb_gFile::size2string(atoll(size)).toUtf8().constData());
    }
}

// The listing the former way: the whole listing written to the log entry by entry and
// property by property, a copy of each element for its row, the rows put in one cell at a
// time (Qt announces each cell as a change of the layout and of its data). The file layer's
// own former lines (a stat, a name read) are not replayed: the figure is low.
void list_the_former_way(yb_gGBfs& browser, const QModelIndex& folder, const char* path) {
    yb_list* content = get_dir_content(path, nullptr, 0, 0);
    if (!content) return;
    yb_list_display(content, "get_dir_content", 0);
    annotate(content);
    yb_gTreeModel* m = browser.get_model();
    m->remove_child_list(folder, 0, m->rowCount(folder));
    QStandardItem* parent = m->itemFromIndex(folder);
    int r = 0;
    for (yb_elem* e = content->phead; e; e = e->pnext, ++r) {
        yb_elem* copy = yb_list_newelem();
        yb_list_copy_elem2elem(copy, e);
        for (int c = 0; c < m->columnCount(); ++c) {
            auto* item = new yb_gStandardItem(m, c == 0);
            item->setData(QVariant::fromValue(static_cast<void*>(copy)), YB_ROLE_ELEM);
            parent->setChild(r, c, item);
        }
    }
    yb_list_del(content);
    browser.pvl_gb->set_root_index(folder);
}

// The browser's one root folder: "big" in dir.
void root_folder(yb_gGBfs& browser, const char* dir) {
    yb_list* roots = yb_list_newlist();
    yb_elem* e = yb_list_addelem(roots, nullptr);
    yb_list_addprop(e, "CPNT_NAME", "big");
    yb_list_addprop(e, "CPNT_DISP", "big");
    yb_list_addprop(e, "CPNT_DIR", dir);
    yb_list_addprop(e, "CPNT_TYPE", "D");
    browser.set_root_folders(roots, nullptr);
    yb_list_del(roots);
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
                                "sent, Add over 100,000 rows, the status of 1,000 restore rows, "
                                "a real folder of 10,000 files listed, the restore browser's "
                                "first End in 10,000 rows), each beside the former way.");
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

    // The two last figures with the log written as the program writes it (level 8).
    kt::TempDir logs;
    kt::mkdirs(logs / "log");
    yb_log_init(logs.path().c_str(), "bench_clicks", 8, 1);

    // A real folder of 10,000 files listed by the file browser as the backup pages make it
    // (name, size and type, the last two sized to their contents, boxes to tick), as a double
    // click on the folder's row lists it.
    {
        kt::TempDir tmp;
        const std::string big = tmp / "big";
        kt::mkdirs(big);
        for (int i = 0; i < 10000; ++i)
            kt::write_file(big + "/photo" + std::to_string(i) + ".jpg", "x");
        QWidget page;
        page.resize(800, 600);
        yb_gGBfs browser(
            &page, QStringLiteral("b"),
            {QStringLiteral("CPNT_DISP"), QStringLiteral("SIZE_STR"), QStringLiteral("TYPE_STR")},
            {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type")},
            [](const char* path) { return get_dir_content(path, nullptr, 0, 0); }, true);
        browser.setGeometry(0, 0, 800, 600);
        browser.set_resize_mode(
            {QHeaderView::Stretch, QHeaderView::ResizeToContents, QHeaderView::ResizeToContents});
        browser.checkable = 1;
        root_folder(browser, tmp.path().c_str());
        page.show();
        QCoreApplication::processEvents();
        yb_gTreeModel* m = browser.get_model();
        const QPersistentModelIndex folder(m->index(0, 0));
        auto precision = [&](int rows) {
            return [&browser, rows] {
                browser.display_root_folders();
                browser.pvl_gb->header()->setResizeContentsPrecision(rows);
            };
        };
        const double baseline = best_ms(precision(1000), [&] {
            list_the_former_way(browser, folder, big.c_str());
        });
        const double now = best_ms(precision(0), [&] {
            browser.set_current_folder(folder, m->elem_from_index(folder), 1, 1);
        });
        print("10,000 files of a folder listed", now, baseline);
    }

    // The restore browser's first End in a folder of 10,000 saved files (name, status, size
    // and type, the status and the size sized to their contents), the files gone from the
    // machine.
    {
        QWidget page;
        page.resize(800, 600);
        yb_gGBdb browser(&page, QStringLiteral("rb"),
                         {QStringLiteral("CPNT_DISP"), QStringLiteral("CPNT_STATUS"),
                          QStringLiteral("SIZE_STR"), QStringLiteral("TYPE_STR")},
                         {QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Size"),
                          QStringLiteral("Type")});
        browser.setGeometry(0, 0, 800, 600);
        browser.set_resize_mode({QHeaderView::Stretch, QHeaderView::ResizeToContents,
                                 QHeaderView::ResizeToContents, QHeaderView::Stretch});
        root_folder(browser, "/nowhere-kelno-bench");
        page.show();
        QCoreApplication::processEvents();
        yb_gTreeModel* m = browser.get_model();
        const QPersistentModelIndex folder(m->index(0, 0));
        yb_list* saved = files(10000, "/nowhere-kelno-bench/big");
        for (yb_elem* s = saved->phead; s; s = s->pnext) {
            yb_list_addprop(s, "CPNT_DISP", yb_list_getprop(s, "CPNT_NAME"));
            yb_list_addprop(s, "CPNT_SIZE", "4000");
            yb_list_addprop(s, "MODTIME", "1000");
        }
        annotate(saved);
        QAbstractItemView* view = browser.pvl_gb;
        auto first_end = [&](bool uniform, int rows) {
            return best_ms(
                [&] {
                    browser.pvl_gb->setUniformRowHeights(uniform);
                    browser.pvl_gb->header()->setResizeContentsPrecision(rows);
                    m->set_child_list(folder, saved);
                    browser.pvl_gb->set_root_index(folder);
                    view->setFocus();
                },
                [&] { QTest::keyClick(view, Qt::Key_End); });
        };
        const double baseline = first_end(false, 1000);
        print("restore browser: first End, 10,000 rows", first_end(true, 0), baseline);
        yb_list_del(saved);
    }
    yb_log_setlevel(0);
    return 0;
}
