// The group daemon that the album pages' test programs talk to: `standin --role group` (host
// 3007) on loopback with a test-time PKI, its users added with `standin admin`, and the
// session of this machine (host 501) set in the application object for the first user. One
// scene per test program (group_scene<Scene>), stopped at exit; each test sets its scene in a group
// of its own.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QCoreApplication>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "install_scene.h"
#include "pki.h"
#include "qtsupport.h"
#include "standin_admin.h"
#include "testsupport.h"
#include "yb_gDorv.h"
#include "yb_net.h"

// A user of the scene: `user add EMAIL ID=... FIELDS...` with the password on standard input,
// and the host that is his machine.
struct GroupSceneUser {
    std::string email;
    std::string id;
    std::string password;
    std::vector<std::string> fields;
    std::string host;
};

class GroupScene {
public:
    using Args = std::vector<std::string>;

    // users[0] is the user of this machine (host 501): the session logs in as him.
    explicit GroupScene(const std::vector<GroupSceneUser>& users) {
        mkdir((root / "pki").c_str(), 0700);
        kt::Pki pki(root / "pki");
        pki.install_host(install_scene_dir(), "501");
        pki.install_host(root / "gd", "3007");
        db = root / "standin.db";
        // One admin process for them all; each password is the line after its `user add`.
        std::vector<Args> setup;
        for (const GroupSceneUser& u : users) {
            Args add{"user", "add", u.email, "ID=" + u.id};
            add.insert(add.end(), u.fields.begin(), u.fields.end());
            setup.push_back(add);
            setup.push_back({u.password});
            setup.push_back({"host", "add", u.host, "USER=" + u.email});
        }
        admin_batch(setup);
        server = std::make_unique<kt::Child>(std::vector<std::string>{
            kt::program("standin"), "--state", root / "gd", "--port", "0", "--hostid", "3007",
            "--security", root / "gd/security", "--role", "group", "--db", db, "--lifetime",
            "600", "--peer-wait", "10"});
        std::string line = server->read_line();
        port = line.rfind("READY ", 0) == 0 ? atoi(line.c_str() + 6) : 0;
        yb_gDorv::set_hostid(501, false);
        yb_gDorv::set_userid(uint32_t(std::stoul(users.at(0).id)));
        yb_gDorv::set_grpd_hostid(3007);
        yb_gDorv::set_grpd_hostname("127.0.0.1");
        yb_gDorv::set_grpd_port(static_cast<uint32_t>(port));
        yb_gDorv::set_login(users[0].email.c_str());
        yb_gDorv::set_password(users[0].password.c_str());
        ready = port > 0 && init_network_with_ssl(501, 9, nullptr, "client.pem", "ca_list.pem",
                                                  "dhparam.pem") == 1;
    }

    // `standin admin` on the scene's database: its output.
    std::string admin(const Args& args, const std::string& password = "") {
        return standin_admin(db, args, password);
    }
    // `standin admin batch`: the commands run by one process, their output.
    std::string admin_batch(const std::vector<Args>& commands) {
        return standin_admin_batch(db, commands);
    }
    // A group of the given hosts whose users are the given ids; it becomes the current group.
    // fields: further `group add` settings (a NAME= there replaces the name "G<id>").
    void group(int id, const std::string& hosts, const Args& users, const Args& fields = {}) {
        const std::string g = std::to_string(id);
        Args add{"group", "add", g, "NAME=G" + g, "MEMBERS=" + hosts};
        add.insert(add.end(), fields.begin(), fields.end());
        Args a{"group", "users", g};
        a.insert(a.end(), users.begin(), users.end());
        admin_batch({add, a});
        yb_gDorv::set_groupid(uint32_t(id));
        yb_gDorv::set_nbusers(uint32_t(users.size()));
    }
    // `album add`: the new album's id.
    std::string album(int group, const std::string& owner, const Args& fields) {
        Args a{"album", "add", std::to_string(group), owner};
        a.insert(a.end(), fields.begin(), fields.end());
        return standin_lines(admin(a))[0];
    }
    // The value of a NAME=VALUE line of `album show`, "(none)" without one.
    std::string show(const std::string& album, const std::string& name) {
        for (const std::string& l : standin_lines(admin({"album", "show", album})))
            if (l.rfind(name + "=", 0) == 0) return l.substr(name.size() + 1);
        return "(none)";
    }
    // The `album show` lines starting with head and a tab.
    std::vector<std::string> shown(const std::string& album, const std::string& head) {
        std::vector<std::string> out;
        for (const std::string& l : standin_lines(admin({"album", "show", album})))
            if (l.rfind(head + "\t", 0) == 0) out.push_back(l);
        return out;
    }
    // The recorded requests of a transaction, each "NAME\tHOST\tARGS" without the sequence.
    std::vector<std::string> requests(const std::string& trans) {
        std::vector<std::string> out;
        for (const std::string& l : standin_lines(admin({"requests", trans})))
            out.push_back(l.substr(l.find('\t') + 1));
        return out;
    }
    std::string file(const std::string& name, const QByteArray& bytes) {
        const std::string path = root / name;
        kt::write_file(path, bytes.toStdString());
        return path;
    }

    kt::TempDir root;
    std::string db;
    std::unique_ptr<kt::Child> server;
    int port = 0;
    bool ready = false;
};

// The scene of this test program (a GroupScene made by Scene's default constructor), made at
// the first call with the clock in UTC and stopped at exit.
template <class Scene>
Scene& group_scene() {
    static Scene* s = [] {
        setenv("TZ", "UTC", 1);
        tzset();
        auto* made = new Scene;
        std::atexit([] { s->server.reset(); });
        return made;
    }();
    return *s;
}

// Runs the event loop until done or ms pass; whether done came.
inline bool group_scene_wait(const std::function<bool()>& done, int ms = 10000) {
    return gt::wait_until(done, ms);
}
