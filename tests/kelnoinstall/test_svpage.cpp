// The album content viewer in a real viewer window against the group role of a stand-in on
// loopback: the album's files listed in batches with their progress, the local folders of
// every row (album.inf written with dv_album), album.inf locked meanwhile, a second album
// while the first loads, empty and failing loads, the information panel and the subscribe
// link into the friends' albums page, the download request, and the loading thread alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "page_paths.h"
#include "SSPage.h"
#include "SVPage.h"
#include "dv_album.h"
#include "dv_common.h"
#include "group_scene.h"
#include "qtsupport.h"
#include "yb_file.h"
#include "yb_gBackupWPages.h"
#include "yb_gBold.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gGBiv.h"
#include "yb_gImage.h"
#include "yb_gLabel.h"
#include "yb_gSVThread.h"
#include "yb_gShareViewer.h"
#include "yb_gStatusBar.h"
#include "yb_gViewIcon.h"
#include "yb_gWidget.h"
#include "yb_handles.h"
#include "yb_list.h"

namespace {

constexpr int kGroup = 21;
// The end of a load: the album's content downloaded (a subscriber's), or its files listed.
const char* const kOk = "The album's files are listed: subscribe to it to receive them";
const char* const kDownloaded = "You have successfully downloaded album content";
const char* const kFailed = "Kelno failed to download album content";

// The group daemon (host 3007) with ann (4242, this machine's host 501) and bob (4343, host
// 502), both in group 21; bob's album "Summer" of 45 files in the pack /photos/Holidays
// (20 in 2008/Beach, 25 in 2009) and his album "Empty".
class Scene : public GroupScene {
public:
    Scene()
        : GroupScene({{"ann@example.org", "4242", "secret", {}, "501"},
                      {"bob@example.org", "4343", "pw", {}, "502"}}) {
        group(kGroup, "501,502", {"4242", "4343"}, {"NAME=Friends"});
        summer = album(kGroup, "4343", {"NAME=Summer", "AGROUP=1"});
        const std::string pack =
            standin_lines(admin({"album", "pack", summer, "/photos/Holidays", "HOST=502"}))[0];
        // The files in one admin process: one each would cost a program start apiece.
        std::vector<Args> files;
        for (int i = 0; i < 45; ++i) {
            const std::string dir = i < 20 ? "/photos/Holidays/2008/Beach" : "/photos/Holidays/2009";
            files.push_back({"album", "file", summer, pack, "NAME=p" + std::to_string(i) + ".jpg",
                             "DIR=" + dir, "SIZE=" + std::to_string(100 + i)});
        }
        file_ids = standin_lines(admin_batch(files));
        empty = album(kGroup, "4343", {"NAME=Empty", "AGROUP=1"});
    }

