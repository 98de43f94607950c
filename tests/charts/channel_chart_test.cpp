/*
 * Drives a shown ChannelChart as the window would, by charting channels, refreshing, zooming and
 * sending mouse events, and checks what it reports and what it paints. The records hold values
 * that tell their channel and row, so a mix-up shows in the numbers. Rows count from 1 and are
 * centred on whole numbers of the time axis, so n rows span 0.5 to n + 0.5. Layout takes place in
 * the event loop, so tests that look at pixels, pen widths or positions call settle() after a
 * change.
 */
#include "charts/channel_chart.h"

#include "charts/row_marker.h"
#include "core/channel_table.h"
#include "support/qt_print.h"

#include <QApplication>
#include <QChart>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QImage>
#include <QLineSeries>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace orvanta {
namespace {

// Series k of a group takes colour k, whichever channels the group holds; the groups charted here
// have at most three.
const QColor kGroupColours[] = {QColor(70, 130, 180), QColor(34, 139, 34), QColor(176, 48, 96)};

// Record r was received r * 8 s after midnight.
std::string RxTimeOf(int r) {
    // Record 451 is at 3608 s, which gives 01:00:08.451. The largest store used, 10000 records,
    // ends at 22:13:20, so the times stay within one day; record 10800 would be the first to pass
    // midnight.
    const int t = r * 8;
    char text[32];
    std::snprintf(text, sizeof text, "2022-01-20 %02d:%02d:%02d.%03d", t / 3600, t / 60 % 60,
                  t % 60, r % 1000);
    return text;
}

QString TimeOfDayOf(int r) {
    // The part of RxTimeOf that a label shows, without date and milliseconds: record 451 gives
    // 01:00:08.
    const int t = r * 8;
    return QString("%1:%2:%3")
        .arg(t / 3600, 2, 10, QChar('0'))
        .arg(t / 60 % 60, 2, 10, QChar('0'))
        .arg(t % 60, 2, 10, QChar('0'));
}

// Channel c of record r holds c * 1000 + r + 0.25, so that a wrong channel or row shows; the
// text channels 32..34 stay 0, as the decoder leaves them.
void AppendRecords(RecordStore& store, int count) {
    for (int i = 0; i < count; ++i) {
        TelemetryRecord* record = store.append();
        ASSERT_NE(record, nullptr);
        // After the append, count() is the new record's own row, so a second call goes on
        // numbering where the first stopped. Channel 13 of row 3 holds 13003.25.
        const int r = store.count();
        record->RxTime = RxTimeOf(r);
        for (int ch = 0; ch < kChannelCount; ++ch) {
            record->Value[static_cast<std::size_t>(ch)] =
                ch >= 32 && ch <= 34 ? 0.0 : ch * 1000 + r + 0.25;
        }
    }
}

// Reads a channel straight from the store, oldest row first, as the reference for plottedValues.
std::vector<double> Column(const RecordStore& store, int channel) {
    std::vector<double> column;
    for (int r = 1; r <= store.count(); ++r) {
        column.push_back(store.record(r).Value[static_cast<std::size_t>(channel)]);
    }
    return column;
}

QStringList Captions(const std::vector<int>& channels) {
    QStringList captions;
    for (int ch : channels) {
        captions << QString::fromUtf8(ChannelCaption(ch));
    }
    return captions;
}

const char* Name(ChartStyle style) {
    return style == ChartStyle::Bars ? "bars" : "line";
}

// Holds one chart and the store it draws from. Several tests run their cases one after another on
// the same chart, so what an earlier case did is part of the next one's starting point.
class Chart : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed size makes the pixel checks repeatable, and the widget has to be shown before it
        // gets a layout.
        chart.resize(681, 305);
        chart.show();
        settle();
    }

    // Lets the chart lay itself out.
    static void settle() { QApplication::processEvents(); }

    double plotWidth() const { return chart.chart()->plotArea().width(); }

    // Null when the chart has no vertical axis or one of another type, so callers that need it
    // check first.
    QValueAxis* axisY() const {
        return qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Vertical).value(0));
    }

    // The viewport position of a value of the chart's axes.
    QPoint at(double x, double y) const {
        // Goes from axis values to the chart item, then to the scene, then to the viewport. The
        // result holds for the current layout and zoom, so it has to be asked for again after
        // either changes.
        const QPointF p =
            chart.chart()->mapToPosition(QPointF(x, y), chart.chart()->series().value(0));
        return chart.mapFromScene(chart.chart()->mapToScene(p));
    }

    RecordStore store;
    ChannelChart chart;
};

TEST_F(Chart, OneChannelChartsEveryRecordOldestFirst) {
    AppendRecords(store, 7);
    QStringList times;
    for (int r = 1; r <= 7; ++r) {
        times << TimeOfDayOf(r);
    }
    for (ChartStyle style : {ChartStyle::Bars, ChartStyle::Line}) {
        SCOPED_TRACE(Name(style));
        ASSERT_TRUE(chart.chartOneChannel(store, 13, style));
        EXPECT_EQ(chart.kind(), ChartKind::OneChannel);
        EXPECT_EQ(chart.channels(), std::vector<int>{13});
        EXPECT_EQ(chart.style(), style);
        EXPECT_EQ(chart.rows(), 7);
        EXPECT_EQ(chart.seriesCount(), 1);
        EXPECT_EQ(chart.legendTexts(), QStringList{"12V Voltage"});
        EXPECT_EQ(chart.plottedValues(0), Column(store, 13));
        EXPECT_EQ(chart.rowLabels(), times);
    }
}

