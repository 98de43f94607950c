#include "charts/analysis_chart.h"

#include "charts/chart_rules.h"
#include "charts/line_layer.h"
#include "charts/number_locale.h"

#include "core/channel_table.h"
#include "core/column_decimation.h"
#include "core/time_ticks.h"
#include "core/value_text.h"
#include "core/view_statistics.h"

#include <QCategoryAxis>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QKeyEvent>
#include <QLineSeries>
#include <QMouseEvent>
#include <QRubberBand>
#include <QTimer>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace orvanta {
namespace {

constexpr std::int64_t kMinSpanMs = 1000;
constexpr std::size_t kRowsForThreads = 65536;

// Qt Charts' room around axis labels and titles, in pixels, and the share of the chart's width
// beyond which it squeezes the value axes and elides their labels.
constexpr double kLabelPadding = 5;
constexpr double kTitlePadding = 2;
constexpr double kValueAxesShare = 0.4;
// The most ticks a value axis gets.
constexpr int kMostValueTicks = 7;

// The ticks of the finest step whose labels, each centred on its tick, lie within a plot of the
// width given and a line's height apart. Qt Charts would elide a label given less than its share
// of the axis, and hide one reaching past the chart; beside the plot it would overlap the value
// axes' lowest labels. An end tick too near the frame gives way to the next one in, which then
// carries the date.
TimeTicks FittingTimeTicks(std::int64_t fromMs, std::int64_t toMs, int width, int offsetMinutes,
                           const QFontMetricsF& metrics) {
    const double gap = metrics.height();
    const double pxPerMs = width / static_cast<double>(std::max<std::int64_t>(1, toMs - fromMs));
    // As Qt Charts boxes a label: a pixel either side.
    const auto half = [&](const TimeTick& tick) {
        return (metrics.horizontalAdvance(QString::fromStdString(tick.label)) + 2) / 2;
    };
    const auto fits = [&](const TimeTicks& ticks) {
        double lastRight = -gap;
        for (const TimeTick& tick : ticks.ticks) {
            const double x = static_cast<double>(tick.utcMs - fromMs) * pxPerMs;
            if (x - half(tick) < lastRight + gap) {
                return false;
            }
            lastRight = x + half(tick);
        }
        return lastRight <= width;
    };
    // No label is narrower than a time of day without seconds.
    int maxTicks =
        std::max(1, static_cast<int>(width / (metrics.horizontalAdvance("00:00") + gap)));
    TimeTicks coarsest;
    while (maxTicks >= 1) {
        // The first label, with its date the widest, keeps ticks that far in from both ends.
        const TimeTicks all = MakeTimeTicks(fromMs, toMs, maxTicks, offsetMinutes);
        const auto inset = static_cast<std::int64_t>(
            std::ceil((all.ticks.empty() ? 0 : half(all.ticks.front())) / pxPerMs));
        TimeTicks ticks = MakeTimeTicks(fromMs + inset, toMs - inset, maxTicks, offsetMinutes);
        if (!ticks.ticks.empty()) {
            if (fits(ticks)) {
                return ticks;
            }
            coarsest = ticks;
        }
        const std::int64_t steps =
            ticks.stepMs > 0 ? (toMs - fromMs - 2 * inset) / ticks.stepMs : 0;
        // Fewer than the steps that fit now: the next coarser step.
        maxTicks = static_cast<int>(std::min<std::int64_t>(steps, maxTicks)) - 1;
    }
    return coarsest;
}

} // namespace

AnalysisChart::AnalysisChart(QWidget* parent) : QChartView(new QChart, parent) {
    setObjectName("AnalysisChart");
    setRenderHint(QPainter::Antialiasing, false);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setRubberBand(QChartView::NoRubberBand);
    chart()->legend()->setAlignment(Qt::AlignBottom);
    // Tick labels with the separator of the window's values, and without thousands separators,
    // which many locales write as others write the decimal point.
    QLocale numbers = NumberLocale();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    chart()->setLocale(numbers);
    chart()->setLocalizeNumbers(true);
    timeAxis_ = new QCategoryAxis;
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    timeAxis_->setTitleText("UTC");
    // The ticks keep their labels apart; elided, the first would lose its date.
    timeAxis_->setTruncateLabels(false);
    chart()->addAxis(timeAxis_, Qt::AlignBottom);
    crossHair_ = new QGraphicsLineItem;
    crossHair_->setPen(QPen(QColor(128, 128, 128), 0, Qt::DashLine));
    crossHair_->setZValue(10);
    crossHair_->hide();
    scene()->addItem(crossHair_);
    band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
    redraw_ = new QTimer(this);
    redraw_->setSingleShot(true);
    redraw_->setInterval(0);
    connect(redraw_, &QTimer::timeout, this, &AnalysisChart::redrawNow);
    lines_ = new LineLayer(chart(), timeAxis_);
    bands_ = new BandLayer(chart(), timeAxis_);
    connect(chart(), &QChart::plotAreaChanged, this, [this] {
        lines_->relayout();
        bands_->relayout();
    });
    updateMinimumSize();
}

