#include "frame_pacer.h"

#include <algorithm>
#include <utility>

namespace modal::ui {
namespace {

using namespace std::chrono_literals;

/// About one frame at 60 Hz.
constexpr std::chrono::milliseconds kFrameInterval = 16ms;

/// After a frame, the next waits at least this many times what the frame cost.
constexpr int kFrameRestFactor = 5;

/// While the cores are busy with the work the chart shows, ten frames a second: still live, and
/// a small share of the cores for the window and the display server, whose own cost the window
/// cannot measure.
constexpr std::chrono::milliseconds kBusyFrameInterval = 100ms;

}  // namespace

FramePacer::FramePacer(std::function<void()> show_frame) : interval_(kFrameInterval) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, std::move(show_frame));
}

void FramePacer::SetInterval(std::chrono::milliseconds interval) {
    interval_ = interval;
}

void FramePacer::Schedule() {
    if (timer_.isActive()) {
        return;
    }
    // A frame costs more than its painting: the axes are laid out anew, the labels shaped, the
    // picture handed to the X server, which on a busy machine takes its time. All the window's
    // work since the last frame counts, and after dear frames the next waits so much longer
    // that the window takes at most a sixth of the time.
    std::chrono::milliseconds wait = 0ms;
    if (since_frame_.isValid()) {
        auto interval = interval_;
        if (interval > 0ms) {
            interval = std::max(interval, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              kFrameRestFactor * frame_cost_));
            if (cores_busy_) {
                interval = std::max(interval, kBusyFrameInterval);
            }
        }
        wait = std::max(0ms, interval - std::chrono::milliseconds(since_frame_.elapsed()));
    }
    timer_.start(wait);
}

bool FramePacer::FrameDue() const {
    return timer_.isActive() && timer_.remainingTime() == 0;
}

void FramePacer::CountWindowWork(std::chrono::nanoseconds work) {
    window_work_ += work;
}

FramePacer::Frame FramePacer::StartFrame() {
    timer_.stop();
    since_frame_.restart();
    frame_cost_ = window_work_;
    window_work_ = 0ns;
    return Frame(*this);
}

FramePacer::Frame::~Frame() {
    pacer_.window_work_ += std::chrono::nanoseconds(pacer_.since_frame_.nsecsElapsed());
}

}  // namespace modal::ui