    std::string summer, empty;
    std::vector<std::string> file_ids;
};

Scene& scene() {
    static const bool lang = setenv("LANG", "C.UTF-8", 1) == 0;
    (void)lang;
    return group_scene<Scene>();
}

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

// An album row as the friends' albums page has it.
yb_elem* album_row(const std::string& id, const std::string& name, int nbfiles,
                   std::vector<std::pair<const char*, std::string>> more = {}) {
    yb_elem* e = yb_list_newelem();
    std::vector<std::pair<const char*, std::string>> props = {
        {"ALBUM_ID", id},       {"ALBUM_NAME", name},          {"SIZE", "12 KB"},
        {"FILES", std::to_string(nbfiles)}, {"ALBUM_CREATE_DATE", "1230000000"},
        {"LOGIN", "bob@example.org"},       {"GROUPNAME", "Friends"}};
    if (nbfiles >= 0) props.emplace_back("ALBUM_NBFILES", std::to_string(nbfiles));
    for (const auto& p : more) props.push_back(p);
    for (const auto& [n, v] : props) {
        if (v == "-") {
            yb_list_delprop(e, n, nullptr);
            continue;
        }
        yb_list_modprop(e, n, v.c_str());
    }
    return e;
}

// The viewer window built as the friends' albums page builds it, shown offscreen.
struct Viewer {
    Viewer() {
        win = std::make_unique<yb_gShareViewer>(nullptr, QStringLiteral("shareviewer"), false);
        page = win->findChild<SVPage*>(QString::fromLatin1(page_path::album_viewer));
        page->open_page(page_path::album_viewer, nullptr, 1);
        settle(0);
    }
    QString status() {
        auto* zone = win->statusBar->findChild<QLabel*>(win->statusBar->objectName() +
                                                        QStringLiteral("_dispzone"));
        return zone ? zone->text() : QString();
    }
    bool loaded(const char* text = kOk) {
        if (group_scene_wait([&] { return !page->loader && status() == QLatin1String(text); }, 15000))
            return true;
        // What the page and its loader logged, to tell why.
        ADD_FAILURE() << "status '" << status().toStdString() << "', loader "
                      << (page->loader ? "running" : "none");
        std::string log = install_scene_log(), lines;
        for (size_t at = 0, nl; at < log.size(); at = nl + 1) {
            nl = log.find('\n', at);
            if (nl == std::string::npos) nl = log.size();
            const std::string line = log.substr(at, nl - at);
            if (line.find("SV") != std::string::npos || line.find("ALBUM_LIST") != std::string::npos)
                lines += line + "\n";
        }
        ADD_FAILURE() << lines.substr(lines.size() > 6000 ? lines.size() - 6000 : 0);
        return false;
    }
    std::vector<yb_elem*> rows() {
        std::vector<yb_elem*> out;
        yb_list* l = page->browser->get_root_list();
        for (yb_elem* e = l ? l->phead : nullptr; e; e = e->pnext) out.push_back(e);
        return out;
    }
    std::unique_ptr<yb_gShareViewer> win;
    SVPage* page = nullptr;
};

std::string prop(yb_elem* e, const char* name) {
    const char* v = e ? yb_list_getprop(e, name) : nullptr;
    return v ? v : "(none)";
}

}  // namespace

TEST(SVPage, LoadsTheAlbumInBatchesWithProgress) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    Viewer v;
    // Held answers: the progress signals are caught from the first.
    s.admin({"delay", "ALBUM_LIST_FILES", "300"});
    ASSERT_TRUE(v.page->set_current_album(album_row(s.summer, "Summer", 45)));
    std::vector<std::string> progress;
    QObject::connect(v.page->loader, &yb_gSVThread::display_progress, v.page,
                     [&](int min, int max, int value) {
                         progress.push_back(std::to_string(min) + "," + std::to_string(max) +
                                            "," + std::to_string(value));
                     });
    EXPECT_EQ(v.win->windowTitle(), QStringLiteral("Album 'Summer'"));
    ASSERT_TRUE(v.loaded());
    EXPECT_EQ((std::vector<std::string>{"0,45,20", "0,45,40", "0,45,45"}), progress);
    EXPECT_EQ(45u, v.rows().size());
    const std::vector<std::string> req = s.requests("ALBUM_LIST_FILES");
    ASSERT_FALSE(req.empty());
    EXPECT_EQ("ALBUM_LIST_FILES\t0\tu4:" + std::to_string(kGroup) + "\tu4:" + s.summer + "\ti4:20",
              req.back());
}

