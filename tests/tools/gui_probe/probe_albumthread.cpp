// gui_probe albumthread scan|upload|thumbs [SESSION] ...: the album workers run with a parent
// widget that prints what they report, the session set with yb_gDorv's setters.
//
//   SESSION: --app DIR [--hostid N] [--userid N] [--groupid N] [--nbusers N]
//            [--grpd HOST:PORT:HOSTID] [--login EMAIL --password-stdin]
//   scan --regexp TEXT PACKS
//     ENTRY\t<CPNTNAME>\t<CPNT_DIR>\t<CPNT_NAME>\t<ALBUMPACK_PATHNAME> per file found (after the
//     run), MESSAGE\t<text> as the failures come, SUCCESS\t0|1.
//   upload DESCRIPTION ENTRIES
//     SENT\t<path>, NOTSENT\t<path>, MESSAGE\t<text>, PROGRESS\t<min>\t<max>\t<value> as they
//     come, SUCCESS\t0|1.
//   thumbs [--loaded] DESCRIPTION ENTRIES
//     One picture per entry, read from its CPNTNAME (with --loaded, loaded here and handed as
//     a picture; else handed as a path). IMAGE\t<n>\t<count>, NOTSENT\t<n> (n: the entry's
//     number from 0), SUCCESS\t0|1.
// PACKS, DESCRIPTION and ENTRIES are record-list files. Exit 0 when the worker's success is 1,
// 1 otherwise (or when it does not end within 10 minutes), 2 usage.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPersistentModelIndex>
#include <QStandardItemModel>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "yb_env.h"
#include "probe_exit.h"
#include "yb_gDorv.h"
#include "yb_gAlbumUploadHost.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gProgressHost.h"
#include "yb_gSMSThread.h"
#include "yb_gSMUPThread.h"
#include "yb_gSMUThread.h"
#include "yb_gTreeModel.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_net.h"
#include "yb_xerror.h"

