// The album page's scan panel in a real backup window against the group role of a stand-in on
// loopback: the extension filter built from the file types, the scan of a new album's folder
// and the panel's buttons, the refusals that start no scan, Cancel during a long scan, and the
// synchronise mode that waits for the album's packs and scans once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "page_paths.h"
#include "BWMainPage.h"
#include "BrowserPage.h"
#include "SCPage.h"
#include "SMPage.h"
#include "group_scene.h"
#include "yb_gBackupWPages.h"
#include "yb_gCheckBox.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gLineEdit.h"
#include "yb_gSelBox.h"
#include "yb_gStatusBar.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"
#include "yb_gViewListFS.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "qtsupport.h"

using gt::settle;

namespace {

using Props = std::map<std::string, std::string>;
using Rows = std::vector<std::vector<std::pair<std::string, std::string>>>;

constexpr const char* kScanned = "You have successfully scanned album content";
constexpr const char* kScanFailed = "Kelno failed to scan album content";
constexpr const char* kNoScan = "Failed to scan current album";

// Ann (4242) on this machine's host 501.
class Scene : public GroupScene {
public:
    Scene() : GroupScene({{"ann@example.org", "4242", "secret", {}, "501"}}) {}
};

Scene& scene() { return group_scene<Scene>(); }

using List = yb_list_ptr;

// A list to hand to the page (repeated names allowed). The page keeps a copy, and a copy turns
// each property chain around: added in the given order, the page's copy holds that order.
List list_of(const Rows& rows) {
    List list(yb_list_newlist());
    for (const auto& r : rows) {
        yb_elem* e = yb_list_addelem(list.get(), nullptr);
        for (const auto& [name, value] : r) yb_list_addprop(e, name.c_str(), value.c_str());
    }
    return list;
}

void touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

void picture(const std::string& path, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
}

// The test folder: three pictures, a sound and a text file.
std::string media_folder(const std::string& path) {
    mkdir(path.c_str(), 0755);
    picture(path + "/a.jpg", 1600, 1200);
    picture(path + "/b.jpg", 1200, 1600);
    picture(path + "/c.png", 800, 800);
    kt::write_file(path + "/d.mp3", "ID3 not really a sound");
    kt::write_file(path + "/e.txt", "notes");
    return path;
}

// A tree of 20,000 empty pictures (20 folders of 1,000), made once per program.
const std::string& big_tree() {
    static const std::string root = [] {
        const std::string r = scene().root / "big";
        mkdir(r.c_str(), 0755);
        for (int d = 0; d < 20; ++d) {
            const std::string dir = r + "/d" + std::to_string(d);
            mkdir(dir.c_str(), 0755);
            for (int f = 0; f < 1000; ++f) touch(dir + "/f" + std::to_string(f) + ".jpg");
        }
        return r;
    }();
    return root;
}

// A backup window shown offscreen with its album page; the status bar's texts recorded.
struct Window {
    Window() {
        win = std::make_unique<yb_gBackupWPages>(nullptr, QStringLiteral("backup"), false);
        main = win->findChild<BWMainPage*>(QStringLiteral("backup_backupmain"));
        page = win->findChild<SMPage*>(QString::fromLatin1(page_path::modification));
        albums = win->findChild<SCPage*>(QString::fromLatin1(page_path::creation));
        QObject::connect(win->statusBar, &yb_gStatusBar::text_shown,
                         [this](const QString& text) { shown << text; });
        win->show();
    }
    // "My albums" until its lists have come, then "New album": the album page gets the
    // daemon's file types and extensions as the user's road gives them.
    bool new_album_from_albums_page() {
        albums->open_page(page_path::creation, nullptr, 1);
        settle();
        if (!group_scene_wait([&] { return albums->extension_list && albums->filetype_list; })) return false;
        if (!albums->newalbum()) return false;
        settle();
        return main->currentPage == page;
    }
    // A new album with lists of the test's own.
    bool new_album(yb_list* types, yb_list* exts) {
        if (!page->set_current_elem(nullptr)) return false;
        page->set_filetype_list(types);
        page->set_extension_list(exts);
        page->open_page(SMPage::kPath, nullptr, 1);
        settle();
        return main->currentPage == page;
    }
    // The name panel's name, "Next >", the folders as the browser hands them, "Next >".
    bool name_and_packs(const QString& name, const std::vector<std::string>& folders) {
        // Typed: a change by the user enables "Next >".
        QTest::keyClicks(page->ple_cn_name, name);
        settle();
        page->ptb_cn_save->click();
        settle();
        if (page->psb_selbox->central.data() != page->pvl_cpnts) return false;
        if (!page->browser_page() && !page->open_browser()) return false;
        yb_list* chosen = yb_list_newlist();
        for (const std::string& f : folders) {
            yb_elem* e = yb_list_addelem(chosen, nullptr);
            const size_t slash = f.rfind('/');
            yb_list_addprop(e, "CPNT_DIR", f.substr(0, slash).c_str());
            yb_list_addprop(e, "CPNT_NAME", f.substr(slash + 1).c_str());
            yb_list_addprop(e, "CPNT_TYPE", "D");
        }
        yb_gGenericObject value(chosen);
        page->gui_event(page->browser_page(), USER, &value);
        if (value.list) yb_list_del(value.list);
        settle();
        return yb_list_count(page->cpntpack_list()) == int(folders.size());
    }
    // An existing album of the scene as "My albums" hands it over.
    bool open_album(const std::string& id, bool synchronise, yb_list* types, yb_list* exts) {
        List l = list_of({{{"ALBUM_ID", id}, {"ALBUM_NAME", "Sea"}, {"ALBUM_ACTIVE", "1"},
                           {"ALBUM_AGROUP", "2"}, {"ALBUM_USERID", "4242"}}});
        if (!page->set_current_elem(l->phead)) return false;
        if (synchronise) page->set_synchronize_mode();
        page->set_filetype_list(types);
        page->set_extension_list(exts);
        page->open_page(SMPage::kPath, nullptr, 1);
        settle();
        return main->currentPage == page;
    }
    bool idle(int ms = 30000) {
        settle();
        return group_scene_wait([&] { return page->is_idle(); }, ms);
    }
    QStringList rows() {
        QStringList out;
        QAbstractItemModel* m = page->pvl_scan ? page->pvl_scan->model() : nullptr;
        for (int r = 0; m && r < m->rowCount(); ++r) out << m->index(r, 0).data().toString();
        out.sort();
        return out;
    }
    int count(const char* text) const { return int(shown.count(QString::fromLatin1(text))); }
    // "sync save cancel" as 1/0 each: the scan panel's buttons.
    std::string buttons() {
        std::string out;
        for (QWidget* b : {static_cast<QWidget*>(page->ptb_cs_synchronize), static_cast<QWidget*>(page->ptb_cs_save),
                           static_cast<QWidget*>(page->ptb_cs_cancel)})
            out += b && b->isEnabled() ? '1' : '0';
        return out;
    }
    QWidget* central() { return page->psb_selbox->central.data(); }

