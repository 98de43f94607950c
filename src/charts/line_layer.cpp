/*
 * Paints stored traces by mapping their axis values to pixels on every paint, so a changed axis
 * range needs no new points. The horizontal mapping is shared by all traces, while each trace is
 * scaled by its own value axis. The axes are only pointed to, so they must outlive their use here.
 */
#include "charts/line_layer.h"

#include <QChart>
#include <QPainter>
#include <QValueAxis>

namespace orvanta {

// Above the grid, below the axes' labels and the legend, where the chart's series go.
LineLayer::LineLayer(QChart* chart, const QValueAxis* axisX)
    : PlotAreaItem(chart, 4), axisX_(axisX) {}

void LineLayer::setTraces(std::vector<Trace> traces) {
    traces_ = std::move(traces);
    relayout();
}

void LineLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const std::optional<AxisMapping> map = mapAxisX(axisX_);
    if (!map) {
        return;
    }
    const QRectF& plot = map->plot;
    painter->save();
    // Points outside the axis ranges map to positions beyond the plot; the clip cuts their lines
    // at its edge.
    painter->setClipRect(plot);
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (const Trace& trace : traces_) {
        const double yLo = trace.axisY->min();
        const double yHi = trace.axisY->max();
        // Written as a negation so that a NaN limit is skipped too, before the division.
        if (!(yHi > yLo)) {
            continue;
        }
        const double sy = plot.height() / (yHi - yLo);
        painter->setPen(trace.pen);
        for (const QList<QPointF>& line : trace.lines) {
            mapped_.resize(line.size());
            for (qsizetype i = 0; i < line.size(); ++i) {
                mapped_[i] = QPointF(map->x(line[i].x()), plot.bottom() - (line[i].y() - yLo) * sy);
            }
            // A polyline of a single point would draw nothing.
            if (mapped_.size() == 1) {
                painter->drawPoint(mapped_[0]);
            } else {
                painter->drawPolyline(mapped_);
            }
        }
    }
    painter->restore();
}

} // namespace orvanta
