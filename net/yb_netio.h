// Typed values on the wire: numbers and texts as ASCII decimal behind a five-byte tag
// ("0001" and a NUL ...), binary values behind a ten-digit length field, record lists and single
// elements as the record-list stream cut into binary chunks.
//
// The module knows no transport: every function takes a byte writer or reader and its context,
// and passes the context through unchanged. Writers return 1 when every byte was accepted;
// they refuse, before writing any byte, a value that the encoding cannot carry. Value readers
// (yb_netio_read_*) expect the caller to have consumed the tag; receivers (yb_netio_rcv_*) read
// and check the tag first. Readers push their outcome on the calling thread's error stack.
#pragma once
#include <cstddef>
#include <cstdint>

struct yb_list;
struct yb_elem;

// Byte writer: nonzero when all count bytes were accepted, 0 on failure.
typedef int (*netio_w_func)(void* ctx, const void* bytes, int count);
// Byte reader: the number of bytes placed at dest (callers here take anything but count as a
// failure); dest holds at least count bytes.
typedef int (*netio_r_func)(void* ctx, void* dest, int destsize, int count);

// Argument type codes; a negative code -n stands for a binary value of n bytes.
enum {
    YB_UINT4 = 0,
    YB_INT4 = 1,
    YB_UINT2 = 2,
    YB_INT2 = 3,
    YB_UINT1 = 4,
    YB_INT1 = 5,
    YB_PCHAR = 6,
    YB_LIST = 7,
    YB_ELEM = 8,
    YB_UINT8 = 9,
    YB_INT8 = 10,
    YB_CHAR = 11,
    YB_UCHAR = 12,
    YB_SIZE_T = 13,
    YB_TIME_T = 14,
    YB_DEV_T = 15,
    YB_OFF_T = 16,
    YB_INO_T = 17,
    YB_MODE_T = 18,
    YB_BLOB = 19,
    // An empty binary value (a binary tag with the length 0): -0 would read as YB_UINT4. Its
    // value pointer is null, written and read.
    YB_BIN_EMPTY = 20,
};

// Whether a value of type code type has a form on the wire: a tag below (a binary value by
// its negative size or as YB_BIN_EMPTY). The other codes have none; a writer of argument
// vectors refuses them rather than leave the value out.
constexpr bool yb_netio_has_wire_form(int type) {
    switch (type) {
        case YB_UINT4:
        case YB_INT4:
        case YB_UINT2:
        case YB_INT2:
        case YB_UINT1:
        case YB_INT1:
        case YB_PCHAR:
        case YB_LIST:
        case YB_ELEM:
        case YB_BIN_EMPTY:
            return true;
        default:
            return type < 0;
    }
}

// Tags, each sent as its four digits and a NUL.
#define YB_NETIO_TAG_TEXT "0001"
#define YB_NETIO_TAG_BIN "0002"
#define YB_NETIO_TAG_INT2 "0003"
#define YB_NETIO_TAG_UINT2 "0004"
#define YB_NETIO_TAG_INT4 "0005"
#define YB_NETIO_TAG_UINT4 "0006"
#define YB_NETIO_TAG_LIST "0007"
#define YB_NETIO_TAG_ELEM "0008"
#define YB_NETIO_TAG_LAST "0010"
#define YB_NETIO_TAG_NOTLAST "0011"
#define YB_NETIO_TAG_INT1 "0012"
#define YB_NETIO_TAG_UINT1 "0013"

enum {
    YB_NETIO_TAGSZ = 5,
    // Largest text, NUL included, that the five-digit length field carries.
    YB_NETIO_TEXT_MAX = 99999,
    // Largest chunk of a list or element stream.
    YB_NETIO_CHUNK = 65535,
    // Largest binary value or list stream accepted from a peer (and sent to one).
    YB_NETIO_VALUE_MAX = 64 * 1024 * 1024,
    // What each entry (property or element) of a received list or element stream counts,
    // beyond its bytes, against the bound of the stream and of the request that carries it:
    // the bound then holds the memory the entries take to a few hundred MB.
    YB_NETIO_ENTRY_CHARGE = 24,
};

// ---- Writers -----------------------------------------------------------------------------

int yb_netio_snd_text(netio_w_func w, void* ctx, const char* text);
int yb_netio_snd_uint1(netio_w_func w, void* ctx, uint8_t value);
int yb_netio_snd_int1(netio_w_func w, void* ctx, int8_t value);
int yb_netio_snd_uint2(netio_w_func w, void* ctx, uint16_t value);
int yb_netio_snd_int2(netio_w_func w, void* ctx, int16_t value);
int yb_netio_snd_uint4(netio_w_func w, void* ctx, uint32_t value);
int yb_netio_snd_int4(netio_w_func w, void* ctx, int32_t value);
// count must be 0 .. YB_NETIO_VALUE_MAX; with 0 (the empty value) bytes may be null.
int yb_netio_snd_bin(netio_w_func w, void* ctx, const void* bytes, int32_t count);
int yb_netio_snd_last(netio_w_func w, void* ctx);
int yb_netio_snd_notlast(netio_w_func w, void* ctx);
// A null list travels as the stream 'L', NUL, 'l'.
int yb_netio_snd_list(netio_w_func w, void* ctx, yb_list* list);
// A null element travels as the stream 'I'. An element whose stream passes one chunk is refused.
int yb_netio_snd_elem(netio_w_func w, void* ctx, yb_elem* elem);

