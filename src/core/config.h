// conf.ini beside the program: the socket's server and port, the snapshot folder, whether the
// snapshot button shows, the largest input file an import reads, and the station that shares
// its frames with the SatNOGS network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// The keys of sharing received frames with the SatNOGS DB; each holds what its line gave.
struct SidsConfig {
    // SIDS=YES
    bool enabled = false;
    // Upper case, as the DB lists stations.
    std::string callsign;
    // Signed decimal degrees, north and east positive.
    std::optional<double> latitude;
    std::optional<double> longitude;
    // Upper case; 4, 6 or 8 characters.
    std::string locator;
    // As written: a URL's path is case-sensitive. Empty for the default.
    std::string url;

    bool operator==(const SidsConfig&) const = default;
};

struct Config {
    std::string imagePath;
    // The day logs' folder, as written; empty for the default.
    std::optional<std::string> logPath;
    std::optional<std::string> host;
    std::optional<int> port;
    bool screenshotButton = true;
    // Reconnect after a lost or failed connection; off unless TCP_RECONNECT=YES.
    bool reconnect = false;
    // MAX_INPUT_BYTES: the largest file an import reads, 0 for no limit; unset keeps the
    // import's own default.
    std::optional<std::int64_t> maxInputBytes;
    SidsConfig sids;
    // INFLUX_URL and INFLUX_DB: the InfluxDB 1.x server and database that live records go to,
    // from the window and orvanta-decode --listen alike; --influx-url and --influx-db win.
    std::optional<std::string> influxUrl;
    std::optional<std::string> influxDb;
    // INFLUX_USER and INFLUX_PASSWORD: what orvanta-decode's InfluxDB server asks for. Kept
    // here or in the environment, never on a command line that every user's ps shows.
    std::optional<std::string> influxUser;
    std::optional<std::string> influxPassword;
    // ALTITUDE: the station's height above the WGS-84 ellipsoid in metres, for its look
    // angles; unset is 0 m.
    std::optional<double> altitudeM;
    // TLE_URL: where the satellite's current element set is fetched; empty for the default.
    std::optional<std::string> tleUrl;
    // DOWNLINK_HZ: the beacon's frequency that the Doppler shift is computed at.
    std::optional<double> downlinkHz;
    // SATNOGS_DB_TOKEN: the account's API token that the network's frames are fetched with,
    // unless the environment's SATNOGS_DB_TOKEN gives one first. Never on a command line.
    std::optional<std::string> satnogsDbToken;
    // SATNOGS_DB_URL: the DB's API root, as written; empty for the default.
    std::string satnogsDbUrl;
    // AUDIO_DEVICE: the ALSA PCM that the window's "Sound card" receives from; unset is
    // "default".
    std::optional<std::string> audioDevice;
    // "[host:port]" with what was read so far; empty when neither key was read.
    std::string target;
    // One text per line whose value could not be used as written, naming the line, for the
    // status line.
    std::vector<std::string> problems;
};

// Lines end with CR LF or LF. Empty lines and lines whose first character is '#' are skipped;
// a key line is "KEY = value", split at the first '='; keys match in any case, and a key read
// twice takes effect twice.
Config ParseConfig(std::string_view text, std::string defaultImagePath);

} // namespace orvanta
