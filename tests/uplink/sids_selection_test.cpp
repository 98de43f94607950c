/*
 * Feeds one SidsSelection a sequence of frames and checks which it takes for upload. The steps
 * build on each other: a beacon sets the source whose other frames count, a later beacon from a
 * new source replaces it, and a body seen shortly before is turned away. Reordering the steps
 * changes the expected results.
 */
#include "uplink/sids_selection.h"

#include "support/sids_frames.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using test::Ax25Frame;
using test::Bytes;

TEST(SidsSelection, OnlyTheSatellitesFramesAreTaken) {
    // The photo marker's bytes: 02 00 01 00 01 00 57.
    Bytes photo = Ax25Frame("OTHER", "CQ", 60, 3);
    // Written at offset 30, well behind the 14 address bytes, so OTHER stays the source and the
    // marker alone gets the frame taken.
    const Bytes marker = {0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x57};
    std::copy(marker.begin(), marker.end(), photo.begin() + 30);
    struct Step {
        const char* what;
        Bytes body;
        std::int64_t utcMs;
        bool taken;
    };
    const Step steps[] = {
        {"a frame of the satellite's call before any beacon", Ax25Frame("CAS9", "CQ", 60, 1), 0,
         false},
        {"a beacon", test::Xw3Beacon(1), 1000, true},
        {"a frame from the beacon's source", Ax25Frame("CAS9", "CQ", 60, 2), 2000, true},
        {"a frame from another station", Ax25Frame("PA3XYZ", "CQ", 60, 2), 3000, false},
        {"the same call with another SSID",
         [] {
             Bytes b = Ax25Frame("CAS9", "CQ", 60, 4);
             // Byte 13 is the last of the source address in AX.25 and holds the SSID in bits 1 to
             // 4: 0x63 gives SSID 1.
             b[13] = 0x63;
             return b;
         }(),
         3500, false},
        {"a photo packet from any source", photo, 4000, true},
        {"a frame too short for addresses", Bytes(12, 0x86), 5000, false},
        {"the same beacon logged again by a second session", test::Xw3Beacon(1), 5500, false},
        {"the same body long after: received anew", Ax25Frame("CAS9", "CQ", 60, 2), 20000, true},
        {"a beacon from a new source", Ax25Frame("BJ1SI", "CQ", 142, 9), 21000, true},
        {"the old source no longer counts", Ax25Frame("CAS9", "CQ", 60, 5), 22000, false},
        {"the new one does", Ax25Frame("BJ1SI", "CQ", 60, 5), 23000, true},
    };
    SidsSelection selection;
    for (const Step& s : steps) {
        EXPECT_EQ(selection.take(s.body, s.utcMs), s.taken) << s.what;
    }
    EXPECT_EQ(selection.beaconSource(), "BJ1SI");
}

} // namespace
} // namespace orvanta
