// The window at the store's full 10000 records.
#include "bench_data.h"

#include "charts/channel_chart.h"
#include "core/beacon_decoder.h"
#include "intake/live_session.h"
#include "window/main_window.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace orvanta::bench {
namespace {

constexpr int kBeacons = 10000;

const QString& KissLogPath() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const Bytes log = MakeKissLog(MakeBeacons(kBeacons, 20220120));
        const QString file = dir.filePath("2022-01-20_xw3.kss");
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(reinterpret_cast<const char*>(log.data()), static_cast<qint64>(log.size())) !=
                static_cast<qint64>(log.size())) {
            std::abort();
        }
        return file;
    }();
    return path;
}

// Imports run on a thread of their own and end on the event loop.
void ImportAndWait(MainWindow& window, const QStringList& files) {
    window.importFiles(files);
    while (window.importing()) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

struct OpenWindow {
    SharedState state;
    QTemporaryDir programFolder;
    MainWindow window{state, WindowEnvironment{programFolder.path()}};
    OpenWindow() { window.show(); }
};

// Read, decode, and the view and chart refreshed at the end, as the import command does it.
void BM_WindowImport10000(benchmark::State& s) {
    OpenWindow w;
    const QStringList files{KissLogPath()};
    for (auto _ : s) {
        ImportAndWait(w.window, files);
        if (w.state.store.count() != kBeacons) {
            s.SkipWithError("not every beacon imported");
        }
    }
    s.SetItemsProcessed(s.iterations() * kBeacons);
}
BENCHMARK(BM_WindowImport10000)->Unit(benchmark::kMillisecond);

void BM_ShowRecord(benchmark::State& s) {
    OpenWindow w;
    ImportAndWait(w.window, {KissLogPath()});
    int n = 1;
    for (auto _ : s) {
        w.window.showRecord(n);
        n = n % kBeacons + 1;
    }
}
BENCHMARK(BM_ShowRecord)->Unit(benchmark::kMicrosecond);

// A live frame at 10000 records: decoded, the view moved to it, the chart rebuilt with the new
// row and, with render set, the chart painted into an image as the screen would get it.
void BM_LiveFrameAt10000(benchmark::State& s) {
    const bool render = s.range(0) != 0;
    SharedState state(0);
    QTemporaryDir programFolder;
    MainWindow window(state, WindowEnvironment{programFolder.path()});
    window.show();
    ImportAndWait(window, {KissLogPath()});
    const Bytes beacon = MakeBeacons(1, 7).front();
    const ReceptionTime rx = StampTime(0);
    LiveBatch batch;
    batch.records.resize(1);
    for (auto _ : s) {
        DecodeBeacon(beacon, rx, batch.records[0]);
        window.takeLiveBatch(batch);
        window.chart->refresh(state.store);
        if (render) {
            benchmark::DoNotOptimize(window.chart->grab());
        }
    }
    s.counters["records"] = state.store.count();
}
BENCHMARK(BM_LiveFrameAt10000)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("render")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

} // namespace
} // namespace orvanta::bench
