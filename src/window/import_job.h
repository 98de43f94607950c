// The window's imports: a worker thread that fills a store of its own, and the progress it
// hands back to the window.
#pragma once

#include "core/record_store.h"
#include "core/time_bases.h"
#include "intake/file_import.h"
#include "station/audio_decode.h"
#include "window/main_window.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// An import on a worker thread into a store of its own, which takes the window's place when it
// completes; until then the window shows what it had.
struct MainWindow::ImportJob {
    explicit ImportJob(int capacity) : store(capacity) {}

    std::atomic<bool> cancelled{false};
    std::vector<std::string> workList;
    RecordStore store;
    ImportSummary summary;
    // The names that could not be imported, before the import began.
    QStringList problems;
    std::unique_ptr<QThread> thread;
    // A fetch from the SatNOGS DB ahead of the import of its archive's days.
    bool network = false;
    // Ends the fetch's wait for the DB at once; callable from any thread.
    std::function<void()> stopFetch;
    // Why the fetch gave no records; the view stays as it is then.
    QString refusal;
    // What the fetch did, said when the records are in.
    QString fetched;
    // Recordings demodulated rather than files read: their counts and how their starts were
    // found.
    bool recordings = false;
    AudioCounts audio;
    std::vector<std::string> notes;
};

// On the worker: hands the import's progress to the window at most every kRefreshMs, as queued
// calls, since with thousands of small files each would cost more than the file.
class MainWindow::ImportProgressPoster final : public ImportObserver {
public:
    static constexpr std::int64_t kRefreshMs = 50;

    ImportProgressPoster(MainWindow& window, const ImportJob& job, const Clock& clock)
        : w_(window), job_(job), clock_(clock) {}

    void beforeFile(int index, int count, const std::string& path) override {
        if (due()) {
            post([w = &w_, index, count, path] {
                w->showImportFile(index, count, QString::fromStdString(path));
            });
        }
    }
    void linesDone(int done, int total) override {
        if (due()) {
            post([w = &w_, done, total] { w->showImportLines(done, total); });
        }
    }
    bool keepGoing() override { return !job_.cancelled; }
    // A recording's seconds demodulated, of its length (0 when unknown).
    bool recorded(std::size_t index, double seconds, double length) {
        if (due()) {
            const int count = static_cast<int>(job_.workList.size());
            post([w = &w_, i = static_cast<int>(index), count, seconds, length] {
                w->showRecordingProgress(i, count, seconds, length);
            });
        }
        return keepGoing();
    }

private:
    bool due() {
        const std::int64_t now = clock_.utcMilliseconds();
        if (lastRefresh_ && now - *lastRefresh_ < kRefreshMs) {
            return false;
        }
        lastRefresh_ = now;
        return true;
    }
    template <typename F> void post(F f) {
        QMetaObject::invokeMethod(&w_, std::move(f), Qt::QueuedConnection);
    }

    MainWindow& w_;
    const ImportJob& job_;
    const Clock& clock_;
    std::optional<std::int64_t> lastRefresh_;
};

} // namespace orvanta
