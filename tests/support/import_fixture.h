// A temporary folder to write input files into and a state to import them into.
#pragma once

#include "core/shared_state.h"
#include "support/files.h"
#include "support/records.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvanta::test {

// Gives each test its own temporary folder and empty-handed start: Write puts a file there and
// returns the path to import into state, whose store Tags and RxTimes then read back.
class ImportFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::string PathOf(const std::string& name) const {
        return QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
    }
    // A failed write marks the test failed but still returns the path, as ASSERT_TRUE cannot be
    // used in a function that returns a value.
    std::string Write(const std::string& name, const Bytes& content) {
        EXPECT_TRUE(WriteFile(QString::fromStdString(PathOf(name)), content)) << name;
        return PathOf(name);
    }
    std::string Write(const std::string& name, std::string_view text) {
        return Write(name, Bytes(text.begin(), text.end()));
    }

    // The test:: is needed: unqualified, the member's own name would hide the free function.
    std::vector<int> Tags() const { return test::Tags(state.store); }
    std::vector<std::string> RxTimes() const { return test::RxTimes(state.store); }

    QTemporaryDir dir;
    SharedState state;
};

} // namespace orvanta::test
