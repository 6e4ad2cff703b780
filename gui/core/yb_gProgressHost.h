// The owner of a worker that reports to the user: a status message, the progress of a long
// task, and its end. Pages take on this role.
#pragma once

class QString;

class yb_gProgressHost {
public:
    virtual void message(const QString& text) = 0;
    virtual void display_progress(int min, int max, int value) = 0;
    virtual void display_progress_hide() = 0;

protected:
    ~yb_gProgressHost() = default;
};
