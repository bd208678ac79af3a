#include "memo_log.h"

#include <QPlainTextEdit>
#include <QScrollBar>

namespace modal::ui {

void MemoLog::AppendLine(std::string_view line) {
    memo_.appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    // The text area follows new lines only while it shows the last one; the log always
    // shows its newest line.
    QScrollBar& scroll_bar = *memo_.verticalScrollBar();
    scroll_bar.setValue(scroll_bar.maximum());
}

}  // namespace modal::ui