TEST_F(Chart, EmptyStoreDrawsNothing) {
    EXPECT_FALSE(chart.chartOneChannel(store, 5, ChartStyle::Line));
    EXPECT_EQ(chart.kind(), ChartKind::None);
    EXPECT_EQ(chart.seriesCount(), 0);
    EXPECT_EQ(chart.style(), ChartStyle::Bars) << "not even the style changes";

    RecordStore full;
    AppendRecords(full, 3);
    ASSERT_TRUE(chart.chartOneChannel(full, 13, ChartStyle::Line));
    // Both the channel and the style differ from those on view, so a call that changed part of its
    // state before giving up would show.
    EXPECT_FALSE(chart.chartOneChannel(store, 5, ChartStyle::Bars));
    EXPECT_EQ(chart.channels(), std::vector<int>{13}) << "the chart keeps what it showed";
    EXPECT_EQ(chart.style(), ChartStyle::Line);
    EXPECT_EQ(chart.rows(), 3);
    EXPECT_EQ(chart.plottedValues(0), Column(full, 13));
}

TEST_F(Chart, GroupChartsItsChannelsInGroupOrderWithTheGroupColours) {
    AppendRecords(store, 6);
    struct Case {
        int clicked;
        std::vector<int> series;
        QStringList legend;
    };
    // Clicking either member of a pair brings up the same group, and the series follow the order
    // of the group, not the channel clicked.
    const Case cases[] = {
        {18, {17, 18}, {"IHU 3V3 Volt 1", "IHU 3V3 Volt 2"}},
        {17, {17, 18}, {"IHU 3V3 Volt 1", "IHU 3V3 Volt 2"}},
        {41, {40, 41, 42}, {"X-axis Ang Speed", "Y axis Ang Speed", "Z-axis Ang Speed"}},
        {31, {30, 31}, Captions({30, 31})},
        {53, {52, 53}, Captions({52, 53})},
        {56, {54, 55, 56}, Captions({54, 55, 56})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked);
        chart.chartGroup(store, ComparisonGroupOf(c.clicked));
        EXPECT_EQ(chart.kind(), ChartKind::Group);
        EXPECT_EQ(chart.channels(), c.series);
        ASSERT_EQ(chart.seriesCount(), static_cast<int>(c.series.size()));
        EXPECT_EQ(chart.legendTexts(), c.legend);
        EXPECT_EQ(chart.rows(), 6) << "every group charts all rows";
        for (int k = 0; k < chart.seriesCount(); ++k) {
            const auto i = static_cast<std::size_t>(k);
            EXPECT_EQ(chart.seriesColour(k), kGroupColours[i]) << "series " << k + 1;
            EXPECT_EQ(chart.plottedValues(k), Column(store, c.series[i])) << "series " << k + 1;
        }
    }
    // The two extra series of the last group must go, along with their legend texts.
    chart.chartOneChannel(store, 5, ChartStyle::Bars);
    EXPECT_EQ(chart.seriesCount(), 1) << "back to one series";
    EXPECT_EQ(chart.legendTexts(), Captions({5}));
}

TEST_F(Chart, GroupIsDrawnInTheStyleOfTheLastOneChannelChart) {
    AppendRecords(store, 10);
    // Bars are a tenth of the plot's width shared by the series; a line is 2 px wide
    // (30 units at 15 units a pixel).
    const auto expectedPen = [this](ChartStyle style, int series) {
        // With ten rows, a single series has bars a tenth of the plot wide, and each of three
        // series a thirtieth.
        return style == ChartStyle::Line ? 2.0 : plotWidth() / (10.0 * series);
    };
    struct Case {
        const char* what;
        std::function<void()> before;
        ChartStyle style;
    };
    // The order counts: the first case needs a chart that has not drawn a single channel yet, and
    // the others set the style through chartOneChannel before the group is drawn.
    const Case cases[] = {
        {"no one-channel chart yet: bars, as the switch starts ticked", [] {}, ChartStyle::Bars},
        {"after a line chart", [this] { chart.chartOneChannel(store, 13, ChartStyle::Line); },
         ChartStyle::Line},
        {"after a bar chart", [this] { chart.chartOneChannel(store, 13, ChartStyle::Bars); },
         ChartStyle::Bars},
        {"a group in between changes nothing",
         [this] {
             chart.chartOneChannel(store, 13, ChartStyle::Line);
             chart.chartGroup(store, {17, 18});
         },
         ChartStyle::Line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        chart.chartGroup(store, ComparisonGroupOf(41));
        // The width of a bar is derived from the plot's width, which is final only after the
        // layout.
        settle();
        EXPECT_EQ(chart.style(), c.style);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(chart.penWidth(k), expectedPen(c.style, 3), 1e-9) << "series " << k + 1;
        }
    }
    // The style switch itself: the one-channel chart's pen follows the style.
    for (ChartStyle style : {ChartStyle::Line, ChartStyle::Bars, ChartStyle::Line}) {
        chart.chartOneChannel(store, 13, style);
        settle();
        EXPECT_NEAR(chart.penWidth(0), expectedPen(style, 1), 1e-9) << Name(style);
    }
}

