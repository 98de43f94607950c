#include "charts/channel_chart.h"

#include "charts/bar_layer.h"
#include "charts/row_marker.h"
#include "core/channel_table.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QHelpEvent>
#include <QLegend>
#include <QLegendMarker>
#include <QLocale>
#include <QLineSeries>
#include <QMouseEvent>
#include <QRubberBand>
#include <QSet>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace orvanta {
namespace {

const QColor kWindowGrey(240, 240, 240);
const QColor kOneChannelColour(16, 78, 139);
const QColor kGroupColours[] = {QColor(70, 130, 180), QColor(34, 139, 34), QColor(176, 48, 96)};

// 30 units of the chart control's pen width, 15 units to the pixel.
constexpr qreal kLinePenPx = 2.0;
// The fewest rows a zoom shows, so that the view never narrows to a single bar.
constexpr double kMinimumSpan = 5.0;
// How close the mouse must come to a line point, in pixels, for its tool tip.
constexpr double kHoverReach = 6.0;
// Reception times further apart than this need their dates on the time axis.
constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;

// QCategoryAxis keys its categories by label and draws them as HTML; equal row labels (two
// days, or reception times too short for a label) still each need a category of their own.
QString UniqueAxisLabel(const std::string& rowLabel, QSet<QString>& used) {
    QString label = QString::fromStdString(rowLabel).toHtmlEscaped();
    while (used.contains(label)) {
        label += QChar(0x200B); // zero-width space
    }
    used.insert(label);
    return label;
}

} // namespace

ChannelChart::ChannelChart(QWidget* parent) : QChartView(parent) {
    QChart* c = chart();
    c->setAnimationOptions(QChart::NoAnimation);
    c->setBackgroundRoundness(0);
    c->setDropShadowEnabled(false);
    c->setBackgroundBrush(kWindowGrey);
    c->setBackgroundPen(Qt::NoPen);
    c->setPlotAreaBackgroundVisible(true);
    c->setPlotAreaBackgroundBrush(Qt::white);
    c->setPlotAreaBackgroundPen(QPen(QColor(120, 120, 120)));
    c->setMargins(QMargins(2, 2, 10, 2));
    c->layout()->setContentsMargins(0, 0, 0, 0);
    c->legend()->setAlignment(Qt::AlignTop);
    c->legend()->setLabelColor(Qt::black);

    // Plain, whatever the frame around the chart uses.
    QFont labelFont = font();
    labelFont.setPointSizeF(7.5);
    labelFont.setBold(false);
    // Tick labels with the separator that the value boxes use, and no thousands separator.
    QLocale locale = decimalSeparator_ == '.' ? QLocale::c() : QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    c->setLocale(locale);
    c->setLocalizeNumbers(true);

    axisX_ = new QCategoryAxis;
    axisX_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Upright and untruncated, 50 labels of eight characters fit; slanted, Qt elides them.
    axisX_->setLabelsAngle(-90);
    axisX_->setTruncateLabels(false);
    axisX_->setLabelsFont(labelFont);
    axisX_->setLabelsColor(Qt::black);
    axisX_->setGridLineColor(QColor(225, 225, 225));
    axisX_->setLinePenColor(QColor(120, 120, 120));
    axisX_->setRange(0.5, 1.5);
    c->addAxis(axisX_, Qt::AlignBottom);

    axisY_ = new QValueAxis;
    axisY_->setLabelsFont(labelFont);
    axisY_->setLabelsColor(Qt::black);
    axisY_->setGridLineColor(QColor(225, 225, 225));
    axisY_->setLinePenColor(QColor(120, 120, 120));
    axisY_->setRange(0, 1);
    c->addAxis(axisY_, Qt::AlignLeft);

    // An empty chart until the first one is drawn.
    axisX_->setVisible(false);
    axisY_->setVisible(false);

    bars_ = new BarLayer(c, axisX_, axisY_);
    marker_ = new RowMarker(c, axisX_);
    marker_->setVisible(false);

    connect(axisX_, &QValueAxis::rangeChanged, this, &ChannelChart::onRangeChanged);
    connect(c, &QChart::plotAreaChanged, this, &ChannelChart::onPlotAreaChanged);

    setRubberBand(QChartView::HorizontalRubberBand);
    // A rebuild or a zoom changes the whole plot; one full update beats tracking regions.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    viewport()->setMouseTracking(true);

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(0);
    connect(refreshTimer_, &QTimer::timeout, this, [this] {
        if (pendingStore_ != nullptr) {
            refresh(*pendingStore_);
        }
    });
}

