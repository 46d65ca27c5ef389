// The launcher's entry in the user's applications menu: how Exec names the
// program, and which files adding and removing the entry touch.
#include "launcher/app_id.h"
#include "launcher/desktop_entry.h"
#include "test_save_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

TEST(DesktopEntry, ExecValueQuotesAndEscapes)
{
    struct Case
    {
        const char* path;
        const char* exec; // as it stands in the file
    } cases[] = {
        {"/opt/quillmere/TansyLauncher", "\"/opt/quillmere/TansyLauncher\""},
        {"/home/a b/TansyLauncher", "\"/home/a b/TansyLauncher\""},
        // Inside quotes ", `, $ and \ take a backslash; the file's string
        // escapes then double every backslash.
        {"/x/say \"hi\"/T", "\"/x/say \\\\\"hi\\\\\"/T\""},
        {"/x/$HOME/`id`/T", "\"/x/\\\\$HOME/\\\\`id\\\\`/T\""},
        {"/x/back\\slash/T", "\"/x/back\\\\\\\\slash/T\""},
        // A field code would be replaced by the menu: a literal % is doubled.
        {"/x/100%u/T", "\"/x/100%%u/T\""},
        {"/x/it's/T", "\"/x/it's/T\""},
        {"/x/Grazenwood \xc3\xa9t\xc3\xa9/T", "\"/x/Grazenwood \xc3\xa9t\xc3\xa9/T\""},
    };
    for (const Case& c : cases)
    {
        std::string value, error;
        ASSERT_TRUE(DesktopEntry_ExecValue(c.path, value, error)) << c.path << ": " << error;
        EXPECT_EQ(value, c.exec) << c.path;
    }
    // A newline would start a key of its own in the entry; other control
    // characters and bytes that are not UTF-8 make the file invalid.
    for (const char* bad : {"/x/a\nExec=evil/T", "/x/tab\there/T", "/x/\x7f/T", "/x/\xff/T", "/x/\xc3/T",
                            "/x/\xc0\xaf/T", "/x/\xed\xa0\x80/T"})
    {
        std::string value, error;
        EXPECT_FALSE(DesktopEntry_ExecValue(bad, value, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

namespace
{

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

const std::string kId = QUILLMERE_APP_ID;

fs::path Icon(const fs::path& root, int size)
{
    std::string dim = std::to_string(size) + "x" + std::to_string(size);
    return root / "icons" / "hicolor" / dim / "apps" / (kId + ".png");
}

// A release folder as cmake --install makes it, in a folder whose name needs quoting.
struct Release : ::testing::Test
{
    fs::path root = fs::path(TestScratchDir()) / "desktop entry";
    fs::path release = root / "Quill mere";
    fs::path data = root / "data home";
    void SetUp() override
    {
        fs::remove_all(root);
        Write(release / "TansyLauncher", "#!/bin/sh\n");
        Write(release / "share" / "applications" / (kId + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=Quillmere\nExec=TansyLauncher\nIcon=" + kId + "\n");
        for (int size : kDesktopIconSizes)
            Write(Icon(release / "share", size), "png " + std::to_string(size));
    }
};

} // namespace

TEST_F(Release, InstallWritesTheEntryAndIconsAndRemoveTakesOnlyThose)
{
    std::vector<fs::path> written, removed;
    std::string error;
    ASSERT_TRUE(DesktopEntry_Install(release, data, written, error)) << error;
    ASSERT_EQ(written.size(), 6u);
    fs::path entry = data / "applications" / (kId + ".desktop");
    EXPECT_EQ(written.back(), entry);
    EXPECT_EQ(Read(entry), "[Desktop Entry]\nType=Application\nName=Quillmere\nExec=\"" + release.string() +
                               "/TansyLauncher\"\nIcon=" + kId + "\n");
    // Twice is the same as once.
    written.clear();
    ASSERT_TRUE(DesktopEntry_Install(release, data, written, error)) << error;
    for (int size : kDesktopIconSizes) EXPECT_EQ(Read(Icon(data, size)), "png " + std::to_string(size));

    // Neighbours in the same folders stay.
    Write(data / "applications" / "other.desktop", "x");
    Write(data / "icons" / "hicolor" / "48x48" / "apps" / "other.png", "x");
    Write(data / "icons" / "hicolor" / "32x32" / "apps" / (kId + ".png"), "not ours to remove");
    ASSERT_TRUE(DesktopEntry_Remove(data, removed, error)) << error;
    EXPECT_EQ(removed.size(), 6u);
    EXPECT_FALSE(fs::exists(entry));
    for (int size : kDesktopIconSizes) EXPECT_FALSE(fs::exists(Icon(data, size)));
    EXPECT_TRUE(fs::exists(data / "applications" / "other.desktop"));
    EXPECT_TRUE(fs::exists(data / "icons" / "hicolor" / "48x48" / "apps" / "other.png"));
    EXPECT_TRUE(fs::exists(data / "icons" / "hicolor" / "32x32" / "apps" / (kId + ".png")));
    // Nothing left to remove is no failure.
    removed.clear();
    EXPECT_TRUE(DesktopEntry_Remove(data, removed, error)) << error;
    EXPECT_TRUE(removed.empty());
}

TEST_F(Release, InstallRefusesAnIncompleteFolderAndWritesNothing)
{
    struct Case
    {
        const char* name;
        fs::path missing;
    } cases[] = {
        {"no launcher", release / "TansyLauncher"},
        {"no entry", release / "share" / "applications" / (kId + ".desktop")},
        {"no icon", Icon(release / "share", 256)},
    };
    for (const Case& c : cases)
    {
        SetUp();
        fs::remove(c.missing);
        std::vector<fs::path> written;
        std::string error;
        EXPECT_FALSE(DesktopEntry_Install(release, data, written, error)) << c.name;
        EXPECT_NE(error.find(c.missing.filename().string()), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(fs::exists(data)) << c.name;
    }
    std::vector<fs::path> written;
    std::string error;
    EXPECT_FALSE(DesktopEntry_Install(release, fs::path(), written, error));
}

// The entry's own place cannot be written (a file stands where its folder
// goes), after every icon was: nothing of a new entry stays, folders
// included, and an earlier entry stays as it was.
TEST_F(Release, AnInstallThatFailsTakesBackWhatItWrote)
{
    Write(data / "applications", "a file where the folder goes");
    std::vector<fs::path> written;
    std::string error;
    EXPECT_FALSE(DesktopEntry_Install(release, data, written, error));
    EXPECT_NE(error.find((data / "applications").string()), std::string::npos) << error;
    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(fs::exists(data / "icons"));

    fs::remove(data / "applications");
    ASSERT_TRUE(DesktopEntry_Install(release, data, written, error)) << error;
    const fs::path entry = data / "applications" / (kId + ".desktop");
    const std::string earlier = Read(entry);
    // A folder where the last icon's temporary file goes.
    fs::create_directories(fs::path(Icon(data, 512).string() + ".part") / "inside");
    written.clear();
    EXPECT_FALSE(DesktopEntry_Install(release, data, written, error));
    EXPECT_NE(error.find(Icon(data, 512).string()), std::string::npos) << error;
    EXPECT_EQ(Read(entry), earlier);
    for (int size : kDesktopIconSizes) EXPECT_EQ(Read(Icon(data, size)), "png " + std::to_string(size));
}

TEST(DesktopEntry, DataHomeFollowsXdgElseHome)
{
    const char* savedXdg = getenv("XDG_DATA_HOME");
    const char* savedHome = getenv("HOME");
    std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";
    setenv("HOME", "/home/player", 1);
    setenv("XDG_DATA_HOME", "/data/mine", 1);
    EXPECT_EQ(DesktopEntry_DataHome(), "/data/mine");
    setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(DesktopEntry_DataHome(), "/home/player/.local/share");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DesktopEntry_DataHome(), "/home/player/.local/share");
    unsetenv("HOME");
    EXPECT_EQ(DesktopEntry_DataHome(), fs::path());
    savedXdg ? setenv("XDG_DATA_HOME", xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    savedHome ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
}
