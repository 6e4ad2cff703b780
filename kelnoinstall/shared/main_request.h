// What the pages that ask the main daemon share: a request to it (session address and
// credentials, version 1, last flag 1, flags 25) posted from and to the page, and the reading of
// a reply whose success carries a record list.
#pragma once
#include <QString>

#include "page_reply.h"

class QObject;
class yb_gPage;
class yb_gPanel;
class yb_gMultiLabel;
class yb_gTra;
struct yb_list;

// Posts trans on "serv_transcore" to the main daemon with the session's login and password;
// the request (owned by the page) is returned so that its rows can be recognised.
yb_gTra* main_request_post(yb_gPage* page, const char* trans, int argc, void** values, int* types);

// page_reply_check for a success with a list; a refusal that carries a list in second place (a
// list where its reason belongs) is malformed as well, traced as a bad type.
int list_reply_check(QObject* arg, const char* trans, const char* where, QString* refusal);

// The framed panel "pp_main" that holds a page's content: alone in the page's vertical layout
// (margin 0) with stretch, followed by the standard buttons.
yb_gPanel* page_panel(yb_gPage* page, int stretch);
// The content column's intro label (links open in the browser) with its text.
yb_gMultiLabel* page_intro(yb_gPage* page, const QString& text);

// The list of a success row; null otherwise, a refusal's text then shown in the page's status
// bar (malformed rows are only traced).
yb_list* main_reply_list(yb_gPage* page, QObject* arg, const char* trans, const char* where);
