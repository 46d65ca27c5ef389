#include "launcher/source_check.h"
#include "extract/archive_source.h"
#include "extract/install_source.h"
#include "extract/output_files.h"
#include "image_set_fixture.h"
#include "test_save_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

bool HaveArchivers()
{
    return std::system("command -v zip >/dev/null && command -v 7z >/dev/null") == 0;
}

// Runs a shell line in `folder`; the archives are made by the real tools.
void Shell(const fs::path& folder, const std::string& line)
{
    const std::string command = "cd '" + folder.string() + "' && { " + line + "; } >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << line;
}

// The files the archives are made of: a CUE/BIN pair, an ISO, a CloneCD
// descriptor without its image file, a text.
fs::path ArchiveParts()
{
    const fs::path parts = Scratch() / "archive-parts";
    fs::remove_all(parts);
    fs::create_directories(parts / "b");
    Write(parts / "a.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    Write(parts / "a.bin", IsoBytes());
    Write(parts / "b" / "b.iso", IsoBytes());
    Write(parts / "c.iso", IsoBytes());
    Write(parts / "lone.ccd", "[CloneCD]\nVersion=3\n");
    Write(parts / "readme.txt", "hello");
    return parts;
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
          GameSourceKind::Drive, GameSourceKind::CloneCd, GameSourceKind::Alcohol, GameSourceKind::Archive})
    {
        EXPECT_STRNE(Launcher_SourceKindName(kind), "") << (int)kind;
        EXPECT_STRNE(Launcher_SourceProblem(kind), "") << (int)kind;
    }
    EXPECT_STREQ(Launcher_SourceKindName((GameSourceKind)8), "");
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
        {GameSourceKind::CueBin, "missing.bin", false}, {(GameSourceKind)8, "game.iso", false},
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
    EXPECT_EQ(Launcher_DiscImageKind("/d/Game.ZIP"), GameSourceKind::Archive);
    EXPECT_EQ(Launcher_DiscImageKind("/d/game.cue.7z"), GameSourceKind::Archive);
    EXPECT_EQ(Launcher_DiscImageKind("/d/game.zip.cue"), GameSourceKind::CueBin);

    EXPECT_EQ(Launcher_DefaultGameDirFor("/opt/quillmere/"), "/opt/quillmere/");
    EXPECT_EQ(Launcher_DefaultGameDirFor("/Applications/Some.app/Contents/MacOS/"), "/Applications/");
    EXPECT_EQ(Launcher_DefaultGameDirFor("Some.app/Contents/MacOS/"), "");
    EXPECT_EQ(Launcher_DefaultGameDirFor(nullptr), "");
}

