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
    // The unit word of the window's language for 1024 to the power 1, 2 or 3: "KB", "MB",
    // "GB" in English, "Ko", "Mo", "Go" in French (a power outside 1-3 is taken as the nearest).
    static QString unit(int power);
    // The size text, its unit from unit(): "1 KB" below 1 KiB, "<k> KB" up to 999 KiB, "1 MB"
    // from 1000 KiB, then "<m> MB" or "<g> GB" with one truncated decimal ("1.2 GB"). A
    // negative count gives "0 KB".
    static QString size2string(qint64 bytes);

    // dir and name joined into out (YB_CPNT_PATH_MAX bytes) by yb_file_get_fullname. The names
    // come from remote lists and the result is probed on this machine, so it refuses (0, out
    // empty, traced "Refused component path") an empty name, "." or "..", a name holding '/'
    // (except the name "/" under an empty folder, the top-level row), a folder that is neither
    // empty nor absolute or that has a ".." component, and a result that does not fit. 1 when
    // joined.
    static int join_cpnt(const char* dir, const char* name, char* out);
};
