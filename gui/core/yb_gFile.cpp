#include "yb_gFile.h"

#include <QCoreApplication>

#include <algorithm>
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
    YB_LOG_AS("yb_gFile::filetype", 7, "Entering");
    int type = 1;
    if (is_image(path))
        type = 4;
    else if (is_video(path))
        type = 3;
    else if (is_audio(path))
        type = 2;
    YB_LOG_AS("yb_gFile::filetype", 7, "Exiting");
    return type;
}

int yb_gFile::filetype_utf8(const char* path) {
    if (!path) return 0;
    return filetype(QString::fromUtf8(path));
}

QString yb_gFile::unit(int power) {
    // English words as the sources write them; the French translation gives "Ko", "Mo", "Go".
    static const char* const kUnits[] = {QT_TRANSLATE_NOOP("yb_gFile", "KB"),
                                         QT_TRANSLATE_NOOP("yb_gFile", "MB"),
                                         QT_TRANSLATE_NOOP("yb_gFile", "GB")};
    const int i = std::clamp(power, 1, 3) - 1;
    return QCoreApplication::translate("yb_gFile", kUnits[i]);
}

QString yb_gFile::size2string(qint64 bytes) {
    YB_LOG_AS("yb_gFile::size2string", 7, "Entering");
    constexpr qint64 kKo = 1024, kMo = kKo * 1024, kGo = kMo * 1024;
    int count = 0;
    int power = 1;
    qint64 rest = 0;
    double tenth = 0;
    if (bytes < 0) {
        // Nothing to show: read as 0.
    } else if (bytes / kGo != 0) {
        // Printed as a 32-bit count, as the size texts always were.
        count = static_cast<int>(bytes / kGo);
        power = 3;
        rest = bytes - (bytes / kGo) * kGo;
        tenth = 107374182.4;
    } else if (bytes / kMo != 0) {
        count = static_cast<int>(bytes / kMo);
        power = 2;
        rest = bytes - count * kMo;
        tenth = 104857.6;
    } else {
        const qint64 ko = bytes / kKo;
        // Nothing at all reads 0; a few bytes count as one kilobyte, 1000 and more as one
        // megabyte.
        if (bytes == 0) {
            count = 0;
        } else if (ko == 0 || ko >= 1000) {
            count = 1;
            if (ko != 0) power = 2;
        } else {
            count = static_cast<int>(ko);
        }
    }
    // The decimal is truncated, never rounded up into the count.
    const int digit = tenth > 0 ? static_cast<int>(static_cast<double>(rest) / tenth) : 0;
    QString text =
        digit != 0 ? QStringLiteral("%1.%2").arg(count).arg(digit) : QString::number(count);
    text += QLatin1Char(' ') + unit(power);
    YB_LOG_AS("yb_gFile::size2string", 7, "Exiting");
    return text;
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
