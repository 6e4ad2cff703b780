/*
 * Keeps two stores: a bounded stack of errors per thread, held in a thread-local, and a
 * process-wide table of message texts indexed by message id. xerror_set_error pushes onto the
 * calling thread's stack, the _default calls read its newest entry, and a message is found by
 * looking up that entry's msg_id in the table. The stack is made at first use, but init_xerror has
 * to build the table before a text can be found. The mutex covers only init_xerror and
 * free_xerror; lookups and additions take no lock.
 */
#include "yb_xerror.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "yb_log.h"
#include "yb_mem.h"
#include "yb_thread.h"
#include "ybp_sys.h"

namespace {

YB_MUTEX g_xerror_mutex = nullptr;
std::once_flag g_setup_once;
xerrortab* g_table = nullptr;

void release_stack(gv_xerror* gv);

// The thread's stack is released when the thread ends even if it never calls
// yb_xerror_thread_close.
struct StackHolder {
    gv_xerror* gv = nullptr;
    ~StackHolder() { release_stack(gv); }
};
thread_local StackHolder t_stack;

void setup_process() {
    // Threads that arrive together wait here until the first one has finished, so init_xerror
    // doesn't try to lock the mutex before it is made.
    std::call_once(g_setup_once, [] {
        YB_LOG_AS("yb_log_gv_key_create", 8, "Enterring");
        if (!yb_mutex_init(&g_xerror_mutex, "MUTEX-XERROR")) {
            YB_LOG_AS("yb_log_gv_key_create", 1, "Failed to initialize mutex");
            return;
        }
        YB_LOG_AS("yb_log_gv_key_create", 8, "Normal End");
    });
}

// All or nothing: calloc leaves the list empty and the count at zero, and when either int block is
// missing the rest is given back.
gv_xerror* new_stack() {
    auto* gv = static_cast<gv_xerror*>(calloc(1, sizeof(gv_xerror)));
    if (!gv) return nullptr;
    gv->yb_errmsglen = static_cast<int*>(calloc(1, sizeof(int)));
    gv->yb_errcode = static_cast<int*>(calloc(1, sizeof(int)));
    if (!gv->yb_errmsglen || !gv->yb_errcode) {
        free(gv->yb_errmsglen);
        free(gv->yb_errcode);
        free(gv);
        return nullptr;
    }
    return gv;
}

// Walks from the newest entry to the oldest. A wrong magic ends the walk, because that entry's
// previous pointer can't be relied on. Null is accepted, as the holder's destructor passes it for
// a thread that has no stack.
void release_stack(gv_xerror* gv) {
    if (!gv) return;
    for (xerror* e = gv->yb_last_xerror; e;) {
        if (e->magic != XERROR_MAGIC) {
            YB_LOG(3, "Failed to remove an xerror");
            YB_LOG(3, "Failed to free error stack");
            break;
        }
        xerror* older = e->previous;
        e->magic = 0;
        free(e);
        e = older;
    }
    free(gv->yb_errmsglen);
    free(gv->yb_errcode);
    free(gv);
}

}  // namespace

int yb_xerror_thread_init(void) {
    YB_LOG(9, "Enterring");
    setup_process();
    if (!t_stack.gv) t_stack.gv = new_stack();
    YB_LOG(9, "Normal end");
    return t_stack.gv != nullptr;
}

// Makes the stack on demand, so a thread that never called yb_xerror_thread_init can still push
// errors. Null means that the allocation failed, and callers have to check for it.
gv_xerror* yb_xerror_gv(void) {
    if (!t_stack.gv) yb_xerror_thread_init();
    return t_stack.gv;
}

void yb_xerror_thread_close(void) {
    release_stack(t_stack.gv);
    // Without this the holder's destructor would free the stack again at thread end; it also lets
    // a later push start a new stack.
    t_stack.gv = nullptr;
}

