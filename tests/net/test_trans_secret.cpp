// Values that the transaction layer knows to be secrets never reach the log, at the highest
// level: the password of VALIDATE_PASSWORD and the ticket of START_TASK, written by a client and
// read by a serving loop in one process over loopback. Both sides trace into one log file at
// level 9, which must show each secret's type and length and never the value, while the other
// values of the same request still appear.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "netsupport.h"
#include "testsupport.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

constexpr const char* kPassword = "Xq7-wrenpass-42";
constexpr int32_t kTicket = 918273645;

std::mutex g_m;
std::string g_got;  // the values the server's handler received, as text

int check_login(const char* user, const char* pass) {
    return std::string(user) == "alice" && std::string(pass) == "unused";
}

// Records what arrived and answers one row (0).
int record(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    std::string got;
    for (int i = 0; i < count; ++i) {
        if (types[i] == YB_PCHAR) got += std::string(static_cast<char*>(values[i])) + ";";
        if (types[i] == YB_INT4) got += std::to_string(*static_cast<int32_t*>(values[i])) + ";";
        if (types[i] == YB_UINT4) got += std::to_string(*static_cast<uint32_t*>(values[i])) + ";";
    }
    {
        std::lock_guard<std::mutex> lock(g_m);
        g_got = got;
    }
    int32_t ok = 0;
    void* v[] = {&ok};
    int ty[] = {YB_INT4};
    return yb_trans_write(t, 1, v, ty, 1);
}

std::string read_logs(const std::string& dir) {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return all;
}

// Whether one line of the log was written by func and ends with text.
bool has_line(const std::string& logs, const std::string& func, const std::string& text) {
    const std::string from = " " + func + " [L", end = "]: " + text;
    size_t start = 0;
    for (size_t nl; (nl = logs.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = logs.substr(start, nl - start);
        if (line.find(from) != std::string::npos && line.size() >= end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0)
            return true;
    }
    return false;
}

class TransSecret : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new kt::TempDir;
        // Every trace of both sides at the highest level, into files under the test's folder,
        // which stays until the process ends (the log may write to it up to then).
        ASSERT_EQ(1, yb_log_init(tmp_->path().c_str(), "secret", 9, 1));
        kt::start_library("test_trans_secret");
    }
    void SetUp() override {
        yb_trans_add("VALIDATE_PASSWORD", 1, record);
        yb_trans_add("START_TASK", 1, record);
        yb_trans_add("NOT_SECRET", 1, record);
    }
    void TearDown() override { yb_trans_freeall(); }

    // Runs one request against a serving loop on its own thread; the values the handler got.
    std::string run(const char* name, int count, void** values, const int* types) {
        kt::Listener l;
        std::thread server([&] {
            int fd = accept(l.fd, nullptr, nullptr);
            if (fd < 0) return;
            PSESS s = yb_session_open_passive(0, fd, l.port, 30, 0);
            if (!s) return;
            char service[YB_SESS_SERVICE_BUFSZ] = {};
            if (yb_session_provide_service(s, service) && yb_session_final_service_ack(s))
                yb_trans_wait(s, 0, check_login);
            yb_session_free(s);
            yb_free(s);
        });
        PTRANS t = yb_trans_exec2(0, nullptr, "127.0.0.1", l.port, "serv_test", "alice", "unused",
                                  0, name, 1, count, values, types, 1);
        int answered = 0;
        if (t) {
            yb_trans_args got;
            int last = 0;
            answered = got.read(t, &last, 4) && got.count == 1 && got.types[0] == YB_INT4;
            yb_trans_free(t);
        }
        yb_session_free_all();
        server.join();
        EXPECT_TRUE(answered) << name;
        std::lock_guard<std::mutex> lock(g_m);
        return g_got;
    }

    static kt::TempDir* tmp_;
};

kt::TempDir* TransSecret::tmp_ = nullptr;

TEST_F(TransSecret, PasswordAndTicketTravelButNeverReachTheLog) {
    char email[] = "alice@example.org";
    char password[64];
    snprintf(password, sizeof password, "%s", kPassword);
    void* login[] = {email, password};
    int login_types[] = {YB_PCHAR, YB_PCHAR};
    EXPECT_EQ(std::string(email) + ";" + kPassword + ";",
              run("VALIDATE_PASSWORD", 2, login, login_types));

    uint32_t task = 4711, final_host = 5150;
    int32_t ticket = kTicket;
    void* start[] = {&task, &ticket, &final_host};
    int start_types[] = {YB_UINT4, YB_INT4, YB_UINT4};
    EXPECT_EQ("4711;" + std::to_string(kTicket) + ";5150;",
              run("START_TASK", 3, start, start_types));

    const std::string logs = read_logs(tmp_->path());
    for (const std::string& secret : {std::string(kPassword), std::to_string(kTicket)}) {
        const size_t at = logs.find(secret);
        EXPECT_EQ(std::string::npos, at)
            << "in: " << logs.substr(logs.rfind('\n', at) + 1, 200);
    }
    // Sent and received, each secret shows as its type and length; the other values show.
    const std::string text_len = std::to_string(strlen(kPassword));
    EXPECT_TRUE(
        has_line(logs, "yb_session_snd_text", "Sending: a secret text of " + text_len + " bytes"));
    EXPECT_NE(std::string::npos, logs.find("Got received a secret text of " + text_len + " bytes"));
    EXPECT_TRUE(has_line(logs, "yb_session_snd_int4", "Sending: a secret number"));
    EXPECT_NE(std::string::npos, logs.find("Got received a secret number"));
    EXPECT_NE(std::string::npos, logs.find(email));
    EXPECT_NE(std::string::npos, logs.find("4711"));
}

// Values of a request with no secret are traced by the session layer under the sending
// function's name, each number kind with its own width.
TEST_F(TransSecret, ClearValuesKeepTheirTraceWidths) {
    uint8_t u1 = 7;
    int8_t i1 = 7;
    uint16_t u2 = 7;
    int16_t i2 = 7;
    uint32_t u4 = 7;
    int32_t i4 = 7;
    char text[] = "plain words";
    void* values[] = {&u1, &i1, &u2, &i2, &u4, &i4, text};
    int types[] = {YB_UINT1, YB_INT1, YB_UINT2, YB_INT2, YB_UINT4, YB_INT4, YB_PCHAR};
    EXPECT_EQ("7;7;plain words;", run("NOT_SECRET", 7, values, types));

    const std::string logs = read_logs(tmp_->path());
    const struct {
        const char* func;
        const char* shown;
    } cases[] = {
        {"yb_session_snd_uint1", "Sending: 07"},        {"yb_session_snd_int1", "Sending: 7"},
        {"yb_session_snd_uint2", "Sending: 07"},        {"yb_session_snd_int2", "Sending: 0007"},
        {"yb_session_snd_uint4", "Sending: 0007"},      {"yb_session_snd_int4", "Sending: 0007"},
        {"yb_session_snd_text", "Sending: plain words"}};
    for (const auto& c : cases) EXPECT_TRUE(has_line(logs, c.func, c.shown)) << c.func;
}

}  // namespace
