// Names of the export files, derived from the input file read last.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// The input's file-name extension replaced by ext (".csv", ".tlm"), or ext appended to a name
// without one; dots in folder names are left alone. When that names one of the imported files,
// "_export" goes before ext, so an export never replaces its own input.
std::string ExportPath(std::string_view inputPath, std::string_view ext,
                       const std::vector<std::string>& importedPaths = {});

// Writes the file anew through a temporary, so a failed write leaves any old file whole.
bool WriteFileAnew(const std::string& path, std::string_view content, std::string& reason);

} // namespace orvanta
