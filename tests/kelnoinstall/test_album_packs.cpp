// The album page's packs in the real backup window against the group role of a stand-in on
// loopback: the sources panel of a new album and the browser's selection, an existing album's
// packs as ALBUM_GETINFO gives them, saving with ALBUM_MODIFY (and the stand-in's refusals of
// packs that are not the user's), and the Picasa import panel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "page_paths.h"
#include "BWMainPage.h"
#include "SMPage.h"
#include "BrowserPage.h"
#include "ViewerPage.h"
#include "dv_common.h"
#include "dv_published.h"
#include "group_scene.h"
#include "yb_convert.h"
#include "yb_gAction.h"
#include "yb_gBackupWPages.h"
#include "yb_gCheckBox.h"
#include "yb_gComboBox.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gFrame.h"
#include "yb_gGenericObject.h"
#include "yb_gLineEdit.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gSelBox.h"
#include "yb_gStatusBar.h"
#include "yb_gTextEdit.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModel.h"
#include "yb_gViewIcon.h"
#include "yb_gViewList.h"
#include "yb_gViewListFS.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_picasa.h"
#include "qtsupport.h"

using gt::settle;

namespace {

using Props = std::map<std::string, std::string>;
using Args = std::vector<std::string>;

// The group daemon (host 3007) with ann (4242, this machine's host 501), bob (4343, host 502,
// pseudonym "bobby", host name "pc2") and cy (4444, host 503), all in group 9.
class Scene : public GroupScene {
public:
    Scene()
        : GroupScene({{"ann@example.org", "4242", "secret", {}, "501"},
                      {"bob@example.org", "4343", "pw", {"PSEUDO=bobby"}, "502"},
                      {"cy@example.org", "4444", "pw", {}, "503"}}) {
        admin({"host", "set", "502", "HOSTNAME=pc2"});
        group(9, "501,502,503", {"4242", "4343", "4444"}, {"NAME=Work", "DEFAULT=501"});
    }
    static void login_ann() {
        yb_gDorv::set_hostid(501, false);
        yb_gDorv::set_userid(4242);
        yb_gDorv::set_login("ann@example.org");
        yb_gDorv::set_password("secret");
    }
    // A new album of the owner in group 9 with the packs (HOST PATH [SETTING...] each): its id.
    std::string album(const std::string& owner, const Args& fields, const std::vector<Args>& packs = {}) {
        const std::string id = GroupScene::album(9, owner, fields);
        for (const Args& p : packs) {
            Args cmd{"album", "pack", id};
            cmd.insert(cmd.end(), p.begin(), p.end());
            admin(cmd);
        }
        return id;
    }
    // The PACK lines of `album show` without their ids: "host\tpath\tparam".
    std::vector<std::string> packs(const std::string& album) {
        std::vector<std::string> out;
        for (const std::string& l : shown(album, "PACK")) out.push_back(l.substr(l.find('\t', 5) + 1));
        return out;
    }
    // The recorded arguments of a transaction's requests, tab-separated (after the name and
    // the host).
    std::vector<std::string> requests(const std::string& trans) {
        std::vector<std::string> out;
        for (const std::string& l : GroupScene::requests(trans)) {
            const size_t host = l.find('\t');
            const size_t at = host == std::string::npos ? host : l.find('\t', host + 1);
            out.push_back(at == std::string::npos ? "" : l.substr(at + 1));
        }
        return out;
    }
};

Scene& scene() { return group_scene<Scene>(); }

using List = yb_list_ptr;

List rows_of(const std::vector<Props>& rows) {
    List list(yb_list_newlist());
    for (const Props& r : rows) {
        yb_elem* e = yb_list_addelem(list.get(), nullptr);
        for (const auto& [name, value] : r) yb_list_addprop(e, name.c_str(), value.c_str());
    }
    return list;
}

std::string prop(yb_elem* e, const char* name) {
    const char* v = e ? yb_list_getprop(e, name) : nullptr;
    return v ? v : "-";
}

// The values of one property over a list's elements.
std::vector<std::string> column(yb_list* l, const char* name) {
    std::vector<std::string> out;
    for (yb_elem* e = l ? l->phead : nullptr; e; e = e->pnext) out.push_back(prop(e, name));
    return out;
}

// A w x h picture file.
std::string picture(const std::string& path, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
}

// The real backup window with its album page.
class AlbumPacks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scene().ready);
        Scene::login_ann();
        win = std::make_unique<yb_gBackupWPages>(nullptr, QStringLiteral("backup"), false);
        main = win->findChild<BWMainPage*>(QStringLiteral("backup_backupmain"));
        page = win->findChild<SMPage*>(QString::fromLatin1(page_path::modification));
        ASSERT_NE(page, nullptr);
        win->show();
    }
    void TearDown() override { win.reset(); }

    // Opens the page on the album (null: a new one) and waits until no request is pending.
    void open(const Props& record) {
        List l = rows_of({record});
        ASSERT_TRUE(page->set_current_elem(record.empty() ? nullptr : l->phead));
        page->open_page(SMPage::kPath, nullptr, 1);
        // The opening's requests are posted from the event loop.
        settle();
        ASSERT_TRUE(group_scene_wait([&] { return page->is_idle(); }));
        settle();
    }
    void open_album(const std::string& id, const std::string& owner = "4242", const std::string& agroup = "2") {
        open({{"ALBUM_ID", id}, {"ALBUM_NAME", "x"}, {"ALBUM_ACTIVE", "1"}, {"ALBUM_AGROUP", agroup},
              {"ALBUM_USERID", owner}});
    }
    // The browser window's selection as its page delivers it.
    void from_browser(const std::vector<Props>& rows) {
        if (!page->browser_page()) {
            List types = rows_of({{{"NAME", "Photo"}, {"POWER", "2"}, {"ID", "3"}}});
            List exts = rows_of({{{"EXTENSION", "jpg"}, {"FILETYPEID", "3"}}});
            page->set_filetype_list(types.get());
            page->set_extension_list(exts.get());
            ASSERT_TRUE(page->open_browser());
        }
        yb_list* chosen = rows_of(rows).release();
        yb_gGenericObject value(chosen);
        page->gui_event(page->browser_page(), USER, &value);
        if (value.list) yb_list_del(value.list);
        settle();
    }
    QStringList rows(QAbstractItemView* view, int col = 0) {
        QStringList out;
        QAbstractItemModel* m = view->model();
        for (int r = 0; m && r < m->rowCount(); ++r) out << m->index(r, col).data().toString();
        return out;
    }
    void select_row(const QString& text) {
        const int r = rows(page->pvl_cpnts).indexOf(text);
        ASSERT_GE(r, 0) << text.toStdString();
        page->pvl_cpnts->selectionModel()->setCurrentIndex(page->pvl_cpnts->model()->index(r, 0),
                                                           QItemSelectionModel::ClearAndSelect);
        settle();
    }
    QString status() {
        auto* zone = win->statusBar->findChild<QLabel*>(win->statusBar->objectName() + QStringLiteral("_dispzone"));
        return zone ? zone->text() : QString();
    }
    void clear_status() {
        if (auto* zone = win->statusBar->findChild<QLabel*>(win->statusBar->objectName() + QStringLiteral("_dispzone")))
            zone->clear();
    }
    bool wait_status(const QString& text) {
        return group_scene_wait([&] { return status() == text; });
    }
    // "Save" and its reply.
    bool save(const QString& expected) {
        clear_status();
        page->closeButton->click();
        return wait_status(expected) && group_scene_wait([&] { return page->is_idle(); });
    }

    std::unique_ptr<yb_gBackupWPages> win;
    BWMainPage* main = nullptr;
    SMPage* page = nullptr;
};

