// The dates of this host's own certificate (the host key file, dorv_get_hostkey_file), as this
// host's clock sees them, and the one text that the service's log and the windows give the
// user about them: when the certificate has ended, the servers refuse it and the host needs
// the Kelno installation again, which fetches a new one; when it is not valid yet, this host's
// clock is behind.
#pragma once
#include <ctime>
#include <string>

enum dorv_hostcert_state {
    DORV_HOSTCERT_UNREAD = 0,  // no readable certificate in the key file
    DORV_HOSTCERT_VALID = 1,
    DORV_HOSTCERT_ENDED = 2,
    DORV_HOSTCERT_EARLY = 3,  // not valid yet
};

struct dorv_hostcert {
    dorv_hostcert_state state = DORV_HOSTCERT_UNREAD;
    time_t not_after = 0;  // its end, UTC seconds (0 when unread)
};

// Reads the host certificate's dates and judges them at now (the wall clock when -1). The
// file is opened checked (never through a link nor on a FIFO): a member of the group may
// replace what sits in security/.
dorv_hostcert dorv_hostcert_read(time_t now = -1);

// What the user is told of the certificate: empty while it is valid or unread, else one line
// ("The host's certificate ended on YYYY-MM-DD HH:MM UTC: ..." with what to do). The same
// state gives the same text, so that a repeated condition is known as unchanged.
std::string dorv_hostcert_text(const dorv_hostcert& cert);
