// The album image browser: the availability of the shown file (on the machine, partly there
// with its percentage, each case of not being there, in English and in French), the download
// link through the page, the panel from the buffered copy, the reports of views not shown and
// the bound of the buffer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QTranslator>

#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "guitest.h"
#include "testsupport.h"
#include "yb_gBold.h"
#include "yb_gEvent.h"
#include "yb_gGBiv.h"
#include "yb_gGenericObject.h"
#include "yb_gLabel.h"
#include "yb_gProgressBar.h"
#include "yb_gTreeModelIV.h"
#include "yb_gViewIcon.h"
#include "yb_gViewList.h"
#include "yb_list.h"

namespace {

using Props = std::vector<std::pair<const char*, std::string>>;

const QStringList kProps{"CPNT_NAME", "SIZE_STR", "TYPE_STR"};
const QStringList kHeads{"Name", "Size", "Type"};

// The album page as the browser sees it: records the GUI events that reach it; the link
// "download" marks the current file requested and has the browser show it again.
class Page : public QWidget {
public:
    std::vector<std::pair<int, QObject*>> events;
    std::vector<QString> links;
    yb_gGBiv* browser = nullptr;
    bool event(QEvent* e) override {
        if (e->type() != YB_GEVENT_TYPE) return QWidget::event(e);
        auto* ev = static_cast<yb_gEvent*>(e);
        events.push_back({ev->code, ev->sender});
        if (ev->code == LABEL_LCK) {
            auto* arg = qobject_cast<yb_gGenericObject*>(ev->argument);
            links.push_back(arg ? arg->string : QString());
            if (arg && arg->string == QLatin1String("download") && ev->sender == browser) {
                yb_list_modprop(browser->get_current_elem(), "DOWNLOADING", "1");
                browser->mf_real_display_image();
            }
        }
        ev->accept();
        return true;
    }
};

class AlbumBrowser : public testing::Test {
protected:
    AlbumBrowser() {
        kt::mkdirs(dir / "album");
        kt::mkdirs(dir / "old");
        browser = std::make_unique<yb_gGBiv>(&page, "gb", kProps, kHeads);
        page.browser = browser.get();
    }
    ~AlbumBrowser() override { browser.reset(); }
    Props row(const std::string& name, Props more = {}) {
        Props p{{"CPNT_TYPE", "F"}, {"CPNT_NAME", name}, {"CPNT_DIR", dir / "album"}};
        p.insert(p.end(), more.begin(), more.end());
        return p;
    }
    // Adds the row to the views, makes it current and shows it as a new current row does.
    yb_elem* show(const Props& props) {
        yb_list* l = yb_list_newlist();
        yb_elem* e = yb_list_addelem(l, nullptr);
        for (const auto& [n, v] : props) yb_list_addprop(e, n, v.c_str());
        QModelIndex at;
        EXPECT_TRUE(browser->update(-1, l, e, &at));
        yb_list_del(l);
        // The icon view draws the row before the user picks it.
        browser->get_model()->data(at, Qt::DecorationRole);
        browser->set_current_index(at);
        yb_elem* shown = browser->get_current_elem();
        EXPECT_TRUE(browser->mf_display_image(shown));
        return shown;
    }
    std::string status() { return browser->pl_status->text().toStdString(); }
    bool partial() { return browser->status_stack->currentWidget() == browser->progress_page; }
    kt::TempDir dir;
    Page page;
    std::unique_ptr<yb_gGBiv> browser;
};

TEST_F(AlbumBrowser, BuiltWithItsPanelAndModels) {
    EXPECT_EQ(browser->pvi_gb, browser->get_current_view());
    EXPECT_EQ(browser->view_model, browser->get_model());
    EXPECT_EQ(static_cast<yb_gTreeModel*>(browser->view_model), browser->model);
    EXPECT_EQ(static_cast<yb_gTreeModelFS*>(browser->view_model), browser->fs_model);
    for (QWidget* hidden : {static_cast<QWidget*>(browser->pl_location), static_cast<QWidget*>(browser->pl_folder),
                            static_cast<QWidget*>(browser->pl_thestatus), static_cast<QWidget*>(browser->modtime_label)})
        EXPECT_FALSE(hidden->isVisibleTo(&page)) << hidden->objectName().toStdString();
    EXPECT_FALSE(browser->pl_thestatus->isEnabled());
    EXPECT_EQ("status:", browser->pl_thestatus->text().toStdString());
    EXPECT_EQ(browser->pl_status, browser->status_stack->currentWidget());
    const QPixmap folder = browser->pl_folder->pixmap();
    ASSERT_FALSE(folder.isNull());
    EXPECT_LE(folder.width(), 15);
    EXPECT_LE(folder.height(), 15);
    EXPECT_EQ(0, browser->ppr_p_status->minimum());
    EXPECT_EQ(100, browser->ppr_p_status->maximum());
    EXPECT_EQ(100, browser->ppr_p_status->maximumWidth());
    EXPECT_LE(browser->ppr_p_status->maximumHeight(), 15);
    EXPECT_EQ(8, browser->pl_thestatus->font().pointSize());
    EXPECT_EQ(9, browser->pl_status->font().pointSize());
    EXPECT_EQ(Qt::PlainText, browser->pl_location->textFormat());
    EXPECT_EQ(Qt::PlainText, browser->pl_p_status->textFormat());
    // The buffer: album rows with their pictures at the size of the browser's construction.
    auto* buffer = qobject_cast<yb_gTreeModelIV*>(browser->buffer_model);
    ASSERT_NE(nullptr, buffer);
    EXPECT_TRUE(buffer->display_image);
    EXPECT_EQ(QSize(100, 80), buffer->image_size);
    EXPECT_TRUE(buffer->icon_mode);
    EXPECT_EQ(browser.get(), buffer->parent());

    // Both models go with the browser, the views having let go of the shown one first.
    QPointer<QObject> shown(browser->view_model), buffered(browser->buffer_model);
    browser.reset();
    EXPECT_TRUE(shown.isNull());
    EXPECT_TRUE(buffered.isNull());
}

TEST_F(AlbumBrowser, PartOfTheFileOnTheMachine) {
    // A sparse file of 40 MiB for a shared file of 100 MiB: 40, computed past 32 bits.
    const std::string big = dir / "album/big.jpg";
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, 40LL << 20));
    close(fd);
    show(row("big.jpg", {{"SHAREFILE_FILESIZE", std::to_string(100LL << 20)}, {"CPNT_SIZE", "104857600"}}));
    EXPECT_TRUE(partial());
    EXPECT_EQ("Partially downloaded", browser->pl_p_status->text().toStdString());
    EXPECT_EQ(40, browser->ppr_p_status->value());
    EXPECT_TRUE(browser->pl_thestatus->isVisibleTo(&page));
    EXPECT_EQ("100 Mo", browser->size_label->text().toStdString());

    // Whole, or no full size to compare with: no progress page.
    kt::write_file(dir / "album/a.jpg", "12345");
    for (const char* full : std::initializer_list<const char*>{"5", "4", "abc", nullptr}) {
        SCOPED_TRACE(full ? full : "none");
        Props extra;
        if (full) extra.push_back({"SHAREFILE_FILESIZE", full});
        show(row("a.jpg", extra));
        EXPECT_FALSE(partial());
        EXPECT_EQ("This file is on your machine", status());
    }
}