TEST_F(Chart, TextChannelsChartFlatAtZero) {
    AppendRecords(store, 12);
    for (ChartStyle style : {ChartStyle::Bars, ChartStyle::Line}) {
        for (int channel : {32, 33, 34}) {
            SCOPED_TRACE(std::string(Name(style)) + " of " + std::to_string(channel));
            ASSERT_TRUE(chart.chartOneChannel(store, channel, style));
            EXPECT_EQ(chart.plottedValues(0), std::vector<double>(12, 0.0));
            ASSERT_NE(axisY(), nullptr);
            // Values that are all 0 have no range of their own, so the axis has to reach beyond
            // them on both sides.
            EXPECT_LT(axisY()->min(), 0.0) << "the flat line lies inside the plot";
            EXPECT_GT(axisY()->max(), 0.0) << "the flat line lies inside the plot";
        }
    }
}

TEST_F(Chart, Above100RowsALabelEveryDRows) {
    struct Case {
        int rows;
        int spacing;
    };
    // The expected spacings equal rows / 50 rounded to the nearest whole number, halves to the
    // even one: 125 / 50 = 2.5 gives 2, 126 / 50 = 2.52 gives 3 and 175 / 50 = 3.5 gives 4.
    const Case cases[] = {{101, 2}, {125, 2}, {126, 3}, {175, 4}, {10000, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        store.reset();
        AppendRecords(store, c.rows);
        ASSERT_TRUE(chart.chartOneChannel(store, 13, ChartStyle::Bars));
        EXPECT_EQ(chart.labelSpacing(), c.spacing);
        std::vector<std::pair<double, QString>> expected;
        // Labels start at row 1: 126 rows with a spacing of 3 have them at 1, 4 and so on up to
        // 124.
        for (int r = 1; r <= c.rows; r += c.spacing) {
            expected.emplace_back(r, TimeOfDayOf(r));
        }
        EXPECT_EQ(chart.axisLabels(), expected);
    }
}

TEST_F(Chart, UpTo100RowsLabelsSpacedSoThatTheyFit) {
    // The labels stand upright, so each takes up one line height of the plot's width.
    const double lineHeight =
        QFontMetricsF(chart.chart()->axes(Qt::Horizontal).value(0)->labelsFont()).height();
    for (int rows : {1, 7, 50, 100}) {
        SCOPED_TRACE(rows);
        store.reset();
        AppendRecords(store, rows);
        ASSERT_TRUE(chart.chartOneChannel(store, 13, ChartStyle::Line));
        settle();
        // A spacing of 0 means that the chart chooses by the room it has; labelStep() then tells
        // the step it chose.
        EXPECT_EQ(chart.labelSpacing(), 0) << "automatic";
        const auto labels = chart.axisLabels();
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front(), std::make_pair(1.0, TimeOfDayOf(1)));
        const int step = chart.labelStep();
        // The division rounds up, as row 1 has a label even when the last step is not full: 50
        // rows at a step of 3 give 17 labels, the last at row 49.
        EXPECT_EQ(static_cast<int>(labels.size()), (rows + step - 1) / step);
        for (std::size_t i = 1; i < labels.size(); ++i) {
            EXPECT_EQ(labels[i].first - labels[i - 1].first, step);
        }
        EXPECT_LE(static_cast<double>(labels.size()) * lineHeight, plotWidth())
            << "upright labels do not overlap";
    }
}

TEST_F(Chart, EveryLabelGetsACategoryOfItsOwnAndShowsAsWritten) {
    // The first two records share a time of day, and two others end up with an empty label; charts
    // that merge equal categories would lose a row here. The last one holds markup, which must not
    // be interpreted.
    const std::string times[] = {"2022-01-20 12:00:00", "2022-01-21 12:00:00", "short", "",
                                 "2022-01-20 <b>&amp;</b>"};
    for (const std::string& t : times) {
        store.append()->RxTime = t;
    }
    ASSERT_TRUE(chart.chartOneChannel(store, 13, ChartStyle::Bars));
    // A label is the eight characters after the date and the space. Text too short for that gives
    // an empty label, and the markup is cut after "&amp;" because that is its eighth character.
    const std::vector<std::pair<double, QString>> expected = {
        {1, "12:00:00"}, {2, "12:00:00"}, {3, ""}, {4, ""}, {5, "<b>&amp;"}};
    EXPECT_EQ(chart.axisLabels(), expected);
}

