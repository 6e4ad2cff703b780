#include "yb_service.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "yb_env.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_thread.h"
#include "yb_xerror.h"
#include "ybp_process.h"
#include "ybp_service.h"
#include "ybp_sys.h"
#include "ybp_watch.h"
#include "yb_waits.h"

struct dorvsvc_event {
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
    bool thread_ended = false;  // the start routine has returned
    int thread_result = 0;
};

namespace {

constexpr const char* kEventSource = "Kelno";
constexpr const char* kDefaultServiceDir = "/etc/kelno/service";
constexpr const char* kDescription =
    "Kelno peer-to-peer backup and photo-album sharing: starts the local boot manager";
// Exit code that tells a reader to look at the service-specific exit code.
constexpr unsigned kServiceSpecificError = 1066;
// How long a console command waits for the service to take a start or a stop control.
constexpr int kControlTimeoutMs = YB_WAIT_SERVICE_CONTROL * 1000;

std::string s_svc_name;
dorvsvc_start_routine s_pfn_service_start = nullptr;
dorvsvc_stop_routine s_pfn_service_stop = nullptr;
std::thread s_hthread;
// Set once the start routine's thread exists; read by the control handler.
std::atomic<bool> s_thread_created{false};
// Created by the service main, read by the control handler on the dispatcher's thread, freed
// by the dispatcher once the service main has ended, so the handler never sets a freed event.
std::atomic<dorvsvc_event*> s_hDoneEvent{nullptr};
// The dispatcher's wake descriptor, set at every status report and when the service main
// ends: the dispatcher then looks at the state again (-1 outside the dispatcher).
std::atomic<int> s_dispatcher_wake{-1};

// The status record, its check-point counter and the status file are guarded together: the
// dispatcher, the service main and the start routine's thread all report.
std::mutex s_status_mutex;
dorvsvc_status s_ssStatus{};
unsigned s_check_point = 1;

std::string app_file(const char* folder, const char* name) {
    const char* app = get_app_dir();
    return std::string(app ? app : ".") + "/" + folder + "/" + name;
}

std::string status_path() {
    return app_file("temp", "dorvserv.status");
}

std::string pid_path() {
    return app_file("temp", "dorvserv.pid");
}

std::string service_dir() {
    const char* dir = getpref("KELNO_SERVICE_DIR");
    return dir && *dir ? dir : kDefaultServiceDir;
}

std::string record_name(const char* service_name) {
    return std::string(service_name) + ".inf";
}

std::string unit_name(const char* service_name) {
    std::string name = service_name;
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name + ".service";
}

void set_error(int err, char* buf, size_t size) {
    if (buf && size) dorvsvc_GetLastErrorText(err, buf, size);
}

const char* state_name(unsigned state, char* buf, size_t size) {
    switch (state) {
        case SERVICE_STOPPED:
            return "SERVICE_STOPPED";
        case SERVICE_START_PENDING:
            return "SERVICE_START_PENDING";
        case SERVICE_STOP_PENDING:
            return "SERVICE_STOP_PENDING";
        case SERVICE_RUNNING:
            return "SERVICE_RUNNING";
        case SERVICE_CONTINUE_PENDING:
            return "SERVICE_CONTINUE_PENDING";
        case SERVICE_PAUSE_PENDING:
            return "SERVICE_PAUSE_PENDING";
        case SERVICE_PAUSED:
            return "SERVICE_PAUSED";
    }
    snprintf(buf, size, "default : %u", state);
    return buf;
}

void wake_dispatcher() {
    int fd = s_dispatcher_wake.load();
    if (fd >= 0) ybp_wake_set(fd);
}

void set_done(dorvsvc_event* event) {
    std::lock_guard<std::mutex> lock(event->m);
    event->set = true;
    event->cv.notify_all();
}

// The installed service: the program named by its record.
int open_service(const char* service_name, std::string* program) {
    std::string record;
    int err =
        ybp_service_read_record(service_dir().c_str(), record_name(service_name).c_str(), &record);
    if (err) return err;
    PLIST list = yb_list_newlist();
    if (!list) return ENOMEM;
    const char* value = nullptr;
    if (yb_list_from_stream(list, record.data(), record.size()))
        value = yb_list_getlprop(list, "PROGRAM");
    if (value && *value) *program = value;
    yb_list_del(list);
    return program->empty() ? EINVAL : 0;
}

// open_service for a console command: the failure is printed and logged with the error text.
bool open_or_report(const char* service_name, std::string* program, char* err, size_t size) {
    int e = open_service(service_name, program);
    if (!e) return true;
    set_error(e, err, size);
    printf("OpenService failed - %s\n", err ? err : "");
    fflush(stdout);
    YB_LOG(1, "OpenService failed - %s", err ? err : "");
    return false;
}

int query_status(const std::string& program, dorvsvc_status* out, int* pid = nullptr) {
    ybp_service_status s{};
    int err = ybp_service_status_read(status_path().c_str(), program.c_str(), &s, pid);
    if (err) return err;
    *out = dorvsvc_status{s.type,          s.state,       s.controls, s.win32_exit,
                          s.specific_exit, s.check_point, s.wait_hint};
    return 0;
}

// What a console command waits for while the service acts: the service writes its status file
// anew, or a process it follows ends. Made before the status read that a wait follows, so
// that a write in between still ends the wait.
class status_changes {
public:
    status_changes() { ybp_watch_open(&watch_, status_path().c_str()); }
    ~status_changes() {
        ybp_watch_close(&watch_);
        if (process_ >= 0) close(process_);
    }
    status_changes(const status_changes&) = delete;
    status_changes& operator=(const status_changes&) = delete;

