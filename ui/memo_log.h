#pragma once

#include <QtGlobal>

#include "engine/settings/message_log.h"

QT_FORWARD_DECLARE_CLASS(QPlainTextEdit)

namespace modal::ui {

/// The message log on the window's text area: each line is appended, and the area scrolls to
/// show it.
class MemoLog : public MessageLog {
public:
    explicit MemoLog(QPlainTextEdit& memo) : memo_(memo) {}

    void AppendLine(std::string_view line) override;

private:
    QPlainTextEdit& memo_;
};

}  // namespace modal::ui
