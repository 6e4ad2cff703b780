// TLS between separate library processes on loopback (yb_probe tls-serve / tls-connect), each
// with its own installation: certificates, peer checks, session resumption from the disk
// cache by another process, and TLS shut down and started again on a live connection by a
// child that inherits the socket.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pki.h"
#include "testsupport.h"

namespace {

using Fields = std::map<std::string, std::string>;

// "handshake ok=1 v_cert=1 ..." -> {"": "handshake", "ok": "1", ...}
Fields fields(const std::string& line) {
    Fields f;
    std::istringstream in(line);
    std::string word;
    in >> f[""];
    while (in >> word) {
        // Splits at the first '=', so "a=b=c" gives "b=c" for "a". Words without one are skipped,
        // and a repeated key keeps its last value.
        auto eq = word.find('=');
        if (eq != std::string::npos) f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return f;
}

// nth counts from 0 and goes down only on lines that start with the word and a space, because &&
// skips the decrement otherwise. With nth = 1 the first match lowers it to 0 and the second is
// returned. No match gives an empty map, whose fields read as "" and fail the comparisons instead
// of crashing.
Fields find_line(const std::string& out, const std::string& first_word, int nth = 0) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(first_word + " ", 0) == 0 && nth-- == 0) return fields(line);
    return {};
}

// GoogleTest builds a new fixture for each test, so installations, certificates and session files
// are not shared between tests.
class Peers : public ::testing::Test {
protected:
    kt::TempDir tmp;
    // make_dir uses tmp, so pki has to be declared after it.
    kt::Pki pki{make_dir("pki")};

    std::string make_dir(const std::string& name) {
        std::string d = tmp / name;
        mkdir(d.c_str(), 0700);
        return d;
    }
    // An installation whose host certificate has the given common name.
    std::string host(const std::string& name, const std::string& cn, bool other_ca = false) {
        std::string app = tmp / name;
        pki.install_host(app, cn, other_ca);
        return app;
    }
    // Works out the file name separately from the library: the first of every two hex digits, so
    // "1fa0" gives "1a". The id must have an even number of digits.
    std::string session_file(const std::string& app, const std::string& hexid) {
        std::string name;
        for (size_t i = 0; i < hexid.size(); i += 2) name += hexid[i];
        return app + "/temp/sessions/" + name;
    }
};

// A tls-serve process whose output the tests read line by line. Lines come in the order the server
// prints them, so a test has to take the line of one handshake before it can see the next, or the
// final "done".
class Server {
public:
    // Blocks until the server reports its port, so a client started after the constructor finds it
    // listening.
    Server(const std::string& app, int count, std::vector<std::string> extra = {})
        : child_(args(app, count, extra)) {
        std::string ready = child_.read_line();
        EXPECT_EQ(0u, ready.rfind("ready ", 0)) << ready;
        // "ready " is six characters, so "ready 40123" gives "40123". Anything shorter gives "0",
        // and the check above has the output to show.
        port_ = ready.size() > 6 ? ready.substr(6) : "0";
    }
    std::string port() const { return port_; }
    std::string line() { return child_.read_line(); }
    int wait() { return child_.wait(); }

private:
    // Static because it runs while child_ is being initialised, before the object is complete. The
    // "0" asks for a free port, which lets several servers run side by side.
    static std::vector<std::string> args(const std::string& app, int count,
                                         const std::vector<std::string>& extra) {
        std::vector<std::string> a = {kt::program("yb_probe"), "tls-serve", app, "0",
                                      std::to_string(count)};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    kt::Child child_;
    std::string port_;
};

// Returns only after the client has exited, with its whole output and status. Tests that need a
// client to stay connected start a kt::Child instead.
kt::RunResult connect(const std::string& app, const std::string& port,
                      std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {kt::program("yb_probe"), "tls-connect", app, port};
    a.insert(a.end(), extra.begin(), extra.end());
    return kt::run(a);
}

}  // namespace

