#include "charts/band_layer.h"

#include <QChart>
#include <QPainter>

#include <algorithm>

namespace orvanta {

// Above the plot area's background (0), below the shades, the grid and the lines.
BandLayer::BandLayer(QChart* chart, const QValueAxis* axisX)
    : PlotAreaItem(chart, 0.5), axisX_(axisX) {}

void BandLayer::setBands(std::vector<Band> bands) {
    bands_ = std::move(bands);
    relayout();
}

void BandLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const std::optional<AxisMapping> map = mapAxisX(axisX_);
    if (!map) {
        return;
    }
    const QRectF& plot = map->plot;
    const double xLo = map->lo;
    const double xHi = map->hi;
    painter->save();
    painter->setClipRect(plot);
    painter->setPen(Qt::NoPen);
    for (const Band& band : bands_) {
        const double height = plot.height() * band.heightShare;
        const double offset = plot.height() * band.offsetShare;
        const double top = band.atBottom ? plot.bottom() - offset - height : plot.top() + offset;
        painter->setBrush(band.brush);
        // The spans are in time order: those before the view are passed over at once.
        const auto first = std::lower_bound(
            band.spans.begin(), band.spans.end(), xLo,
            [](const std::pair<double, double>& span, double x) { return span.second < x; });
        for (auto it = first; it != band.spans.end() && it->first <= xHi; ++it) {
            const auto& [from, to] = *it;
            const double left = map->x(std::max(from, xLo));
            const double right = map->x(std::min(to, xHi));
            if (right > left - 1) {
                // At least a pixel wide, so a short pass in a long view still shows.
                painter->drawRect(QRectF(left, top, std::max(1.0, right - left), height));
            }
        }
    }
    painter->restore();
}

} // namespace orvanta
