// The window at the store's full 10000 records.
#include "bench_data.h"

#include "window/main_window.h"

#include <QFile>
#include <QTemporaryDir>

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
            out.write(reinterpret_cast<const char*>(log.data()),
                      static_cast<qint64>(log.size())) != static_cast<qint64>(log.size())) {
            std::abort();
        }
        return file;
    }();
    return path;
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
        w.window.importFiles(files);
        if (w.state.store.count() != kBeacons) {
            s.SkipWithError("not every beacon imported");
        }
    }
    s.SetItemsProcessed(s.iterations() * kBeacons);
}
BENCHMARK(BM_WindowImport10000)->Unit(benchmark::kMillisecond);

void BM_ShowRecord(benchmark::State& s) {
    OpenWindow w;
    w.window.importFiles({KissLogPath()});
    int n = 1;
    for (auto _ : s) {
        w.window.ShowRecord(n);
        n = n % kBeacons + 1;
    }
}
BENCHMARK(BM_ShowRecord)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvanta::bench
