// orvanta-decode's points on their way to InfluxDB: its reports on standard error, a file
// load that keeps a bounded lead over the server, and the last words at the end.
#pragma once

#include "uplink/influx_writer.h"

#include <ostream>
#include <string>
#include <string_view>

namespace orvanta {

// Each of the writer's reports becomes a line on err.
void ReportInfluxTo(InfluxWriter& writer, std::ostream& err);

// Runs the event loop until the writer has nothing left or gave up, or timeoutMs passed
// (negative: no time limit). False when something still waits.
bool WaitForInflux(InfluxWriter& writer, int timeoutMs);

// "N points written to InfluxDB at URL", and any refused or not written. True when every
// point given was written.
bool PrintInfluxSummary(const InfluxWriter& writer, std::ostream& err);

// The line protocol of a file decode, in the pieces it comes in, gathered into requests. The
// decoding runs ahead of the server only by a few requests: it waits for it there, so that a
// history of any size loads in bounded memory.
class InfluxFileUpload {
public:
    explicit InfluxFileUpload(InfluxWriter& writer) : writer_(writer) {}

    // Whole lines. False once the writer gave up: the decoding can stop.
    bool add(std::string_view lines);
    // Sends the rest and waits until the server took everything or the writer gave up.
    bool finish();

private:
    bool send();

    InfluxWriter& writer_;
    std::string batch_;
    long long points_ = 0;
};

} // namespace orvanta
