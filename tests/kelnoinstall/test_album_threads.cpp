// The album workers against the group role of a stand-in on loopback: the source scan over
// trees made here, the file-list upload and the miniature upload with ALBUM_UPDATE_FILES
// (what the stand-in stored is read back with `standin admin album show` and `requests`),
// each driven by a parent widget that records its slot calls and the thread they ran on.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPersistentModelIndex>
#include <QStandardItemModel>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "group_scene.h"
#include "yb_env.h"
#include "yb_gDorv.h"
#include "yb_gAlbumUploadHost.h"
#include "yb_gCancelSink.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gProgressHost.h"
#include "yb_gSMSThread.h"
#include "yb_gSMUPThread.h"
#include "yb_gSMUThread.h"
#include "yb_gTreeModel.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "picasa_fixture.h"
#include "yb_picasa.h"

namespace {

// ---- the scene ---------------------------------------------------------------------------------

// The group daemon (host 3007) with user ann (4242) owning host 501 (this process) in group 9,
// and this process's session state pointing at it.
class Scene : public GroupScene {
public:
    Scene() : GroupScene({{"ann@example.org", "4242", "secret", {}, "501"}}) {
        group(9, "501", {"4242"}, {"NAME=Work", "DEFAULT=501"});
    }
    // A new album of ann in group 9 with one pack per pathname (host 501): the ids.
    std::vector<std::string> album(const std::vector<std::string>& paths) {
        // ids[0] is the album's own id and the pack of paths[i] has ids[i + 1]; description()
        // counts on that shift.
        std::vector<std::string> ids{GroupScene::album(9, "4242", {"NAME=Trip"})};
        for (const std::string& p : paths)
            ids.push_back(standin_lines(admin({"album", "pack", ids[0], p, "HOST=501"}))[0]);
        return ids;
    }
    // The FILE lines of `album show`, each split at its tabs.
    std::vector<std::vector<std::string>> files(const std::string& album) {
        // As the tests read a line: field 0 is FILE, 1 the pack id, 2 the folder, 3 the name, 4
        // the size and 5 the stored miniature's size, or "-" when there is none.
        std::vector<std::vector<std::string>> out;
        for (const std::string& l : shown(album, "FILE")) {
            std::vector<std::string> f;
            size_t start = 0;
            for (size_t tab; (tab = l.find('\t', start)) != std::string::npos; start = tab + 1)
                f.push_back(l.substr(start, tab - start));
            // The last field has no tab behind it, so the loop leaves it over; an empty field
            // between two tabs stays as an empty string and keeps the positions right.
            f.push_back(l.substr(start));
            out.push_back(f);
        }
        return out;
    }
    // The recorded ALBUM_UPDATE_FILES requests.
    std::vector<std::string> requests() { return GroupScene::requests("ALBUM_UPDATE_FILES"); }
};

Scene& scene() { return group_scene<Scene>(); }

// ---- the test parent ---------------------------------------------------------------------------

struct Call {
    std::string name;
    std::vector<std::string> args;
    // True if the slot ran on the thread that qApp lives in; a call made straight from a worker
    // gives false.
    bool gui_thread;
};

// QWidget has to come first among the bases, as moc requires of a QObject class. The calls vector
// has no lock, so it relies on the slots running on the GUI thread, which the tests check through
// gui_thread.
class Parent : public QWidget, public yb_gAlbumUploadHost, public yb_gProgressHost {
    Q_OBJECT
public:
    std::vector<Call> calls;
    // The run helpers wait for this to leave 0. Tests that delete a running thread expect it to
    // stay 0.
    int thread_ends = 0;
    void note(const std::string& name, std::vector<std::string> args = {}) {
        calls.push_back({name, std::move(args), QThread::currentThread() == qApp->thread()});
    }
    // Gives one string per call of that name, in call order, with the arguments joined by spaces:
    // display_progress(0, 3, 2) reads "0 3 2". A call without arguments still gives an empty
    // string, so the size of the result is the number of calls.
    std::vector<std::string> named(const std::string& name) const {
        std::vector<std::string> out;
        for (const Call& c : calls) {
            if (c.name != name) continue;
            std::string joined;
            for (const std::string& a : c.args) joined += (joined.empty() ? "" : " ") + a;
            out.push_back(joined);
        }
        return out;
    }
    // Keyed by the address of the index, because the thread hands back the very pointer it was
    // given. row_of() compares addresses and never follows the pointer; an unknown one reads as
    // "?".
    std::map<QPersistentModelIndex*, int> rows;  // the row of each index handed out
    std::string row_of(QPersistentModelIndex* i) const {
        auto it = rows.find(i);
        return it == rows.end() ? "?" : std::to_string(it->second);
    }

public Q_SLOTS:
    void message(const QString& text) override { note("message", {text.toStdString()}); }
    // The slot owns the object it receives: the text is copied into the record first and the
    // object deleted after. A null object or a null text is noted as "?".
    void albumpack_sent(ybgobj* o) override {
        note("sent", {o && o->text ? o->text : "?"});
        delete o;
    }
    void albumpack_not_sent(ybgobj* o) override {
        note("notsent", {o && o->text ? o->text : "?"});
        delete o;
    }
    void display_progress(int min, int max, int value) override {
        note("progress", {std::to_string(min), std::to_string(max), std::to_string(value)});
    }
    void display_progress_hide() override { note("hide"); }
    void image_sent(QPersistentModelIndex* i, int count) override {
        note("image", {row_of(i), std::to_string(count)});
    }
    void image_not_sent(QPersistentModelIndex* i) override { note("imagenot", {row_of(i)}); }

protected:
    // The type is tested before the cast, since other events are not yb_gEvent objects. Returning
    // true ends the handling of the thread's end event; the rest goes on to QWidget.
    bool event(QEvent* e) override {
        if (e->type() == YB_GEVENT_TYPE && static_cast<yb_gEvent*>(e)->code == THREAD_ET) {
            ++thread_ends;
            return true;
        }
        return QWidget::event(e);
    }
};

// A parent that also takes back the pairs a clearing drops.
class CancelParent : public Parent, public yb_gCancelSink {
    Q_OBJECT
public Q_SLOTS:
    void loading_canceled(QPersistentModelIndex* i) override { note("canceled", {row_of(i)}); }
};

// Runs the event loop until cond holds or the time is over, then once more.
bool wait_until(const std::function<bool()>& cond, int ms = 30000) {
    // The condition can become true while slot calls are still queued for the parent; the extra
    // pass delivers them before the test looks at its records. The result is that of the condition
    // alone.
    const bool done = gt::wait_until(cond, ms);
    QCoreApplication::processEvents();
    return done;
}

using List = yb_list_ptr;

// A list with one element per property set.
List make_list(const std::vector<std::vector<std::pair<std::string, std::string>>>& elems) {
    // With no property sets the list has no elements, yet list-wide properties such as REGEXP can
    // still be put on it with yb_list_addlprop.
    List l(yb_list_newlist());
    for (const auto& props : elems) {
        yb_elem* e = yb_list_addelem(l.get(), nullptr);
        for (const auto& [k, v] : props) yb_list_addprop(e, k.c_str(), v.c_str());
    }
    return l;
}

// Copies names and values into strings of its own, so the result does not depend on the list
// staying alive. If a name occurs twice the later value wins; names and values must not be null.
std::map<std::string, std::string> props_of(yb_elem* e) {
    std::map<std::string, std::string> out;
    for (yb_prop* p = e->pprop; p; p = p->pnext) out[p->propnom] = p->propval;
    return out;
}

// ---- scan --------------------------------------------------------------------------------------

struct ScanRun {
    Parent parent;
    // Declared after parent so that it is destroyed before it: the thread's destructor may still
    // reach the widget.
    std::unique_ptr<yb_gSMSThread> thread;
    std::vector<std::map<std::string, std::string>> entries;

