// The window snapshot: names of its BMP and PNG files, and the program's own BMP-to-PNG
// converter, used when no outside converter is installed.
#pragma once

#include <QImage>

#include <string>
#include <vector>

namespace orvanta {

struct SnapshotPaths {
    std::string bmp;
    std::string png;
};

// imagePath + the input's file name without its extension (+ ".bmp" / ".png"); "xw3" without an
// input. An imagePath that names an existing folder without its closing separator gets one. A name that would hit one of the inputs gets "_snapshot" added, so a snapshot never
// replaces a file it was made from.
SnapshotPaths SnapshotPathsFor(const std::string& imagePath, const std::string& currentInputPath,
                               const std::vector<std::string>& inputs);

// False with the reason when the folder is missing or the file cannot be written.
bool SaveBmp(const QImage& image, const std::string& path, std::string& reason);

// Reads the BMP, reduces it to at most 256 colours, writes the PNG and deletes the BMP.
bool ConvertBmpToPng(const std::string& bmp, const std::string& png, std::string& reason);

// Hands the BMP to the outside converter when converter names a program on the search path,
// which writes the PNG and deletes the BMP on its own time; otherwise converts it here.
// False with the reason only when the program's own conversion fails.
bool ConvertSnapshot(const SnapshotPaths& paths, const QString& converter, std::string& reason);

} // namespace orvanta
