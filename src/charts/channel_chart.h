// The chart of one channel or of a comparison group over every record of the store.
#pragma once

#include "charts/chart_rules.h"
#include "core/record_store.h"
#include "core/value_text.h"

#include <QChartView>
#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCategoryAxis;
class QLineSeries;
class QTimer;
class QValueAxis;

namespace orvanta {

class BarLayer;
class RowMarker;

enum class ChartStyle { Bars, Line };
enum class ChartKind { None, OneChannel, Group };

class ChannelChart : public QChartView {
    Q_OBJECT
public:
    explicit ChannelChart(QWidget* parent = nullptr);

    // One channel over records 1..store.count(), oldest first. Returns false and changes
    // nothing, not even the style, when the store is empty.
    bool chartOneChannel(const RecordStore& store, int channel, ChartStyle style);
    // One series per channel over all rows of the store, in the style of the last one-channel
    // chart (bars side by side within their row), in the group colours. Does nothing for an
    // empty channel list.
    void chartGroup(const RecordStore& store, const std::vector<int>& channels);
    // Redraws what is shown with the store's current rows: a group stays its group, a
    // one-channel chart its channel; a zoomed view keeps its rows.
    void refresh(const RecordStore& store);
    // A refresh on the next turn of the event loop; a burst of requests draws once. The store
    // must outlive the request.
    void requestRefresh(const RecordStore& store);

    // The rows on view, as values of the category axis (row r sits at r).
    std::pair<double, double> visibleRange() const;
    void showRows(double first, double last);
    void showAllRows();

    // What the tool tip says at a point of the viewport: empty unless it is over a point.
    QString pointToolTip(QPoint viewportPos) const;
    // The row nearest a point of the viewport in the time axis' direction; 0 outside the plot or
    // without rows.
    int rowAt(QPoint viewportPos) const;

    // The row the marker line stands at, the record the window shows; 0 for none.
    void setMarkedRow(int row);
    int markedRow() const;

    // For inspection.
    ChartKind kind() const { return kind_; }
    const std::vector<int>& channels() const { return channels_; }
    // The style of the last one-channel chart, in which the group charts are drawn too.
    ChartStyle style() const { return style_; }
    int rows() const { return static_cast<int>(rxTimes_.size()); }
    int seriesCount() const { return static_cast<int>(series_.size()); }
    QStringList legendTexts() const;
    QColor seriesColour(int k) const;
    // In pixels: as wide as a bar (at least 1) in bars, 2 for a line.
    qreal penWidth(int k) const;
    // The spacing D of labels and ticks on view, 0 while it is automatic.
    int labelSpacing() const { return labelSpacing_; }
    // The rows between two labels on view (D, or the automatic choice).
    int labelStep() const { return labelStep_; }
    QStringList rowLabels() const;
    // Series k's values as drawn, one per row (from the line's points, or the bars' values).
    std::vector<double> plottedValues(int k) const;
    // The category axis' labels as shown: the row each stands at and its text.
    std::vector<std::pair<double, QString>> axisLabels() const;
    // Rebuilds done, for checking that refresh requests coalesce.
    int rebuildCount() const { return rebuildCount_; }

signals:
    // A click, not a drag, in the plot: the row nearest it.
    void rowClicked(int row);

protected:
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void rebuild(const RecordStore& store, ChartKind kind, const std::vector<int>& channels,
                 bool keepZoom);
    void setSeriesCount(int count);
    void applyPens();
    void relabel();
    void onRangeChanged(qreal min, qreal max);
    void onPlotAreaChanged();
    double seriesX(int k, int row) const;
    int nearestRow(double chartX) const;
    int labelPitchOf() const;

    QCategoryAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
    // The locale's, as in the value boxes.
    char decimalSeparator_ = LocaleDecimalSeparator();
    // The legend and the line style; empty in the bar style, which the bar layer draws.
    std::vector<QLineSeries*> series_;
    BarLayer* bars_ = nullptr;
    RowMarker* marker_ = nullptr;
    QTimer* refreshTimer_ = nullptr;
    const RecordStore* pendingStore_ = nullptr;

    ChartKind kind_ = ChartKind::None;
    std::vector<int> channels_;
    // Bars until a one-channel chart says otherwise, as the style switch starts ticked.
    ChartStyle style_ = ChartStyle::Bars;
    std::vector<std::string> rxTimes_;
    // The reception times span more than a day: the labels say where each date begins.
    bool spansDays_ = false;
    std::vector<std::vector<double>> values_;
    int labelSpacing_ = 0;
    int labelStep_ = 1;
    int rebuildCount_ = 0;
    bool settingRange_ = false;
    bool pointTipShown_ = false;
    // Where a left press in the plot began, to tell a click from a zoom box.
    std::optional<QPoint> pressAt_;
};

} // namespace orvanta