    // Drives one scan from start to end event and copies out the entries found. The caller keeps
    // both lists for as long as the run object lives, which the tests get by declaring them before
    // it.
    void run(yb_list* options, yb_list* packs) {
        thread = std::make_unique<yb_gSMSThread>(&parent, "");
        // A failed ASSERT in this helper leaves only run(), not the calling test, so the test's
        // own checks still execute afterwards.
        ASSERT_EQ(1, thread->set_poptions_list(options));
        ASSERT_EQ(1, thread->set_cpntpack_list(packs));
        thread->start();
        // The wait has to run the event loop: the end event and the queued message calls are
        // delivered by it, and a plain wait on the thread would hold them back.
        ASSERT_TRUE(wait_until([&] { return parent.thread_ends > 0; }));
        yb_list* flat = thread->get_flatfile_list();
        // Asking twice must give the same pointer: the list stays with the thread and the caller
        // does not free it.
        ASSERT_EQ(flat, thread->get_flatfile_list());
        for (yb_elem* e = flat->phead; e; e = e->pnext) entries.push_back(props_of(e));
    }
};

TEST(AlbumScan, FilesOfThisHostsPacksOnly) {
    kt::TempDir t;
    const std::string base = t.path();
    kt::mkdirs(base + "/t/pack/sub/deeper");
    kt::write_file(base + "/t/pack/sub/a.jpg", "jpeg");
    kt::write_file(base + "/t/pack/sub/b.mp3", "mp3");
    kt::write_file(base + "/t/pack/sub/c.txt", "text");
    kt::mkdirs(base + "/other");
    kt::write_file(base + "/other/x.jpg", "x");
    // The double slash is deliberate: the entries are expected to carry the pack's path with a
    // single one.
    const std::string pack = base + "/t//pack", other = base + "/other";
    // REGEXP is a property of the list, not of an element. With jpg|mp3 the file c.txt is left
    // out.
    List options = make_list({});
    yb_list_addlprop(options.get(), "REGEXP", "jpg|mp3");
    // The first four packs are passed over without a message: another host, marked REMOVE, no host
    // at all, and "0501x", which must not be taken for 501. The next three belong to this host but
    // cannot be scanned, and each gives a message. Only the last one yields files.
    List packs = make_list({{{"CPNTNAME", other}, {"ALBUMPACK_HOSTID", "502"}},
                            {{"CPNTNAME", other}, {"ALBUMPACK_HOSTID", "501"}, {"REMOVE", "1"}},
                            {{"CPNTNAME", other}},
                            {{"CPNTNAME", other}, {"ALBUMPACK_HOSTID", "0501x"}},
                            {{"CPNTNAME", base + "/missing"}, {"ALBUMPACK_HOSTID", "501"}},
                            {{"CPNTNAME", "XX:foo"}, {"ALBUMPACK_HOSTID", "501"}},
                            {{"CPNTNAME", "relative/x"}, {"ALBUMPACK_HOSTID", "501"}},
                            {{"CPNTNAME", pack}, {"ALBUMPACK_HOSTID", "501"}}});
    ScanRun r;
    r.run(options.get(), packs.get());
    // Packs that fail to scan do not make the run fail; they show only in the messages.
    EXPECT_EQ(1, r.thread->success);
    // These are a.jpg and b.mp3; the empty folder "deeper" gives no entry of its own.
    ASSERT_EQ(2u, r.entries.size());
    std::map<std::string, std::map<std::string, std::string>> by_name;
    // Indexing creates a missing property as an empty string, so an absent one fails the
    // comparisons below instead of crashing.
    for (auto& e : r.entries) by_name[e["CPNT_NAME"]] = e;
    auto& a = by_name["a.jpg"];
    EXPECT_EQ("F", a["CPNT_TYPE"]);
    EXPECT_EQ(base + "/t/pack/sub/a.jpg", a["CPNTNAME"]);
    EXPECT_EQ(base + "/t/pack/sub", a["CPNT_DIR"]);
    EXPECT_EQ(base + "/t/pack", a["ALBUMPACK_PATHNAME"]);
    EXPECT_EQ("a.jpg", a["FILENAME"]);  // the scanner's properties stay
    EXPECT_FALSE(a["CHECKSUM"].empty());
    EXPECT_EQ(base + "/t/pack/sub/b.mp3", by_name["b.mp3"]["CPNTNAME"]);
    // The failures reach the parent's message slot on the GUI thread.
    EXPECT_EQ((std::vector<std::string>{"Failed to scan path: " + base + "/missing",
                                        "Failed to scan path: XX:foo",
                                        "Failed to scan path: relative/x"}),
              r.parent.named("message"));
    for (const Call& c : r.parent.calls) EXPECT_TRUE(c.gui_thread) << c.name;
    EXPECT_EQ(1, r.parent.thread_ends);
}

// Packs that reach the same files (a folder and a folder under it, as albums saved before
// the page refused such a pair hold) list each photo once, with the first pack that reached it.
TEST(AlbumScan, APhotoTwoPacksReachIsListedOnce) {
    kt::TempDir t;
    const std::string base = t.path();
    kt::mkdirs(base + "/big/group00");
    // With top.jpg this makes 21 photos. Listing every pack in full would give 21 + 20 + 1 = 42
    // entries, the third pack being a single file of the second.
    for (int i = 0; i < 20; ++i) kt::write_file(base + "/big/group00/p" + std::to_string(i) + ".jpg", "jpeg");
    kt::write_file(base + "/big/top.jpg", "jpeg");
    List options = make_list({});
    yb_list_addlprop(options.get(), "REGEXP", "jpg");
    List packs = make_list({{{"CPNTNAME", base + "/big"}, {"ALBUMPACK_HOSTID", "501"}},
                            {{"CPNTNAME", base + "/big/group00"}, {"ALBUMPACK_HOSTID", "501"}},
                            {{"CPNTNAME", base + "/big/group00/p3.jpg"}, {"ALBUMPACK_HOSTID", "501"}}});
    ScanRun r;
    r.run(options.get(), packs.get());
    EXPECT_EQ(1, r.thread->success);
    std::set<std::string> names;
    for (auto& e : r.entries) {
        names.insert(e["CPNTNAME"]);
        // The pack on "/big" stands first in the list and reaches everything, so it has to be the
        // owner of every entry.
        EXPECT_EQ(base + "/big", e["ALBUMPACK_PATHNAME"]) << e["CPNTNAME"];
    }
    EXPECT_EQ(21u, r.entries.size()) << "each photo once";
    EXPECT_EQ(21u, names.size());
}

// A Picasa database with an album "Sea" of two photos, as this machine's own settings.
TEST(AlbumScan, PicasaPackScannedWithThisMachinesSettings) {
    kt::TempDir t;
    const std::string pics = make_picasa_sea(t);
    List options = make_list({});
    yb_list_addlprop(options.get(), "REGEXP", "jpg");
    // A pack's parameter never replaces this machine's settings: had it reached the plug-in,
    // the album would be looked for in a database that does not exist.
    List packs = make_list({{{"CPNTNAME", "PICASA:/Sea"},
                             {"ALBUMPACK_HOSTID", "501"},
                             {"ALBUMPACK_PARAM", "PICASA_HOME=" + t / "none"}}});
    ScanRun r;
    r.run(options.get(), packs.get());
    EXPECT_EQ(1, r.thread->success);
    std::vector<std::string> names;
    for (auto& e : r.entries) {
        names.push_back(e["CPNT_NAME"]);
        // The entry keeps the album's own address as its pack, while CPNTNAME is the real path of
        // the photo on disk.
        EXPECT_EQ("PICASA:/Sea", e["ALBUMPACK_PATHNAME"]);
        EXPECT_EQ(pics + "/sea/" + e["CPNT_NAME"], e["CPNTNAME"]);
    }
    // Compared as a sequence, so the order of the photos matters here as well as their names.
    EXPECT_EQ((std::vector<std::string>{"p1.jpg", "p2.jpg"}), names);
    EXPECT_TRUE(r.parent.named("message").empty());
}

TEST(AlbumScan, EmptyPackListSucceeds) {
    List options = make_list({}), packs = make_list({});
    ScanRun r;
    r.run(options.get(), packs.get());
    EXPECT_EQ(1, r.thread->success);
    EXPECT_TRUE(r.entries.empty());
    // Even with nothing to scan the end event must come, exactly once, or a parent waiting for it
    // would wait for good.
    EXPECT_EQ(1, r.parent.thread_ends);
}

// Whether this process holds open a folder whose path starts with prefix.
static bool dir_open_under(const std::string& prefix) {
    // Each entry of this folder is a link to what the descriptor has open, so the worker's open
    // folder can be seen from the GUI thread without its help. If it cannot be read the answer is
    // false, meaning not seen.
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return false;
    bool found = false;
    while (dirent* e = readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink writes no terminating zero, hence the byte kept free for it. It fails on "."
        // and "..", which are not links, and on a descriptor that the worker closes in the
        // meantime; those are skipped.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        // A search from the end limited to position 0 matches only at the start, so this is a
        // starts-with test.
        if (std::string(target).rfind(prefix, 0) == 0) {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

TEST(AlbumScan, DeletedDuringALargeScanEndsAtOnce) {
    kt::TempDir t;
    // 20 folders of 1,000 empty files, listed as two packs over the same tree, make the scan long
    // enough to be caught in the middle.
    for (int d = 0; d < 20; ++d) {
        const std::string dir = t / ("d" + std::to_string(d));
        kt::mkdirs(dir);
        for (int f = 0; f < 1000; ++f) {
            int fd = open((dir + "/f" + std::to_string(f) + ".jpg").c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            close(fd);
        }
    }
    List options = make_list({});
    yb_list_addlprop(options.get(), "REGEXP", "jpg");
    List packs = make_list({{{"CPNTNAME", t.path()}, {"ALBUMPACK_HOSTID", "501"}},
                            {{"CPNTNAME", t.path()}, {"ALBUMPACK_HOSTID", "501"}}});
    Parent parent;
    auto* thread = new yb_gSMSThread(&parent, "");
    thread->set_poptions_list(options.get());
    thread->set_cpntpack_list(packs.get());
    thread->start();
    // The plug-in clears the stop word as it starts a walk, so a stop that comes before is
    // only seen once that pack is done. Delete once the walk is seen inside the tree (it holds
    // a folder open while it reads it): from then on the stop ends it within one folder.
    const std::string inside = t / "d";
    bool walking = false;
    // Ends on either outcome, so a scan that finishes too early fails the check below instead of
    // hanging the test. No event loop is needed for this poll.
    while (!walking && !thread->isFinished()) {
        walking = dir_open_under(inside);
        if (!walking) QThread::usleep(200);
    }
    ASSERT_TRUE(walking) << "the scan ended before its walk was seen";
    QElapsedTimer timer;
    timer.start();
    // The destructor has to stop the walk and wait for the worker, so the time of this one
    // statement is what gets measured.
    delete thread;
    // The rest of one folder against two whole packs of 20,000 files; generous for a loaded
    // machine.
    EXPECT_LT(timer.elapsed(), 10000);
    // Deliver whatever is still queued before checking; without this a late end event would go
    // unnoticed and the zero would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(0, parent.thread_ends);
}

// A parent that is not a widget: nothing posted, and the worker does not park.
TEST(AlbumScan, NoWidgetParentNoParking) {
    QObject owner;
    List options = make_list({}), packs = make_list({});
    auto thread = std::make_unique<yb_gSMSThread>(&owner, "");
    thread->set_poptions_list(options.get());
    thread->set_cpntpack_list(packs.get());
    thread->start();
    // This blocks the GUI thread with no event loop running, so a worker that waited for its
    // parent would use up the ten seconds and fail here.
    EXPECT_TRUE(thread->wait(10000));
    EXPECT_EQ(1, thread->success);
}

// ---- file-list upload --------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> entry(const std::string& pack,
                                                       const std::string& name) {
    // For pack "/t/A" and name "a1.jpg" the folder is "/t/A/d", the file "/t/A/d/a1.jpg" and the
    // checksum "c-a1.jpg". The tests create no such files: the upload works from these properties
    // alone. The fixed size of 100 makes album totals easy to predict.
    return {{"CPNT_TYPE", "F"},    {"FILENAME", name},          {"DIRNAME", pack + "/d"},
            {"SIZE", "100"},        {"MTIME", "1200000000"},     {"CHECKSUM", "c-" + name},
            {"ALBUMPACK_PATHNAME", pack}, {"CPNTNAME", pack + "/d/" + name}};
}

// Links each pathname to the id the daemon gave its pack. ids is the result of Scene::album() for
// the same paths in the same order; its first element, the album, is stepped over.
List description(const std::vector<std::string>& ids, const std::vector<std::string>& paths) {
    std::vector<std::vector<std::pair<std::string, std::string>>> elems;
    for (size_t i = 0; i < paths.size(); ++i)
        elems.push_back({{"ALBUMPACK_PATHNAME", paths[i]}, {"ALBUMPACK_ID", ids[i + 1]}});
    return make_list(elems);
}

struct UploadRun {
    Parent parent;
    // After parent for the same reason as in ScanRun: the thread must go first. It stays alive
    // after run() so that tests can read success and destroy it when they choose.
    std::unique_ptr<yb_gSMUThread> thread;
    void run(yb_list* desc, yb_list* flat) {
        thread = std::make_unique<yb_gSMUThread>(&parent, "");
        ASSERT_EQ(1, thread->set_getinfolist(desc));
        ASSERT_EQ(1, thread->set_flatfile_list(flat));
        thread->start();
        ASSERT_TRUE(wait_until([&] { return parent.thread_ends > 0; }));
    }
};

TEST(AlbumUpload, OneTransactionPerPackInOrder) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    auto ids = s.album({"/t/A", "/t/B"});
    List desc = description(ids, {"/t/A", "/t/B"});
    // The two files of "/t/A" are separated by one of "/t/B" on purpose: the thread has to gather
    // them into one transaction rather than start a new one at each change of pack.
    List flat = make_list({entry("/t/A", "a1.jpg"), entry("/t/B", "b1.jpg"),
                           entry("/t/A", "a2.jpg")});
    // Earlier requests stay in the record, so the tests count from where it stands now.
    const size_t before = s.requests().size();
    UploadRun r;
    r.run(desc.get(), flat.get());
    EXPECT_EQ(1, r.thread->success);
    EXPECT_EQ((std::vector<std::string>{"/t/A", "/t/B"}), r.parent.named("sent"));
    // The count is of files, not packs: 2 of 3 after "/t/A" and 3 of 3 after "/t/B". The progress
    // calls below carry the same numbers.
    EXPECT_EQ((std::vector<std::string>{"Sent file info 2/3", "Sent file info 3/3"}),
              r.parent.named("message"));
    EXPECT_EQ((std::vector<std::string>{"0 3 2", "0 3 3"}), r.parent.named("progress"));
    auto reqs = s.requests();
    ASSERT_EQ(before + 2, reqs.size());
    const std::string& first = reqs[before];
    // The request names group 9 and the id of the pack. The miniature request has u4:0 in the
    // place where this one has u4:1.
    EXPECT_NE(std::string::npos, first.find("\tu4:9\tu4:" + ids[1] + "\tu4:1\ti4:0\tl:"));
    EXPECT_LT(first.find("FILENAME=a1.jpg"), first.find("FILENAME=a2.jpg"));
    EXPECT_EQ(std::string::npos, first.find("b1.jpg"));
    // The scanner's type letter F goes out as the number 3, and the letter itself must not appear.
    EXPECT_NE(std::string::npos, first.find("CPNT_TYPE=3"));
    EXPECT_EQ(std::string::npos, first.find("CPNT_TYPE=F"));
    EXPECT_NE(std::string::npos, first.find("\ts:test"));
    auto files = s.files(ids[0]);
    ASSERT_EQ(3u, files.size());
    EXPECT_EQ((std::vector<std::string>{"FILE", ids[1], "/t/A/d", "a1.jpg", "100", "-"}), files[0]);
    EXPECT_EQ("3", s.show(ids[0], "ALBUM_NBFILES"));
    // Three files of 100 each.
    EXPECT_EQ("300", s.show(ids[0], "ALBUM_SIZE"));
    // Unlike the flat file list of the scan thread, this list becomes the caller's, hence the
    // owning pointer.
    yb_list_ptr copy(r.thread->get_getinfolist());
    ASSERT_TRUE(copy);
    EXPECT_EQ(2, yb_list_count(copy.get()));
    r.thread.reset();
    // Counted after the thread is gone, so it covers the thread's whole life: the progress display
    // is hidden once, neither left standing nor hidden twice.
    EXPECT_EQ(1u, r.parent.named("hide").size());
}

TEST(AlbumUpload, FailuresStopTheRun) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    // A pack without an id ends the run before it is sent: "/t/A" goes, "/t/C" stops it, "/t/B" is
    // never tried, which makes one transaction. With AFTER=1 the first request passes and the
    // second is refused, so two are recorded. A malformed answer also ends the run.
    const struct {
        const char* what;
        std::vector<std::string> script;  // a `standin admin` command, or none
        std::vector<std::string> packs;   // pathnames of the entries, in order
        // Only a refused pack reaches not_sent. For a pack with no id or a malformed answer
        // neither slot is called, and success alone tells of the failure.
        std::vector<std::string> sent, not_sent;
        int success;
        size_t transactions;
    } kCases[] = {
        {"empty list", {}, {}, {}, {}, 1, 0},
        {"pack not in the description", {}, {"/t/A", "/t/C", "/t/B"}, {"/t/A"}, {}, 0, 1},
        {"second pack refused",
         {"fail", "ALBUM_UPDATE_FILES", "5", "AFTER=1"},
         {"/t/A", "/t/B"},
         {"/t/A"},
         {"/t/B"},
         0,
         2},
        {"an answer of one value",
         {"reply", "ALBUM_UPDATE_FILES", "i4:0"},
         {"/t/A", "/t/B"},
         {},
         {},
         0,
         1},
        {"a text where the second number goes",
         {"reply", "ALBUM_UPDATE_FILES", "i4:0", "s:1", "s:ok"},
         {"/t/A"},
         {},
         {},
         0,
         1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case gets an album of its own, so nothing stored by the case before can affect it.
        auto ids = s.album({"/t/A", "/t/B"});
        List desc = description(ids, {"/t/A", "/t/B"});
        std::vector<std::vector<std::pair<std::string, std::string>>> elems;
        for (const std::string& p : c.packs) elems.push_back(entry(p, "f.jpg"));
        List flat = make_list(elems);
        if (!c.script.empty()) s.admin(c.script);
        const size_t before = s.requests().size();
        UploadRun r;
        r.run(desc.get(), flat.get());
        EXPECT_EQ(c.success, r.thread->success);
        EXPECT_EQ(c.sent, r.parent.named("sent"));
        EXPECT_EQ(c.not_sent, r.parent.named("notsent"));
        EXPECT_EQ(c.transactions, s.requests().size() - before);
    }
}

TEST(AlbumUpload, DeletedWhileSendingStillSendsTheRest) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    auto ids = s.album({"/t/A", "/t/B"});
    List desc = description(ids, {"/t/A", "/t/B"});
    List flat = make_list({entry("/t/A", "a.jpg"), entry("/t/B", "b.jpg")});
    // The answer is held for 600 ms, which leaves time to delete the thread while the first pack
    // is still under way.
    s.admin({"delay", "ALBUM_UPDATE_FILES", "600"});
    const size_t before = s.requests().size();
    Parent parent;
    auto* thread = new yb_gSMUThread(&parent, "");
    thread->set_getinfolist(desc.get());
    thread->set_flatfile_list(flat.get());
    thread->start();
    // The first pack is held by the server: the owner deletes the thread meanwhile.
    ASSERT_TRUE(wait_until([&] { return s.requests().size() > before; }));
    // Here deletion must not cut the work short: the destructor returns only after the second pack
    // has gone too, which the two stored files below show.
    delete thread;
    QCoreApplication::processEvents();
    EXPECT_EQ(2u, s.files(ids[0]).size());
    // The upload ran to its end, yet no end event may reach the parent once the owner has deleted
    // the thread.
    EXPECT_EQ(0, parent.thread_ends);
    EXPECT_EQ(1u, parent.named("hide").size());
}

// ---- miniatures --------------------------------------------------------------------------------

// Rows of a model, each holding its element at YB_ROLE_ELEM, with a persistent index each.
struct Rows {
    QStandardItemModel model;
    // Owns the elements. The model's items hold bare pointers to them, so the list must stay for
    // as long as the rows are used.
    List elems{yb_list_newlist()};
    // Held through pointers so that an index keeps its address when the vector grows: that address
    // is what the thread hands back and what Parent::rows is keyed by.
    std::vector<std::unique_ptr<QPersistentModelIndex>> indexes;
    // Adds one row and returns its index, still owned here. The row number is registered with the
    // parent, so its slots record "0", "1" and so on instead of an address.
    QPersistentModelIndex* add(Parent& parent, const std::string& pack, const std::string& name) {
        yb_elem* e = yb_list_addelem(elems.get(), nullptr);
        for (const auto& [k, v] : entry(pack, name)) yb_list_addprop(e, k.c_str(), v.c_str());
        auto* item = new QStandardItem(QString::fromStdString(name));
        item->setData(QVariant::fromValue(static_cast<void*>(e)), YB_ROLE_ELEM);
        // The model takes ownership of the item from here on.
        model.appendRow(item);
        indexes.push_back(
            std::make_unique<QPersistentModelIndex>(model.index(model.rowCount() - 1, 0)));
        parent.rows[indexes.back().get()] = model.rowCount() - 1;
        return indexes.back().get();
    }
};

// The album of one pack "/t/P" whose files f0.jpg .. f<n-1>.jpg are uploaded already.
std::vector<std::string> uploaded_album(int n) {
    Scene& s = scene();
    auto ids = s.album({"/t/P"});
    List desc = description(ids, {"/t/P"});
    std::vector<std::vector<std::pair<std::string, std::string>>> elems;
    for (int i = 0; i < n; ++i) elems.push_back(entry("/t/P", "f" + std::to_string(i) + ".jpg"));
    List flat = make_list(elems);
    UploadRun r;
    r.run(desc.get(), flat.get());
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
    // nothing.
    EXPECT_EQ(1, r.thread->success);
    return ids;
}

QImage picture(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    img.fill(QColor(200, 80, 40));
    return img;
}

struct ThumbRun {
    explicit ThumbRun(const std::vector<std::string>& ids, bool cancel_slot = false)
        : parent(cancel_slot ? new CancelParent : new Parent) {
        desc = description(ids, {"/t/P"});
        // The 100 bounds the stored pictures: a 1600x1200 one is expected back as 100x75.
        thread = std::make_unique<yb_gSMUPThread>(parent.get(), "SMUPTHREAD", 100);
        EXPECT_EQ(1, thread->set_getinfolist(desc.get()));
    }
    // The owner talks to the worker by emitting the thread object's own signals; this one queues a
    // pair of index and picture. The picture may be a path or a QImage.
    void send(QPersistentModelIndex* i, const QVariant& v) { Q_EMIT thread->imageToSend(i, v); }
    // Tells the worker that no more pairs will come, so it can end once the queue is empty.
    // Without that signal the wait would run out.
    void finish() {
        Q_EMIT thread->noMoreImage();
        ASSERT_TRUE(wait_until([&] { return parent->thread_ends > 0; }));
    }
    // First of the members so that it is destroyed last; the thread, declared last, goes before
    // the rows, the description and the widget it works with.
    std::unique_ptr<Parent> parent;
    List desc;
    Rows rows;
    std::unique_ptr<yb_gSMUPThread> thread;
};

TEST(AlbumThumbs, TargetSizeGoesByOrientation) {
    // A wide picture is bound by its width, so 1600x1200 gives 100x75 even though 75 is more than
    // 70. A tall or square one is bound by its height: 1200 * 70 / 1600 = 52.5, cut to 52. What
    // fits already is not enlarged, and one pixel too many is enough to reduce: 70 * 100 / 101 =
    // 69.3, so 69.
    const struct {
        int w, h, tw, th;
    } kCases[] = {{1600, 1200, 100, 75}, {1200, 1600, 52, 70}, {800, 800, 70, 70},
                  {90, 60, 90, 60},      {100, 70, 100, 70},   {101, 70, 100, 69}};
    for (const auto& c : kCases)
        EXPECT_EQ(QSize(c.tw, c.th), yb_gSMUPThread::target_size(c.w, c.h, 100, 70))
            << c.w << "x" << c.h;
}

TEST(AlbumThumbs, PathsAndLoadedPicturesStoredReduced) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    kt::TempDir t;
    const int kSizes[][2] = {{1600, 1200}, {1200, 1600}, {800, 800}, {90, 60}};
    // The expected size for each entry of kSizes, in the same order; 90x60 fits and is kept.
    const char* kStored[] = {"100x75", "52x70", "70x70", "90x60"};
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded pictures" : "file paths");
        auto ids = uploaded_album(5);
        ThumbRun r(ids);
        r.thread->start();
        for (int i = 0; i < 4; ++i) {
            QImage img = picture(kSizes[i][0], kSizes[i][1]);
            const std::string path = t / ("p" + std::to_string(i) + ".jpg");
            ASSERT_TRUE(img.save(QString::fromStdString(path), "JPG"));
            r.send(r.rows.add(*r.parent, "/t/P", "f" + std::to_string(i) + ".jpg"),
                   loaded ? QVariant(img) : QVariant(QString::fromStdString(path)));
        }
        // Not a picture: not sent, and the next one goes on.
        kt::write_file(t / "notes.txt", "not a picture");
        r.send(r.rows.add(*r.parent, "/t/P", "f4.jpg"),
               QVariant(QString::fromStdString(t / "notes.txt")));
        r.finish();
        EXPECT_EQ(1, r.thread->success);
        // Row and running count of pictures sent: rows start at 0, the count at 1.
        EXPECT_EQ((std::vector<std::string>{"0 1", "1 2", "2 3", "3 4"}), r.parent->named("image"));
        EXPECT_EQ((std::vector<std::string>{"4"}), r.parent->named("imagenot"));
        for (const Call& c : r.parent->calls) EXPECT_TRUE(c.gui_thread) << c.name;
        auto files = s.files(ids[0]);
        ASSERT_EQ(5u, files.size());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(kStored[i], files[i][5]) << files[i][3];
        EXPECT_EQ("-", files[4][5]);
        // The entry sent: all the row's properties, CPNT_TYPE 3, PHOTO the JPEG in lowercase hex.
        const std::string last = s.requests().back();
        EXPECT_NE(std::string::npos, last.find("\tu4:0\ti4:0\tl:"));
        EXPECT_NE(std::string::npos, last.find("CPNT_TYPE=3"));
        EXPECT_NE(std::string::npos, last.find("CHECKSUM=c-f3.jpg"));
        const size_t at = last.find("PHOTO=") + 6;
        // The value ends at the next separator of the recorded request, be it of a property, an
        // entry or a field.
        const size_t end = last.find_first_of(",;\t", at);
        const std::string hex = last.substr(at, end - at);
        EXPECT_EQ(0u, hex.size() % 2);
        EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789abcdef"));
        QByteArray jpeg = QByteArray::fromHex(QByteArray::fromStdString(hex));
        // QByteArray::fromHex skips characters it cannot read, so equal lengths show that every
        // digit became part of the picture.
        EXPECT_EQ(hex.size(), 2u * static_cast<size_t>(jpeg.size()));
        EXPECT_EQ(QSize(90, 60), QImage::fromData(jpeg, "JPG").size());
    }
}