int xerror_set_error(int code, int msg_id, int line) {
    gv_xerror* gv = yb_xerror_gv();
    auto* e = static_cast<xerror*>(malloc(sizeof(xerror)));
    if (!gv || !e) {
        free(e);
        YB_BADEND(3);
        return 0;
    }
    *e = xerror{XERROR_MAGIC, code, msg_id, line, nullptr, nullptr};
    // With 99 entries held, 99 + 1 exceeds XERROR_STACK_MAX: the oldest is dropped, the count
    // falls to 98, and the push below brings it back to 99.
    if (gv->yb_xerror_nb + 1 > XERROR_STACK_MAX && gv->yb_first_xerror) {
        xerror* oldest = gv->yb_first_xerror;
        gv->yb_first_xerror = oldest->next;
        if (gv->yb_first_xerror) gv->yb_first_xerror->previous = nullptr;
        // Matters when the removed entry was the only one: the new entry would otherwise be linked
        // to freed memory.
        if (gv->yb_last_xerror == oldest) gv->yb_last_xerror = nullptr;
        oldest->magic = 0;
        free(oldest);
        gv->yb_xerror_nb--;
        YB_LOG(7, "Error stack full: Got removed one item");
    }
    e->previous = gv->yb_last_xerror;
    if (gv->yb_last_xerror) gv->yb_last_xerror->next = e;
    gv->yb_last_xerror = e;
    if (!gv->yb_first_xerror) gv->yb_first_xerror = e;
    gv->yb_xerror_nb++;
    return 1;
}

int xerror_get_code(xerror* e, int* code) {
    if (!e || e->magic != XERROR_MAGIC || !code) {
        YB_FAILLINE();
        return 0;
    }
    *code = e->code;
    return 1;
}

// An empty stack has a null newest entry, which xerror_get_code refuses: the result is 0 and *code
// keeps its value.
int xerror_get_code_default(int* code) {
    gv_xerror* gv = yb_xerror_gv();
    return gv ? xerror_get_code(gv->yb_last_xerror, code) : 0;
}

// *len is the size of buf on entry and isn't changed. buf is cleared before the id is checked, so
// a lookup that fails after that point leaves an empty string.
int xerrortab_get_msg(xerrortab* tab, int msg_id, char* buf, int* len) {
    if (!tab || tab->magic != XERRORTAB_MAGIC || !buf || !len || *len <= 0) {
        YB_BADEND(9);
        return 0;
    }
    memset(buf, 0, static_cast<size_t>(*len));
    if (msg_id < 0 || msg_id >= XERRORTAB_SIZE) {
        YB_BADEND(9);
        return 0;
    }
    uerror* u = tab->slots[msg_id];
    // The text must fit with its terminator: 10 characters need a *len of at least 11, and a
    // longer text is refused, not cut. The blank entries made by init_xerror have no text and fail
    // here too.
    if (!u || !u->text || strlen(u->text) >= static_cast<size_t>(*len)) {
        YB_BADEND(9);
        return 0;
    }
    strcpy(buf, u->text);
    return 1;
}

int xerror_get_msg(xerror* e, char* buf, int* len) {
    if (!e || e->magic != XERROR_MAGIC || !g_table || g_table->magic != XERRORTAB_MAGIC) {
        YB_FAILLINE();
        return 0;
    }
    return xerrortab_get_msg(g_table, e->msg_id, buf, len);
}

int xerror_get_msg_default(char* buf, int* len) {
    gv_xerror* gv = yb_xerror_gv();
    return gv ? xerror_get_msg(gv->yb_last_xerror, buf, len) : 0;
}

int xerror_display(xerror* e) {
    if (!e || e->magic != XERROR_MAGIC) {
        YB_FAILLINE();
        YB_LOG(3, "Exiting: Bad end");
        return 0;
    }
    char buf[4048];
    int len = sizeof buf;
    // A missing text doesn't fail the display; the code and line are logged without it.
    if (!xerror_get_msg(e, buf, &len))
        YB_LOG(8, "code[%d] location[L%d]", e->code, e->line);
    else
        YB_LOG(8, "code[%d] location[L%d] msg[%s]", e->code, e->line, buf);
    return 1;
}

int xerror_display_default(void) {
    gv_xerror* gv = yb_xerror_gv();
    return gv ? xerror_display(gv->yb_last_xerror) : 0;
}

