// The bars of a chart: one impulse per row and series, from zero to the value, drawn with a
// cosmetic flat-capped pen as wide as a bar. It paints straight from the values on every draw,
// with one drawLines call per series, so that a rebuild at 10000 rows costs no path, no
// stroke outline and no per-point items, which is where a QLineSeries of impulses spends its
// time.
#pragma once

#include "charts/plot_area_item.h"

#include <QLineF>
#include <QPen>

#include <vector>

class QChart;
class QTransform;
class QValueAxis;

namespace orvanta {

// Where rows crowd, dozens of bars fall on one pixel column. Of each run of consecutive bars
// in one device column pointing the same way from their common zero, keeps only the longest:
// drawn with a solid cosmetic pen at most one pixel wide, without antialiasing, in an opaque
// colour, the others add no pixel. Bars are lines from (x, zero) to (x, end); device maps
// them to the paint device. Under a rotation or shear every bar is kept.
void KeepLongestPerColumn(std::vector<QLineF>& bars, const QTransform& device);

class BarLayer : public PlotAreaItem {
public:
    struct Series {
        QPen pen;
        // Where the bar of row r stands on the category axis: r + offset.
        double offset = 0.0;
        const std::vector<double>* values = nullptr;
    };

    BarLayer(QChart* chart, QValueAxis* axisX, QValueAxis* axisY);

    // The values must outlive the layer's use of them; an empty list draws nothing.
    void setSeries(std::vector<Series> series);
    const std::vector<Series>& series() const { return series_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QValueAxis* axisX_;
    QValueAxis* axisY_;
    std::vector<Series> series_;
    std::vector<QLineF> lines_;
};

} // namespace orvanta