    // The wait also ends when process pid ends.
    void follow(int pid) {
        if (process_ < 0) process_ = ybp_process_handle(pid);
    }

    // Waits until the status may have changed or the followed process has ended (true: read
    // the status again), or until the deadline (false).
    bool wait_until(std::chrono::steady_clock::time_point deadline) {
        using namespace std::chrono;
        for (;;) {
            auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
            if (left <= 0) return false;
            int fds[2];
            int count = 0;
            const int watch = ybp_watch_fd(&watch_);
            if (watch >= 0) fds[count++] = watch;
            if (process_ >= 0) fds[count++] = process_;
            int ready = count ? ybp_wait_readable(fds, count, static_cast<int>(left)) : -1;
            if (ready == -2) return false;
            if (ready < 0) {
                // Nothing to wait on (no watch could be had): look again shortly.
                std::this_thread::sleep_for(milliseconds(std::min<long long>(left, 50)));
                return true;
            }
            if (fds[ready] == process_) {
                // Ended: said once.
                close(process_);
                process_ = -1;
                return true;
            }
            // A change of another file of the folder is no reason to read the status again.
            if (ybp_watch_changed(&watch_)) return true;
        }
    }

private:
    ybp_watch watch_;
    int process_ = -1;
};

// Sends the stop control and waits (bounded) until the service has taken it, as a control
// call returns once the handler has run. 0 when accepted, else the reason.
int send_stop(status_changes& changes, const std::string& program, dorvsvc_status* status) {
    int pid = ybp_service_running_pid(pid_path().c_str(), program.c_str());
    if (!pid) return ESRCH;
    changes.follow(pid);
    if (int err = query_status(program, status)) return err;
    if (!(status->dwControlsAccepted & 1)) return EAGAIN;
    if (ybp_service_control_stop(pid) != 0) return errno;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kControlTimeoutMs);
    do {
        int now = 0;
        if (query_status(program, status, &now) != 0) break;
        if (status->dwCurrentState != SERVICE_RUNNING || now != pid) break;
    } while (changes.wait_until(deadline));
    return 0;
}

