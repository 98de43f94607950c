#include "window/config_file.h"

#include "support/home_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string_view>

namespace orvanta {
namespace {

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString& name) const { return dir_.filePath(name); }
    // The user's own conf.ini, under the test's home.
    QString own() const { return path("home/.config/orvanta/conf.ini"); }
    Environment environment() const {
        return test::HomeEnvironment(path("home"));
    }
    void write(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(name)).absolutePath()));
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray read(const QString& path) { return ReadConfigText(path); }

    QTemporaryDir dir_;
};

TEST_F(ConfigFile, TheSettingsGoWhereTheProgramReadsThemElseToTheUsersOwn) {
    const QByteArray mine = "# my station\r\nTCP_SERVER=localhost\r\nTCP_PORT=8001\r\n";
    const QByteArray changed = "# my station\r\nTCP_SERVER=localhost\r\nTCP_PORT=8100\r\n";
    struct Case {
        const char* what;
        std::function<void()> setUp;
        QString read;
        bool needsNonRoot;
        // Which file holds the change afterwards, and its text; empty: neither.
        QString written;
        QByteArray text;
        const char* said;
    };
    const Case cases[] = {
        {"the one read, when it can be written", [&] { write("program/conf.ini", mine); },
         "program/conf.ini", false, "program/conf.ini", changed, ""},
        {"none read: the user's own, with its folder", [] {}, "home/.config/orvanta/conf.ini",
         false, "home/.config/orvanta/conf.ini", "TCP_PORT=8100\n", ""},
        {"the one read is read-only: the user's own, from the text of the one read",
         [&] {
             write("program/conf.ini", mine);
             QFile::setPermissions(path("program/conf.ini"), QFileDevice::ReadOwner);
             QFile::setPermissions(path("program"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
         },
         "program/conf.ini", true, "home/.config/orvanta/conf.ini", changed,
         "is still read first at the next start"},
        {"the folder of the one read is gone: the user's own",
         [this] { write("stick", "no longer a folder"); }, "stick/conf.ini", false,
         "home/.config/orvanta/conf.ini", "TCP_PORT=8100\n", "cannot write "},
        {"the user's own cannot be made: nothing is written",
         [this] { write("home/.config", "a file where the folder should be"); },
         "home/.config/orvanta/conf.ini", false, "", "", "cannot write "},
        {"neither can be written: nothing is written",
         [this] {
             write("stick", "no longer a folder");
             write("home/.config", "a file where the folder should be");
         },
         "stick/conf.ini", false, "", "", ", nor "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path("program")).removeRecursively();
        QDir(path("home")).removeRecursively();
        QFile::remove(path("stick"));
        if (c.needsNonRoot && ::geteuid() == 0) {
            // Permissions do not bind root; the case of the missing folder stands in.
            continue;
        }
        c.setUp();
        const QByteArray readBefore = read(path(c.read));
        const SettingsWrite result =
            WriteSettings(path(c.read), own(), {{"TCP_PORT", "8100"}}, environment());
        QFile::setPermissions(path("program"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
        if (c.written.isEmpty()) {
            EXPECT_TRUE(result.path.isEmpty());
            EXPECT_TRUE(result.refusal.contains(c.said)) << result.refusal.toStdString();
            EXPECT_TRUE(result.refusal.endsWith("; nothing was written"));
            EXPECT_EQ(read(path(c.read)), readBefore);
            EXPECT_FALSE(QFileInfo::exists(own()));
            continue;
        }
        EXPECT_EQ(result.refusal, "");
        EXPECT_EQ(result.path, path(c.written));
        EXPECT_EQ(read(path(c.written)), c.text);
        EXPECT_EQ(result.text, c.text.toStdString());
        EXPECT_TRUE(result.note.contains(c.said)) << result.note.toStdString();
        EXPECT_EQ(result.note.isEmpty(), c.written == c.read);
        if (c.written != c.read) {
            // The one read stays as it was.
            EXPECT_EQ(read(path(c.read)), readBefore);
        }
    }
}

TEST_F(ConfigFile, AChangeStartUpWouldNotTakeWritesNothing) {
    const QByteArray before = "# mine\nTCP_SERVER=localhost\nSIDS=NO\nCALLSIGN=PA3XYZ\n";
    struct Case {
        ConfigChange change;
        const char* refusal;
    };
    const Case cases[] = {
        {{"CALLSIGN", std::string(46, 'A')},
         "Callsign (Station): CALLSIGN=AAAAAAAAAAAAAAAAAAAA... is longer than 45 characters, the "
         "SatNOGS DB's limit; nothing was written"},
        {{"LOCATOR", "JO2"},
         "Maidenhead locator (Station): LOCATOR=JO2 is not a 4-, 6- or 8-character Maidenhead "
         "locator; nothing was written"},
        {{"TCP_PORT", "0"},
         "Port (KISS server): TCP_PORT=0 is not a port number 1..65535; nothing was written"},
        {{"TCP_PORT", "70000"}, "TCP_PORT=70000 is not a port number 1..65535"},
        {{"TCP_PORT", "abc"}, "TCP_PORT=abc is not a port number 1..65535"},
        {{"SIDS_URL", "db.satnogs.org"}, "SIDS_URL=db.satnogs.org is not an http:// or https://"},
        {{"INFLUX_URL", "http://user:secret@localhost:8086"}, "INFLUX_URL"},
        // What start-up would say of the file as a whole.
        {{"SIDS", "YES"}, "SatNOGS sharing needs LATITUDE= and LONGITUDE=, or LOCATOR="},
        {{"INFLUX_URL", "http://localhost:8086"}, "INFLUX_URL needs INFLUX_DB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change.key + "=" + c.change.value);
        write("program/conf.ini", before);
        const SettingsWrite result =
            WriteSettings(path("program/conf.ini"), own(), {c.change}, environment());
        EXPECT_TRUE(result.refusal.contains(c.refusal)) << result.refusal.toStdString();
        EXPECT_TRUE(result.path.isEmpty());
        EXPECT_EQ(read(path("program/conf.ini")), before);
        EXPECT_FALSE(QFileInfo::exists(own()));
    }
    // A station incomplete before does not stop a change elsewhere.
    write("program/conf.ini", "SIDS=YES\n");
    const SettingsWrite result =
        WriteSettings(path("program/conf.ini"), own(), {{"TCP_PORT", "8001"}}, environment());
    EXPECT_EQ(result.refusal, "");
    EXPECT_EQ(read(path("program/conf.ini")), "SIDS=YES\nTCP_PORT=8001\n");
}

TEST_F(ConfigFile, AFileWithAPasswordIsReadableByItsOwnerAlone) {
    struct Case {
        const char* what;
        // The mode of the file before; 0 for none.
        int before;
        ConfigChange change;
        int after;
    };
    const Case cases[] = {
        {"a new file with a password", 0, {"INFLUX_PASSWORD", "secret"}, 0600},
        {"a readable file given a password", 0644, {"INFLUX_PASSWORD", "secret"}, 0600},
        {"a readable file without one keeps its mode", 0644, {"INFLUX_USER", "station"}, 0644},
        {"a private file stays private", 0600, {"INFLUX_USER", "station"}, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(own());
        if (c.before != 0) {
            write("home/.config/orvanta/conf.ini", "INFLUX_URL=http://localhost:8086\n");
            ASSERT_EQ(::chmod(QFile::encodeName(own()).constData(), static_cast<mode_t>(c.before)),
                      0);
        }
        const SettingsWrite result = WriteSettings(own(), own(), {c.change}, environment());
        ASSERT_EQ(result.path, own()) << result.refusal.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(own()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(c.after));
    }
}

} // namespace
} // namespace orvanta
