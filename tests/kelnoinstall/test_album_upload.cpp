// The album page's creation and upload chain in the real backup window against the group role
// of a stand-in on loopback: "Update your album" on the scan panel creates the album, sends its
// packs, reads them back, uploads the file lists and the miniatures; the done panel and
// "Terminate" activate it. Refusals, a row that cannot give a miniature and Cancel during the
// chain.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "page_paths.h"
#include "BWMainPage.h"
#include "BrowserPage.h"
#include "SCPage.h"
#include "SMPage.h"
#include "dv_published.h"
#include "group_scene.h"
#include "testsupport.h"
#include "yb_gBackupWPages.h"
#include "yb_gCheckBox.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gItalic.h"
#include "yb_gLineEdit.h"
#include "yb_gPanel.h"
#include "yb_gSelBox.h"
#include "yb_gStatusBar.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModel.h"
#include "yb_gViewListFS.h"
#include "yb_list.h"
#include "qtsupport.h"

using gt::settle;

namespace {

using Args = std::vector<std::string>;

// ann (4242) on this machine (host 501); each test works in a group of its own.
struct Scene : GroupScene {
    Scene() : GroupScene({{"ann@example.org", "4242", "secret", {}, "501"}}) {}
};

// The tests share this accessor, and the request log they read grows as they run. A check on new
// requests therefore starts from a count taken just before the action.
Scene& scene() { return group_scene<Scene>(); }

// The folders recorded as published for the album of the group, sorted.
std::vector<std::string> published(int group, const std::string& album) {
    std::vector<std::string> out;
    // The trailing space ends the album number, so a key for album 7 of group 20, "20 7 ", does
    // not also match records of album 70. What follows the key in a record is the folder.
    const std::string key = std::to_string(group) + " " + album + " ";
    for (const std::string& r : dv_published_records())
        if (r.rfind(key, 0) == 0) out.push_back(r.substr(key.size()));
    // Sorted, so that a comparison does not depend on the order in which the records were made.
    std::sort(out.begin(), out.end());
    return out;
}

std::string canonical(const std::string& folder) {
    // Records are compared by resolved path, since a temporary folder can lie behind a symbolic
    // link. When realpath fails, for example because the folder is gone, the name is used as
    // given.
    char resolved[PATH_MAX];
    return realpath(folder.c_str(), resolved) ? resolved : folder;
}

// Whether any record names the folder.
bool any_published(const std::string& folder) {
    // The leading space makes the match cover a whole field: without it "/tmp/x" would also match
    // a record that ends in "/var/tmp/x". The size test keeps the subtraction below from wrapping
    // around on a short record.
    const std::string path = " " + canonical(folder);
    for (const std::string& r : dv_published_records())
        if (r.size() > path.size() && r.compare(r.size() - path.size(), path.size(), path) == 0) return true;
    return false;
}

// The folder of the tests: three pictures, a sound and a text.
std::string media_folder(const kt::TempDir& dir) {
    const std::string folder = dir / "media";
    kt::mkdirs(folder);
    // A landscape, a portrait and a square picture, so that the miniatures differ in size: the
    // tests expect 100x75, 52x70 and 70x70 for them.
    const struct {
        const char* name;
        int w, h;
    } kPictures[] = {{"a.jpg", 1600, 1200}, {"b.jpg", 1200, 1600}, {"c.png", 800, 800}};
    for (const auto& p : kPictures) {
        QImage image(p.w, p.h, QImage::Format_RGB32);
        image.fill(QColor(30, 90, 160));
        EXPECT_TRUE(image.save(QString::fromStdString(folder + "/" + p.name)));
    }
    // The sound is listed by the scan and uploaded, but gets no miniature. The text file below is
    // there to be left out: the expected scan names do not contain it.
    kt::write_file(folder + "/d.mp3", "ID3 not really a song");
    kt::write_file(folder + "/e.txt", "a text");
    return folder;
}

// The value of one "NAME\tHOST\tARGS" request split at tabs, ARGS from index 2.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // Empty fields are kept, so the indexes the tests use stay fixed: "A\t\tB" gives "A", ""
        // and "B". After the last tab the rest of the line is taken whole.
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Fixture that drives the real window. SetUp makes a fresh group and records status texts and
// progress, the helpers bring the page to a scanned album and run the chain, and the tests then
// compare the page with what the daemon logged and stored.
class AlbumUpload : public ::testing::Test {
protected:
    void SetUp() override {
        Scene& s = scene();
        ASSERT_TRUE(s.ready);
        // Static, so the number goes on rising from one test to the next while the fixture is
        // built anew. The first test works in group 20, the next in 21, and neither sees the
        // other's albums.
        static int next_group = 20;
        group = next_group++;
        s.group(group, "501", {"4242"});
        win = std::make_unique<yb_gBackupWPages>(nullptr, QStringLiteral("backup"), false);
        main = win->findChild<BWMainPage*>(QStringLiteral("backup_backupmain"));
        albums = win->findChild<SCPage*>(QString::fromLatin1(page_path::creation));
        page = win->findChild<SMPage*>(QString::fromLatin1(page_path::modification));
        ASSERT_NE(page, nullptr);
        ASSERT_NE(albums, nullptr);
        win->show();
        auto* bar = win->statusBar;
        // Texts are kept as a history, because a message may be replaced by the next one before a
        // waiting loop looks at the bar.
        QObject::connect(bar, &yb_gStatusBar::text_shown, [this](const QString& t) { shown << t; });
        if (auto* progress = bar->findChild<QProgressBar*>())
            QObject::connect(progress, &QProgressBar::valueChanged,
                             [this, progress](int v) { progress_seen.emplace_back(progress->maximum(), v); });
    }
    // The window must go before the fixture's other members. They are destroyed in reverse order
    // of declaration, so shown and progress_seen would be gone before win, and a signal sent while
    // the window closes would write into destroyed lists.
    void TearDown() override { win.reset(); }

