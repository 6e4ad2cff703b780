/*
 * Finds photo albums by scanning the files two levels below the PICASA_HOME folder, and turns the
 * photo paths stored in them into native paths with sizes. Two process-wide lists carry the state:
 * the settings, made by picasa_set_root_path or picasa_set_param, and an index of the albums read
 * so far. Listing goes from the root folder to its subfolders to their files, and each album read
 * completely is copied into the index. Looking up an album by name uses that index and lists
 * everything again on a miss. Reading an album's photos needs the settings to exist beforehand.
 */
#include "yb_picasa.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "yb_env.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

// Process-wide, created on first use and kept until the process ends (see the header).
PLIST g_settings = nullptr;
// Filled by picasa_get_album_info and searched by picasa_get_album_path; its elements are copies,
// so it outlives the lists handed to callers.
PLIST g_index = nullptr;

// Album files are read line by line; a line longer than this is passed over (and the reading
// goes on), so one odd line cannot hide the photos after it.
constexpr int kLineSize = 8192;

// The tags are matched as plain text, not parsed as XML, so spacing and attribute order must be
// exactly these. Each opening tag ends where its value begins, which lets the value's start be
// computed as position plus tag length.
constexpr std::string_view kNameTag = "property name=\"name\" type=\"string\" value=\"";
constexpr std::string_view kDescTag = "property name=\"description\" type=\"string\" value=\"";
constexpr std::string_view kValueEnd = "\"/>";
constexpr std::string_view kFileOpen = "<filename>";
constexpr std::string_view kFileClose = "</filename>";

// An open descriptor closed on every path.
struct DirListing {
    sfdesc* d;
    explicit DirListing(sfdesc* p) : d(p) {}
    ~DirListing() {
        if (d) yb_closedir(d);
    }
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;
};

// The conversion works in place on a C string, hence the writable copy with its own terminating
// null.
std::string native(std::string path) {
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    todosdir(buf.data());
    return buf.data();
}

std::string join(const char* dir, const char* name) {
    std::string s = dir;
    // Adds a separator only when one is lacking: "/a" and "/a/" with "b" both give "/a/b", and an
    // empty dir gives "/b".
    if (s.empty() || s.back() != '/') s += '/';
    return s + name;
}

// The value that follows tag in line, up to the first "/> after it; false when the line holds
// no tag or no end.
bool tag_value(std::string_view line, std::string_view tag, std::string* value) {
    size_t at = line.find(tag);
    if (at == std::string_view::npos) return false;
    size_t start = at + tag.size();
    // The end is searched from the value's start, so an earlier "/> on the line is not taken for
    // it. With value="Rome"/> the result is Rome; an empty value is still a success and gives an
    // empty string.
    size_t end = line.find(kValueEnd, start);
    if (end == std::string_view::npos) return false;
    *value = std::string(line.substr(start, end - start));
    return true;
}

// Reads the next line of an album file into buf. 1 for a line, 0 at the end of the file,
// -1 when the C library reports EINVAL (the reading then fails). An over-long line is skipped
// by the line reader, which leaves the descriptor after it; it is told from the end of the
// file by the position.
int next_line(int fd, char* buf) {
    for (;;) {
        // Successful calls do not reset errno, so a stale EINVAL from earlier work would otherwise
        // be taken for a reading failure.
        errno = 0;
        int n = yb_getallline(buf, kLineSize, fd);
        if (errno == EINVAL) return -1;
        if (n >= 0) return 1;
        struct stat st;
        // A negative result means either the end or a skipped line. With a position of 9000 in a
        // file of 12000 bytes the loop goes on; at 12000 it returns 0. A position or size that
        // cannot be obtained also counts as the end, so the loop cannot spin on it.
        off_t pos = lseek(fd, 0, SEEK_CUR);
        if (pos < 0 || fstat(fd, &st) != 0 || pos >= st.st_size) return 0;
        YB_LOG_AS("picasa_read_line", 3, "Line longer than %d bytes passed over", kLineSize - 1);
    }
}

