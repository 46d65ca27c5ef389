// Reading the game for the export from a folder or a disc image.
#include "export_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

namespace
{
// Expects the open to fail and returns the message it wrote; the buffer starts empty, so a failure
// that writes no message gives an empty string.
std::string openError(const std::string& path)
{
    char error[1024] = "";
    EXPECT_FALSE(Export_OpenSource(path.c_str(), error, sizeof error));
    return error;
}

} // namespace

TEST(ExportSource, FolderPathsWithTrailingSeparatorsOpenTheSameFolder)
{
    TempDir dir;
    put(dir.path / "LEVELS/WHEEL/WHEEL.MLT", levelText(wheelBlocks(7)));
    // Forward slashes, backslashes and mixes of them at the end are all dropped, and GameDir gives
    // the folder without them.
    for (const std::string suffix : {"", "/", "//", "\\", "/\\/"})
    {
        SCOPED_TRACE(suffix);
        openSource(dir.path.string() + suffix);
        EXPECT_EQ(GameDir(), dir.path.string());
        // The language count follows the number of blocks the wheel level holds: seven here, six
        // in the image test.
        EXPECT_EQ(Export_Count(), 7); // LEVELS and WHEEL found in any case
    }
}

TEST(ExportSource, RefusesWhatIsNotTheGame)
{
    TempDir dir;
    fs::create_directories(dir.path / "game/Level"); // not "Levels"
    // The trailing slash that was given is dropped in the message.
    EXPECT_EQ(openError((dir.path / "game").string() + "/"),
              (dir.path / "game").string() + " has no Levels folder: it is not the game's files.");

    put(dir.path / "notes.txt", "not a disc");
    EXPECT_EQ(openError((dir.path / "notes.txt").string()),
              "Neither a game folder nor a disc image the launcher can read (.iso, .bin, .cue, .chd, .ccd, "
              ".img, .mds, .mdf, or a .zip or .7z holding one): " +
                  (dir.path / "notes.txt").string());

    // A message longer than the buffer is cut and terminated.
    char small[8];
    // The buffer is filled with x first, so the check shows the call writes the terminator itself:
    // eight bytes hold the seven letters of Neither and a zero.
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(Export_OpenSource((dir.path / "notes.txt").c_str(), small, sizeof small));
    EXPECT_STREQ(small, "Neither");
}