bool ChannelChart::chartOneChannel(const RecordStore& store, int channel, ChartStyle style) {
    if (store.count() == 0) {
        return false;
    }
    style_ = style;
    rebuild(store, ChartKind::OneChannel, {channel}, false);
    return true;
}

void ChannelChart::chartGroup(const RecordStore& store, const std::vector<int>& channels) {
    if (channels.empty()) {
        return;
    }
    rebuild(store, ChartKind::Group, channels, false);
}

void ChannelChart::refresh(const RecordStore& store) {
    pendingStore_ = nullptr;
    refreshTimer_->stop();
    if (kind_ == ChartKind::None || (kind_ == ChartKind::OneChannel && store.count() == 0)) {
        return;
    }
    const std::vector<int> channels = channels_;
    rebuild(store, kind_, channels, true);
}

void ChannelChart::requestRefresh(const RecordStore& store) {
    pendingStore_ = &store;
    if (!refreshTimer_->isActive()) {
        refreshTimer_->start();
    }
}

void ChannelChart::rebuild(const RecordStore& store, ChartKind kind,
                           const std::vector<int>& channels, bool keepZoom) {
    pendingStore_ = nullptr;
    refreshTimer_->stop();
    // It points into the columns about to be resized.
    bars_->setSeries({});

    const auto [oldLo, oldHi] = visibleRange();
    const bool wasZoomed =
        kind_ != ChartKind::None && (oldLo > 0.5 || oldHi < std::max(rows(), 1) + 0.5);

    kind_ = kind;
    channels_ = channels;
    const int n = store.count();
    const int seriesTotal = static_cast<int>(channels.size());

    rxTimes_.resize(static_cast<std::size_t>(n));
    values_.resize(channels.size());
    for (auto& column : values_) {
        column.resize(static_cast<std::size_t>(n));
    }
    double lo = style_ == ChartStyle::Bars ? 0.0 : INFINITY;
    double hi = style_ == ChartStyle::Bars ? 0.0 : -INFINITY;
    std::int64_t earliest = INT64_MAX;
    std::int64_t latest = INT64_MIN;
    for (int r = 1; r <= n; ++r) {
        const TelemetryRecord& record = store.record(r);
        const auto i = static_cast<std::size_t>(r - 1);
        rxTimes_[i] = record.RxTime;
        if (record.RxUtcMs) {
            earliest = std::min(earliest, *record.RxUtcMs);
            latest = std::max(latest, *record.RxUtcMs);
        }
        for (std::size_t k = 0; k < channels.size(); ++k) {
            const double v = record.Value[static_cast<std::size_t>(channels[k])];
            values_[k][i] = v;
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }

    setSeriesCount(seriesTotal);
    // Emptied first, so that the pens and ranges set below lay out no old points.
    for (QLineSeries* s : series_) {
        if (s->count() != 0) {
            s->clear();
        }
    }
    for (int k = 0; k < seriesTotal; ++k) {
        series_[static_cast<std::size_t>(k)]->setName(
            QString::fromUtf8(ChannelCaption(channels[static_cast<std::size_t>(k)])));
    }

    // Over the whole chart, so that a zoom into one day of several still says which.
    spansDays_ = earliest <= latest && latest - earliest > kDayMs;

    if (!(lo <= hi)) { // no finite value, or no row
        lo = 0.0;
        hi = 0.0;
    }
    if (hi - lo == 0.0) {
        lo -= 1.0;
        hi += 1.0;
    } else if (style_ == ChartStyle::Line) {
        const double pad = (hi - lo) * 0.02;
        lo -= pad;
        hi += pad;
    }
    // Each change of an axis lays out all its labels again; a refresh mostly keeps the range.
    const ValueRange range = RoundValueRange(lo, hi);
    if (range.lo != axisY_->min() || range.hi != axisY_->max()) {
        axisY_->setRange(range.lo, range.hi);
    }
    axisY_->setTickCount(range.ticks);
    // As few decimals as the step needs: "8" for a counter, not "8.0". Qt lays the whole chart
    // out again on every setLabelFormat, even an unchanged one.
    const QString format = QString("%.%1f").arg(range.decimals);
    if (axisY_->labelFormat() != format) {
        axisY_->setLabelFormat(format);
    }
    axisX_->setVisible(true);
    axisY_->setVisible(true);
    marker_->setVisible(true);

    if (keepZoom && wasZoomed) {
        showRows(oldLo, oldHi);
    } else {
        showRows(0.5, std::max(n, 1) + 0.5);
    }

    if (style_ == ChartStyle::Bars) {
        std::vector<BarLayer::Series> bars;
        for (int k = 0; k < seriesTotal; ++k) {
            const auto i = static_cast<std::size_t>(k);
            bars.push_back({series_[i]->pen(), seriesX(k, 0), &values_[i]});
        }
        bars_->setSeries(std::move(bars));
    } else {
        for (int k = 0; k < seriesTotal; ++k) {
            const std::vector<double>& column = values_[static_cast<std::size_t>(k)];
            QList<QPointF> points;
            points.reserve(n);
            for (int r = 1; r <= n; ++r) {
                points.append(QPointF(r, column[static_cast<std::size_t>(r - 1)]));
            }
            series_[static_cast<std::size_t>(k)]->replace(points);
        }
    }
    ++rebuildCount_;
}

void ChannelChart::setSeriesCount(int count) {
    while (static_cast<int>(series_.size()) > count) {
        QLineSeries* s = series_.back();
        series_.pop_back();
        chart()->removeSeries(s);
        delete s;
    }
    while (static_cast<int>(series_.size()) < count) {
        auto* s = new QLineSeries;
        chart()->addSeries(s);
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
        series_.push_back(s);
    }
}

double ChannelChart::seriesX(int k, int row) const {
    if (style_ == ChartStyle::Line) {
        return row;
    }
    // The bars of a group stand side by side within their row.
    const auto c = static_cast<double>(series_.size());
    return row + (k - (c - 1.0) / 2.0) / c;
}

void ChannelChart::applyPens() {
    const auto [lo, hi] = visibleRange();
    const qreal plotWidth = chart()->plotArea().width();
    const auto c = static_cast<qreal>(std::max<std::size_t>(series_.size(), 1));
    for (std::size_t k = 0; k < series_.size(); ++k) {
        QPen pen(kind_ == ChartKind::Group ? kGroupColours[k % 3] : kOneChannelColour);
        pen.setCosmetic(true);
        if (style_ == ChartStyle::Bars) {
            pen.setWidthF(std::max<qreal>(1.0, plotWidth / (hi - lo) / c));
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::SvgMiterJoin);
        } else {
            pen.setWidthF(kLinePenPx);
            pen.setCapStyle(Qt::SquareCap);
            pen.setJoinStyle(Qt::BevelJoin);
        }
        // The bar layer draws with the pen; the series keeps it for its legend marker.
        if (series_[k]->pen() != pen) {
            series_[k]->setPen(pen);
        }
    }
    // Smooth lines where points stand apart; where rows crowd the pixels it only costs time.
    const bool smooth = style_ == ChartStyle::Line && plotWidth / (hi - lo) >= 2.0;
    if (renderHints().testFlag(QPainter::Antialiasing) != smooth) {
        setRenderHint(QPainter::Antialiasing, smooth);
    }
    std::vector<BarLayer::Series> bars = bars_->series();
    for (std::size_t k = 0; k < bars.size() && k < series_.size(); ++k) {
        bars[k].pen = series_[k]->pen();
    }
    bars_->setSeries(std::move(bars));
}

