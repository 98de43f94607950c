#include "station/file_decode.h"

#include "core/beacon_decoder.h"
#include "export/csv_export.h"
#include "intake/kiss_import.h"
#include "intake/satnogs_import.h"
#include "radio/audio_input.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvanta {
namespace {

// What one piece of a file gave: its records' text, ready to be written but for what depends on
// the pieces before it.
struct PieceResult {
    std::string text;
    // Where each record's text ends; an empty one is a record the format skips.
    std::vector<std::uint32_t> ends;
    // Line protocol: the records of the piece's first millisecond have no time yet, as their
    // index within it counts on from the piece before.
    int leadRecords = 0;
    std::int64_t leadMs = 0;
    // Every timed record is of that first millisecond.
    bool singleRun = false;
    std::optional<std::int64_t> endMs;
    int endCount = 0;
    long long photoPackets = 0;
    // The time a beacon after the piece takes, when the piece set one.
    std::optional<ReceptionTime> endRx;
    // SatNOGS: the export the piece belongs to, and what its lines gave.
    int satnogsFile = -1;
    int skipped = 0;
    // A recording demodulated whole by a thread: what the demodulator found, and why the
    // reading stopped, if it failed.
    AudioCounts audio;
    std::optional<FileProblem> problem;
};

void AddAudioCounts(AudioCounts& into, const AudioCounts& counts) {
    into.frames += counts.frames;
    into.fcsFailures += counts.fcsFailures;
    into.foreign += counts.foreign;
    into.seconds += counts.seconds;
}

class PieceFormatter final : public BeaconSink {
public:
    PieceFormatter(const FileDecodeOptions& options, std::string_view source, PieceResult& result,
                   int& recordNumber)
        : options_(options), source_(source), result_(result), recordNumber_(recordNumber) {}

    bool beaconHeardBy(std::span<const std::uint8_t> body, const ReceptionTime& rx,
                       std::string_view station) override {
        station_ = station;
        const bool kept = beacon(body, rx);
        station_ = {};
        return kept;
    }

    bool beacon(std::span<const std::uint8_t> body, const ReceptionTime& rx) override {
        DecodeBeacon(body, rx, record_);
        std::string& text = result_.text;
        OrbitFieldArray storage;
        const ExtraFields extra =
            options_.orbit && !options_.onRecord && options_.format != RecordFormat::Csv
                ? options_.orbit->fields(record_, storage)
                : ExtraFields{};
        if (options_.onRecord) {
            options_.onRecord(++recordNumber_, record_);
        } else if (options_.format != RecordFormat::Influx) {
            AppendRecordLine(text, record_, options_.format, options_.decimalSeparator, source_,
                             station_, extra);
        } else if (const auto ms = InfluxMilliseconds(record_)) {
            // The input's own station, where it names one, before the option's.
            AppendInfluxPoint(text, record_,
                              station_.empty() ? options_.station : InfluxTagValue(station_),
                              extra);
            const int index = index_.next(*ms);
            if (lead_ && (result_.leadRecords == 0 || *ms == result_.leadMs)) {
                ++result_.leadRecords;
                result_.leadMs = *ms;
            } else {
                lead_ = false;
                AppendInfluxTime(text, *ms, index);
            }
        }
        result_.ends.push_back(static_cast<std::uint32_t>(text.size()));
        return true;
    }

    void finish() {
        result_.singleRun = lead_;
        result_.endMs = index_.millisecond();
        result_.endCount = index_.count();
    }

private:
    const FileDecodeOptions& options_;
    std::string_view source_;
    PieceResult& result_;
    int& recordNumber_;
    TelemetryRecord record_;
    MillisecondIndex index_;
    bool lead_ = true;
    // The station of the beacon being formatted, when its input names one.
    std::string_view station_;
};

// Pieces decoded by threads of their own, taken back in the order they were given; with no
// threads each piece is decoded when it is taken.
class PiecePool {
public:
    using Work = std::function<void(PieceResult&)>;

    // Up to maxThreads threads; none decodes each piece as it is taken.
    explicit PiecePool(int maxThreads) : maxThreads_(static_cast<std::size_t>(maxThreads)) {}
    ~PiecePool() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        workAdded_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    PiecePool(const PiecePool&) = delete;
    PiecePool& operator=(const PiecePool&) = delete;

    void submit(Work work) {
        {
            const std::lock_guard lock(mutex_);
            auto job = std::make_unique<Job>();
            job->work = std::move(work);
            if (!spare_.empty()) {
                // Its buffers are reused: fresh ones cost a page fault every few records.
                job->result.text.swap(spare_.back().text);
                job->result.ends.swap(spare_.back().ends);
                spare_.pop_back();
            }
            jobs_.push_back(std::move(job));
            startThreadIfNeeded();
        }
        workAdded_.notify_one();
    }