TEST_F(AlbumPacks, NewAlbumCollectsPacksFromTheBrowser) {
    open({});
    page->ple_cn_name->setFocus();
    page->ple_cn_name->set_text("Summer");
    page->update_cname_panel(true);
    page->ptb_cn_save->click();
    settle();
    EXPECT_EQ(win->windowTitle(), QStringLiteral("Album creation wizard : 'Summer'"));
    EXPECT_EQ(page->psb_selbox->central.data(), page->pvl_cpnts);
    ASSERT_NE(page->ptb_cc_save, nullptr);
    EXPECT_EQ(page->ptb_cc_save->text(), QStringLiteral("Next >"));
    EXPECT_FALSE(page->ptb_cc_save->isEnabled());
    EXPECT_TRUE(page->ptb_new->isEnabled());
    EXPECT_FALSE(page->ptb_synchronize->isEnabled());

    // Two folders and a file: the packs in their order, the rows sorted on top.
    from_browser({{{"CPNT_DIR", "/t"}, {"CPNT_NAME", "b"}, {"CPNT_TYPE", "D"}},
                  {{"CPNT_DIR", "/t"}, {"CPNT_NAME", "a"}, {"CPNT_TYPE", "D"}},
                  {{"CPNT_DIR", "/t"}, {"CPNT_NAME", "c.jpg"}, {"CPNT_TYPE", "F"}}});
    yb_list* packs = page->cpntpack_list();
    EXPECT_EQ(column(packs, "CPNTNAME"), (std::vector<std::string>{"/t/b", "/t/a", "/t/c.jpg"}));
    EXPECT_EQ(column(packs, "ALBUMPACK_HOSTID"), (std::vector<std::string>{"501", "501", "501"}));
    const std::vector<std::string> ids = column(packs, "GUI_ID");
    ASSERT_EQ(ids.size(), 3u);
    const long n = std::stol(ids[0]);
    EXPECT_EQ(ids, (std::vector<std::string>{std::to_string(n), std::to_string(n + 1), std::to_string(n + 2)}));
    EXPECT_EQ(rows(page->pvl_cpnts), (QStringList{"/t/a", "/t/b", "/t/c.jpg"}));
    EXPECT_TRUE(page->ptb_cc_save->isEnabled());

    // The same folder again adds nothing; that path as a pack of another host does.
    from_browser({{{"CPNT_DIR", "/t"}, {"CPNT_NAME", "a"}, {"CPNT_TYPE", "D"}}});
    EXPECT_EQ(column(packs, "CPNTNAME").size(), 3u);
    EXPECT_EQ(rows(page->pvl_cpnts).size(), 3);
    from_browser({{{"CPNTNAME", "/t/a"}, {"ALBUMPACK_HOSTID", "502"}, {"CPNT_TYPE", "D"}},
                  {{"CPNT_DIR", "/t"}, {"CPNT_NAME", "d"}, {"CPNT_TYPE", "D"}}});
    EXPECT_EQ(column(packs, "CPNTNAME"), (std::vector<std::string>{"/t/a", "/t/d", "/t/b", "/t/a", "/t/c.jpg"}));
    EXPECT_EQ(std::stol(column(packs, "GUI_ID")[1]), n + 4);
    EXPECT_EQ(rows(page->pvl_cpnts), (QStringList{"/t/a", "/t/d", "/t/a", "/t/b", "/t/c.jpg"}));

    // A pack the daemon never knew goes at once.
    select_row(QStringLiteral("/t/d"));
    page->pac_remove->trigger();
    settle();
    EXPECT_EQ(column(packs, "CPNTNAME"), (std::vector<std::string>{"/t/a", "/t/b", "/t/a", "/t/c.jpg"}));
    EXPECT_EQ(rows(page->pvl_cpnts), (QStringList{"/t/a", "/t/a", "/t/b", "/t/c.jpg"}));

    // Cancel: the "My albums" page.
    page->ptb_cc_cancel->click();
    settle();
    EXPECT_EQ(main->currentPage->objectName(), QString::fromLatin1(page_path::creation));
}

