/*
 * Takes the verdict of page_reply_check and changes it in one case only: a three-value refusal
 * with a list second becomes a bad reply.
 */
#include "list_reply.h"

#include "ReplyRow.h"
#include "yb_gVector.h"
#include "yb_log.h"

int list_reply_check(QObject* arg, const char* trans, const char* where, QString* refusal) {
    const int result = page_reply_check(arg, trans, where, YB_LIST, refusal);
    const yb_gVector* row = page_reply_row(arg);
    if (result == PAGE_REPLY_REFUSED && row->argc == 3 && is_list(row, 1)) {
        YB_LOG_AS(where, 3, "Bad type of argument returned by %s transac", trans);
        return PAGE_REPLY_BAD;
    }
    return result;
}
