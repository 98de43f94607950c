// The network's frames of the satellite as fetched from the SatNOGS DB, kept in a folder of one
// file per UTC day that the SatNOGS import reads, and the spans of time fetched to their end,
// kept beside the folder so that a later fetch asks only for the rest.
#pragma once

#include "intake/satnogs_import.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class QLockFile;

namespace orvanta {

// One item of the DB's telemetry list.
struct NetworkFrame {
    // The timestamp as microseconds since 1970 UTC.
    std::int64_t utcUs = 0;
    // As served: "2022-03-01T12:00:00Z", or with six fraction digits.
    std::string timestamp;
    // "CALLSIGN-LOCATOR", UTF-8, as served.
    std::string observer;
    // Hexadecimal digits as served.
    std::string frame;
    std::optional<std::int64_t> observationId;
};

// Microseconds from begin up to, not including, end.
struct TimeSpan {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    bool operator==(const TimeSpan&) const = default;
};

// An ISO 8601 time as the DB writes it: date, 'T' or ' ', hours, minutes and seconds, up to six
// fraction digits, and Z or an offset (none is UTC). Microseconds since 1970; empty otherwise.
std::optional<std::int64_t> ParseNetworkTime(std::string_view text);
// "2022-03-01T12:00:00Z", with six fraction digits when there is a fraction.
std::string NetworkTimeText(std::int64_t utcUs);

// The spans merged where they touch or overlap, in order.
std::vector<TimeSpan> MergeSpans(std::vector<TimeSpan> spans);
// The parts of wanted that no span of complete (merged) covers, in order.
std::vector<TimeSpan> MissingSpans(const std::vector<TimeSpan>& complete, TimeSpan wanted);

// The day file's line of a frame: "yyyy-MM-dd HH:mm:ss|FRAME|OBSERVATION|TIMESTAMP|OBSERVER"
// and LF; the observer's backslashes and line ends are escaped, so it stays one line.
std::string NetworkArchiveLine(const NetworkFrame& frame);
// The frame of such a line; empty for any other line, the header among them.
std::optional<NetworkFrame> ParseNetworkArchiveLine(std::string_view line);

class NetworkArchive {
public:
    // The first line of each day file.
    static constexpr std::string_view kHeader =
        "timestamp|frame|observation_id|served_timestamp|observer\n";
    static_assert(kHeader.substr(0, kHeader.size() - 1) == kObserverHeader);

    explicit NetworkArchive(std::string folder);
    ~NetworkArchive();

    // Where the fetched spans are kept: beside the folder, so that an import of the folder's
    // files never meets it.
    static std::string StatePath(const std::string& folder);
    // "2022-03-01_xw3_network.csv" for a time of that UTC day.
    static std::string DayFileName(std::int64_t utcUs);

    // Takes the archive from other fetches for as long as this object lives, reads the spans
    // and sorts the day files that a stopped fetch left unsorted; the folder is made when the
    // first frame comes. False with a reason when another fetch has the archive or the state
    // cannot be used.
    bool open(std::string& problem);
    const std::string& folder() const { return folder_; }
    const std::vector<TimeSpan>& complete() const { return complete_; }

    // Appends the frames not stored yet (the same timestamp, observer and frame) to their
    // day files, each file flushed before it returns; added counts them.
    bool store(const std::vector<NetworkFrame>& frames, int& added, std::string& problem);
    // Records that every frame of span is stored.
    bool markComplete(TimeSpan span, std::string& problem);
    // Rewrites the day files appended to, newest first as SatNOGS exports are.
    bool sort(std::string& problem);
    // The stored frames of span, oldest first.
    std::vector<NetworkFrame> read(TimeSpan span, std::string& problem) const;

private:
    struct Day {
        std::unordered_set<std::string> keys;
    };
    Day* day(const std::string& name, std::string& problem);
    bool writeState(std::string& problem);
    bool sortDay(const std::string& name, std::string& problem);

    std::string folder_;
    std::string statePath_;
    // Beside the state; a killed fetch's lock is taken over.
    std::unique_ptr<QLockFile> lock_;
    std::vector<TimeSpan> complete_;
    // Day files appended to since they were last sorted.
    std::set<std::string> unsorted_;
    // The days met so far, by file name.
    std::map<std::string, Day> days_;
};

} // namespace orvanta
