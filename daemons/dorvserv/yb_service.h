// The service-control layer: status reports, control handler, event log, service main,
// dispatcher and the four console commands (install, remove, start, stop), over the service
// manager of platform/ybp_service.h.
//
// Controls reach the service as signals: signal 15 is STOP, SIGUSR1 is INTERROGATE. The
// dispatcher (dorvsvc_ExecuteService) runs the service main on a thread of its own and takes
// the controls on the calling thread until the service is STOPPED. The status record is shared
// by the dispatcher, the service main and the start routine's thread, and is guarded.
#pragma once
#include <cstddef>

// Service states, as the status record and the status file carry them.
enum {
    SERVICE_STOPPED = 1,
    SERVICE_START_PENDING = 2,
    SERVICE_STOP_PENDING = 3,
    SERVICE_RUNNING = 4,
    SERVICE_CONTINUE_PENDING = 5,
    SERVICE_PAUSE_PENDING = 6,
    SERVICE_PAUSED = 7,
};
// Control codes.
enum {
    SERVICE_CONTROL_STOP = 1,
    SERVICE_CONTROL_PAUSE = 2,
    SERVICE_CONTROL_CONTINUE = 3,
    SERVICE_CONTROL_INTERROGATE = 4,
    SERVICE_CONTROL_SHUTDOWN = 5,
    SERVICE_CONTROL_PARAMCHANGE = 6,
    SERVICE_CONTROL_NETBINDADD = 7,
    SERVICE_CONTROL_NETBINDREMOVE = 8,
    SERVICE_CONTROL_NETBINDENABLE = 9,
    SERVICE_CONTROL_NETBINDDISABLE = 10,
};
// Event types of the event log.
enum { DORVSVC_EVENT_ERROR = 1, DORVSVC_EVENT_INFORMATION = 4 };

// The service status record.
struct dorvsvc_status {
    unsigned dwServiceType;
    unsigned dwCurrentState;
    unsigned dwControlsAccepted;
    unsigned dwWin32ExitCode;
    unsigned dwServiceSpecificExitCode;
    unsigned dwCheckPoint;
    unsigned dwWaitHint;
};

// The done event: manual reset, created unsignalled, set once by the stop path.
struct dorvsvc_event;
// Waits without time limit until the event is set.
void dorvsvc_WaitEvent(dorvsvc_event* event);

// Start routine: runs on a thread of its own with the done event; 0 success, 1 failure.
typedef int (*dorvsvc_start_routine)(dorvsvc_event* done);
// Stop routine: called with 0; 0 on success.
typedef int (*dorvsvc_stop_routine)(int);

// Store the routine; 0 for a null routine, else 1.
int dorvsvc_RegisterStartService(dorvsvc_start_routine routine);
int dorvsvc_RegisterStopService(dorvsvc_stop_routine routine);

// Runs the dispatcher for the service name until the service is STOPPED: 1 when it has run, 0
// when it could not start ("Can't start service", event 7), for instance when another
// instance of the service runs.
int dorvsvc_ExecuteService(const char* service_name);
// The service main; its arguments are ignored.
void dorvsvc_InitService(int argc, char** argv);
// The control handler.
void dorvsvc_ServiceCtrl(unsigned control);
// Fills the status record and writes it to the status file; 1 on success, else 0.
int ReportStatusToSCMgr(unsigned state, unsigned exit_code, unsigned wait_hint);
// A copy of the status record.
dorvsvc_status dorvsvc_GetStatus(void);
// Writes one event with the source "Kelno".
void dorvsvc_AddToMessageLog(int type, unsigned id, const char* text);

// The system's text for err without its line end, then " (0x%x)" with err; an empty text when
// the message does not fit size with 14 characters to spare. Returns buf.
char* dorvsvc_GetLastErrorText(int err, char* buf, size_t size);

// The console commands; on failure err (size bytes) holds the error text.
// 1 when created or already present.
int dorvsvc_InstallService(const char* display_name, const char* service_name, const char* program,
                           char* err, size_t size);
// 1 when deleted.
int dorvsvc_RemoveService(const char* display_name, const char* service_name, char* err,
                          size_t size);
// 1 when the start request was accepted.
int dorvsvc_StartService(const char* service_name, char* err, size_t size);
// 1 when the service could be opened.
int dorvsvc_StopService(const char* service_name, char* err, size_t size);
