// quillmere languages and quillmere export, run as the user runs them.
#include "export_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

namespace
{
// Runs the tool binary found by toolPath() with `args` appended as they are: only the binary's
// path is quoted here, so callers must quote any path they pass, as every test below does.
CommandResult tool(const std::string& args)
{
    return runCommand(quoted(fs::path(toolPath())) + " " + args);
}

// Each test gets a fresh TempDir with the fixture game written to its game folder before the test
// body runs.
class ExportCli : public testing::Test
{
protected:
    void SetUp() override { writeGame(dir.path / "game"); }
    TempDir dir;
};

// The exact stdout of "languages": one line per language with four tab-separated fields, the
// native names in UTF-8, each line ending in a newline. It is compared whole, so a changed field,
// order or trailing newline fails every test that uses it.
const char* const kSevenLanguages = "0\tFrançais\t0\tFrench\n"
                                    "1\tEnglish\t1\tEnglish\n"
                                    "2\tEspañol\t2\tSpanish\n"
                                    "3\tItaliano\t3\tItalian\n"
                                    "4\tDeutsch\t4\tGerman\n"
                                    "5\tNederlands\t5\tDutch\n"
                                    "6\tPortuguês Brasileiro\t6\tBrazilian\n";
} // namespace

TEST_F(ExportCli, LanguagesOfFoldersAndImages)
{
    // The cue sheet written next names game.bin, so the cue route and the raw .bin route read the
    // same image bytes.
    writeImage(dir.path / "game", dir.path / "game.iso");
    writeImage(dir.path / "game", dir.path / "game.bin", true);
    put(dir.path / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // A folder with and without a trailing slash, an ISO, a raw bin and a cue must all list the
    // same seven languages.
    for (const char* source : {"game", "game/", "game.iso", "game.bin", "game.cue"})
    {
        SCOPED_TRACE(source);
        CommandResult r = tool("languages " + quoted(dir.path / source));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kSevenLanguages);
    }

    // A folder below the game's files is refused: exit 1, empty stdout, and stderr names the given
    // path as having no Levels folder.
    CommandResult r = tool("languages " + quoted(dir.path / "game/Levels"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find((dir.path / "game/Levels").string() +
                         " has no Levels folder: it is not the game's files.\n"),
              std::string::npos)
        << r.err;
    // A cue sheet with no FILE line gives no image to read, so the run fails with status 1.
    put(dir.path / "empty.cue", "REM nothing\n");
    r = tool("languages " + quoted(dir.path / "empty.cue"));
    EXPECT_EQ(r.status, 1);
    // A missing argument is a usage error, status 2, kept apart from the status 1 of a source that
    // cannot be read.
    EXPECT_EQ(tool("languages").status, 2);
}

TEST_F(ExportCli, NoLanguagesIsAFailureThatSaysWhy)
{
    // The languages are read from the Wheel level's text file; a source
    // without a usable one lists none, which must not pass for success.
    const fs::path wheel = dir.path / "game/Levels/Wheel";
    struct Case
    {
        const char* what;
        void (*make)(const fs::path& wheel);
        std::string reason;
    } cases[] = {
        {"no text file", [](const fs::path& w) { fs::remove(w / "wheel.mlt"); },
         "Levels/Wheel holds no level text file (.mlt)"},
        {"a named pipe",
         [](const fs::path& w)
         {
             fs::remove(w / "wheel.mlt");
             // A failed ASSERT inside this lambda returns only from the lambda, so the case still
             // runs the tool and its mismatched message is reported too.
             ASSERT_EQ(mkfifo((w / "wheel.mlt").c_str(), 0644), 0);
         },
         "Levels/Wheel/wheel.mlt is not a regular file but a named pipe"},
        {"a folder",
         [](const fs::path& w)
         {
             fs::remove(w / "wheel.mlt");
             fs::create_directory(w / "wheel.mlt");
         },
         "Levels/Wheel/wheel.mlt is not a regular file but a folder"},
        {"no Wheel folder", [](const fs::path& w) { fs::remove_all(w); }, "Levels/Wheel is missing"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The Wheel folder is removed and the game rewritten before each case, so the pipe or
        // folder left by one case cannot leak into the next.
        fs::remove_all(wheel);
        writeGame(dir.path / "game");
        c.make(wheel);
        CommandResult r = tool("languages " + quoted(dir.path / "game"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Matched with find rather than equality, so other lines may come before this one on
        // stderr.
        EXPECT_NE(r.err.find("No languages in " + (dir.path / "game").string() + ": " + c.reason + ".\n"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(ExportCli, ExportFromAnImageByName)
{
    writeImage(dir.path / "game", dir.path / "game.iso");
    fs::path pack = dir.path / "packs/Mein Paket";
    // The pack name with a space travels in escaped quotes, and "italiano" in lower case still
    // matches Italiano, so the language name is matched regardless of case.
    CommandResult r = tool("export --name \"Mein Paket\" --no-textures " + quoted(dir.path / "game.iso") +
                           " italiano " + quoted(pack));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Written to " + pack.string() + "\n");
    // Progress goes to stderr while stdout holds only the "Written to" line; text block 3 is
    // Italiano's index in kSevenLanguages.
    EXPECT_NE(r.err.find("Export: Italiano (text block 3)"), std::string::npos);
    // With --no-textures the exact file list has no textures entries; the export by index below,
    // without that flag, does make the folder.
    EXPECT_EQ(listTree(pack), (std::vector<std::string>{"font/characters.txt", "font/font.png",
                                                        "language.txt", "text/Lvl-00.txt", "text/Lvl-07.txt",
                                                        "text/Menus.txt", "text/Saves.txt", "text/Wheel.txt",
                                                        "voices/bom.wav", "voices/ciao.wav", "wheel.png"}));
    // Only --name's value is written, with no voices line, while the Italian voices are exported
    // beside it.
    EXPECT_EQ(slurp(pack / "language.txt"), "name = Mein Paket\n");
    // Voices are copied byte for byte from the game's Voices/Italian folder.
    EXPECT_EQ(slurp(pack / "voices/bom.wav"), slurp(dir.path / "game/Voices/Italian/bom.wav"));
    // The Italian name picture of the fixture's wheel.
    {
        // The Italian picture is 90 by 50, and its first pixel must equal the fixture's
        // pictureRgba(2).
        PngPixels png = readPng(pack / "wheel.png");
        EXPECT_EQ(png.width, 90);
        EXPECT_EQ(png.height, 50);
        EXPECT_EQ(png.pixels.at(0), pictureRgba(2));
    }
}

TEST_F(ExportCli, ExportByIndexWithoutVoices)
{
    fs::path pack = dir.path / "fr";
    CommandResult r = tool("export --no-voices " + quoted(dir.path / "game") + " 0 " + quoted(pack));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Written to " + pack.string() + "\n");
    // Français has no wheel picture of its own, so English's is written and the run says so on
    // stderr.
    EXPECT_NE(r.err.find("Export: the wheel has no picture of Français: English's written, to draw over"),
              std::string::npos)
        << r.err;
    // With --no-voices, language.txt gains a voices line naming the language and no voices folder
    // is written.
    EXPECT_EQ(slurp(pack / "language.txt"), "name = Français\nvoices = Français\n");
    EXPECT_TRUE(fs::is_directory(pack / "textures"));
    EXPECT_FALSE(fs::exists(pack / "voices"));
}

TEST_F(ExportCli, FailuresLeaveNoPackBehind)
{
    // A folder that already holds something must be refused and left with its contents.
    fs::create_directories(dir.path / "there/mine");
    struct Case
    {
        std::string args;
        std::string pack;
        std::string message;
    } cases[] = {
        {"7", "a", "No such language.\n"},
        {"klingon", "b", "No such language.\n"},
        {"1", "there", (dir.path / "there").string() + " is already there.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args);
        CommandResult r =
            tool("export " + quoted(dir.path / "game") + " " + c.args + " " + quoted(dir.path / c.pack));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Guards the substr below, which would throw if stderr were shorter than the message; the
        // message must be the last text printed.
        ASSERT_GE(r.err.size(), c.message.size());
        EXPECT_EQ(r.err.substr(r.err.size() - c.message.size()), c.message) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.path / "a"));
    EXPECT_FALSE(fs::exists(dir.path / "b"));
    EXPECT_TRUE(fs::exists(dir.path / "there/mine"));

    // A failure after the pack folder was made removes it again.
    put(dir.path / "game/Levels/Wheel/wheel.dav", "not a page file");
    // The bad wheel.dav makes the export fail only after the pack folder was made, and the folder
    // must not remain.
    CommandResult r = tool("export " + quoted(dir.path / "game") + " English " + quoted(dir.path / "en"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot read the Wheel level's pictures.\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path / "en"));

    // A --name without its value, an unknown option and too few arguments all give the usage
    // status 2.
    EXPECT_EQ(tool("export --name").status, 2);
    EXPECT_EQ(tool("export --nonsense a b c").status, 2);
    EXPECT_EQ(tool("export a b").status, 2);
}

TEST(ExportCliSample, LanguagesOfTheSampleDiscsAndAnInstalledFolder)
{
    TempDir dir;
    // Both sample discs are made by the tool itself, and the PlayStation one is installed to check
    // a folder made by install as well.
    ASSERT_EQ(tool("sample-disc " + quoted(dir.path / "psx.cue")).status, 0);
    ASSERT_EQ(tool("sample-disc --pc " + quoted(dir.path / "pc.iso")).status, 0);
    CommandResult install =
        tool("install " + quoted(dir.path / "psx.cue") + " " + quoted(dir.path / "installed"));
    ASSERT_EQ(install.status, 0) << install.err;
    for (const char* source : {"psx.cue", "pc.iso", "installed"})
    {
        SCOPED_TRACE(source);
        CommandResult r = tool("languages " + quoted(dir.path / source));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kSevenLanguages);
    }
}

TEST(ExportCliSample, PacksFromTheSampleDiscsFiles)
{
    TempDir dir;
    ASSERT_EQ(tool("sample-disc " + quoted(dir.path / "psx.cue")).status, 0);
    ASSERT_EQ(tool("sample-disc --pc " + quoted(dir.path / "pc.iso")).status, 0);
    for (const char* disc : {"psx.cue", "pc.iso"})
    {
        // Each installed game folder is the disc's file name with ".game" appended, as the cases
        // below name them.
        fs::path game = dir.path / (std::string(disc) + ".game");
        CommandResult r = tool("install " + quoted(dir.path / disc) + " " + quoted(game));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Page files in each release's own layout, with a wheel and a font.
    useSamplePages(dir.path / "psx.cue.game", true);
    useSamplePages(dir.path / "pc.iso.game", false);
    // pc2.iso is imaged from the PC game after its sample pages were put in, so the image route
    // sees the same pages.
    writeImage(dir.path / "pc.iso.game", dir.path / "pc2.iso");

    struct Case
    {
        const char* source;
        const char* language;
        bool voices;
        // A wheel size of 0 means only that the picture has some width; its exact size is left
        // unchecked.
        int wheelWidth, wheelHeight;
    } cases[] = {
        {"psx.cue.game", "English", true, 128, 128},
        {"psx.cue.game", "Deutsch", false, 128, 128}, // no picture of its own: English's
        {"pc.iso.game", "Italiano", true, 0, 0},
        {"pc2.iso", "Español", true, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.source) + " " + c.language);
        fs::path pack = dir.path / "packs" / (std::string(c.source) + "-" + c.language);
        CommandResult r =
            tool("export " + quoted(dir.path / c.source) + " " + c.language + " " + quoted(pack));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Written to " + pack.string() + "\n");
        std::vector<std::string> files = listTree(pack);
        // Only these files must be present; other files in the pack do not fail the test.
        for (const char* file : {"font/characters.txt", "font/font.png", "language.txt", "text/Lvl-00.txt",
                                 "text/Menus.txt", "text/Saves.txt", "text/Wheel.txt", "wheel.png"})
            EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << file;
        PngPixels font = readPng(pack / "font/font.png");
        // The font sheet is 256 by 224 for both releases.
        EXPECT_EQ(font.width, 256);
        EXPECT_EQ(font.height, 224);
        PngPixels wheel = readPng(pack / "wheel.png");
        EXPECT_GT(wheel.width, 0);
        if (c.wheelWidth != 0)
        {
            EXPECT_EQ(wheel.width, c.wheelWidth);
            EXPECT_EQ(wheel.height, c.wheelHeight);
        }
        EXPECT_EQ(fs::exists(pack / "voices"), c.voices) << r.err;
        // The notice about a missing wheel picture must appear for Deutsch and for no other case.
        EXPECT_EQ(r.err.find("Export: the wheel has no picture of " + std::string(c.language)) !=
                      std::string::npos,
                  std::string(c.language) == "Deutsch")
            << r.err;
        EXPECT_TRUE(fs::is_directory(pack / "textures"));
        // The level texts of the sample discs are ours: the language's own
        // menu words come out as UTF-8.
        bool ok = false;
        auto wheelText = readEntries(slurp(pack / "text/Wheel.txt"), ok);
        EXPECT_TRUE(ok);
        ASSERT_FALSE(wheelText.empty());
        // readEntries must parse the whole file, and its first key must be "0.0".
        EXPECT_EQ(wheelText[0].first, "0.0");
    }
    // Deutsch has no voices in the sample files: language.txt names them.
    EXPECT_EQ(slurp(dir.path / "packs/psx.cue.game-Deutsch/language.txt"),
              "name = Deutsch\nvoices = Deutsch\n");
}
