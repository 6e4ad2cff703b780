// Picasa settings and the scan plug-ins, each in a fresh process.
//
//   yb_probe picasa-param [SETTINGS-TEXT]
//     Prints the settings text ("NULL" when incomplete): the optional text is applied first,
//     then the settings are built from the home folder and the environment.
//   yb_probe scan-serve PORT
//     Plain-TCP scan server on 127.0.0.1:PORT (prints "ready PORT") for the login "scan-test"
//     (no password: plain TCP carries none). It takes the service
//     "serv_scan" and serves DORV_SCAN version 1 the way the scan worker answers it (path, then
//     an optional option list; intermediate rows from the plug-in, then the final row: result,
//     the list or an error code, the message). Connections are served one after another.
//   yb_probe scan-call PORT PATHARG [NAME=VALUE...]
//     Runs one DORV_SCAN: PATHARG is s:TEXT (or i4:N to send a value of the wrong type);
//     NAME=VALUE pairs form the option list. Prints each row as
//       ROW <last> <values...>        (i4:N, s:TEXT, or "list")
//       LPROP NAME=VALUE              (list-level properties of a list value)
//       ELEM NAME=VALUE|NAME=VALUE    (one line per element, properties in name order)
//
// YB_PROBE_LEVEL sets the log level (lines go to standard error).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "dv_scan.h"
#include "probe.h"
#include "probe_net.h"
#include "probe_trans.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_netio.h"
#include "yb_picasa.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

constexpr const char* kScanService = "serv_scan";
// Plain TCP carries no password, so the test server knows its client by this login only.
constexpr const char* kTestUser = "scan-test";

int check_login(const char* user, const char* passwd) {
    return user && passwd && !strcmp(user, kTestUser) && !strcmp(passwd, "unused");
}

bool start_network() {
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "yb_probe", level ? atoi(level) : 1, 0);
    init_xerror();
    init_myenviron();
    return init_network(1, 1) == 1;
}

// Final row: result, then the list (result 0) or an error code, then the message.
int answer(PTRANS t, int32_t result, PLIST list, int32_t code, const char* message) {
    void* values[3] = {&result, list, const_cast<char*>(message)};
    int types[3] = {YB_INT4, YB_LIST, YB_PCHAR};
    if (result != 0) {
        values[1] = &code;
        types[1] = YB_INT4;
    }
    return yb_trans_write(t, 3, values, types, 1);
}

int trans_scan(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    int ok;
    if (count != 1 && count != 2) {
        ok = answer(t, 1, nullptr, 0, "Bad number of arguments");
    } else if (types[0] != YB_PCHAR || (count == 2 && types[1] != YB_LIST)) {
        ok = answer(t, 2, nullptr, 3, "Bad type of arguments");
    } else {
        char* path = static_cast<char*>(values[0]);
        PLIST options = count == 2 ? static_cast<PLIST>(values[1]) : nullptr;
        todosdir(path);
        int plugin = yb_file_get_plugintype(path);
        char message[YB_SCAN_MSG_SIZE] = "";
        int code = 0;
        PLIST result = nullptr;
        if (plugin == YB_PLUGIN_FILE)
            result = scan_plugin_file(t, path, options, nullptr, &code, message);
        else if (plugin == YB_PLUGIN_PICASA)
            result = scan_plugin_picasa(t, path, options, nullptr, &code, message);
        if (plugin != YB_PLUGIN_FILE && plugin != YB_PLUGIN_PICASA)
            ok = answer(t, 5, nullptr, 27, "Unknown plugin type");
        else if (!result)
            ok = answer(
                t, 5, nullptr, code,
                plugin == YB_PLUGIN_FILE ? "Error scanning file" : "Error scanning picasa album");
        else
            ok = answer(t, 0, result, 0, message);
        if (result) yb_list_del(result);
    }
    return ok;
}

void serve_socket(int fd, int port) {
    PSESS s = yb_session_open_passive(0, fd, port, 30, 0);
    if (!s) return;
    char name[YB_SESS_SERVICE_BUFSZ] = {};
    if (yb_session_provide_service(s, name) && strcmp(name, kScanService) == 0 &&
        yb_session_final_service_ack(s))
        yb_trans_wait(s, 1, check_login);
    yb_session_free(s);
    yb_free(s);
}

