// The record list: list-level properties and a chain of numbered elements, each element a
// chain of name/value properties (all texts). Its byte stream is both the record-list file
// format and, cut into chunks by the typed-value layer, the wire form of a list.
//
// Order: a new property goes in front of its chain (newest first), so every operation that
// copies properties one by one reverses their order in the target; elements are appended.
// Every name and value is a private copy owned by its property. A list has no lock.
#pragma once
#include <cstddef>
#include <string>

typedef struct yb_prop {
    yb_prop* pnext;
    yb_prop* pprev;
    char* propnom;
    char* propval;
} YBPROP;

typedef struct yb_elem {
    yb_elem* pnext;
    yb_elem* pprev;
    yb_prop* pprop;  // first property (the newest)
    int val;         // the element's number, given when it is created in a list
} YBELEM, *PELEM;

typedef struct yb_list {
    char* pname;  // free for the caller's use: the library leaves it alone and never frees it
    int nbitem;   // number the next created element receives (a counter, not the count)
    yb_elem* phead;
    yb_elem* ptail;
    yb_prop* pprop;  // first list-level property
} YBLIST, *PLIST;

// Ordering used by yb_list_sort: a negative result means b belongs before a.
typedef int (*yb_list_cmp_func)(PELEM a, PELEM b);

// Creating and releasing.
PLIST yb_list_newlist(void);
PELEM yb_list_newelem(void);
int yb_list_raz(PLIST list);
int yb_list_del(PLIST list);
int yb_list_free_elem(PELEM elem);

// Elements.
PELEM yb_list_addelem(PLIST list, PELEM after);
PELEM yb_list_addelem2(PLIST list, PELEM after);
int yb_list_insertelem(PLIST list, PELEM elem);
PELEM yb_list_removelem(PLIST list, PELEM elem);
PELEM yb_list_delelem(PLIST list, PELEM elem);
PELEM yb_list_delelem2(PLIST list, PELEM elem);
int yb_list_copy_elem(PLIST list, PELEM elem);
int yb_list_count(PLIST list);
int yb_list_elem_pos(PLIST list, PELEM elem);
int yb_list_is_member(PLIST list, PELEM elem);
PELEM yb_list_elem_at(PLIST list, int index);
PELEM yb_list_elem_prev(PLIST list, PELEM elem);
PELEM yb_list_finditem(PLIST list, PELEM after, const char* name, const char* value);
// Stable: elements that compare equal keep their order; afterwards cmp(a, b) >= 0 for every
// neighbour pair a, b (with a consistent comparison function).
int yb_list_sort(PLIST list, yb_list_cmp_func cmp);

// Properties of an element.
int yb_list_addprop(PELEM elem, const char* name, const char* value);
int yb_list_modprop(PELEM elem, const char* name, const char* value);
char* yb_list_getprop(PELEM elem, const char* name);
yb_prop* yb_list_findprop(PELEM elem, yb_prop* after, const char* name, const char* value);
int yb_list_delprop(PELEM elem, const char* name, const char* value);

// List-level properties.
int yb_list_addlprop(PLIST list, const char* name, const char* value);
int yb_list_modlprop(PLIST list, const char* name, const char* value);
char* yb_list_getlprop(PLIST list, const char* name);
yb_prop* yb_list_findlprop(PLIST list, yb_prop* after, const char* name, const char* value);
int yb_list_dellprop(PLIST list, const char* name, const char* value);

// Copies and merges (all copy the texts).
int yb_list_copy_elem2elem(PELEM dst, PELEM src);
int yb_list_merge_elem2elem(PELEM dst, PELEM src);
int yb_list_merge_elem(PELEM dst, PELEM src, int add);
int yb_list_copy_list2elem(PELEM elem, PLIST list);
int yb_list_copy_elem2list(PLIST list, PELEM elem);
int yb_list_merge(PLIST dst, PLIST src);
PLIST yb_list_copylist(PLIST list);

// Display for tracing. Values of properties whose name looks like a secret (PASS, KEY,
// TICKET) are masked in the log lines; standard output shows them as they are.
int yb_list_displayelem_with_level(PELEM elem, int to_stdout, int level);
int yb_list_displayelem(PELEM elem, int to_stdout);
int yb_list_display_with_level(PLIST list, const char* title, int to_stdout, int level);
int yb_list_display(PLIST list, const char* title, int to_stdout);

// ---------------------------------------------------------------------------------------------
// Record-list stream.
//
//   'L' { 'P' name 0x00 value 0x00 } { 'I' { 'P' name 0x00 value 0x00 } } 'l'
//
// List-level properties and each element's properties go out in chain order (newest first);
// reading puts each one in front of its chain again, so every write-and-read reverses them.
// There is no length field: a text cannot hold a zero byte.

