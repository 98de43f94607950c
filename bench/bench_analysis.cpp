// The analysis at a mission's scale: opening a KISS log into the compact history, redrawing
// three series after a pan, ticking a channel, and one live frame reaching the painted chart.
// The naive way, every point into one QLineSeries, is measured in the same run.
#include "bench_data.h"
#include "bench_files.h"
#include "charts/analysis_chart.h"
#include "core/beacon_decoder.h"
#include "core/duplicate_merge.h"
#include "intake/history_import.h"
#include "intake/kiss_log.h"
#include "window/analysis_window.h"

#include <QChart>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineSeries>
#include <QPixmap>
#include <QTimer>
#include <QValueAxis>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

namespace orvanta::bench {
namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 600;
// 2022-01-20 00:00:00 UTC
constexpr std::int64_t kStartMs = 1642636800000;
const std::vector<int> kChannels = {13, 14, 27};

// Four passes a day of 100 beacons 6 s apart, each beacon after its text timestamp record.
std::int64_t BeaconTime(int index) {
    const std::int64_t pass = index / 100;
    return kStartMs + pass * 6 * 3600 * 1000 + (index % 100) * 6000;
}

const std::string& LogPath(int records) {
    static std::map<int, std::string> paths;
    auto [it, added] = paths.try_emplace(records);
    if (added) {
        it->second = TempDir().filePath(QString("analysis_%1.kss").arg(records)).toStdString();
        QFile file(QString::fromStdString(it->second));
        file.open(QIODevice::WriteOnly);
        Rng rng(7);
        Bytes chunk;
        for (int i = 0; i < records; ++i) {
            const auto stamp = TimestampRecord(BeaconTime(i));
            chunk.insert(chunk.end(), stamp.begin(), stamp.end());
            chunk.push_back(kFend);
            chunk.push_back(0x00);
            AppendEscaped(chunk, MakeBeacon(rng, i));
            chunk.push_back(kFend);
            if (chunk.size() > (1 << 20)) {
                file.write(reinterpret_cast<const char*>(chunk.data()),
                           static_cast<qint64>(chunk.size()));
                chunk.clear();
            }
        }
        file.write(reinterpret_cast<const char*>(chunk.data()), static_cast<qint64>(chunk.size()));
    }
    return it->second;
}

const BeaconHistory& History(int records) {
    static std::map<int, std::unique_ptr<BeaconHistory>> histories;
    auto& h = histories[records];
    if (!h) {
        h = std::make_unique<BeaconHistory>();
        ImportHistoryFiles(*h, {LogPath(records)});
    }
    return *h;
}

void BM_AnalysisOpenKissLog(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::string& path = LogPath(records);
    std::size_t bytes = 0;
    for (auto _ : state) {
        BeaconHistory history;
        ImportHistoryFiles(history, {path});
        AnalysisTimeline timeline;
        timeline.rebuild(nullptr, &history, kDefaultDuplicateWindowMs);
        bytes = history.memoryBytes() + timeline.size() * sizeof(std::uint32_t);
        benchmark::DoNotOptimize(timeline.size());
    }
    state.counters["bytes_per_record"] = static_cast<double>(bytes) / records;
}
BENCHMARK(BM_AnalysisOpenKissLog)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// A network's mission: each beacon heard by one to three of four stations, a few seconds
// apart, as the archive of the SatNOGS DB holds them.
const BeaconHistory& NetworkHistory(int beacons) {
    static std::map<int, std::unique_ptr<BeaconHistory>> histories;
    auto& h = histories[beacons];
    if (!h) {
        h = std::make_unique<BeaconHistory>();
        const std::string stations[] = {"KB9JHU-EM69uf", "DK3WN-JN49", "VK5QI-PF95", "OE1XYZ-JN88"};
        Rng rng(11);
        for (int i = 0; i < beacons; ++i) {
            const Bytes frame = MakeBeacon(rng, i);
            const auto heard = static_cast<std::uint32_t>(1 + rng.next() % 15);
            for (int s = 0; s < 4; ++s) {
                if (heard & (1u << s)) {
                    const std::int64_t t = BeaconTime(i) + 1000 * s;
                    h->append(frame, {UtcText(t), t}, stations[s]);
                }
            }
        }
        h->sortByTime();
    }
    return *h;
}

// The stations' table of such a mission, and the rows made again when the unique frames are
// switched off and a station is left out.
void BM_AnalysisStationTable(benchmark::State& state) {
    const BeaconHistory& history = NetworkHistory(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(AnalysisTimeline::TabulateStations(
            nullptr, &history, kDefaultDuplicateWindowMs, 20 * 60000));
    }
    state.counters["receptions"] = static_cast<double>(history.size());
}
BENCHMARK(BM_AnalysisStationTable)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_AnalysisRowRuleChange(benchmark::State& state) {
    const BeaconHistory& history = NetworkHistory(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        AnalysisTimeline timeline;
        timeline.rebuild(
            nullptr, &history,
            AnalysisTimeline::RowRule{kDefaultDuplicateWindowMs, false, {"VK5QI-PF95"}});
        benchmark::DoNotOptimize(timeline.size());
    }
}
BENCHMARK(BM_AnalysisRowRuleChange)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The longest the GUI thread goes without turning its event loop while the analysis window opens
// a log, until the opened rows are drawn: a 1 ms timer notes the widest gap between its ticks.
// The time reported is that gap.
void BM_AnalysisImportLongestStall(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const QString path = QString::fromStdString(LogPath(records));
    const QString settings = TempDir().filePath("analysis_stall.ini");
    QFile::remove(settings);
    SharedState shared{0};
    std::int64_t worstNs = 0;
    for (auto _ : state) {
        AnalysisWindow window(shared, nullptr, settings);
        window.show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        std::int64_t last = 0;
        std::int64_t gap = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const std::int64_t now = static_cast<std::int64_t>(clock.nsecsElapsed());
            gap = std::max(gap, now - last);
            last = now;
        });
        QEventLoop loop;
        QObject::connect(&window, &AnalysisWindow::filesOpened, &loop, [&] {
            // The redraw and the statistics are posted for the next turns of the loop.
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
        });
        tick.start();
        clock.start();
        window.openFiles({path});
        loop.exec();
        tick.stop();
        gap = std::max(gap, static_cast<std::int64_t>(clock.nsecsElapsed()) - last);
        worstNs = std::max(worstNs, gap);
        state.SetIterationTime(static_cast<double>(gap) * 1e-9);
        benchmark::DoNotOptimize(window.timeline().size());
    }
    state.counters["worst_ms"] = static_cast<double>(worstNs) * 1e-6;
}
BENCHMARK(BM_AnalysisImportLongestStall)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The chart as the user sees it: the event loop delivers the layout of the axes' titles and
// labels, posted by the redraw, before it paints.
QPixmap Painted(QWidget& view) {
    QCoreApplication::sendPostedEvents();
    return view.grab();
}

