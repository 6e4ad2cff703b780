/*
 * Keeps a list of name and value preferences for each thread, filled from configuration files and
 * the environment, and reads and writes the text lines they come from. Process-wide names are set
 * once and copied into a thread's record, which yb_env_gv creates on first use. init_pref settles
 * the directory and names first, because the file paths are built from them, then loads the files:
 * yb_linereader yields a line, getwords splits it and setpref stores it. getpref then searches the
 * calling thread's list alone, so preferences need no lock; the module mutex guards just the
 * setting of the process-wide names.
 */
#include "yb_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "yb_file.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_thread.h"

extern char** environ;

namespace {

constexpr int kLineSize = 1024;

// Set once per process (first caller wins, under the module mutex) and never freed, so readers
// need no lock.
std::atomic<char*> g_app_dir{nullptr};
std::atomic<char*> g_app_name{nullptr};
std::atomic<char*> g_pref_file{nullptr};
std::atomic<char*> g_user_file{nullptr};

std::once_flag g_setup;
// Created by the first yb_env_thread_init, which is why each setter calls that function before it
// takes a ModuleLock.
YB_MUTEX g_mutex = nullptr;

void release_record_quietly(gv_env* env);

// The thread's record. Threads are expected to call yb_env_thread_close; one that ends
// without it still gets its preferences released here, without trace lines.
struct EnvSlot {
    gv_env* env = nullptr;
    ~EnvSlot() {
        if (env) release_record_quietly(env);
    }
};
// Private to its thread and empty until yb_env_thread_init succeeds; the destructor runs when the
// thread ends.
thread_local EnvSlot t_slot;

struct ModuleLock {
    ModuleLock() { yb_mutex_lock(g_mutex); }
    ~ModuleLock() { yb_mutex_unlock(g_mutex); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

const char* or_null(const char* s) {
    return s ? s : "null";
}

// Trace lines never carry a secret: a preference named like one has its value masked.
// Replaces *slot with a copy of text (NULL text: *slot becomes NULL); 1, or 0 when no memory.
int replace_copy(char** slot, const char* text) {
    // The copy is made before the old text is freed, so a failure leaves the slot as it was, and
    // text may even be the slot's own string.
    char* copy = nullptr;
    if (text && !(copy = yb_mem_copy(text))) return 0;
    if (*slot) yb_free(*slot);
    *slot = copy;
    return 1;
}

// Sets a process-wide name once: the first value stays for the life of the process.
int set_once(std::atomic<char*>& slot, const std::string& value) {
    // The test and the store are two steps, so the caller must hold the module mutex or two
    // threads could both find the slot empty. A later, different value is ignored and still
    // reported as 1.
    if (slot.load()) return 1;
    char* copy = yb_mem_copy(value.c_str());
    if (!copy) return 0;
    slot.store(copy);
    return 1;
}

// For example, "/opt/x" and "srv" give "/opt/x/conf/srv.conf".
std::string conf_path(const char* dir, const char* name) {
    return std::string(or_null(dir)) + "/conf/" + or_null(name) + ".conf";
}

// Also used on an entry that setpref could not complete, hence the tests for a missing name or
// value.
void free_pref(yb_pref* p) {
    p->magic = 0;
    if (p->name) yb_free(p->name);
    if (p->value) yb_free(p->value);
    yb_free(p);
}

void release_record_quietly(gv_env* env) {
    yb_pref* p = env->first;
    // An entry without the magic number ends the walk, as its next pointer cannot be relied on.
    // next is read before the entry is freed.
    while (p && p->magic == YB_PREF_MAGIC) {
        yb_pref* next = p->next;
        free_pref(p);
        p = next;
    }
    for (char* s : {env->pref_file, env->app_dir, env->app_name, env->user_file})
        if (s) yb_free(s);
    yb_free(env);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_quote(char c) {
    return c == '"' || c == '\'';
}

// Negative, so they cannot be mistaken for a length. The public line readers turn both into -1.
enum { LINE_END = -1, LINE_TOO_LONG = -2 };

// One meaningful line: leading blanks dropped, empty lines skipped, and with comments a '#'
// drops the rest of its line.
int read_line(char* buf, int size, yb_linereader& in, bool comments) {
    if (!buf || size <= 0) return LINE_END;
    int len = 0;
    bool in_comment = false;
    for (;;) {
        int c = in.next_byte();
        if (c < 0) break;
        // Either character ends a line. With "\r\n" the '\r' ends it, and the '\n' is dropped by
        // the next call as an empty line.
        if (c == '\r' || c == '\n') {
            in_comment = false;
            // Text before a '#' still counts: "A=1 #x" returns "A=1 " with its trailing blank,
            // while a line holding just a comment is skipped.
            if (len > 0) break;
            continue;
        }
        if (in_comment) continue;
        if (comments && c == '#') {
            in_comment = true;
            continue;
        }
        if (len == 0 && is_blank(static_cast<char>(c))) continue;
        // One byte is kept for the terminating zero: a size of 1024 takes lines of up to 1023
        // characters.
        if (len + 1 >= size) {
            // Skip the rest of the line so that a caller who goes on starts on the next one.
            while ((c = in.next_byte()) >= 0)
                if (c == '\r' || c == '\n') break;
            YB_LOG_AS(comments ? "yb_getline" : "yb_getallline", 3,
                      "Line longer than %d bytes: reading stops", size - 1);
            return LINE_TOO_LONG;
        }
        buf[len++] = static_cast<char>(c);
    }
    // The last line of a file is returned even without a line end; the call after it gets
    // LINE_END.
    if (len == 0) return LINE_END;
    buf[len] = '\0';
    return len;
}

// A line from a bare descriptor: read ahead a block, then give back what the line did not use,
// so that the descriptor stays exactly after the line for the caller's next read. A descriptor
// that cannot seek (a pipe) is read a byte at a time.
int read_line_fd(char* buf, int size, int fd, bool comments) {
    if (fd < 0) return LINE_END;
    // This seek moves nothing; it just tells whether the descriptor has a position that can be set
    // back.
    bool seekable = lseek(fd, 0, SEEK_CUR) != -1;
    yb_linereader in(fd, seekable ? yb_linereader::kBlock : 1);
    int n = read_line(buf, size, in, comments);
    // If 500 bytes were read and the line with its end took 20, the position goes back by 480.
    if (seekable && in.unread() > 0) lseek(fd, -static_cast<off_t>(in.unread()), SEEK_CUR);
    return n;
}

// Appends c to a zero-terminated buffer of `size` bytes; false when it would not fit.
bool put_char(char* buf, int size, int* len, char c) {
    // A size of 4 holds "abc" and refuses a fourth character. The buffer is terminated after each
    // character, so it is a valid text even after a refusal.
    if (*len + 1 >= size) return false;
    buf[(*len)++] = c;
    buf[*len] = '\0';
    return true;
}

}  // namespace

// ---- the thread's preferences ---------------------------------------------------------------

int yb_env_thread_init(void) {
    // The mutex is made once per process, whichever thread comes first; the rest of the function
    // runs once per thread record.
    std::call_once(g_setup, [] {
        if (!yb_mutex_init(&g_mutex, "MUTEX-YBENV"))
            YB_LOG_AS("yb_env_gv_key_create", 1, "Failed to initialize mutex");
    });
    if (t_slot.env) return 1;
    auto* env = static_cast<gv_env*>(yb_malloc(sizeof(gv_env)));
    if (!env) {
        YB_BADEND(1);
        return 0;
    }
    // With all pointers NULL, release_record_quietly can free the record even if the copies below
    // stop halfway.
    memset(env, 0, sizeof *env);
    // A process-wide name that is not set yet is no failure: replace_copy accepts NULL and leaves
    // the field NULL.
    if (!replace_copy(&env->pref_file, g_pref_file.load()) ||
        !replace_copy(&env->app_dir, g_app_dir.load()) ||
        !replace_copy(&env->app_name, g_app_name.load())) {
        release_record_quietly(env);
        YB_BADEND(1);
        return 0;
    }
    // Must come before the file is loaded: load_file_pref calls setpref, which calls yb_env_gv,
    // and with the slot still empty that would start this function again without end.
    t_slot.env = env;
    // A new thread sees the process's preference file only: not user.conf, not the environment.
    if (env->pref_file && !load_file_pref(env->pref_file)) {
        YB_LOG(3, "Can't load preferences for file %s", env->pref_file);
        // The file named after the application is the second choice. The thread is ready, and the
        // result 1, even if neither file can be loaded.
        if (env->app_dir && env->app_name) {
            std::string fallback = conf_path(env->app_dir, env->app_name);
            if (!load_file_pref(fallback.c_str()))
                YB_LOG(3, "Can't load preferences in file %s", fallback.c_str());
        }
    }
    return 1;
}

// NULL only when the record could not be created, so callers have to test it.
gv_env* yb_env_gv(void) {
    if (!t_slot.env) yb_env_thread_init();
    return t_slot.env;
}

int yb_env_thread_close(void) {
    // Reads the slot directly, since yb_env_gv would create a record merely to close it.
    gv_env* env = t_slot.env;
    if (!env) return 1;
    int ok = free_env();
    if (!ok) YB_LOG(3, "Failed to free env");
    // Cleared before the release so that the slot's destructor does not free the record a second
    // time. A later yb_env_gv on this thread starts a new one.
    t_slot.env = nullptr;
    release_record_quietly(env);
    return ok;
}

const char* getpref(const char* name) {
    gv_env* env = yb_env_gv();
    if (!env || !name) return nullptr;
    for (yb_pref* p = env->first; p; p = p->next) {
        if (p->magic != YB_PREF_MAGIC) {
            YB_BADEND(1);
            return nullptr;
        }
        // NULL means the name is not set, "" that it is set without a value. The text belongs to
        // the list and stays valid until unsetpref or free_env removes its entry; a later setpref
        // does not touch it.
        if (p->name && strcmp(p->name, name) == 0) return p->value ? p->value : "";
    }
    return nullptr;
}

int setpref(const char* name, const char* value) {
    YB_LOG(8, "Enterring `%s`=`%s`", or_null(name), yb_log_shown_value(name, value).c_str());
    gv_env* env = yb_env_gv();
    if (!env) {
        YB_BADEND(1);
        return 0;
    }
    auto* p = static_cast<yb_pref*>(yb_malloc(sizeof(yb_pref)));
    if (!p) {
        YB_BADEND(1);
        return 0;
    }
    p->magic = YB_PREF_MAGIC;
    // Both pointers are cleared first because free_pref looks at them if a copy fails.
    p->name = p->value = nullptr;
    p->next = nullptr;
    if (!replace_copy(&p->name, name) || !replace_copy(&p->value, value)) {
        free_pref(p);
        YB_BADEND(1);
        return 0;
    }
    // Right after the first entry: later preferences hide earlier ones, but the thread's very
    // first preference is always found first.
    if (!env->first) {
        env->first = p;
    } else {
        // Setting A, B and C gives the list A, C, B. After H=0, X=1 and X=2 a lookup of X finds 2,
        // but if X=1 was the very first entry it goes on finding 1.
        p->next = env->first->next;
        env->first->next = p;
    }
    return 1;
}

// Removes the first match only: with H, X=2, X=1 in the list, a lookup of X afterwards finds 1. An
// unknown name counts as success.
int unsetpref(const char* name) {
    gv_env* env = yb_env_gv();
    if (!env || !name) return 1;
    // link points at the pointer that leads to p, so removing the first entry needs no special
    // case.
    yb_pref** link = &env->first;
    for (yb_pref* p = env->first; p; link = &p->next, p = p->next) {
        if (p->magic != YB_PREF_MAGIC) {
            YB_BADEND(1);
            return 0;
        }
        if (p->name && strcmp(p->name, name) == 0) {
            *link = p->next;
            free_pref(p);
            return 1;
        }
    }
    return 1;
}

int displaypref(void) {
    gv_env* env = yb_env_gv();
    if (!env) return 0;
    for (yb_pref* p = env->first; p; p = p->next) {
        if (p->magic != YB_PREF_MAGIC) {
            YB_BADEND(1);
            return 0;
        }
        if (p->name) YB_LOG(8, "Pref: <%s = %s>", p->name, yb_log_shown_value(p->name, p->value).c_str());
    }
    return 1;
}

int free_env(void) {
    gv_env* env = t_slot.env;
    if (!env) return 1;
    // The head moves on before its entry is freed, so the list is sound at each step and empty at
    // the end. The record and its names stay, ready for new preferences.
    while (yb_pref* p = env->first) {
        if (p->magic != YB_PREF_MAGIC) {
            YB_BADEND(1);
            return 0;
        }
        env->first = p->next;
        free_pref(p);
    }
    return 1;
}

// ---- names ----------------------------------------------------------------------------------

int set_app_dir(const char* dir) {
    if (!dir) {
        YB_BADEND(1);
        return 0;
    }
    // Ensures the mutex exists before ModuleLock uses it.
    yb_env_thread_init();
    {
        ModuleLock lock;
        if (!set_once(g_app_dir, dir)) return 0;
    }
    // The thread takes the new directory even when the process keeps its first one: after "/a" and
    // then "/b", get_app_dir returns "/a" while this thread's paths use "/b".
    return set_thread_app_dir(dir);
}

int set_thread_app_dir(const char* dir) {
    gv_env* env = yb_env_gv();
    if (!env) return 0;
    // NULL asks for the process-wide value; if there is none, the thread keeps what it has and the
    // call succeeds.
    const char* src = dir ? dir : g_app_dir.load();
    if (!src) return 1;
    return replace_copy(&env->app_dir, src);
}

// Gives the process-wide value, not the thread's copy, and the pointer stays valid for the life of
// the process.
const char* get_app_dir(void) {
    return g_app_dir.load();
}

int set_app_name(const char* name) {
    if (!name) {
        YB_BADEND(1);
        return 0;
    }
    yb_env_thread_init();
    {
        ModuleLock lock;
        if (!set_once(g_app_name, name)) return 0;
    }
    return set_thread_app_name(name);
}

int set_thread_app_name(const char* name) {
    gv_env* env = yb_env_gv();
    if (!env) return 0;
    const char* src = name ? name : g_app_name.load();
    if (!src) return 1;
    return replace_copy(&env->app_name, src);
}

// Gives the thread's own copy, which the next set_thread_app_name on this thread frees.
const char* get_app_name(void) {
    gv_env* env = yb_env_gv();
    return env ? env->app_name : nullptr;
}

int set_pref_file(const char* prefname) {
    yb_env_thread_init();
    {
        ModuleLock lock;
        // Without a preference name the file is named after the log and found in the working
        // directory.
        std::string path = prefname ? conf_path(g_app_dir.load(), prefname)
                                    : std::string(or_null(yb_log_appname())) + ".conf";
        // New threads copy this path in yb_env_thread_init and load their preferences from it.
        if (!set_once(g_pref_file, path)) return 0;
    }
    return set_thread_pref_file(prefname);
}

int set_thread_pref_file(const char* prefname) {
    gv_env* env = yb_env_gv();
    if (!env) return 0;
    // Built from the thread's own directory, whereas set_pref_file uses the process-wide one.
    if (prefname) return replace_copy(&env->pref_file, conf_path(env->app_dir, prefname).c_str());
    const char* process_file = g_pref_file.load();
    return process_file ? replace_copy(&env->pref_file, process_file) : 1;
}

const char* get_pref_file(void) {
    gv_env* env = yb_env_gv();
    return env ? env->pref_file : nullptr;
}

int set_user_file(void) {
    yb_env_thread_init();
    {
        ModuleLock lock;
        const char* dir = g_app_dir.load();
        // Without an application directory no path can be built; nothing is set and the call still
        // succeeds.
        if (dir && !set_once(g_user_file, std::string(dir) + "/conf/user.conf")) return 0;
    }
    return set_thread_user_file();
}

int set_thread_user_file(void) {
    gv_env* env = yb_env_gv();
    if (!env) return 0;
    // The process-wide path comes first; the directory serves when set_user_file has not stored
    // one.
    if (const char* file = g_user_file.load()) return replace_copy(&env->user_file, file);
    if (const char* dir = g_app_dir.load())
        return replace_copy(&env->user_file, (std::string(dir) + "/conf/user.conf").c_str());
    return 1;
}

const char* get_user_file(void) {
    gv_env* env = yb_env_gv();
    return env ? env->user_file : nullptr;
}

// ---- start-up and files ---------------------------------------------------------------------

namespace {
// A preference file that could not be read, as a person finds it: its full path (a name without
// a folder is the working directory's) and why.
std::string unread_file(const char* path) {
    // Called after a load has failed, it looks at the path again to find a likely reason. What
    // passes both tests exists as a regular file, so access or content is left as the cause.
    if (!path) return "(no file named)";
    std::string shown = path;
    if (path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) shown = std::string(cwd) + "/" + path;
    }
    struct stat st {};
    if (stat(path, &st) != 0) return shown + " (" + strerror(errno) + ")";
    if (!S_ISREG(st.st_mode)) return shown + " (not a regular file)";
    return shown + " (unreadable, or a line of it is not NAME=VALUE)";
}
}  // namespace

int init_pref(const char* appdir, const char* appname, const char* prefname) {
    YB_LOG(8, "Enterring");
    yb_env_thread_init();
    gv_env* env = yb_env_gv();
    if (!appdir || !appname || !env) {
        YB_BADEND(3);
        return 0;
    }
    // The directory comes first, as the paths below are built from it. For each name the pattern
    // is the same: if one is already there only this thread's copy changes, otherwise the
    // process-wide value is set as well. Failures are logged and do not stop the start-up.
    if (get_app_dir()) {
        if (!set_thread_app_dir(appdir)) YB_LOG(3, "Failed to initialize thread application dir");
    } else if (!set_app_dir(appdir)) {
        YB_LOG(3, "Failed to initialize application dir");
    }
    if (env->app_name) {
        if (!set_thread_app_name(appname)) YB_LOG(3, "Failed to set thread application name");
    } else if (!set_app_name(appname)) {
        YB_LOG(3, "Failed to set application name");
    }
    if (env->pref_file) {
        if (!set_thread_pref_file(prefname)) YB_LOG(3, "Failed to set thread preference file name");
    } else if (!set_pref_file(prefname)) {
        YB_LOG(3, "Failed to set preference file name");
    }
    if (env->user_file) {
        if (!set_thread_user_file()) YB_LOG(3, "Failed to set thread user file name");
    } else if (!set_user_file()) {
        YB_LOG(3, "Failed to set user file name");
    }

    // load_file_pref also fails on a syntax error, so the fallback can be loaded on top of lines
    // already stored from the first file.
    if (!env->pref_file || !load_file_pref(env->pref_file)) {
        // Said once, in one line that names where the files were looked for and why they were
        // not read: a program left on its defaults is an error a person must see at level 1.
        std::string fallback = conf_path(env->app_dir, env->app_name);
        if (load_file_pref(fallback.c_str()))
            YB_LOG(3, "The preference file %s cannot be read: the preferences of %s are used",
                   unread_file(env->pref_file).c_str(), fallback.c_str());
        else
            YB_LOG(1, "No preference file can be read, the program runs on its defaults: %s, %s",
                   unread_file(env->pref_file).c_str(), unread_file(fallback.c_str()).c_str());
    }
    // Loaded last so that its values are found before those of the preference file, except for the
    // entry at the head of the list. A missing user file is normal and leaves the result at 1.
    if (!env->user_file || !load_file_pref(env->user_file))
        YB_LOG(3, "Can't load preferences in user file %s", or_null(env->user_file));
    YB_LOG(8, "Normal end");
    return 1;
}

// Adds the environment to the thread's list. Called after init_pref, its values hide those of the
// files, again except for the first entry.
int init_myenviron(void) {
    YB_LOG(8, "Enterring");
    char name[kLineSize];
    char value[kLineSize];
    for (char** e = environ; e && *e; ++e) {
        if (!getwords(*e, name, sizeof name, value, sizeof value)) {
            // The name is split off so that the value can be masked according to it; an entry
            // without '=' has no name to judge by and goes through the masking whole.
            size_t eq = strcspn(*e, "=");
            std::string entry_name(*e, eq);
            if ((*e)[eq])
                YB_LOG(3, "Environment syntax error (%s=%s)", entry_name.c_str(),
                       yb_log_shown_value(entry_name.c_str(), *e + eq + 1).c_str());
            else
                YB_LOG(3, "Environment syntax error (%s)", yb_log_shown_value(nullptr, *e).c_str());
        }
        // The name decides, not the result of getwords: an entry whose value failed is stored with
        // the part read, while a failure in the name leaves it empty and the entry is skipped.
        if (!name[0]) continue;
        if (!setpref(name, value)) {
            YB_LOG(3, "Error setting pref");
            YB_BADEND(1);
            return 0;
        }
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// Adds the file's preferences to the thread's list. Lines stored before a bad one remain, and the
// result 0 tells the caller to try another file.
int load_file_pref(const char* path) {
    YB_LOG(8, "Entering");
    YB_LOG(8, "Preference file is %s", or_null(path));
    int fd = path ? nt_fopen(path, YB_GENERIC_READ, YB_FILE_SHARE_READ, 0) : -1;
    if (fd < 0) {
        YB_LOG(1, "Can't open file %s", or_null(path));
        YB_BADEND(1);
        return 0;
    }
    // Used as fixed buffers that are written in place. Their size() stays 1024, so the text has to
    // be read through c_str(), up to its zero.
    std::string line(kLineSize, '\0'), name(kLineSize, '\0'), value(kLineSize, '\0');
    int result = 1;
    // Reading ahead does no harm here, because nothing else reads the descriptor before it is
    // closed.
    yb_linereader lines(fd);
    while (lines.getline(line.data(), kLineSize) >= 0) {
        if (!getwords(line.c_str(), name.data(), kLineSize, value.data(), kLineSize)) {
            YB_LOG(3, "Syntax error");
            YB_BADEND(1);
            result = 0;
            break;
        }
        // A line such as "=x" is valid but has no name, so there is nothing to store.
        if (!name[0]) continue;
        if (!setpref(name.c_str(), value.c_str())) {
            YB_LOG(3, "Error setting pref");
            result = 0;
            break;
        }
    }
    close(fd);
    if (result) YB_LOG(8, "Normal end");
    return result;
}

// The block is held within 1 and kBlock. A read of 0 bytes would return 0, which next_byte takes
// for the end of the file.
yb_linereader::yb_linereader(int fd, size_t block)
    : fd_(fd), block_(block == 0 ? 1 : (block > kBlock ? kBlock : block)) {}

int yb_linereader::next_byte() {
    if (pos_ == len_) {
        if (end_ || fd_ < 0) return -1;
        ssize_t n;
        do {
            n = read(fd_, data_, block_);
        } while (n < 0 && errno == EINTR);
        // A read error ends the input just as the end of the file does, and end_ keeps later calls
        // from reading again.
        if (n <= 0) {
            end_ = true;
            return -1;
        }
        pos_ = 0;
        len_ = static_cast<size_t>(n);
    }
    // The cast gives 0 to 255, so a byte 0xFF is not confused with the -1 that marks the end.
    return static_cast<unsigned char>(data_[pos_++]);
}

int yb_linereader::getline(char* buf, int size) {
    int n = read_line(buf, size, *this, true);
    return n < 0 ? -1 : n;
}

// Keeps '#' and what follows it; empty lines and leading blanks are dropped as in getline.
int yb_linereader::getallline(char* buf, int size) {
    int n = read_line(buf, size, *this, false);
    return n < 0 ? -1 : n;
}

// The descriptor is left right after the line, so calls can be mixed with other reads; for a whole
// file, yb_linereader saves the seeks and repeated reads.
int yb_getline(char* buf, int size, int fd) {
    int n = read_line_fd(buf, size, fd, true);
    return n < 0 ? -1 : n;
}

int yb_getallline(char* buf, int size, int fd) {
    int n = read_line_fd(buf, size, fd, false);
    return n < 0 ? -1 : n;
}

// Splits a line into name and value: PORT = "80 90" rest gives PORT and 80 90, and what follows
// the value is ignored. Blank lines and comments return 1 with an empty name, so callers must test
// the name as well as the result.
int getwords(const char* line, char* name, int namesize, char* value, int valuesize) {
    YB_LOG_AS("getword", 9, "Entering");
    if (!line || !name || !value || namesize <= 0 || valuesize <= 0) {
        YB_BADEND_AS("getword", 1);
        return 0;
    }
    name[0] = '\0';
    value[0] = '\0';
    int nlen = 0, vlen = 0;
    auto syntax_error = [&](bool in_name) {
        // Only a name read whole counts: a caller may still store it with what the value had.
        if (in_name) name[0] = '\0';
        YB_BADEND_AS("getword", 8);
        return 0;
    };
    auto name_too_long = [&]() {
        name[0] = '\0';
        YB_FAILLINE();
        YB_LOG_AS("getword", 3, "Not enought space for environment parameter");
        return 0;
    };
    // The name is kept, and the value holds the characters that fitted.
    auto value_too_long = [&]() {
        YB_FAILLINE();
        YB_LOG_AS("getword", 1, "Not enought space for environment parameter");
        return 0;
    };

    const char* p = line;
    while (is_blank(*p)) ++p;
    if (*p == '#') return 1;
    // Quotes let a name contain blanks, though not '='. Either kind of quote closes it, whichever
    // kind opened it.
    if (is_quote(*p)) {
        ++p;
        while (is_blank(*p)) ++p;
        for (; !is_quote(*p); ++p) {
            if (!*p || *p == '=') return syntax_error(true);
            if (!put_char(name, namesize, &nlen, *p)) return name_too_long();
        }
        ++p;
    } else {
        for (; *p && !is_blank(*p) && *p != '='; ++p) {
            if (is_quote(*p)) return syntax_error(true);
            if (!put_char(name, namesize, &nlen, *p)) return name_too_long();
        }
    }

    while (is_blank(*p) || *p == '=') ++p;

    // Blanks and '=' have been skipped in any number, so A=b, A = b and A b all give the value b.
    if (is_quote(*p)) {
        ++p;
        while (is_blank(*p) || *p == '=') ++p;
        for (;;) {
            if (!*p) return syntax_error(false);
            if (is_quote(*p)) break;
            // A backslash makes the next character literal: "a\"b" in quotes gives a"b. At the end
            // of the text it is an error, since the closing quote is missing too.
            if (*p == '\\' && !*++p) return syntax_error(false);
            if (!put_char(value, valuesize, &vlen, *p++)) return value_too_long();
        }
    } else {
        while (*p && !is_blank(*p)) {
            if (is_quote(*p)) return syntax_error(false);
            if (*p == '\\' && !*++p) break;
            if (!put_char(value, valuesize, &vlen, *p++)) return value_too_long();
        }
    }
    YB_LOG_AS("getword", 9, "Normal end");
    return 1;
}

// Writes len bytes of text, which needs no terminating zero, and a line end. Returns len without
// counting the line end; after -1 a part of the line may already be written.
int yb_setline(const char* text, int len, int fd) {
    if (!text || fd < 0 || len < 0) {
        YB_BADEND(1);
        return -1;
    }
    std::string line(text, static_cast<size_t>(len));
    line.push_back('\n');
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped and repeats
    // an interrupted call.
    while (done < line.size()) {
        ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (done != line.size()) {
        YB_LOG(8, "Error len = %d, nbcars: %d", len, static_cast<int>(done));
        YB_BADEND(1);
        return -1;
    }
    return len;
}
