// Columns of a record store, for comparing what an import produced.
#pragma once

#include "core/record_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::test {

// Channel 0 of every record, in store order: the tags of TaggedBeacon.
inline std::vector<int> Tags(const RecordStore& store) {
    std::vector<int> tags;
    for (int n = 1; n <= store.count(); ++n) {
        tags.push_back(static_cast<int>(store.record(n).Value[0]));
    }
    return tags;
}

inline std::vector<std::string> RxTimes(const RecordStore& store) {
    std::vector<std::string> times;
    for (int n = 1; n <= store.count(); ++n) {
        times.push_back(store.record(n).RxTime);
    }
    return times;
}

inline std::vector<std::optional<std::int64_t>> RxUtcMs(const RecordStore& store) {
    std::vector<std::optional<std::int64_t>> times;
    for (int n = 1; n <= store.count(); ++n) {
        times.push_back(store.record(n).RxUtcMs);
    }
    return times;
}

// The lines of a CR LF text; a last line without CR LF is left out.
inline std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

} // namespace orvanta::test