// A folder and a pack under it are never both in the album, whichever comes first: the second
// is refused with a message (their photos would count twice); a sibling whose name only begins
// like the folder's, and the same paths of another host, are other packs.
TEST_F(AlbumPacks, AFolderAndAPackUnderItAreNeverBoth) {
    open({});
    page->ple_cn_name->setFocus();
    page->ple_cn_name->set_text("Nested");
    page->update_cname_panel(true);
    page->ptb_cn_save->click();
    settle();
    from_browser({{{"CPNT_DIR", "/t"}, {"CPNT_NAME", "a"}, {"CPNT_TYPE", "D"}}});
    const struct {
        Props row;
        bool taken;
        const char* said;
    } kCases[] = {
        {{{"CPNT_DIR", "/t/a/sub"}, {"CPNT_NAME", "x.jpg"}, {"CPNT_TYPE", "F"}}, false,
         "/t/a/sub/x.jpg is already in the album with the folder /t/a"},
        {{{"CPNT_DIR", "/"}, {"CPNT_NAME", "t"}, {"CPNT_TYPE", "D"}}, false,
         "/t/a is already in the album: remove it first to add the folder /t"},
        {{{"CPNT_DIR", "/t"}, {"CPNT_NAME", "ab"}, {"CPNT_TYPE", "D"}}, true, ""},
        {{{"CPNTNAME", "/t/a/y.jpg"}, {"ALBUMPACK_HOSTID", "502"}, {"CPNT_TYPE", "F"}}, true, ""},
        {{{"CPNTNAME", "/t/a"}, {"ALBUMPACK_HOSTID", "502"}, {"CPNT_TYPE", "D"}}, false,
         "/t/a/y.jpg is already in the album: remove it first to add the folder /t/a"},
    };
    size_t packs = 1;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.said);
        clear_status();
        from_browser({c.row});
        packs += c.taken ? 1 : 0;
        EXPECT_EQ(column(page->cpntpack_list(), "CPNTNAME").size(), packs);
        EXPECT_EQ(rows(page->pvl_cpnts).size(), int(packs));
        if (!c.taken) {
            EXPECT_EQ(status(), QString::fromUtf8(c.said));
        }
    }
}

