#pragma once

#include <QApplication>

namespace modal::ui {

/// Keeps the toolkit's notes about the missing desktop session (no runtime folder, no window
/// system) off the command line's standard error; real errors still pass.
inline void QuietMessages(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        qt_message_output(type, context, message);
    }
}

class QuietMessageScope {
public:
    QuietMessageScope() : previous_(qInstallMessageHandler(QuietMessages)) {}

    ~QuietMessageScope() { qInstallMessageHandler(previous_); }

    QuietMessageScope(const QuietMessageScope&) = delete;
    QuietMessageScope& operator=(const QuietMessageScope&) = delete;

private:
    QtMessageHandler previous_;
};

/// The application a program without one draws in: off screen, whatever display there is.
class OffscreenApplication {
public:
    OffscreenApplication() : application_(argument_count_, arguments_) {}

private:
    static inline char program_[] = "modal-synth-cli";
    static inline char platform_option_[] = "-platform";
    static inline char platform_[] = "offscreen";
    static inline char* arguments_[] = {program_, platform_option_, platform_, nullptr};
    static inline int argument_count_ = 3;

    QuietMessageScope quiet_;  // outlives the application
    QApplication application_;
};

}  // namespace modal::ui