// An archive is looked into (its directory, never its images' bytes): its
// one disc image answers for it, its own refusal is told in the player's
// words, and of several images the player is asked to choose one.
TEST(SourceCheck, Archives)
{
    if (!HaveArchivers()) GTEST_SKIP() << "needs zip and 7z";
    const fs::path parts = ArchiveParts();
    const std::string pick = Launcher_PickArchiveImage();
    struct Case
    {
        const char* archive;
        const char* make; // run in the parts' folder
        const char* wanted;
        bool ok;
        const char* problem; // what the problem starts with, or holds after "..."
        std::vector<std::string> images;
    } const cases[] = {
        {"cue.zip", "zip -q ../cue.zip a.cue a.bin readme.txt", "", true, "", {}},
        {"cue.7z", "7z a -bso0 -bsp0 ../cue.7z a.cue a.bin", "", true, "", {}},
        {"iso.zip", "zip -qr ../iso.zip b", "", true, "", {}},
        {"ISO.7Z", "7z a -bso0 -bsp0 ../ISO.7Z c.iso readme.txt", "", true, "", {}},
        {"two.zip", "zip -qr ../two.zip a.cue a.bin b", "", false, pick.c_str(), {"a.cue", "b/b.iso"}},
        {"two.7z",
         "7z a -bso0 -bsp0 ../two.7z a.cue a.bin c.iso",
         "",
         false,
         pick.c_str(),
         {"a.cue", "c.iso"}},
        // One of them chosen; the list stays for choosing another.
        {"two.zip", "true", "b/b.iso", true, "", {"a.cue", "b/b.iso"}},
        {"two.7z", "true", "a.cue", true, "", {"a.cue", "c.iso"}},
        {"two.zip",
         "true",
         "gone.iso",
         false,
         "The archive holds no disc image gone.iso",
         {"a.cue", "b/b.iso"}},
        {"none.7z",
         "7z a -bso0 -bsp0 ../none.7z readme.txt",
         "",
         false,
         "The archive holds no disc image (",
         {}},
        {"lone.zip",
         "zip -q ../lone.zip lone.ccd",
         "",
         false,
         "The CloneCD image file lone.img is missing beside lone.ccd.",
         {}},
        {"password.zip",
         "zip -q -P secret ../password.zip a.cue a.bin",
         "",
         false,
         "...is protected by a password",
         {}},
        {"cut.zip",
         "zip -q whole.zip a.cue a.bin c.iso && head -c $(( $(stat -c %s whole.zip) / 2 )) whole.zip > "
         "../cut.zip",
         "",
         false,
         "...is damaged or cut off",
         {}},
        {"missing.zip", "true", "", false, "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.archive) + " " + c.wanted);
        Shell(parts, c.make);
        const std::string path = (parts.parent_path() / c.archive).string();
        std::vector<std::string> images = {"left from before"};
        std::string problem = "left from before";
        EXPECT_EQ(Launcher_CheckArchive(path.c_str(), c.wanted, images, problem), c.ok);
        const std::string expected = c.problem;
        const bool inside = expected.rfind("...", 0) == 0;
        EXPECT_TRUE(inside ? problem.find(expected.substr(3)) != std::string::npos
                           : problem.substr(0, expected.size()) == expected)
            << problem;
        EXPECT_EQ(problem.empty(), expected.empty()) << problem;
        EXPECT_EQ(images, c.images);
        // The kind's own check answers the same for the archive's one image.
        if (!*c.wanted)
        {
            EXPECT_EQ(Launcher_CheckSource(GameSourceKind::Archive, path.c_str()), c.ok);
        }
    }
}

// The image the player chose among an archive's several is the one the
// install takes out, with the files it needs and nothing else; without a
// choice, the install refuses them all by name.
TEST(SourceCheck, AnArchivesChosenImageIsTheOneTakenOut)
{
    if (!HaveArchivers()) GTEST_SKIP() << "needs zip and 7z";
    const fs::path parts = ArchiveParts();
    Shell(parts, "rm -f ../chosen.zip && zip -qr ../chosen.zip a.cue a.bin b readme.txt");
    const fs::path archive = parts.parent_path() / "chosen.zip";
    struct Case
    {
        const char* entry;
        const char* image; // taken out, or the start of the refusal
        std::vector<std::string> files;
    } const cases[] = {
        {"a.cue", "a.cue", {"a.bin", "a.cue"}},
        {"b/b.iso", "b.iso", {"b.iso"}},
        {"", "The archive holds several disc images: a.cue, b/b.iso.", {}},
        {"readme.txt", "The archive holds no disc image readme.txt", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry);
        ExtractionSettings settings;
        settings.outputDir = parts.parent_path() / "install";
        settings.archiveEntry = c.entry;
        ArchiveScratch scratch;
        fs::path image;
        try
        {
            ASSERT_TRUE(Archive_TakeOut(settings, archive, scratch, image));
            EXPECT_EQ(image.filename(), c.image);
            std::vector<std::string> files;
            for (const auto& file : fs::directory_iterator(scratch.folder()))
                files.push_back(file.path().filename().string());
            std::sort(files.begin(), files.end());
            EXPECT_EQ(files, c.files);
        }
        catch (const ExtractError& e)
        {
            EXPECT_EQ(std::string(e.what()).substr(0, strlen(c.image)), c.image);
            EXPECT_TRUE(c.files.empty()) << e.what();
        }
    }
}