std::string_view AnalysisChannelCaption(int channel) {
    constexpr std::string_view kOrbitCaptions[] = {"Sunlit", "Elevation", "Range", "Doppler"};
    return channel >= kSunlitChannel ? kOrbitCaptions[channel - kSunlitChannel]
                                     : ChannelCaption(channel);
}

std::string_view AnalysisChannelUnit(int channel) {
    constexpr std::string_view kOrbitUnits[] = {"", "deg", "km", "Hz"};
    return channel >= kSunlitChannel ? kOrbitUnits[channel - kSunlitChannel] : ChannelUnit(channel);
}

QColor AnalysisChart::ChannelColour(int channel) {
    // Golden-angle hues, so neighbouring channels differ clearly.
    const int hue = (channel * 137) % 360;
    return QColor::fromHsv(hue, 220, channel % 2 == 0 ? 200 : 150);
}

QColor AnalysisChart::StationColour(std::size_t index) {
    // Golden-angle hues from a start apart from the first channels'.
    const int hue = static_cast<int>((index * 137 + 200) % 360);
    return QColor::fromHsv(hue, 200, index % 2 == 0 ? 190 : 140);
}

QString AnalysisChart::SeriesName(int channel) {
    const auto caption = AnalysisChannelCaption(channel);
    const auto unit = AnalysisChannelUnit(channel);
    QString name = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    if (!unit.empty()) {
        name += " [" + QString::fromUtf8(unit.data(), static_cast<qsizetype>(unit.size())) + "]";
    }
    return name;
}

QValueAxis* AnalysisChart::timeAxis() const {
    return timeAxis_;
}

QStringList AnalysisChart::valueAxisTitles() const {
    QStringList titles;
    for (const auto& [unit, axis] : valueAxes_) {
        titles << axis->titleText();
    }
    return titles;
}

void AnalysisChart::setTimeline(AnalysisTimeline* timeline) {
    timeline_ = timeline;
    split_ = ColumnSplit{};
    showAll();
}

void AnalysisChart::setChannels(const std::vector<int>& channels) {
    // A channel ticked after the others keeps their series and axes: Qt lays the chart out
    // again for every series and axis taken away or added.
    const bool added = channels.size() > channels_.size() &&
                       std::equal(channels_.begin(), channels_.end(), channels.begin());
    // One channel unticked: its series go, and its axis when no other channel has its unit.
    if (channels.size() + 1 == channels_.size()) {
        const auto gone = std::mismatch(channels.begin(), channels.end(), channels_.begin()).second;
        const auto index = static_cast<std::size_t>(gone - channels_.begin());
        if (std::equal(channels.begin() + static_cast<std::ptrdiff_t>(index), channels.end(),
                       gone + 1) &&
            removeTrace(index)) {
            channels_ = channels;
            requestRedraw();
            return;
        }
    }
    const std::size_t before = channels_.size();
    channels_ = channels;
    if (added) {
        for (std::size_t k = before; k < channels_.size(); ++k) {
            addTrace(channels_[k]);
        }
    } else {
        rebuildTraces();
    }
    requestRedraw();
}

void AnalysisChart::setGapMs(std::int64_t gapMs) {
    gapMs_ = gapMs;
    requestRedraw();
}

void AnalysisChart::setShownOffset(ShownOffset offset) {
    offset_ = std::move(offset);
    // The axis depends on the zone, which the shown state cannot compare.
    timeAxisShown_ = {0, 0, -1, 0, 0};
    requestRedraw();
}