// The Picasa database of the tests: albums "Trip" (t1.jpg, t2.jpg and t3.jpg, the last one
// deleted since) and "Zoo". One for the program: the reader's album index lives as long.
struct Picasa {
    Picasa() {
        kt::mkdirs(db + "/2009");
        kt::mkdirs(empty);
        kt::mkdirs(trip);
        picture(trip + "/t1.jpg", 40, 30);
        picture(trip + "/t2.jpg", 30, 40);
        kt::write_file(db + "/2009/trip.pal",
                       "<property name=\"name\" type=\"string\" value=\"Trip\"/>\n"
                       "<property name=\"description\" type=\"string\" value=\"Summer trip\"/>\n"
                       "<filename>$My Pictures\\trip\\t1.jpg</filename>\n"
                       "<filename>$My Pictures\\trip\\t2.jpg</filename>\n"
                       "<filename>$My Pictures\\trip\\t3.jpg</filename>\n");
        kt::write_file(db + "/2009/zoo.pal",
                       "<property name=\"name\" type=\"string\" value=\"Zoo\"/>\n"
                       "<filename>$My Pictures\\trip\\t1.jpg</filename>\n");
        use(true);
    }
    // The database with the albums, or an empty one.
    void use(bool albums) {
        picasa_set_param(("PICASA_HOME=" + (albums ? db : empty) + ";PICASA_USER=anna;PICASA_HOME_USER=" +
                          dir.path() + ";My Pictures=" + (dir / "pics"))
                             .c_str());
    }
    kt::TempDir dir;
    const std::string db = dir / "db", empty = dir / "none", trip = dir / "pics/trip";
};

Picasa& picasa() {
    static Picasa* p = new Picasa;
    return *p;
}

