// Spans of time shaded across the analysis chart's plot, behind its lines: the satellite's
// eclipses, and the station's predicted passes marked along the time axis.
#pragma once

#include "charts/plot_area_item.h"

#include <QBrush>

#include <utility>
#include <vector>

class QChart;
class QValueAxis;

namespace orvanta {

class BandLayer : public PlotAreaItem {
public:
    // From and to in the time axis's values, UTC milliseconds; in time order, apart.
    using Spans = std::vector<std::pair<double, double>>;

    struct Band {
        QBrush brush;
        // The share of the plot's height, from its top; 1 fills it.
        double heightShare = 1;
        // Along the bottom instead of from the top.
        bool atBottom = false;
        Spans spans;
        // Its distance from that edge, as a share of the plot's height.
        double offsetShare = 0;
    };

    BandLayer(QChart* chart, const QValueAxis* axisX);

    void setBands(std::vector<Band> bands);
    const std::vector<Band>& bands() const { return bands_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    const QValueAxis* axisX_;
    std::vector<Band> bands_;
};

} // namespace orvanta
