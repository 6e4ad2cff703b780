// The drive hook's steps on item views and file dialogs: selall, check and dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QListView>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>

#include <utility>
#include <vector>

#include "yb_gDriver.h"

namespace {

// Runs the steps to their end; the exit status of the run.
int drive(const QStringList& steps) {
    yb_gDriver::Options options;
    options.quit_when_done = true;
    yb_gDriver driver(steps, options, nullptr);
    driver.start();
    QApplication::exec();
    return yb_gDriver::exit_status(0);
}

// A list view "steps_view" over four rows, the even ones checkable.
struct Rows {
    QStandardItemModel model;
    QListView view;
    Rows() {
        view.setObjectName(QStringLiteral("steps_view"));
        for (int i = 0; i < 4; ++i) {
            auto* item = new QStandardItem(QStringLiteral("r%1").arg(i));
            item->setCheckable(i % 2 == 0);
            if (i == 0) item->appendRow(new QStandardItem(QStringLiteral("child")));
            model.appendRow(item);
        }
        model.item(0)->child(0)->setCheckable(true);
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.show();
    }
};

}  // namespace

// The driver runs once per program: one run drives everything.
TEST(DriverSteps, SelectAllCheckBoxesAndDialogs) {
    Rows rows;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The action that opens a modal folder dialog, as a page's button would; its answers.
    std::vector<std::pair<int, QString>> answers;
    auto* ask = new QAction(&rows.view);
    ask->setObjectName(QStringLiteral("steps_ask"));
    QObject::connect(ask, &QAction::triggered, [&answers] {
        QFileDialog dialog(nullptr, QStringLiteral("pick"), QDir::rootPath());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        // A dialog that nobody answers closes itself, so that the test cannot hang.
        QTimer::singleShot(10000, &dialog, &QDialog::reject);
        const int result = dialog.exec();
        const QStringList chosen = dialog.selectedFiles();
        answers.emplace_back(result, chosen.isEmpty() ? QString() : chosen.first());
    });
    EXPECT_EQ(drive({"selall:steps_view", "check:steps_view:2", "check:steps_view:0.0",
                     "check:steps_view:0.0", "dialog:" + dir.path(), "call:steps_ask:trigger",
                     "dialog:cancel", "call:steps_ask:trigger"}),
              0);
    EXPECT_EQ(rows.view.selectionModel()->selectedRows().size(), 4);
    EXPECT_EQ(rows.model.item(2)->checkState(), Qt::Checked);
    // A second click takes the tick away again.
    EXPECT_EQ(rows.model.item(0)->child(0)->checkState(), Qt::Unchecked);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].first, int(QDialog::Accepted));
    EXPECT_EQ(QDir(answers[0].second).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(answers[1].first, int(QDialog::Rejected));
}
