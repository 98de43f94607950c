#include "export/export_path.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace orvanta {

std::string ExportPath(std::string_view inputPath, std::string_view ext,
                       const std::vector<std::string>& importedPaths) {
    const std::size_t slash = inputPath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = inputPath.rfind('.');
    // A dot that starts the name (".hidden") makes no extension.
    const bool hasExtension = dot != std::string_view::npos && dot > nameStart;
    std::string stem(inputPath.substr(0, hasExtension ? dot : inputPath.size()));

    std::string path = stem + std::string(ext);
    while (std::find(importedPaths.begin(), importedPaths.end(), path) != importedPaths.end()) {
        stem += "_export";
        path = stem + std::string(ext);
    }
    return path;
}

bool WriteFileAnew(const std::string& path, std::string_view content, std::string& reason) {
    const QString name = QString::fromStdString(path);
    if (QFileInfo(name).isDir()) {
        reason = "is a folder";
        return false;
    }
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString().toStdString();
        return false;
    }
    if (file.write(content.data(), static_cast<qint64>(content.size())) !=
        static_cast<qint64>(content.size())) {
        reason = file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        reason = file.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace orvanta