    int threads() const {
        const std::lock_guard lock(mutex_);
        return static_cast<int>(threads_.size());
    }

    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return jobs_.size();
    }

    // A piece written, whose buffers the next pieces take.
    void recycle(PieceResult&& result) {
        result.text.clear();
        result.ends.clear();
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(result));
    }

    PieceResult takeFront() {
        std::unique_lock lock(mutex_);
        Job& front = *jobs_.front();
        if (threads_.empty()) {
            front.work(front.result);
            front.done = true;
        }
        jobDone_.wait(lock, [&] { return front.done; });
        PieceResult result = std::move(front.result);
        jobs_.pop_front();
        --started_;
        return result;
    }

private:
    struct Job {
        Work work;
        PieceResult result;
        bool done = false;
    };

    // A thread more only for a piece that no idle thread will take, so there are never more
    // threads than pieces. One that cannot be started leaves the work to those there are.
    void startThreadIfNeeded() {
        if (threads_.size() >= maxThreads_ || jobs_.size() - started_ <= idle_) {
            return;
        }
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            maxThreads_ = threads_.size();
        }
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            workAdded_.wait(lock, [&] { return stop_ || started_ < jobs_.size(); });
            --idle_;
            if (stop_) {
                return;
            }
            Job& job = *jobs_[started_++];
            lock.unlock();
            job.work(job.result);
            lock.lock();
            job.done = true;
            jobDone_.notify_all();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable workAdded_;
    std::condition_variable jobDone_;
    std::deque<std::unique_ptr<Job>> jobs_;
    std::vector<PieceResult> spare_;
    // Jobs at the front that a thread has taken.
    std::size_t started_ = 0;
    // Threads waiting for a job.
    std::size_t idle_ = 0;
    bool stop_ = false;
    std::size_t maxThreads_;
    std::vector<std::thread> threads_;
};

// Writes the pieces in order: cuts off what lies beyond the record limit, and gives the line
// protocol's records of a millisecond that spans pieces their index.
class PieceWriter {
public:
    PieceWriter(const FileDecodeOptions& options, FileDecodeSummary& summary,
                const std::function<bool(std::string_view)>& write)
        : options_(options), summary_(summary), write_(write) {}

    bool write(std::string_view text) {
        if (!summary_.writeProblem.empty()) {
            return false;
        }
        if (!text.empty() && !write_(text)) {
            summary_.writeProblem = "cannot write";
            return false;
        }
        return true;
    }

    void piece(PieceResult& r) {
        summary_.photoPackets += r.photoPackets;
        AddAudioCounts(summary_.audio, r.audio);
        if (r.problem) {
            summary_.problems.push_back(std::move(*r.problem));
        }
        if (r.endRx) {
            rx = std::move(*r.endRx);
        }
        if (r.satnogsFile >= 0) {
            summary_.satnogs[static_cast<std::size_t>(r.satnogsFile)].skipped += r.skipped;
        }
        const auto count = static_cast<long long>(r.ends.size());
        long long keep = count;
        if (options_.maxRecords > 0) {
            keep = std::clamp(options_.maxRecords - summary_.records, 0LL, count);
        }
        summary_.records += keep;
        summary_.dropped += count - keep;
        if (keep == 0) {
            return;
        }
        std::size_t written = 0;
        const auto endOf = [&](long long i) { return static_cast<std::size_t>(r.ends[i]); };
        std::size_t previousEnd = 0;
        if (r.leadRecords > 0) {
            const int base = carryMs_ == r.leadMs ? carryCount_ : 0;
            std::string lead;
            int done = 0;
            for (long long i = 0; i < keep && done < r.leadRecords; ++i) {
                const std::size_t end = endOf(i);
                if (end != previousEnd) {
                    lead.append(r.text, previousEnd, end - previousEnd);
                    AppendInfluxTime(lead, r.leadMs, base + done++);
                }
                previousEnd = end;
                written = end;
            }
            if (!write(lead)) {
                return;
            }
            if (r.singleRun) {
                carryCount_ = base + r.leadRecords;
                carryMs_ = r.leadMs;
            } else {
                carryMs_ = r.endMs;
                carryCount_ = r.endCount;
            }
        }
        if (options_.format == RecordFormat::Influx) {
            std::size_t before = 0;
            for (long long i = 0; i < keep; ++i) {
                summary_.untimed += endOf(i) == before ? 1 : 0;
                before = endOf(i);
            }
        }
        write(std::string_view(r.text).substr(written, endOf(keep - 1) - written));
    }