int ChannelChart::labelPitchOf() const {
    // Upright labels stand one line height apart, plus a little air.
    return static_cast<int>(std::ceil(QFontMetricsF(axisX_->labelsFont()).height())) + 2;
}

void ChannelChart::relabel() {
    const auto [lo, hi] = visibleRange();
    const int shown = static_cast<int>(std::lround(hi - lo));
    labelSpacing_ = CategorySpacing(shown);
    labelStep_ = labelSpacing_ > 0
                     ? labelSpacing_
                     : AutomaticLabelStep(shown, chart()->plotArea().width(), labelPitchOf());

    const int first = std::max(1, static_cast<int>(std::ceil(lo)));
    const int last = std::min(rows(), static_cast<int>(std::floor(hi)));
    // Labels stay on rows 1, 1 + step, ... however the view is zoomed or scrolled.
    const int offset = (first - 1) % labelStep_;
    QStringList labels;
    std::vector<int> labelled;
    QSet<QString> used;
    // Over days, the first label and each of another date than the one before say the date
    // instead of the time: date and time together would be too long for the axis, which Qt lets
    // take at most 40% of the chart's height, and cut.
    std::string lastDate;
    for (int r = offset == 0 ? first : first + labelStep_ - offset; r <= last; r += labelStep_) {
        const std::string& rx = rxTimes_[static_cast<std::size_t>(r - 1)];
        std::string date = DateLabel(rx);
        const bool dated = spansDays_ && (labelled.empty() || date != lastDate);
        labels << UniqueAxisLabel(dated ? date : RowLabel(rx), used);
        lastDate = std::move(date);
        labelled.push_back(r);
    }

    // Each change of the categories lays out all labels again; a refresh mostly keeps them.
    const QStringList old = axisX_->categoriesLabels();
    bool same = old == labels && axisX_->startValue() == lo;
    for (qsizetype i = 0; same && i < labels.size(); ++i) {
        same = axisX_->endValue(labels[i]) == labelled[static_cast<std::size_t>(i)];
    }
    if (same) {
        return;
    }
    for (auto it = old.crbegin(); it != old.crend(); ++it) {
        axisX_->remove(*it);
    }
    axisX_->setStartValue(lo);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        axisX_->append(labels[i], labelled[static_cast<std::size_t>(i)]);
    }
}

