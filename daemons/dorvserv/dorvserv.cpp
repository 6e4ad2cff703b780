/*
 * Makes one executable both the service and its console tool. dorvserv_main sets up logging,
 * preferences and PATH, then either enters the service dispatcher or runs the single command named
 * by its first argument. In service mode dorv_start and dorv_stop are handed over as callbacks:
 * the first launches the child and sleeps on the done event, the second launches a stop request,
 * after which the service code sets that event and the first returns. The console commands print
 * their outcome and turn it into the exit status.
 */
#include "dorvserv.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dv_applayout.h"
#include "dv_common.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_process.h"
#include "yb_service.h"
#include "yb_xerror.h"
#include "ybp_service.h"

const char* usage[] = {"dorvserv usage:\n",
                       "%s -start            to start the service\n",
                       "%s -stop             to stop the service\n",
                       "%s -install          to install the service\n",
                       "%s -remove           to remove the service\n",
                       "%s -version          to display the version\n",
                       "%s -debug <params>   to run as a console app for debugging\n",
                       ""};

namespace {

constexpr const char* kServiceName = "Kelno";
constexpr size_t kMaxProgramPath = 1023;

// <app>/<bin or bin_debug>/launchwright. The folder is chosen once, on the main thread, before
// the service starts: threads started later see the preference files only, not the environment.
std::string launchwright_path() {
    const char* app = get_app_dir();
    const char* bin = get_bin_dir();
    return std::string(app ? app : ".") + "/" + (bin ? bin : "bin") + "/launchwright";
}

// The failure text is itself the printf format and receives err, so it must hold exactly one %s;
// the success text is printed as it stands.
int print_result(bool ok, const char* success, const char* failure, const char* err) {
    if (ok)
        printf("%s\n", success);
    else
        printf(failure, err);
    fflush(stdout);
    return ok ? 0 : 1;
}

int run_as_service() {
    // The run state (pid file, status) lives in the temp folder. The folders the windows share
    // with the service get their group and modes first, whatever an older version left.
    if (!dorv_bin_dir() || !create_dorv_tempdir()) return 1;
    dorv_app_layout(dorv_app_dir());
    // Both routines must be registered before dorvsvc_ExecuteService, which blocks until the
    // service has ended: without a start routine the service main reports a failed start.
    dorvsvc_RegisterStopService(dorv_stop);
    dorvsvc_RegisterStartService(dorv_start);
    return dorvsvc_ExecuteService(kServiceName) ? 0 : 1;
}

// The word comes without its leading sign and matches in any letter case; an unknown or empty one
// prints the usage and gives 1.
int command(const char* word) {
    char err[256] = "";
    // Not in the usage text, whose lines are the service's interface: documented in the README.
    if (strcasecmp(word, "layout") == 0) {
        const int ok = dorv_app_layout(dorv_app_dir());
        printf(ok ? "Application folder %s laid out for group %s\n"
                  : "Application folder %s not laid out for group %s: see log/dorvserv.lg1\n",
               dorv_app_dir(), dorv_app_group_name());
        fflush(stdout);
        return ok ? 0 : 1;
    }
    if (strcasecmp(word, "install") == 0) {
        printf("\nInstalling Service %s.\n", kServiceName);
        fflush(stdout);
        dorv_app_layout(dorv_app_dir());
        std::string program;
        // The path goes into the service record, where the later start, stop and remove commands
        // look up the program; an unknown path or one over 1023 bytes installs nothing.
        if (ybp_service_self_program(&program) != 0 || program.size() > kMaxProgramPath) {
            puts("Kelno install failed (unable to get module filename");
            fflush(stdout);
            return 1;
        }
        // An already existing record also counts as success, so installing twice reports no
        // failure.
        int ok =
            dorvsvc_InstallService(kServiceName, kServiceName, program.c_str(), err, sizeof err);
        return print_result(ok, "Kelno service is correctly installed",
                            "Kelno install failed : %s\n", err);
    }
    if (strcasecmp(word, "remove") == 0) {
        printf("\nRemoving Service %s.\n", kServiceName);
        fflush(stdout);
        int ok = dorvsvc_RemoveService(kServiceName, kServiceName, err, sizeof err);
        return print_result(ok, "Kelno remove service OK", "Kelno remove failed : %s\n", err);
    }
    if (strcasecmp(word, "start") == 0) {
        printf("\nStarting Service %s.\n", kServiceName);
        puts("This may take several seconds. Please wait.");
        fflush(stdout);
        int ok = dorvsvc_StartService(kServiceName, err, sizeof err);
        return print_result(ok, "Dorv service correctly started",
                            "Kelno service is not correctly started %s\n", err);
    }
    if (strcasecmp(word, "stop") == 0) {
        puts("\nStoping Service.");
        fflush(stdout);
        int ok = dorvsvc_StopService(kServiceName, err, sizeof err);
        return print_result(ok, "Dorv service correctly stopped",
                            "Kelno service is not correctly stopped %s\n", err);
    }
    app_print_usage();
    return 1;
}

}  // namespace

