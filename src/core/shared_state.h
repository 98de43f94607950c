// The state that the decoder, intake, the exports and the window share for the life of a
// session. Each program (and each test) owns its own.
#pragma once

#include "core/frame_readers.h"
#include "core/record_store.h"

#include <string>
#include <vector>

namespace orvanta {

struct SharedState {
    explicit SharedState(int capacity = RecordStore::kDefaultCapacity) : store(capacity) {}

    RecordStore store;
    FrameBytes frameBytes;
    // The reception time that the next decoded record takes.
    std::string rxTimestamp;
    // "SOURCE-ssid->DESTINATION-ssid" of the beacon decoded last.
    std::string addresses;
    // Beacons that found the store full; the importer reports and clears it.
    int droppedBeacons = 0;

    // The body of the data frame read last, as hexadecimal text.
    std::string frameHex;
    // Photo packets found since start-up; no import resets it.
    int photoPacketCount = 0;
    // One line per photo packet, CR LF ended.
    std::string photoLines;
    // The SatNOGS import's count lines, CR LF ended.
    std::string satnogsCounts;

    // The file imported last; the exports take their names from it.
    std::string currentInputPath;
    // The files of the current import, in import order.
    std::vector<std::string> workList;

    std::string imagePath;
    int selectedChannel = 0;
};

} // namespace orvanta
