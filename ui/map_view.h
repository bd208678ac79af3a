#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <QImage>
#include <QPoint>
#include <QWidget>

#include "frame_pacer.h"
#include "map_png.h"

QT_FORWARD_DECLARE_CLASS(QRubberBand)

namespace modal::ui {

class DrawnMap;

/// Where the mouse is on a map: a row, and the cell of it under the mouse when there is one.
struct MapHit {
    std::size_t row = 0;
    std::optional<std::size_t> cell;
};

/// The design map's plane as the command line's picture draws it (PaintMap), at the widget's
/// size, filling as rows come. The mouse works as on the sweep's chart: a left drag right and
/// down zooms into the rectangle, any other left drag restores the whole map, a right drag
/// scrolls, a right click asks for the context menu, a hover reads about a cell and a double
/// click picks it. New rows reach the screen in frames (see FramePacer).
class MapView : public QWidget {
    Q_OBJECT

public:
    /// `map` outlives the view.
    MapView(const DrawnMap& map, std::string decimal_separator, QWidget* parent = nullptr);
    ~MapView() override;

    /// The map has new rows: they show with the next frame.
    void MapChanged();

    /// Shows every row now, on screen before it returns.
    void FlushRows();

    /// Whether the work whose rows the view shows keeps every core busy (see FramePacer).
    void SetCoresBusy(bool busy) { pacer_.SetCoresBusy(busy); }

    /// How many rows were over when the frame on screen was drawn.
    std::int64_t RowsShown() const { return rows_shown_; }

    /// The map drawn afresh, with every row that is over, at `size` (none: the widget's).
    QImage RenderPicture(std::optional<QSize> size = std::nullopt) const;

    /// The plane as the view draws it now.
    MapPlane Plane() const;

    /// Whether the view shows the whole map; a zoom or a scroll holds a part until undone.
    bool IsAutoScaled() const { return !held_; }

    /// Undoes a zoom or a scroll.
    void RestoreAutoScale();

    /// What lies under `position`, in the widget's coordinates: nothing outside the plot area
    /// or between the rows.
    std::optional<MapHit> HitAt(QPoint position) const;

    /// What hovering over a row shows.
    void SetToolTipText(std::function<QString(const MapHit&)> text) {
        tool_tip_text_ = std::move(text);
    }

    /// The tool tip for `position`: empty where there is none.
    QString ToolTipAt(QPoint position) const;

signals:
    /// The right button went up over the view without having dragged it.
    void ContextPopup(const QPoint& position);

    /// The left button was double-clicked over a cell.
    void CellDoubleClicked(std::size_t row, std::size_t cell);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    /// Draws the frame into frame_ and puts it on screen with the next paint.
    void ShowFrame();
    QImage Paint(QSize size) const;
    void Hold(const MapRanges& ranges);

    const DrawnMap& map_;
    std::string decimal_separator_;
    std::optional<MapRanges> held_;
    QImage frame_;
    std::int64_t rows_shown_ = 0;
    FramePacer pacer_;
    std::function<QString(const MapHit&)> tool_tip_text_;

    Qt::MouseButton drag_button_ = Qt::NoButton;
    QPoint drag_start_;
    QPoint drag_last_;
    bool dragged_ = false;
    QRubberBand* rubber_band_ = nullptr;  // a child
};

}  // namespace modal::ui