void print_list(PLIST list) {
    for (yb_prop* p = list->pprop; p; p = p->pnext) printf("LPROP %s=%s\n", p->propnom, p->propval);
    for (PELEM e = list->phead; e; e = e->pnext) {
        std::map<std::string, std::string> props;
        for (yb_prop* p = e->pprop; p; p = p->pnext) props[p->propnom] = p->propval;
        std::string line;
        for (auto& [k, v] : props) line += (line.empty() ? "" : "|") + k + "=" + v;
        printf("ELEM %s\n", line.c_str());
    }
}

}  // namespace

PROBE_COMMAND_NAMED(picasa_param, "picasa-param", "[SETTINGS-TEXT]") {
    if (argc > 2) return probe_usage("picasa-param");
    init_myenviron();
    if (argc == 2) picasa_set_param(argv[1]);
    int built = picasa_set_root_path();
    char* text = picasa_get_param();
    printf("%s\n", text ? text : "NULL");
    if (text) yb_free(text);
    return built && text ? PROBE_OK : PROBE_FAILED;
}

PROBE_COMMAND_NAMED(scan_serve, "scan-serve", "PORT") {
    if (argc != 2) return probe_usage("scan-serve");
    int port = atoi(argv[1]);
    if (!start_network()) {
        fprintf(stderr, "network start failed\n");
        return PROBE_FAILED;
    }
    yb_trans_add(kDorvScan.name, kDorvScan.version, trans_scan);
    int lfd = probe_listen_loopback(port, 16, 0);
    if (lfd < 0) {
        fprintf(stderr, "cannot listen on %d\n", port);
        return PROBE_FAILED;
    }
    printf("ready %d\n", probe_bound_port(lfd));
    fflush(stdout);
    for (;;) {
        int fd = accept(lfd, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;
        }
        serve_socket(fd, port);
    }
    close(lfd);
    yb_trans_freeall();
    return PROBE_FAILED;
}

PROBE_COMMAND_NAMED(scan_call, "scan-call", "PORT s:PATH|i4:N [NAME=VALUE...]") {
    if (argc < 3) return probe_usage("scan-call");
    std::string arg = argv[2];
    void* values[2] = {};
    int types[2] = {};
    int32_t number = 0;
    std::string path;
    if (arg.rfind("s:", 0) == 0) {
        path = arg.substr(2);
        values[0] = path.data();
        types[0] = YB_PCHAR;
    } else if (arg.rfind("i4:", 0) == 0) {
        number = atoi(arg.c_str() + 3);
        values[0] = &number;
        types[0] = YB_INT4;
    } else {
        return probe_usage("scan-call");
    }
    PLIST options = nullptr;
    for (int i = 3; i < argc; ++i) {
        const char* eq = strchr(argv[i], '=');
        if (!eq) return probe_usage("scan-call");
        if (!options) options = yb_list_newlist();
        std::string name(argv[i], static_cast<size_t>(eq - argv[i]));
        yb_list_addlprop(options, name.c_str(), eq + 1);
    }
    int count = 1;
    if (options) {
        values[1] = options;
        types[1] = YB_LIST;
        count = 2;
    }
    if (!start_network()) {
        fprintf(stderr, "network start failed\n");
        if (options) yb_list_del(options);
        return PROBE_FAILED;
    }
    PTRANS t = yb_trans_exec2(0, nullptr, "127.0.0.1", atoi(argv[1]), kScanService, kTestUser,
                              nullptr, 0, kDorvScan.name, kDorvScan.version, count, values,
                              types, 1);
    if (options) yb_list_del(options);
    if (!t) {
        fprintf(stderr, "transaction failed\n");
        yb_trans_freeall();
        return PROBE_FAILED;
    }
    int ok = 1;
    for (int rows = 0; rows < 100000; ++rows) {
        int last = 0;
        yb_trans_args row;
        if (!row.read(t, &last, 8)) {
            fprintf(stderr, "read failed\n");
            ok = 0;
            break;
        }
        std::string line = "ROW " + std::to_string(last);
        for (int i = 0; i < row.count; ++i) {
            if (row.types[i] == YB_INT4)
                line += " i4:" + std::to_string(*static_cast<int32_t*>(row.values[i]));
            else if (row.types[i] == YB_PCHAR)
                line += std::string(" s:") + static_cast<char*>(row.values[i]);
            else if (row.types[i] == YB_LIST)
                line += " list";
            else
                line += " ?";
        }
        printf("%s\n", line.c_str());
        for (int i = 0; i < row.count; ++i)
            if (row.types[i] == YB_LIST) print_list(static_cast<PLIST>(row.values[i]));
        if (last) break;
    }
    fflush(stdout);
    yb_trans_free(t);
    yb_trans_freeall();
    return ok ? PROBE_OK : PROBE_FAILED;
}