TEST(SVPage, EveryRowGetsItsLocalFolder) {
    ASSERT_TRUE(scene().ready);
    Viewer v;
    const std::string app = dorv_app_dir();
    const std::string id = "777";
    const std::string g = std::to_string(kGroup);
    v.page->current_album = album_row(id, "Summer", 1, {{"ALBUMMGT_ID", "5"},
                                                        {"ALBUMMGT_AUTOSYNC", "1"}});
    struct Record {
        std::string group, path, name;
    };
    struct Case {
        const char* what;
        std::vector<Record> records;  // in file order; group "-" for none
        std::string pack, dirname, filename;
        std::string dir, old;
        std::string subscription = "";  // the folder the subscription chose
    };
    const std::string recv = app + "/received_files/Summer";
    const std::vector<Case> cases = {
        {"worked example", {{g, "/srv/received", "Summer"}}, "/photos/Holidays",
         "/photos/Holidays/2008/Beach", "a.jpg", "/srv/received/Summer/Holidays/2008/Beach",
         "/srv/received/Summer"},
        {"no record", {}, "/photos/Holidays", "/photos/Holidays/2008/Beach", "a.jpg",
         recv + "/Holidays/2008/Beach", recv},
        {"another group's record only", {{"99", "/srv/other", "Summer"}}, "/photos/Holidays",
         "/photos/Holidays/2009", "a.jpg", recv + "/Holidays/2009", recv},
        {"empty chosen folder", {{g, "", "Mine"}}, "/photos/Holidays", "/photos/Holidays",
         "a.jpg", app + "/received_files/Mine/Holidays", app + "/received_files/Mine"},
        {"group-less record first", {{"-", "/srv/old", "Summer"}, {g, "/srv/new", "Summer"}},
         "/photos/Holidays", "/photos/Holidays/2009", "a.jpg", "/srv/new/Summer/Holidays/2009",
         "/srv/new/Summer"},
        {"group-less record alone", {{"-", "/srv/old", "Summer"}}, "/photos/Holidays",
         "/photos/Holidays/2009", "a.jpg", "/srv/old/Summer/Holidays/2009", "/srv/old/Summer"},
        {"Picasa pack", {{g, "/srv/received", "Summer"}}, "PICASA:/Sea", "/photos/sea", "a.jpg",
         "/srv/received/Summer", "/srv/received/Summer"},
        {"folder outside the pack", {{g, "/srv/received", "Summer"}}, "/photos/Holidays",
         "/photos/Holidays2/x", "a.jpg", "/srv/received/Summer", "/srv/received/Summer"},
        {"climbing sub-folder", {{g, "/srv/received", "Summer"}}, "/photos/Holidays",
         "/photos/Holidays/../../etc", "a.jpg", "/srv/received/Summer", "/srv/received/Summer"},
        {"climbing file name", {{g, "/srv/received", "Summer"}}, "/photos/Holidays",
         "/photos/Holidays/2009", "..", "/srv/received/Summer", "/srv/received/Summer"},
        {"climbing album name", {{g, "/srv/received", "../x"}}, "/photos/Holidays",
         "/photos/Holidays/2009", "a.jpg", recv + "/Holidays/2009", recv},
        // Nothing received yet: the folder the subscription chose, where the files will go.
        {"no record, a chosen folder", {}, "/photos/Holidays", "/photos/Holidays/2009", "a.jpg",
         "/home/ann/Albums/Summer/Holidays/2009", "/home/ann/Albums/Summer", "/home/ann/Albums"},
        {"a record before the chosen folder", {{g, "/srv/received", "Summer"}}, "/photos/Holidays",
         "/photos/Holidays/2009", "a.jpg", "/srv/received/Summer/Holidays/2009",
         "/srv/received/Summer", "/home/ann/Albums"},
    };
    yb_text_ptr list_file(dorv_album_listfile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        yb_list_modprop(v.page->current_album, "ALBUMMGT_PATHNAME", c.subscription.c_str());
        // Two records of one album in a chosen order: written as the workers write the list.
        yb_list_ptr records(yb_list_newlist());
        for (const Record& r : c.records) {
            yb_elem* rec = yb_list_addelem(records.get(), nullptr);
            yb_list_addprop(rec, "ALBUM_ID", id.c_str());
            yb_list_addprop(rec, "ALBUMMGT_ALBUMID", id.c_str());
            if (r.group != "-") yb_list_addprop(rec, "ALBUM_GROUPID", r.group.c_str());
            yb_list_addprop(rec, "ALBUMMGT_PATHNAME", r.path.c_str());
            yb_list_addprop(rec, "ALBUM_NAME", r.name.c_str());
        }
        unlink(list_file.get());
        if (!c.records.empty()) {
            ASSERT_TRUE(yb_list_write(list_file.get(), records.get()));
        }
        // What dv_album reads is what the page reads.
        if (c.records.size() == 1 && c.records[0].group == g) {
            yb_list_ptr back(yb_list_newlist());
            ASSERT_EQ(DV_ALBUM_OK, dv_album_read(back.get()));
            EXPECT_NE(nullptr, dv_album_lookup(back.get(), id.c_str(), kGroup));
        }
        v.page->browser->yb_gGenericBrowser::clear();
        yb_list* batch = yb_list_newlist();
        yb_elem* e = yb_list_addelem(batch, nullptr);
        yb_list_addprop(e, "SHAREFILE_ID", "1");
        yb_list_addprop(e, "SHAREFILE_FILENAME", c.filename.c_str());
        yb_list_addprop(e, "SHAREFILE_FILESIZE", "10");
        yb_list_addprop(e, "SHAREFILE_DIRNAME", c.dirname.c_str());
        yb_list_addprop(e, "ALBUMPACK_PATHNAME", c.pack.c_str());
        ASSERT_TRUE(v.page->update_viewer_content(ybgobj(uint32_t(777)), ybgobj(batch)));
        ASSERT_EQ(1u, v.rows().size());
        yb_elem* row = v.rows()[0];
        EXPECT_EQ(c.dir, prop(row, "CPNT_DIR"));
        EXPECT_EQ(c.old, prop(row, "CPNT_DIR_OLD_VERSION"));
        EXPECT_EQ(c.filename, prop(row, "CPNT_NAME"));
        EXPECT_EQ(c.filename, prop(row, "CPNTNAME"));
        EXPECT_EQ("10", prop(row, "CPNT_SIZE"));
        EXPECT_EQ("F", prop(row, "CPNT_TYPE"));
        EXPECT_EQ("5", prop(row, "ALBUMMGT_ID"));
        EXPECT_EQ("1", prop(row, "ALBUMMGT_AUTOSYNC"));
    }
    // A batch of another album is dropped; the list is freed either way (sanitizer run).
    v.page->browser->yb_gGenericBrowser::clear();
    yb_list* other = yb_list_newlist();
    yb_list_addelem(other, nullptr);
    EXPECT_TRUE(v.page->update_viewer_content(ybgobj(uint32_t(778)), ybgobj(other)));
    EXPECT_TRUE(v.rows().empty());
    unlink(list_file.get());
}

