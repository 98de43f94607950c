/*
 * Keeps an item's bounds equal to the chart's plot area and gives the layers their shared mapping
 * from axis values to pixels.
 */
#include "charts/plot_area_item.h"

#include <QChart>
#include <QValueAxis>

namespace orvanta {

PlotAreaItem::PlotAreaItem(QChart* chart, qreal z) : QGraphicsItem(chart), chart_(chart) {
    setZValue(z);
    setAcceptedMouseButtons(Qt::NoButton);
}

void PlotAreaItem::relayout() {
    const QRectF plot = chart_->plotArea();
    if (plot != bounds_) {
        // The scene must hear of the change while the old bounds still hold, or its index goes
        // stale.
        prepareGeometryChange();
        bounds_ = plot;
    }
    update();
}

std::optional<PlotAreaItem::AxisMapping> PlotAreaItem::mapAxisX(const QValueAxis* axis) const {
    AxisMapping map{chart_->plotArea(), axis->min(), axis->max(), 0};
    if (map.plot.isEmpty() || !(map.hi > map.lo)) {
        return std::nullopt;
    }
    map.scale = map.plot.width() / (map.hi - map.lo);
    return map;
}

} // namespace orvanta