TEST_F(Chart, RefreshRedrawsWhatIsShownWithTheStoresRows) {
    struct Case {
        const char* what;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"one channel in bars", [this] { chart.chartOneChannel(store, 13, ChartStyle::Bars); }},
        {"one channel as a line", [this] { chart.chartOneChannel(store, 5, ChartStyle::Line); }},
        {"a group", [this] { chart.chartGroup(store, ComparisonGroupOf(41)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.reset();
        AppendRecords(store, 5);
        c.draw();
        // Remembers what is on view, since refresh may change the rows but not the kind, channels
        // or style.
        const ChartKind kind = chart.kind();
        const std::vector<int> channels = chart.channels();
        const ChartStyle style = chart.style();

        AppendRecords(store, 3); // live frames
        chart.refresh(store);
        EXPECT_EQ(chart.kind(), kind);
        EXPECT_EQ(chart.channels(), channels);
        EXPECT_EQ(chart.style(), style);
        EXPECT_EQ(chart.rows(), 8);
        for (int k = 0; k < chart.seriesCount(); ++k) {
            EXPECT_EQ(chart.plottedValues(k), Column(store, channels[static_cast<std::size_t>(k)]));
        }

        // The store now has fewer rows than the chart shows, so rows left over from before would
        // be noticed.
        store.reset(); // an import
        AppendRecords(store, 2);
        chart.refresh(store);
        EXPECT_EQ(chart.channels(), channels);
        EXPECT_EQ(chart.rows(), 2);
        EXPECT_EQ(chart.plottedValues(0), Column(store, channels[0]));
    }

    chart.chartOneChannel(store, 13, ChartStyle::Bars);
    chart.refresh(RecordStore());
    EXPECT_EQ(chart.rows(), 2) << "an empty store draws no one-channel chart, refreshed or not";

    // A chart that was never given anything to draw has nothing to repeat, even though the store
    // holds records.
    ChannelChart fresh;
    AppendRecords(store, 4);
    fresh.refresh(store);
    EXPECT_EQ(fresh.kind(), ChartKind::None) << "nothing shown, nothing to refresh";
    EXPECT_EQ(fresh.rebuildCount(), 0);
}

TEST_F(Chart, RefreshRequestsOfOneTurnDrawOnce) {
    AppendRecords(store, 4);
    chart.chartGroup(store, ComparisonGroupOf(18));
    const int before = chart.rebuildCount();
    // Records arrive between the requests. The single redraw happens in the next turn of the event
    // loop and shows all 7 rows, so it reads the store as it is then.
    for (int i = 0; i < 3; ++i) {
        AppendRecords(store, 1);
        chart.requestRefresh(store);
    }
    EXPECT_EQ(chart.rebuildCount(), before) << "nothing drawn within the turn";
    settle();
    EXPECT_EQ(chart.rebuildCount(), before + 1);
    EXPECT_EQ(chart.rows(), 7);

    chart.requestRefresh(store);
    // Drawing directly brings the chart up to date and uses up the pending request, so the count
    // rises by one and not by two.
    chart.chartOneChannel(store, 13, ChartStyle::Bars);
    settle();
    EXPECT_EQ(chart.rebuildCount(), before + 2) << "a chart drawn meanwhile serves the request";
}

TEST_F(Chart, BarPenIsOneBarWideAndFollowsSizeAndZoom) {
    AppendRecords(store, 10);
    struct Case {
        const char* what;
        std::function<void()> change;
        // The number of bars side by side, rows on view times series: a group of three over ten
        // rows gives 30.
        double bars; // on view across the plot
    };
    // Each case changes the chart left by the one before. The narrower and wider views keep ten
    // bars, so there only the plot's width can change the pen.
    const Case cases[] = {
        {"ten rows", [this] { chart.chartOneChannel(store, 13, ChartStyle::Bars); }, 10},
        {"a narrower view", [this] { chart.resize(400, 305); }, 10},
        {"a wider view", [this] { chart.resize(900, 305); }, 10},
        {"zoomed to five rows", [this] { chart.showRows(0.5, 5.5); }, 5},
        {"all rows again", [this] { chart.showAllRows(); }, 10},
        {"a group of three", [this] { chart.chartGroup(store, ComparisonGroupOf(41)); }, 30},
    };
    double lastWidth = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        settle();
        for (int k = 0; k < chart.seriesCount(); ++k) {
            EXPECT_NEAR(chart.penWidth(k), plotWidth() / c.bars, 1e-9);
        }
        // Guards against a pen that is never updated: two neighbouring cases with equal widths
        // would hide that.
        EXPECT_NE(chart.penWidth(0), lastWidth) << "each change gives another width";
        lastWidth = chart.penWidth(0);
    }

    store.reset();
    AppendRecords(store, 10000);
    chart.chartOneChannel(store, 13, ChartStyle::Bars);
    // The view is 900 pixels wide at most, so 10000 bars would get less than a tenth of a pixel
    // each.
    EXPECT_EQ(chart.penWidth(0), 1.0) << "at least one pixel";
}

TEST_F(Chart, BarsArePaintedFromZeroToTheirValue) {
    const double values[] = {1, 4, 2, 3, 0.5};
    for (double v : values) {
        TelemetryRecord* record = store.append();
        for (int ch : {13, 40, 41, 42}) {
            // The middle channel runs opposite to its neighbours, 3.5 beside 1 and 0.5 beside 4,
            // so bars drawn from the wrong series have the wrong height.
            record->Value[static_cast<std::size_t>(ch)] = ch == 41 ? 4.5 - v : v;
        }
    }
    struct Case {
        const char* what;
        std::vector<int> channels;
    };
    const Case cases[] = {{"one channel", {13}}, {"a group side by side", {40, 41, 42}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.channels.size() == 1) {
            chart.chartOneChannel(store, c.channels[0], ChartStyle::Bars);
        } else {
            chart.chartGroup(store, c.channels);
        }
        settle();
        const QImage image = chart.grab().toImage();
        const auto count = static_cast<double>(c.channels.size());
        for (int r = 1; r <= store.count(); ++r) {
            for (std::size_t k = 0; k < c.channels.size(); ++k) {
                // A row is one unit wide and its bars share it: with three series they are centred
                // at r - 1/3, r and r + 1/3, and a single series at r.
                const double x = r + (static_cast<double>(k) - (count - 1) / 2) / count;
                const double v = store.record(r).Value[static_cast<std::size_t>(c.channels[k])];
                const QColor colour = chart.seriesColour(static_cast<int>(k));
                // Half the value lies inside a bar that starts at zero; a quarter above the value
                // lies beyond its end.
                EXPECT_EQ(image.pixelColor(at(x, v / 2)), colour) << "inside bar " << r;
                EXPECT_NE(image.pixelColor(at(x, v + 0.25)), colour) << "above bar " << r;
            }
        }
    }
}

TEST_F(Chart, ZoomOnTheRowsByWheelBoxAndDoubleClick) {
    AppendRecords(store, 100);
    chart.chartOneChannel(store, 13, ChartStyle::Bars);
    // Any height inside the plot will do, as zooming concerns the rows only.
    const double y = 6000;

    const QPoint row25 = at(25, y);
    // An angle delta of 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(row25, chart.viewport()->mapToGlobal(row25), {}, {0, 120}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart.viewport(), &wheel);
    auto [lo, hi] = chart.visibleRange();
    EXPECT_NEAR(hi - lo, 100 * 0.8, 1e-9) << "one notch shows a fifth fewer rows";
    EXPECT_NEAR(at(25, y).x(), row25.x(), 1) << "the row under the mouse stays put";

    QTest::mouseDClick(chart.viewport(), Qt::LeftButton, {}, at(50, y));
    EXPECT_EQ(chart.visibleRange(), std::make_pair(0.5, 100.5)) << "double-click shows all";

    QTest::mousePress(chart.viewport(), Qt::LeftButton, {}, at(20, y));
    // Built by hand to state that the left button is held: a move is caused by no button, hence
    // NoButton, while LeftButton is the one that is down.
    QMouseEvent drag(QEvent::MouseMove, at(40, y), chart.viewport()->mapToGlobal(at(40, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart.viewport(), &drag);
    QTest::mouseRelease(chart.viewport(), Qt::LeftButton, {}, at(40, y));
    std::tie(lo, hi) = chart.visibleRange();
    EXPECT_NEAR(lo, 20, 0.5) << "the dragged box's rows";
    EXPECT_NEAR(hi, 40, 0.5) << "the dragged box's rows";
    // Zooming in with the box widens the bars too, to the plot's width divided by the rows now on
    // view.
    EXPECT_NEAR(chart.penWidth(0), plotWidth() / (hi - lo), 1e-9);

    chart.showRows(-50, 1000);
    EXPECT_EQ(chart.visibleRange(), std::make_pair(0.5, 100.5)) << "never beyond the rows";
    // Half a row is asked for; the range is widened to the smallest view, five rows.
    chart.showRows(10, 10.5);
    std::tie(lo, hi) = chart.visibleRange();
    EXPECT_NEAR(hi - lo, 5, 1e-9) << "never fewer than five rows";

    // A zoomed view keeps its rows through a refresh; an unzoomed one takes the new rows.
    chart.showRows(20.5, 40.5);
    AppendRecords(store, 10);
    chart.refresh(store);
    EXPECT_EQ(chart.visibleRange(), std::make_pair(20.5, 40.5));
    chart.showAllRows();
    AppendRecords(store, 10);
    chart.refresh(store);
    // The two refreshes brought the store from 100 to 120 rows, and the view of all rows takes in
    // those added while it was zoomed.
    EXPECT_EQ(chart.visibleRange(), std::make_pair(0.5, 120.5));
}

TEST_F(Chart, ZoomedLabelsFollowTheRowsOnView) {
    AppendRecords(store, 10000);
    chart.chartOneChannel(store, 13, ChartStyle::Bars);
    chart.showRows(1000.5, 1200.5);
    // The spacing depends on the rows on view, not on those in the store: 200 rows give 4, where
    // all 10000 would give 200.
    EXPECT_EQ(chart.labelSpacing(), 4) << "200 rows on view";
    const auto labels = chart.axisLabels();
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), std::make_pair(1001.0, TimeOfDayOf(1001)));
    // Counting starts at the first whole row on view: 1001 + 49 * 4 = 1197, and the next label,
    // 1201, would lie beyond 1200.5.
    EXPECT_EQ(labels.back(), std::make_pair(1197.0, TimeOfDayOf(1197)));
}

TEST_F(Chart, ValueLabelsArePlainWithTheDecimalsTheirStepNeeds) {
    // Inside a bold frame, as in the window.
    QFont bold = chart.font();
    bold.setBold(true);
    QWidget frame;
    frame.setFont(bold);
    ChannelChart inFrame(&frame);
    // A counter 1..8 on channel 0, a voltage 3.81..3.89 on channel 13.
    for (int r = 1; r <= 8; ++r) {
        TelemetryRecord* record = store.append();
        ASSERT_NE(record, nullptr);
        record->RxTime = RxTimeOf(r);
        record->Value[0] = r;
        record->Value[13] = 3.8 + 0.01 * (r + 1);
    }
    struct Case {
        int channel;
        const char* format;
    };
    // A counter needs no decimals, while voltages a hundredth apart would show equal labels with
    // fewer than two.
    for (const Case c : {Case{0, "%.0f"}, Case{13, "%.2f"}}) {
        SCOPED_TRACE(c.channel);
        ASSERT_TRUE(inFrame.chartOneChannel(store, c.channel, ChartStyle::Line));
        const auto axes = inFrame.chart()->axes(Qt::Vertical);
        ASSERT_EQ(axes.size(), 1);
        const auto* values = qobject_cast<QValueAxis*>(axes[0]);
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(values->labelFormat(), c.format);
        EXPECT_FALSE(values->labelsFont().bold());
    }
    // With localizeNumbers on, the axis formats its labels with the chart's locale, so that locale
    // decides on the decimal point and on leaving out thousands separators.
    EXPECT_TRUE(inFrame.chart()->localizeNumbers());
    EXPECT_EQ(inFrame.chart()->locale().decimalPoint(), QString("."))
        << "the value boxes' separator under LC_ALL=C";
    EXPECT_EQ(inFrame.chart()->locale().numberOptions() & QLocale::OmitGroupSeparator,
              QLocale::OmitGroupSeparator);
}

TEST_F(Chart, ToolTipDescribesThePointUnderTheMouse) {
    AppendRecords(store, 10);
    // Uses the same function for the text as the chart is expected to, so the checks are about
    // which record and channel the mouse finds, not about wording.
    const auto describe = [this](int r, int channel) {
        return QString::fromStdString(PointDescription(
            r, RxTimeOf(r), channel, store.record(r).Value[static_cast<std::size_t>(channel)],
            '.'));
    };
    chart.chartOneChannel(store, 13, ChartStyle::Bars);
    EXPECT_EQ(chart.pointToolTip(at(3, 6000)), describe(3, 13)) << "on bar 3";
    // Bar 3 ends at 13003.25, so 500 more is in its column but above it, where no value is
    // described.
    EXPECT_EQ(chart.pointToolTip(at(3, 13003.25 + 500)), "") << "above bar 3";
    EXPECT_EQ(chart.pointToolTip(QPoint(2, 2)), "") << "outside the plot";

    chart.chartGroup(store, ComparisonGroupOf(41));
    // The third bar of a group of three is centred a third of a row to the right. Channel 42 is at
    // 42007.25 in row 7, so 20000 lies inside the bar.
    EXPECT_EQ(chart.pointToolTip(at(7 + 1.0 / 3, 20000)), describe(7, 42)) << "third bar of 7";

    chart.chartOneChannel(store, 13, ChartStyle::Line);
    EXPECT_EQ(chart.pointToolTip(at(5, 13005.25)), describe(5, 13)) << "on point 5";
    EXPECT_EQ(chart.pointToolTip(at(5, 13005.25) + QPoint(0, 30)), "") << "off the line";

    // The viewport's tool-tip event shows it.
    const QPoint point = at(5, 13005.25);
    // Sending the event to the viewport tests the way a real tool tip comes up, beyond
    // pointToolTip itself.
    QHelpEvent help(QEvent::ToolTip, point, chart.viewport()->mapToGlobal(point));
    QApplication::sendEvent(chart.viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), describe(5, 13));
    // The tool tip belongs to the whole application and could otherwise still be visible in a
    // later test.
    QToolTip::hideText();
}