    std::unique_ptr<yb_gBackupWPages> win;
    BWMainPage* main = nullptr;
    SMPage* page = nullptr;
    SCPage* albums = nullptr;
    QStringList shown;
};

List default_types() {
    return list_of({{{"TYPENAME", "Audio"}, {"POWER", "0"}, {"FILETYPEID", "1"}},
                    {{"TYPENAME", "Video"}, {"POWER", "1"}, {"FILETYPEID", "2"}},
                    {{"TYPENAME", "Photo"}, {"POWER", "2"}, {"FILETYPEID", "3"}}});
}

List default_exts() {
    return list_of({{{"FILETYPEID", "1"}, {"EXT", "mp3"}, {"EXT", "wav"}},
                    {{"FILETYPEID", "2"}, {"EXT", "avi"}, {"EXT", "mpg"}},
                    {{"FILETYPEID", "3"}, {"EXT", "jpg"}, {"EXT", "jpeg"}, {"EXT", "png"}}});
}

}  // namespace

TEST(AlbumScan, ExtensionFilterFromTheFileTypes) {
    ASSERT_TRUE(scene().ready);
    const std::string e511a(511, 'a'), e511b(511, 'b'), e512(512, 'c');
    const struct {
        const char* title;
        Rows types;
        Rows exts;
        bool ok;
        std::string text;
    } kCases[] = {
        {"Audio, Video, Photo whatever the list's order; other properties and types left out",
         {{{"TYPENAME", "Photo"}, {"POWER", "2"}, {"FILETYPEID", "3"}},
          {{"TYPENAME", "Document"}, {"POWER", "1"}, {"FILETYPEID", "9"}},
          {{"TYPENAME", "Video"}, {"POWER", "1"}, {"FILETYPEID", "2"}},
          {{"TYPENAME", "Audio"}, {"POWER", "0"}, {"FILETYPEID", "1"}}},
         {{{"FILETYPEID", "3"}, {"EXT", "jpg"}, {"EXTENSION", "gif"}, {"EXT", "png"}},
          {{"FILETYPEID", "1"}, {"EXT", "ogg"}},
          {{"FILETYPEID", "2"}, {"EXT", "mkv"}},
          {{"FILETYPEID", "9"}, {"EXT", "pdf"}}},
         true, "ogg|mkv|jpg|png"},
        {"a POWER outside the filter bits, a missing or bad POWER: the type skipped",
         {{{"TYPENAME", "Audio"}, {"POWER", "3"}, {"FILETYPEID", "1"}},
          {{"TYPENAME", "Video"}, {"FILETYPEID", "2"}},
          {{"TYPENAME", "Photo"}, {"POWER", "2x"}, {"FILETYPEID", "3"}}},
         {{{"FILETYPEID", "1"}, {"EXT", "mp3"}}, {{"FILETYPEID", "2"}, {"EXT", "avi"}}},
         true, ""},
        {"a type without FILETYPEID",
         {{{"TYPENAME", "Audio"}, {"POWER", "0"}}}, {{{"FILETYPEID", "1"}, {"EXT", "mp3"}}}, false, ""},
        {"a type without extension element",
         {{{"TYPENAME", "Photo"}, {"POWER", "2"}, {"FILETYPEID", "3"}}}, {{{"FILETYPEID", "1"}, {"EXT", "mp3"}}},
         false, ""},
        {"extensions and separators of 1024 bytes with the zero",
         {{{"TYPENAME", "Photo"}, {"POWER", "2"}, {"FILETYPEID", "3"}}},
         {{{"FILETYPEID", "3"}, {"EXT", e511a}, {"EXT", e511b}}}, true, e511a + "|" + e511b},
        {"1025 bytes",
         {{{"TYPENAME", "Photo"}, {"POWER", "2"}, {"FILETYPEID", "3"}}},
         {{{"FILETYPEID", "3"}, {"EXT", e512}, {"EXT", e511b}}}, false, ""},
        {"no lists", {}, {}, true, ""},
    };
    Window w;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        List types = list_of(c.types), exts = list_of(c.exts);
        w.page->set_filetype_list(types.get());
        w.page->set_extension_list(exts.get());
        std::string text = "stale";
        EXPECT_EQ(w.page->extensions_from_filter(&text, 1024), c.ok);
        EXPECT_EQ(text, c.text);
    }
    EXPECT_FALSE(w.page->extensions_from_filter(nullptr, 1024));
}

