#include "intake/history_import.h"

#include "core/beacon_decoder.h"
#include "intake/kiss.h"
#include "intake/kiss_log.h"
#include "intake/satnogs_import.h"

namespace orvanta {

HistoryImportSummary ImportHistoryFiles(BeaconHistory& history, std::vector<std::string> paths,
                                        std::int64_t maxInputBytes) {
    HistoryImportSummary summary;
    SortWorkList(paths);
    ReceptionTime rx;
    const auto take = [&](std::span<const std::uint8_t> frame, const ReceptionTime& time) {
        if (history.append(frame, time)) {
            ++summary.beacons;
        } else {
            ++summary.untimed;
        }
        return true;
    };
    for (const std::string& path : paths) {
        std::string reason;
        const std::optional<QByteArray> content = ReadWholeFile(path, reason, maxInputBytes);
        ++summary.files;
        if (!content) {
            summary.problems.push_back({path, reason});
            continue;
        }
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(content->constData()),
            static_cast<std::size_t>(content->size()));
        if (InputKindForPath(path) == InputKind::Satnogs) {
            ReadSatnogsBeacons(std::string_view(content->constData(), bytes.size()), rx, take);
            continue;
        }
        // The beacons of a log are as KissLogReader finds them: 142 bytes after the command.
        history.reserve(history.size() + bytes.size() / (kBeaconLength + 32));
        KissDeframer deframer;
        deframer.feed(bytes, [&](std::span<const std::uint8_t> frame, auto) {
            if (frame[0] == kTimestampCommand) {
                ReadKissTimestamp(frame, rx);
            } else if (frame.size() == kBeaconLength + 1) {
                take(frame.subspan(1), rx);
            }
        });
    }
    history.sortByTime();
    return summary;
}

} // namespace orvanta