void AnalysisChart::setView(std::int64_t fromMs, std::int64_t toMs) {
    if (toMs - fromMs < kMinSpanMs) {
        const std::int64_t middle = fromMs + (toMs - fromMs) / 2;
        fromMs = middle - kMinSpanMs / 2;
        toMs = fromMs + kMinSpanMs;
    }
    from_ = fromMs;
    to_ = toMs;
    requestRedraw();
    emit viewChanged(from_, to_);
}

void AnalysisChart::showAll() {
    if (timeline_ == nullptr || timeline_->size() == 0) {
        setView(0, kMinSpanMs);
        return;
    }
    const std::int64_t first = timeline_->utcMs(0);
    const std::int64_t last = timeline_->utcMs(timeline_->size() - 1);
    // A little room at both ends, so the first and last points are not on the frame.
    const std::int64_t margin = std::max<std::int64_t>(kMinSpanMs / 2, (last - first) / 50);
    setView(first - margin, last + margin);
}

void AnalysisChart::zoom(double factor, std::optional<std::int64_t> aboutMs) {
    const double about = static_cast<double>(aboutMs.value_or(from_ + (to_ - from_) / 2));
    const auto from =
        static_cast<std::int64_t>(about - (about - static_cast<double>(from_)) * factor);
    const auto to = static_cast<std::int64_t>(about + (static_cast<double>(to_) - about) * factor);
    setView(from, to);
}

void AnalysisChart::pan(double fraction) {
    const auto shift = static_cast<std::int64_t>(static_cast<double>(to_ - from_) * fraction);
    setView(from_ + shift, to_ + shift);
}

void AnalysisChart::requestRedraw() {
    redraw_->start();
}

void AnalysisChart::rebuildTraces() {
    // The thinned lines of a channel still ticked hold while the split does: a tick decimates
    // only the new channel's rows.
    std::map<int, std::vector<PlotLine>> plotted;
    for (Trace& trace : traces_) {
        plotted[trace.channel] = std::move(trace.plotted);
    }
    for (Trace& trace : traces_) {
        chart()->removeSeries(trace.legend);
        delete trace.legend;
    }
    traces_.clear();
    // The layer's lines point at the axes deleted below, and it may paint before the redraw.
    lines_->setTraces({});
    for (auto& [unit, axis] : valueAxes_) {
        chart()->removeAxis(axis);
        delete axis;
    }
    valueAxes_.clear();
    for (const int channel : channels_) {
        addTrace(channel, std::move(plotted[channel]));
    }
}

