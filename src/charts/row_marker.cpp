#include "charts/row_marker.h"

#include <QChart>
#include <QPainter>
#include <QValueAxis>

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
    const QRectF plot = chart()->plotArea();
    const double lo = axisX_->min();
    const double hi = axisX_->max();
    if (row_ < 1 || plot.isEmpty() || hi <= lo || row_ < lo || row_ > hi) {
        return;
    }
    const double x = plot.left() + (row_ - lo) * plot.width() / (hi - lo);
    QPen pen(kColour, kMarkerPx);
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
