// What the pages of the main program share to read the reply row of one of their requests:
// the row's shape checked before any value is read, and the text of a server shown bounded.
#pragma once
#include <QString>

#include <memory>

class QObject;
class yb_gVector;

// Outcomes of page_reply_check.
enum {
    PAGE_REPLY_NULL = -2,     // no row: the transaction could not be run
    PAGE_REPLY_BAD = -1,      // a row of another shape (traced at level 3)
    PAGE_REPLY_OK = 0,        // code 0 with the success value asked for
    PAGE_REPLY_REFUSED = 1,   // another code: *refusal holds the server's text
};

// Checks a reply row of the transaction trans (named in the traces of where): two or three
// values, the first a YB_INT4 code; with two the second is a text; with three the second is a
// YB_INT4, a YB_UINT4 or a YB_LIST and the third a text. A success (code 0) must also carry a
// second value of type success_type when that is not 0 (three values then). A null row is
// traced as "Connection error". The wrong-type trace line ends with type_suffix after trans.
int page_reply_check(QObject* arg, const char* trans, const char* where, int success_type,
                     QString* refusal, const char* type_suffix = " transac");
// The row of an event's argument, null when it is none.
yb_gVector* page_reply_row(QObject* arg);
// The same row handed to the page, which frees every reply row once handled.
std::unique_ptr<yb_gVector> page_reply_owned(QObject* arg);

// A text from a server, read as UTF-8 and cut to its first 1023 bytes at a character
// boundary; a null text gives an empty one.
QString page_server_text(const char* text);
