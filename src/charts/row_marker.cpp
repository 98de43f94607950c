/*
 * Paints a vertical line across the plot at the marked row, using the axis mapping at each paint,
 * so the line follows zooming without being set again.
 */
#include "charts/row_marker.h"

#include <QChart>
#include <QPainter>

namespace orvanta {

namespace {

constexpr qreal kMarkerPx = 2.0;

} // namespace

// Over the bars and lines it marks, under the legend.
RowMarker::RowMarker(QChart* chart, QValueAxis* axisX) : PlotAreaItem(chart, 4.5), axisX_(axisX) {}

void RowMarker::setRow(int row) {
    if (row != row_) {
        row_ = row;
        update();
    }
}

void RowMarker::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const std::optional<AxisMapping> map = mapAxisX(axisX_);
    // Row 0 stands for no mark, and a row outside the axis range is left undrawn.
    if (row_ < 1 || !map || row_ < map->lo || row_ > map->hi) {
        return;
    }
    const QRectF& plot = map->plot;
    const double x = map->x(row_);
    QPen pen(kColour, kMarkerPx);
    // Keeps the width in device pixels whatever the painter's transform.
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    painter->save();
    painter->setClipRect(plot);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(pen);
    painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    painter->restore();
}

} // namespace orvanta