TEST(AlbumThumbs, RefusedAndMalformedAnswers) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    // Unlike a refused pack of files, a refused miniature does not end the run: row 1 is reported
    // and row 2 still goes, as "2 2", because the count is of pictures sent. A malformed answer
    // does end it: row 1 gets neither slot call and row 2 is never tried, so two transactions.
    const struct {
        const char* what;
        std::vector<std::string> script;
        int success;
        std::vector<std::string> sent, not_sent;
        size_t transactions;
    } kCases[] = {
        {"one refused: later counts skip it",
         {"fail", "ALBUM_UPDATE_FILES", "5", "AFTER=1"}, 1, {"0 1", "2 2"}, {"1"}, 3},
        {"a malformed second answer ends the run",
         {"reply", "ALBUM_UPDATE_FILES", "i4:0", "AFTER=1"}, 0, {"0 1"}, {}, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        auto ids = uploaded_album(3);
        // Set only after uploaded_album(), which sends an ALBUM_UPDATE_FILES of its own that the
        // script would otherwise act on.
        s.admin(c.script);
        const size_t before = s.requests().size();
        ThumbRun r(ids);
        r.thread->start();
        for (int i = 0; i < 3; ++i)
            r.send(r.rows.add(*r.parent, "/t/P", "f" + std::to_string(i) + ".jpg"),
                   QVariant(picture(40, 30)));
        r.finish();
        EXPECT_EQ(c.success, r.thread->success);
        EXPECT_EQ(c.sent, r.parent->named("image"));
        EXPECT_EQ(c.not_sent, r.parent->named("imagenot"));
        EXPECT_EQ(before + c.transactions, s.requests().size());
    }
    {
        SCOPED_TRACE("a picture too large for the group daemon is refused by it");
        auto ids = uploaded_album(1);
        ThumbRun r(ids);
        // The new thread is built before reset() destroys the old one, which was never started. It
        // begins without a description, so that has to be set again.
        r.thread.reset(new yb_gSMUPThread(r.parent.get(), "SMUPTHREAD", 200));
        r.thread->set_getinfolist(r.desc.get());
        r.thread->start();
        r.send(r.rows.add(*r.parent, "/t/P", "f0.jpg"), QVariant(picture(400, 300)));
        r.finish();
        EXPECT_EQ((std::vector<std::string>{"0"}), r.parent->named("imagenot"));
        // After the refusal the file's record is still there and still without a miniature.
        EXPECT_EQ("-", s.files(ids[0])[0][5]);
    }
}

