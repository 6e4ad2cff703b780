// File classes and size texts of the GUI: whether a path names an image, a video, an audio file
// or something else (by its suffix alone, the file need not exist), the short size text shown
// for a byte count, and the one way the models and browsers join a component's folder and name
// into a local path. Every operation is static; nothing creates a yb_gFile.
#pragma once
#include <QString>
#include <QtGlobal>

// The size of the buffer that join_cpnt fills.
inline constexpr int YB_CPNT_PATH_MAX = 2048;

class yb_gFile {
public:
    yb_gFile();

    // True when the path's suffix (after the last '.' of its last component, '/' and '\'
    // both separating components) is in the image, video or audio table; case-sensitive.
    static bool is_image(const QString& path);
    static bool is_video(const QString& path);
    static bool is_audio(const QString& path);
    // 4 image, 3 video, 2 audio, 1 anything else.
    static int filetype(const QString& path);
    // The same from UTF-8 text; 0 for a null pointer.
    static int filetype_utf8(const char* path);
    // The size text: "1 Ko" below 1 KiB, "<k> Ko" up to 999 KiB, "1 Mo" from 1000 KiB, then
    // "<m> Mo" or "<g> Go" with one truncated decimal written "%d.%2d" ("1. 2 Go"). A negative
    // count gives "0 Ko".
    static QString size2string(qint64 bytes);

    // dir and name joined into out (YB_CPNT_PATH_MAX bytes) by yb_file_get_fullname. The names
    // come from remote lists and the result is probed on this machine, so it refuses (0, out
    // empty, traced "Refused component path") an empty name, "." or "..", a name holding '/'
    // (except the name "/" under an empty folder, the top-level row), a folder that is neither
    // empty nor absolute or that has a ".." component, and a result that does not fit. 1 when
    // joined.
    static int join_cpnt(const char* dir, const char* name, char* out);
};