namespace {

int albumthread_usage() {
    fputs("usage: gui_probe albumthread scan|upload|thumbs --app DIR [--hostid N] [--userid N]\n"
          "         [--groupid N] [--nbusers N] [--grpd HOST:PORT:HOSTID]\n"
          "         [--login EMAIL --password-stdin] ...\n"
          "       ... scan --regexp TEXT PACKS\n"
          "       ... upload DESCRIPTION ENTRIES\n"
          "       ... thumbs [--loaded] DESCRIPTION ENTRIES\n",
          stderr);
    return USAGE;
}

// Each line is flushed at once, so a reader on a pipe sees a report when it comes, and what was
// printed stays if the run later hangs or dies.
void albumthread_line(const std::string& text) {
    printf("%s\n", text.c_str());
    fflush(stdout);
}

// Stands in for the page that normally starts an album worker. It is never shown; its slots turn
// each report into one tab-separated line, and event() notes the worker's end.
class Printer : public QWidget, public yb_gAlbumUploadHost, public yb_gProgressHost {
    Q_OBJECT
public:
    // Set only by event() and polled by wait_end(), which is what lets scan, upload and thumbs go
    // on to the result.
    bool ended = false;
    // Keyed by the address of the index, not by its value. thumbs() must enter an index before
    // emitting it, because operator[] in the image slots would number an unknown address 0.
    std::map<QPersistentModelIndex*, int> rows;

public Q_SLOTS:
    void message(const QString& text) override {
        albumthread_line("MESSAGE\t" + text.toStdString());
    }
    // The slot owns the object it receives and deletes it after printing. A null object or a null
    // text prints an empty path.
    void albumpack_sent(ybgobj* o) override {
        albumthread_line(std::string("SENT\t") + (o && o->text ? o->text : ""));
        delete o;
    }
    void albumpack_not_sent(ybgobj* o) override {
        albumthread_line(std::string("NOTSENT\t") + (o && o->text ? o->text : ""));
        delete o;
    }
    void display_progress(int min, int max, int value) override {
        albumthread_line("PROGRESS\t" + std::to_string(min) + "\t" + std::to_string(max) + "\t" +
                         std::to_string(value));
    }
    void display_progress_hide() override {}
    void image_sent(QPersistentModelIndex* i, int count) override {
        albumthread_line("IMAGE\t" + std::to_string(rows[i]) + "\t" + std::to_string(count));
    }
    void image_not_sent(QPersistentModelIndex* i) override {
        albumthread_line("NOTSENT\t" + std::to_string(rows[i]));
    }

protected:
    // The type is tested before the cast, since only an event of YB_GEVENT_TYPE may be read as a
    // yb_gEvent. An event of that type with another code goes on to QWidget like the rest.
    bool event(QEvent* e) override {
        if (e->type() == YB_GEVENT_TYPE && static_cast<yb_gEvent*>(e)->code == THREAD_ET) {
            ended = true;
            return true;
        }
        return QWidget::event(e);
    }
};

// Runs the event loop by hand until the end event is seen or 600000 ms (10 minutes) have passed.
// Events posted to the parent are delivered only while this thread processes them, so a plain wait
// on the worker would print nothing and never see the end. The 2 ms sleep keeps the loop from
// spinning when the queue is empty.
bool wait_end(Printer& p) {
    QElapsedTimer t;
    t.start();
    while (!p.ended && t.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(2);
    }
    // One more pass brings out reports still queued behind the end event, so they are printed
    // before the SUCCESS line.
    QCoreApplication::processEvents();
    return p.ended;
}

using List = yb_list_ptr;

// Returns null, after a message naming the file, when yb_list_read gives 0; the callers test for
// that before they build a worker.
List albumthread_read_list(const std::string& path) {
    List l(yb_list_newlist());
    if (l && !yb_list_read(path.c_str(), l.get())) {
        fprintf(stderr, "can't read %s\n", path.c_str());
        l.reset();
    }
    return l;
}

// A missing property becomes an empty string, so the ENTRY line keeps its number of columns and no
// std::string is built from a null pointer.
std::string prop(yb_elem* e, const char* name) {
    const char* v = yb_list_getprop(e, name);
    return v ? v : "";
}

// The worker's value is printed as it is, but only exactly 1 counts as success; 0 or any other
// number exits with FAILED.
int albumthread_finish(int success) {
    albumthread_line("SUCCESS\t" + std::to_string(success));
    return success == 1 ? DONE : FAILED;
}

int scan(const std::string& regexp, const std::string& packs_file) {
    // Declared before the parent and the thread, and so destroyed after them: the worker gets bare
    // pointers from get() while ownership stays here. upload() and thumbs() keep the same order.
    List packs = albumthread_read_list(packs_file), options(yb_list_newlist());
    if (!packs || !options) return FAILED;
    yb_list_addlprop(options.get(), "REGEXP", regexp.c_str());
    Printer parent;
    auto thread = std::make_unique<yb_gSMSThread>(&parent, QString());
    thread->set_poptions_list(options.get());
    thread->set_cpntpack_list(packs.get());
    thread->start();
    if (!wait_end(parent)) return FAILED;
    // Read only after wait_end() has seen the end, when the worker is no longer filling the list,
    // and before the thread object that supplies it is destroyed.
    for (yb_elem* e = thread->get_flatfile_list()->phead; e; e = e->pnext)
        albumthread_line("ENTRY\t" + prop(e, "CPNTNAME") + "\t" + prop(e, "CPNT_DIR") + "\t" +
                         prop(e, "CPNT_NAME") + "\t" + prop(e, "ALBUMPACK_PATHNAME"));
    return albumthread_finish(thread->success);
}

int upload(const std::string& desc_file, const std::string& entries_file) {
    List desc = albumthread_read_list(desc_file), entries = albumthread_read_list(entries_file);
    if (!desc || !entries) return FAILED;
    Printer parent;
    auto thread = std::make_unique<yb_gSMUThread>(&parent, QString());
    thread->set_getinfolist(desc.get());
    thread->set_flatfile_list(entries.get());
    // From here the output comes from Printer's slots, called while wait_end() runs the event
    // loop; this function itself adds only the SUCCESS line.
    thread->start();
    if (!wait_end(parent)) return FAILED;
    return albumthread_finish(thread->success);
}

int thumbs(bool loaded, const std::string& desc_file, const std::string& entries_file) {
    List desc = albumthread_read_list(desc_file), entries = albumthread_read_list(entries_file);
    if (!desc || !entries) return FAILED;
    Printer parent;
    // The model and the indexes are declared before the thread so that they outlive it; the worker
    // is handed raw pointers to these indexes.
    QStandardItemModel model;
    std::vector<std::unique_ptr<QPersistentModelIndex>> indexes;
    auto thread = std::make_unique<yb_gSMUPThread>(&parent, QStringLiteral("SMUPTHREAD"), 100);
    thread->set_getinfolist(desc.get());
    thread->start();
    int n = 0;
    for (yb_elem* e = entries->phead; e; e = e->pnext, ++n) {
        auto* item = new QStandardItem(QString::number(n));
        // The item stores the element's bare address, so the entries list must live as long as the
        // model.
        item->setData(QVariant::fromValue(static_cast<void*>(e)), YB_ROLE_ELEM);
        model.appendRow(item);
        // Each index has its own allocation, so its address stays the same when the vector grows.
        // That address is both what the worker gets and the key in parent.rows.
        indexes.push_back(std::make_unique<QPersistentModelIndex>(model.index(n, 0)));
        parent.rows[indexes.back().get()] = n;
        const QString path = QString::fromUtf8(prop(e, "CPNTNAME").c_str());
        // With --loaded the file is decoded here, on the main thread. A file that cannot be read
        // gives a null QImage, which is still handed over, so every entry is offered to the
        // worker.
        Q_EMIT thread->imageToSend(indexes.back().get(),
                                 loaded ? QVariant(QImage(path)) : QVariant(path));
    }
    // Must follow the last imageToSend, as it tells the running worker that no further picture
    // will come.
    Q_EMIT thread->noMoreImage();
    if (!wait_end(parent)) return FAILED;
    return albumthread_finish(thread->success);
}

}  // namespace