// The first pair is held in its transaction by the server (`delay`) while the test removes or
// clears the pairs queued behind it.
TEST(AlbumThumbs, RemovedAndClearedPairsAreNotSent) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    auto hold_first = [&](ThumbRun& r) {
        s.admin({"delay", "ALBUM_UPDATE_FILES", "800"});
        const size_t before = s.requests().size();
        r.thread->start();
        r.send(r.rows.add(*r.parent, "/t/P", "f0.jpg"), QVariant(picture(40, 30)));
        return wait_until([&] { return s.requests().size() > before; });
    };
    {
        SCOPED_TRACE("remove of a queued pair");
        auto ids = uploaded_album(3);
        ThumbRun r(ids);
        ASSERT_TRUE(hold_first(r));
        QPersistentModelIndex* queued = r.rows.add(*r.parent, "/t/P", "f1.jpg");
        r.send(queued, QVariant(picture(40, 30)));
        r.send(r.rows.add(*r.parent, "/t/P", "f2.jpg"), QVariant(picture(40, 30)));
        // The pair is named by its index pointer, so this has to be the same pointer that was
        // sent.
        Q_EMIT r.thread->itemToRemove(queued);
        r.finish();
        EXPECT_EQ(1, r.thread->success);
        // Row 1 leaves no trace, neither sent nor refused, and row 2 takes the count 2.
        EXPECT_EQ((std::vector<std::string>{"0 1", "2 2"}), r.parent->named("image"));
        EXPECT_TRUE(r.parent->named("imagenot").empty());
    }
    {
        SCOPED_TRACE("toclear with three queued");
        auto ids = uploaded_album(4);
        // With a parent that has the cancel slot, so that the dropped pairs can be seen coming
        // back.
        ThumbRun r(ids, true);
        ASSERT_TRUE(hold_first(r));
        for (int i = 1; i < 4; ++i)
            r.send(r.rows.add(*r.parent, "/t/P", "f" + std::to_string(i) + ".jpg"),
                   QVariant(picture(40, 30)));
        Q_EMIT r.thread->itemToClear();
        // No event loop runs between the signal and this check, so the three calls must have been
        // made by the time the emit returns, in queue order.
        EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), r.parent->named("canceled"));
        r.finish();
        EXPECT_EQ(1, r.thread->success);
        // The pair already in its transaction still goes.
        EXPECT_EQ((std::vector<std::string>{"0 1"}), r.parent->named("image"));
        EXPECT_TRUE(r.parent->named("imagenot").empty());
    }
    {
        SCOPED_TRACE("no more image on an empty queue");
        auto ids = uploaded_album(1);
        const size_t before = s.requests().size();
        ThumbRun r(ids);
        r.thread->start();
        r.finish();
        EXPECT_EQ(1, r.thread->success);
        EXPECT_EQ(before, s.requests().size());
        r.thread.reset();
        EXPECT_EQ(1u, r.parent->named("hide").size());
    }
}

