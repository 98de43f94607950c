#include "intake/kiss_log.h"

#include "intake/kiss.h"
#include "intake/kiss_import.h"

#include <algorithm>

namespace orvanta {

std::array<std::uint8_t, kTimestampRecordLength> TimestampRecord(std::string_view stamp27) {
    std::array<std::uint8_t, kTimestampRecordLength> record{};
    record.fill(' ');
    record.front() = kFend;
    record[1] = kTimestampCommand;
    // The stamp holds digits, '-', ':', '.', blanks and "UTC" only, so it needs no escaping.
    std::copy_n(stamp27.begin(), std::min<std::size_t>(stamp27.size(), 27), record.begin() + 2);
    record.back() = kFend;
    return record;
}

bool WriteKissTimestamp(SharedState& state, QIODevice& log, const Clock& clock) {
    state.rxTimestamp = UtcNowText(clock) + " UTC";
    const auto record = TimestampRecord(state.rxTimestamp);
    return log.write(reinterpret_cast<const char*>(record.data()), record.size()) ==
           static_cast<qint64>(record.size());
}

std::string DayLogFileName(const Clock& clock) {
    return UtcNowText(clock).substr(0, 10) + "_xw3.kss";
}

} // namespace orvanta