    // The time that a beacon after the pieces written takes.
    ReceptionTime rx;

private:
    const FileDecodeOptions& options_;
    FileDecodeSummary& summary_;
    const std::function<bool(std::string_view)>& write_;
    std::optional<std::int64_t> carryMs_;
    int carryCount_ = 0;
};

std::size_t PieceBytes(const FileDecodeOptions& o, int jobs) {
    if (o.pieceBytes > 0) {
        return o.pieceBytes;
    }
    // Each piece in flight holds its bytes and its text, about twice as much as CSV and nine
    // times as much as JSON or line protocol, whose keys repeat on every line, and a written
    // piece's buffers wait for the next: a few tens of MB in all, whatever the number of
    // threads and the format.
    constexpr std::size_t kInFlight = 24 << 20;
    const std::size_t pieces = 2 * static_cast<std::size_t>(std::max(jobs, 1));
    const std::size_t perByte = o.format == RecordFormat::Csv ? 4 : 12;
    return std::clamp<std::size_t>(kInFlight / (perByte * pieces), 32 << 10, 1 << 20);
}

// When the recording began, and how that was found; empty when it is to be the clock's.
std::optional<std::int64_t> RecordingStart(const FileDecodeOptions& options,
                                           const std::string& path, const AudioInput& input,
                                           std::vector<std::string>& notes) {
    if (options.audioStartMs || path == "-") {
        return options.audioStartMs;
    }
    std::string note;
    const auto start = RecordingStartOf(path, input, note);
    if (!note.empty()) {
        notes.push_back(std::move(note));
    }
    return start;
}

} // namespace

int AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