TEST_F(AlbumPacks, ExistingAlbumsShowTheirPacksByHostAndKind) {
    Scene& s = scene();
    picasa().use(true);
    kt::TempDir t;
    kt::mkdirs(t / "photos");
    kt::write_file(t / "one.jpg", "x");
    const std::string mine = s.album(
        "4242", {"NAME=Mine", "AUTOSYNC=2", "AGROUP=1", "COMMENT=<b>c</b>"},
        {{"501", t / "photos"}, {"501", t / "one.jpg"}, {"501", t / "gone"}, {"501", "PICASA:/Trip"},
         {"501", "PICASA:/Lost"}, {"502", "/home/bob/Pics", "USERNAME=bob"}});
    const std::string solo = s.album("4242", {"NAME=Solo", "AUTOSYNC=2", "AGROUP=2"},
                                     {{"502", "/home/bob//Pics"}, {"503", "/home/cy/Pics"}});
    const std::string bobs = s.album("4343", {"NAME=Bobs", "AUTOSYNC=1", "AGROUP=1"},
                                     {{"502", "/home/bob/Pics"}});
    const std::string inactive = s.album("4242", {"NAME=Off", "ACTIVE=0", "COMMENT=zz"}, {{"501", t / "photos"}});

    const struct {
        const char* title;
        std::string album, owner, agroup;
        QStringList shown;
        std::vector<std::string> types;  // in the pack list's order
    } kCases[] = {
        {"own collaborative", mine, "4242", "1",
         {"Lost (Picasa album)", "Trip (Picasa album)", "[bob] Pics",
          QString::fromStdString(t / "gone"), QString::fromStdString(t / "one.jpg"),
          QString::fromStdString(t / "photos")},
         {"D", "F", "U", "PLUGIN_PICASA", "U", "U"}},
        {"own, other hosts by name", solo, "4242", "2", {"[-- not this host --] Pics", "[pc2] Pics"}, {"U", "U"}},
        {"a friend's, by its full path", bobs, "4343", "1", {"/home/bob/Pics"}, {"U"}},
        {"inactive", inactive, "4242", "2", {}, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        const size_t before = s.requests("ALBUM_GETINFO").size();
        open_album(c.album, c.owner, c.agroup);
        const std::vector<std::string> asked = s.requests("ALBUM_GETINFO");
        ASSERT_EQ(asked.size(), before + 1);
        EXPECT_EQ(asked.back(), "u4:9\tu4:" + c.album);
        QStringList shown = rows(page->pvl_cpnts);
        shown.sort();
        QStringList expected = c.shown;
        expected.sort();
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(column(page->cpntpack_list(), "CPNT_TYPE"), c.types);
        EXPECT_FALSE(page->pvl_cpnts->is_loading());
    }
    // The frame of the last one: name and comment, then the stop at ALBUM_ACTIVE "0".
    EXPECT_EQ(page->ple_name->text(), QStringLiteral("Off"));
    EXPECT_EQ(page->ple_comment->toPlainText(), QStringLiteral("zz"));
    open_album(mine);
    EXPECT_EQ(page->ple_comment->toPlainText(), QStringLiteral("<b>c</b>"));
    EXPECT_TRUE(page->pcb_group->isChecked());
    EXPECT_EQ(column(page->cpntpack_list(), "CPNTNAME")[5], "[bob] Pics");
}

TEST_F(AlbumPacks, SavingAnAlbumSendsItsSettingsAndPacks) {
    Scene& s = scene();
    kt::TempDir t;
    kt::mkdirs(t / "keep");
    kt::mkdirs(t / "drop");
    const std::string photo = picture(t / "big.png", 400, 300);
    const std::string id = s.album("4242", {"NAME=Sea", "AUTOSYNC=1", "AGROUP=2"}, {{"501", t / "keep"}, {"501", t / "drop"}});
    open_album(id);
    ASSERT_EQ(rows(page->pvl_cpnts).size(), 2);
    const std::string drop_id = prop(page->cpntpack_list()->ptail, "ALBUMPACK_ID");

    // A known pack deleted: kept with REMOVE until the save, its row gone at once.
    select_row(QString::fromStdString(t / "drop"));
    page->pac_remove->trigger();
    settle();
    EXPECT_EQ(column(page->cpntpack_list(), "REMOVE"), (std::vector<std::string>{"-", "1"}));
    EXPECT_EQ(rows(page->pvl_cpnts), (QStringList{QString::fromStdString(t / "keep")}));
    EXPECT_TRUE(page->closeButton->isEnabled());

    from_browser({{{"CPNTNAME", "/photos//Summer"}, {"CPNT_TYPE", "D"}}});
    EXPECT_TRUE(page->sources_added());
    // The album picture chosen in the viewer.
    select_row(QString::fromStdString(t / "keep"));
    ASSERT_TRUE(page->open_viewer(page->pvl_cpnts));
    List chosen = rows_of({{{"CPNT_TYPE", "F"}, {"CPNTNAME", photo}}});
    yb_gGenericObject value(chosen->phead);
    page->gui_event(page->viewer_page(), USER, &value);

    ASSERT_TRUE(save(QStringLiteral("Album modification succeed")));
    const std::string sent = s.requests("ALBUM_MODIFY").back();
    EXPECT_EQ(sent.rfind("u4:9\tu4:" + id + "\tu4:4242\tl:", 0), 0u) << sent;
    // The list's properties, then one set per element.
    std::vector<std::set<std::string>> groups(1);
    std::string field;
    for (char ch : sent.substr(sent.find("l:") + 2) + ";") {
        if (ch == ',' || ch == ';') {
            groups.back().insert(field);
            field.clear();
            if (ch == ';') groups.emplace_back();
        } else {
            field += ch;
        }
    }
    groups.pop_back();
    ASSERT_EQ(groups.size(), 4u) << sent;
    for (const char* p : {"ALBUM_NAME=Sea", "ALBUM_ACTIVE=1", "ALBUM_AUTOSYNC=1", "ALBUM_AGROUP=2",
                          "ALBUMMGT_HOSTID=501"})
        EXPECT_TRUE(groups[0].count(p)) << p << " in " << sent;
    EXPECT_FALSE(groups[0].count("ALBUM_COMMENT=")) << sent;
    // The new pack first, then the two known ones as they were, the deleted one marked.
    EXPECT_TRUE(groups[1].count("ALBUMPACK_ALBUMID=" + id) && groups[1].count("ALBUMPACK_PATHNAME=/photos/Summer") &&
                groups[1].count("ALBUMPACK_HOSTID=501"))
        << sent;
    EXPECT_TRUE(groups[3].count("ALBUMPACK_ID=" + drop_id) && groups[3].count("REMOVE=1")) << sent;
    EXPECT_FALSE(groups[2].count("REMOVE=1")) << sent;
    std::string photo_hex;
    for (const std::string& f : groups[0])
        if (f.rfind("ALBUM_PHOTO=", 0) == 0) photo_hex = f.substr(12);
    EXPECT_FALSE(photo_hex.empty());
    EXPECT_EQ(s.packs(id), (std::vector<std::string>{"501\t" + (t / "keep") + "\t", "501\t/photos/Summer\t"}));
    int length = 0;
    unsigned char* bytes = yb_convert_string2block(s.show(id, "PHOTO").c_str(), &length);
    ASSERT_NE(bytes, nullptr);
    QImage stored;
    EXPECT_TRUE(stored.loadFromData(bytes, length, "JPG"));
    yb_free(bytes);
    EXPECT_EQ(stored.size(), QSize(93, 70));
    EXPECT_FALSE(page->closeButton->isEnabled());
    // The page took the packs again: the new one has its id, the removed one is gone.
    EXPECT_EQ(column(page->cpntpack_list(), "REMOVE"), (std::vector<std::string>{"-", "-"}));
    EXPECT_NE(prop(page->cpntpack_list()->ptail, "ALBUMPACK_ID"), "-");

    // Refused.
    s.admin({"fail", "ALBUM_MODIFY", "5"});
    page->update_default_panel(true);
    EXPECT_TRUE(save(QStringLiteral("Album modification failed")));
    // No name: nothing sent.
    const size_t sent_before = s.requests("ALBUM_MODIFY").size();
    page->ple_name->clear();
    clear_status();
    page->closeButton->click();
    settle();
    EXPECT_EQ(status(), QStringLiteral("Please, give a name to your album"));
    EXPECT_EQ(s.requests("ALBUM_MODIFY").size(), sent_before);
}

// The folders recorded as published for album of group 9, sorted.
std::vector<std::string> published(const std::string& album) {
    std::vector<std::string> out;
    const std::string key = "9 " + album + " ";
    for (const std::string& r : dv_published_records())
        if (r.rfind(key, 0) == 0) out.push_back(r.substr(key.size()));
    std::sort(out.begin(), out.end());
    return out;
}

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

TEST_F(AlbumPacks, ThisHostsPackFoldersArePublished) {
    Scene& s = scene();
    kt::TempDir t;
    kt::mkdirs(t / "photos");
    kt::mkdirs(t / "drop");
    kt::mkdirs(t / "later");
    kt::write_file(t / "one.jpg", "x");
    ASSERT_EQ(symlink((t / "photos").c_str(), (t / "link").c_str()), 0);
    // Published: this host's folders, each once and in canonical form; not a file, a missing
    // folder, a Picasa album or another host's folder.
    const std::string id = s.album("4242", {"NAME=Pub", "AUTOSYNC=1", "AGROUP=2"},
                                   {{"501", t / "photos"}, {"501", t / "link"}, {"501", t / "drop"},
                                    {"501", t / "one.jpg"}, {"501", t / "gone"}, {"501", "PICASA:/Trip"},
                                    {"502", t / "later", "USERNAME=bob"}});
    open_album(id);
    EXPECT_EQ(published(id), (std::vector<std::string>{canonical(t / "drop"), canonical(t / "photos")}));

    // Saved with one folder removed and one added: the record follows the daemon's packs.
    select_row(QString::fromStdString(t / "drop"));
    page->pac_remove->trigger();
    settle();
    from_browser({{{"CPNTNAME", t / "later"}, {"CPNT_TYPE", "D"}}});
    ASSERT_TRUE(page->closeButton->isEnabled()) << rows(page->pvl_cpnts).join('|').toStdString();
    ASSERT_TRUE(save(QStringLiteral("Album modification succeed"))) << status().toStdString();
    EXPECT_EQ(published(id), (std::vector<std::string>{canonical(t / "later"), canonical(t / "photos")}));

    // A refused save changes nothing.
    s.admin({"fail", "ALBUM_MODIFY", "5"});
    select_row(QString::fromStdString(t / "later"));
    page->pac_remove->trigger();
    settle();
    ASSERT_TRUE(save(QStringLiteral("Album modification failed")));
    EXPECT_EQ(published(id), (std::vector<std::string>{canonical(t / "later"), canonical(t / "photos")}));
}

TEST_F(AlbumPacks, TheRootAndTheApplicationFolderAreNeverPublished) {
    Scene& s = scene();
    kt::TempDir t;
    kt::mkdirs(t / "photos");
    // Sharing either would send the host's keys: the page says why they are left out.
    const std::string id = s.album("4242", {"NAME=Whole", "AUTOSYNC=1", "AGROUP=2"},
                                   {{"501", "/"}, {"501", dorv_app_dir()}, {"501", t / "photos"}});
    open_album(id);
    EXPECT_EQ(published(id), (std::vector<std::string>{canonical(t / "photos")}));
    EXPECT_TRUE(status().contains(QStringLiteral("is not shared: it holds Kelno's own folder")))
        << status().toStdString();
}

TEST_F(AlbumPacks, TheDaemonTakesOnlyTheUsersOwnPacks) {
    Scene& s = scene();
    const struct {
        const char* title;
        int user;  // 0 ann, 1 bob
        bool collaborative;
        const char* add_host;  // the new pack's host, null for none
        bool remove_owners;    // the owner's pack marked removed
        bool ok;
    } kCases[] = {
        {"owner adds a pack of bob's host", 0, true, "502", false, false},
        {"owner adds his own", 0, false, "501", false, true},
        {"bob removes the owner's pack", 1, true, nullptr, true, false},
        {"bob adds his own to a collaborative album", 1, true, "502", false, true},
        {"bob adds his own to another album", 1, false, "502", false, false},
        {"owner removes his own", 0, false, nullptr, true, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        Scene::login_ann();
        const std::string id = s.album("4242", {"NAME=A", "AUTOSYNC=2", c.collaborative ? "AGROUP=1" : "AGROUP=2"},
                                       {{"501", "/ann/pics"}});
        if (c.user == 1) {
            yb_gDorv::set_hostid(502, false);
            yb_gDorv::set_userid(4343);
            yb_gDorv::set_login("bob@example.org");
            yb_gDorv::set_password("pw");
        }
        clear_status();
        open_album(id, "4242", c.collaborative ? "1" : "2");
        if (c.user == 1 && !c.collaborative) {
            // A member may not even read another's plain album.
            EXPECT_EQ(status(), QStringLiteral("failed to retreive album content"));
            continue;
        }
        ASSERT_EQ(rows(page->pvl_cpnts), (QStringList{"/ann/pics"}));
        if (c.remove_owners) {
            select_row(QStringLiteral("/ann/pics"));
            page->pac_remove->trigger();
        }
        if (c.add_host) from_browser({{{"CPNTNAME", "/new"}, {"ALBUMPACK_HOSTID", c.add_host}, {"CPNT_TYPE", "D"}}});
        page->update_default_panel(true);
        ASSERT_TRUE(save(c.ok ? QStringLiteral("Album modification succeed") : QStringLiteral("Album modification failed")));
        std::vector<std::string> expected{"501\t/ann/pics\t"};
        if (c.ok && c.remove_owners) expected.clear();
        if (c.ok && c.add_host) expected.push_back(std::string(c.add_host) + "\t/new\t");
        EXPECT_EQ(s.packs(id), expected);
    }
    Scene::login_ann();
}

TEST_F(AlbumPacks, ImportFromPicasa) {
    Picasa& fixture = picasa();
    {
        fixture.use(false);
        open({});
        page->set_import_mode();
        page->open_page(SMPage::kPath, nullptr, 1);
        settle();
        EXPECT_EQ(page->psb_selbox->central.data(), page->pf_import);
        EXPECT_EQ(win->windowTitle(), QStringLiteral("Import album from an application"));
        EXPECT_EQ(page->pco_ci_soft->currentText(), QStringLiteral("Picasa"));
        page->ppb_ci_analyze->click();
        settle();
        EXPECT_EQ(status(), QStringLiteral("Kelno does not detect any album"));
        EXPECT_EQ(rows(page->pvl_albums).size(), 0);
        EXPECT_FALSE(page->ptb_ci_import->isEnabled());
    }
    fixture.use(true);
    page->ppb_ci_analyze->click();
    settle();
    QStringList albums = rows(page->pvl_albums);
    ASSERT_EQ(albums.size(), 2);
    EXPECT_TRUE(page->ptb_ci_import->isEnabled());
    // The first album is current and its photos shown at once.
    const bool trip_first = albums[0] == QStringLiteral("Trip");
    EXPECT_EQ(page->pvl_albums->get_current_index().row(), 0);
    EXPECT_EQ(rows(page->pvl_albums, 1), trip_first ? (QStringList{"3", "1"}) : (QStringList{"1", "3"}));
    EXPECT_EQ(column(page->pvi_cpnts->get_root_list(), "CPNT_NAME"),
              trip_first ? (std::vector<std::string>{"t1.jpg", "t2.jpg"}) : (std::vector<std::string>{"t1.jpg"}));
    albums.sort();
    EXPECT_EQ(albums, (QStringList{"Trip", "Zoo"}));
    // Trip: the photos that still exist, with their sizes.
    page->pvl_albums->selectionModel()->setCurrentIndex(page->pvl_albums->model()->index(trip_first ? 0 : 1, 0),
                                                        QItemSelectionModel::ClearAndSelect);
    settle();
    yb_list* files = page->pvi_cpnts->get_root_list();
    EXPECT_EQ(column(files, "CPNT_NAME"), (std::vector<std::string>{"t1.jpg", "t2.jpg"}));
    EXPECT_EQ(column(files, "TYPE_STR"), (std::vector<std::string>{" File", " File"}));
    struct stat st {};
    ASSERT_EQ(stat((fixture.trip + "/t1.jpg").c_str(), &st), 0);
    EXPECT_EQ(column(files, "CPNT_SIZE")[0], std::to_string(st.st_size));
    EXPECT_EQ(column(files, "SIZE_STR")[0], "1 Ko");
    EXPECT_EQ(column(files, "CPNTNAME")[1], fixture.trip + "/t2.jpg");

    // "Import >": the name panel with the album's name and description, its options locked.
    page->ptb_ci_import->click();
    settle();
    EXPECT_EQ(page->psb_selbox->central.data(), page->pp_cname);
    EXPECT_EQ(page->ple_cn_name->text(), QStringLiteral("Trip"));
    EXPECT_EQ(page->ple_cn_comment->toPlainText(), QStringLiteral("Summer trip"));
    EXPECT_TRUE(page->pcb_cn_autosync->isChecked());
    EXPECT_FALSE(page->pcb_cn_autosync->isEnabled());
    EXPECT_FALSE(page->pcb_cn_group->isChecked());
    EXPECT_FALSE(page->pcb_cn_group->isEnabled());
    EXPECT_TRUE(page->ptb_cn_save->isEnabled());
    EXPECT_EQ(page->pvi_cpnts->get_model()->rowCount(), 0);
    // "Next >": the Picasa album is the one pack.
    page->ptb_cn_save->click();
    settle();
    yb_list* packs = page->cpntpack_list();
    char* param = picasa_get_param();
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(column(packs, "CPNTNAME"), (std::vector<std::string>{"PICASA:/Trip"}));
    EXPECT_EQ(column(packs, "ALBUMPACK_HOSTID"), (std::vector<std::string>{"501"}));
    EXPECT_EQ(column(packs, "ALBUMPACK_PARAM"), (std::vector<std::string>{param}));
    yb_free(param);

    // Back to the import panel, an album selected, then Cancel: "My albums", no preview.
    page->set_import_mode();
    page->open_page(SMPage::kPath, nullptr, 1);
    settle();
    page->ppb_ci_analyze->click();
    settle();
    EXPECT_GT(page->pvi_cpnts->get_model()->rowCount(), 0);
    page->ptb_ci_cancel->click();
    settle();
    EXPECT_EQ(main->currentPage->objectName(), QString::fromLatin1(page_path::creation));
    EXPECT_EQ(page->pvi_cpnts->get_model()->rowCount(), 0);
}

}  // namespace