TEST(SVPage, ALockedAlbumListStillShowsEveryRow) {
    Scene& s = scene();
    Viewer v;
    yb_text_ptr lock_name(dorv_album_lockfile());
    int handle = -1;
    ASSERT_TRUE(yb_lock_file(lock_name.get(), 0, &handle));
    ASSERT_TRUE(v.page->set_current_album(album_row(s.summer, "Summer", 45)));
    const bool loaded = v.loaded();
    yb_unlock_file(lock_name.get(), handle);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(45u, v.rows().size());
}

TEST(SVPage, ASecondAlbumWhileTheFirstLoadsShowsOnlyItsOwn) {
    Scene& s = scene();
    Viewer v;
    // Ticks of a GUI timer: the window never waits for the load it drops. The first answer is
    // held 10 s; a window that waited for it would stall that long, so the bound of half of it
    // tells the two apart even on a loaded machine (a sanitizer build on two busy cores once
    // went 3.2 s between two ticks).
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    timer.start(50);
    const size_t asked = s.requests("ALBUM_LIST_FILES").size();
    s.admin({"delay", "ALBUM_LIST_FILES", "10000"});
    ASSERT_TRUE(v.page->set_current_album(album_row(s.summer, "Summer", 45)));
    const QPointer<yb_gSVThread> first(v.page->loader);
    // The first album's list asked for (its answer now held) before the second is chosen.
    ASSERT_TRUE(group_scene_wait([&] { return s.requests("ALBUM_LIST_FILES").size() > asked; },
                                 15000));
    ASSERT_TRUE(v.page->set_current_album(album_row(s.empty, "Empty", 0)));
    ASSERT_TRUE(v.loaded());
    // The loader let go of is deleted once its thread has ended: nothing of it comes later.
    ASSERT_TRUE(group_scene_wait([&] { return first.isNull(); }, 30000));
    gt::settle();
    EXPECT_TRUE(v.rows().empty());
    EXPECT_EQ(v.win->windowTitle(), QStringLiteral("Album 'Empty'"));
    EXPECT_EQ(QStringLiteral("Empty"), v.page->name_label->text());
    EXPECT_LT(longest, 5000);
}

