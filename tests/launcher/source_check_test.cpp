#include "launcher/source_check.h"
#include "extract/install_source.h"
#include "image_set_fixture.h"
#include "test_save_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

fs::path Scratch()
{
    fs::path p = fs::path(TestScratchDir()) / "sources";
    fs::create_directories(p);
    return p;
}

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

void Write(const fs::path& path, const Bytes& bytes)
{
    Write(path, std::string(bytes.begin(), bytes.end()));
}

// Sector 16 of 2048-byte sectors carrying a volume descriptor's identifier.
std::string IsoBytes(const char* id = "CD001")
{
    std::string image(17 * 2048, '\0');
    image[16 * 2048] = 1;
    image.replace(16 * 2048 + 1, 5, id);
    return image;
}

} // namespace

TEST(SourceCheck, FoldersNeedALevelsEntry)
{
    fs::path root = Scratch();
    struct Case
    {
        const char* folder;
        const char* entry;
        bool dir;
        bool ok;
    } const cases[] = {
        {"a", "levels", true, true},       {"b", "Levels", true, true},    {"c", "LEVELS", true, true},
        {"d", "levels.txt", false, false}, {"e", "mylevels", true, false}, {"f", "levels", false, true},
    };
    for (const Case& c : cases)
    {
        fs::create_directories(root / c.folder);
        if (c.dir)
            fs::create_directories(root / c.folder / c.entry);
        else
            Write(root / c.folder / c.entry, "x");
        EXPECT_EQ(Launcher_CheckSource(GameSourceKind::Folder, (root / c.folder).c_str()), c.ok) << c.entry;
    }
    EXPECT_FALSE(Launcher_HasGameData((root / "missing").c_str()));
}

// The PlayStation release's folder has a levels folder like the game's, but
// the game cannot play its music and voices: it is never the game's folder,
// and saying so comes before any missing levels folder.
TEST(SourceCheck, ThePlayStationReleasesFolderIsNoGameFolder)
{
    fs::path root = Scratch() / "psx";
    const char* const refusal = Launcher_PsxFolderRefusal();
    const char* const noLevels = Launcher_SourceProblem(GameSourceKind::Folder);
    struct Case
    {
        const char* folder;
        std::vector<const char*> files; // a name ending in "/" is a folder
        const char* problem;
    } const cases[] = {
        {"installed", {"levels/", "levels/lvl-00.mlt", "music/track01.wav"}, nullptr},
        {"release", {"LEVELS/", "XA/MUSICS.XA"}, refusal},
        {"release-top", {"levels/", "voices.xa"}, refusal},
        {"audio-only", {"XA/MUSICS.XA"}, refusal},
        {"near-names", {"levels/", "XA/MUSICS.XAX", "XA/XA"}, nullptr},
        {"empty", {}, noLevels},
    };
    for (const Case& c : cases)
    {
        fs::create_directories(root / c.folder);
        for (const std::string name : c.files)
        {
            fs::create_directories((root / c.folder / name).parent_path());
            if (name.back() != '/') Write(root / c.folder / name, "x");
        }
        const std::string dir = (root / c.folder).string();
        EXPECT_STREQ(Launcher_GameFolderProblem(dir.c_str()), c.problem) << c.folder;
        EXPECT_EQ(Launcher_HasGameData(dir.c_str()), c.problem == nullptr) << c.folder;
        EXPECT_EQ(Launcher_CheckSource(GameSourceKind::Folder, dir.c_str()), c.problem == nullptr)
            << c.folder;
    }
    // The install's own words, which the catalogues carry translated.
    EXPECT_STREQ(refusal, kPsxFolderRefusal);
}

TEST(SourceCheck, EveryKindHasANameAndAProblem)
{
    for (GameSourceKind kind :
         {GameSourceKind::Folder, GameSourceKind::CueBin, GameSourceKind::Iso, GameSourceKind::Chd,
          GameSourceKind::Drive, GameSourceKind::CloneCd, GameSourceKind::Alcohol})
    {
        EXPECT_STRNE(Launcher_SourceKindName(kind), "") << (int)kind;
        EXPECT_STRNE(Launcher_SourceProblem(kind), "") << (int)kind;
    }
    EXPECT_STREQ(Launcher_SourceKindName((GameSourceKind)7), "");
}