TEST_F(Peers, TwoProcessesHandshakeInBothRoles) {
    std::string a = host("a", "1001"), b = host("b", "2002");
    struct Case {
        std::string server_app, client_app, server_id, client_id;
    };
    // The second case swaps the installations, so both certificates are used on the accepting and
    // on the connecting side.
    for (const Case& c : {Case{a, b, "1001", "2002"}, Case{b, a, "2002", "1001"}}) {
        SCOPED_TRACE("server " + c.server_id);
        Server s(c.server_app, 1, {"--expect", c.client_id});
        kt::RunResult r = connect(c.client_app, s.port(), {"--expect", c.server_id});
        EXPECT_EQ(0, r.status) << r.err;
        Fields cl = find_line(r.out, "handshake");
        EXPECT_EQ("1", cl["ok"]);
        EXPECT_EQ("1", cl["v_cert"]);
        EXPECT_EQ(c.server_id, cl["peer"]);
        EXPECT_NE(std::string::npos, r.out.find("echo ping")) << r.out;
        // Read after the client has ended: the server's lines wait in the pipe until then.
        Fields sv = fields(s.line());
        EXPECT_EQ("1", sv["ok"]);
        EXPECT_EQ("1", sv["v_cert"]);
        EXPECT_EQ(c.client_id, sv["peer"]);
        // Both processes must report the same session id, which shows that the two lines describe
        // one and the same handshake.
        EXPECT_EQ(cl["session"], sv["session"]);
        EXPECT_EQ("done", s.line());
        EXPECT_EQ(0, s.wait());
    }
}

