// Locales built with localedef into a folder of their own, so that a test needs none installed.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvanta::test {

class LocaleFolder {
public:
    LocaleFolder() {
        char name[] = "/tmp/orvanta-locales-XXXXXX";
        if (mkdtemp(name) != nullptr) {
            folder_ = name;
        }
    }
    ~LocaleFolder() {
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
        }
    }
    LocaleFolder(const LocaleFolder&) = delete;
    LocaleFolder& operator=(const LocaleFolder&) = delete;

    // Builds source (such as "de_DE") as name ("de_DE.UTF-8"); false when localedef or the
    // locale sources (Debian's locales) are missing. LOCPATH=path() makes it known.
    bool build(const std::string& source, const std::string& name) const {
        const std::string command =
            "localedef -i " + source + " -f UTF-8 " + folder_ + "/" + name + " >/dev/null 2>&1";
        return !folder_.empty() && std::system(command.c_str()) == 0;
    }
    const std::string& path() const { return folder_; }

private:
    std::string folder_;
};

// Makes the folder's locales known for setlocale while it lives, and afterwards puts back the
// locale it found, so that a failed check leaves the next test in the C locale.
class LocaleScope {
public:
    explicit LocaleScope(const LocaleFolder& folder) : saved_(std::setlocale(LC_ALL, nullptr)) {
        setenv("LOCPATH", folder.path().c_str(), 1);
    }
    ~LocaleScope() {
        std::setlocale(LC_ALL, saved_.c_str());
        unsetenv("LOCPATH");
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    std::string saved_;
};

} // namespace orvanta::test