TEST(SVPage, EmptyFailingAndUncountedAlbums) {
    Scene& s = scene();
    Viewer v;
    ASSERT_TRUE(v.page->set_current_album(album_row(s.empty, "Empty", 0)));
    ASSERT_TRUE(v.loaded());
    // The view paints the same once given that message again.
    const QImage shown = v.page->browser->pvi_gb->viewport()->grab().toImage();
    v.page->browser->set_default_message(QStringLiteral("There is no file in this album."));
    EXPECT_EQ(shown, v.page->browser->pvi_gb->viewport()->grab().toImage());

    s.admin({"fail", "ALBUM_LIST_FILES", "5"});
    ASSERT_TRUE(v.page->set_current_album(album_row(s.summer, "Summer", 45)));
    ASSERT_TRUE(v.loaded(kFailed));
    EXPECT_TRUE(v.rows().empty());

    const size_t before = s.requests("ALBUM_LIST_FILES").size();
    ASSERT_TRUE(v.page->set_current_album(album_row(s.summer, "Summer", -1)));
    ASSERT_TRUE(v.loaded(kFailed));
    EXPECT_EQ(before, s.requests("ALBUM_LIST_FILES").size());
}

TEST(SVPage, InformationPanelAndTheSubscribeLink) {
    Scene& s = scene();
    auto backup = std::make_unique<yb_gBackupWPages>(nullptr, QStringLiteral("backup"), false);
    auto* friends =
        backup->findChild<SSPage*>(QString::fromLatin1(page_path::subscription));
    ASSERT_NE(nullptr, friends);
    Viewer v;
    v.win->show();
    ASSERT_TRUE(v.page->set_current_album(album_row(s.empty, "Empty", 0)));
    ASSERT_TRUE(v.loaded());
    EXPECT_EQ(QStringLiteral("Empty"), v.page->name_label->text());
    EXPECT_EQ(QStringLiteral("bob@example.org"), v.page->owner_label->text());
    EXPECT_EQ(QStringLiteral("Friends"), v.page->group_label->text());
    EXPECT_TRUE(v.page->status_label->text().contains(QStringLiteral("href=\"subscribe\"")));
    EXPECT_TRUE(v.page->comment_caption->isHidden());
    EXPECT_TRUE(v.page->comment_label->isHidden());
    const QImage shown = v.page->photo_label->pixmap().toImage();
    // Through a pixmap as the label holds it.
    const QImage sharing = QPixmap::fromImage(yb_gImage::data_disp_image(
        yb_gImage::reduced_image(QStringLiteral(":/images/kelno_sharing.png"), 70, 60),
        QSize(70, 60), true)).toImage();
    EXPECT_EQ(sharing.convertToFormat(QImage::Format_ARGB32),
              shown.convertToFormat(QImage::Format_ARGB32));

    yb_gWidget_send(v.page->status_label, LABEL_LCK,
                    yb_gWidget_arg(QStringLiteral("subscribe"), false));
    gt::settle();
    EXPECT_FALSE(v.win->isVisible());
    ASSERT_NE(nullptr, friends->subscribe_album);
    EXPECT_NE(v.page->current_album, friends->subscribe_album);
    // The next album frees the page's record; the friends' page keeps its own.
    ASSERT_TRUE(v.page->set_current_album(album_row(s.empty, "Empty", 0, {{"ALBUMMGT_ID", "3"},
                                                                         {"ALBUM_COMMENT", "Sea & sun <b>"}})));
    EXPECT_EQ("Empty", prop(friends->subscribe_album, "ALBUM_NAME"));
    EXPECT_EQ(QStringLiteral("subscribed"), v.page->status_label->text());
    EXPECT_FALSE(v.page->comment_label->isHidden());
    EXPECT_EQ(QStringLiteral("Sea & sun <b>"), v.page->comment_label->text());
    EXPECT_EQ(Qt::PlainText, v.page->comment_label->textFormat());
    // A subscribed album: its content is said downloaded once its files are here (none of
    // the empty album's is missing); a subscribed album whose files have not come says so.
    ASSERT_TRUE(v.loaded(kDownloaded));
    ASSERT_TRUE(v.page->set_current_album(album_row(s.summer, "Summer", 45, {{"ALBUMMGT_ID", "4"}})));
    ASSERT_TRUE(v.loaded("0 of the album's 45 files are on this machine: the others are still to come"));
}

