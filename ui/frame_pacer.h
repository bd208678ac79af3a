#pragma once

#include <chrono>
#include <functional>

#include <QElapsedTimer>
#include <QTimer>

namespace modal::ui {

/// When a chart's new points reach the screen: the first change after a pause at once, later
/// ones with the next frame, and frames spaced so that the window's work (frames and the
/// events handled between them) takes a bounded share of the time whatever a frame costs.
class FramePacer {
public:
    /// `show_frame` is called when a frame asked for falls due.
    explicit FramePacer(std::function<void()> show_frame);

    /// The shortest time between two frames; nothing shows every change at once.
    void SetInterval(std::chrono::milliseconds interval);

    /// Asks for a frame, unless one is asked for already.
    void Schedule();

    /// Whether the frame asked for is due now.
    bool FrameDue() const;

    /// Counts time the window spent handling its events toward the cost of the next frame.
    void CountWindowWork(std::chrono::nanoseconds work);

    /// Whether whoever adds the points keeps every core busy: frames are then spaced wider,
    /// since drawing them, and the display server showing them, takes time from that work.
    void SetCoresBusy(bool busy) { cores_busy_ = busy; }

    /// One frame, from its start to the end of its scope: its own cost counts as well.
    class Frame {
    public:
        ~Frame();
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

    private:
        friend class FramePacer;

        explicit Frame(FramePacer& pacer) : pacer_(pacer) {}

        FramePacer& pacer_;
    };

    /// Starts a frame now, whether or not one was due: the one asked for is no longer needed.
    [[nodiscard]] Frame StartFrame();

private:
    std::chrono::milliseconds interval_;
    QElapsedTimer since_frame_;
    QTimer timer_;
    std::chrono::nanoseconds window_work_{0};  // handling events and frames since the last
    std::chrono::nanoseconds frame_cost_{0};   // the same up to the last frame
    bool cores_busy_ = false;
};

}  // namespace modal::ui
