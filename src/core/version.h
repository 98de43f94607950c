// The version that the info window and both programs' --version give; the same as the
// project's in CMakeLists.txt, which the SatNOGS uploads send.
#pragma once

namespace orvanta {

inline constexpr const char* kVersion = "0.3";

} // namespace orvanta
