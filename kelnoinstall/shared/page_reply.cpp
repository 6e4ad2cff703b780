/*
 * Turns an event's argument into a reply row and sorts it into one of four outcomes. The count is
 * checked first, then the types, and the code is read last, so no value is interpreted under a
 * wrong type. A refusal's text passes through page_server_text, which bounds its length.
 */
#include "page_reply.h"

#include <cstring>

#include "ReplyRow.h"
#include "yb_gVector.h"
#include "yb_log.h"

namespace {

constexpr size_t kServerTextMax = 1023;

}  // namespace

yb_gVector* page_reply_row(QObject* arg) {
    return qobject_cast<yb_gVector*>(arg);
}

std::unique_ptr<yb_gVector> page_reply_owned(QObject* arg) {
    // An argument that is not a row gives an empty pointer and is not taken over.
    return std::unique_ptr<yb_gVector>(page_reply_row(arg));
}

int page_reply_check(QObject* arg, const char* trans, const char* where, int success_type,
                     QString* refusal, const char* type_suffix) {
    const yb_gVector* row = page_reply_row(arg);
    if (!row) {
        YB_LOG_AS(where, 3, "Connection error");
        return PAGE_REPLY_NULL;
    }
    if (row->argc != 2 && row->argc != 3) {
        YB_LOG_AS(where, 3, "Bad number of argument returned by %s transac", trans);
        return PAGE_REPLY_BAD;
    }
    const int last = row->argc - 1;
    bool shape = is_int4(row, 0) && is_text(row, last);
    if (shape && row->argc == 3) shape = is_int4(row, 1) || is_uint4(row, 1) || is_list(row, 1);
    // The -1 stands in when the types are wrong, so that the first value is not read as an integer
    // it may not be.
    const int code = shape ? row_int4(row, 0) : -1;
    // The extra demand falls on successes alone: with YB_LIST asked for, (0, text) is malformed
    // while (7, text) remains a refusal.
    if (shape && code == 0 && success_type)
        shape = row->argc == 3 && row_is(row, 1, success_type);
    if (!shape) {
        YB_LOG_AS(where, 3, "Bad type of argument returned by %s%s", trans, type_suffix);
        return PAGE_REPLY_BAD;
    }
    if (code == 0) return PAGE_REPLY_OK;
    if (refusal) *refusal = page_server_text(static_cast<const char*>(row->values[last]));
    return PAGE_REPLY_REFUSED;
}

QString page_server_text(const char* text) {
    if (!text) return QString();
    // Looking one byte past the limit tells a text of exactly 1023 bytes from a longer one without
    // scanning the rest.
    size_t n = strnlen(text, kServerTextMax + 1);
    if (n > kServerTextMax) {
        // If a two-byte character fills bytes 1022 and 1023, text[1023] is a continuation byte, n
        // steps back to 1022 and the whole character is dropped.
        n = kServerTextMax;
        // Back to the first byte of the character that the cut would split.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    return QString::fromUtf8(text, qsizetype(n));
}
