#include "charts/bar_layer.h"

#include <QChart>
#include <QPainter>
#include <QTransform>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace orvanta {

void KeepLongestPerColumn(std::vector<QLineF>& bars, const QTransform& device) {
    if (device.type() > QTransform::TxScale) {
        return;
    }
    // Qt's thin pen puts a vertical line in column floor(x) and fills the rows between its
    // ends, half a pixel longer at the start when the line before went the other way. Bars of
    // one run share column, start and way, so the longest covers the others; and as a run ends
    // where the way or column changes, or at a bar of no length (drawn as a point), each kept
    // bar follows a line of the same way as before.
    std::size_t kept = 0;
    bool open = false;
    double column = 0.0;
    bool up = false;
    double reach = 0.0;
    QLineF longest;
    const auto close = [&] {
        if (open) {
            bars[kept++] = longest;
            open = false;
        }
    };
    for (const QLineF& bar : bars) {
        const QPointF from = device.map(bar.p1());
        const QPointF to = device.map(bar.p2());
        if (from == to || from.x() < 0.0) {
            close();
            bars[kept++] = bar;
            continue;
        }
        const double c = std::floor(from.x());
        const bool u = to.y() < from.y();
        if (open && c == column && u == up) {
            if (u ? to.y() < reach : to.y() > reach) {
                longest = bar;
                reach = to.y();
            }
            continue;
        }
        close();
        open = true;
        column = c;
        up = u;
        reach = to.y();
        longest = bar;
    }
    close();
    bars.resize(kept);
}

// Above the grid, below the axes' labels and the legend, with the chart's own series.
BarLayer::BarLayer(QChart* chart, QValueAxis* axisX, QValueAxis* axisY)
    : PlotAreaItem(chart, 4), axisX_(axisX), axisY_(axisY) {}

void BarLayer::setSeries(std::vector<Series> series) {
    series_ = std::move(series);
    relayout();
}

void BarLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const std::optional<AxisMapping> map = mapAxisX(axisX_);
    const double yLo = axisY_->min();
    const double yHi = axisY_->max();
    if (series_.empty() || !map || yHi <= yLo) {
        return;
    }
    const QRectF& plot = map->plot;
    const double lo = map->lo;
    const double hi = map->hi;
    const double sy = plot.height() / (yHi - yLo);
    // Ends beyond the plot are pulled to just outside it; the clip cuts them flat.
    const auto pixelY = [&](double v) {
        return std::clamp(plot.bottom() - (v - yLo) * sy, plot.top() - 1.0, plot.bottom() + 1.0);
    };
    const double zero = pixelY(0.0);

    painter->save();
    painter->setClipRect(plot);
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (const Series& s : series_) {
        const std::vector<double>& values = *s.values;
        const int n = static_cast<int>(values.size());
        // Only the rows on view, and the one either side that may reach into it.
        const int first = std::max(1, static_cast<int>(std::floor(lo - s.offset)));
        const int last = std::min(n, static_cast<int>(std::ceil(hi - s.offset)));
        lines_.clear();
        for (int r = first; r <= last; ++r) {
            const double x = map->x(r + s.offset);
            lines_.emplace_back(x, zero, x, pixelY(values[static_cast<std::size_t>(r - 1)]));
        }
        if (s.pen.isCosmetic() && s.pen.widthF() <= 1.0 && s.pen.color().alpha() == 255 &&
            s.pen.style() == Qt::SolidLine && painter->opacity() == 1.0 &&
            painter->compositionMode() == QPainter::CompositionMode_SourceOver) {
            KeepLongestPerColumn(lines_, painter->deviceTransform());
        }
        painter->setPen(s.pen);
        painter->drawLines(lines_.data(), static_cast<int>(lines_.size()));
    }
    // Bars of both signs, or of none (a flat channel), stand on a visible zero line.
    if (zero > plot.top() && zero < plot.bottom()) {
        painter->setPen(QPen(QColor(120, 120, 120), 0));
        painter->drawLine(QPointF(plot.left(), zero), QPointF(plot.right(), zero));
    }
    painter->restore();
}

} // namespace orvanta
