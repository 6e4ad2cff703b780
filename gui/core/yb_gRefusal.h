// The refusal of a graphical program at its start (who may run the windows, or no installation
// where it looked), shown to the person who started it: from a desktop menu nobody reads the
// error stream, so when a display is there the same words come in a message box before the
// program ends.
#pragma once
#include <functional>

// Whether a display is there for the windows (a Qt platform named, an X or Wayland display).
bool yb_gHasDisplay();

// Shows text in a modal message box "refusal" (its button "refusal_ok") titled with program
// when a display is there, and returns once the user closed it; without a display it returns
// at once. The box runs in a child process, so a display that cannot be opened ends only that
// child. on_shown runs in the child once its application object exists (the drive hook).
void yb_gShowRefusal(int argc, char** argv, const char* program, const char* text,
                     const std::function<void()>& on_shown = {});