// The viewport columns of a row of the rendered chart that show the marker's colour.
std::vector<int> MarkerColumns(const QImage& image, int y) {
    // Columns are gathered from left to right, so the first and last entries are the edges of the
    // marker. An empty result means that it is not on this pixel row.
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, y) == RowMarker::kColour) {
            columns.push_back(x);
        }
    }
    return columns;
}

TEST_F(Chart, TheMarkerStandsAtTheMarkedRowOverBarsLinesAndGroups) {
    AppendRecords(store, 10);
    struct Case {
        const char* what;
        std::function<void()> change;
        int row; // where the marker stands afterwards, 0 for nowhere on view
    };
    // The cases build on each other: the row marked in one stays marked through the charts, zooms
    // and refreshes after it until another row is set.
    const Case cases[] = {
        {"a record shown before any chart: none yet", [this] { chart.setMarkedRow(1); }, 0},
        {"bars", [this] { chart.chartOneChannel(store, 13, ChartStyle::Bars); }, 1},
        {"scrolled on", [this] { chart.setMarkedRow(8); }, 8},
        {"a line", [this] { chart.chartOneChannel(store, 13, ChartStyle::Line); }, 8},
        {"a group in bars side by side",
         [this] {
             // The chart before was a line, and a group takes over the last single-channel style,
             // so bars have to be drawn first.
             chart.chartOneChannel(store, 13, ChartStyle::Bars);
             chart.chartGroup(store, ComparisonGroupOf(41));
         },
         8},
        {"scrolled to the first", [this] { chart.setMarkedRow(1); }, 1},
        {"scrolled to the last", [this] { chart.setMarkedRow(10); }, 10},
        {"zoomed away from it", [this] { chart.showRows(0.5, 5.5); }, 0},
        {"scrolled into the zoomed view", [this] { chart.setMarkedRow(4); }, 4},
        {"live records keep it where it was",
         [this] {
             // Five more records make 15 rows and all are shown again, so row 4 moves on the
             // screen and the marker has to move with it.
             AppendRecords(store, 5);
             chart.refresh(store);
             chart.showAllRows();
         },
         4},
        {"following the newest", [this] { chart.setMarkedRow(15); }, 15},
        {"no record shown", [this] { chart.setMarkedRow(0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        settle();
        const QImage image = chart.grab().toImage();
        const QRectF plot = chart.chart()->plotArea();
        // Across the bars and the line, and above them.
        const double yLo = axisY()->min();
        const double yHi = axisY()->max();
        for (double v : {yLo + (yHi - yLo) * 0.05, yHi - (yHi - yLo) * 0.02}) {
            // Only the height is used here, so it does not matter that row 1 may be out of view.
            const std::vector<int> columns = MarkerColumns(image, at(1, v).y());
            if (c.row == 0) {
                EXPECT_EQ(columns, std::vector<int>{});
                continue;
            }
            ASSERT_FALSE(columns.empty());
            const int x = at(c.row, v).x();
            EXPECT_GE(columns.front(), x - 2) << "at " << v;
            EXPECT_LE(columns.back(), x + 1) << "at " << v;
            // A difference of 2 allows three pixel columns at most, so the marker stays one thin
            // line and not a band over the row.
            EXPECT_LE(columns.back() - columns.front(), 2) << "one thin line";
            EXPECT_GE(columns.front(), plot.left() - 1);
        }
    }
}

TEST_F(Chart, AClickSelectsTheNearestRowAndADragZooms) {
    AppendRecords(store, 10);
    QSignalSpy clicked(&chart, &ChannelChart::rowClicked);
    struct Case {
        const char* what;
        double first; // the rows on view
        double last;
        double x; // where the click falls on the time axis
        int row;
    };
    // The nearest whole row wins: 4.7 gives 5 and 4.3 gives 4. Near the edges of the view the
    // answer stays among the rows on view, so 3.6 in the view from 3.5 gives 4.
    const Case cases[] = {
        {"exactly on a record", 0.5, 10.5, 4, 4},
        {"between two, nearer the later", 0.5, 10.5, 4.7, 5},
        {"between two, nearer the earlier", 0.5, 10.5, 4.3, 4},
        {"before the first", 0.5, 10.5, 0.6, 1},
        {"after the last", 0.5, 10.5, 10.4, 10},
        {"zoomed, left of the first on view", 3.5, 8.5, 3.6, 4},
        {"zoomed, right of the last on view", 3.5, 8.5, 8.4, 8},
    };
    for (ChartStyle style : {ChartStyle::Bars, ChartStyle::Line}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(Name(style)) + ": " + c.what);
            chart.chartOneChannel(store, 13, style);
            chart.showRows(c.first, c.last);
            settle();
            // Taken after the zoom and before the click, so any change found below comes from the
            // click.
            const auto view = chart.visibleRange();
            clicked.clear();
            QTest::mouseClick(chart.viewport(), Qt::LeftButton, {}, at(c.x, 13005));
            ASSERT_EQ(clicked.size(), 1);
            EXPECT_EQ(clicked.front().front().toInt(), c.row);
            // The signal and a direct question to the chart must agree on the row.
            EXPECT_EQ(chart.rowAt(at(c.x, 13005)), c.row);
            EXPECT_EQ(chart.visibleRange(), view) << "a click zooms nothing";
        }
    }

    chart.showAllRows();
    clicked.clear();
    // A hand that moves a little while clicking still clicks.
    const QPoint shaky = at(6, 13005) + QPoint(3, 1);
    QTest::mousePress(chart.viewport(), Qt::LeftButton, {}, at(6, 13005));
    QMouseEvent shake(QEvent::MouseMove, shaky, chart.viewport()->mapToGlobal(shaky), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart.viewport(), &shake);
    QTest::mouseRelease(chart.viewport(), Qt::LeftButton, {}, shaky);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.front().front().toInt(), 6);
    EXPECT_EQ(chart.visibleRange(), std::make_pair(0.5, 10.5)) << "a shaky click zooms nothing";

    clicked.clear();
    QTest::mouseClick(chart.viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicked.size(), 0) << "outside the plot";
    QTest::mouseClick(chart.viewport(), Qt::RightButton, {}, at(4, 13005));
    EXPECT_EQ(clicked.size(), 0) << "the right button zooms out, as before";

    // From row 2 to row 7 makes a box of five rows, the smallest view the chart allows, so the
    // range is not widened.
    QTest::mousePress(chart.viewport(), Qt::LeftButton, {}, at(2, 13005));
    QMouseEvent drag(QEvent::MouseMove, at(7, 13005), chart.viewport()->mapToGlobal(at(7, 13005)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart.viewport(), &drag);
    QTest::mouseRelease(chart.viewport(), Qt::LeftButton, {}, at(7, 13005));
    EXPECT_EQ(clicked.size(), 0) << "a drag selects nothing";
    const auto [lo, hi] = chart.visibleRange();
    EXPECT_NEAR(lo, 2, 0.1) << "and zooms to its box";
    EXPECT_NEAR(hi, 7, 0.1) << "and zooms to its box";

    ChannelChart empty;
    empty.resize(681, 305);
    empty.show();
    settle();
    QSignalSpy none(&empty, &ChannelChart::rowClicked);
    QTest::mouseClick(empty.viewport(), Qt::LeftButton, {}, empty.rect().center());
    EXPECT_EQ(none.size(), 0) << "no chart, no row";
}

// A record received at a UTC time "yyyy-MM-dd HH:mm:ss", its text as a live frame's.
void AppendReceivedAt(RecordStore& store, const QString& time) {
    TelemetryRecord* record = store.append();
    ASSERT_NE(record, nullptr);
    QDateTime at = QDateTime::fromString(time, "yyyy-MM-dd HH:mm:ss");
    // fromString reads the text as local time. setTimeZone keeps the digits and changes just the
    // zone they are read in, so the result does not depend on the machine's own zone; a conversion
    // to UTC would shift them.
    at.setTimeZone(QTimeZone::utc());
    ASSERT_TRUE(at.isValid()) << time.toStdString();
    record->RxTime = (time + ".250").toStdString();
    // Both the text and the UTC milliseconds are set. The quarter second is only in the text, so
    // the spans between records are whole seconds.
    record->RxUtcMs = at.toMSecsSinceEpoch();
}

TEST_F(Chart, OverMoreThanADayTheLabelsSayWhereEachDateBegins) {
    struct Case {
        const char* what;
        QStringList times;
        QStringList labels;
    };
    // Dates appear once the records span more than 24 hours; midnight alone is not enough. The
    // first case spans one second less than a day and the third one second more. Then the first
    // label and each one whose date differs from the label before it show the date in place of the
    // time.
    const Case cases[] = {
        {"within a day, across midnight",
         {"2022-01-20 20:00:00", "2022-01-21 06:00:00", "2022-01-21 19:59:59"},
         {"20:00:00", "06:00:00", "19:59:59"}},
        {"exactly a day", {"2022-01-20 12:00:00", "2022-01-21 12:00:00"}, {"12:00:00", "12:00:00"}},
        {"a day and a second",
         {"2022-01-20 12:00:00", "2022-01-21 12:00:01"},
         {"2022-01-20", "2022-01-21"}},
        {"days: the first label and each of a new date",
         {"2022-01-20 03:00:00", "2022-01-20 21:46:00", "2022-01-21 10:00:00",
          "2022-01-21 11:00:00", "2022-01-23 05:00:00"},
         {"2022-01-20", "21:46:00", "2022-01-21", "11:00:00", "2022-01-23"}},
        {"a day apart only through a time out of order",
         {"2022-01-21 12:00:00", "2022-01-20 11:00:00", "2022-01-20 11:30:00"},
         {"2022-01-21", "2022-01-20", "11:30:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.reset();
        for (const QString& t : c.times) {
            AppendReceivedAt(store, t);
        }
        for (ChartStyle style : {ChartStyle::Bars, ChartStyle::Line}) {
            ASSERT_TRUE(chart.chartOneChannel(store, 13, style));
            settle();
            // With a step of 1 each record has its label, so the list can be compared with the
            // expected one row by row.
            ASSERT_EQ(chart.labelStep(), 1);
            QStringList shown;
            for (const auto& [row, text] : chart.axisLabels()) {
                shown << text;
            }
            EXPECT_EQ(shown, c.labels) << Name(style);
        }
    }
}

TEST_F(Chart, AViewIntoSeveralDaysDatesItsFirstLabel) {
    // Eight records over 25 hours, from 03:00 to 04:00 on the next day, so dates are in use for
    // the whole chart.
    for (const char* t : {"2022-01-20 03:00:00", "2022-01-20 09:14:00", "2022-01-20 12:00:00",
                          "2022-01-20 15:00:00", "2022-01-20 18:00:00", "2022-01-20 21:00:00",
                          "2022-01-21 00:30:00", "2022-01-21 04:00:00"}) {
        AppendReceivedAt(store, t);
    }
    chart.chartOneChannel(store, 13, ChartStyle::Bars);
    chart.showRows(1.5, 6.5);
    settle();
    ASSERT_EQ(chart.labelStep(), 1);
    // The rows on view, 2 to 6, lie on one date and span less than twelve hours, yet the first is
    // dated: the span of all the records decides, not that of the view.
    const std::vector<std::pair<double, QString>> expected = {
        {2, "2022-01-20"}, {3, "12:00:00"}, {4, "15:00:00"}, {5, "18:00:00"}, {6, "21:00:00"}};
    EXPECT_EQ(chart.axisLabels(), expected);
    chart.showRows(3.5, 8.5);
    // After scrolling, row 4 is first and now carries the date, although it showed its time
    // before. Row 7 is the first of the new day and is dated as well.
    const std::vector<std::pair<double, QString>> scrolled = {
        {4, "2022-01-20"}, {5, "18:00:00"}, {6, "21:00:00"}, {7, "2022-01-21"}, {8, "04:00:00"}};
    EXPECT_EQ(chart.axisLabels(), scrolled);
}

} // namespace
} // namespace orvanta