    QString status() {
        auto* zone = win->statusBar->findChild<QLabel*>(win->statusBar->objectName() + QStringLiteral("_dispzone"));
        return zone ? zone->text() : QString();
    }
    bool wait_status(const QString& text, int ms = 30000) {
        // This looks through the history, so a text shown before the call counts too. It still
        // works in the tests' loops because update_album empties the history, and the next round's
        // scan message is then a new one.
        return group_scene_wait([&] { return shown.contains(text); }, ms);
    }
    bool wait_idle(int ms = 30000) {
        return group_scene_wait([&] { return page->is_idle(); }, ms);
    }
    QString current_page() { return main->currentPage ? main->currentPage->objectName() : QString(); }

    // The "My albums" page with its type lists, then "New album".
    void to_new_album() {
        albums->open_page(page_path::creation, nullptr, 1);
        // The type lists arrive some time after the page opens, and the new album's scan needs
        // them, so the album is not started until both are there.
        ASSERT_TRUE(group_scene_wait([&] { return albums->filetype_list && albums->extension_list; }));
        ASSERT_TRUE(albums->newalbum());
        settle();
        ASSERT_EQ(page->psb_selbox->central.data(), page->pp_cname);
    }
    // The browser's selection as its page delivers it.
    void choose(const std::string& folder) {
        // The browser page is opened on first use and reused if it already exists.
        if (!page->browser_page()) {
            ASSERT_TRUE(page->open_browser());
        }
        // The path is split at its last slash, as the component's properties want it:
        // "/tmp/x/media" becomes CPNT_DIR "/tmp/x" and CPNT_NAME "media".
        const size_t slash = folder.rfind('/');
        yb_list* chosen = yb_list_newlist();
        yb_elem* e = yb_list_addelem(chosen, nullptr);
        yb_list_addprop(e, "CPNT_DIR", folder.substr(0, slash).c_str());
        yb_list_addprop(e, "CPNT_NAME", folder.substr(slash + 1).c_str());
        yb_list_addprop(e, "CPNT_TYPE", "D");
        yb_gGenericObject value(chosen);
        page->gui_event(page->browser_page(), USER, &value);
        // The list is deleted here only if value still holds it after the event; when the handler
        // has taken it out, it is no longer this function's to free.
        if (value.list) yb_list_del(value.list);
        settle();
    }
    // A new album "Summer" of the folder, scanned.
    void scanned_new_album(const std::string& folder) {
        // The steps below use ASSERT, which ends only the function it stands in. Tests therefore
        // call this helper inside ASSERT_NO_FATAL_FAILURE, or they would go on with a page that
        // was never scanned.
        to_new_album();
        page->ple_cn_name->set_text("Summer");
        page->update_cname_panel(true);
        page->ptb_cn_save->click();
        settle();
        choose(folder);
        ASSERT_TRUE(page->ptb_cc_save->isEnabled());
        page->ptb_cc_save->click();
        settle();
        ASSERT_NE(page->pvl_scan, nullptr);
        ASSERT_TRUE(wait_status(QStringLiteral("You have successfully scanned album content")));
        // The success text alone is not enough: the upload must start from a page with no work
        // left over from the scan.
        ASSERT_TRUE(wait_idle());
        ASSERT_EQ(scan_names(), (QStringList{"a.jpg", "b.jpg", "c.png", "d.mp3"}));
    }
    // "Update your album" and the chain's end (success or failure).
    void update_album() {
        // Without this, a message from an earlier chain would end the wait below at once, and old
        // progress values would mix with the new ones.
        shown.clear();
        progress_seen.clear();
        ASSERT_TRUE(page->ptb_cs_synchronize->isEnabled());
        page->ptb_cs_synchronize->click();
        // Both conditions are needed: the page could be idle before an outcome is known, and a
        // text could show while work is still running. Any of the three endings is accepted here,
        // and the calling test checks which one it was.
        ASSERT_TRUE(group_scene_wait([&] {
            return page->is_idle() && (shown.contains(QStringLiteral("You have successfully created the album")) ||
                                       shown.contains(QStringLiteral("Kelno failed to create the album")) ||
                                       shown.contains(QStringLiteral("Album creation failed")));
        }, 60000));
        settle();
    }

