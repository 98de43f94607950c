// Chart rebuilds at a full store, each measured with a render of the view to an image; the
// naive bar series is the baseline. The program's main starts the QApplication, offscreen.
#include "charts/channel_chart.h"
#include "core/channel_table.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCoreApplication>
#include <QPixmap>
#include <QValueAxis>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>

namespace orvanta::bench {
namespace {

constexpr int kRows = 10000;
// MSChart1's size in the window: 10215 x 4575 twips at 15 twips to the pixel.
constexpr int kChartWidth = 681;
constexpr int kChartHeight = 305;

// A day of records `spacing` seconds apart (every time of day distinct, as the baseline's
// category axis needs), with smooth values whose sign and size differ between channels.
RecordStore MakeStore(int spacing) {
    RecordStore s(kRows);
    for (int r = 0; r < kRows; ++r) {
        TelemetryRecord* record = s.append();
        const int t = r * spacing;
        char text[32];
        std::snprintf(text, sizeof text, "2022-01-20 %02d:%02d:%02d", t / 3600, t / 60 % 60,
                      t % 60);
        record->RxTime = text;
        for (int ch = 0; ch < kChannelCount; ++ch) {
            record->Value[static_cast<std::size_t>(ch)] =
                (ch % 3 == 0 ? -1.0 : 1.0) * (1.0 + ch) * (3.3 + std::sin(r * 0.01 + ch));
        }
    }
    return s;
}

// Two stores of different reception times, so that alternating between them changes every
// label of the time axis.
const RecordStore& StoreA() {
    static const RecordStore store = MakeStore(8);
    return store;
}
const RecordStore& StoreB() {
    static const RecordStore store = MakeStore(7);
    return store;
}

// Lets the chart lay itself out, then draws it.
void Render(QWidget& view) {
    QCoreApplication::sendPostedEvents();
    const QPixmap image = view.grab();
    benchmark::DoNotOptimize(image.cacheKey());
}

using Draw = std::function<void(ChannelChart&, const RecordStore&, bool other)>;

// Each iteration draws the other store and the other channels than the one before: both axes
// change, nothing of the previous chart can be kept.
void RunRebuild(benchmark::State& st, const Draw& draw) {
    ChannelChart chart;
    chart.resize(kChartWidth, kChartHeight);
    chart.show();
    bool other = false;
    draw(chart, StoreA(), other);
    Render(chart);
    for (auto _ : st) {
        other = !other;
        draw(chart, other ? StoreB() : StoreA(), other);
        Render(chart);
    }
    st.counters["rows"] = chart.rows();
    st.counters["series"] = chart.seriesCount();
}

void BM_ChartOneChannelBars(benchmark::State& st) {
    RunRebuild(st, [](ChannelChart& chart, const RecordStore& store, bool other) {
        chart.chartOneChannel(store, other ? 18 : 17, ChartStyle::Bars);
    });
}
BENCHMARK(BM_ChartOneChannelBars)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChartOneChannelLine(benchmark::State& st) {
    RunRebuild(st, [](ChannelChart& chart, const RecordStore& store, bool other) {
        chart.chartOneChannel(store, other ? 18 : 17, ChartStyle::Line);
    });
}
BENCHMARK(BM_ChartOneChannelLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// A group chart takes the style of the last one-channel chart; measured in both.
void BM_ChartGroupOfThree(benchmark::State& st) {
    const auto style = st.range(0) == 0 ? ChartStyle::Bars : ChartStyle::Line;
    st.SetLabel(style == ChartStyle::Bars ? "bars" : "line");
    RunRebuild(st, [style](ChannelChart& chart, const RecordStore& store, bool other) {
        if (chart.kind() == ChartKind::None) {
            chart.chartOneChannel(store, 40, style);
        }
        chart.chartGroup(store, ComparisonGroupOf(other ? 55 : 41));
    });
}
BENCHMARK(BM_ChartGroupOfThree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What each live frame costs once the store is full: the same rows redrawn.
void BM_ChartRefreshUnchanged(benchmark::State& st) {
    ChannelChart chart;
    chart.resize(kChartWidth, kChartHeight);
    chart.show();
    chart.chartOneChannel(StoreA(), 17, ChartStyle::Bars);
    Render(chart);
    for (auto _ : st) {
        chart.refresh(StoreA());
        Render(chart);
    }
    st.counters["rows"] = chart.rows();
}
BENCHMARK(BM_ChartRefreshUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a plain translation would do: one bar set and one category per record.
void BM_NaiveBarSeriesBaseline(benchmark::State& st) {
    QChartView view;
    view.resize(kChartWidth, kChartHeight);
    view.show();
    bool other = false;
    for (auto _ : st) {
        other = !other;
        const RecordStore& store = other ? StoreB() : StoreA();
        const int channel = other ? 18 : 17;
        QChart* chart = view.chart();
        chart->removeAllSeries();
        for (QAbstractAxis* axis : chart->axes()) {
            chart->removeAxis(axis);
            delete axis;
        }
        QList<qreal> values;
        QStringList labels;
        values.reserve(store.count());
        labels.reserve(store.count());
        for (int r = 1; r <= store.count(); ++r) {
            values.append(store.record(r).Value[static_cast<std::size_t>(channel)]);
            labels.append(QString::fromStdString(RowLabel(store.record(r).RxTime)));
        }
        auto* set = new QBarSet(QString::fromUtf8(ChannelCaption(channel)));
        set->append(values);
        auto* series = new QBarSeries;
        series->append(set);
        chart->addSeries(series);
        auto* axisX = new QBarCategoryAxis;
        axisX->append(labels);
        chart->addAxis(axisX, Qt::AlignBottom);
        series->attachAxis(axisX);
        auto* axisY = new QValueAxis;
        chart->addAxis(axisY, Qt::AlignLeft);
        series->attachAxis(axisY);
        Render(view);
    }
    st.counters["rows"] = kRows;
}
BENCHMARK(BM_NaiveBarSeriesBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace orvanta::bench
