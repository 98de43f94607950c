// The lines of the analysis chart, painted straight from the thinned points with one polyline
// call per line. A QLineSeries lays itself out again, stroke outline and all, whenever its
// points or either axis's range change, which at a mission's scale took longer than the
// painting; here a new range costs a repaint and nothing more.
#pragma once

#include "charts/plot_area_item.h"

#include <QList>
#include <QPen>
#include <QPointF>
#include <QPolygonF>

#include <vector>

class QChart;
class QValueAxis;

namespace orvanta {

class LineLayer : public PlotAreaItem {
public:
    struct Trace {
        QPen pen;
        const QValueAxis* axisY = nullptr;
        // Unbroken lines in axis values; a line of one point is painted as a dot.
        std::vector<QList<QPointF>> lines;
    };

    LineLayer(QChart* chart, const QValueAxis* axisX);

    void setTraces(std::vector<Trace> traces);
    const std::vector<Trace>& traces() const { return traces_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    const QValueAxis* axisX_;
    std::vector<Trace> traces_;
    QPolygonF mapped_;
};

} // namespace orvanta
