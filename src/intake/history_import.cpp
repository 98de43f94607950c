/*
 * Gathers the beacons of many logs and exports into one history sorted by time. WalkWorkList hands
 * over each file whole: an export goes through a sink straight into the history, while a KISS log
 * is cut at FENDs and its pieces are decoded on several threads, each into a LogPiece of its own.
 * The calling thread then joins the pieces in log order, because a beacon with no timestamp before
 * it in its piece needs the time left by earlier pieces or files. Sorting comes last, once all
 * files are in.
 */
#include "intake/history_import.h"

#include "core/beacon_decoder.h"
#include "intake/kiss.h"
#include "intake/kiss_log.h"
#include "intake/satnogs_import.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace orvanta {
namespace {

// A log's beacons as KissLogReader finds them: 142 bytes after the command.
template <typename Take>
void ReadLogFrames(std::span<const std::uint8_t> bytes, ReceptionTime& rx, bool& timed,
                   Take&& take) {
    // Starts out hunting for a FEND, which is why a piece has to begin with one.
    KissDeframer deframer;
    deframer.feed(bytes, [&](std::span<const std::uint8_t> frame, auto) {
        // The deframer skips empty frames, so frame[0] exists.
        if (frame[0] == kTimestampCommand) {
            // The read stands left of the ||, so it runs for each timestamp frame, and a failed
            // one does not take back an earlier success.
            timed = ReadKissTimestamp(frame, rx) || timed;
        } else if (frame.size() == kBeaconLength + 1) {
            take(frame.subspan(1), rx, timed);
        }
    });
}

// What one piece of a log gave. Its beacons before its first timestamp take the time that the
// pieces before it leave.
struct LogPiece {
    // Copies, because a frame's view ends with the deframer's callback while these wait for the
    // merge.
    std::vector<std::array<std::uint8_t, kBeaconLength>> leading;
    BeaconHistory history;
    int beacons = 0;
    int untimed = 0;
    bool timed = false;
    // Passed on to later pieces only when timed is set.
    ReceptionTime rx;
};

// The pieces start and end at a FEND, the one between two pieces in both, so each decodes on
// its own as the whole log would.
std::vector<std::span<const std::uint8_t>> CutLog(std::span<const std::uint8_t> bytes,
                                                  std::size_t pieces) {
    std::vector<std::span<const std::uint8_t>> out;
    std::size_t begin = 0;
    for (std::size_t k = 1; k < pieces && begin < bytes.size(); ++k) {
        // The search starts past begin, or the FEND that opens this piece would be found again and
        // cut off a piece of one byte. For 100 bytes in 4 pieces the targets are 25, 50 and 75; if
        // the first FEND from 25 on is at 60, the next search starts at 61.
        const std::size_t target = std::max(begin + 1, bytes.size() * k / pieces);
        if (target >= bytes.size()) {
            break;
        }
        const auto* fend = static_cast<const std::uint8_t*>(
            std::memchr(bytes.data() + target, kFend, bytes.size() - target));
        if (fend == nullptr) {
            break;
        }
        const auto cut = static_cast<std::size_t>(fend - bytes.data());
        out.push_back(bytes.subspan(begin, cut + 1 - begin));
        begin = cut;
    }
    // Reached for empty input as well, so there is at least one piece.
    out.push_back(bytes.subspan(begin));
    return out;
}

// A SatNOGS export's beacons, with the observers that the network's archive names.
class HistoryBeacons final : public BeaconSink {
public:
    HistoryBeacons(BeaconHistory& history, HistoryImportSummary& summary)
        : history_(history), summary_(summary) {}
    bool beacon(std::span<const std::uint8_t> body, const ReceptionTime& rx) override {
        return beaconHeardBy(body, rx, {});
    }
    bool beaconHeardBy(std::span<const std::uint8_t> body, const ReceptionTime& rx,
                       std::string_view station) override {
        if (history_.append(body, rx, station)) {
            ++summary_.beacons;
        } else {
            ++summary_.untimed;
        }
        return true;
    }

private:
    BeaconHistory& history_;
    HistoryImportSummary& summary_;
};

} // namespace

HistoryImportSummary ImportHistoryFiles(BeaconHistory& history, std::vector<std::string> paths,
                                        std::int64_t maxInputBytes, std::size_t pieceBytes) {
    HistoryImportSummary summary;
    ReceptionTime rx;
    // Called only in the merge, on the calling thread, so it needs no lock.
    const auto take = [&](std::span<const std::uint8_t> frame, const ReceptionTime& time) {
        if (history.append(frame, time)) {
            ++summary.beacons;
        } else {
            ++summary.untimed;
        }
        return true;
    };
    const auto takeFile = [&](const WorkListInput& input) {
        const std::span<const std::uint8_t> bytes = input.bytes;
        if (input.kind == InputKind::Satnogs) {
            HistoryBeacons sink(history, summary);
            ReadSatnogsBeacons(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), rx,
                sink);
            return;
        }
        history.reserve(history.size() + bytes.size() / (kBeaconLength + 32));
        // A log shorter than twice pieceBytes stays in one piece; 20 MiB at 8 MiB asks for 2.
        const auto pieces = CutLog(bytes, std::max<std::size_t>(1, bytes.size() / pieceBytes));
        // Sized before the threads start: no element moves, and each is written by one thread
        // only.
        std::vector<LogPiece> parts(pieces.size());
        const auto readPiece = [&](std::size_t k) {
            LogPiece& part = parts[k];
            part.history.reserve(pieces[k].size() / (kBeaconLength + 32));
            ReadLogFrames(
                pieces[k], part.rx, part.timed,
                [&](std::span<const std::uint8_t> frame, const ReceptionTime& time, bool timed) {
                    if (!timed) {
                        std::copy(frame.begin(), frame.end(), part.leading.emplace_back().begin());
                    } else if (part.history.append(frame, time)) {
                        ++part.beacons;
                    } else {
                        ++part.untimed;
                    }
                });
        };
        // Each thread takes every threads-th piece.
        const std::size_t threads = std::clamp<std::size_t>(
            std::thread::hardware_concurrency(), 1, std::min<std::size_t>(8, pieces.size()));
        // With 7 pieces on 3 threads, first = 0 takes pieces 0, 3 and 6, first = 1 takes 1 and 4,
        // first = 2 takes 2 and 5.
        const auto readEvery = [&](std::size_t first) {
            for (std::size_t k = first; k < pieces.size(); k += threads) {
                readPiece(k);
            }
        };
        std::vector<std::thread> workers;
        for (std::size_t t = 1; t < threads; ++t) {
            workers.emplace_back(readEvery, t);
        }
        // The calling thread does the first share, so a log in one piece starts no worker.
        readEvery(0);
        for (std::thread& worker : workers) {
            worker.join();
        }
        for (LogPiece& part : parts) {
            // Must come before rx is replaced below: these beacons precede the piece's own first
            // timestamp.
            for (const auto& frame : part.leading) {
                take(frame, rx);
            }
            history.append(std::move(part.history));
            summary.beacons += part.beacons;
            summary.untimed += part.untimed;
            // A piece without a timestamp leaves rx alone, so the earlier time reaches on into the
            // next piece.
            if (part.timed) {
                rx = std::move(part.rx);
            }
        }
    };
    // Counts files that could not be read, too.
    const auto counted = [&](int, int) { ++summary.files; };
    WalkWorkList(std::move(paths), std::nullopt, maxInputBytes, nullptr, summary.problems, takeFile,
                 counted);
    history.sortByTime();
    return summary;
}

} // namespace orvanta