    yb_gTreeModel* scan_model() { return page->pvl_scan ? page->pvl_scan->get_model() : nullptr; }
    yb_elem* scan_elem(int row) {
        // The model hands out its own element as an untyped pointer. The caller may read or change
        // it but must not free it, and the row must exist.
        return static_cast<yb_elem*>(scan_model()->index(row, 0).data(YB_ROLE_ELEM).value<void*>());
    }
    // CPNT_NAME of the scan rows, sorted.
    QStringList scan_names() {
        QStringList out;
        // Before a scan there is no model, and the result is an empty list.
        for (int r = 0; scan_model() && r < scan_model()->rowCount(); ++r)
            if (const char* n = yb_list_getprop(scan_elem(r), "CPNT_NAME")) out << QString::fromUtf8(n);
        out.sort();
        return out;
    }
    // Per file name: FILE_SENT, IMAGE_SENT ("-" none) and whether the two columns show an icon.
    std::map<std::string, std::string> scan_marks() {
        // An example of a value: "1+ 0+" means FILE_SENT is 1 and IMAGE_SENT is 0, each with an
        // icon, while "1+ -" means the file was sent and there is neither an IMAGE_SENT property
        // nor an icon for it. Keying by name makes the row order irrelevant.
        std::map<std::string, std::string> out;
        for (int r = 0; r < scan_model()->rowCount(); ++r) {
            yb_elem* e = scan_elem(r);
            auto prop = [e](const char* n) {
                const char* v = yb_list_getprop(e, n);
                return std::string(v ? v : "-");
            };
            auto icon = [&](int col) {
                return scan_model()->index(r, col).data(Qt::DecorationRole).isNull() ? "" : "+";
            };
            out[prop("CPNT_NAME")] = prop("FILE_SENT") + icon(1) + " " + prop("IMAGE_SENT") + icon(2);
        }
        return out;
    }
    // The album that the chain's ALBUM_MODIFY names (its second argument), "" without one.
    std::string chain_album(size_t modify_before) {
        const auto modify = scene().requests("ALBUM_MODIFY");
        // With a count of 3 taken before the chain, index 3 is the chain's first request. Its
        // fields are the name, the host, the group and the album, so "u4:17" at index 3 gives
        // "17".
        if (modify.size() <= modify_before) return "";
        const auto f = fields(modify[modify_before]);
        return f.size() > 3 && f[3].rfind("u4:", 0) == 0 ? f[3].substr(3) : "";
    }
    size_t count(const char* trans) { return scene().requests(trans).size(); }