// Builds the table under the mutex; when one exists already, the call changes nothing and returns
// 1. g_table is set only after every slot was allocated, so other code can't see a half-built
// table.
int init_xerror(void) {
    setup_process();
    YB_LOG(5, "Enterring()");
    yb_mutex_lock(g_xerror_mutex);
    int ok = 1;
    if (!g_table) {
        auto* tab = static_cast<xerrortab*>(calloc(1, sizeof(xerrortab)));
        if (tab) {
            tab->magic = XERRORTAB_MAGIC;
            // The loop goes on after a failed allocation, which leaves each slot either allocated
            // or null, and the cleanup below can pass them all to free.
            for (auto& slot : tab->slots) {
                slot = static_cast<uerror*>(calloc(1, sizeof(uerror)));
                if (!slot) ok = 0;
            }
        }
        if (!tab || !ok) {
            if (tab) {
                for (auto* slot : tab->slots) free(slot);
                free(tab);
            }
            ok = 0;
            YB_LOG(1, "Bad end");
        } else {
            g_table = tab;
        }
    }
    yb_mutex_unlock(g_xerror_mutex);
    if (ok) YB_LOG(5, "Normal end");
    return ok;
}

xerrortab* yb_xerrortab(void) {
    return g_table;
}

// Frees the table for the whole process but only the calling thread's error stack; other threads'
// stacks go when those threads close them or end. init_xerror can build a new table afterwards.
int free_xerror(void) {
    YB_LOG(5, "Enterring");
    yb_mutex_lock(g_xerror_mutex);
    if (g_table) {
        for (auto*& slot : g_table->slots) {
            if (slot) {
                free(slot->text);
                free(slot);
                slot = nullptr;
            }
        }
        free(g_table);
        g_table = nullptr;
    }
    yb_mutex_unlock(g_xerror_mutex);
    yb_xerror_thread_close();
    YB_LOG(5, "Normal end");
    return 1;
}

// Copies text, so the caller keeps its own string. Null is allowed and gives an entry whose lookup
// fails. The range of msg_id is checked only by xerrortab_add_error.
uerror* new_uerror(int msg_id, const char* text) {
    auto* u = static_cast<uerror*>(calloc(1, sizeof(uerror)));
    if (!u) return nullptr;
    u->magic = UERROR_MAGIC;
    u->msg_id = msg_id;
    if (text) {
        u->text = strdup(text);
        if (!u->text) {
            free(u);
            return nullptr;
        }
    }
    return u;
}

// Releases the text but not the struct, since a table slot may still point to it. xerrortab_flush
// relies on this; the struct goes with free_xerrortab or free_xerror.
int free_uerror(uerror* u) {
    if (!u || u->magic != UERROR_MAGIC) {
        YB_FAILLINE();
        return 0;
    }
    free(u->text);
    u->text = nullptr;
    return 1;
}

// On success the table owns u and will free it, so u must come from the heap, as new_uerror's
// entries do. On refusal it stays with the caller.
int xerrortab_add_error(xerrortab* tab, uerror* u) {
    if (!tab || tab->magic != XERRORTAB_MAGIC || !u || u->magic != UERROR_MAGIC || u->msg_id < 0 ||
        u->msg_id >= XERRORTAB_SIZE) {
        YB_FAILLINE();
        return 0;
    }
    uerror*& slot = tab->slots[u->msg_id];
    // Adding the entry that the slot already holds must not free it, as it is stored again just
    // below.
    if (slot && slot != u) {
        free(slot->text);
        free(slot);
    }
    slot = u;
    return 1;
}

int xerrortab_flush(xerrortab* tab) {
    if (!tab || tab->magic != XERRORTAB_MAGIC) {
        YB_FAILLINE();
        return 0;
    }
    for (auto* slot : tab->slots)
        if (slot && slot->magic == UERROR_MAGIC) free_uerror(slot);
    return 1;
}

// The flush also validates the table: when it refuses, nothing is freed here.
int free_xerrortab(xerrortab* tab) {
    if (!xerrortab_flush(tab)) return 0;
    for (auto* slot : tab->slots) free(slot);
    // Otherwise yb_xerrortab would return freed memory and init_xerror would take the table as
    // still built.
    if (tab == g_table) g_table = nullptr;
    free(tab);
    return 1;
}

char* yb_GetLastErrorText(unsigned long err, char* buf, unsigned long len) {
    if (!buf) return nullptr;
    char text[512];
    ybp_error_text(static_cast<int>(err), text, sizeof text);
    if (len >= strlen(text) + 14) {
        snprintf(buf, len, "%s (0x%lu)", text, err);
    } else {
        YB_LOG(1, "Supplied buffer is not long enough");
        // A buffer that is too short gets an empty string, and one of length 0 isn't touched; buf
        // is returned in both cases.
        if (len > 0) buf[0] = '\0';
    }
    return buf;
}
