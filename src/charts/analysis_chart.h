// The analysis chart: ticked channels over UTC time, an axis per unit, lines broken at pass
// gaps, thinned to a few points per pixel column, with wheel, box, drag and key navigation.
#pragma once

#include "charts/band_layer.h"
#include "charts/line_layer.h"
#include "core/analysis_timeline.h"
#include "core/channel_table.h"
#include "core/column_decimation.h"
#include "core/value_text.h"

#include <QChartView>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QCategoryAxis;
class QGraphicsLineItem;
class QLineSeries;
class QRubberBand;
class QTimer;
class QValueAxis;

namespace orvanta {

// Channels computed from the orbit at each row's reception time, numbered after the beacon's.
enum OrbitChannel : int {
    kSunlitChannel = kChannelCount,
    kElevationChannel,
    kRangeChannel,
    kDopplerChannel,
    kOrbitChannelEnd
};

// A beacon's or an orbit channel's caption and unit.
std::string_view AnalysisChannelCaption(int channel);
std::string_view AnalysisChannelUnit(int channel);

class AnalysisChart : public QChartView {
    Q_OBJECT
public:
    explicit AnalysisChart(QWidget* parent = nullptr);

    // Not owned; must outlive the chart or the next call. Shows all of it.
    void setTimeline(AnalysisTimeline* timeline);
    // In the order ticked; the first unit's axis goes left, the next right, and so on.
    void setChannels(const std::vector<int>& channels);
    void setGapMs(std::int64_t gapMs);
    // Minutes added to UTC at a moment, for the labels; empty for UTC. Asked per moment, since
    // local time changes its offset with daylight saving.
    using ShownOffset = std::function<int(std::int64_t utcMs)>;
    void setShownOffset(ShownOffset offset);
    int shownOffsetAt(std::int64_t utcMs) const { return offset_ ? offset_(utcMs) : 0; }

    void setView(std::int64_t fromMs, std::int64_t toMs);
    void showAll();
    // factor < 1 zooms in, about the time given or the view's middle.
    void zoom(double factor, std::optional<std::int64_t> aboutMs = std::nullopt);
    // By a fraction of the view's span; positive moves to later times.
    void pan(double fraction);
    std::int64_t viewFrom() const { return from_; }
    std::int64_t viewTo() const { return to_; }

    // Spans shaded behind the lines, such as eclipses and passes; kept until set again.
    void setBands(std::vector<BandLayer::Band> bands) { bands_->setBands(std::move(bands)); }
    const std::vector<BandLayer::Band>& bands() const { return bands_->bands(); }

    // Coalesced: a burst of requests redraws once, on the next turn of the event loop.
    void requestRedraw();
    void redrawNow();
    // The chart as it is on screen, redrawn, without the cross hair that follows the mouse.
    QPixmap viewImage();

    // The colour that a channel keeps whatever else is ticked.
    static QColor ChannelColour(int channel);
    // The colour of the station at index in a list of them, distinct from its neighbours'.
    static QColor StationColour(std::size_t index);
    // "Caption [unit]" of a channel, the series' name.
    static QString SeriesName(int channel);

    // For inspection.
    QValueAxis* timeAxis() const;
    QStringList valueAxisTitles() const;
    // Points painted at the last redraw, over all series.
    std::size_t pointsDrawn() const { return pointsDrawn_; }
    // What the last redraw painted, channel by channel in the order ticked.
    const std::vector<LineLayer::Trace>& drawnLines() const { return lines_->traces(); }
    // The read-out at a viewport position: time and every series' value at the nearest row.
    QString readoutAt(QPoint viewportPos) const;
    std::optional<std::size_t> rowAt(QPoint viewportPos) const;
    std::int64_t timeAt(QPoint viewportPos) const;

signals:
    void viewChanged(qint64 fromMs, qint64 toMs);
    void readoutChanged(const QString& text);
    // A click on the chart: the row nearest in time.
    void rowClicked(qsizetype row);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Trace {
        int channel = 0;
        QValueAxis* axis = nullptr;
        // Empty: it gives the legend its entry.
        QLineSeries* legend = nullptr;
        // The thinned lines of the last redraw, over split_.
        std::vector<PlotLine> plotted;
    };

    // What the time axis was last built for.
    struct TimeAxisShown {
        std::int64_t from = 0;
        std::int64_t to = 0;
        std::int64_t stepMs = 0;
        std::int64_t firstTickMs = 0;
        int offsetMinutes = 0;
        friend bool operator==(const TimeAxisShown&, const TimeAxisShown&) = default;
    };

    void rebuildTraces();
    void addTrace(int channel, std::vector<PlotLine> plotted = {});
    // False, with nothing changed, when only building all again gives the right axes.
    bool removeTrace(std::size_t index);
    void updateTimeAxis(int width);
    // The widget's least size: the room in which every axis label and title shows whole, for
    // the axes there are now. Set, not hinted: QChartView sets one of its own.
    void updateMinimumSize();
    // Thins every series to columns and sets the axes for it; returns the lines to draw.
    std::vector<std::vector<QList<QPointF>>> thinAndSetAxes(int columns);

    AnalysisTimeline* timeline_ = nullptr;
    // The read-out's values are written as the main window writes them.
    char decimalSeparator_ = LocaleDecimalSeparator();
    std::vector<int> channels_;
    std::vector<Trace> traces_;
    // Axes by unit, in the order made; an empty unit is the shared one.
    std::vector<std::pair<std::string, QValueAxis*>> valueAxes_;
    QCategoryAxis* timeAxis_ = nullptr;
    QGraphicsLineItem* crossHair_ = nullptr;
    LineLayer* lines_ = nullptr;
    BandLayer* bands_ = nullptr;
    QRubberBand* band_ = nullptr;
    QTimer* redraw_ = nullptr;
    std::int64_t gapMs_ = 0;
    ShownOffset offset_;
    std::int64_t from_ = 0;
    std::int64_t to_ = 1;
    std::size_t pointsDrawn_ = 0;
    TimeAxisShown timeAxisShown_{0, 0, -1, 0, 0};
    ColumnSplit split_;
    std::uint64_t splitGeneration_ = 0;

    enum class Drag { None, Pan, Box };
    Drag drag_ = Drag::None;
    QPoint pressPos_;
    std::int64_t pressFrom_ = 0;
    std::int64_t pressTo_ = 0;
    bool moved_ = false;
};

} // namespace orvanta