// The road of a new album with the daemon's default file types: the scan lists the media
// files of the folder and the panel waits for "Update your album".
TEST(AlbumScan, NewAlbumScansItsFolder) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    s.group(20, "501", {"4242"});
    const std::string folder = media_folder(s.root / "summer");
    Window w;
    ASSERT_TRUE(w.new_album_from_albums_page());
    std::string text;
    ASSERT_TRUE(w.page->extensions_from_filter(&text, 1024));
    EXPECT_EQ(text, "mp3|wav|avi|mpg|jpg|jpeg|png");

    ASSERT_TRUE(w.name_and_packs(QStringLiteral("Summer"), {folder}));
    w.page->ptb_cc_save->click();
    // Scanning: only Cancel.
    EXPECT_EQ(w.central(), static_cast<QWidget*>(w.page->pvl_scan));
    EXPECT_EQ(w.buttons(), "001");
    EXPECT_TRUE(w.page->pvl_scan->is_loading());
    EXPECT_FALSE(w.page->psb_selbox->toolbar->isEnabled());
    EXPECT_TRUE(w.main->maskWidget != nullptr);
    EXPECT_TRUE(w.page->pcb_cs_miniature->isChecked());
    EXPECT_FALSE(w.page->pcb_cs_miniature->isVisibleTo(w.page));
    ASSERT_TRUE(w.idle());

    EXPECT_EQ(w.rows(), (QStringList{QString::fromStdString(folder + "/a.jpg"), QString::fromStdString(folder + "/b.jpg"),
                                     QString::fromStdString(folder + "/c.png"), QString::fromStdString(folder + "/d.mp3")}));
    EXPECT_EQ(w.count(kScanned), 1);
    EXPECT_EQ(w.buttons(), "101");
    EXPECT_FALSE(w.page->pvl_scan->is_loading());
    EXPECT_FALSE(w.page->pcb_cs_miniature->isVisibleTo(w.page));
    // The file entry list behind the rows: one entry per file, of its pack.
    yb_list* files = w.page->sfentry_list();
    ASSERT_EQ(yb_list_count(files), 4);
    for (yb_elem* e = files->phead; e; e = e->pnext) {
        EXPECT_STREQ(yb_list_getprop(e, "CPNT_TYPE"), "F");
        EXPECT_STREQ(yb_list_getprop(e, "ALBUMPACK_PATHNAME"), folder.c_str());
        EXPECT_STREQ(yb_list_getprop(e, "CPNT_DIR"), folder.c_str());
    }
    // The panel's view: its columns, no sent state yet.
    QAbstractItemModel* m = w.page->pvl_scan->model();
    ASSERT_EQ(m->columnCount(), 3);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Components"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("File sent"));
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Image sent"));
    QHeaderView* header = w.page->pvl_scan->header();
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(header->sectionResizeMode(1), QHeaderView::ResizeToContents);
    EXPECT_EQ(header->sectionResizeMode(2), QHeaderView::ResizeToContents);
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 1; c < 3; ++c) EXPECT_FALSE(m->index(r, c).data(Qt::DecorationRole).isValid());
    EXPECT_EQ(s.requests("ALBUM_CREATE").size(), 0u);

    // A folder without media: no row, and the album can still be created.
    const std::string empty = s.root / "notes";
    mkdir(empty.c_str(), 0755);
    kt::write_file(empty + "/e.txt", "x");
    w.page->ptb_cs_cancel->click();
    ASSERT_TRUE(w.new_album_from_albums_page());
    ASSERT_TRUE(w.name_and_packs(QStringLiteral("Notes"), {empty}));
    w.page->ptb_cc_save->click();
    ASSERT_TRUE(w.idle());
    EXPECT_TRUE(w.rows().isEmpty());
    EXPECT_EQ(w.count(kScanned), 2);
    EXPECT_EQ(w.buttons(), "101");
}