TEST_F(AlbumBrowser, OldVersionFolder) {
    kt::write_file(dir / "old/b.jpg", "123");
    show(row("b.jpg", {{"CPNT_DIR_OLD_VERSION", dir / "old"}, {"SHAREFILE_FILESIZE", "6"}}));
    EXPECT_TRUE(partial());
    EXPECT_EQ(50, browser->ppr_p_status->value());
    // The location is the row's folder: the album model, having found the file under the old
    // folder when it drew the row, made the row name that folder.
    EXPECT_EQ(dir / "old", yb_list_getprop(browser->get_current_elem(), "CPNT_DIR"));
    EXPECT_EQ(dir / "old", browser->pl_location->text().toStdString());
    browser->mf_real_display_image();
    EXPECT_EQ(dir / "old", browser->pl_location->text().toStdString());
    EXPECT_TRUE(browser->pl_location->isVisibleTo(&page));
    EXPECT_TRUE(browser->pl_folder->isVisibleTo(&page));
}

TEST_F(AlbumBrowser, ALongFolderIsShortenedInItsMiddle) {
    const std::string deep = dir / (std::string(60, 'd') + "/" + std::string(60, 'e') + "/album");
    kt::write_file(deep + "/c.jpg", "123");
    show({{"CPNT_TYPE", "F"}, {"CPNT_NAME", "c.jpg"}, {"CPNT_DIR", deep}});
    const QString shown = browser->pl_location->text();
    EXPECT_LE(browser->pl_location->fontMetrics().horizontalAdvance(shown),
              browser->pl_location->maximumWidth());
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(dir.path()))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/album"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(deep, browser->pl_location->toolTip().toStdString()) << "the whole folder in the tip";
}