bool AnalysisChart::removeTrace(std::size_t index) {
    QValueAxis* axis = traces_[index].axis;
    const bool shared = std::count_if(traces_.begin(), traces_.end(),
                                      [&](const Trace& t) { return t.axis == axis; }) > 1;
    // Built again, the axes come in the order their units are first met; when that changes,
    // as when the first of two with a unit goes and another unit lies between, all is built again.
    std::vector<QValueAxis*> rebuilt;
    for (std::size_t t = 0; t < traces_.size(); ++t) {
        if (t != index &&
            std::find(rebuilt.begin(), rebuilt.end(), traces_[t].axis) == rebuilt.end()) {
            rebuilt.push_back(traces_[t].axis);
        }
    }
    std::vector<QValueAxis*> kept;
    for (const auto& [unit, valueAxis] : valueAxes_) {
        if (shared || valueAxis != axis) {
            kept.push_back(valueAxis);
        }
    }
    if (kept != rebuilt) {
        return false;
    }
    chart()->removeSeries(traces_[index].legend);
    delete traces_[index].legend;
    traces_.erase(traces_.begin() + static_cast<std::ptrdiff_t>(index));
    // Nor may it paint the channel gone, whose axis may go with it.
    if (index < lines_->traces().size()) {
        std::vector<LineLayer::Trace> lines = lines_->traces();
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
        lines_->setTraces(std::move(lines));
    }
    if (shared) {
        return true;
    }
    const auto it = std::find_if(valueAxes_.begin(), valueAxes_.end(),
                                 [&](const auto& entry) { return entry.second == axis; });
    const auto at = static_cast<std::size_t>(it - valueAxes_.begin());
    // The axes after it change sides, left and right taking turns: they are added again.
    for (std::size_t k = at + 1; k < valueAxes_.size(); ++k) {
        chart()->removeAxis(valueAxes_[k].second);
    }
    chart()->removeAxis(axis);
    delete axis;
    valueAxes_.erase(it);
    for (std::size_t k = at; k < valueAxes_.size(); ++k) {
        QValueAxis* later = valueAxes_[k].second;
        chart()->addAxis(later, k % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        for (const Trace& trace : traces_) {
            if (trace.axis == later) {
                trace.legend->attachAxis(later);
            }
        }
    }
    return true;
}

void AnalysisChart::addTrace(int channel, std::vector<PlotLine> plotted) {
    const std::string unit(AnalysisChannelUnit(channel));
    auto it = std::find_if(valueAxes_.begin(), valueAxes_.end(),
                           [&](const auto& entry) { return entry.first == unit; });
    if (it == valueAxes_.end()) {
        auto* axis = new QValueAxis;
        axis->setTitleText(unit.empty() ? QString("no unit") : QString::fromStdString(unit));
        chart()->addAxis(axis, valueAxes_.size() % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        valueAxes_.emplace_back(unit, axis);
        it = valueAxes_.end() - 1;
    }
    // An empty series for the legend, its name and colour; the layer paints the points.
    auto* legend = new QLineSeries;
    legend->setPen(QPen(ChannelColour(channel), 1));
    legend->setName(SeriesName(channel));
    chart()->addSeries(legend);
    legend->attachAxis(timeAxis_);
    legend->attachAxis(it->second);
    traces_.push_back(Trace{channel, it->second, legend, std::move(plotted)});
}

void AnalysisChart::updateTimeAxis(int width) {
    // Ticks step evenly in the offset of the view's middle; the ends and the read-out take
    // their own moment's offset.
    const int offset = shownOffsetAt(from_ + (to_ - from_) / 2);
    const TimeTicks ticks =
        FittingTimeTicks(from_, to_, width, offset, QFontMetricsF(timeAxis_->labelsFont()));
    // A plot a little wider or narrower, as when a value axis's labels change, keeps its ticks
    // as long as they are the same.
    const TimeAxisShown shown{from_, to_, ticks.stepMs,
                              ticks.ticks.empty() ? 0 : ticks.ticks.front().utcMs, offset};
    if (shown == timeAxisShown_) {
        return;
    }
    timeAxisShown_ = shown;
    for (const QString& label : timeAxis_->categoriesLabels()) {
        timeAxis_->remove(label);
    }
    timeAxis_->setStartValue(static_cast<double>(from_));
    for (const TimeTick& tick : ticks.ticks) {
        timeAxis_->append(QString::fromStdString(tick.label), static_cast<double>(tick.utcMs));
    }
    timeAxis_->setRange(static_cast<double>(from_), static_cast<double>(to_));
    const std::string first = ShownTimeText(from_, shownOffsetAt(from_)).substr(0, 16);
    const std::string last = ShownTimeText(to_, shownOffsetAt(to_)).substr(0, 16);
    timeAxis_->setTitleText(QString("%1  %2 .. %3")
                                .arg(offset_ ? "local time" : "UTC")
                                .arg(QString::fromStdString(first), QString::fromStdString(last)));
}

void AnalysisChart::redrawNow() {
    redraw_->stop();
    // New axis ranges change the labels' width and so the plot's: the chart is laid out, and
    // thinned again when the width it then has is not near the columns thinned for. A spike
    // survives at any count of columns, so a few more or fewer than the plot has pixels show the
    // same; over the same view the columns of the last redraw are kept while the plot stays near
    // them, and a tick thins the new channel alone.
    const auto plotWidth = [&] {
        return std::max(1, static_cast<int>(chart()->plotArea().width()));
    };
    const auto near = [](int width, int columns) {
        return std::abs(width - columns) * 32 <= columns;
    };
    int columns = plotWidth();
    if (split_.columnCount() > 0 && split_.range.fromMs == from_ && split_.range.toMs == to_ &&
        near(columns, split_.range.columns)) {
        columns = split_.range.columns;
    }
    std::vector<std::vector<QList<QPointF>>> drawn;
    for (int pass = 0; pass < 3; ++pass) {
        drawn = thinAndSetAxes(columns);
        if (QGraphicsLayout* layout = chart()->layout()) {
            layout->activate();
        }
        if (near(plotWidth(), columns)) {
            break;
        }
        columns = plotWidth();
    }
    std::vector<LineLayer::Trace> shown;
    for (std::size_t t = 0; t < traces_.size(); ++t) {
        QPen pen(ChannelColour(traces_[t].channel), 1);
        // Cosmetic: one pixel wide without a stroke outline for every segment.
        pen.setCosmetic(true);
        shown.push_back({pen, traces_[t].axis, std::move(drawn[t])});
    }
    lines_->setTraces(std::move(shown));
}

QPixmap AnalysisChart::viewImage() {
    redrawNow();
    const bool crossHair = crossHair_->isVisible();
    crossHair_->hide();
    QPixmap image = grab();
    crossHair_->setVisible(crossHair);
    return image;
}

std::vector<std::vector<QList<QPointF>>> AnalysisChart::thinAndSetAxes(int columns) {
    // A live frame appended to the rows goes over the last column again, not the whole view.
    std::size_t changed = 0;
    if (timeline_ == nullptr || timeline_->size() == 0) {
        split_ = ColumnSplit{};
    } else {
        if (timeline_->generation() != splitGeneration_) {
            split_ = ColumnSplit{};
            splitGeneration_ = timeline_->generation();
        }
        const auto times = timeline_->times();
        // One row beyond each end, so lines run on to the frame.
        std::size_t first = LowerRow(times, from_);
        std::size_t end = UpperRow(times, to_);
        first = first > 0 ? first - 1 : 0;
        end = std::min(times.size(), end + 1);
        changed =
            UpdateSplit(times, DecimationRange{first, end, from_, to_, columns, gapMs_}, split_);
    }

    // Everything is worked out before Qt Charts sees any of it.
    pointsDrawn_ = 0;
    std::vector<std::vector<QList<QPointF>>> drawn(traces_.size());
    std::map<QValueAxis*, std::pair<double, double>> ranges;
    std::map<QValueAxis*, ValueRange> rounded;
    if (split_.columnCount() > 0) {
        std::vector<const ChannelColumn*> values;
        for (const Trace& trace : traces_) {
            values.push_back(&timeline_->column(trace.channel));
        }
        // A series thinned afresh over a view of a mission scans a million rows: its columns'
        // extremes are shared out among threads then.
        std::vector<std::size_t> fresh;
        for (std::size_t t = 0; t < traces_.size(); ++t) {
            if (changed == 0 || traces_[t].plotted.empty()) {
                fresh.push_back(t);
            } else {
                UpdateLines(timeline_->times(), *values[t], split_, changed, traces_[t].plotted);
            }
        }
        const std::size_t rows = split_.starts.back() - split_.starts.front();
        const std::size_t parts =
            rows * fresh.size() < kRowsForThreads
                ? 1
                : std::max<std::size_t>(1, std::thread::hardware_concurrency() / fresh.size());
        const std::size_t columnCount = split_.columnCount();
        std::vector<std::vector<ColumnExtremes>> extremes(fresh.size());
        for (auto& e : extremes) {
            e.resize(columnCount);
        }
        const auto find = [&](std::size_t task) {
            const std::size_t f = task % fresh.size();
            const std::size_t part = task / fresh.size();
            const std::size_t perTask = (columnCount + parts - 1) / parts;
            const std::size_t end = std::min(columnCount, (part + 1) * perTask);
            for (std::size_t k = part * perTask; k < end; ++k) {
                extremes[f][k] = ColumnExtremesOf(*values[fresh[f]], split_, k);
            }
        };
        const std::size_t tasks = parts * fresh.size();
        std::vector<std::thread> threads;
        for (std::size_t task = 1; task < tasks; ++task) {
            threads.emplace_back(find, task);
        }
        if (tasks > 0) {
            find(0);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (std::size_t f = 0; f < fresh.size(); ++f) {
            traces_[fresh[f]].plotted =
                DecimateColumns(timeline_->times(), *values[fresh[f]], split_, extremes[f]);
        }
    }
    for (std::size_t t = 0; t < traces_.size(); ++t) {
        Trace& trace = traces_[t];
        auto& range = ranges
                          .try_emplace(trace.axis, std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity())
                          .first->second;
        if (split_.columnCount() == 0) {
            trace.plotted.clear();
            continue;
        }
        for (const PlotLine& line : trace.plotted) {
            QList<QPointF>& points = drawn[t].emplace_back();
            points.reserve(static_cast<qsizetype>(line.size()));
            for (const PlotPoint& p : line) {
                points.append(QPointF(p.x, p.y));
                if (p.x >= static_cast<double>(from_) && p.x <= static_cast<double>(to_)) {
                    range.first = std::min(range.first, p.y);
                    range.second = std::max(range.second, p.y);
                }
            }
            pointsDrawn_ += line.size();
        }
    }
    for (auto& [axis, range] : ranges) {
        double lo = range.first;
        double hi = range.second;
        if (!(lo <= hi)) {
            lo = 0;
            hi = 1;
        } else if (lo == hi) {
            lo -= 1;
            hi += 1;
        }
        // Round ends and steps, so the labels read 12.10, 12.15 ... rather than 12.112, 12.156.
        const ValueRange round = RoundValueRange(lo, hi);
        range = {round.lo, round.hi};
        rounded[axis] = round;
    }

    updateTimeAxis(columns);
    for (const auto& [axis, range] : ranges) {
        const ValueRange& round = rounded[axis];
        axis->setTickCount(round.ticks);
        // Qt lays the whole chart out again on every call, even with the same format.
        if (const QString format = QString("%.%1f").arg(round.decimals);
            axis->labelFormat() != format) {
            axis->setLabelFormat(format);
        }
        if (axis->min() != range.first || axis->max() != range.second) {
            axis->setRange(range.first, range.second);
        }
    }
    updateMinimumSize();
    return drawn;
}

void AnalysisChart::updateMinimumSize() {
    // A label or title takes its text's width and a pixel either side, as Qt Charts boxes it.
    const auto box = [](const QFont& font, const QString& text) {
        return QFontMetricsF(font).horizontalAdvance(text) + 2;
    };
    const auto line = [](const QFont& font) { return QFontMetricsF(font).height() + 2; };
    double sides[2] = {0, 0};
    int counts[2] = {0, 0};
    for (const auto& [unit, axis] : valueAxes_) {
        // The format is ours, "%.Nf".
        const int decimals = axis->labelFormat().mid(2).chopped(1).toInt();
        const int ticks = std::max(2, axis->tickCount());
        double widest = 0;
        for (int k = 0; k < ticks; ++k) {
            const double value = axis->min() + (axis->max() - axis->min()) * k / (ticks - 1);
            widest = std::max(
                widest, box(axis->labelsFont(), chart()->locale().toString(value, 'f', decimals)));
        }
        // Label, padding and title across, and a few pixels that Qt Charts rounds away.
        const double width =
            widest + kLabelPadding + line(axis->titleFont()) + 2 * kTitlePadding + 4;
        const int side = axis->alignment() == Qt::AlignLeft ? 0 : 1;
        sides[side] += width;
        ++counts[side];
    }
    // The time axis's title whole, and two ticks whose labels carry the date; a tick stays half
    // its label in from either end.
    const QFont& labelFont = timeAxis_->labelsFont();
    const double dated = box(labelFont, "0000-00-00 00:00:00");
    const double title =
        box(timeAxis_->titleFont(), "local time  0000-00-00 00:00 .. 0000-00-00 00:00");
    const double plotWidth = std::max(title, 2 * dated + QFontMetricsF(labelFont).height());
    double width = sides[0] + plotWidth + sides[1];
    const int axes = counts[0] + counts[1];
    for (int side = 0; side < 2; ++side) {
        if (counts[side] > 0) {
            width = std::max(width, sides[side] * axes / (kValueAxesShare * counts[side]) + 1);
        }
    }
    // Room for every value label one above the other, the time axis and the legend below.
    const double labelLine = line(labelFont);
    const double plotHeight = (kMostValueTicks - 1) * (labelLine + 2);
    const double timeAxisHeight =
        labelLine + kLabelPadding + line(timeAxis_->titleFont()) + 2 * kTitlePadding + 1;
    const double legendHeight = chart()->legend()->effectiveSizeHint(Qt::PreferredSize).height();
    double height = labelLine / 2 + plotHeight + timeAxisHeight + legendHeight;

    const QMargins margins = chart()->margins();
    qreal left = 0;
    qreal top = 0;
    qreal right = 0;
    qreal bottom = 0;
    if (const QGraphicsLayout* layout = chart()->layout()) {
        layout->getContentsMargins(&left, &top, &right, &bottom);
    }
    width += margins.left() + margins.right() + left + right + 2 * frameWidth();
    height += margins.top() + margins.bottom() + top + bottom + 2 * frameWidth();
    const QSize size =
        QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)))
            .expandedTo(chart()->minimumSize().toSize());
    if (size != minimumSize()) {
        setMinimumSize(size);
    }
}

