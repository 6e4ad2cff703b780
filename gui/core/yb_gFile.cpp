#include "yb_gFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "yb_file.h"
#include "yb_log.h"

namespace {

// Searched in this order; entries are compared case-sensitively, so each table lists the
// upper-case forms it accepts.
const char* const kImage[] = {"bmp", "gif", "GIF", "jpg", "JPG", "tif", "fif", "iff", "jpeg",
                              "JPEG", "pcd", "pcx", "png", "psd", "tga", "tiff", "wmf", "wpg"};
const char* const kVideo[] = {"mpg", "MPG", "qt", "avi", "swf", "divx", "fli", "flc", "ogv"};
const char* const kAudio[] = {"mp2", "mp3", "MP3", "au",  "snd", "aif",
                              "wav", "cda", "ra",  "ram", "ogg", "oga"};

// The text after the last '.' of the last component; a dot in a folder name does not count.
// Windows paths reach the GUI too, so '\' separates components as well as '/'.
QString suffix(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')),
                                     path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return QString();
    return path.mid(dot + 1);
}

template <size_t N>
bool in_table(const QString& path, const char* const (&table)[N]) {
    const QString ext = suffix(path);
    for (const char* entry : table)
        if (ext == QLatin1String(entry)) return true;
    return false;
}

}  // namespace

yb_gFile::yb_gFile() {
    YB_LOG_AS("yb_gFile::yb_gFile", 7, "Entering");
    YB_LOG_AS("yb_gFile::yb_gFile", 7, "Exiting");
}

bool yb_gFile::is_image(const QString& path) {
    return in_table(path, kImage);
}

bool yb_gFile::is_video(const QString& path) {
    return in_table(path, kVideo);
}

bool yb_gFile::is_audio(const QString& path) {
    return in_table(path, kAudio);
}

int yb_gFile::filetype(const QString& path) {
    // Asked for every row a view paints: no trace.
    int type = 1;
    if (is_image(path))
        type = 4;
    else if (is_video(path))
        type = 3;
    else if (is_audio(path))
        type = 2;
    return type;
}

int yb_gFile::filetype_utf8(const char* path) {
    if (!path) return 0;
    return filetype(QString::fromUtf8(path));
}

QString yb_gFile::size2string(qint64 bytes) {
    // Called for every file of a listing: no trace.
    constexpr qint64 kKo = 1024, kMo = kKo * 1024, kGo = kMo * 1024;
    char text[64];
    int count = 0;
    const char* unit = nullptr;
    qint64 rest = 0;
    double tenth = 0;
    if (bytes < 0) {
        snprintf(text, sizeof text, "0 Ko");
    } else if (bytes / kGo != 0) {
        // Printed as a 32-bit count, as the size texts always were.
        count = static_cast<int>(bytes / kGo);
        unit = "Go";
        rest = bytes - (bytes / kGo) * kGo;
        tenth = 107374182.4;
    } else if (bytes / kMo != 0) {
        count = static_cast<int>(bytes / kMo);
        unit = "Mo";
        rest = bytes - count * kMo;
        tenth = 104857.6;
    } else {
        const qint64 ko = bytes / kKo;
        // Nothing at all reads 0; a few bytes count as one Ko.
        if (bytes == 0)
            snprintf(text, sizeof text, "0 Ko");
        else if (ko == 0 || ko >= 1000)
            snprintf(text, sizeof text, ko == 0 ? "1 Ko" : "1 Mo");
        else
            snprintf(text, sizeof text, "%d Ko", static_cast<int>(ko));
    }
    if (unit) {
        // The decimal is truncated, never rounded up into the count.
        const int digit = static_cast<int>(static_cast<double>(rest) / tenth);
        if (digit != 0)
            snprintf(text, sizeof text, "%d.%d %s", count, digit, unit);
        else
            snprintf(text, sizeof text, "%d %s", count, unit);
    }
    return QString::fromLatin1(text);
}

int yb_gFile::join_cpnt(const char* dir, const char* name, char* out) {
    if (out) *out = '\0';
    bool ok = dir && name && out && *name;
    if (ok) {
        const std::string_view n(name), d(dir);
        const bool top_root = n == "/" && d.empty();
        if (n == "." || n == ".." || (n.find('/') != n.npos && !top_root)) ok = false;
        if (!d.empty() && d.front() != '/') ok = false;
        // A ".." component anywhere in the folder: "/a/../b", "/..", "/a/..".
        for (size_t at = d.find(".."); ok && at != d.npos; at = d.find("..", at + 1)) {
            const bool starts = at == 0 || d[at - 1] == '/';
            const bool ends = at + 2 == d.size() || d[at + 2] == '/';
            if (starts && ends) ok = false;
        }
    }
    if (!ok || !yb_file_get_fullname(dir, name, out, YB_CPNT_PATH_MAX)) {
        if (out) *out = '\0';
        YB_LOG_AS("yb_gFile::join_cpnt", 3, "Refused component path");
        return 0;
    }
    return 1;
}
