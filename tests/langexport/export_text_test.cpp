// The languages a game's level texts carry, the game's text encoding and the
// export log.
#include "export_fixture.h"

#include <gtest/gtest.h>

namespace
{
// The fields of a Language that these tests compare, so a whole list is checked by one EXPECT_EQ
// through the defaulted ==.
struct Listed
{
    std::string name;
    uint16_t block;
    uint16_t bit;
    std::string voices;
    int32_t saveRow;
    bool operator==(const Listed&) const = default;
};

// Walks indexes 0 to Export_Count() - 1, checking at each that the exported UTF-8 name is the
// language's nativeName.
std::vector<Listed> listed()
{
    std::vector<Listed> out;
    for (int i = 0; i < Export_Count(); ++i)
    {
        const Language* l = LanguageAt(i);
        EXPECT_STREQ(Export_NameUtf8(i), l->nativeName.c_str());
        out.push_back({l->nativeName, l->block, l->languageBit, l->voiceFolder, l->saveRow});
    }
    return out;
}

// The language bits are distinct powers of two, in an order unlike the blocks'; only English,
// Spanish, Italian and Brazilian expect a save row other than -1.
const Listed kFrench{"Français", 0, 2, "French", -1};
const Listed kEnglish{"English", 1, 1, "English", 0};
const Listed kSpanish{"Español", 2, 16, "Spanish", 1};
const Listed kItalian{"Italiano", 3, 32, "Italian", 2};
const Listed kGerman{"Deutsch", 4, 4, "German", -1};
const Listed kDutch{"Nederlands", 5, 8, "Dutch", -1};
const Listed kBrazilian{"Português Brasileiro", 6, 64, "Brazilian", 3};

// gtest uses this to print a Listed in failure messages; only the name and block are shown.
void PrintTo(const Listed& l, std::ostream* os)
{
    *os << l.name << " block " << l.block;
}
} // namespace

TEST(ExportLanguages, ListFollowsTheWheelText)
{
    // Block 6's first group becomes a copy of block 1's, the shape the expected lists treat as the
    // Portuguese text: four languages, with block 6 named Português and folder port.
    TextPlan portuguese = wheelBlocks(7);
    portuguese[6][0] = portuguese[1][0];
    TextPlan fiveLines = portuguese;
    // Dropping the last line of both groups keeps them equal over five lines, yet that case
    // expects all seven languages, so the match needs six equal lines.
    fiveLines[1][0].pop_back();
    fiveLines[6][0].pop_back();
    TextPlan sevenLines = portuguese; // only the first six lines are compared
    sevenLines[6][0].push_back("a seventh line");

    struct Case
    {
        const char* what;
        std::string wheelFile; // relative to the game; empty for none
        std::string content;
        std::vector<Listed> expected;
    } cases[] = {
        {"seven blocks",
         "Levels/Wheel/wheel.mlt",
         levelText(wheelBlocks(7)),
         {kFrench, kEnglish, kSpanish, kItalian, kGerman, kDutch, kBrazilian}},
        {"six blocks",
         "LEVELS/WHEEL/WHEEL.MLT",
         levelText(wheelBlocks(6)),
         {kFrench, kEnglish, kSpanish, kItalian, kGerman, kDutch}},
        {"Portuguese text",
         "Levels/Wheel/wheel.mlt",
         levelText(portuguese),
         {kFrench, kGerman, kDutch, {"Português", 6, 64, "port", -1}}},
        {"Portuguese with more lines",
         "Levels/Wheel/wheel.mlt",
         levelText(sevenLines),
         {kFrench, kGerman, kDutch, {"Português", 6, 64, "port", -1}}},
        {"five menu lines",
         "Levels/Wheel/wheel.mlt",
         levelText(fiveLines),
         {kFrench, kEnglish, kSpanish, kItalian, kGerman, kDutch, kBrazilian}},
        {"nine blocks",
         "Levels/Wheel/wheel.mlt",
         levelText(wheelBlocks(9)),
         {kFrench, kEnglish, kSpanish, kItalian, kGerman, kDutch, kBrazilian}},
        {"no Wheel folder", "", "", {}},
        {"text too short", "Levels/Wheel/wheel.mlt", levelText(wheelBlocks(7)).substr(0, 11), {}},
        {"no text file", "Levels/Wheel/wheel.dav", levelText(wheelBlocks(7)), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // With no file, only Levels is made, so there is no Wheel folder; the six-block case's
        // upper-case path shows the file is found whatever its letter case.
        if (c.wheelFile.empty())
            fs::create_directories(dir.path / "Levels");
        else
            put(dir.path / c.wheelFile, c.content);
        // The log is captured before openSource, which writes the lines checked below.
        LogLines log;
        openSource(dir.path);
        EXPECT_EQ(listed(), c.expected);
        // Indexes out of range on either side give an empty name and no Language.
        EXPECT_STREQ(Export_NameUtf8(-1), "");
        EXPECT_STREQ(Export_NameUtf8(Export_Count()), "");
        EXPECT_EQ(LanguageAt(Export_Count()), nullptr);
        // Each listed language has its own log line naming its text block.
        for (const Listed& l : c.expected)
            EXPECT_TRUE(log.has("Export: " + l.name + " (text block " + std::to_string(l.block) + ")"));
    }
}

TEST(ExportLanguages, BlocksPastTheKnownLanguagesAreLogged)
{
    TempDir dir;
    put(dir.path / "Levels/Wheel/wheel.mlt", levelText(wheelBlocks(9)));
    LogLines log;
    openSource(dir.path);
    // All nine blocks are counted even though only seven languages are listed, and the refusal
    // names the game's folder.
    EXPECT_EQ(TextBlocks(), 9);
    EXPECT_TRUE(log.has("Export: " + dir.path.string() +
                        ": the level text has 9 blocks, past the 7 languages known: not listed"))
        << testing::PrintToString(log.lines);
}

TEST(ExportLanguages, WheelMenuLinesOfABlock)
{
    TempDir dir;
    TextPlan blocks = wheelBlocks(3);
    blocks[2][0][3] = "caf\xe9"; // kept as the game's bytes
    put(dir.path / "Levels/Wheel/a.mlt", levelText(blocks));
    openSource(dir.path);
    std::vector<std::string> lines;
    // The file is named a.mlt, so a .mlt of any name in the Wheel folder is read; the six lines
    // come from the first group of block 2.
    ASSERT_TRUE(WheelMenuLines(2, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"menu 2.0", "menu 2.1", "menu 2.2", "caf\xe9", "menu 2.4",
                                               "menu 2.5"}));
    // Block 3 of a three-block text is out of range: false, and the output vector is cleared.
    EXPECT_FALSE(WheelMenuLines(3, lines));
    EXPECT_TRUE(lines.empty());

    // A text cut inside the wanted block is not read.
    std::string text = levelText(blocks);
    // The file is rewritten after openSource and the cut shows in the next calls, so the text is
    // read again at each call; the cut ends inside block 2, the last, while block 1 stays whole.
    put(dir.path / "Levels/Wheel/a.mlt", text.substr(0, text.size() - 20));
    EXPECT_FALSE(WheelMenuLines(2, lines));
    EXPECT_TRUE(WheelMenuLines(1, lines));
}

