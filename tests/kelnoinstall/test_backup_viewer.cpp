// The image viewer panel of the "My backup" page in a real backup window: shown over the
// component list's current row, its First, Prev, Next and Last buttons walk the list's picture
// rows (passing over the others) and make the row they reach current; Close brings the page's
// panel back. The group daemon is a closed loopback port: the page's own requests end unanswered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "BWBrowsePage.h"
#include "group_scene.h"
#include "testsupport.h"
#include "yb_gBackupWPages.h"
#include "yb_gDorv.h"
#include "yb_gImageViewer.h"
#include "yb_gLabel.h"
#include "yb_gSelBox.h"
#include "yb_gToolButton.h"
#include "yb_gViewListFS.h"
#include "yb_list.h"

namespace {

std::string current_name(BWBrowsePage* page) {
    yb_elem* e = page->pvl_cpnts->get_current_elem();
    const char* n = e ? yb_list_getprop(e, "CPNT_NAME") : nullptr;
    return n ? n : "-";
}

}  // namespace

TEST(BackupViewerPanel, PlayerButtonsWalkThePictureRows) {
    yb_gDorv::set_grpd_hostid(3007);
    yb_gDorv::set_grpd_hostname("127.0.0.1");
    yb_gDorv::set_grpd_port(1);
    kt::TempDir t;
    const std::vector<std::string> names = {"n1.txt", "a.png", "n2.txt", "b.png", "c.jpg", "n3.txt"};
    yb_list* rows = yb_list_newlist();
    for (const std::string& n : names) {
        if (n.find(".txt") != std::string::npos) {
            kt::write_file(t / n, "not a picture");
        } else {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::blue);
            ASSERT_TRUE(image.save(QString::fromStdString(t / n)));
        }
        yb_elem* e = yb_list_addelem(rows, nullptr);
        yb_list_addprop(e, "CPNTNAME", (t / n).c_str());
        yb_list_addprop(e, "CPNT_DIR", t.path().c_str());
        yb_list_addprop(e, "CPNT_NAME", n.c_str());
        yb_list_addprop(e, "CPNT_TYPE", "F");
    }
    auto win = std::make_unique<yb_gBackupWPages>(nullptr, QStringLiteral("backup"), false);
    auto* page = win->findChild<BWBrowsePage*>();
    ASSERT_NE(page, nullptr);
    win->show();
    // The page's opening empties the list and asks for the backup: its answer (none) first.
    ASSERT_TRUE(group_scene_wait([&] { return page->tra_server_info && !page->pvl_cpnts->is_loading(); }));
    ASSERT_TRUE(page->pvl_cpnts->insert_list(-1, rows, nullptr, nullptr));
    yb_list_del(rows);
    QAbstractItemModel* model = page->pvl_cpnts->model();
    ASSERT_EQ(model->rowCount(), int(names.size()));
    // Every picture row's thumbnail loaded first, so that each step sees its final values.
    for (int r = 0; r < model->rowCount(); ++r) page->pvl_cpnts->force_loading_image(model->index(r, 0));
    ASSERT_TRUE(group_scene_wait([&] {
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex i = model->index(r, 0);
            if (page->pvl_cpnts->is_a_valid_image(i) && !page->pvl_cpnts->get_index_value(i, 2).canConvert<QImage>())
                return false;
        }
        return true;
    }));

    page->pvl_cpnts->set_current_index(model->index(1, 0));
    ASSERT_TRUE(page->display_viewer_panel());
    yb_gImageViewer* viewer = page->viewer_panel;
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(page->psb_selbox->central.data(), viewer);
    EXPECT_TRUE(viewer->isVisible());
    ASSERT_TRUE(group_scene_wait([&] { return viewer->pl_iz_filename->text().contains(QStringLiteral("a.png")); }));

    const struct {
        const char* button;
        const char* shown;
    } steps[] = {
        {"next", "b.png"},  {"next", "c.jpg"},  {"next", "c.jpg"},  {"first", "a.png"},
        {"prev", "a.png"},  {"last", "c.jpg"},  {"prev", "b.png"},  {"prev", "a.png"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.button) + " -> " + s.shown);
        const std::string b = s.button;
        yb_gToolButton* button = b == "next"    ? viewer->ptb_right
                                 : b == "prev"  ? viewer->ptb_left
                                 : b == "first" ? viewer->ptb_first
                                                : viewer->ptb_last;
        button->click();
        ASSERT_TRUE(group_scene_wait([&] {
            return current_name(page) == s.shown &&
                   viewer->pl_iz_filename->text().contains(QString::fromUtf8(s.shown));
        })) << current_name(page) << " " << viewer->pl_iz_filename->text().toStdString();
    }
    // Close: the page's own panel again.
    viewer->ptb_close->click();
    ASSERT_TRUE(group_scene_wait([&] { return page->psb_selbox->central.data() != viewer; }));
}