// Checks the whole command line and reads the password before anything is started, then sets up
// the session, and only then runs the worker.
int probe_albumthread(int argc, char** argv) {
    if (argc < 3) return albumthread_usage();
    const std::string sub = argv[2];
    std::string app_dir, regexp, grpd_host, login;
    uint32_t hostid = 0, groupid = 0, userid = 0, grpd_port = 0, grpd_id = 0;
    int nbusers = -1;
    bool password_stdin = false, loaded = false, have_regexp = false;
    std::vector<std::string> files;
    // Accepts a string only if all of it is read as a number that fits 32 bits, and leaves the
    // target alone otherwise. "12x" stops at the x, "4294967296" is one too large, and "" needs
    // its own test because strtoul leaves end on the terminator there.
    auto number = [](const char* s, uint32_t* out) {
        char* end = nullptr;
        unsigned long v = strtoul(s, &end, 10);
        if (!*s || *end || v > UINT32_MAX) return false;
        *out = static_cast<uint32_t>(v);
        return true;
    };
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        uint32_t n = 0;
        if (a == "--app" && has_value) {
            app_dir = argv[++i];
        } else if (a == "--hostid" && has_value && number(argv[i + 1], &hostid)) {
            ++i;
        } else if (a == "--groupid" && has_value && number(argv[i + 1], &groupid)) {
            ++i;
        } else if (a == "--userid" && has_value && number(argv[i + 1], &userid)) {
            ++i;
        } else if (a == "--nbusers" && has_value && number(argv[i + 1], &n)) {
            nbusers = static_cast<int>(n);
            ++i;
        } else if (a == "--grpd" && has_value) {
            const std::string v = argv[++i];
            // The first and last colons split the value: "host:21:5" gives host, port 21 and id 5.
            // A single colon makes both positions equal and is refused, and in "a:1:2:3" the
            // middle part "1:2" fails as a number.
            const size_t c1 = v.find(':'), c2 = v.rfind(':');
            if (c1 == std::string::npos || c2 == c1 ||
                !number(v.substr(c1 + 1, c2 - c1 - 1).c_str(), &grpd_port) ||
                !number(v.substr(c2 + 1).c_str(), &grpd_id))
                return albumthread_usage();
            grpd_host = v.substr(0, c1);
        } else if (a == "--login" && has_value) {
            login = argv[++i];
        } else if (a == "--password-stdin") {
            password_stdin = true;
        } else if (a == "--regexp" && has_value && sub == "scan") {
            regexp = argv[++i];
            have_regexp = true;
        } else if (a == "--loaded" && sub == "thumbs") {
            loaded = true;
        } else if (!a.empty() && a[0] != '-') {
            files.push_back(a);
        } else {
            return albumthread_usage();
        }
    }
    // An unknown subcommand matches neither half, so it is refused here as well.
    const bool ok_args = (sub == "scan" && have_regexp && files.size() == 1) ||
                         ((sub == "upload" || sub == "thumbs") && files.size() == 2);
    // --login and --password-stdin go together.
    if (!ok_args || app_dir.empty() || password_stdin == login.empty()) return albumthread_usage();
    std::string password;
    // An empty first line is accepted as an empty password; only input that ends before any
    // character is refused.
    if (password_stdin && !std::getline(std::cin, password)) return albumthread_usage();

    // Set ahead of the start-up calls below so that whichever of them reads it finds this folder;
    // the 1 replaces a value already in the environment.
    setenv("KELNODIR", app_dir.c_str(), 1);
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "gui_probe", level ? atoi(level) : 1, 0);
    init_xerror();
    // Qt needs the application object before any widget, so it comes before the Printer built in
    // each subcommand.
    yb_gDorv app(argc, argv, QStringLiteral("gui_probe"));
    // For the three ids 0 means not given and leaves the session's own value, whereas nbusers
    // starts at -1 so that an explicit 0 can be set.
    if (hostid) yb_gDorv::set_hostid(hostid, false);
    if (groupid) yb_gDorv::set_groupid(groupid);
    if (userid) yb_gDorv::set_userid(userid);
    if (nbusers >= 0) yb_gDorv::set_nbusers(nbusers);
    if (!grpd_host.empty()) {
        yb_gDorv::set_grpd_hostname(grpd_host.c_str());
        yb_gDorv::set_grpd_port(grpd_port);
        yb_gDorv::set_grpd_hostid(grpd_id);
    }
    if (!login.empty()) {
        yb_gDorv::set_login(login.c_str());
        yb_gDorv::set_password(password.c_str());
    }
    // Has to come after set_password(), which would otherwise be handed an empty string.
    std::fill(password.begin(), password.end(), '\0');
    int status;
    if (sub == "scan") {
        status = scan(regexp, files[0]);
    } else {
        // Only upload and thumbs start the network; a scan runs without it. The session setters
        // must have run by now, because the host and group ids are read back from the session.
        if (init_network_with_ssl(yb_gDorv::get_hostid(), yb_gDorv::get_groupid(), nullptr,
                                  "client.pem", "ca_list.pem", "dhparam.pem") != 1) {
            fputs("network start failed\n", stderr);
            return FAILED;
        }
        status = sub == "upload" ? upload(files[0], files[1]) : thumbs(loaded, files[0], files[1]);
    }
    fflush(stdout);
    return status;
}

#include "probe_albumthread.moc"