// Waits while the state is pending: up to a tenth of the wait hint between reads (1 to 10 s),
// a read as soon as the service reports; the timing starts anew when the check point
// advances, and the wait ends once more than the wait hint has passed without an advance.
// Returns with the last status read.
void poll_pending(status_changes& changes, const std::string& program, unsigned pending,
                  dorvsvc_status* status, bool dots) {
    auto since = std::chrono::steady_clock::now();
    unsigned old_check_point = status->dwCheckPoint;
    while (status->dwCurrentState == pending) {
        unsigned wait = status->dwWaitHint / 10;
        if (wait < 1000) wait = 1000;
        if (wait > 10000) wait = 10000;
        changes.wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(wait));
        if (dots) {
            fputs(".", stdout);
            fflush(stdout);
        }
        if (query_status(program, status) != 0) break;
        auto now = std::chrono::steady_clock::now();
        if (status->dwCheckPoint > old_check_point) {
            since = now;
            old_check_point = status->dwCheckPoint;
        } else if (now - since > std::chrono::milliseconds(status->dwWaitHint)) {
            break;
        }
    }
}

// The start routine's thread: records its end so that the service main wakes.
void run_start_routine(dorvsvc_event* done) {
    int result;
    {
        yb_thread_contexts contexts;
        result = s_pfn_service_start(done);
    }
    std::lock_guard<std::mutex> lock(done->m);
    done->thread_ended = true;
    done->thread_result = result;
    done->cv.notify_all();
}

void failure_end() {
    {
        std::lock_guard<std::mutex> lock(s_status_mutex);
        s_ssStatus.dwServiceSpecificExitCode = 1;
    }
    ReportStatusToSCMgr(SERVICE_STOPPED, kServiceSpecificError, 0);
    dorvsvc_AddToMessageLog(DORVSVC_EVENT_ERROR, 5, s_svc_name.c_str());
}

}  // namespace

void dorvsvc_WaitEvent(dorvsvc_event* event) {
    if (!event) return;
    std::unique_lock<std::mutex> lock(event->m);
    event->cv.wait(lock, [event] { return event->set; });
}

int dorvsvc_RegisterStartService(dorvsvc_start_routine routine) {
    if (!routine) return 0;
    s_pfn_service_start = routine;
    return 1;
}

int dorvsvc_RegisterStopService(dorvsvc_stop_routine routine) {
    if (!routine) return 0;
    s_pfn_service_stop = routine;
    return 1;
}

char* dorvsvc_GetLastErrorText(int err, char* buf, size_t size) {
    if (!buf || !size) return buf;
    char text[256];
    ybp_error_text(err, text, sizeof text);
    if (size < strlen(text) + 14) {
        buf[0] = '\0';
        return buf;
    }
    snprintf(buf, size, "%s (0x%x)", text, static_cast<unsigned>(err));
    return buf;
}

void dorvsvc_AddToMessageLog(int type, unsigned id, const char* text) {
    std::string path = app_file("log", "Kelno.events");
    if (int err =
            ybp_service_event(path.c_str(), kEventSource, type == DORVSVC_EVENT_ERROR, id, text))
        YB_LOG(1, "Can't write the event %u to %s: %s", id, path.c_str(), strerror(err));
}