TEST_F(AlbumBrowser, NotOnTheMachineInEnglishAndFrench) {
    const struct {
        Props props;
        const char* english;
        const char* french;
    } cases[] = {
        {{{"SHARE_SD", ""}, {"ALBUMMGT_AUTOSYNC", "1"}}, "File download is programmed.",
         "Le téléchargement du fichier est programmé."},
        {{{"SHARE_ID", "4"}}, "File download is programmed.", "Le téléchargement du fichier est programmé."},
        {{{"DOWNLOADING", "1"}}, "Subscribe to this album to get all the files.",
         "Inscrivez vous à cet album pour recevoir tous les fichiers."},
        {{{"ALBUMMGT_ID", "3"}, {"ALBUMMGT_AUTOSYNC", "1"}, {"DOWNLOADING", "1"}},
         "This file is not available on your machine.", "Ce fichier n'est pas disponible sur votre machine."},
        {{{"ALBUMMGT_ID", "3"}}, "<a href=\"download\">Click here to get the file</a></p>",
         "<a href=\"download\">Cliquer ici pour récupérer ce fichier</a></p>"},
        {{{"ALBUMMGT_ID", "3"}, {"DOWNLOADING", ""}}, "File download is programmed.",
         "Le téléchargement du fichier est programmé."},
    };
    auto check = [&](bool french) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.english);
            show(row("gone.jpg", c.props));
            EXPECT_FALSE(partial());
            EXPECT_EQ(french ? c.french : c.english, status());
        }
    };
    check(false);
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral("gui_fr"), QStringLiteral(":/translations/")));
    QCoreApplication::installTranslator(&translator);
    check(true);
    kt::write_file(dir / "album/here.jpg", "1");
    show(row("here.jpg", {{"SHAREFILE_FILESIZE", "2"}}));
    EXPECT_EQ("Ce fichier est sur votre machine", status());
    EXPECT_EQ("Partiellement téléchargé", browser->pl_p_status->text().toStdString());
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(AlbumBrowser, DownloadLinkThroughThePage) {
    show(row("gone.jpg", {{"ALBUMMGT_ID", "3"}}));
    ASSERT_EQ(Qt::RichText, browser->pl_status->textFormat());
    Q_EMIT browser->pl_status->linkActivated(QStringLiteral("download"));
    ASSERT_EQ(1u, page.links.size());
    EXPECT_EQ("download", page.links[0].toStdString());
    EXPECT_EQ(LABEL_LCK, page.events.back().first);
    EXPECT_EQ(browser.get(), page.events.back().second);
    EXPECT_EQ("File download is programmed.", status());
}

TEST_F(AlbumBrowser, PanelFromTheBufferedCopy) {
    kt::write_file(dir / "album/c.jpg", "1");
    yb_elem* shown = show(row("c.jpg", {{"CPNT_SIZE", "0"}, {"SHARE_SD", ""}}));
    EXPECT_EQ("c.jpg", browser->filename_label->text().toStdString());
    EXPECT_FALSE(browser->size_label->isVisibleTo(&page));
    EXPECT_EQ("This file is on your machine", status());
    // Plain text: a name with markup shows as it is.
    EXPECT_EQ(Qt::PlainText, browser->pl_location->textFormat());

    // The row changes after it was shown: name, size and location stay those buffered, the
    // status follows the row.
    yb_list_modprop(shown, "CPNT_NAME", "gone.jpg");
    yb_list_modprop(shown, "CPNT_SIZE", "2048");
    ASSERT_TRUE(browser->mf_real_display_image());
    EXPECT_EQ("c.jpg", browser->filename_label->text().toStdString());
    EXPECT_FALSE(browser->size_label->isVisibleTo(&page));
    EXPECT_EQ("File download is programmed.", status());

    // The buffered copy without its folder: no location, no folder icon.
    yb_elem* buffered = browser->buffer_model->elem_from_index(browser->current_image);
    ASSERT_NE(nullptr, buffered);
    ASSERT_TRUE(yb_list_delprop(buffered, "CPNT_DIR", nullptr));
    browser->mf_real_display_image();
    EXPECT_FALSE(browser->pl_location->isVisibleTo(&page));
    EXPECT_FALSE(browser->pl_folder->isVisibleTo(&page));
}

TEST_F(AlbumBrowser, ReportOfAViewNotShownStopsHere) {
    show(row("gone.jpg"));
    ASSERT_EQ(browser->pvi_gb, browser->get_current_view());
    const size_t before = page.events.size();
    yb_gGenericObject arg(browser->get_current_elem());
    yb_gEvent ev(YB_GEVENT_GUI, browser->pvl_gb, &arg, VIEWLIST_VC);
    ev.setAccepted(false);
    EXPECT_TRUE(QCoreApplication::sendEvent(browser.get(), &ev));
    EXPECT_TRUE(ev.isAccepted());
    EXPECT_EQ(before, page.events.size());
}

TEST_F(AlbumBrowser, BufferHoldsAtMost101Files) {
    for (int i = 0; i < 102; ++i) show(row("f" + std::to_string(i) + ".jpg"));
    EXPECT_EQ(101, browser->buffer_paths->size());
    EXPECT_EQ(101, browser->buffer_model->rowCount());
    EXPECT_EQ(dir / "album/f1.jpg", browser->buffer_paths->first().toStdString());
    EXPECT_EQ("f101.jpg", browser->filename_label->text().toStdString());
}

}  // namespace
