/*
 * Names, writes and converts the picture files of a snapshot. SnapshotPathsFor picks a BMP and PNG
 * name pair that keeps clear of the inputs. SaveBmp, SavePng and ConvertBmpToPng encode the image
 * in memory and hand the bytes to WriteFileAnew, PNGs being reduced to a colour table first.
 * ConvertSnapshot needs the BMP on disk already, and either starts an outside program on it or
 * falls back to ConvertBmpToPng.
 */
#include "export/snapshot.h"

#include "export/export_path.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace orvanta {
namespace {

bool IsInput(const std::string& path, const std::vector<std::string>& inputs) {
    return std::find(inputs.begin(), inputs.end(), path) != inputs.end() ||
           IsSameFileAsAny(path, inputs);
}

// The image as the bytes of a file of format, so that it is written as every export is.
bool Encode(const QImage& image, const char* format, QByteArray& bytes, std::string& reason) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        reason = writer.errorString().toStdString();
        return false;
    }
    return true;
}

bool WriteImage(const QImage& image, const char* format, const std::string& path,
                std::string& reason, const std::vector<std::string>& inputs) {
    QByteArray bytes;
    // The encoding is complete before WriteFileAnew runs, so an image that cannot be encoded
    // leaves a file already at path untouched.
    return Encode(image, format, bytes, reason) &&
           WriteFileAnew(
               path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
               reason, inputs);
}

// Tests only that the folder exists and is a directory; a missing permission shows up later, in
// the write. A bare "shot.bmp" resolves to the current directory.
bool FolderWritable(const std::string& path, std::string& reason) {
    const QFileInfo folder(QFileInfo(QString::fromStdString(path)).absolutePath());
    if (!folder.exists()) {
        reason = "the folder " + folder.filePath().toStdString() + " does not exist";
        return false;
    }
    if (!folder.isDir()) {
        reason = folder.filePath().toStdString() + " is not a folder";
        return false;
    }
    return true;
}

QImage Reduced(const QImage& image) {
    // Indexed8 gives each pixel one byte into a table of at most 256 colours. ThresholdDither
    // takes the closest colour instead of spreading the error, so flat areas stay flat.
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
}

} // namespace

SnapshotPaths SnapshotPathsFor(const std::string& imagePath, const std::string& currentInputPath,
                               const std::vector<std::string>& inputs) {
    std::string stem = "xw3";
    if (!currentInputPath.empty()) {
        const QString name = QFileInfo(QString::fromStdString(currentInputPath)).fileName();
        // Only the last extension goes: "a.tar.gz" gives "a.tar". A dot in first place is part of
        // the name, so ".pass" stays whole instead of leaving an empty stem.
        const qsizetype dot = name.lastIndexOf('.');
        stem = (dot > 0 ? name.left(dot) : name).toStdString();
    }
    std::string base = imagePath;
    // "IMAGE_PATH=/home/me/snaps" means the folder, not files named "snaps...".
    if (!base.empty() && !base.ends_with(QDir::separator().toLatin1()) &&
        QFileInfo(QString::fromStdString(base)).isDir()) {
        base += QDir::separator().toLatin1();
    }
    base += stem;
    // Both names are tested together so that the pair keeps one stem: with pass.png among the
    // inputs, pass.bmp also becomes pass_snapshot.bmp.
    while (IsInput(base + ".bmp", inputs) || IsInput(base + ".png", inputs)) {
        base += "_snapshot";
    }
    return {base + ".bmp", base + ".png"};
}

bool SaveBmp(const QImage& image, const std::string& path, std::string& reason,
             const std::vector<std::string>& inputs) {
    return FolderWritable(path, reason) && WriteImage(image, "bmp", path, reason, inputs);
}

bool SavePng(const QImage& image, const std::string& path, std::string& reason,
             const std::vector<std::string>& inputs) {
    return FolderWritable(path, reason) && WriteImage(Reduced(image), "png", path, reason, inputs);
}

bool ConvertBmpToPng(const std::string& bmp, const std::string& png, std::string& reason,
                     const std::vector<std::string>& inputs) {
    QImage image;
    if (!image.load(QString::fromStdString(bmp), "bmp")) {
        reason = "cannot read " + bmp;
        return false;
    }
    if (!WriteImage(Reduced(image), "png", png, reason, inputs)) {
        return false;
    }
    // Last on purpose: until the PNG is written, the BMP is the only copy. When the deletion
    // fails, the result is false although the PNG is there.
    if (!QFile::remove(QString::fromStdString(bmp))) {
        reason = "cannot delete " + bmp;
        return false;
    }
    return true;
}

bool ConvertSnapshot(const SnapshotPaths& paths, const QString& converter, std::string& reason,
                     const std::vector<std::string>& inputs) {
    // The outside converter would write through a link at the PNG's name.
    if (std::string refusal = OutputRefusal(paths.png, inputs); !refusal.empty()) {
        reason = paths.png + " " + refusal;
        return false;
    }
    const QString program =
        converter.isEmpty() ? QString() : QStandardPaths::findExecutable(converter);
    // True here means only that the program started; how its conversion ends is not seen. A failed
    // start falls through to the conversion below.
    if (!program.isEmpty() &&
        QProcess::startDetached(program, {"-out", "png", "-colors", "256", "-quiet", "-D",
                                          QString::fromStdString(paths.bmp)})) {
        return true;
    }
    // Without the outside converter the program's own keeps the same promise.
    return ConvertBmpToPng(paths.bmp, paths.png, reason, inputs);
}

} // namespace orvanta
