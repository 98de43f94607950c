// orvanta-decode's command line: every option, its help text, and what a line of them asks for.
#pragma once

#include "core/record_store.h"
#include "export/record_formats.h"
#include "intake/file_import.h"
#include "station/listen_mode.h"
#include "station/orbit_mode.h"
#include "station/sids_mode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// --help's text.
extern const std::string_view kDecodeUsage;

struct DecodeOptions {
    std::optional<InputKind> kind;
    std::optional<int> report;
    std::string output;
    int maxRecords = RecordStore::kDefaultCapacity;
    bool maxRecordsGiven = false;
    std::int64_t maxInputBytes = kDefaultMaxInputBytes;
    int jobs = 0;
    RecordFormat format = RecordFormat::Csv;
    bool formatGiven = false;
    std::optional<std::string> station;
    std::optional<std::string> influxUrl;
    std::optional<std::string> influxDb;
    std::vector<std::string> files;
    bool help = false;
    bool version = false;
    std::optional<ListenTarget> listen;
    // An ALSA PCM name, or "-".
    std::optional<std::string> listenAudio;
    bool audio = false;
    std::optional<std::int64_t> startTime;
    std::optional<int> rate;
    std::optional<std::string> logDir;
    SidsOptions sids;
    bool sidsUpload = false;
    bool dryRun = false;
    bool fetchNetwork = false;
    // Microseconds, as the DB's times.
    std::optional<std::int64_t> fromUs;
    std::optional<std::int64_t> toUs;
    std::optional<std::string> dbUrl;
    std::optional<std::string> networkDir;
    // A SatNOGS option, for the message when neither --listen nor --sids-upload comes with it.
    std::string sidsOption;
    // Options that only the file mode takes, for the message when --listen meets them.
    std::string fileOption;
    bool passes = false;
    // --orbit: the orbit's fields for each record.
    bool orbitFields = false;
    PassesOptions orbit;
    // An option of --passes and --orbit, and one of --passes alone, for the message when they
    // come without.
    std::string orbitOption;
    std::string passesOption;
    bool updateTle = false;
    std::optional<std::string> tleUrl;
    // A SatNOGS option that no orbit mode takes (all but --config and the position).
    std::string sharingOption;
};

// Fills options from args (without the program name); the usage problem in the tool's words,
// empty when there is none.
std::string ParseDecodeArgs(const std::vector<std::string>& args, DecodeOptions& options);

} // namespace orvanta
