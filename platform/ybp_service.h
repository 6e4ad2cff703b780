// The service manager we stand in for: an install record and a systemd unit in a service
// folder, the running service known by a locked pid file, its status in a status file, controls
// carried by signals, and an event log.
//
// Nothing here runs systemctl: the unit is written for the administrator to enable. The service
// process holds an exclusive lock on its pid file for its whole life, so one runs at a time and
// a dead holder frees it; every pid read back is checked to be a live process of the expected
// program before it is believed or signalled, so a recycled pid is never taken for the service.
//
// Returns: the program's path, the record, status and event files, the detached start and the
// blocking of the controls 0 or an errno value; the pid lock, the wait for a control and the
// stop a value or -1 with errno set (ybp_service_control_wait: a control, 0 for none); the
// questions (ybp_service_runs_program, ybp_service_running_pid) a value, 0 for no. Interrupted
// reads, writes and waits are retried inside; none of these returns EINTR.
#pragma once
#include <string>

// Service states and controls, numbered as the service layer above numbers them.
enum {
    YBP_SERVICE_STOPPED = 1,
    YBP_SERVICE_START_PENDING = 2,
    YBP_SERVICE_STOP_PENDING = 3,
    YBP_SERVICE_RUNNING = 4,
    YBP_CONTROL_STOP = 1,         // signal 15
    YBP_CONTROL_INTERROGATE = 4,  // SIGUSR1
};

struct ybp_service_status {
    unsigned type;
    unsigned state;
    unsigned controls;
    unsigned win32_exit;
    unsigned specific_exit;
    unsigned check_point;
    unsigned wait_hint;
};

// What the systemd unit needs; texts with a newline, a double quote or a backslash are refused.
struct ybp_service_unit {
    const char* description;
    const char* program;
    const char* app_dir;
};

// The full path of the running program; 0, or an errno value.
int ybp_service_self_program(std::string* path);

// 1 when pid is a live process running program (the same file path), else 0.
int ybp_service_runs_program(int pid, const char* program);

// Writes, in dir (created with its parents when missing), the record file record_name holding
// record and the unit file unit_name for unit, both mode 0644, each through a temporary file
// renamed into place. 0; EEXIST when the record exists already (nothing is touched); EINVAL
// for a text the unit cannot carry; else an errno value.
int ybp_service_install(const char* dir, const char* record_name, const std::string& record,
                        const char* unit_name, const ybp_service_unit& unit);
// Reads the record file; 0, ENOENT when there is none, else an errno value.
int ybp_service_read_record(const char* dir, const char* record_name, std::string* record);
// Deletes the record and the unit; 0, ENOENT when there is no record, else an errno value.
int ybp_service_delete(const char* dir, const char* record_name, const char* unit_name);

// Takes the pid file's lock without waiting and writes this process's pid into it. Returns the
// descriptor (kept open for the service's life, close-on-exec), or -1 with errno (EWOULDBLOCK:
// another service holds it).
int ybp_service_pid_lock(const char* pid_path);
// The pid of the service holding the pid file's lock when it is a live process running program,
// else 0.
int ybp_service_running_pid(const char* pid_path, const char* program);

// Writes the status with this process's pid, through a temporary file renamed into place.
// 0, or an errno value.
int ybp_service_status_write(const char* path, const ybp_service_status& status);
// Reads the status; when the file is missing or its pid is not a live process running program,
// the status reads as STOPPED (everything else 0) and *pid as 0; else *pid (may be NULL) is the
// service's pid. 0, or an errno value for an unreadable file.
int ybp_service_status_read(const char* path, const char* program, ybp_service_status* status,
                            int* pid);

// Starts program without argument in a session of its own, standard streams on /dev/null, with
// this process's environment. 0 and the pid, or an errno value.
int ybp_service_spawn_detached(const char* program, int* pid);

// Blocks the control signals in the calling thread (do it before any other thread starts, so
// that every thread inherits the mask); 0 or an errno value.
int ybp_service_controls_block(void);
// Waits up to timeout_ms (-1: no limit) for a control, or until wake_fd (when not -1) is
// readable: YBP_CONTROL_STOP or YBP_CONTROL_INTERROGATE, 0 when none came (the time was up or
// the wake descriptor was set), -1 on failure. A control that is there is taken before a wake.
int ybp_service_control_wait(int timeout_ms, int wake_fd = -1);
// Sends the stop control (signal 15) to pid; 0, or -1 with errno.
int ybp_service_control_stop(int pid);

// Appends "YYYY-MM-DD HH:MM:SS SOURCE information|error ID TEXT" to log_path (created mode
// 0600) and sends the same to syslog (ident source, facility daemon). 0, or an errno value of
// the file write (syslog cannot fail visibly).
int ybp_service_event(const char* log_path, const char* source, int is_error, unsigned id,
                      const char* text);
