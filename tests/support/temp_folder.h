// A folder of the test's own under the system's temporary folder, removed
// with everything in it when the test ends.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace tavrin::test {

class TempFolder {
public:
    // `prefix` names the folder ("tavrin-export-" and six random characters).
    explicit TempFolder(const std::string& prefix = "tavrin-test")
    {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
        else
            error_ = "cannot make a temporary folder " + pattern + ": " + std::system_category().message(errno);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool isValid() const { return !path_.empty(); }
    // Why there is no folder, for the fixture's own message.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    std::string filePath(const std::string& name) const { return path_ + '/' + name; }

private:
    std::string path_;
    std::string error_;
};

}  // namespace tavrin::test
