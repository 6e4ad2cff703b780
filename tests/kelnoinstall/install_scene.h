// The machine that the main program's test programs run on (made by their main).
#pragma once
#include <string>

// Host 501 with a host key file; groups 7 ("Family") and 9 ("Work", DEFAULT), group 9's daemon
// cached as host 3007 at 127.0.0.1:4439, group 7's as host 3008 at gd7.example:4440; the main
// daemon, host 900, at 127.0.0.1:4438.
void install_scene_make(const std::string& app);
// The temporary application folder.
const std::string& install_scene_dir();
// The log so far.
std::string install_scene_log();