std::int64_t AnalysisChart::timeAt(QPoint viewportPos) const {
    const QRectF plot = chart()->plotArea();
    const QPointF scenePos = mapToScene(viewportPos);
    const double fraction = (scenePos.x() - plot.left()) / std::max(1.0, plot.width());
    return from_ + static_cast<std::int64_t>(fraction * static_cast<double>(to_ - from_));
}

std::optional<std::size_t> AnalysisChart::rowAt(QPoint viewportPos) const {
    if (timeline_ == nullptr || timeline_->size() == 0) {
        return std::nullopt;
    }
    const auto times = timeline_->times();
    const std::int64_t t = timeAt(viewportPos);
    std::size_t row = LowerRow(times, t);
    if (row == times.size() || (row > 0 && t - times[row - 1] < times[row] - t)) {
        --row;
    }
    return row;
}

QString AnalysisChart::readoutAt(QPoint viewportPos) const {
    const std::int64_t at = timeAt(viewportPos);
    QString text = QString::fromStdString(ShownTimeText(at, shownOffsetAt(at)));
    const auto row = rowAt(viewportPos);
    if (!row) {
        return text;
    }
    text += QString("   nearest record %1")
                .arg(QString::fromStdString(
                    ShownTimeText(timeline_->utcMs(*row), shownOffsetAt(timeline_->utcMs(*row)))));
    if (const std::string& station = timeline_->stations()[timeline_->stationOf(*row)];
        !station.empty()) {
        text += " heard by " + QString::fromStdString(station);
    }
    for (const Trace& trace : traces_) {
        text += QString("   %1: %2")
                    .arg(SeriesName(trace.channel),
                         QString::fromStdString(
                             ValueText(timeline_->column(trace.channel)[*row], decimalSeparator_)));
    }
    return text;
}

