// The group role of a stand-in scene for the C++ tests: `standin admin` on the scene's
// database, the group daemon (host 901) started on it, and this process set up as a host.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_net.h"
#include "yb_xerror.h"

namespace kt {

// `standin admin --db db args...`: its standard output; a failure fails the test.
inline std::string admin(const std::string& db, std::vector<std::string> args) {
    args.insert(args.begin(), {program("standin"), "admin", "--db", db});
    RunResult r = run(args);
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
}

// The group role on the database, its state and key files in state; its port, or 0.
inline int start_group(std::unique_ptr<Child>* server, const std::string& state,
                       const std::string& db, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {program("standin"), "--state", state, "--port", "0",
                                     "--hostid", "901", "--security", state + "/security",
                                     "--role", "group", "--db", db, "--lifetime", "120"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server->reset(new Child(argv));
    std::string line = (*server)->read_line();
    return line.rfind("READY ", 0) == 0 ? atoi(line.c_str() + 6) : 0;
}

// This process as host 501 of group 7 installed in app: log, error stack, TLS.
inline bool become_host(const std::string& app, const char* logname) {
    const char* level = getenv("YB_TEST_LEVEL");
    yb_log_init(app.c_str(), logname, level ? atoi(level) : 0, 1);
    init_xerror();
    set_app_dir(app.c_str());
    return init_network_with_ssl(501, 7, nullptr, "client.pem", "ca_list.pem", "dhparam.pem") == 1;
}

}  // namespace kt