FileDecodeSummary DecodeFiles(const FileDecodeOptions& options,
                              const std::function<bool(std::string_view)>& write) {
    FileDecodeSummary summary;
    PieceWriter writer(options, summary, write);
    if (options.format == RecordFormat::Csv && !options.onRecord) {
        std::string header;
        AppendCsvHeader(header);
        writer.write(header);
    }
    // More threads than four per core only hold more pieces in memory.
    const int jobs = std::min(options.jobs, 4 * AvailableCores());
    const bool threaded = jobs > 1 && !options.onRecord;
    PiecePool pool(threaded ? jobs : 0);
    const std::size_t window = threaded ? 2 * static_cast<std::size_t>(jobs) : 1;
    const std::size_t pieceBytes = PieceBytes(options, jobs);
    int recordNumber = 0;
    const auto submit = [&](PiecePool::Work work) {
        pool.submit(std::move(work));
        while (pool.size() >= window) {
            PieceResult r = pool.takeFront();
            writer.piece(r);
            pool.recycle(std::move(r));
        }
    };
    const auto drain = [&] {
        while (pool.size() > 0) {
            PieceResult r = pool.takeFront();
            writer.piece(r);
            pool.recycle(std::move(r));
        }
    };

    // Threaded, each log piece starts from the time its predecessors' last timestamp gives.
    ReceptionTime chainRx;
    for (const std::string& path : options.files) {
        if (!summary.writeProblem.empty()) {
            break;
        }
        std::string reason;
        if (options.audio) {
            auto input = AudioInput::Open(path, options.rawRate, reason);
            if (!input) {
                summary.problems.push_back({path, reason});
                continue;
            }
            if (input->sampleRate() < GmskDemodulator::kMinSampleRate) {
                summary.problems.push_back({path, "is sampled at " +
                                                      std::to_string(input->sampleRate()) +
                                                      " Hz, below the demodulator's 19200 Hz"});
                continue;
            }
            const auto start = RecordingStart(options, path, *input, summary.notes);
            if (threaded && options.files.size() > 1) {
                // Several recordings are demodulated side by side, each by one thread from start
                // to end; its records wait for the files before it.
                std::shared_ptr<AudioInput> shared = std::move(input);
                submit([&options, &path, &recordNumber, start, shared](PieceResult& r) {
                    AudioPieces pieces(*shared, start, *options.clock);
                    PieceFormatter formatter(options, path, r, recordNumber);
                    std::vector<std::uint8_t> bytes;
                    std::string failure;
                    while (pieces.next(bytes, failure)) {
                        ReceptionTime rx;
                        r.photoPackets += ImportKissBytes(formatter, rx, bytes, false).photoPackets;
                    }
                    formatter.finish();
                    r.audio = pieces.counts();
                    if (!failure.empty()) {
                        r.problem = FileProblem{path, failure};
                    }
                });
                continue;
            }
            AudioPieces pieces(*input, start, *options.clock);
            std::vector<std::uint8_t> bytes;
            while (summary.writeProblem.empty() && pieces.next(bytes, reason)) {
                if (bytes.empty()) {
                    continue;
                }
                submit([&options, &path, &recordNumber,
                        piece = std::move(bytes)](PieceResult& r) mutable {
                    PieceFormatter formatter(options, path, r, recordNumber);
                    ReceptionTime rx;
                    r.photoPackets = ImportKissBytes(formatter, rx, piece, false).photoPackets;
                    formatter.finish();
                });
                bytes = {};
            }
            AddAudioCounts(summary.audio, pieces.counts());
            if (!reason.empty()) {
                drain();
                summary.problems.push_back({path, reason});
            }
            continue;
        }
        auto opened = InputFile::open(path, reason, options.maxInputBytes);
        if (!opened) {
            summary.problems.push_back({path, reason});
            continue;
        }
        const InputFile& file = *opened;
        if (file.size() == 0) {
            summary.problems.push_back({path, "is empty"});
            continue;
        }
        int reads = 0;
        const auto beforeRead = [&] {
            if (options.beforeRead) {
                options.beforeRead(path, reads++);
            }
        };
        // Every read is made here, in file order, so what a file that changes gives does not
        // depend on the threads.
        if (options.kind.value_or(InputKindForPath(path)) == InputKind::Kiss) {
            KissPieces pieces(file, pieceBytes);
            std::vector<std::uint8_t> bytes;
            while (summary.writeProblem.empty()) {
                beforeRead();
                if (!pieces.next(bytes, reason)) {
                    break;
                }
                ReceptionTime startRx = threaded ? chainRx : writer.rx;
                if (threaded) {
                    LastKissTimestamp(bytes, chainRx);
                }
                auto work = [&options, &path, &recordNumber, startRx = std::move(startRx),
                             piece = std::move(bytes)](PieceResult& r) mutable {
                    PieceFormatter formatter(options, path, r, recordNumber);
                    const KissImportCounts counts =
                        ImportKissBytes(formatter, startRx, piece, false);
                    formatter.finish();
                    r.photoPackets = counts.photoPackets;
                    r.endRx = std::move(startRx);
                };
                bytes = {};
                submit(std::move(work));
            }
            if (!reason.empty()) {
                drain();
                summary.problems.push_back({path, reason});
            } else if (std::string change = file.change(path); !change.empty()) {
                summary.changed.push_back({path, std::move(change)});
            }
            continue;
        }

        SatnogsLineIndex index(pieceBytes);
        std::vector<std::uint8_t> bytes;
        std::int64_t offset = 0;
        bool readable = true;
        for (;;) {
            beforeRead();
            if (!file.readAt(offset, pieceBytes, bytes, reason)) {
                readable = false;
                break;
            }
            if (bytes.empty()) {
                break;
            }
            index.feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            offset += static_cast<std::int64_t>(bytes.size());
        }
        if (!readable) {
            summary.problems.push_back({path, reason});
            continue;
        }
        index.finish();
        SatnogsCounts counts;
        counts.lines = index.lines();
        counts.kept = index.kept();
        const int fileIndex = static_cast<int>(summary.satnogs.size());
        summary.satnogs.push_back(counts);
        const std::vector<std::int64_t>& starts = index.blockStarts();
        for (std::size_t b = starts.size(); b-- > 0 && summary.writeProblem.empty();) {
            const std::int64_t start = starts[b];
            const std::int64_t end = b + 1 < starts.size() ? starts[b + 1] : index.end();
            const bool header = b == 0 && index.header();
            beforeRead();
            std::vector<std::uint8_t> block;
            if (!file.readAt(start, static_cast<std::size_t>(end - start), block, reason)) {
                readable = false;
                break;
            }
            submit([&options, &path, &recordNumber, header, fileIndex,
                    observers = index.observers(), block = std::move(block)](PieceResult& r) {
                r.satnogsFile = fileIndex;
                PieceFormatter formatter(options, path, r, recordNumber);
                ReceptionTime rx;
                std::vector<std::string_view> lines;
                const SatnogsBlockCounts c = DecodeSatnogsBlock(
                    std::string_view(reinterpret_cast<const char*>(block.data()), block.size()),
                    header, rx, formatter, lines, {}, 0, 0, observers);
                formatter.finish();
                r.skipped = c.skipped;
                if (c.frames > 0) {
                    r.endRx = std::move(rx);
                }
            });
        }
        // The time the export leaves is known only once its first line is decoded.
        drain();
        chainRx = writer.rx;
        if (!readable) {
            summary.problems.push_back({path, reason});
        } else if (std::string change = file.change(path); !change.empty()) {
            summary.changed.push_back({path, std::move(change)});
        }
    }
    drain();
    summary.threads = pool.threads();
    return summary;
}

} // namespace orvanta