TEST(ExportSource, ImagePathsAndFileSystemPaths)
{
    TempDir dir;
    put(dir.path / "tree/Levels/Wheel/wheel.mlt", levelText(wheelBlocks(6)));
    put(dir.path / "a.iso2/x", "beside the image");
    writeImage(dir.path / "tree", dir.path / "a.iso");
    const std::string image = (dir.path / "a.iso").string();
    openSource(image);
    EXPECT_EQ(Export_Count(), 6);

    // InDisc is true only for the image path itself, or a path below it after a separator, and
    // sets inside to the rest. A name that merely starts with the image's path, such as a.isox or
    // the folder a.iso2, stays outside.
    struct Case
    {
        std::string path;
        bool inDisc;
        std::string inside;
    } cases[] = {
        {image, true, ""},
        {image + "/Levels", true, "Levels"},
        {image + "/Levels/Wheel/wheel.mlt", true, "Levels/Wheel/wheel.mlt"},
        {image + "x", false, ""},
        {(dir.path / "a.iso2/x").string(), false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::string inside = "unchanged";
        EXPECT_EQ(InDisc(c.path, inside), c.inDisc);
        if (c.inDisc)
        {
            EXPECT_EQ(inside, c.inside);
        }
    }
    // A path beside the image goes to the file system while it is open.
    std::string content;
    EXPECT_TRUE(ReadFile((dir.path / "a.iso2/x").string(), content));
    EXPECT_EQ(content, "beside the image");
    // A path inside the image is read from the image's tree and gives the same bytes that were put
    // there.
    EXPECT_TRUE(ReadFile(image + "/Levels/Wheel/wheel.mlt", content));
    EXPECT_EQ(content, levelText(wheelBlocks(6)));

    std::vector<Entry> items;
    ASSERT_TRUE(ListFolder(image, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "Levels");
    // Listed entries carry full paths built from the folder path that was given.
    EXPECT_EQ(items[0].path, image + "/Levels");
    EXPECT_TRUE(items[0].isDir);
    // A failed listing leaves the vector empty, though it held one entry from the call before.
    EXPECT_FALSE(ListFolder(image + "/Nothing", items));
    EXPECT_TRUE(items.empty());

    // Refusing the next source closes the image: its paths are plain file
    // paths again, which do not exist.
    put(dir.path / "bad.iso", std::string(4096, 'x'));
    openError((dir.path / "bad.iso").string());
    EXPECT_FALSE(InDisc(image + "/Levels", content));
    EXPECT_FALSE(ListFolder(image + "/Levels", items));
}

TEST(ExportSource, CaseInImagesAndFolders)
{
    TempDir dir;
    put(dir.path / "tree/Levels/Wheel/wheel.mlt", levelText(wheelBlocks(7)));
    writeImage(dir.path / "tree", dir.path / "game.iso");
    const std::string image = (dir.path / "game.iso").string();
    openSource(image);

    // Exists is exact, FindEntry is not, and ResolveCase brings them together.
    EXPECT_TRUE(Exists(image + "/Levels/Wheel"));
    EXPECT_FALSE(Exists(image + "/Levels/WHEEL"));
    EXPECT_EQ(FindEntry(image + "/Levels", "WHEEL"), image + "/Levels/Wheel");
    // The match is by whole name, ignoring case, not by prefix; no match gives an empty string.
    EXPECT_EQ(FindEntry(image + "/Levels", "Whee"), "");
    // Every component is replaced by the case that exists, while a path that is already exact
    // comes back as it is.
    EXPECT_EQ(ResolveCase(image + "/LEVELS/WHEEL/WHEEL.MLT"), image + "/Levels/Wheel/wheel.mlt");
    EXPECT_EQ(ResolveCase(image + "/Levels/Wheel/wheel.mlt"), image + "/Levels/Wheel/wheel.mlt");
    // A component found in no case: the path comes back exactly as given.
    EXPECT_EQ(ResolveCase(image + "\\levels\\Nowhere\\x"), image + "\\levels\\Nowhere\\x");

    // In a folder with both wheel and WHEEL, the one listed first is found.
    fs::create_directories(dir.path / "both/wheel");
    fs::create_directories(dir.path / "both/WHEEL");
    std::vector<Entry> items;
    ASSERT_TRUE(ListFolder((dir.path / "both").string(), items));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(FindEntry((dir.path / "both").string(), "Wheel"), items[0].path);
}

TEST(ExportSource, RelativePathsGetTheCaseThatExists)
{
    TempDir dir;
    fs::create_directories(dir.path / "Levels/Wheel");
    fs::path before = fs::current_path();
    // Relative paths are resolved against the current folder, so the test moves into the temporary
    // one and moves back at the end.
    fs::current_path(dir.path);
    // When a relative path's case has to change, the result starts with ./; an exact relative path
    // comes back without it.
    EXPECT_EQ(ResolveCase("levels/wheel"), "./Levels/Wheel");
    EXPECT_EQ(ResolveCase("Levels/Wheel"), "Levels/Wheel");
    // Backslashes also separate components, and a missing component returns the whole path
    // unchanged.
    EXPECT_EQ(ResolveCase("levels\\nothing\\x"), "levels\\nothing\\x");
    EXPECT_EQ(ResolveCase((dir.path / "levels/WHEEL").string()), (dir.path / "Levels/Wheel").string());
    fs::current_path(before);
}

TEST(ExportSource, ReadingDropsAByteOrderMarkAndWritingReplaces)
{
    TempDir dir;
    struct Case
    {
        std::string stored, read;
    } cases[] = {
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF"
         "data",
         "data"},
        {"\xEF\xBB", "\xEF\xBB"},
        {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
        {std::string("\0\1\2", 3), std::string("\0\1\2", 3)},
    };
    for (const Case& c : cases)
    {
        put(dir.path / "f", c.stored);
        // content holds old before each read, so even an empty result must replace it. Only a full
        // leading EF BB BF mark is dropped; a partial or later mark, and bytes that include zeros,
        // are kept.
        std::string content = "old";
        EXPECT_TRUE(ReadFile((dir.path / "f").string(), content));
        EXPECT_EQ(content, c.read);
    }
    std::string content;
    EXPECT_FALSE(ReadFile((dir.path / "missing").string(), content));
    // A missing file and a folder both give false.
    EXPECT_FALSE(ReadFile(dir.path.string(), content));
    EXPECT_FALSE(Exists((dir.path / "missing").string()));
    EXPECT_TRUE(Exists((dir.path / "f").string()));

    put(dir.path / "w", std::string(100, 'a'));
    // WriteFile replaces the whole file, so 100 bytes become the five of short.
    ASSERT_TRUE(WriteFile(dir.path / "w", "short"));
    EXPECT_EQ(slurp(dir.path / "w"), "short");
    // Missing parent folders are not made, so the write fails.
    EXPECT_FALSE(WriteFile(dir.path / "no/such/folder/w", "x"));
}

TEST(ExportSource, FolderListingFollowsLinks)
{
    TempDir dir;
    fs::create_directories(dir.path / "real");
    put(dir.path / "file", "x");
    fs::create_directory_symlink(dir.path / "real", dir.path / "link");
    std::vector<Entry> items;
    ASSERT_TRUE(ListFolder(dir.path.string(), items));
    for (const Entry& e : items)
    {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.path, (dir.path / e.name).string());
        // The link to a folder is listed as a folder, so listings follow links; only the plain
        // file is not a folder.
        EXPECT_EQ(e.isDir, e.name != "file");
    }
    EXPECT_EQ(items.size(), 3u);
    fs::create_directories(dir.path / "empty");
    // The listing is cleared before it is filled, so the three entries from the call before do not
    // remain.
    EXPECT_TRUE(ListFolder((dir.path / "empty").string(), items));
    EXPECT_TRUE(items.empty());
    // A plain file cannot be listed as a folder.
    EXPECT_FALSE(ListFolder((dir.path / "file").string(), items));
}

// Only regular files are read, each up to the ceiling of its kind, so that a
// read always ends and its memory stays bounded.
TEST(ExportSource, OnlyRegularFilesUpToTheirCeilingAreRead)
{
    TempDir dir;
    put(dir.path / "file", "content");
    fs::create_symlink(dir.path / "file", dir.path / "link");
    fs::create_symlink("/dev/zero", dir.path / "zero");
    ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir.path / "folder");
    put(dir.path / "big", "");
    fs::resize_file(dir.path / "big", 4097); // sparse
    // The limit is inclusive: seven bytes are read at limit 7 but not at 6. A link to a regular
    // file is read, while a link to /dev/zero, a FIFO and a folder are refused whatever the limit.
    // The sparse file counts by its size of 4097.
    struct Case
    {
        const char* name;
        uint64_t limit;
        bool read;
    } cases[] = {
        {"file", 7, true},    {"file", 6, false},     {"link", 100, true}, {"zero", 1u << 20, false},
        {"fifo", 100, false}, {"folder", 100, false}, {"big", 4097, true}, {"big", 4096, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.limit));
        std::string content = "old";
        EXPECT_EQ(ReadFile((dir.path / c.name).string(), content, c.limit), c.read);
        if (c.read)
        {
            EXPECT_EQ(content.size(), std::string(c.name) == "big" ? 4097u : 7u);
        }
    }
}