// A user's name and home folder: the password database, else the login environment.
bool current_user(std::string* user, std::string* home) {
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    // The strings in pw point into buf, so they are copied into the results before buf goes away.
    // A failed lookup leaves both results empty for the fallbacks below.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) {
        *user = found->pw_name ? found->pw_name : "";
        *home = found->pw_dir ? found->pw_dir : "";
    }
    if (user->empty()) {
        const char* u = getenv("USER");
        if (!u || !*u) u = getenv("LOGNAME");
        if (u) *user = u;
    }
    // HOME is the folder the user works in, and the one tests point elsewhere.
    const char* h = getenv("HOME");
    if (h && *h) *home = h;
    // Both are required: the name has USER then LOGNAME as fallbacks, while the home folder has
    // only HOME.
    return !user->empty() && !home->empty();
}

// The full native path of a photo from the path stored in its album file, or "" when the line
// is to be passed over. Stored paths use '\' between their components:
//   [C]\folder\photo.jpg  the drive form: the folder from the root of the file system;
//   $My Pictures\x.jpg    the folder form: a settings folder (any other name: the home folder).
std::string photo_path(std::string_view stored) {
    std::string base, rest;
    if (!stored.empty() && stored[0] == '[') {
        // The length is tested first so that positions 2 and 3 exist. The drive letter itself is
        // not checked or used.
        if (stored.size() < 4 || stored[2] != ']' || stored[3] != '\\') {
            YB_LOG_AS("picasa_get_album_file", 3, "Bad drive form %.*s",
                      static_cast<int>(stored.size()), stored.data());
            return "";
        }
        // Position 3 is the backslash after the bracket, so it is kept: [C]\folder\photo.jpg
        // leaves \folder\photo.jpg, and with an empty base the path becomes /folder/photo.jpg.
        rest = stored.substr(3);
    } else {
        if (!stored.empty() && stored[0] == '$') stored.remove_prefix(1);
        size_t sep = stored.find('\\');
        if (sep == std::string_view::npos) return "";
        std::string folder(stored.substr(0, sep));
        // The folder's name is used directly as a settings name. With a home of /home/u and the
        // default settings, $My Pictures\x.jpg looks up "My Pictures", gets /home/u/Pictures and
        // ends as /home/u/Pictures/x.jpg.
        const char* value = yb_list_getlprop(g_settings, folder.c_str());
        if (!value) value = yb_list_getlprop(g_settings, "PICASA_HOME_USER");
        if (!value) {
            YB_LOG_AS("picasa_get_album_file", 3, "Can't find pref PICASA_HOME_USER");
            return "";
        }
        base = value;
        // Taken from the separator on, so that base and rest join without adding a slash.
        rest = stored.substr(sep);
    }
    // Only the stored part is converted here; base comes from the settings and is left as it is
    // until the final conversion.
    for (char& c : rest)
        if (c == '\\') c = '/';
    return native(base + rest);
}

}  // namespace

int picasa_set_root_path(void) {
    YB_LOG(8, "Entering");
    // An existing list is kept as it stands, even one made by picasa_set_param with a few values:
    // the defaults below are added only when there are no settings at all.
    if (g_settings) {
        YB_LOG(8, "Normal end");
        return 1;
    }
    std::string user, home;
    if (!current_user(&user, &home)) {
        YB_LOG(1, "Can't get the user name or home folder");
        YB_BADEND(1);
        return 0;
    }
    PLIST s = yb_list_newlist();
    if (!s) {
        YB_BADEND(1);
        return 0;
    }
    // An empty preference counts as unset and gives the default folder under the home folder.
    const char* pref = getpref("PICASA_HOME");
    std::string picasa_home =
        pref && *pref ? std::string(pref) : home + "/AppData/Local/Google/Picasa2Albums";
    // The names from Desktop to My Music are the folder names that album files store, so
    // photo_path finds them by exact name; renaming one here would send its photos to the home
    // folder.
    const std::pair<const char*, std::string> props[] = {
        {"PICASA_USER", user},
        {"PICASA_HOME_USER", native(home)},
        {"Desktop", native(home + "/Desktop")},
        {"Documents", native(home + "/Documents")},
        {"My Pictures", native(home + "/Pictures")},
        {"My Video", native(home + "/Video")},
        {"My Music", native(home + "/Music")},
        {"PICASA_HOME", native(picasa_home)},
    };
    for (const auto& [name, value] : props) {
        if (!yb_list_addlprop(s, name, value.c_str())) {
            yb_list_del(s);
            YB_BADEND(1);
            return 0;
        }
    }
    // The list is published only once it is complete. A failure above deletes it and leaves
    // g_settings null, so the next call starts afresh instead of taking a partial list for a
    // finished one.
    g_settings = s;
    yb_list_display_with_level(g_settings, "Picasa settings", 0, 7);
    YB_LOG(8, "Normal end");
    return 1;
}