// ---- Value readers (tag already consumed) ------------------------------------------------

// dest holds maxlen characters plus the NUL, and at least 6 bytes. The text's length, -1 for
// the empty text, 0 on failure. A text longer than maxlen fails with YB_CODE_TOO_SMALL before
// any of its bytes is read; with size given, *size then holds its length plus one and the text
// is pending: the next yb_netio_read_bin on the same context and thread reads it whole.
int yb_netio_read_text(netio_r_func r, void* ctx, char* dest, int maxlen, int32_t* size);
int yb_netio_read_uint4(netio_r_func r, void* ctx, uint32_t* value);
int yb_netio_read_int4(netio_r_func r, void* ctx, int32_t* value);
int yb_netio_read_uint2(netio_r_func r, void* ctx, uint16_t* value);
int yb_netio_read_int2(netio_r_func r, void* ctx, int16_t* value);
int yb_netio_read_uint1(netio_r_func r, void* ctx, uint8_t* value);
int yb_netio_read_int1(netio_r_func r, void* ctx, int8_t* value);
// dest holds at least 12 bytes. The number of bytes read, -1 for the empty value, 0 on
// failure. A value larger than destsize fails with YB_CODE_TOO_SMALL and, with size given,
// stays pending as above.
int yb_netio_read_bin(netio_r_func r, void* ctx, void* dest, int32_t destsize, int32_t* size);
int yb_netio_read_list(netio_r_func r, void* ctx, yb_list* list);
int yb_netio_read_elem(netio_r_func r, void* ctx, yb_elem* elem);
// The same with a bound below YB_NETIO_VALUE_MAX on the bytes of the stream's chunks, each entry
// added counting YB_NETIO_ENTRY_CHARGE bytes more; *used (when given) gets what was charged,
// also on failure.
int yb_netio_read_list_within(netio_r_func r, void* ctx, yb_list* list, size_t max, size_t* used);
int yb_netio_read_elem_within(netio_r_func r, void* ctx, yb_elem* elem, size_t max, size_t* used);
// The byte source ctx starts or ends: a value pending on it for this thread is forgotten, so
// that a new source at the same address never takes a length field of the old one.
void yb_netio_forget(const void* ctx);

// ---- Receivers (tag read and checked) ----------------------------------------------------

int yb_netio_rcv_text(netio_r_func r, void* ctx, char* dest, int maxlen);
int yb_netio_rcv_uint4(netio_r_func r, void* ctx, uint32_t* value);
int yb_netio_rcv_int4(netio_r_func r, void* ctx, int32_t* value);
int yb_netio_rcv_uint2(netio_r_func r, void* ctx, uint16_t* value);
int yb_netio_rcv_int2(netio_r_func r, void* ctx, int16_t* value);
int yb_netio_rcv_uint1(netio_r_func r, void* ctx, uint8_t* value);
int yb_netio_rcv_int1(netio_r_func r, void* ctx, int8_t* value);
// As yb_netio_read_bin: -1 for the empty value.
int yb_netio_rcv_bin(netio_r_func r, void* ctx, void* dest, int32_t destsize);
int yb_netio_rcv_list(netio_r_func r, void* ctx, yb_list* list);
int yb_netio_rcv_elem(netio_r_func r, void* ctx, yb_elem* elem);

// ---- Secret values -----------------------------------------------------------------------
// A thread that sends or receives a value known to be a secret (a password, a key, a ticket)
// marks it for that time: the value traces of this module and of the connection and session
// layers then show the value's type and length, never the value, at every log level. Marks
// nest; yb_netio_secret is nonzero while one is held.
void yb_netio_secret_begin(void);
void yb_netio_secret_end(void);
int yb_netio_secret(void);

#ifdef __cplusplus
// Marks the values traced while it lives as secret when `on`.
struct yb_netio_secret_scope {
    explicit yb_netio_secret_scope(bool on) : on_(on) {
        if (on_) yb_netio_secret_begin();
    }
    ~yb_netio_secret_scope() {
        if (on_) yb_netio_secret_end();
    }
    yb_netio_secret_scope(const yb_netio_secret_scope&) = delete;
    yb_netio_secret_scope& operator=(const yb_netio_secret_scope&) = delete;

private:
    bool on_;
};
#endif