int ReportStatusToSCMgr(unsigned state, unsigned exit_code, unsigned wait_hint) {
    char name[32];
    YB_LOG(3, "%s", state_name(state, name, sizeof name));
    std::lock_guard<std::mutex> lock(s_status_mutex);
    s_ssStatus.dwControlsAccepted =
        (state == SERVICE_STOPPED || state == SERVICE_START_PENDING) ? 0 : 1;
    s_ssStatus.dwCurrentState = state;
    s_ssStatus.dwWin32ExitCode = exit_code;
    s_ssStatus.dwWaitHint = wait_hint;
    s_ssStatus.dwCheckPoint =
        (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : s_check_point++;
    wake_dispatcher();
    ybp_service_status s{s_ssStatus.dwServiceType,
                         s_ssStatus.dwCurrentState,
                         s_ssStatus.dwControlsAccepted,
                         s_ssStatus.dwWin32ExitCode,
                         s_ssStatus.dwServiceSpecificExitCode,
                         s_ssStatus.dwCheckPoint,
                         s_ssStatus.dwWaitHint};
    int err = ybp_service_status_write(status_path().c_str(), s);
    if (err) {
        YB_LOG(1, "Can't write the status: %s", strerror(err));
        return 0;
    }
    return 1;
}

dorvsvc_status dorvsvc_GetStatus(void) {
    std::lock_guard<std::mutex> lock(s_status_mutex);
    return s_ssStatus;
}

void dorvsvc_InitService(int, char**) {
    // There is no handler to register with a manager: the dispatcher calls
    // dorvsvc_ServiceCtrl for every control it takes.
    {
        std::lock_guard<std::mutex> lock(s_status_mutex);
        s_ssStatus.dwServiceType = 16;
        s_ssStatus.dwServiceSpecificExitCode = 0;
    }
    if (!ReportStatusToSCMgr(SERVICE_START_PENDING, 0, 1000)) {
        YB_LOG(1, "Cannot report SERVICE_START_PENDING state to the Service Control Manager");
        return;
    }
    dorvsvc_event* done = new (std::nothrow) dorvsvc_event;
    if (!done) {
        YB_LOG(1, "Cannot create event");
        return;
    }
    s_hDoneEvent = done;
    if (!s_pfn_service_start) {
        YB_LOG(1, "Start Routine not registered");
        failure_end();
        return;
    }
    try {
        s_hthread = std::thread(run_start_routine, done);
        s_thread_created = true;
    } catch (const std::system_error&) {
        YB_LOG(1, "Cannot create thread");
        failure_end();
        return;
    }
    if (!ReportStatusToSCMgr(SERVICE_RUNNING, 0, 0)) {
        YB_LOG(1, "Cannot report SERVICE_RUNING state to the Service Control Manager");
        return;
    }
    dorvsvc_AddToMessageLog(DORVSVC_EVENT_INFORMATION, 1, s_svc_name.c_str());
    bool failed;
    {
        std::unique_lock<std::mutex> lock(done->m);
        done->cv.wait(lock, [done] { return done->set || done->thread_ended; });
        // The start routine returns at once when it cannot start its work: that is a failed
        // start, not a running service.
        failed = !done->set && done->thread_result != 0;
        if (!done->set) YB_LOG(3, "The start routine ended (ret code = '%d')", done->thread_result);
    }
    // The start routine returns once the done event is set, so the join is short.
    s_hthread.join();
    if (failed) {
        failure_end();
        return;
    }
}

void dorvsvc_ServiceCtrl(unsigned control) {
    unsigned state = dorvsvc_GetStatus().dwCurrentState;
    unsigned new_state = SERVICE_RUNNING;
    if (control == SERVICE_CONTROL_STOP && state == SERVICE_RUNNING) {
        ReportStatusToSCMgr(SERVICE_STOP_PENDING, 0, 15000);
        int ok = s_thread_created && s_pfn_service_stop && s_pfn_service_stop(0) == 0;
        dorvsvc_AddToMessageLog(ok ? DORVSVC_EVENT_INFORMATION : DORVSVC_EVENT_ERROR, ok ? 2 : 6,
                                s_svc_name.c_str());
        if (dorvsvc_event* done = s_hDoneEvent.load()) set_done(done);
        new_state = SERVICE_STOPPED;
    } else {
        switch (control) {
            case SERVICE_CONTROL_STOP:
                YB_LOG(3, "SERVICE_CONTROL_STOP");
                break;
            case SERVICE_CONTROL_INTERROGATE:
                YB_LOG(3, "SERVICE_CONTROL_INTERROGATE");
                break;
            case SERVICE_CONTROL_SHUTDOWN:
                YB_LOG(3, "SERVICE_CONTROL_SHUTDOWN");
                break;
            case SERVICE_CONTROL_PARAMCHANGE:
                YB_LOG(3, "SERVICE_CONTROL_PARAMCHANGE");
                break;
            case SERVICE_CONTROL_NETBINDADD:
                YB_LOG(3, "SERVICE_CONTROL_NETBINDADD");
                break;
            case SERVICE_CONTROL_NETBINDREMOVE:
                YB_LOG(3, "SERVICE_CONTROL_NETBINDREMOVE");
                break;
            case SERVICE_CONTROL_NETBINDENABLE:
                YB_LOG(3, "SERVICE_CONTROL_NETBINDENABLE");
                break;
            case SERVICE_CONTROL_NETBINDDISABLE:
                YB_LOG(3, "SERVICE_CONTROL_NETBINDDISABLE");
                break;
            default:
                YB_LOG(3, "default : %u", control);
                break;
        }
    }
    ReportStatusToSCMgr(new_state, 0, 0);
}

int dorvsvc_ExecuteService(const char* service_name) {
    s_svc_name = service_name ? service_name : "";
    // Every thread started from here on inherits the blocked controls, so only this thread
    // takes them.
    int lock_fd = -1;
    if (ybp_service_controls_block() == 0) lock_fd = ybp_service_pid_lock(pid_path().c_str());
    if (lock_fd < 0) {
        YB_LOG(1, "Can't start service");
        dorvsvc_AddToMessageLog(DORVSVC_EVENT_ERROR, 7, "");
        return 0;
    }
    // The dispatcher sleeps until a control comes, the status changes or the service main
    // ends. Without a wake descriptor it looks at the state every 100 ms.
    const int wake = ybp_wake_new();
    s_dispatcher_wake = wake;
    std::mutex main_mutex;
    bool main_ended = false;
    std::thread service_main;
    try {
        service_main = std::thread([&] {
            {
                yb_thread_contexts contexts;
                dorvsvc_InitService(0, nullptr);
            }
            std::lock_guard<std::mutex> lock(main_mutex);
            main_ended = true;
            wake_dispatcher();
        });
    } catch (const std::system_error&) {
        YB_LOG(1, "Can't start service");
        dorvsvc_AddToMessageLog(DORVSVC_EVENT_ERROR, 7, "");
        s_dispatcher_wake = -1;
        if (wake >= 0) close(wake);
        close(lock_fd);
        return 0;
    }
    // A stop that arrives before the service accepts it (while it starts) is held until it does.
    bool held_stop = false;
    for (;;) {
        // Taken before the state is read: a change after the read wakes the wait below.
        if (wake >= 0) ybp_wake_drain(wake);
        dorvsvc_status s = dorvsvc_GetStatus();
        bool ended;
        {
            std::lock_guard<std::mutex> lock(main_mutex);
            ended = main_ended;
        }
        if (s.dwCurrentState == SERVICE_STOPPED && ended) break;
        // A service main that gave up before running leaves nothing to control.
        if (ended && s.dwCurrentState != SERVICE_RUNNING) break;
        if (held_stop && (s.dwControlsAccepted & 1)) {
            held_stop = false;
            dorvsvc_ServiceCtrl(SERVICE_CONTROL_STOP);
            continue;
        }
        int control = ybp_service_control_wait(wake >= 0 ? -1 : 100, wake);
        if (control < 0) {
            YB_LOG(1, "Can't wait for controls: %s", strerror(errno));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (control == SERVICE_CONTROL_STOP && s.dwCurrentState == SERVICE_START_PENDING) {
            held_stop = true;
            continue;
        }
        if (control) dorvsvc_ServiceCtrl(static_cast<unsigned>(control));
    }
    service_main.join();
    s_dispatcher_wake = -1;
    if (wake >= 0) close(wake);
    delete s_hDoneEvent.exchange(nullptr);
    close(lock_fd);
    return 1;
}

int dorvsvc_InstallService(const char* display_name, const char* service_name, const char* program,
                           char* err, size_t size) {
    if (!display_name || !service_name || !program) {
        set_error(EINVAL, err, size);
        return 0;
    }
    std::string dir = service_dir();
    PLIST list = yb_list_newlist();
    std::string record;
    bool built =
        list && yb_list_addlprop(list, "NAME", service_name) &&
        yb_list_addlprop(list, "DISPLAY_NAME", display_name) &&
        yb_list_addlprop(list, "TYPE", "0x110") && yb_list_addlprop(list, "START", "2") &&
        yb_list_addlprop(list, "ERROR", "1") && yb_list_addlprop(list, "PROGRAM", program) &&
        yb_list_addlprop(list, "ACCOUNT", "root") &&
        yb_list_addlprop(list, "DESCRIPTION", kDescription) && yb_list_to_stream(list, &record);
    if (list) yb_list_del(list);
    if (!built) {
        set_error(ENOMEM, err, size);
        return 0;
    }
    const char* app = get_app_dir();
    ybp_service_unit unit{kDescription, program, app ? app : ""};
    int e = ybp_service_install(dir.c_str(), record_name(service_name).c_str(), record,
                                unit_name(service_name).c_str(), unit);
    if (e == EEXIST) return 1;
    if (e) {
        set_error(e, err, size);
        YB_LOG(1, "CreateService failed - %s", err ? err : "");
        return 0;
    }
    YB_LOG(3, "%s installed.", display_name);
    return 1;
}

int dorvsvc_RemoveService(const char* display_name, const char* service_name, char* err,
                          size_t size) {
    std::string program;
    if (!open_or_report(service_name, &program, err, size)) return 0;
    dorvsvc_status status{};
    status_changes changes;
    if (send_stop(changes, program, &status) == 0) {
        printf("Stopping %s.", display_name);
        fflush(stdout);
        poll_pending(changes, program, SERVICE_STOP_PENDING, &status, true);
        if (status.dwCurrentState == SERVICE_STOPPED)
            printf("\n%s stopped.\n", display_name);
        else
            printf("\n%s failed to stop.\n", display_name);
    }
    int e = ybp_service_delete(service_dir().c_str(), record_name(service_name).c_str(),
                               unit_name(service_name).c_str());
    if (e) {
        set_error(e, err, size);
        printf("DeleteService failed - %s\n", err ? err : "");
        fflush(stdout);
        return 0;
    }
    printf("%s removed.\n", display_name);
    fflush(stdout);
    return 1;
}

int dorvsvc_StartService(const char* service_name, char* err, size_t size) {
    std::string program;
    if (!open_or_report(service_name, &program, err, size)) return 0;
    status_changes changes;
    if (ybp_service_running_pid(pid_path().c_str(), program.c_str())) {
        YB_LOG(3, "The service %s is already running", service_name);
    } else {
        int pid = 0;
        if (int e = ybp_service_spawn_detached(program.c_str(), &pid)) {
            set_error(e, err, size);
            printf("StartService failed - %s\n", err ? err : "");
            fflush(stdout);
            return 0;
        }
        // The request is accepted once the new process reports (or has ended).
        changes.follow(pid);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kControlTimeoutMs);
        do {
            dorvsvc_status s{};
            int now = 0;
            if (query_status(program, &s, &now) == 0 && now == pid) break;
            if (!ybp_service_runs_program(pid, program.c_str())) break;
        } while (changes.wait_until(deadline));
    }
    fputs("Service start pending.\n", stdout);
    fflush(stdout);
    dorvsvc_status status{};
    if (int e = query_status(program, &status)) {
        char text[256];
        printf("QueryServiceStatus %s\n", dorvsvc_GetLastErrorText(e, text, sizeof text));
    } else {
        poll_pending(changes, program, SERVICE_START_PENDING, &status, false);
    }
    fputs("StartService SUCCESS.\n", stdout);
    fflush(stdout);
    return 1;
}

int dorvsvc_StopService(const char* service_name, char* err, size_t size) {
    std::string program;
    if (!open_or_report(service_name, &program, err, size)) return 0;
    dorvsvc_status status{};
    status_changes changes;
    if (send_stop(changes, program, &status) != 0) return 1;
    printf("Stopping %s.\n", service_name);
    fflush(stdout);
    if (int e = query_status(program, &status)) {
        char text[256];
        printf("QueryServiceStatus: %s\n", dorvsvc_GetLastErrorText(e, text, sizeof text));
    } else {
        poll_pending(changes, program, SERVICE_STOP_PENDING, &status, false);
    }
    if (status.dwCurrentState == SERVICE_STOPPED) {
        fputs("StopService SUCCESS.\n", stdout);
    } else {
        fputs("\nService not stopped. ", stdout);
        printf("  Current State: %u\n", status.dwCurrentState);
        printf("  Exit Code: %u\n", status.dwWin32ExitCode);
        printf("  Service Specific Exit Code: %u\n", status.dwServiceSpecificExitCode);
        printf("  Check Point: %u\n", status.dwCheckPoint);
        printf("  Wait Hint: %u\n", status.dwWaitHint);
    }
    fflush(stdout);
    return 1;
}
