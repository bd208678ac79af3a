#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QTimer>
#include <QWidget>

#include "engine/map/map_axis.h"

QT_FORWARD_DECLARE_CLASS(QAction)
QT_FORWARD_DECLARE_CLASS(QLabel)
QT_FORWARD_DECLARE_CLASS(QMenu)

namespace modal::ui {

class DrawnMap;
class MapComputation;
class MapView;
struct MapHit;

/// A window of its own with the design map over `axis`: each row the sweep of alfa that `map`
/// runs under the row's value of the axis' key, computed on the engine's workers and drawn as
/// the rows end, the window answering the mouse meanwhile. Hovering a cell reads its values, a
/// double click opens the step response at its alfa under the row's value, the map copies to
/// the clipboard, and closing the window stops the map. Deletes itself when closed.
class MapWindow : public QWidget {
    Q_OBJECT

public:
    /// Starts the map at once: the rows read `settings_path`, and the numbers typed and shown
    /// use `decimal_separator`. `parent` keeps the window and the response windows it opens:
    /// they go when it does, and do not keep the program running.
    MapWindow(const std::filesystem::path& settings_path, MapAxis axis,
              std::string decimal_separator, QWidget* parent);
    ~MapWindow() override;

    MapView& View() const { return *view_; }

    const DrawnMap& Map() const { return *map_; }

    /// Whether the map is over and every row it ran is on screen.
    bool Filled() const { return filled_; }

    /// The line under the map: how far it has got, how it ended, what the settings file let
    /// pass.
    QString StatusText() const;

    /// The tool tip over `hit`.
    QString ToolTip(const MapHit& hit) const;

signals:
    /// The map is over and every row it ran shows.
    void MapFilled();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    /// Takes the rows that ended since the last call.
    void TakeRows();
    void UpdateCaption();
    void UpdateStatus();
    void OpenResponse(std::size_t row, std::size_t cell);
    void ContextPopup(const QPoint& position);
    void Copy(const QImage& picture);

    std::filesystem::path settings_path_;
    std::string decimal_separator_;
    std::unique_ptr<DrawnMap> map_;
    MapView* view_;
    QLabel* status_;
    QMenu* menu_;
    QAction* copy_map_;
    QAction* copy_window_;
    QAction* reset_zoom_;
    QStringList warnings_;
    QString error_;
    bool filled_ = false;
    // Takes the rows on the window's thread while the map runs: polled rather than posted, so
    // that no event crosses from the map's thread to the window.
    QTimer poll_;
    std::unique_ptr<MapComputation> computation_;  // last: stopped first
};

}  // namespace modal::ui
