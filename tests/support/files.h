// Reading and writing the test's own files.
#pragma once

#include "support/frames.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <string_view>

namespace orvanta::test {

// Writes the file anew; false when it could not be written whole.
inline bool WriteFile(const QString& path, const Bytes& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(content.data()),
                      static_cast<qint64>(content.size())) == static_cast<qint64>(content.size());
}

inline bool WriteFile(const QString& path, std::string_view text) {
    return WriteFile(path, Bytes(text.begin(), text.end()));
}

// Empty for anything but a regular file: /dev/full would never end.
inline Bytes ReadFile(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray a = file.readAll();
    return Bytes(a.begin(), a.end());
}

} // namespace orvanta::test