TEST(SourceCheck, DiscImages)
{
    fs::path root = Scratch();
    Write(root / "game.iso", IsoBytes());
    Write(root / "game.bin", IsoBytes()); // the same bytes under a BIN name
    Write(root / "other.iso", IsoBytes("CD002"));
    Write(root / "short.iso", std::string(32770, '\0'));
    std::string raw(17 * 2352, '\0'); // raw sectors: the identifier is not at 32769
    raw.replace(16 * 2352 + 24 + 1, 5, "CD001");
    Write(root / "raw.iso", raw);
    Write(root / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    Write(root / "lost.cue", "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    fs::create_directories(root / "folder.iso");

    struct Case
    {
        GameSourceKind kind;
        const char* file;
        bool ok;
    } const cases[] = {
        {GameSourceKind::Iso, "game.iso", true},        {GameSourceKind::Iso, "other.iso", false},
        {GameSourceKind::Iso, "short.iso", false},      {GameSourceKind::Iso, "raw.iso", false},
        {GameSourceKind::Iso, "missing.iso", false},    {GameSourceKind::Iso, "folder.iso", false},
        {GameSourceKind::CueBin, "game.cue", true},     {GameSourceKind::CueBin, "lost.cue", false},
        {GameSourceKind::CueBin, "game.bin", true},     {GameSourceKind::CueBin, "folder.iso", false},
        {GameSourceKind::CueBin, "missing.bin", false}, {(GameSourceKind)7, "game.iso", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Launcher_CheckSource(c.kind, (root / c.file).c_str()), c.ok)
            << c.file << " as " << (int)c.kind;
}

// A CloneCD or Alcohol set is opened as the install will open it, from
// whichever of its files was picked; the reason a set is refused for is the
// one the window shows before any install.
TEST(SourceCheck, ImageSets)
{
    const fs::path root = Scratch() / "sets";
    fs::create_directories(root);
    const Bytes raw = wrapRaw(buildIso(isoDir("", {isoFile("A.TXT;1", "a")})), RawMode::Mode2Form1);
    const int64_t sectors = int64_t(raw.size() / 2352);
    const std::string ccd = writeCcd({{1, 2, -1, 0}}, sectors);
    MdsPlan plan;
    plan.tracks = {{0xAB, 2352, 0, 0, 150, uint32_t(sectors)}};
    Write(root / "game.ccd", ccd);
    Write(root / "game.img", raw);
    Write(root / "game.sub", Bytes(size_t(sectors) * 96, 0));
    Write(root / "nosub.ccd", ccd);
    Write(root / "NOSUB.IMG", raw);
    Write(root / "game.mds", writeMds(plan));
    Write(root / "game.mdf", raw);
    Write(root / "lost.ccd", ccd);
    plan.medium = 0x10; // a DVD
    Write(root / "dvd.mds", writeMds(plan));
    Write(root / "dvd.mdf", raw);
    Write(root / "plain.img", raw); // no descriptor: read by its content
    Write(root / "blank.img", Bytes(raw.size(), 0));

    struct Case
    {
        const char* file;
        GameSourceKind kind;
        bool ok;
        const char* problem; // the disc's own reason; empty when the kind's line says it
    } const cases[] = {
        {"game.ccd", GameSourceKind::CloneCd, true, ""},
        {"game.img", GameSourceKind::CloneCd, true, ""},
        {"nosub.ccd", GameSourceKind::CloneCd, true, ""},
        {"NOSUB.IMG", GameSourceKind::CloneCd, true, ""},
        {"game.mds", GameSourceKind::Alcohol, true, ""},
        {"game.mdf", GameSourceKind::Alcohol, true, ""},
        {"plain.img", GameSourceKind::CloneCd, true, ""},
        {"lost.ccd", GameSourceKind::CloneCd, false,
         "The CloneCD image file lost.img is missing beside lost.ccd."},
        {"dvd.mds", GameSourceKind::Alcohol, false, "DVD images are not supported."},
        {"dvd.mdf", GameSourceKind::Alcohol, false, "DVD images are not supported."},
        {"blank.img", GameSourceKind::CloneCd, false, ""},
        {"missing.ccd", GameSourceKind::CloneCd, false, ""},
    };
    for (const Case& c : cases)
    {
        const std::string path = (root / c.file).string();
        EXPECT_EQ(Launcher_DiscImageKind(path.c_str()), c.kind) << c.file;
        std::string problem = "left from before";
        EXPECT_EQ(Launcher_CheckSource(c.kind, path.c_str(), problem), c.ok) << c.file;
        EXPECT_EQ(problem, c.problem) << c.file;
        EXPECT_EQ(Launcher_CheckSource(c.kind, path.c_str()), c.ok) << c.file;
    }
    // A folder named like a set's file is none.
    fs::create_directories(root / "folder.ccd");
    EXPECT_FALSE(Launcher_CheckSource(GameSourceKind::CloneCd, (root / "folder.ccd").c_str()));
}

TEST(SourceCheck, KindOfAPickedImageAndTheDefaultFolder)
{
    EXPECT_EQ(Launcher_DiscImageKind("/d/Game.ISO"), GameSourceKind::Iso);
    EXPECT_EQ(Launcher_DiscImageKind("/d/Game.Mdf"), GameSourceKind::Alcohol);
    EXPECT_EQ(Launcher_DiscImageKind("/d/game.ccd.cue"), GameSourceKind::CueBin);
    EXPECT_EQ(Launcher_DiscImageKind("/d/game.iso.cue"), GameSourceKind::CueBin);
    EXPECT_EQ(Launcher_DiscImageKind("/d/game.bin"), GameSourceKind::CueBin);
    EXPECT_EQ(Launcher_DiscImageKind("/d.iso/game"), GameSourceKind::CueBin);
    EXPECT_EQ(Launcher_DiscImageKind("game"), GameSourceKind::CueBin);

    EXPECT_EQ(Launcher_DefaultGameDirFor("/opt/quillmere/"), "/opt/quillmere/");
    EXPECT_EQ(Launcher_DefaultGameDirFor("/Applications/Some.app/Contents/MacOS/"), "/Applications/");
    EXPECT_EQ(Launcher_DefaultGameDirFor("Some.app/Contents/MacOS/"), "");
    EXPECT_EQ(Launcher_DefaultGameDirFor(nullptr), "");
}