// No extension to scan with: the message, no scan thread, only Cancel.
TEST(AlbumScan, NoExtensionStartsNoScan) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    s.group(21, "501", {"4242"});
    const std::string folder = media_folder(s.root / "refused");
    const std::string e512(512, 'c'), e511(511, 'b');
    const struct {
        const char* title;
        Rows types;
        Rows exts;
    } kCases[] = {
        {"1025 bytes", {{{"TYPENAME", "Photo"}, {"POWER", "2"}, {"FILETYPEID", "3"}}},
         {{{"FILETYPEID", "3"}, {"EXT", e512}, {"EXT", e511}}}},
        {"no type selected", {{{"TYPENAME", "Photo"}, {"POWER", "5"}, {"FILETYPEID", "3"}}},
         {{{"FILETYPEID", "3"}, {"EXT", "jpg"}}}},
        {"no extension", {{{"TYPENAME", "Photo"}, {"POWER", "2"}, {"FILETYPEID", "3"}}}, {{{"FILETYPEID", "3"}}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        List types = list_of(c.types), exts = list_of(c.exts);
        Window w;
        ASSERT_TRUE(w.new_album(types.get(), exts.get()));
        ASSERT_TRUE(w.name_and_packs(QStringLiteral("Refused"), {folder}));
        // The opening's own requests answered first: after the click, nothing new may run.
        ASSERT_TRUE(w.idle());
        w.page->ptb_cc_save->click();
        EXPECT_TRUE(w.page->is_idle());
        EXPECT_EQ(w.count(kNoScan), 1);
        EXPECT_EQ(w.central(), static_cast<QWidget*>(w.page->pvl_scan));
        EXPECT_FALSE(w.page->pvl_scan->is_loading());
        EXPECT_EQ(w.buttons(), "001");
        settle();
        EXPECT_TRUE(w.rows().isEmpty());
        EXPECT_EQ(w.count(kScanned), 0);
    }
}

// Cancel while 20,000 files are being scanned: the scan stops before the click returns, the
// default panel of the album is back and no end of scan is ever shown.
TEST(AlbumScan, CancelStopsALongScan) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    s.group(22, "501", {"4242"});
    const std::string album = s.album(22, "4242", {"NAME=Sea", "ACTIVE=1", "AGROUP=2"});
    s.admin({"album", "pack", album, "501", big_tree()});
    List types = default_types(), exts = default_exts();
    Window w;
    ASSERT_TRUE(w.open_album(album, false, types.get(), exts.get()));
    ASSERT_TRUE(w.idle());
    ASSERT_EQ(w.central(), static_cast<QWidget*>(w.page->pvl_cpnts));
    w.page->ptb_synchronize->click();
    ASSERT_EQ(w.central(), static_cast<QWidget*>(w.page->pvl_scan));
    ASSERT_FALSE(w.page->is_idle());
    QElapsedTimer timer;
    timer.start();
    w.page->ptb_cs_cancel->click();
    const qint64 took = timer.elapsed();
    // The scan thread is gone when the click returns; the time is told, not judged (a loaded
    // sanitizer run is slow).
    std::printf("Cancel returned after %lld ms\n", static_cast<long long>(took));
    EXPECT_EQ(w.central(), static_cast<QWidget*>(w.page->pvl_cpnts));
    ASSERT_TRUE(w.idle());
    settle();
    EXPECT_EQ(w.count(kScanned), 0);
    EXPECT_EQ(w.count(kScanFailed), 0);
    EXPECT_EQ(w.central(), static_cast<QWidget*>(w.page->pvl_cpnts));
}