    int group = 0;
    std::unique_ptr<yb_gBackupWPages> win;
    BWMainPage* main = nullptr;
    SCPage* albums = nullptr;
    SMPage* page = nullptr;
    QStringList shown;
    std::vector<std::pair<int, int>> progress_seen;  // maximum, value
};

TEST_F(AlbumUpload, NewAlbumIsCreatedUploadedAndActivated) {
    Scene& s = scene();
    const struct {
        const char* title;
        bool email;
        std::vector<std::string> notified;
    } kCases[] = {
        {"friends told by e-mail", true, {"NOTIFIED\tgroup\t1\t0\t"}},
        {"nobody told", false, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        kt::TempDir dir;
        const std::string folder = media_folder(dir);
        ASSERT_NO_FATAL_FAILURE(scanned_new_album(folder));
        EXPECT_FALSE(page->ptb_cs_save->isEnabled());
        // Counts from before the click, so that the checks below look only at this round's
        // requests.
        const size_t create0 = count("ALBUM_CREATE"), modify0 = count("ALBUM_MODIFY"),
                     info0 = count("ALBUM_GETINFO"), files0 = count("ALBUM_UPDATE_FILES");
        ASSERT_NO_FATAL_FAILURE(update_album());
        ASSERT_TRUE(shown.contains(QStringLiteral("You have successfully created the album"))) << shown.join('|').toStdString();

        // The daemon saw the chain in order.
        const auto create = s.requests("ALBUM_CREATE");
        ASSERT_EQ(create.size(), create0 + 1);
        // The property list comes straight after the group, with no album number between them: the
        // album has none yet. ALBUM_ACTIVE=2 is its state until "Terminate" sets it to 1.
        EXPECT_TRUE(has(create.back(), "u4:" + std::to_string(group) + "\tl:")) << create.back();
        EXPECT_TRUE(has(create.back(), "ALBUM_ACTIVE=2") && has(create.back(), "ALBUM_USERID=4242") &&
                    has(create.back(), "ALBUM_NAME=Summer"))
            << create.back();
        // The number that the daemon gave the new album is read from the request that follows the
        // creation.
        const std::string album = chain_album(modify0);
        ASSERT_FALSE(album.empty());
        const std::string modify = s.requests("ALBUM_MODIFY")[modify0];
        EXPECT_TRUE(has(modify, "ALBUMPACK_ALBUMID=" + album) && has(modify, "ALBUMPACK_PATHNAME=" + folder)) << modify;
        // The pack the daemon took is this host's published folder.
        EXPECT_EQ(published(group, album), (std::vector<std::string>{canonical(folder)}));
        const auto info = s.requests("ALBUM_GETINFO");
        ASSERT_EQ(info.size(), info0 + 1);
        EXPECT_TRUE(has(info.back(), "u4:" + std::to_string(group) + "\tu4:" + album)) << info.back();
        const auto files = s.requests("ALBUM_UPDATE_FILES");
        // One request carries the file list of the single pack, then one follows for each of the
        // three pictures. The sound adds none.
        ASSERT_EQ(files.size(), files0 + 4);
        std::vector<std::string> modes;
        for (size_t i = files0; i < files.size(); ++i) {
            modes.push_back(fields(files[i])[4]);
            // Sent by this host with its certificate, though the page's own requests (user
            // transactions without it) went to the same daemon first.
            EXPECT_EQ(fields(files[i])[1], "501") << files[i].substr(0, 80);
        }
        // The third argument is 1 on the file list request and 0 on the miniature requests.
        EXPECT_EQ(modes, (std::vector<std::string>{"u4:1", "u4:0", "u4:0", "u4:0"}));

        // The files and their miniatures on the daemon.
        std::map<std::string, std::string> stored;
        // In a FILE record, field 3 is the file name and field 5 the miniature's size, with "-"
        // when there is none.
        for (const std::string& l : s.shown(album, "FILE")) {
            const auto f = fields(l);
            stored[f[3]] = f[5];
        }
        EXPECT_EQ(stored, (std::map<std::string, std::string>{
                              {"a.jpg", "100x75"}, {"b.jpg", "52x70"}, {"c.png", "70x70"}, {"d.mp3", "-"}}));
        // Uploading does not activate the album; that waits for "Terminate".
        EXPECT_EQ(s.show(album, "ALBUM_ACTIVE"), "2");

        // The rows, the progress and the buttons.
        EXPECT_EQ(scan_marks(), (std::map<std::string, std::string>{
                                    {"a.jpg", "1+ 1+"}, {"b.jpg", "1+ 1+"}, {"c.png", "1+ 1+"}, {"d.mp3", "1+ -"}}));
        ASSERT_FALSE(progress_seen.empty());
        // Entries with a maximum of 0 are passed over. The last real maximum has to be 3, the
        // number of pictures and not of files, since the miniatures are the chain's last stage.
        int last_max = 0;
        for (const auto& [max, value] : progress_seen)
            if (max > 0) last_max = max;
        EXPECT_EQ(last_max, 3);
        EXPECT_TRUE(shown.contains(QStringLiteral("Sent photo miniature for b.jpg")));
        EXPECT_TRUE(page->ptb_cs_save->isEnabled());
        EXPECT_FALSE(page->ptb_cs_synchronize->isEnabled());
        EXPECT_FALSE(page->ptb_cs_cancel->isEnabled());

        // "Next >": the done panel.
        page->ptb_cs_save->click();
        settle();
        EXPECT_EQ(page->psb_selbox->central.data(), page->pp_cdone);
        EXPECT_EQ(page->pl_cd_intro->text(),
                  QStringLiteral("You have created album 'Summer'. By default, album access is granted to all group "
                                 "members which is normally behavior you expect. However, to fine tune rights access, "
                                 "use 'Modify right access' option."));
        EXPECT_TRUE(page->pcb_cd_sendemail->isChecked());
        EXPECT_FALSE(page->ptb_synchronize->isEnabled());
        EXPECT_TRUE(page->ptb_righs->isEnabled());
        // This choice decides the activation request: true adds NOTIFY_GROUP=1 to it, false leaves
        // ALBUM_ACTIVE=1 alone.
        page->pcb_cd_sendemail->enable(c.email);

        // "Terminate": activated, then the "My albums" page.
        page->ptb_cd_done->click();
        ASSERT_TRUE(group_scene_wait([&] { return current_page() == QString::fromLatin1(page_path::creation); }));
        const auto activation = s.requests("ALBUM_MODIFY");
        // Two requests since the start of the round: the first sent the packs, the second is the
        // activation.
        ASSERT_EQ(activation.size(), modify0 + 2);
        // The activation list: no element, its two properties.
        const std::string& sent = activation.back();
        EXPECT_TRUE(has(sent, "\tu4:" + std::to_string(group) + "\tu4:" + album + "\tu4:4242\tl:")) << sent;
        // The 3 skips the tab, the letter and the colon of the marker, leaving just the
        // properties.
        const std::string list = sent.substr(sent.find("\tl:") + 3);
        // The order of the two properties is not part of the rule, so both are accepted. Comparing
        // the whole list also shows that nothing else was sent.
        const std::string both[] = {"ALBUM_ACTIVE=1,NOTIFY_GROUP=1", "NOTIFY_GROUP=1,ALBUM_ACTIVE=1"};
        if (c.email)
            EXPECT_TRUE(list == both[0] || list == both[1]) << sent;
        else
            EXPECT_EQ(list, "ALBUM_ACTIVE=1");
        EXPECT_EQ(s.show(album, "ALBUM_ACTIVE"), "1");
        EXPECT_EQ(s.shown(album, "NOTIFIED"), c.notified);
    }
}

TEST_F(AlbumUpload, AnExistingAlbumIsUpdatedWithoutCreation) {
    Scene& s = scene();
    for (bool active : {true, false}) {
        SCOPED_TRACE(active ? "activated" : "left as it is");
        kt::TempDir dir;
        const std::string folder = media_folder(dir);
        // Album and pack are made directly on the daemon, so the page has to learn the folder from
        // there: no folder is chosen in the browser in this test.
        const std::string album = s.album(group, "4242", {"NAME=Sea", "ACTIVE=2", "AUTOSYNC=2", "AGROUP=2"});
        s.admin({"album", "pack", album, "501", folder});
        // Opened on the album from "My albums", which hands the page its type lists (the scan's
        // filter): the page never shows its name panel.
        albums->open_page(page_path::creation, nullptr, 1);
        ASSERT_TRUE(group_scene_wait([&] { return albums->filetype_list && albums->extension_list; }));
        page->set_filetype_list(albums->filetype_list);
        page->set_extension_list(albums->extension_list);
        yb_list* record = yb_list_newlist();
        yb_elem* e = yb_list_addelem(record, nullptr);
        for (const auto& [n, v] : std::vector<std::pair<const char*, std::string>>{
                 {"ALBUM_ID", album}, {"ALBUM_NAME", "Sea"}, {"ALBUM_ACTIVE", "2"}, {"ALBUM_AGROUP", "2"},
                 {"ALBUM_USERID", "4242"}})
            yb_list_addprop(e, n, v.c_str());
        ASSERT_TRUE(page->set_current_elem(e));
        yb_list_del(record);
        page->open_page(SMPage::kPath, nullptr, 1);
        settle();
        ASSERT_TRUE(wait_idle());
        ASSERT_EQ(page->pp_cname, nullptr);
        page->pcb_active->enable(active);
        page->ptb_synchronize->click();
        settle();
        ASSERT_NE(page->pvl_scan, nullptr);
        ASSERT_TRUE(wait_status(QStringLiteral("You have successfully scanned album content"))) << shown.join('|').toStdString();
        ASSERT_TRUE(wait_idle());
        const size_t create0 = count("ALBUM_CREATE"), modify0 = count("ALBUM_MODIFY");
        ASSERT_NO_FATAL_FAILURE(update_album());
        ASSERT_TRUE(shown.contains(QStringLiteral("You have successfully created the album"))) << shown.join('|').toStdString();
        EXPECT_EQ(count("ALBUM_CREATE"), create0);
        // The chain still sends its packs, but for the album that already existed.
        EXPECT_EQ(chain_album(modify0), album);
        EXPECT_EQ(s.shown(album, "FILE").size(), 4u);

        page->ptb_cs_save->click();
        settle();
        EXPECT_EQ(page->pl_cd_intro->text(), QStringLiteral("You have modified album 'Sea'"));
        // For a new album this box starts ticked; for a modified one it does not, which is why the
        // activation below must carry no NOTIFY_GROUP.
        EXPECT_FALSE(page->pcb_cd_sendemail->isChecked());
        // A second count, taken after the chain has sent its own ALBUM_MODIFY, so that what
        // "Terminate" sends can be told apart.
        const size_t modify1 = count("ALBUM_MODIFY");
        page->ptb_cd_done->click();
        // A modified album returns to the component list of its own page, not to "My albums" as a
        // new one does.
        ASSERT_TRUE(group_scene_wait([&] { return page->psb_selbox->central.data() == page->pvl_cpnts; }));
        ASSERT_TRUE(wait_idle());
        const auto modify = s.requests("ALBUM_MODIFY");
        if (active) {
            ASSERT_EQ(modify.size(), modify1 + 1);
            EXPECT_TRUE(has(modify.back(), "\tu4:" + album + "\tu4:4242\tl:ALBUM_ACTIVE=1")) << modify.back();
            EXPECT_FALSE(has(modify.back(), "NOTIFY_GROUP")) << modify.back();
        } else {
            // With the box off, "Terminate" sends no request at all.
            EXPECT_EQ(modify.size(), modify1);
        }
        EXPECT_EQ(current_page(), QString::fromLatin1(SMPage::kPath));
    }
}

TEST_F(AlbumUpload, RefusalsStopTheChainWhereTheyHappen) {
    Scene& s = scene();
    const struct {
        const char* title;
        Args fail;
        const char* message;
        bool update_again;
        std::map<std::string, std::string> marks;
        bool published;  // the album with its pack stays on the daemon
    } kCases[] = {
        {"creation refused", {"fail", "ALBUM_CREATE", "5"}, "Album creation failed", true,
         {{"a.jpg", "- -"}, {"b.jpg", "- -"}, {"c.png", "- -"}, {"d.mp3", "- -"}}, false},
        {"packs refused", {"fail", "ALBUM_MODIFY", "5"}, "Album creation failed", false,
         {{"a.jpg", "- -"}, {"b.jpg", "- -"}, {"c.png", "- -"}, {"d.mp3", "- -"}}, false},
        {"file list refused", {"fail", "ALBUM_UPDATE_FILES", "5"}, "Kelno failed to create the album", false,
         {{"a.jpg", "0+ -"}, {"b.jpg", "0+ -"}, {"c.png", "0+ -"}, {"d.mp3", "0+ -"}}, true},
        // The first row's picture: the one named below is the first image row of the view.
        {"first miniature refused", {"fail", "ALBUM_UPDATE_FILES", "5", "AFTER=1"},
         "You have successfully created the album", false,
         {{"a.jpg", "1+ 1+"}, {"b.jpg", "1+ 1+"}, {"c.png", "1+ 1+"}, {"d.mp3", "1+ -"}}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        kt::TempDir dir;
        const std::string folder = media_folder(dir);
        ASSERT_NO_FATAL_FAILURE(scanned_new_album(folder));
        // Set after the scan, just before the chain. The refusal has to be used up by one request,
        // because the next case needs the creation to succeed again. AFTER=1 lets the first
        // matching request, the file list, through and refuses the second.
        s.admin(c.fail);
        const size_t files0 = count("ALBUM_UPDATE_FILES");
        ASSERT_NO_FATAL_FAILURE(update_album());
        EXPECT_TRUE(shown.contains(QString::fromLatin1(c.message))) << shown.join('|').toStdString();
        // Only a refused creation leaves the button on for another try; in the other cases it
        // stays off.
        EXPECT_EQ(page->ptb_cs_synchronize->isEnabled(), c.update_again);
        std::map<std::string, std::string> marks = c.marks;
        if (c.fail.back() == "AFTER=1") {
            // The refused miniature is the one the request after the pack's file list names (the
            // thread's order, which need not be the order of the test's rows).
            const auto files = s.requests("ALBUM_UPDATE_FILES");
            ASSERT_GT(files.size(), files0 + 1);
            const std::string& refused = files[files0 + 1];
            const size_t at = refused.find("FILENAME=");
            ASSERT_NE(at, std::string::npos) << refused;
            // "FILENAME=" has 9 characters, and the name ends at the next comma or semicolon:
            // "FILENAME=b.jpg,..." gives "b.jpg". If neither follows, the rest of the request is
            // taken.
            const std::string name = refused.substr(at + 9, refused.find_first_of(",;", at) - at - 9);
            ASSERT_TRUE(marks.count(name)) << refused;
            // The file itself counts as sent and only its miniature as failed; the album still
            // ends as successfully created.
            marks[name] = "1+ 0+";
        }
        EXPECT_EQ(scan_marks(), marks);
        // A half-made album that the page removes (or never made) publishes nothing.
        EXPECT_EQ(any_published(folder), c.published);
        // Leaves the page, so that the next case can begin again from "My albums".
        page->ptb_cs_cancel->click();
        settle();
    }
}

TEST_F(AlbumUpload, ARowWithoutItsFolderStillLetsTheMiniaturesEnd) {
    Scene& s = scene();
    kt::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(scanned_new_album(media_folder(dir)));
    for (int r = 0; r < scan_model()->rowCount(); ++r)
        if (std::string(yb_list_getprop(scan_elem(r), "CPNT_NAME")) == "a.jpg") yb_list_delprop(scan_elem(r), "CPNT_DIR", nullptr);
    const size_t modify0 = count("ALBUM_MODIFY");
    QElapsedTimer timer;
    // Clicked directly and not through update_album, because the time between the last file info
    // and the idle page is measured here.
    page->ptb_cs_synchronize->click();
    ASSERT_TRUE(group_scene_wait([&] { return shown.contains(QStringLiteral("Sent file info 4/4")); }, 60000));
    timer.start();
    ASSERT_TRUE(wait_idle(60000));
    // The wait allows a minute, but the page must be idle within 5 seconds: the picture that
    // cannot be read has to be counted as done, not waited for.
    EXPECT_LT(timer.elapsed(), 5000);
    std::map<std::string, std::string> stored;
    for (const std::string& l : s.shown(chain_album(modify0), "FILE")) stored[fields(l)[3]] = fields(l)[5];
    // The file is stored all the same, just without a miniature, and the pictures beside it get
    // theirs.
    EXPECT_EQ(stored["a.jpg"], "-");
    EXPECT_EQ(stored["b.jpg"], "52x70");
    EXPECT_EQ(stored["c.png"], "70x70");
}

TEST_F(AlbumUpload, CancelForgetsTheChainsPendingRequests) {
    Scene& s = scene();
    kt::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(scanned_new_album(media_folder(dir)));
    // The reply is held back to leave time for Cancel between the request and its answer.
    s.admin({"delay", "ALBUM_GETINFO", "1500"});
    const size_t info0 = count("ALBUM_GETINFO"), files0 = count("ALBUM_UPDATE_FILES");
    page->ptb_cs_synchronize->click();
    // Cancel is clicked only once the daemon has the request; earlier, the chain might not have
    // reached this step and the test would prove less.
    ASSERT_TRUE(group_scene_wait([&] { return count("ALBUM_GETINFO") > info0; }));
    page->ptb_cs_cancel->click();
    settle();
    EXPECT_EQ(current_page(), QString::fromLatin1(page_path::creation));
    // The late reply comes and starts nothing.
    ASSERT_TRUE(wait_idle());
    settle();
    EXPECT_TRUE(page->is_idle());
    // The file list is the step that follows the album's information, so an unchanged count shows
    // that the late reply did not carry the chain on.
    EXPECT_EQ(count("ALBUM_UPDATE_FILES"), files0);
}

}  // namespace