void AnalysisChart::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) {
        zoom(std::pow(0.8, steps), timeAt(event->position().toPoint()));
    }
    event->accept();
}

void AnalysisChart::mousePressEvent(QMouseEvent* event) {
    pressPos_ = event->pos();
    pressFrom_ = from_;
    pressTo_ = to_;
    moved_ = false;
    const bool box = event->button() == Qt::RightButton ||
                     (event->button() == Qt::LeftButton && event->modifiers() & Qt::ShiftModifier);
    drag_ = box ? Drag::Box : event->button() == Qt::LeftButton ? Drag::Pan : Drag::None;
    if (drag_ == Drag::Box) {
        band_->setGeometry(QRect(pressPos_, QSize()));
        band_->show();
    }
    event->accept();
}

void AnalysisChart::mouseMoveEvent(QMouseEvent* event) {
    moved_ = moved_ || (event->pos() - pressPos_).manhattanLength() > 3;
    if (drag_ == Drag::Pan && moved_) {
        const double width = std::max(1.0, chart()->plotArea().width());
        const auto shift = static_cast<std::int64_t>(static_cast<double>(pressTo_ - pressFrom_) *
                                                     (pressPos_.x() - event->pos().x()) / width);
        setView(pressFrom_ + shift, pressTo_ + shift);
    } else if (drag_ == Drag::Box) {
        band_->setGeometry(QRect(pressPos_, event->pos()).normalized());
    }
    const double x = mapToScene(event->pos()).x();
    const QRectF plot = chart()->plotArea();
    crossHair_->setLine(x, plot.top(), x, plot.bottom());
    crossHair_->setVisible(plot.contains(mapToScene(event->pos())));
    emit readoutChanged(readoutAt(event->pos()));
    event->accept();
}

void AnalysisChart::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ == Drag::Box) {
        band_->hide();
        const std::int64_t a = timeAt(pressPos_);
        const std::int64_t b = timeAt(event->pos());
        if (moved_) {
            setView(std::min(a, b), std::max(a, b));
        }
    } else if (drag_ == Drag::Pan && !moved_) {
        if (const auto row = rowAt(event->pos())) {
            emit rowClicked(static_cast<qsizetype>(*row));
        }
    }
    drag_ = Drag::None;
    event->accept();
}

void AnalysisChart::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        pan(-0.1);
        break;
    case Qt::Key_Right:
        pan(0.1);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom(0.5);
        break;
    case Qt::Key_Minus:
        zoom(2.0);
        break;
    case Qt::Key_Home:
        showAll();
        break;
    default:
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void AnalysisChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    requestRedraw();
}

} // namespace orvanta
