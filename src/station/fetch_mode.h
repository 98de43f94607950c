// orvanta-decode --fetch-network: the network's frames of a range from the SatNOGS DB into the
// archive, then the range's beacons out as from any input, each with its observer as station.
#pragma once

#include "core/config.h"
#include "core/data_folders.h"
#include "export/record_formats.h"
#include "uplink/network_fetch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace orvanta {

struct DbToken {
    std::string value;
    // "SATNOGS_DB_TOKEN in the environment", or conf.ini with its path.
    std::string source;
};

// SATNOGS_DB_TOKEN of the environment, else of conf.ini (read from configPath); empty when
// neither gives one.
std::optional<DbToken> FindDbToken(const Environment& env, const Config& config,
                                   const std::string& configPath);

// $XDG_DATA_HOME/orvanta/network
std::string DefaultNetworkFolder(const Environment& env);

struct FetchNetworkSetup {
    // Both ends included, UTC microseconds.
    std::int64_t fromUs = 0;
    std::int64_t toUs = 0;
    std::string dbUrl{kDefaultSatnogsDbUrl};
    std::string folder;
    RecordFormat format = RecordFormat::Csv;
    char decimalSeparator = '.';
    // The tests shorten these.
    milliseconds answerTimeout{30000};
    milliseconds firstBackOff = kFirstBackOff;
};

// Fetches what the archive lacks of the range and writes the range's records through write,
// oldest first. Needs a QCoreApplication. Returns the exit status; the token's problems are
// status 1 with the archive untouched.
int RunFetchNetwork(const FetchNetworkSetup& setup, const std::optional<DbToken>& token,
                    const std::function<bool(std::string_view)>& write, std::ostream& err);

} // namespace orvanta