// The whole record-list file is read into the list (added to what it holds) / written from it.
// open_flags go to nt_fopen (YB_NTF_NOFOLLOW for a file where a link is never expected).
int yb_list_write(const char* path, PLIST list);
// Replaces the file at path whole: the list is written to a new temporary file beside it
// (created with mode, never through an existing entry) and renamed over path, so a reader sees
// the old file or the new one and a failed write leaves the old one. 1/0.
int yb_list_write_replace(const char* path, PLIST list, unsigned mode);
int yb_list_read(const char* path, PLIST list, unsigned open_flags = 0);

// Receives one whole entry of a stream: "L", "P" name 0 value 0, "I" or "l" (and the single
// zero byte of an absent list). Returns 1 to go on, 0 to stop the encoding with failure.
typedef int (*yb_list_emit_func)(void* ctx, const char* bytes, size_t len);

// Encodes a list entry by entry, in stream order, so that a consumer can choose where to cut
// it (the file writer never splits an entry between two writes). A NULL list is encoded as the
// absent-list form 'L', 0x00, 'l' (what the wire carries for a missing list argument; the file
// writer refuses a NULL list before it gets here). 1, or 0 when emit refused an entry.
int yb_list_to_stream(PLIST list, yb_list_emit_func emit, void* ctx);
// Encodes one element: 'I' then its properties, with no end marker (a NULL element is 'I').
int yb_elem_to_stream(PELEM elem, yb_list_emit_func emit, void* ctx);
// The whole stream of a list appended to out; 1, or 0 when out is NULL or no memory.
int yb_list_to_stream(PLIST list, std::string* out);

// Longest name or value that a stream reader accepts (values from a peer are capped at 64 MiB).
constexpr size_t YB_LIST_TEXT_MAX = 64u << 20;

// Incremental reader of a list stream (or of an element stream), fed with the bytes as they
// arrive in blocks of any size: an entry may run across blocks. It adds list-level properties
// with yb_list_addlprop, appends elements after the one it added last (the first at the end of
// the list) and adds their properties with yb_list_addprop; nothing already in the list is
// replaced. It stops at 'l' or at any other byte where a tag is expected; what it added stays
// in the list whatever happens later. Failure lines are traced under trace_name.
class yb_list_stream_reader {
public:
    enum Status { MORE, DONE, FAILED };
    enum Error {
        ERR_NONE,
        ERR_BAD_START,  // the first byte is not 'L' ('I' for an element); nothing was added
        ERR_NO_MEMORY,  // a property or element could not be added
        ERR_TOO_LONG,   // a name or value passed the text limit
        ERR_CUT,        // the input ended inside a property (a name or value without its zero)
    };

    // List mode: the stream must start with 'L'.
    yb_list_stream_reader(PLIST list, const char* trace_name, size_t text_max = YB_LIST_TEXT_MAX);
    // Element mode: the stream must start with 'I'; properties go to elem; a second 'I' or
    // any tag other than 'P' ends it.
    yb_list_stream_reader(PELEM elem, const char* trace_name, size_t text_max = YB_LIST_TEXT_MAX);

    // Consumes bytes until the stream ends or the block is used up. *used (when given) gets the
    // number of bytes consumed; the rest of the block after the end of the stream is not read.
    Status feed(const char* data, size_t len, size_t* used = nullptr);
    // The input has ended (file end, last chunk): a stream cut at an entry boundary before its
    // end marker keeps what was read and ends with DONE; a stream cut inside a property fails
    // with ERR_CUT (what was added before it stays). A stream that never had its first byte
    // fails with ERR_BAD_START.
    Status finish();

    Status status() const { return status_; }
    // True while the stream goes on and the bytes fed so far end between two entries.
    bool at_entry_boundary() const { return status_ == MORE && phase_ == TAG; }
    Error error() const { return error_; }
    // Elements added so far.
    int elements() const { return elements_; }
    // Entries (properties and elements) added so far: what the stream costs in memory beyond
    // its bytes.
    size_t entries() const { return entries_; }

private:
    enum Phase { START, TAG, NAME, VALUE };
    Status fail(Error e);
    Status add_entry();

    PLIST list_ = nullptr;
    PELEM elem_ = nullptr;  // element receiving properties (element mode: the caller's)
    const char* trace_name_;
    size_t text_max_;
    Phase phase_ = START;
    Status status_ = MORE;
    Error error_ = ERR_NONE;
    int elements_ = 0;
    size_t entries_ = 0;
    std::string name_;
    std::string value_;
};

// Reads a whole stream held in memory into list: 1 when it ended with DONE, else 0.
int yb_list_from_stream(PLIST list, const char* data, size_t len);
