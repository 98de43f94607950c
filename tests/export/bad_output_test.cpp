// Exports and snapshots that cannot be written where their names point: each says why, and no
// file or folder other than the one export is ever created, changed or removed.
#include "export/export_path.h"
#include "export/snapshot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>

namespace orvanta {
namespace {

// Every entry under a folder with its content; folders as "<folder>".
using Listing = std::map<std::string, QByteArray>;

// Gives each test its own temporary folder. The tests build a tree in it, take a List, attempt a
// write and compare a second List with the first, so a stray, changed or missing entry shows up as
// a difference.
class BadOutput : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Joins without tidying the name, so a path with .. in it reaches the tested code as spelled.
    std::string PathOf(const std::string& name) const {
        return QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
    }
    // Replaces the content of an existing file. The parent folder must already exist, because
    // QFile creates none.
    void Write(const std::string& name, const QByteArray& content) {
        QFile file(QString::fromStdString(PathOf(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
        file.write(content);
    }
    void MakeFolder(const std::string& name) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromStdString(name))) << name;
    }

    // Names are relative to the temporary folder. Hidden and system entries are included so that
    // dot files and dangling links are seen too. A link to a file is listed with its target's
    // content, and a dangling one as unreadable.
    Listing List() const {
        Listing listing;
        QDirIterator it(dir.path(),
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const std::string name = QDir(dir.path()).relativeFilePath(path).toStdString();
            if (it.fileInfo().isDir()) {
                listing[name] = "<folder>";
            } else {
                QFile file(path);
                listing[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>";
            }
        }
        return listing;
    }

    // Files a careless name rule would hit: the input, the name cut at the first dot of the
    // path, and an earlier export.
    void WriteBystanders() {
        MakeFolder("my.logs");
        Write("my.logs/day.kss", "the input");
        Write("my.csv", "cut at the folder's dot");
        Write("my.tlm", "cut at the folder's dot");
        Write("my.logs/day.kss.csv", "appended, not replaced");
    }

    // Deletes the folder and its content when the fixture is destroyed, which needs write
    // permission on the folders inside.
    QTemporaryDir dir;
};

TEST_F(BadOutput, AnExportThatCannotBeWrittenSaysWhyAndTouchesNothing) {
    struct Case {
        const char* name;
        const char* input;
        const char* ext;
        const char* reason;
    };
    // In the first two cases the parent is at fault, and the system's own error text is expected.
    // In the others the name made from the input is already a folder: taken.kss and taken both
    // lead to taken.csv.
    const Case cases[] = {
        {"the output folder is missing", "missing/day.kss", ".csv", "No such file or directory"},
        {"a file stands in place of the output folder", "plain/day.kss", ".csv", "Not a directory"},
        {"the CSV output name is a folder", "my.logs/taken.kss", ".csv", "folder"},
        {"the TLM output name is a folder", "my.logs/taken.kss", ".tlm", "folder"},
        {"no extension, output name a folder", "my.logs/taken", ".csv", "folder"},
    };
    WriteBystanders();
    Write("plain", "a file, not a folder");
    MakeFolder("my.logs/taken.csv");
    Write("my.logs/taken.csv/inside", "kept");
    MakeFolder("my.logs/taken.tlm");
    // Taken once the whole tree is set up, so that only the export attempts can make a difference.
    const Listing before = List();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = PathOf(c.input);
        const std::string path = ExportPath(input, c.ext, {input});
        std::string reason;
        EXPECT_FALSE(WriteFileAnew(path, "Value;\r\n", reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // The whole tree is compared, so a temporary file left behind by a failed write would fail
        // here as well.
        EXPECT_EQ(List(), before);
    }
}

TEST_F(BadOutput, AnExportNeverWritesThroughALinkNorOverAnInput) {
    struct Case {
        const char* name;
        const char* output;
        const char* reason;
    };
    const Case cases[] = {
        {"a link to a file outside the folder", "data/b.csv", "is a symbolic link"},
        {"a link to the input", "data/c.csv", "is a symbolic link"},
        {"a dangling link", "data/d.csv", "is a symbolic link"},
        {"the input spelled another way", "data/../data/c.kss", "same file as the input"},
        {"a hard link to the input", "data/h.csv", "same file as the input"},
    };
    MakeFolder("data");
    MakeFolder("outside");
    Write("outside/notes.txt", "notes");
    Write("data/c.kss", "the input");
    // A relative link target is resolved from the folder that holds the link, so this one reaches
    // outside/notes.txt from within data.
    ASSERT_EQ(::symlink("../outside/notes.txt", PathOf("data/b.csv").c_str()), 0);
    ASSERT_EQ(::symlink("c.kss", PathOf("data/c.csv").c_str()), 0);
    ASSERT_EQ(::symlink("../outside/new.txt", PathOf("data/d.csv").c_str()), 0);
    // A hard link is the same file under a second name. Comparing paths cannot reveal that; it
    // takes the file's identity.
    ASSERT_EQ(::link(PathOf("data/c.kss").c_str(), PathOf("data/h.csv").c_str()), 0);
    const Listing before = List();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        // The input is passed along because an output can only be recognised as the same file when
        // the inputs are known.
        EXPECT_FALSE(WriteFileAnew(PathOf(c.output), "Value;\r\n", reason, {PathOf("data/c.kss")}));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(List(), before);
        // Opening the dangling link for writing would have created this file.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(PathOf("outside/new.txt"))));
    }
}

TEST_F(BadOutput, AnExportIntoAReadOnlyFolderSaysWhyAndTouchesNothing) {
    MakeFolder("locked");
    Write("locked/day.csv", "the old export");
    const QString folder = QString::fromStdString(PathOf("locked"));
    // Read and execute stay, so the folder can still be listed and its files read; only adding and
    // removing entries is blocked.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Root ignores permission bits, so a trial write finds out whether they bind at all for this
    // user.
    const bool permissionsBind = !QFile(folder + "/probe").open(QIODevice::WriteOnly);
    // Removes the probe file in case the trial write created it.
    QFile::remove(folder + "/probe");
    if (!permissionsBind) {
        // Write permission comes back before the skip, or the temporary folder could not be
        // emptied for an ordinary user.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        GTEST_SKIP() << "permissions do not stop this user's writes (root)";
    }
    const Listing before = List();
    std::string reason;
    // The old day.csv is itself still writable, so opening it in place would succeed. The refusal
    // is expected because a new entry has to be made in the locked folder.
    EXPECT_FALSE(WriteFileAnew(ExportPath(PathOf("locked/day.kss"), ".csv"), "new", reason));
    EXPECT_NE(reason.find("Permission denied"), std::string::npos) << reason;
    EXPECT_EQ(List(), before) << "the old export is left whole";
    // The checks between locking and this line do not end the test on failure, so the folder is
    // unlocked in that case too.
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(BadOutput, InputsWithoutExtensionOrInDottedFoldersExportBesideThemselvesOnly) {
    struct Case {
        const char* input;
        const char* ext;
        const char* written;
    };
    // Only a dot inside the file name starts an extension: the dots in my.logs and v1.2/x.y do not
    // count, and neither does the leading dot of .day.
    const Case cases[] = {
        {"my.logs/day.kss", ".csv", "my.logs/day.csv"},
        {"my.logs/day.kss", ".tlm", "my.logs/day.tlm"},
        {"my.logs/day", ".csv", "my.logs/day.csv"},
        {"my.logs/.day", ".tlm", "my.logs/.day.tlm"},
        {"v1.2/x.y/day", ".csv", "v1.2/x.y/day.csv"},
        {"v1.2/x.y/day.kss", ".tlm", "v1.2/x.y/day.tlm"},
    };
    WriteBystanders();
    MakeFolder("v1.2/x.y");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.ext);
        // The expected tree is the current one plus exactly one file, so the bystanders must keep
        // their content.
        Listing expected = List();
        const std::string content = std::string("export of ") + c.input;
        expected[c.written] = QByteArray::fromStdString(content);
        std::string reason;
        ASSERT_TRUE(
            WriteFileAnew(ExportPath(PathOf(c.input), c.ext, {PathOf(c.input)}), content, reason))
            << reason;
        EXPECT_EQ(List(), expected);
        // Lets the next case start from the same tree; several inputs share the output
        // my.logs/day.csv.
        QFile::remove(QString::fromStdString(PathOf(c.written)));
    }
}

TEST_F(BadOutput, ASnapshotThatCannotBeSavedSaysWhyAndTouchesNothing) {
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    struct Case {
        const char* name;
        const char* imageFolder;
        const char* reason;
    };
    const Case cases[] = {
        {"the image folder is missing", "missing/", "does not exist"},
        {"a file stands in place of the image folder", "plain/", "not a folder"},
        {"the snapshot name is a folder", "my.logs/", "folder"},
    };
    WriteBystanders();
    Write("plain", "a file, not a folder");
    MakeFolder("my.logs/day.bmp");
    const Listing before = List();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bitmap's name joins the image folder and the input's base name, so my.logs/day.kss
        // with the folder my.logs/ meets the folder day.bmp made above.
        const SnapshotPaths paths =
            SnapshotPathsFor(PathOf(c.imageFolder), PathOf("my.logs/day.kss"), {});
        std::string reason;
        EXPECT_FALSE(SaveBmp(picture, paths.bmp, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(List(), before);
    }
}

TEST_F(BadOutput, AnImageFolderWithoutItsClosingSeparatorStillHoldsTheSnapshot) {
    // The folder must exist before the paths are made: snaps gets a separator because it is a
    // folder, while missing is none and becomes the start of the file name, missingday.bmp.
    MakeFolder("snaps");
    struct Case {
        const char* imagePath;
        const char* bmp;
    };
    const Case cases[] = {
        {"snaps/", "snaps/day.bmp"},
        {"snaps", "snaps/day.bmp"},
        {"snaps/pass_", "snaps/pass_day.bmp"}, // no folder: a prefix of the name, as before
        {"missing", "missingday.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imagePath);
        EXPECT_EQ(SnapshotPathsFor(PathOf(c.imagePath), PathOf("logs/day.kss"), {}).bmp,
                  PathOf(c.bmp));
    }
}

TEST_F(BadOutput, ASnapshotNeverWritesThroughALink) {
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    MakeFolder("snaps");
    Write("notes.txt", "notes");
    const SnapshotPaths paths = SnapshotPathsFor(PathOf("snaps/"), PathOf("day.kss"), {});
    // The first round puts the link at the bitmap, so saving already fails. In the second the
    // bitmap is saved and the link waits at the PNG.
    for (const std::string& link : {paths.bmp, paths.png}) {
        SCOPED_TRACE(link);
        ASSERT_EQ(::symlink("../notes.txt", link.c_str()), 0);
        const Listing before = List();
        std::string reason;
        // The converter does not exist either, so the reason checked below must name the link and
        // not the missing program.
        const bool saved = SaveBmp(picture, paths.bmp, reason) &&
                           ConvertSnapshot(paths, "orvanta-test-no-such-converter", reason);
        EXPECT_FALSE(saved);
        EXPECT_NE(reason.find("symbolic link"), std::string::npos) << reason;
        // Removing a link deletes the link, not its target. This also frees the bitmap's name for
        // the second round.
        QFile::remove(QString::fromStdString(paths.bmp));
        QFile::remove(QString::fromStdString(paths.png));
        // The earlier listing still contains the link that was just removed, so only the target's
        // content is compared.
        EXPECT_EQ(List().at("notes.txt"), before.at("notes.txt"));
    }
}

TEST_F(BadOutput, APngThatCannotBeWrittenKeepsItsBmp) {
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    // Creates snaps as well, and puts a folder where the PNG should go.
    MakeFolder("snaps/day.png");
    const SnapshotPaths paths = SnapshotPathsFor(PathOf("snaps/"), PathOf("v1.2/day"), {});
    ASSERT_EQ(paths.bmp, PathOf("snaps/day.bmp"));
    std::string reason;
    ASSERT_TRUE(SaveBmp(picture, paths.bmp, reason)) << reason;
    // Taken after the bitmap is saved, so the comparison below requires the bitmap to outlive the
    // failed conversion.
    const Listing before = List();
    EXPECT_FALSE(ConvertBmpToPng(paths.bmp, paths.png, reason));
    EXPECT_NE(reason.find("folder"), std::string::npos) << reason;
    EXPECT_EQ(List(), before) << "the BMP is the only copy of the picture";
}

} // namespace
} // namespace orvanta
