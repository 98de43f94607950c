// What a program keeps for the life of a session: the records, the photo packets found and the
// files of the last import. Each program (and each test) owns its own.
#pragma once

#include "core/record_store.h"

#include <string>
#include <vector>

namespace orvanta {

// Photo packets found since start-up; no import resets them.
struct PhotoPackets {
    int count = 0;
    // One line of hexadecimal text per packet, CR LF ended.
    std::string lines;
};

struct SharedState {
    explicit SharedState(int capacity = RecordStore::kDefaultCapacity) : store(capacity) {}

    RecordStore store;
    PhotoPackets photos;
    // The file imported last; the exports take their names from it.
    std::string currentInputPath;
    // The files of the current import.
    std::vector<std::string> workList;
};

} // namespace orvanta
