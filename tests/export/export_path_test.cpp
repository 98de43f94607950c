/*
 * Checks how ExportPath derives an export's name from its input, and how WriteFileAnew puts text
 * into a file. The first test works on names alone, the second on real files, since one file can
 * be reached by several names. The rule they hold is that an export must not land on an imported
 * file: if the plain name belongs to one, "_export" goes in before the extension, repeatedly if
 * needed. A file that exists but was not imported does not block its name.
 */
#include "export/export_path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace orvanta {
namespace {

TEST(ExportPath, ReplacesTheFileNamesExtensionOnly) {
    struct Case {
        const char* input;
        const char* ext;
        std::vector<std::string> imported;
        const char* expected;
    };
    // Only a dot inside the last path component, and not at its start, begins an extension:
    // /data/my.logs/day just gains .csv, and /data/.hidden becomes /data/.hidden.tlm.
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

TEST(ExportPath, AnInputNamedAnotherWayOrReachedThroughALinkIsStillAnInput) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    for (const char* name : {"/pass.csv", "/pass.kss", "/c.kss", "/h.kss"}) {
        ASSERT_TRUE(QFile(QString::fromStdString(d + name)).open(QIODevice::WriteOnly)) << name;
    }
    // The target is relative and resolves from the link's own folder, so c.csv leads to c.kss
    // beside it.
    ASSERT_EQ(::symlink("c.kss", (d + "/c.csv").c_str()), 0);
    // A hard link has no target to follow: both names are equal entries for one file, so comparing
    // resolved paths would not reveal that h.csv is the input.
    ASSERT_EQ(::link((d + "/h.kss").c_str(), (d + "/h.csv").c_str()), 0);
    // The folder must exist for sub/../pass.csv to resolve.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> imported;
        std::string expected;
    };
    const Case cases[] = {
        {"the SatNOGS input spelled another way",
         d + "/pass.kss",
         {d + "/sub/../pass.csv", d + "/pass.kss"},
         d + "/pass_export.csv"},
        {"the export name a link to the input", d + "/c.kss", {d + "/c.kss"}, d + "/c_export.csv"},
        {"the export name a hard link to the input",
         d + "/h.kss",
         {d + "/h.kss"},
         d + "/h_export.csv"},
        {"a file that is no input", d + "/pass.kss", {d + "/pass.kss"}, d + "/pass.csv"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportPath(c.input, ".csv", c.imported), c.expected) << c.name;
    }
}

TEST(WriteFileAnew, ReplacesContentOrReportsWhyNot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("out.csv").toStdString();
    std::string reason;
    // The longer text goes first, so a write that did not truncate would leave its tail behind
    // "short".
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
    // The failed write must not have created the folder either.
    EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
}

} // namespace
} // namespace orvanta
