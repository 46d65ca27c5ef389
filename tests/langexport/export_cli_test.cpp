// quillmere languages and quillmere export, run as the user runs them.
#include "export_fixture.h"

#include <gtest/gtest.h>

namespace
{
CommandResult tool(const std::string& args)
{
    return runCommand(quoted(fs::path(toolPath())) + " " + args);
}

class ExportCli : public testing::Test
{
protected:
    void SetUp() override { writeGame(dir.path / "game"); }
    TempDir dir;
};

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
    writeImage(dir.path / "game", dir.path / "game.iso");
    writeImage(dir.path / "game", dir.path / "game.bin", true);
    put(dir.path / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    for (const char* source : {"game", "game/", "game.iso", "game.bin", "game.cue"})
    {
        SCOPED_TRACE(source);
        CommandResult r = tool("languages " + quoted(dir.path / source));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kSevenLanguages);
    }

    CommandResult r = tool("languages " + quoted(dir.path / "game/Levels"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find((dir.path / "game/Levels").string() +
                         " has no Levels folder: it is not the game's files.\n"),
              std::string::npos)
        << r.err;
    put(dir.path / "empty.cue", "REM nothing\n");
    r = tool("languages " + quoted(dir.path / "empty.cue"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tool("languages").status, 2);
}

TEST_F(ExportCli, ExportFromAnImageByName)
{
    writeImage(dir.path / "game", dir.path / "game.iso");
    fs::path pack = dir.path / "packs/Mein Paket";
    CommandResult r = tool("export --name \"Mein Paket\" --no-textures " + quoted(dir.path / "game.iso") +
                           " italiano " + quoted(pack));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Written to " + pack.string() + "\n");
    EXPECT_NE(r.err.find("Export: Italiano (text block 3)"), std::string::npos);
    EXPECT_EQ(listTree(pack), (std::vector<std::string>{"font/characters.txt", "font/font.png",
                                                        "language.txt", "text/Lvl-00.txt", "text/Lvl-07.txt",
                                                        "text/Menus.txt", "text/Saves.txt", "text/Wheel.txt",
                                                        "voices/bom.wav", "voices/ciao.wav", "wheel.png"}));
    EXPECT_EQ(slurp(pack / "language.txt"), "name = Mein Paket\n");
    EXPECT_EQ(slurp(pack / "voices/bom.wav"), slurp(dir.path / "game/Voices/Italian/bom.wav"));
    // The Italian name picture of the fixture's wheel.
    {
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
    EXPECT_NE(r.err.find("Export: the wheel has no picture of Français: English's written, to draw over"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(pack / "language.txt"), "name = Français\nvoices = Français\n");
    EXPECT_TRUE(fs::is_directory(pack / "textures"));
    EXPECT_FALSE(fs::exists(pack / "voices"));
}

TEST_F(ExportCli, FailuresLeaveNoPackBehind)
{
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
        ASSERT_GE(r.err.size(), c.message.size());
        EXPECT_EQ(r.err.substr(r.err.size() - c.message.size()), c.message) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.path / "a"));
    EXPECT_FALSE(fs::exists(dir.path / "b"));
    EXPECT_TRUE(fs::exists(dir.path / "there/mine"));

    // A failure after the pack folder was made removes it again.
    put(dir.path / "game/Levels/Wheel/wheel.dav", "not a page file");
    CommandResult r = tool("export " + quoted(dir.path / "game") + " English " + quoted(dir.path / "en"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot read the Wheel level's pictures.\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path / "en"));

    EXPECT_EQ(tool("export --name").status, 2);
    EXPECT_EQ(tool("export --nonsense a b c").status, 2);
    EXPECT_EQ(tool("export a b").status, 2);
}

TEST(ExportCliSample, LanguagesOfTheSampleDiscsAndAnInstalledFolder)
{
    TempDir dir;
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