// Escape ends the viewer as the window's close does, the focus in its browser or nowhere.
TEST(SVPage, EscapeClosesTheViewer) {
    Scene& s = scene();
    Viewer v;
    for (const bool in_browser : {true, false}) {
        SCOPED_TRACE(in_browser ? "focus in the browser" : "no focus");
        v.win->show();
        ASSERT_TRUE(v.page->set_current_album(album_row(s.empty, "Empty", 0)));
        ASSERT_TRUE(v.loaded());
        QWidget* target = v.win.get();
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        if (in_browser) {
            QWidget* view = v.page->browser->focusProxy() ? v.page->browser->focusProxy() : v.page->browser;
            view->setFocus();
            target = view;
        }
        QTest::keyClick(target, Qt::Key_Escape, Qt::ControlModifier);
        gt::settle();
        EXPECT_TRUE(v.win->isVisible()) << "a modified Escape is not the viewer's";
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(group_scene_wait([&] { return !v.win->isVisible(); }, 5000));
    }
}

TEST(SVPage, DownloadRequestsOneFile) {
    Scene& s = scene();
    Viewer v;
    ASSERT_TRUE(v.page->set_current_album(album_row(s.summer, "Summer", 45)));
    ASSERT_TRUE(v.loaded());
    // The row made current, then its "download" link as the browser sends it.
    auto download = [&](int row) {
        v.page->browser->set_current_index(v.page->browser->get_model()->index(row, 0));
        yb_elem* e = v.page->browser->get_current_elem();
        yb_gWidget_send(v.page->browser, LABEL_LCK,
                        yb_gWidget_arg(QStringLiteral("download"), false));
        return e;
    };
    yb_elem* first = download(3);
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(group_scene_wait(
        [&] { return v.status() == QStringLiteral("You have correctly modified the album"); }, 15000));
    const std::string file = prop(first, "SHAREFILE_ID");
    EXPECT_EQ("1", prop(first, "DOWNLOADING"));
    const std::vector<std::string> req = s.requests("ALBUM_RCV_FILES");
    ASSERT_EQ(1u, req.size());
    EXPECT_EQ(0u, req[0].rfind("ALBUM_RCV_FILES\t0\tl:", 0)) << req[0];
    for (const std::string& part : {"ALBUMID=" + s.summer, std::string("HOSTID=501"),
                                    "GROUPID=" + std::to_string(kGroup),
                                    ";SHAREFILE_ID=" + file})
        EXPECT_NE(std::string::npos, req[0].find(part)) << req[0];
    bool listed = false;
    for (const std::string& l : standin_lines(s.admin({"album", "show", s.summer})))
        listed = listed || l == "RCV\t501\t" + file;
    EXPECT_TRUE(listed);

    // A refusal shows the server's text.
    v.page->browser->set_current_index(v.page->browser->get_model()->index(4, 0));
    yb_list_modprop(v.page->browser->get_current_elem(), "SHAREFILE_ID", "999999");
    download(4);
    ASSERT_TRUE(group_scene_wait([&] { return v.status() == QStringLiteral("Unknown file"); }, 15000));

    // A row without SHAREFILE_ID posts nothing and is not marked.
    v.page->browser->set_current_index(v.page->browser->get_model()->index(5, 0));
    yb_list_delprop(v.page->browser->get_current_elem(), "SHAREFILE_ID", nullptr);
    yb_elem* bare = download(5);
    // Then a row that posts: the page's requests run in posting order, so once this one is
    // answered, one the bare row had posted would have been made before it.
    yb_elem* after = download(6);
    ASSERT_NE(nullptr, after);
    ASSERT_TRUE(group_scene_wait(
        [&] { return v.status() == QStringLiteral("You have correctly modified the album"); }, 15000));
    const std::vector<std::string> made = s.requests("ALBUM_RCV_FILES");
    ASSERT_EQ(3u, made.size());
    EXPECT_NE(std::string::npos, made[2].find(";SHAREFILE_ID=" + prop(after, "SHAREFILE_ID")))
        << made[2];
    EXPECT_EQ("(none)", prop(bare, "DOWNLOADING"));
}

