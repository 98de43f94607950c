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

// False with the reason when the folder is missing or the file cannot be written; a snapshot is
// written as an export is (WriteFileAnew): never through a link, never over one of inputs.
bool SaveBmp(const QImage& image, const std::string& path, std::string& reason,
             const std::vector<std::string>& inputs = {});

// The image reduced to at most 256 colours, as a converted snapshot has them, written as SaveBmp
// writes.
bool SavePng(const QImage& image, const std::string& path, std::string& reason,
             const std::vector<std::string>& inputs = {});

// Reads the BMP, reduces it to at most 256 colours, writes the PNG and deletes the BMP.
bool ConvertBmpToPng(const std::string& bmp, const std::string& png, std::string& reason,
                     const std::vector<std::string>& inputs = {});

// Hands the BMP to the outside converter when converter names a program on the search path,
// which writes the PNG and deletes the BMP on its own time; otherwise converts it here.
// False with the reason when the program's own conversion fails, or when the PNG's name is
// refused as an export's would be; then the BMP is kept and no converter starts.
bool ConvertSnapshot(const SnapshotPaths& paths, const QString& converter, std::string& reason,
                     const std::vector<std::string>& inputs = {});

} // namespace orvanta
