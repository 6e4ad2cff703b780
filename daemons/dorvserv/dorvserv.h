// dorvserv: the Kelno service. As the service it starts the local boot manager launchwright and
// stays until stopped, when it runs "launchwright stop"; from a console it installs, removes,
// starts and stops the service.
#pragma once

struct dorvsvc_event;

// The whole program: start-up, then the command of argv[1] or the service. Exit status: 0
// after success, 1 after failure.
int dorvserv_main(int argc, char** argv);

// Prepends <app>/lib to PATH, for the children started later.
void modify_path(void);

// Start routine: starts launchwright and waits for the done event; 0, or 1 when launchwright
// could not be started.
int dorv_start(dorvsvc_event* done);
// Stop routine: starts "launchwright stop" without waiting for it; 0, or 1 when it could not
// be started.
int dorv_stop(int);
