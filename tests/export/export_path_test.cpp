#include "export/export_path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(ExportPath, ReplacesTheFileNamesExtensionOnly) {
    struct Case {
        const char* input;
        const char* ext;
        std::vector<std::string> imported;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/2022-01-20_xw3.kss", ".csv", {}, "/data/2022-01-20_xw3.csv"},
        {"/data/my.logs/2022-01-20_xw3.kss", ".csv", {}, "/data/my.logs/2022-01-20_xw3.csv"},
        {"/data/my.logs/2022-01-20_xw3.kss", ".tlm", {}, "/data/my.logs/2022-01-20_xw3.tlm"},
        {"/data/my.logs/day", ".csv", {}, "/data/my.logs/day.csv"},
        {"/data/.hidden", ".tlm", {}, "/data/.hidden.tlm"},
        {"/data/a.b.kss", ".csv", {}, "/data/a.b.csv"},
        {"xw3.tlm", ".tlm", {}, "xw3.tlm"},
        {"xw3.tlm", ".csv", {}, "xw3.csv"},
        {"/sat/data.csv", ".csv", {"/sat/data.csv"}, "/sat/data_export.csv"},
        {"/sat/data.csv", ".csv", {"/sat/data.csv", "/sat/data_export.csv"},
         "/sat/data_export_export.csv"},
        {"/sat/data.csv", ".tlm", {"/sat/data.csv"}, "/sat/data.tlm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportPath(c.input, c.ext, c.imported), c.expected) << c.input << " " << c.ext;
    }
}

TEST(WriteFileAnew, ReplacesContentOrReportsWhyNot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("out.csv").toStdString();
    std::string reason;
    ASSERT_TRUE(WriteFileAnew(path, "a long first content\r\n", reason));
    ASSERT_TRUE(WriteFileAnew(path, "short\r\n", reason));
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("short\r\n"));

    EXPECT_FALSE(WriteFileAnew(dir.path().toStdString(), "x", reason)) << "a folder";
    EXPECT_FALSE(reason.empty());
    reason.clear();
    EXPECT_FALSE(WriteFileAnew(dir.filePath("missing/out.csv").toStdString(), "x", reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
}

} // namespace
} // namespace orvanta