const char* picasa_get_root_path(void) {
    YB_LOG(8, "Entering");
    // The settings are not created here: the result is null until picasa_set_root_path or
    // picasa_set_param has made them.
    if (!g_settings) {
        YB_BADEND(3);
        return nullptr;
    }
    const char* home = yb_list_getlprop(g_settings, "PICASA_HOME");
    YB_LOG(8, "Normal end");
    return home;
}

void picasa_set_param(const char* param) {
    YB_LOG(8, "Entering");
    if (!param) {
        YB_BADEND(3);
        return;
    }
    // Makes an empty list when needed, without the defaults of picasa_set_root_path; to have those
    // as well, call that function first.
    if (!g_settings && !(g_settings = yb_list_newlist())) {
        YB_BADEND(1);
        return;
    }
    std::string_view text = param;
    while (!text.empty()) {
        size_t semi = text.find(';');
        std::string_view pair = text.substr(0, semi);
        // After the last pair there is no semicolon: the rest becomes empty and the loop ends. A
        // trailing semicolon ends it the same way.
        text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
        // Split at the first '=' only: a folder's name may itself hold one.
        size_t eq = pair.find('=');
        // Pairs without a name or a value are passed over, so a setting cannot be emptied this
        // way: "A=1;B=;=2;C=x=y" sets A to 1 and C to x=y, and leaves B alone.
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == pair.size()) continue;
        std::string name(pair.substr(0, eq));
        std::string value(pair.substr(eq + 1));
        YB_LOG(7, "Got pref %s=%s", name.c_str(), value.c_str());
        // A pair that cannot be stored only records the failure line; the pairs after it are still
        // applied.
        if (!yb_list_modlprop(g_settings, name.c_str(), value.c_str())) YB_FAILLINE();
    }
    YB_LOG(8, "Normal end");
}

// Builds text in the NAME=value;NAME=value form that picasa_set_param reads. It carries three
// settings only, not the folders such as Desktop, and fails when one of the three is missing. The
// caller releases the result with yb_free.
char* picasa_get_param(void) {
    YB_LOG(8, "Entering");
    const char* home = g_settings ? yb_list_getlprop(g_settings, "PICASA_HOME") : nullptr;
    const char* user = g_settings ? yb_list_getlprop(g_settings, "PICASA_USER") : nullptr;
    const char* huser = g_settings ? yb_list_getlprop(g_settings, "PICASA_HOME_USER") : nullptr;
    const char* missing = !home    ? "Can't find PICASA_HOME value"
                          : !user  ? "Can't find PICASA_USER value"
                          : !huser ? "Can't find PICASA_HOME_USER value"
                                   : nullptr;
    if (missing) {
        YB_LOG(3, "%s", missing);
        if (g_settings) yb_list_display_with_level(g_settings, "Picasa settings", 0, 3);
        YB_BADEND(3);
        return nullptr;
    }
    // tounixdir rewrites its argument, so it is given a copy, terminating null included, and the
    // stored setting keeps its native form.
    std::vector<char> unix_home(home, home + strlen(home) + 1);
    tounixdir(unix_home.data());
    std::string text = std::string("PICASA_HOME=") + unix_home.data() + ";PICASA_USER=" + user +
                       ";PICASA_HOME_USER=" + huser;
    char* out = yb_mem_copy(text.c_str());
    if (!out) {
        YB_BADEND(1);
        return nullptr;
    }
    YB_LOG(8, "Normal end");
    return out;
}

