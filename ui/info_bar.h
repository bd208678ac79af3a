#pragma once

#include <QStringList>
#include <QTextEdit>

namespace modal::ui {

/// A few sentences beside the log that explain what the log, by its rules, does not say: the
/// settings a command read differently from how they were written, how a sweep ended. It asks
/// nothing and blocks nothing; it shows from the moment a command gives it a line until the
/// next command starts, and takes no room while it is empty.
class InfoBar : public QTextEdit {
    Q_OBJECT

public:
    /// The most lines it shows at once; more scroll.
    static constexpr int kMostRows = 4;

    explicit InfoBar(QWidget* parent = nullptr);

    /// Empties it and hides it: a new command starts.
    void Clear();

    /// Adds a line at the end and shows it.
    void AddLine(const QString& line);

    const QStringList& Lines() const { return lines_; }

    /// The height it needs at `width` to show its lines, up to kMostRows of them and no more
    /// than `room`; 0 when empty. Short of room it shows whole lines, at least one, and scrolls
    /// the rest, since a line cut through its middle reads as garbage.
    int HeightFor(int width, int room) const;

signals:
    /// Its lines changed, and with them the room it needs.
    void LinesChanged();

private:
    QStringList lines_;
};

}  // namespace modal::ui
