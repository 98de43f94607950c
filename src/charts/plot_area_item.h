// An item of a chart's scene that paints inside the plot area and follows it as the chart lays
// itself out again: the layers of bars, lines, bands and the record marker.
#pragma once

#include <QGraphicsItem>
#include <QRectF>

class QChart;

namespace orvanta {

class PlotAreaItem : public QGraphicsItem {
public:
    // After the plot area changed.
    void relayout();
    QRectF boundingRect() const override { return bounds_; }

protected:
    // Drawn at z among the chart's own items; it takes no mouse buttons.
    PlotAreaItem(QChart* chart, qreal z);
    QChart* chart() const { return chart_; }

private:
    QChart* chart_;
    QRectF bounds_;
};

} // namespace orvanta
