// Shared inputs of the benchmarks, built once per run.
#pragma once

#include "bench_data.h"

#include "core/record_store.h"

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace orvanta::bench {

inline constexpr int kRecordCount = 10000;

// A folder removed at exit; the log file and the exports go there.
inline QTemporaryDir& TempDir() {
    static QTemporaryDir dir(QDir::tempPath() + "/orvanta-bench-XXXXXX");
    return dir;
}

inline std::string TempPath(const char* name) { return TempDir().filePath(name).toStdString(); }

inline const std::vector<Bytes>& DayOfBeacons() {
    static const std::vector<Bytes> beacons = MakeBeacons(kRecordCount, 20220120);
    return beacons;
}

// The beacons decoded one by one, each stamped as its log record dates it.
void DecodeDirectly(RecordStore& store, const std::vector<Bytes>& beacons);

} // namespace orvanta::bench