// The album page takes no cancelled pairs back: the thread connects nothing for them, and Qt
// warns of nothing.
TEST(AlbumThumbs, ParentWithoutCancelSlotGetsNoConnection) {
    // Static because a lambda that captures nothing, the only kind that converts to a message
    // handler, cannot reach a local variable of the test.
    static std::vector<std::string> warnings;
    QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) {
            warnings.push_back(m.toStdString());
        });
    Parent parent;
    { yb_gSMUPThread thread(&parent, "SMUPTHREAD", 100); }
    // Put back before the check, so that later tests do not write into this vector.
    qInstallMessageHandler(previous);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// The GUI thread rewrites the rows' elements while their miniatures go out: the worker reads
// only the copies made when each pair was queued.
TEST(AlbumThumbs, RowsRewrittenWhileSending) {
    Scene& s = scene();
    ASSERT_TRUE(s.ready);
    const int n = 50;
    auto ids = uploaded_album(n);
    ThumbRun r(ids);
    r.thread->start();
    std::vector<yb_elem*> elems;
    for (int i = 0; i < n; ++i) {
        r.send(r.rows.add(*r.parent, "/t/P", "f" + std::to_string(i) + ".jpg"),
               QVariant(picture(30 + i, 20)));
    }
    // Collected once all rows have been added; these are the very elements the model points to,
    // not copies.
    for (yb_elem* e = r.rows.elems->phead; e; e = e->pnext) elems.push_back(e);
    // Sent directly instead of through finish(), because the wait here must also do the rewriting.
    Q_EMIT r.thread->noMoreImage();
    int round = 0;
    // The condition is evaluated again and again on the GUI thread while the worker sends. Each
    // round replaces FILE_SENT and adds and removes IMAGE_SENT, so a worker reading the rows
    // themselves would find their properties changing under it.
    ASSERT_TRUE(wait_until([&] {
        for (yb_elem* e : elems) {
            yb_list_modprop(e, "FILE_SENT", std::to_string(round).c_str());
            yb_list_modprop(e, "IMAGE_SENT", std::to_string(round % 2).c_str());
            yb_list_delprop(e, "IMAGE_SENT", nullptr);
        }
        ++round;
        return r.parent->thread_ends > 0;
    }, 120000));
    EXPECT_EQ(1, r.thread->success);
    EXPECT_EQ(static_cast<size_t>(n), r.parent->named("image").size());
    int stored = 0;
    // The comparison adds 1 for every file whose miniature size is filled in; all 50 must be
    // stored.
    for (auto& f : s.files(ids[0])) stored += f[5] != "-";
    EXPECT_EQ(n, stored);
}

}  // namespace

#include "test_album_threads.moc"