// Returns a new list with the albums found, which the caller deletes with yb_list_del, as
// picasa_get_album_path does. The index is filled as a side effect.
yb_list* picasa_get_album(void) {
    YB_LOG(8, "Entering");
    if (!picasa_set_root_path()) {
        YB_BADEND(1);
        return nullptr;
    }
    char* home = yb_list_getlprop(g_settings, "PICASA_HOME");
    if (!home) {
        YB_LOG(3, "Can't find PICASA_HOME");
        YB_BADEND(3);
        return nullptr;
    }
    todosdir(home);
    // The holder closes the directory on every return below, including the one taken when no list
    // can be made.
    DirListing dir(yb_opendir(home));
    if (!dir.d) {
        YB_LOG(3, "Can't open directory %s %s", home, strerror(errno));
        YB_BADEND(3);
        return nullptr;
    }
    PLIST result = yb_list_newlist();
    if (!result) {
        YB_BADEND(1);
        return nullptr;
    }
    while (const char* name = yb_readdir(dir.d)) {
        // Without this test the root folder itself and its parent would be scanned as album
        // folders.
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        std::string full = join(home, name);
        // The result is ignored on purpose of the listing: a folder that cannot be opened is
        // logged there and the others are still read.
        if (yb_file_is_dir(full.c_str())) picasa_treat_album_dir(full.c_str(), result);
    }
    if (g_index) yb_list_display_with_level(g_index, "Album index", 0, 7);
    YB_LOG(8, "Normal end");
    return result;
}

