// An item of a chart's scene that paints inside the plot area and follows it as the chart lays
// itself out again: the layers of bars, lines, bands and the record marker.
#pragma once

#include <QGraphicsItem>
#include <QRectF>

#include <optional>

class QChart;
class QValueAxis;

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

    // The horizontal axis (time, or the record number) mapped onto the plot area, as every
    // layer paints it.
    struct AxisMapping {
        QRectF plot;
        double lo = 0;
        double hi = 0;
        double scale = 0;
        double x(double value) const { return plot.left() + (value - lo) * scale; }
    };
    // Empty while the plot or the axis spans nothing.
    std::optional<AxisMapping> mapAxisX(const QValueAxis* axis) const;

private:
    QChart* chart_;
    QRectF bounds_;
};

} // namespace orvanta