TEST_F(Peers, MismatchedExpectedIdFailsWithThePeersId) {
    std::string a = host("a", "1001"), b = host("b", "2002");
    // The server is started without an expected id, so the refusal comes from the client's own
    // check: the certificate is valid, but its 1001 is not 77.
    Server s(a, 1);
    kt::RunResult r = connect(b, s.port(), {"--expect", "77"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("0", find_line(r.out, "handshake")["ok"]);
    EXPECT_NE(std::string::npos,
              r.err.find("Peer certificate refused: host id 1001 does not match the expected 77"))
        << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Wrong peer")) << r.err;
}

TEST_F(Peers, CertificateRequirementOfTheServer) {
    std::string a = host("a", "1001"), b = host("b", "2002");
    std::string nokey = host("nokey", "3003");
    // Only the client's own certificate and key are taken away. The installation can still check a
    // server, as the accepted row expects.
    unlink((nokey + "/security/client.pem").c_str());
    struct Case {
        const char* what;
        std::string client_app;
        std::vector<std::string> client_opts;
        std::vector<std::string> server_opts;
        // Decides the client's exit status and the server's ok field together. server_v_cert is
        // compared only when ok is true, so refused rows leave it empty.
        bool ok;
        const char* server_v_cert;
    };
    const Case cases[] = {
        {"anonymous client refused", b, {"--opts", "0x80"}, {}, false, ""},
        {"anonymous client accepted", b, {"--opts", "0x80"}, {"--opts", "0x40"}, true, "0"},
        {"missing key file, accepted", nokey, {}, {"--opts", "0x40"}, true, "0"},
        {"missing key file, refused", nokey, {}, {}, false, ""},
        {"certified client", b, {}, {"--opts", "0x40"}, true, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server s(a, 1, c.server_opts);
        // A copy, because the table is const and the expected id is added for every row.
        std::vector<std::string> opts = c.client_opts;
        opts.insert(opts.end(), {"--expect", "1001"});
        kt::RunResult r = connect(c.client_app, s.port(), opts);
        EXPECT_EQ(c.ok ? 0 : 1, r.status) << r.err;
        Fields sv = fields(s.line());
        EXPECT_EQ(c.ok ? "1" : "0", sv["ok"]);
        if (c.ok) {
            EXPECT_EQ(c.server_v_cert, sv["v_cert"]);
            EXPECT_EQ("1", find_line(r.out, "handshake")["v_cert"]) << "the server is checked";
        }
        // Holds for refused rows as well: a client turned away is a normal outcome for the server
        // process, not an error of its own.
        EXPECT_EQ(0, s.wait());
    }
}

TEST_F(Peers, CertificateOfAnotherAuthorityIsRefused) {
    std::string a = host("a", "1001"), b = host("b", "2002");
    // The last argument selects the other authority. The certificate is well formed and its name
    // is a proper host id, so only its issuer is wrong.
    std::string stranger = host("stranger", "3003", true);
    {
        Server s(a, 1, {"--opts", "0x40"});  // not even a lenient server takes it
        kt::RunResult r = connect(stranger, s.port());
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("0", fields(s.line())["ok"]);
    }
    {
        // Now the stranger accepts and the regular host connects, so the refusal has to come from
        // the client's side.
        Server s(stranger, 1);
        kt::RunResult r = connect(b, s.port(), {"--log", "1"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("0", find_line(r.out, "handshake")["ok"]);
        // The reason is logged at the default level, not only OpenSSL's "verify failed".
        EXPECT_NE(std::string::npos,
                  r.err.find("Peer certificate refused: unable to get local issuer certificate"))
            << r.err;
    }
}

TEST_F(Peers, CommonNameMustBeADecimalHostId) {
    std::string b = host("b", "2002");
    struct Case {
        const char* cn;
        const char* expect;
        bool ok;
        const char* peer;
    };
    // An expected "0" accepts any valid id, as the first row shows. "01234" matches 1234 because
    // numbers are compared, not text, and the peer is reported without the leading zero. "1234abc"
    // is refused even when 1234 is expected, so trailing characters are not simply cut off.
    // 99999999999 does not fit in 32 bits.
    const Case cases[] = {
        {"1234", "0", true, "1234"},     {"1234", "1234", true, "1234"},
        {"1234", "77", false, ""},       {"1234abc", "0", false, ""},
        {"1234abc", "1234", false, ""},  {"01234", "1234", true, "1234"},
        {"99999999999", "0", false, ""}, {"-5", "0", false, ""},
        // 0 means "any host" to the records: a certificate naming it proves nobody.
        {"0", "0", false, ""},           {"000", "0", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cn) + " expected " + c.expect);
        // The folder is named after the common name, so rows that share a name install into the
        // same folder again.
        std::string app = host(std::string("cn") + c.cn, c.cn);
        Server s(app, 1);
        kt::RunResult r = connect(b, s.port(), {"--expect", c.expect});
        EXPECT_EQ(c.ok ? 0 : 1, r.status) << r.err;
        Fields cl = find_line(r.out, "handshake");
        EXPECT_EQ(c.ok ? "1" : "0", cl["ok"]);
        if (c.ok) {
            EXPECT_EQ(c.peer, cl["peer"]);
        }
        s.wait();
    }
}

TEST_F(Peers, SecondConnectionOfAnotherProcessResumesFromTheDiskCache) {
    std::string a = host("a", "1001"), b = host("b", "2002");
    // Two connections are announced, so "done" appears only after both have been served.
    Server s(a, 2);
    std::string release = tmp / "release";
    // --hold keeps this process connected until the release file appears. Its session file is
    // therefore still in place when the second process asks for it.
    kt::Child first({kt::program("yb_probe"), "tls-connect", b, s.port(), "--expect", "1001",
                     "--hold", release});
    Fields f1 = fields(first.read_line());
    ASSERT_EQ("1", f1["ok"]);
    EXPECT_EQ("0", f1["resumed"]);
    // Takes the first connection's line, so that the next line read belongs to the second.
    EXPECT_EQ("1", fields(s.line())["ok"]);
    EXPECT_TRUE(kt::file_exists(session_file(b, f1["session"])));

    // Only the id is handed over. The new process has to find the session itself in the cache
    // folder that it shares with the first.
    kt::RunResult second = connect(b, s.port(), {"--expect", "1001", "--session", f1["session"]});
    EXPECT_EQ(0, second.status) << second.err;
    Fields f2 = find_line(second.out, "handshake");
    EXPECT_EQ("1", f2["ok"]);
    EXPECT_EQ("1", f2["resumed"]);
    EXPECT_EQ("1001", f2["peer"]) << "the peer check holds for a resumed session";
    EXPECT_EQ(f1["session"], f2["session"]);
    Fields sv = fields(s.line());
    EXPECT_EQ("1", sv["resumed"]);
    EXPECT_EQ("2002", sv["peer"]);

    // Has to precede wait(): the first client ends only once this file exists, and the test would
    // otherwise wait for it forever.
    kt::write_file(release, "");
    EXPECT_EQ(0, first.wait());
    EXPECT_EQ("done", s.line());
}

TEST_F(Peers, ReplacedSessionsFilesDisappear) {
    std::string a = host("a", "1001"), b = host("b", "2002");
    std::string a2 = host("a2", "1001");  // same host id, never saw the session
    Server s1(a, 1);
    std::string release = tmp / "release";
    // The first connection stays open, so the old file cannot have vanished merely because its
    // owner closed.
    kt::Child first({kt::program("yb_probe"), "tls-connect", b, s1.port(), "--hold", release});
    Fields f1 = fields(first.read_line());
    ASSERT_EQ("1", f1["ok"]);
    std::string old_file = session_file(b, f1["session"]);
    ASSERT_TRUE(kt::file_exists(old_file));

    // The second server has an installation of its own and so cannot know the offered id. It falls
    // back to a full handshake, and the client receives a new session in place of the one it
    // offered.
    Server s2(a2, 1);
    kt::RunResult second = connect(b, s2.port(), {"--session", f1["session"]});
    EXPECT_EQ(0, second.status) << second.err;
    Fields f2 = find_line(second.out, "handshake");
    EXPECT_EQ("0", f2["resumed"]);
    EXPECT_NE(f1["session"], f2["session"]);
    EXPECT_FALSE(kt::file_exists(old_file)) << "replaced while its first connection still runs";
    // Replacing the session must not leave its lock behind. The part after the last slash is the
    // name from which the lock's name is built.
    EXPECT_FALSE(kt::file_exists(tmp / "b/temp/sessions/.l" +
                                 old_file.substr(old_file.rfind('/') + 1) + ".lck"));

    kt::write_file(release, "");
    EXPECT_EQ(0, first.wait());
}

TEST_F(Peers, TlsRestartsOnALiveConnectionWithTheSamePeer) {
    std::string a = host("a", "1001"), b = host("b", "2002");
    Server s(a, 1, {"--expect", "2002"});
    kt::RunResult r = connect(b, s.port(), {"--expect", "1001", "--handover"});
    EXPECT_EQ(0, r.status) << r.err;
    // With --handover two handshakes appear in one output: index 0 is the parent's, index 1 that
    // of the child which inherited the socket.
    Fields parent = find_line(r.out, "handshake", 0);
    Fields child = find_line(r.out, "handshake", 1);
    EXPECT_EQ("1", parent["ok"]);
    EXPECT_NE(std::string::npos, r.out.find("shutdown ok")) << r.out;
    EXPECT_EQ("1", child["ok"]) << r.out;
    EXPECT_EQ("1001", child["peer"]);
    EXPECT_EQ("1", child["resumed"]) << "the disk cache makes the second handshake short";
    EXPECT_EQ(parent["session"], child["session"]);
    EXPECT_NE(std::string::npos, r.out.find("child status 0")) << r.out;
    // Two echoes: one before the shut-down, one after the restart, on the same socket.
    size_t first_echo = r.out.find("echo ping");
    // Fatal because of the next line: npos + 1 wraps to 0, and the second search would then start
    // at the beginning again.
    ASSERT_NE(std::string::npos, first_echo);
    EXPECT_NE(std::string::npos, r.out.find("echo ping", first_echo + 1)) << r.out;

    // The server's lines come in a fixed order: the first handshake, the restart on the same
    // connection, then "done". The empty key holds a line's first word, which tells the restart
    // apart from an ordinary handshake.
    EXPECT_EQ("1", fields(s.line())["ok"]);
    Fields restart = fields(s.line());
    EXPECT_EQ("restart", restart[""]);
    EXPECT_EQ("1", restart["ok"]);
    // The server's --expect applies to the restart too, so the client's identity has to be known
    // again after a resumed handshake.
    EXPECT_EQ("2002", restart["peer"]);
    EXPECT_EQ("1", restart["resumed"]);
    EXPECT_EQ("done", s.line());
    EXPECT_EQ(0, s.wait());
}
