#include "info_bar.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPalette>
#include <QTextCursor>
#include <QTextDocument>

namespace modal::ui {
namespace {

/// A pale yellow, the colour desktops give notes that inform rather than alarm.
constexpr QRgb kBackground = qRgb(255, 248, 204);

}  // namespace

InfoBar::InfoBar(QWidget* parent) : QTextEdit(parent) {
    setObjectName("InfoBar");
    setReadOnly(true);
    setAcceptRichText(false);
    // Its text can still be selected with the mouse and copied; the keyboard's way through the
    // window stays that of the form.
    setFocusPolicy(Qt::NoFocus);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, QColor::fromRgb(kBackground));
    setPalette(colours);
    hide();
}

void InfoBar::Clear() {
    lines_.clear();
    clear();
    hide();
    emit LinesChanged();
}

void InfoBar::AddLine(const QString& line) {
    // Plain text: a value from the settings file is never read as markup.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!lines_.isEmpty()) {
        cursor.insertBlock();
    }
    cursor.insertText(line);
    lines_.append(line);
    show();
    emit LinesChanged();
}

int InfoBar::HeightFor(int width, int room) const {
    if (lines_.isEmpty()) {
        return 0;
    }
    const int frame = 2 * frameWidth();
    const int margins = static_cast<int>(std::ceil(2 * document()->documentMargin()));
    // The document wraps at the viewport's width, less the room of a scroll bar it may need.
    QTextDocument measure;
    measure.setDefaultFont(font());
    measure.setDocumentMargin(document()->documentMargin());
    measure.setPlainText(lines_.join('\n'));
    measure.setTextWidth(std::max(1, width - frame));
    const int needed = static_cast<int>(std::ceil(measure.size().height()));
    const int line = QFontMetrics(font()).lineSpacing();
    const int most = kMostRows * line + margins;
    if (std::min(needed, most) + frame <= room) {
        return std::min(needed, most) + frame;
    }
    const int whole_lines = std::max(1, (room - frame - margins) / line);
    return std::min(needed, whole_lines * line + margins) + frame;
}

}  // namespace modal::ui
