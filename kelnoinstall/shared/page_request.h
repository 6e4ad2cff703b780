// How the pages send a request to the current group daemon: a transaction with the session's
// login and password, queued through the page's main page; its reply rows come back to the
// page as events from the returned transaction, which the page keeps in its request slot.
#pragma once

class yb_gPage;
class yb_gTra;

// The transaction trans (version, argc values of the given types) to service of the group
// daemon, queued from page. The transaction is a child of the page and is returned even when
// it could not be queued (no main page): the slot then waits for nothing.
yb_gTra* page_group_request(yb_gPage* page, const char* service, const char* trans, int version,
                            int argc, void** values, int* types);
