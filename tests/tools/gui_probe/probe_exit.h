// Exit codes of gui_probe's commands: the scene ran as asked, a check or step failed, or the
// command line was wrong (the usage text is printed).
#pragma once

enum { DONE = 0, FAILED = 1, USAGE = 2 };