struct ChartFixture {
    explicit ChartFixture(int records) {
        timeline.rebuild(&store, &History(records), kDefaultDuplicateWindowMs);
        chart.resize(kWidth, kHeight);
        chart.setTimeline(&timeline);
        chart.setGapMs(20 * 60 * 1000);
        chart.setChannels(kChannels);
        chart.redrawNow();
        // Laid out once, as a shown window is, and drawn again at the plot's real width.
        Painted(chart);
        chart.redrawNow();
        Painted(chart);
    }
    RecordStore store{0};
    AnalysisTimeline timeline;
    AnalysisChart chart;
};

void BM_AnalysisRedrawAfterPan(benchmark::State& state) {
    ChartFixture f(static_cast<int>(state.range(0)));
    double direction = 0.05;
    for (auto _ : state) {
        f.chart.pan(direction);
        direction = -direction;
        f.chart.redrawNow();
        benchmark::DoNotOptimize(Painted(f.chart));
    }
    state.counters["points"] = static_cast<double>(f.chart.pointsDrawn());
}
BENCHMARK(BM_AnalysisRedrawAfterPan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_AnalysisTickChannel(benchmark::State& state) {
    ChartFixture f(static_cast<int>(state.range(0)));
    std::vector<int> more = kChannels;
    more.push_back(15);
    for (auto _ : state) {
        // Unticked first, as the window drops an unticked channel's column.
        state.PauseTiming();
        f.timeline.dropColumn(15);
        f.chart.setChannels(kChannels);
        f.chart.redrawNow();
        Painted(f.chart);
        state.ResumeTiming();
        f.chart.setChannels(more);
        f.chart.redrawNow();
        benchmark::DoNotOptimize(Painted(f.chart));
    }
}
BENCHMARK(BM_AnalysisTickChannel)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_AnalysisLiveFrame(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    ChartFixture f(records);
    Rng rng(11);
    int index = records;
    for (auto _ : state) {
        const std::int64_t ms = BeaconTime(index);
        DecodeBeacon(MakeBeacon(rng, index++), {UtcText(ms), ms}, *f.store.append());
        f.timeline.takeNewStoreRecords();
        f.chart.redrawNow();
        benchmark::DoNotOptimize(Painted(f.chart));
    }
    state.counters["points"] = static_cast<double>(f.chart.pointsDrawn());
}
BENCHMARK(BM_AnalysisLiveFrame)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The baseline: every point of three channels into one QLineSeries each, then painted.
void BM_NaiveLineSeries(benchmark::State& state) {
    const BeaconHistory& history = History(static_cast<int>(state.range(0)));
    QChartView view(new QChart);
    view.resize(kWidth, kHeight);
    auto* x = new QValueAxis;
    view.chart()->addAxis(x, Qt::AlignBottom);
    std::vector<QLineSeries*> series;
    for (std::size_t k = 0; k < kChannels.size(); ++k) {
        auto* s = new QLineSeries;
        auto* y = new QValueAxis;
        view.chart()->addSeries(s);
        view.chart()->addAxis(y, k % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        s->attachAxis(x);
        s->attachAxis(y);
        series.push_back(s);
    }
    std::array<double, kChannelCount> values;
    for (auto _ : state) {
        std::vector<QList<QPointF>> points(kChannels.size());
        for (std::size_t i = 0; i < history.size(); ++i) {
            DecodeBeaconValues(history.frame(i), values);
            for (std::size_t k = 0; k < kChannels.size(); ++k) {
                points[k].append(QPointF(static_cast<double>(history.utcMs(i)),
                                         values[static_cast<std::size_t>(kChannels[k])]));
            }
        }
        for (std::size_t k = 0; k < kChannels.size(); ++k) {
            series[k]->replace(points[k]);
        }
        x->setRange(static_cast<double>(history.utcMs(0)),
                    static_cast<double>(history.utcMs(history.size() - 1)));
        benchmark::DoNotOptimize(Painted(view));
    }
}
BENCHMARK(BM_NaiveLineSeries)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
} // namespace orvanta::bench
