// Short value texts that travel between the GUI, the servers and the workers: Base64, the
// retention and periodicity texts, byte counts and hexadecimal blocks.
//
// Every text or block returned is new and belongs to the caller, who releases it with yb_free.
// All functions are stateless and may run on any thread.
#pragma once
#include <cstdint>

// Retention: which counts are set (flag) and the counts themselves.
enum {
    YB_RETENTION_DAY = 0x01,
    YB_RETENTION_WEEK = 0x02,
    YB_RETENTION_MONTH = 0x04,
    YB_RETENTION_YEAR = 0x08,
    YB_RETENTION_VERSION = 0x10,
};

typedef struct yb_retention {
    uint8_t flag;
    uint8_t day;
    uint8_t week;
    uint8_t month;
    uint8_t year;
    uint8_t version;
} YBRETENTION;

// Periodicity forms (flag bits). 0x04 accompanies each of the three monthly forms.
enum {
    YB_PERIOD_DAYS = 0x01,
    YB_PERIOD_WEEKLY = 0x02,
    YB_PERIOD_MONTHLY = 0x04,
    YB_PERIOD_MONTH_DAY = 0x08,
    YB_PERIOD_MONTH_FL_WEEK = 0x10,
    YB_PERIOD_MONTH_FL_DAY = 0x20,
};

typedef struct yb_periodicity {
    uint8_t flag;
    char* time;  // "Hhh:mm" as read, leading H included; owned by the caller (yb_free)
    uint8_t hour;
    uint8_t minute;
    uint8_t day[7];            // entry d-1 set for weekday d (1 Monday .. 7 Sunday)
    uint8_t week[7];           // same, weekly form
    uint8_t month_day;         // 1..31
    uint8_t month_fl_week[7];  // entry d-1: 1 first, 2 last weekday d of the month
    uint8_t month_fl_day;      // 0 first, 1 last day of the month
} YBPERIODICITY;

// Base64 (RFC 4648 alphabet, no line breaks) of the text's bytes; NULL for NULL.
char* yb_convert_strtob64(const char* text);
// Decodes Base64, ignoring every character outside the alphabet; the result is zero-terminated
// and is used as a text (it ends at its first zero byte). NULL for NULL.
char* yb_convert_b64tostr(const char* b64);

// Reads letter-and-number pairs (D30, W2V5); never fails on content. 0 for NULL arguments.
int yb_convert_strtoretention(const char* text, yb_retention* ret);
// Writes the first of D, W, M, Y that is set, then V; "" for none or a NULL record.
int yb_convert_retentiontostr(const yb_retention* ret, char** text);

// Reads "Hhh:mm" followed by a form (D1,3,5 / W5 / MFD / ML7 / MD15). The record is cleared
// first; period->time is allocated as soon as the time part is read, also when the text
// fails afterwards. 1 valid, 0 invalid.
int yb_convert_strtoperiodicity(const char* text, yb_periodicity* period);
// Writes a text that yb_convert_strtoperiodicity reads back. 0 for NULL or no form bit.
int yb_convert_periodicitytostr(const yb_periodicity* period, char** text);
// Traces the fields of the record's form.
void yb_period_display(const yb_periodicity* period);

// "2 GB ", "976 MB 562 KB ", "1 KB 476 B ", "0 B " (GB = 1,024,000,000, MB = 1,024,000,
// KB = 1024 bytes).
char* yb_convert_octet_tostring(uint64_t octets);

// Two lower-case hexadecimal digits per byte. NULL when memory runs out or length < 0.
char* yb_convert_block2string(const unsigned char* bytes, int length);
// Reads two characters at a time as one hexadecimal byte (an odd last character alone; a pair
// without a leading hexadecimal digit gives 0). NULL for NULL arguments or an empty text.
unsigned char* yb_convert_string2block(const char* text, int* length);
