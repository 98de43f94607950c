// orvanta-decode --listen: live reception from a KISS server without a window.
#pragma once

#include "export/record_formats.h"
#include "station/record_orbit.h"
#include "station/sids_mode.h"
#include "uplink/influx_writer.h"

#include <QCoreApplication>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace orvanta {

struct ListenTarget {
    std::string host;
    std::uint16_t port = 0;
};

// "HOST:PORT", or "[IPv6]:PORT"; the port 1..65535. Empty when the text is neither.
std::optional<ListenTarget> ParseListenTarget(const std::string& text);

struct ListenFormat {
    RecordFormat format = RecordFormat::Csv;
    char decimalSeparator = '.';
    // Escaped for the line protocol; empty for no tag.
    std::string station;
    // The orbit's fields for the JSON lines and points; null for none.
    const RecordOrbit* orbit = nullptr;
};

// The application object that sockets and timers need, when there is none yet.
std::unique_ptr<QCoreApplication> OwnCoreApplication();

// Connects to the server, logs every frame to the day's file in logDir, writes the CSV header
// (for CSV) and then each record as it arrives to out in the format, and reconnects with a
// back-off after a loss, until SIGINT or SIGTERM. With influx, the points of every read go to
// that server too, as one request. Creates the QCoreApplication when there is none. When out
// is std::cout, standard output is written without blocking and records it cannot take are
// dropped; a broken or full output is reported once to err and reception goes on. Returns the
// exit status: 1 when a record could not be written. With sids enabled and complete, the
// satellite's frames also go to the SatNOGS DB while this session holds the log folder's upload
// lock.
int RunListen(const ListenTarget& target, const std::string& logDir, std::ostream& out,
              std::ostream& err, const ListenFormat& format,
              const std::optional<InfluxTarget>& influx = std::nullopt, const SidsSetup& sids = {});

// As RunListen, with the frames that the demodulator finds in live samples: device "-" is raw
// signed 16-bit little-endian mono on standard input, whose end also ends reception; anything
// else an ALSA PCM name. Each frame is received at the clock's reading when its closing flag
// ended. Standard error ends with the frames found, the FCS failures and the audio's length.
// Returns 1 when the device cannot be opened or fails.
int RunListenAudio(const std::string& device, int rate, const std::string& logDir,
                   std::ostream& out, std::ostream& err, const ListenFormat& format,
                   const std::optional<InfluxTarget>& influx = std::nullopt,
                   const SidsSetup& sids = {});

} // namespace orvanta