int picasa_treat_album_dir(const char* dir, yb_list* list) {
    YB_LOG(8, "Entering");
    if (!dir || !list) {
        YB_BADEND(3);
        return 0;
    }
    DirListing listing(yb_opendir(dir));
    if (!listing.d) {
        YB_LOG(3, "Can't open directory %s %s", dir, strerror(errno));
        YB_BADEND(3);
        return 0;
    }
    while (const char* name = yb_readdir(listing.d)) {
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        std::string full = join(dir, name);
        // Only plain files are read and subfolders are not entered. A file that fails does not
        // change the result, which is 1 once the folder could be opened.
        if (yb_file_is_file(full.c_str())) picasa_get_album_info(full.c_str(), list);
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int picasa_get_album_info(const char* path, yb_list* list) {
    YB_LOG(8, "Entering");
    if (!list || !path) {
        YB_BADEND(3);
        return 0;
    }
    yb_fd fd(nt_fopen(path, YB_GENERIC_READ, YB_FILE_SHARE_READ, 0));
    if (fd.fd < 0) {
        YB_LOG(4, "The file %s doesn't exist", path);
        YB_BADEND(4);
        return 0;
    }
    // The element joins the caller's list before the file is read, so a later failure leaves it
    // there without NB_PHOTO and without a copy in the index.
    PELEM elem = yb_list_addelem(list, nullptr);
    if (!elem || !yb_list_addprop(elem, "FILENAME", path)) {
        YB_BADEND(1);
        return 0;
    }
    std::vector<char> buf(kLineSize);
    unsigned photos = 0;
    for (;;) {
        int r = next_line(fd.fd, buf.data());
        if (r < 0) {
            YB_LOG(3, "Error reading %s", path);
            YB_BADEND(3);
            return 0;
        }
        if (r == 0) break;
        std::string_view line = buf.data();
        std::string value;
        // The branches are exclusive, so a line counts as one kind only. An album without a
        // complete name line gets no DIRNAME and cannot be found by name in the index.
        if (line.find(kNameTag) != std::string_view::npos) {
            if (tag_value(line, kNameTag, &value)) {
                YB_LOG(7, "Got album %s", value.c_str());
                yb_list_addprop(elem, "DIRNAME", value.c_str());
            }
        } else if (line.find(kDescTag) != std::string_view::npos) {
            if (tag_value(line, kDescTag, &value)) {
                YB_LOG(7, "Got description %s", value.c_str());
                yb_list_addprop(elem, "DESCRIPTION", value.c_str());
            }
        } else if (line.find(kFileOpen) != std::string_view::npos) {
            // Counts lines with an opening tag without looking for the photo, so the count can
            // exceed what picasa_get_album_file returns: three lines with one photo gone give 3
            // here and two elements there.
            ++photos;
        }
    }
    std::string count = std::to_string(photos);
    if (!yb_list_addprop(elem, "NB_PHOTO", count.c_str())) {
        YB_BADEND(1);
        return 0;
    }
    if (!g_index && !(g_index = yb_list_newlist())) {
        YB_BADEND(1);
        return 0;
    }
    // The index needs its own copy because the caller may delete its list at once, as
    // picasa_get_album_path does before searching the index again.
    if (!yb_list_copy_elem(g_index, elem)) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

const char* picasa_get_album_path(const char* name) {
    YB_LOG(8, "Entering");
    if (!name) {
        YB_BADEND(3);
        return nullptr;
    }
    PELEM found = g_index ? yb_list_finditem(g_index, nullptr, "DIRNAME", name) : nullptr;
    if (!found) {
        // Not listed yet, or created since the index was filled: list the albums once more.
        PLIST albums = picasa_get_album();
        if (!albums) {
            YB_BADEND(3);
            return nullptr;
        }
        // The listing was made only to fill the index, so its list is dropped and the name is
        // searched once more. A name that does not exist therefore costs a complete scan at each
        // call.
        yb_list_del(albums);
        found = g_index ? yb_list_finditem(g_index, nullptr, "DIRNAME", name) : nullptr;
    }
    if (!found) {
        YB_LOG(4, "Can't find album %s", name);
        if (g_index) yb_list_display_with_level(g_index, "Album index", 0, 4);
        YB_BADEND(4);
        return nullptr;
    }
    const char* file = yb_list_getprop(found, "FILENAME");
    if (!file) {
        YB_LOG(3, "Can't find FILENAME property");
        YB_BADEND(3);
        return nullptr;
    }
    YB_LOG(8, "Normal end");
    return file;
}

int picasa_get_album_file(const char* name, yb_list* list) {
    YB_LOG(8, "Entering");
    if (!list || !name) {
        YB_BADEND(3);
        return 0;
    }
    // Unlike picasa_get_album, this does not make the settings, and it refuses to go on without a
    // PICASA_HOME entry; photo_path below reads the same settings.
    if (!g_settings || !yb_list_getlprop(g_settings, "PICASA_HOME")) {
        YB_LOG(4, "Can't find PICASA_HOME");
        YB_BADEND(4);
        return 0;
    }
    const char* path = picasa_get_album_path(name);
    if (!path) {
        YB_BADEND(3);
        return 0;
    }
    yb_fd fd(nt_fopen(path, YB_GENERIC_READ, YB_FILE_SHARE_READ, 0));
    if (fd.fd < 0) {
        YB_LOG(4, "The file %s doesn't exist", path);
        YB_BADEND(4);
        return 0;
    }
    std::vector<char> buf(kLineSize);
    for (;;) {
        int r = next_line(fd.fd, buf.data());
        if (r < 0) {
            YB_LOG(3, "Error reading %s", path);
            YB_BADEND(3);
            return 0;
        }
        if (r == 0) break;
        std::string_view line = buf.data();
        size_t open = line.find(kFileOpen);
        if (open == std::string_view::npos) continue;
        size_t start = open + kFileOpen.size();
        // Searched after the opening tag, so a closing tag earlier on the line is not matched.
        // Only the first name of a line is read, and a line without a closing tag is passed over.
        size_t close_at = line.find(kFileClose, start);
        if (close_at == std::string_view::npos) continue;
        std::string full = photo_path(line.substr(start, close_at - start));
        if (full.empty()) continue;
        struct stat st;
        memset(&st, 0, sizeof st);
        // A photo that has gone is logged and skipped, so one missing file does not hide the rest
        // of the album. The size recorded below comes from this same call.
        if (NTstat(full.c_str(), &st, 1) != 0) {
            YB_LOG(3, "Error, the file %s doesn't exist", full.c_str());
            continue;
        }
        PELEM elem = yb_list_addelem(list, nullptr);
        std::string size = std::to_string(static_cast<long long>(st.st_size));
        // Running out of memory or failing to store a property stops the reading, and the elements
        // already added stay in the caller's list.
        if (!elem || !yb_list_addprop(elem, "FILENAME", full.c_str()) ||
            !yb_list_addprop(elem, "FILESIZE", size.c_str())) {
            YB_BADEND(1);
            return 0;
        }
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int picasa_album_exist(const char* name) {
    YB_LOG(8, "Entering");
    // A null name gives 0, since the lookup refuses it. An unknown name makes the lookup list the
    // albums again, so this test can be slow and can add to the index.
    int found = picasa_get_album_path(name) != nullptr;
    YB_LOG(8, "Normal end %d", found);
    return found;
}
