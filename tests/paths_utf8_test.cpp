// Paths as UTF-8 text, the system's folders, and UTF-8 checked and repaired.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/utf8.h"

namespace tavrin {
namespace {

// Each row pairs a path with its cleaned form. A trailing slash goes, except where it is the root
// itself, and an empty path stays empty instead of becoming ".".
TEST(CleanPath, DropsDoubledSlashesDotsAndStepsBack)
{
    const struct {
        const char* path;
        const char* clean;
    } cases[] = {
        {"/usr/bin/../share//tavrin/", "/usr/share/tavrin"},
        {"/a/./b/.", "/a/b"},
        {"/../a", "/a"},  // nothing above the root
        {"/", "/"},
        {"//", "/"},
        {"a/b/../../..", ".."},  // a relative start keeps what it cannot resolve
        {"a/..", "."},
        {"../x/../y", "../y"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanPath(c.path), c.clean) << c.path;
}

// The folders follow the environment, as the XDG rules say; a relative
// value is no folder and is passed over.
class EnvironmentTest : public ::testing::Test {
protected:
    void set(const char* name, const char* value)
    {
        // Only the first call for a name saves the old value. The settings test sets
        // XDG_CONFIG_HOME three times, and saving again would put a test's own value back at the
        // end.
        if (!saved.count(name)) {
            // The value is copied into a string at once, because setenv may invalidate the pointer
            // getenv returned.
            const char* old = std::getenv(name);
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // gtest calls this even after a failed ASSERT, so a broken test does not pass its folders on
    // to the next one.
    void TearDown() override
    {
        for (const auto& [name, value] : saved)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    // A name missing here was not touched; nullopt means it was unset before the test and must be
    // unset again.
    std::map<std::string, std::optional<std::string>> saved;
};

TEST_F(EnvironmentTest, TheUsersSettingsFolder)
{
    set("HOME", "/home/ada");
    set("XDG_CONFIG_HOME", "/tmp/conf//x/");
    EXPECT_EQ(userConfigFolder(), "/tmp/conf/x");
    set("XDG_CONFIG_HOME", "relative/conf");
    EXPECT_EQ(userConfigFolder(), "/home/ada/.config");
    set("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(userConfigFolder(), "/home/ada/.config");
}

TEST_F(EnvironmentTest, TheDataFoldersTheUsersFirstEachOnce)
{
    set("HOME", "/home/ada");
    set("XDG_DATA_HOME", nullptr);
    set("XDG_DATA_DIRS", nullptr);
    EXPECT_EQ(dataFolders(), (std::vector<std::string>{"/home/ada/.local/share", "/usr/local/share", "/usr/share"}));
    set("XDG_DATA_HOME", "/data/");
    set("XDG_DATA_DIRS", "/opt/share::relative:/data:/usr/share/");
    // The empty and the relative entry drop out, /data is already there from XDG_DATA_HOME, and
    // /usr/share/ loses its slash.
    EXPECT_EQ(dataFolders(), (std::vector<std::string>{"/data", "/opt/share", "/usr/share"}));
}

TEST(Utf8, WellFormedOrNot)
{
    // The texts are std::string because the last row holds a NUL, where a C string would end after
    // "a".
    const struct {
        std::string text;
        bool valid;
        std::string repaired;
    } cases[] = {
        {"plain", true, "plain"},
        {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\xB7", true, "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\xB7"},
        {"caf\xE9", false, "caf\xEF\xBF\xBD"},                                            // Latin-1
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // an overlong slash
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        {"ab\xE2\x80", false, "ab\xEF\xBF\xBD\xEF\xBF\xBD"},                              // cut short
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
        // Each offending byte gets its own U+FFFD: the two bytes of the cut-short sequence become
        // two replacements, not one.
        EXPECT_EQ(validUtf8(c.text), c.repaired) << c.text;
        EXPECT_TRUE(isValidUtf8(validUtf8(c.text))) << c.text;
    }
}

TEST(Utf8, WideAndBack)
{
    const std::string text = "COM3 caf\xC3\xA9 \xF0\x9F\x93\xB7";
    const std::wstring wide = wideFromUtf8(text);
    // "COM3 " is 5 units, "caf" 3, the accented letter and the space 1 each: 10 before the camera.
    EXPECT_EQ(wide.size(), sizeof(wchar_t) == 2 ? 12u : 11u);  // the camera is a surrogate pair in UTF-16
    EXPECT_EQ(utf8FromWide(wide), text);
    EXPECT_EQ(utf8FromWide(wideFromUtf8("x\xFFy")), "x\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace tavrin
