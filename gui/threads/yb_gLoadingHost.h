// The owner of a busy-animation worker: it is handed each frame, in its own thread.
#pragma once
#include <QImage>

class yb_gLoadingHost {
public:
    virtual void update_loading_image(const QImage& image) = 0;

protected:
    ~yb_gLoadingHost() = default;
};
