// Per-thread error stack and the process-wide message table.
#pragma once
#include <cstddef>

// YB_XERROR uses the code as the message id as well, and the table has 1024 slots, so only codes
// from 0 to 1023 can have a text: 1001 fits, 1024 would not.
enum {
    YB_CODE_KO = 0,
    YB_CODE_OK = 1,
    YB_CODE_BAD_VALUE = 2,
    YB_CODE_END_OF_TASK = 3,
    YB_CODE_END_OF_SERVICE = 4,
    YB_CODE_CONNECTION_CLOSED = 5,
    YB_CODE_MEMORY_ERROR = 6,
    YB_CODE_PROTOCOL_ERROR = 7,
    YB_CODE_TOO_SMALL = 8,
    YB_CODE_ZERO_AFFECTED_ROW = 9,
    YB_CODE_ZERO_RESULT = 10,
    YB_CODE_BDD_ERROR = 11,
    YB_CODE_INVALID_SIGNAL = 12,
    YB_CODE_SESSION_CLOSED = 13,
    YB_CODE_SESSION_BROKEN = 14,
    YB_CODE_TRANS_EXEC_FAILED = 15,
    YB_CODE_CANT_OPEN_FILE = 16,
    YB_CODE_FS_FULL = 17,
    YB_CODE_CANT_CONNECT = 18,
    YB_CODE_BAD_LOGIN = 19,
    KELNO_XERROR = 1000,
    KELNO_XERROR_INVALID_GROUP = 1001,
};

// Distinct values let a function refuse a pointer to the wrong one of the three structs.
enum { XERROR_MAGIC = 33333, UERROR_MAGIC = 33334, XERRORTAB_MAGIC = 33335 };
enum { XERROR_STACK_MAX = 99, XERRORTAB_SIZE = 1024 };

// One heap node of a thread's stack: previous leads to the older entry, next to the newer one.
struct xerror {
    int magic;
    int code;
    int msg_id;
    int line;
    xerror* previous;
    xerror* next;
};

// yb_last_xerror is the newest entry and yb_first_xerror the oldest, both null on an empty stack;
// yb_xerror_nb counts the linked entries and has to change with them.
struct gv_xerror {
    xerror* yb_last_xerror;
    xerror* yb_first_xerror;
    int yb_xerror_nb;
    char* yb_errmsg;
    int* yb_errmsglen;
    int* yb_errcode;
    int yb_errno;
};

// text is a heap copy that belongs to the entry, or null when it has no message.
struct uerror {
    int magic;
    int msg_id;
    char* text;
};

// A slot's index is its entry's msg_id, so a lookup needs no search.
struct xerrortab {
    int magic;
    uerror* slots[XERRORTAB_SIZE];
};

int yb_xerror_thread_init(void);
gv_xerror* yb_xerror_gv(void);
void yb_xerror_thread_close(void);

int xerror_set_error(int code, int msg_id, int line);
int xerror_get_code(xerror* e, int* code);
int xerror_get_code_default(int* code);
int xerror_get_msg(xerror* e, char* buf, int* len);
int xerror_get_msg_default(char* buf, int* len);
int xerror_display(xerror* e);
int xerror_display_default(void);

int init_xerror(void);
int free_xerror(void);
uerror* new_uerror(int msg_id, const char* text);
int free_uerror(uerror* u);
int xerrortab_add_error(xerrortab* tab, uerror* u);
int xerrortab_flush(xerrortab* tab);
int xerrortab_get_msg(xerrortab* tab, int msg_id, char* buf, int* len);
int free_xerrortab(xerrortab* tab);
// The process table made by init_xerror, NULL before it.
xerrortab* yb_xerrortab(void);

char* yb_GetLastErrorText(unsigned long err, char* buf, unsigned long len);

// Pushes code with its message id equal to the code, at the caller's source line.
#define YB_XERROR(code) xerror_set_error((code), (code), __LINE__)