void ChannelChart::onRangeChanged(qreal min, qreal max) {
    // Rubber band and right-click zooms arrive here.
    if (!settingRange_) {
        showRows(min, max);
    }
}

void ChannelChart::onPlotAreaChanged() {
    applyPens();
    marker_->relayout();
    if (labelSpacing_ == 0 && kind_ != ChartKind::None) {
        const auto [lo, hi] = visibleRange();
        const int step = AutomaticLabelStep(static_cast<int>(std::lround(hi - lo)),
                                            chart()->plotArea().width(), labelPitchOf());
        if (step != labelStep_) {
            relabel();
        }
    }
}

std::pair<double, double> ChannelChart::visibleRange() const {
    return {axisX_->min(), axisX_->max()};
}

void ChannelChart::showRows(double first, double last) {
    // Never beyond the rows, never so few that one bar fills the plot.
    const double fullHi = std::max(rows(), 1) + 0.5;
    const double span =
        std::clamp(last - first, std::min(kMinimumSpan, fullHi - 0.5), fullHi - 0.5);
    const double lo = std::clamp((first + last - span) / 2.0, 0.5, fullHi - span);
    if (lo != axisX_->min() || lo + span != axisX_->max()) {
        settingRange_ = true;
        axisX_->setRange(lo, lo + span);
        settingRange_ = false;
    }
    relabel();
    applyPens();
    marker_->relayout();
}

void ChannelChart::showAllRows() {
    onRangeChanged(0.5, std::max(rows(), 1) + 0.5);
}

QString ChannelChart::pointToolTip(QPoint viewportPos) const {
    const int n = rows();
    if (n == 0 || series_.empty()) {
        return {};
    }
    const QPointF at = chart()->mapFromScene(mapToScene(viewportPos));
    const QRectF plot = chart()->plotArea();
    if (!plot.contains(at)) {
        return {};
    }
    // Plain variables: clang 14 cannot capture structured bindings in a lambda.
    const auto range = visibleRange();
    const double lo = range.first;
    const double hi = range.second;
    const double yLo = axisY_->min();
    const double yHi = axisY_->max();
    const auto pixelX = [&](double x) { return plot.left() + (x - lo) / (hi - lo) * plot.width(); };
    const auto pixelY = [&](double y) {
        return plot.bottom() - (y - yLo) / (yHi - yLo) * plot.height();
    };
    const int row = nearestRow(at.x());

    int best = -1;
    double bestDistance = INFINITY;
    for (std::size_t k = 0; k < series_.size(); ++k) {
        const double v = values_[k][static_cast<std::size_t>(row - 1)];
        const double px = pixelX(seriesX(static_cast<int>(k), row));
        const double py = pixelY(v);
        double distance;
        if (style_ == ChartStyle::Bars) {
            const double halfWidth = series_[k]->pen().widthF() / 2.0 + 1.0;
            const double dx = std::abs(at.x() - px);
            const double top = std::min(py, pixelY(0.0)) - 2.0;
            const double bottom = std::max(py, pixelY(0.0)) + 2.0;
            if (dx > halfWidth || at.y() < top || at.y() > bottom) {
                continue;
            }
            distance = dx;
        } else {
            distance = std::hypot(at.x() - px, at.y() - py);
            if (distance > kHoverReach) {
                continue;
            }
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(k);
        }
    }
    if (best < 0) {
        return {};
    }
    const auto k = static_cast<std::size_t>(best);
    return QString::fromStdString(PointDescription(row, rxTimes_[static_cast<std::size_t>(row - 1)],
                                                   channels_[k],
                                                   values_[k][static_cast<std::size_t>(row - 1)],
                                                   decimalSeparator_));
}

int ChannelChart::nearestRow(double chartX) const {
    const auto [lo, hi] = visibleRange();
    const QRectF plot = chart()->plotArea();
    const double x = lo + (chartX - plot.left()) / plot.width() * (hi - lo);
    return std::clamp(static_cast<int>(std::lround(x)), 1, rows());
}