namespace {

// A page that records the codes of its GUI events and its progress-bar hides.
class Recorder : public yb_gPage {
public:
    Recorder() : yb_gPage(nullptr, QStringLiteral("recorder"), 0) {}
    bool gui_event(QObject*, int code, QObject*) override {
        codes.push_back(code);
        return true;
    }
    std::vector<int> codes;
};

}  // namespace

TEST(SVThread, ShapesAndDeletionWhileListing) {
    Scene& s = scene();
    {
        Recorder parent;
        // One row (0, text): a row shape the listing refuses.
        s.admin({"reply", "ALBUM_LIST_FILES", "i4:0", "s:text"});
        auto* t = new yb_gSVThread(&parent, QString());
        yb_elem_ptr album(album_row(s.summer, "Summer", 45));
        ASSERT_TRUE(t->set_album(album.get()));
        t->start();
        ASSERT_TRUE(group_scene_wait([&] { return !parent.codes.empty(); }, 15000));
        EXPECT_EQ(THREAD_ET, parent.codes[0]);
        EXPECT_EQ(0, t->loaded());
        delete t;
        EXPECT_NE(std::string::npos, install_scene_log().find("Bad type of argument"));
    }
    {
        Recorder parent;
        const size_t asked = s.requests("ALBUM_LIST_FILES").size();
        // Held long enough that the deletion below always comes while it is held, also on a
        // loaded machine (the deletion waits for the thread, so at most this long): an answer
        // that came first would let the thread post its end, naming the deleted thread.
        s.admin({"delay", "ALBUM_LIST_FILES", "3000"});
        auto* t = new yb_gSVThread(&parent, QString());
        int hides = 0;
        QObject::connect(t, &yb_gSVThread::display_progress_hide, [&] { ++hides; });
        yb_elem_ptr album(album_row(s.summer, "Summer", 45));
        ASSERT_TRUE(t->set_album(album.get()));
        t->start();
        // Deleted while its list is asked for and the answer held.
        ASSERT_TRUE(group_scene_wait([&] { return s.requests("ALBUM_LIST_FILES").size() > asked; },
                                     15000));
        delete t;
        // The deletion waited for the thread to end: what it posted is queued, delivered here.
        gt::settle();
        EXPECT_EQ(1, hides);
        for (int code : parent.codes) EXPECT_NE(THREAD_ET, code);
    }
}
