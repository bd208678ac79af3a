/*
 * Keeps a painted picture of the map in frame_ and turns mouse positions back into alfa, values,
 * rows and cells. New rows reach the pacer through MapChanged; its callback, ShowFrame, repaints
 * frame_, and paintEvent copies that to the screen. Zooming and scrolling store ranges in held_,
 * which both Paint and Plane read, so the picture and the hit tests agree. A press records the
 * drag's state, moves update it, and the matching release decides whether the gesture zooms,
 * restores or opens the menu.
 */
#include "map_view.h"

#include <algorithm>
#include <span>
#include <utility>

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>

#include "chart_navigation.h"
#include "drawn_map.h"

namespace modal::ui {

MapView::MapView(const DrawnMap& map, std::string decimal_separator, QWidget* parent)
    : QWidget(parent),
      map_(map),
      decimal_separator_(std::move(decimal_separator)),
      pacer_([this] { ShowFrame(); }) {
    setMouseTracking(true);
    // The frame covers the whole widget: nothing beneath it needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

MapView::~MapView() = default;

void MapView::MapChanged() {
    pacer_.Schedule();
}

void MapView::FlushRows() {
    // ShowFrame only queues a paint through update(); repaint() then paints at once, so the rows
    // are visible on return.
    ShowFrame();
    repaint();
}

QImage MapView::Paint(QSize size) const {
    // A QImage with a zero side is null and cannot be painted on, hence at least one pixel each
    // way.
    QImage picture(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    MapPictureOptions options;
    options.marks = map_.Marks();
    options.ranges = held_;
    // The colours keep the whole map's scale, whatever part of it shows.
    options.e_range = map_.ERange();
    options.decimal_separator = decimal_separator_;
    std::string failure;
    PaintMap(picture, map_.Source(), options, failure);
    return picture;
}

void MapView::ShowFrame() {
    // Lives until the function returns, so it spans the whole drawing of the frame.
    const FramePacer::Frame frame = pacer_.StartFrame();
    frame_ = Paint(size());
    rows_shown_ = map_.RowsDone();
    update();
}

QImage MapView::RenderPicture(std::optional<QSize> picture_size) const {
    return Paint(picture_size.value_or(size()));
}

MapPlane MapView::Plane() const {
    // Must use the same size, marks and ranges as Paint; otherwise the cell found under the mouse
    // would differ from the one drawn there.
    return {MapPlotArea(size(), map_.Marks() != nullptr), held_.value_or(WholeMap(map_.Source()))};
}

void MapView::Hold(const MapRanges& ranges) {
    held_ = ranges;
    ShowFrame();
}

void MapView::RestoreAutoScale() {
    held_.reset();
    ShowFrame();
}

std::optional<MapHit> MapView::HitAt(QPoint position) const {
    const MapPlane plane = Plane();
    // The pixel's centre, as its colour was chosen.
    const QPointF centre = QPointF(position) + QPointF(0.5, 0.5);
    if (!plane.plot.contains(centre)) {
        return std::nullopt;
    }
    const ModalMapSource source = map_.Source();
    const std::optional<std::size_t> row = MapRowAt(source, plane.ValueAt(centre.y()));
    if (!row) {
        return std::nullopt;
    }
    MapHit hit{*row, std::nullopt};
    // A row with no results yet still counts as a hit, just without a cell, so a tool tip can
    // speak about it.
    if (const MapWindowRow* kept = map_.Row(*row)) {
        hit.cell = MapCellAt(kept->cells, plane.AlfaAt(centre.x()), MapCellWidth(source));
    }
    return hit;
}

QString MapView::ToolTipAt(QPoint position) const {
    // Calling an empty std::function throws, so a view without a text source answers with an empty
    // string.
    if (!tool_tip_text_) {
        return {};
    }
    const std::optional<MapHit> hit = HitAt(position);
    return hit ? tool_tip_text_(*hit) : QString();
}

bool MapView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        AnswerToolTip(*help, ToolTipAt(help->pos()), this);
        return true;
    }
    return QWidget::event(event);
}

void MapView::paintEvent(QPaintEvent* /*event*/) {
    // After a resize the stored frame no longer fits, so it is redrawn here, outside the pacer.
    // Several resizes before one paint cost a single drawing.
    if (frame_.size() != size()) {
        frame_ = Paint(size());
        rows_shown_ = map_.RowsDone();
    }
    QPainter painter(this);
    painter.drawImage(0, 0, frame_);
}

void MapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void MapView::mousePressEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    // One button owns a drag until it is released; pressing another meanwhile changes nothing.
    if (drag_button_ != Qt::NoButton || (button != Qt::LeftButton && button != Qt::RightButton)) {
        return;
    }
    drag_button_ = button;
    drag_start_ = event->position().toPoint();
    drag_last_ = drag_start_;
    dragged_ = false;
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint now = event->position().toPoint();
    if (drag_button_ == Qt::LeftButton) {
        if (IsZoomDrag(now - drag_start_)) {
            if (rubber_band_ == nullptr) {
                rubber_band_ = new QRubberBand(QRubberBand::Rectangle, this);
            }
            rubber_band_->setGeometry(QRect(drag_start_, now));
            rubber_band_->show();
        } else if (rubber_band_ != nullptr) {
            rubber_band_->hide();
        }
    } else if (drag_button_ == Qt::RightButton) {
        // Small jitter still counts as a click. drag_last_ stays at the start until then, so the
        // first scroll step includes the distance held back.
        if (!dragged_ && (now - drag_start_).manhattanLength() <= kClickSlop) {
            return;
        }
        dragged_ = true;
        // The map follows the pointer: the ranges move the other way.
        const MapPlane plane = Plane();
        // Both ends are read from one plane, before Hold changes it. With alfa 0 to 1 over 500
        // pixels, moving from x to x + 50 gives -0.1: the range becomes -0.1 to 0.9 and the
        // grabbed point stays under the pointer.
        const double across = plane.AlfaAt(drag_last_.x()) - plane.AlfaAt(now.x());
        const double up = plane.ValueAt(drag_last_.y()) - plane.ValueAt(now.y());
        const MapRanges& shown = plane.ranges;
        Hold({shown.alfa_from + across, shown.alfa_to + across, shown.value_from + up,
              shown.value_to + up});
        drag_last_ = now;
    }
}

void MapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != drag_button_) {
        return;
    }
    drag_button_ = Qt::NoButton;
    const QPoint now = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (rubber_band_ != nullptr) {
            rubber_band_->hide();
        }
        const QPoint delta = now - drag_start_;
        if (IsZoomDrag(delta)) {
            const MapPlane plane = Plane();
            // Pixels grow downwards and values upwards, so the release point, lower on screen,
            // gives the smallest value and the start the largest.
            Hold({plane.AlfaAt(drag_start_.x()), plane.AlfaAt(now.x()), plane.ValueAt(now.y()),
                  plane.ValueAt(drag_start_.y())});
        } else if (IsRestoreDrag(delta)) {
            RestoreAutoScale();
        }
        return;
    }
    if (!dragged_) {
        emit ContextPopup(now);
    }
}

void MapView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press as this event instead of a press, so no drag begins and the
    // release that follows is ignored.
    if (event->button() != Qt::LeftButton || drag_button_ != Qt::NoButton) {
        return;
    }
    const std::optional<MapHit> hit = HitAt(event->position().toPoint());
    if (hit && hit->cell) {
        emit CellDoubleClicked(hit->row, *hit->cell);
    }
}

void MapView::contextMenuEvent(QContextMenuEvent* event) {
    // The mouse opens the menu when the right button goes up; the keyboard's menu key opens it
    // in the middle of the map.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // Only the keyboard's request is passed on; emitting for the mouse as well would ask for
        // the menu twice.
        emit ContextPopup(rect().center());
    }
    event->accept();
}

}  // namespace modal::ui