// "Update this album": the page shows the scan panel at once and scans when the album's packs
// come, once; a new scan started while one runs replaces it.
TEST(AlbumScan, SynchroniseModeScansOnce) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    s.group(23, "501", {"4242"});
    const std::string folder = media_folder(s.root / "sync");
    const std::string album = s.album(23, "4242", {"NAME=Sea", "ACTIVE=1", "AGROUP=2"});
    s.admin({"album", "pack", album, "501", folder});
    List types = default_types(), exts = default_exts();
    Window w;
    ASSERT_TRUE(w.open_album(album, true, types.get(), exts.get()));
    EXPECT_EQ(w.central(), static_cast<QWidget*>(w.page->pvl_scan));
    ASSERT_TRUE(w.idle());
    settle();
    EXPECT_EQ(w.count(kScanned), 1);
    EXPECT_EQ(w.rows().size(), 4);
    EXPECT_EQ(w.buttons(), "101");

    // Two scans in a row, the first replaced before its end is seen: one end, the rows once.
    ASSERT_TRUE(w.page->display_cscan_panel());
    ASSERT_TRUE(w.page->display_cscan_panel());
    ASSERT_TRUE(w.idle());
    settle();
    EXPECT_EQ(w.count(kScanned), 2);
    EXPECT_EQ(w.rows().size(), 4);
    EXPECT_EQ(w.buttons(), "101");
}
