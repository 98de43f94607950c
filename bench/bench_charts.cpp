// Chart rebuilds at a full store, each measured with a render of the view to an image, as the
// window draws after an import or a live frame; the naive bar series is the baseline. The
// program's main starts the QApplication, offscreen.
#include "charts/channel_chart.h"
#include "core/channel_table.h"

#include <QCoreApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QPixmap>
#include <QValueAxis>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace orvanta::bench {
namespace {

constexpr int kRows = 10000;
// MSChart1's size in the window: 10215 x 4575 twips at 15 twips to the pixel.
constexpr int kChartWidth = 681;
constexpr int kChartHeight = 305;

// A day of records eight seconds apart (every time of day distinct, as the baseline's category
// axis needs), with smooth values of both signs.
const RecordStore& FullStore() {
    static const RecordStore store = [] {
        RecordStore s(kRows);
        for (int r = 0; r < kRows; ++r) {
            TelemetryRecord* record = s.append();
            const int t = r * 8;
            char text[32];
            std::snprintf(text, sizeof text, "2022-01-20 %02d:%02d:%02d", t / 3600, t / 60 % 60,
                          t % 60);
            record->RxTime = text;
            for (int ch = 0; ch < kChannelCount; ++ch) {
                record->Value[static_cast<std::size_t>(ch)] =
                    (ch % 3 == 0 ? -1.0 : 1.0) * (3.3 + std::sin(r * 0.01 + ch));
            }
        }
        return s;
    }();
    return store;
}

// Lets the chart lay itself out, then draws it.
void Render(QWidget& view) {
    QCoreApplication::sendPostedEvents();
    const QPixmap image = view.grab();
    benchmark::DoNotOptimize(image.cacheKey());
}

template <typename Draw> void RunChart(benchmark::State& st, Draw draw) {
    const RecordStore& store = FullStore();
    ChannelChart chart;
    chart.resize(kChartWidth, kChartHeight);
    chart.show();
    draw(chart, store);
    Render(chart);
    for (auto _ : st) {
        draw(chart, store);
        Render(chart);
    }
    st.counters["rows"] = chart.rows();
    st.counters["series"] = chart.seriesCount();
}

void BM_ChartOneChannelBars(benchmark::State& st) {
    RunChart(st, [](ChannelChart& chart, const RecordStore& store) {
        chart.chartOneChannel(store, 17, ChartStyle::Bars);
    });
}
BENCHMARK(BM_ChartOneChannelBars)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChartOneChannelLine(benchmark::State& st) {
    RunChart(st, [](ChannelChart& chart, const RecordStore& store) {
        chart.chartOneChannel(store, 17, ChartStyle::Line);
    });
}
BENCHMARK(BM_ChartOneChannelLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// A group chart takes the style of the last one-channel chart; measured in both.
void BM_ChartGroupOfThree(benchmark::State& st) {
    const auto style = st.range(0) == 0 ? ChartStyle::Bars : ChartStyle::Line;
    st.SetLabel(style == ChartStyle::Bars ? "bars" : "line");
    RunChart(st, [style](ChannelChart& chart, const RecordStore& store) {
        if (chart.kind() == ChartKind::None) {
            chart.chartOneChannel(store, 40, style);
        }
        chart.chartGroup(store, ComparisonGroupOf(41));
    });
}
BENCHMARK(BM_ChartGroupOfThree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a plain translation would do: one bar set and one category per record.
void BM_NaiveBarSeriesBaseline(benchmark::State& st) {
    const RecordStore& store = FullStore();
    QChartView view;
    view.resize(kChartWidth, kChartHeight);
    view.show();
    for (auto _ : st) {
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
            values.append(store.record(r).Value[17]);
            labels.append(QString::fromStdString(RowLabel(store.record(r).RxTime)));
        }
        auto* set = new QBarSet(QString::fromUtf8(ChannelCaption(17)));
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
    st.counters["rows"] = store.count();
}
BENCHMARK(BM_NaiveBarSeriesBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace orvanta::bench