// With the application in /opt/app and PATH=/usr/bin the result is /opt/app/lib:/usr/bin. Without
// a PATH nothing is changed.
void modify_path(void) {
    const char* old = getpref("PATH");
    if (!old) {
        YB_LOG(1, "Can't get default PATH variable");
        return;
    }
    const char* app = get_app_dir();
    std::string value = std::string(app ? app : ".") + "/lib:" + old;
    if (setenv("PATH", value.c_str(), 1) == 0)
        YB_LOG(3, "The PATH environement variable is changed");
    else
        YB_LOG(1, "Can't change the PATH variable");
}

int dorv_start(dorvsvc_event* done) {
    std::string path = launchwright_path();
    char* argv[] = {const_cast<char*>("launchwright"), nullptr};
    // Returning 1 before the done event is set makes the service main report a failed start.
    if (!start_child_process(-1, path.c_str(), argv)) {
        YB_LOG(1, "Error: The start command `%s' returned %d", path.c_str(), 0);
        return 1;
    }
    YB_LOG(3, "Waiting...");
    dorvsvc_WaitEvent(done);
    YB_LOG(3, "normal end");
    return 0;
}

// Runs on the dispatcher's thread while dorv_start still waits. The result only selects which
// event is logged: the done event is set in either case.
int dorv_stop(int) {
    std::string path = launchwright_path();
    char* argv[] = {const_cast<char*>("launchwright"), const_cast<char*>("stop"), nullptr};
    int pid = start_child_process(-1, path.c_str(), argv);
    if (!pid) {
        YB_LOG(1, "Error: The stop command `%s' returned %d", path.c_str(), 0);
        return 1;
    }
    YB_LOG(3, "The stop command `%s' returned %d", path.c_str(), pid);
    return 0;
}

int dorvserv_main(int argc, char** argv) {
    const char* app = dorv_app_dir();
    // What a person reads to explain the service: its states, the boot manager's start and
    // stop, refusals and reasons; the library's entry and end traces only when asked for
    // (TASKWRIGHT_LOGLEVEL).
    if (!app || !yb_log_init(app, "dorvserv", 3, 1)) return 1;
    if (!init_xerror()) return 1;
    // Unlike the steps around it, a failed preference load is logged and start-up goes on.
    if (!init_pref(app, "dorv", "dorvserv")) YB_LOG(1, "Failed to load Pref File");
    if (!init_myenviron()) return 1;
    if (!init_loglevel("TASKWRIGHT")) return 1;
    // Must precede the service's threads, since setenv is not safe beside threads reading the
    // environment.
    modify_path();
    // "-install" and "/install" both become "install"; no argument, or one without a leading sign,
    // runs the service.
    if (argc < 2 || (argv[1][0] != '-' && argv[1][0] != '/')) return run_as_service();
    return command(argv[1] + 1);
}