TEST(ExportText, DecodesWindows1252)
{
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"\x80\x41\xE9", "\xE2\x82\xAC\x41\xC3\xA9"},
        {"\x81", "\xC2\x81"},
        {"", ""},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\x9F\xFF\xA0", "\xC5\xB8\xC3\xBF\xC2\xA0"},
    };
    // Besides mapped bytes, the cases cover one of the unassigned bytes, empty input and a NUL
    // inside the text, which must not end it.
    for (const Case& c : cases) EXPECT_EQ(DecodeGame(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(ExportText, DecodesEveryByteLikePython)
{
    // Python's cp1252 codec as an independent reader; it has no mapping for
    // the five unassigned bytes, which keep their own value.
    std::string all;
    // Bytes 1 to 255, each once; 0 is left out.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    TempDir dir;
    put(dir.path / "in", all);
    CommandResult r = runCommand("python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); "
                                 "sys.stdout.buffer.write(''.join(bytes([c]).decode('cp1252') if c not in "
                                 "(0x81,0x8d,0x8f,0x90,0x9d) else chr(c) for c in d).encode('utf-8'))\" " +
                                 quoted(dir.path / "in"));
    // A failing python3 stops the test, with its stderr shown.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(DecodeGame(all), r.out);
}

TEST(ExportLog, LinesGoToTheHookCutTo1023Bytes)
{
    LogLines log;
    std::string longText(1500, 'x');
    Export_Logf("Export: %s", longText.c_str());
    ASSERT_EQ(log.lines.size(), 1u);
    // The cap covers the whole line with its 8-byte prefix: 1023 - 8 = 1015 of the 1500 x's
    // remain.
    EXPECT_EQ(log.lines[0], "Export: " + std::string(1023 - 8, 'x'));
}

TEST(ExportText, LevelTextChecksumIsJamcrc)
{
    // The check value of CRC-32/JAMCRC: zlib's CRC-32 of "123456789" is
    // 0xCBF43926, not inverted at the end.
    EXPECT_EQ(Crc32Jam("123456789", 9), 0x340BC6D9u);
    // With no bytes the starting register 0xFFFFFFFF is unchanged, and with no final inversion it
    // is the result.
    EXPECT_EQ(Crc32Jam("", 0), 0xFFFFFFFFu);
}