int ChannelChart::rowAt(QPoint viewportPos) const {
    const QPointF at = chart()->mapFromScene(mapToScene(viewportPos));
    if (rows() == 0 || kind_ == ChartKind::None || !chart()->plotArea().contains(at)) {
        return 0;
    }
    return nearestRow(at.x());
}

void ChannelChart::setMarkedRow(int row) {
    marker_->setRow(row);
}

int ChannelChart::markedRow() const {
    return marker_->row();
}

bool ChannelChart::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = pointToolTip(help->pos());
        pointTipShown_ = !text.isEmpty();
        if (pointTipShown_) {
            QToolTip::showText(help->globalPos(), text, viewport());
            return true;
        }
        // Elsewhere the view's own tool tip.
    }
    return QChartView::viewportEvent(event);
}

void ChannelChart::mousePressEvent(QMouseEvent* event) {
    pressAt_.reset();
    if (event->button() == Qt::LeftButton && rowAt(event->position().toPoint()) > 0) {
        pressAt_ = event->position().toPoint();
    }
    QChartView::mousePressEvent(event);
}

void ChannelChart::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<QPoint> from = std::exchange(pressAt_, std::nullopt);
    const bool click =
        event->button() == Qt::LeftButton && from &&
        (event->position().toPoint() - *from).manhattanLength() < QApplication::startDragDistance();
    if (click) {
        // Closed before Qt's release sees it, so that a click zooms to no sliver of a row.
        if (auto* band = findChild<QRubberBand*>(QString(), Qt::FindDirectChildrenOnly)) {
            band->hide();
        }
    }
    QChartView::mouseReleaseEvent(event);
    if (click) {
        emit rowClicked(rowAt(*from));
    }
}

void ChannelChart::mouseMoveEvent(QMouseEvent* event) {
    QChartView::mouseMoveEvent(event);
    if (!pointTipShown_ || !QToolTip::isVisible()) {
        return;
    }
    // A point's tool tip follows the mouse from point to point and goes when it leaves them.
    const QString text = pointToolTip(event->position().toPoint());
    if (!text.isEmpty()) {
        QToolTip::showText(event->globalPosition().toPoint(), text, viewport());
    } else {
        QToolTip::hideText();
        pointTipShown_ = false;
    }
}

void ChannelChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        showAllRows();
        event->accept();
        return;
    }
    QChartView::mouseDoubleClickEvent(event);
}

void ChannelChart::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0 || kind_ == ChartKind::None) {
        event->ignore();
        return;
    }
    const auto [lo, hi] = visibleRange();
    const QRectF plot = chart()->plotArea();
    const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    // The row under the mouse stays where it is.
    const double anchor = plot.width() > 0 && at.x() >= plot.left() && at.x() <= plot.right()
                              ? lo + (at.x() - plot.left()) / plot.width() * (hi - lo)
                              : (lo + hi) / 2.0;
    const double factor = std::pow(0.8, delta / 120.0);
    showRows(anchor - (anchor - lo) * factor, anchor + (hi - anchor) * factor);
    event->accept();
}

QStringList ChannelChart::legendTexts() const {
    QStringList texts;
    for (QLegendMarker* marker : chart()->legend()->markers()) {
        texts << marker->label();
    }
    return texts;
}

QColor ChannelChart::seriesColour(int k) const {
    return series_.at(static_cast<std::size_t>(k))->pen().color();
}

qreal ChannelChart::penWidth(int k) const {
    return series_.at(static_cast<std::size_t>(k))->pen().widthF();
}

QStringList ChannelChart::rowLabels() const {
    QStringList labels;
    labels.reserve(static_cast<qsizetype>(rxTimes_.size()));
    for (const std::string& rx : rxTimes_) {
        labels << QString::fromStdString(RowLabel(rx));
    }
    return labels;
}

std::vector<double> ChannelChart::plottedValues(int k) const {
    const auto i = static_cast<std::size_t>(k);
    if (style_ == ChartStyle::Bars) {
        return *bars_->series().at(i).values;
    }
    std::vector<double> values;
    for (const QPointF& p : series_.at(i)->points()) {
        values.push_back(p.y());
    }
    return values;
}

std::vector<std::pair<double, QString>> ChannelChart::axisLabels() const {
    std::vector<std::pair<double, QString>> labels;
    for (const QString& label : axisX_->categoriesLabels()) {
        QString text = QTextDocumentFragment::fromHtml(label).toPlainText();
        text.remove(QChar(0x200B));
        labels.emplace_back(axisX_->endValue(label), text);
    }
    return labels;
}

} // namespace orvanta
