#include "charts/plot_area_item.h"

#include <QChart>

namespace orvanta {

PlotAreaItem::PlotAreaItem(QChart* chart, qreal z) : QGraphicsItem(chart), chart_(chart) {
    setZValue(z);
    setAcceptedMouseButtons(Qt::NoButton);
}

void PlotAreaItem::relayout() {
    const QRectF plot = chart_->plotArea();
    if (plot != bounds_) {
        prepareGeometryChange();
        bounds_ = plot;
    }
    update();
}

} // namespace orvanta
