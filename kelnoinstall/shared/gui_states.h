// The numbers the pages of the main program share: the services of the backup window's
// service bar and the states of a restore job as the main daemon lists them. Their values are
// what the bar sends and the daemon writes; they are named here once.
#pragma once

// A service of the service bar, the typed int value of its YB_GSERVICEBAR_SERVICE event.
enum yb_gService {
    SERVICE_BACKUP = 1,   // "Backup": the browse page
    SERVICE_SHARING = 2,  // "Sharing": the album subscription page
    SERVICE_ACCOUNT = 3,  // "Your account": the account page
};

// The STATUS of a restore job in the main daemon's job list. The restore page shows the first
// two as pending and any other number as unknown.
enum restore_job_state {
    RESTORE_JOB_QUEUED = 1,
    RESTORE_JOB_HANDED = 2,  // handed to a task worker, not yet started
    RESTORE_JOB_RUNNING = 3,
    RESTORE_JOB_DONE = 4,
    RESTORE_JOB_FAILED = 5,
    RESTORE_JOB_CANCELLED = 6,
};
