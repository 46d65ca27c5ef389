// The generated reference files, byte for byte, and how they are written.
#include "extract/output_files.h"
#include "extract/reference_files.h"
#include "extract_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

static const fs::path kData = QUILLMERE_EXTRACT_DATA;

TEST(ReferenceFiles, MatchTheReferenceBytes)
{
    // data/ holds both files as built independently from the tables.
    EXPECT_EQ(buildGreetBsm(), readBytes(kData / "GREET_txt.BSM"));
    EXPECT_EQ(buildMusicVoiceBsv(), readBytes(kData / "MusicVoice.BSV"));
    // The buildGreetBsm bytes must also be exactly the greetCatalogue text, so the file is that
    // catalogue stored as-is.
    ByteList greet = buildGreetBsm();
    EXPECT_EQ(greetCatalogue(), std::string(greet.begin(), greet.end()));
    // The comparison string is built with an explicit length of 16 so that its three trailing zero
    // bytes are kept; built from the literal alone, the string would stop at the first NUL.
    EXPECT_EQ(greetCatalogue().compare(0, 16, std::string("GREETINGV1.0\xAF\0\0\0", 16)), 0);
}

TEST(ReferenceFiles, TextsAreSingleByteWindows1252)
{
    EXPECT_EQ(toWindows1252("Contrôleur"), "Contr\xF4leur");
    // The literal is split after "\xA1" because a following "C" is a hex digit and would otherwise
    // be read into the same escape.
    EXPECT_EQ(toWindows1252("¡Configuración guardada!"), "\xA1"
                                                         "Configuraci\xF3n guardada!");
    // Every table text is Latin-1, so nothing turns into a question mark.
    for (const GreetString& row : GREET_STRINGS)
        EXPECT_EQ(toWindows1252(row.text).find('?'), std::string::npos) << row.text;
}

TEST(ReferenceFiles, WrittenIntoTheInstallFolder)
{
    TempDir dir;
    ExtractionSettings settings;
    settings.outputDir = dir.path / "game";
    // With a total of 5 and two files written, each write is expected to raise written by one and
    // lower left by one, giving 2 and 3 below.
    settings.total = 5;
    std::vector<std::string> log;
    settings.log = [&](const std::string& line) { log.push_back(line); };
    writeGreetBsm(settings);
    writeMusicVoiceBsv(settings);
    EXPECT_EQ(readBytes(settings.outputDir / "References/GREET_txt.BSM"), buildGreetBsm());
    EXPECT_EQ(readBytes(settings.outputDir / "References/MusicVoice.BSV"), buildMusicVoiceBsv());
    EXPECT_EQ(settings.written.load(), 2);
    EXPECT_EQ(settings.left.load(), 3);
    // currentFile holds the most recently written file, not the first.
    EXPECT_EQ(settings.currentFile, "References/MusicVoice.BSV");
    EXPECT_THAT(log,
                testing::ElementsAre("wrote References/GREET_txt.BSM", "wrote References/MusicVoice.BSV"));
}

TEST(ReferenceFiles, WriteFailures)
{
    TempDir dir;
    ExtractionSettings settings;
    settings.outputDir = dir.path;
    // Something that cannot be opened for writing stands at the path.
    fs::create_directories(dir.path / "References/GREET_txt.BSM");
    try
    {
        // A directory at the target path makes opening it for writing fail, and the error carries
        // the final path plus the system's error text.
        writeGreetBsm(settings);
        ADD_FAILURE() << "no error";
    }
    catch (const ExtractError& e)
    {
        EXPECT_EQ(e.what(), "Cannot write " + (dir.path / "References/GREET_txt.BSM").generic_string() +
                                ": Is a directory");
    }
    // A full disk (the file is written under its temporary name first).
    fs::create_symlink("/dev/full", dir.path / "References/MusicVoice.BSV.tmp");
    // The write goes through the ".tmp" name, here a link to /dev/full, yet the message names the
    // final path.
    try
    {
        writeMusicVoiceBsv(settings);
        ADD_FAILURE() << "no error";
    }
    catch (const ExtractError& e)
    {
        EXPECT_EQ(e.what(), "Cannot write " + (dir.path / "References/MusicVoice.BSV").generic_string() +
                                ": No space left on device");
    }
    // Neither failed write counts as written.
    EXPECT_EQ(settings.written.load(), 0);
}

TEST(OutputPaths, OnlyPlacesBelowTheInstallFolder)
{
    struct Case
    {
        std::string relative;
        bool safe;
    } cases[] = {
        {"Levels/Lvl-01/Lvl-01.DAV", true},
        {"Musics/JAMI Full.wav", true},
        {"./Levels/x", true},
        {"Levels/..x/...", true},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {"../x", false},
        {"Levels/../../x", false},
        {"Levels/..", false},
        {std::string("Levels/a\0/../../x", 17), false},
    };
    // The last case is built with a length of 17 so its embedded NUL stays in the string; only
    // unsafe paths are also checked to make outputPathFor throw.
    for (const Case& c : cases)
    {
        EXPECT_EQ(isSafeRelativePath(c.relative), c.safe) << c.relative;
        if (!c.safe)
        {
            EXPECT_THROW(outputPathFor("/tmp/install", c.relative), ExtractError) << c.relative;
        }
    }
}
