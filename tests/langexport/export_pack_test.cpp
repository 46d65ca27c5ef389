// The text part of a language pack: level texts, menus, saved-game messages
// and voices.
#include "export_fixture.h"

#include "extract/reference_files.h"

#include <gtest/gtest.h>

namespace
{
// Index of the language with this native name in the current list.
int indexOf(const std::string& name)
{
    // Scans the list the opened source currently reports and returns the first index whose native
    // name matches byte for byte, so accented names must be given in UTF-8 exactly as listed.
    for (int i = 0; i < Export_Count(); ++i)
        if (name == Export_NameUtf8(i)) return i;
    // An unlisted name marks the test failed without stopping it, and -1 then goes on to
    // Export_WritePack as the language index.
    ADD_FAILURE() << name << " is not listed";
    return -1;
}

// Outcome of one export: whether Export_WritePack reported success, and the text it left in its
// message buffer.
struct Pack
{
    bool ok = false;
    std::string message;
};

Pack writePack(const std::string& language, const fs::path& pack, bool voices = true)
{
    // Starts empty so that a call that writes no message yields an empty string; the array's size
    // is passed along as the buffer's capacity.
    char message[1024] = "";
    Pack out;
    out.ok = Export_WritePack(indexOf(language), pack.c_str(), voices, message, sizeof message);
    out.message = message;
    return out;
}

// Parses an entry file into a key-to-value map; if a key appeared twice, the map's range
// constructor keeps its first value. A parse failure is recorded, but whatever was read is still
// returned.
std::map<std::string, std::string> entriesOf(const fs::path& file)
{
    bool ok = false;
    auto list = readEntries(slurp(file), ok);
    EXPECT_TRUE(ok) << file;
    return std::map<std::string, std::string>(list.begin(), list.end());
}

// The entry file of a level's lines of one block, as the fixture's texts hold
// them, written out by hand.
std::string expectedLevel(const std::string& level, int block)
{
    // Fixes the level and the block, so that each entry below names only a group and a line within
    // it.
    auto line = [&](int g, int l) { return levelLine(level, block, g, l); };
    // Each entry is the key after '@', then the value, then a blank line. Entry 2.1 has an empty
    // value, which gives '@2.1' followed by three newlines, as in EntryFormat's empty case. Entry
    // 2.2 carries é and € in UTF-8 after the fixture's line, and no entry is expected for group 1.
    return "@0.0\n" + line(0, 0) + "\n\n" + "@0.1\n" + line(0, 1) + "\n\n" + "@2.0\n@@" + line(2, 0) +
           "\n\n" + "@2.1\n\n\n" + "@2.2\n" + line(2, 2) + " caf\xC3\xA9 \xE2\x82\xAC\n\n";
}

// Every test gets a fresh game tree, written and then opened as the export's source, plus a
// separate empty folder for packs. The tree must exist before openSource, since opening a folder
// without a Levels folder is refused.
class ExportPack : public testing::Test
{
protected:
    void SetUp() override
    {
        writeGame(game.path / "game");
        openSource(game.path / "game");
    }
    TempDir game;
    TempDir out;
};
} // namespace

TEST(ExportEntries, EntryFormat)
{
    // Each value is paired with its written form. A line that begins with '@' gets one more '@' in
    // front, as '@x' becomes '@@x' and '@@' becomes '@@@'. An '@' anywhere else is kept. Every
    // entry ends with one blank line, so the value A plus a newline is written as the key line, A,
    // and three newlines.
    struct Case
    {
        std::string value, written;
    } cases[] = {
        {"A\nB", "@k\nA\nB\n\n"}, {"", "@k\n\n\n"},       {"A\n", "@k\nA\n\n\n"},
        {"@x", "@k\n@@x\n\n"},    {"a@b", "@k\na@b\n\n"}, {"A\n@B\n@", "@k\nA\n@@B\n@@\n\n"},
        {"@@", "@k\n@@@\n\n"},    {"\n", "@k\n\n\n\n"},
    };
    for (const Case& c : cases)
    {
        // The output starts non-empty to show that WriteEntry appends after what is already there
        // instead of replacing it.
        std::string out = "before\n";
        WriteEntry(out, "k", c.value);
        EXPECT_EQ(out, "before\n" + c.written) << testing::PrintToString(c.value);
        bool ok = false;
        // Reading the written form back must give exactly one entry with the original value. This
        // keeps the blank line that ends an entry unambiguous, even for an empty value or one that
        // ends in a newline.
        auto back = readEntries(c.written, ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].second, c.value);
    }
}

TEST(ExportEntries, LevelNames)
{
    struct Case
    {
        const char* folder;
        const char* name;
    } cases[] = {
        {"LEV07", "Lvl-07"}, {"LEV00", "Lvl-00"},  {"lev07", "lev07"},   {"LEV7", "LEV7"},
        {"LEV7A", "LEV7A"},  {"LEV077", "LEV077"}, {"ENDING", "Ending"}, {"FEND", "Fend"},
        {"INTRO", "Intro"},  {"SCENE", "Scene"},   {"WHEEL", "Wheel"},   {"CREDITS", "Credits"},
        {"Wheel", "Wheel"},  {"wheel", "wheel"},   {"Lvl-03", "Lvl-03"}, {"", ""},
    };
    // Only 'LEV' in capitals followed by exactly two digits becomes 'Lvl-' and the digits, as
    // LEV07 becomes Lvl-07. The all-capital names listed become capitalised words. Every other
    // name, lower-case or already renamed, comes back unchanged, and a null folder gives an empty
    // string.
    for (const Case& c : cases) EXPECT_STREQ(Export_LevelName(c.folder), c.name) << c.folder;
    EXPECT_STREQ(Export_LevelName(nullptr), "");
}

TEST(ExportEntries, LauncherMenuStrings)
{
    // bit takes the seven single-bit values from 1 to 64. For each, strings 1 and 9 exist and are
    // the same English text, while 0 and 10 fall outside the range and give null.
    for (unsigned bit = 1; bit <= 64; bit <<= 1)
    {
        EXPECT_STREQ(ExportTables_QuillmereMenuString(bit, 1), "Quillmere Settings");
        EXPECT_STREQ(ExportTables_QuillmereMenuString(bit, 9),
                     "Configuration saved!\nThe new text language\nstarts at the next level.");
        EXPECT_EQ(ExportTables_QuillmereMenuString(bit, 0), nullptr);
        EXPECT_EQ(ExportTables_QuillmereMenuString(bit, 10), nullptr);
    }
    // A value with two bits set, a bit above 64, or zero selects nothing and gives null, even for
    // a valid string number.
    EXPECT_EQ(ExportTables_QuillmereMenuString(3, 1), nullptr);
    EXPECT_EQ(ExportTables_QuillmereMenuString(128, 1), nullptr);
    EXPECT_EQ(ExportTables_QuillmereMenuString(0, 1), nullptr);
}

TEST_F(ExportPack, ItalianTextsMenusSavesAndVoices)
{
    fs::path pack = out.path / "Italiano";
    Pack result = writePack("Italiano", pack);
    ASSERT_TRUE(result.ok) << result.message;

    EXPECT_EQ(listTree(pack), (std::vector<std::string>{"text/Lvl-00.txt", "text/Lvl-07.txt",
                                                        "text/Menus.txt", "text/Saves.txt", "text/Wheel.txt",
                                                        "voices/bom.wav", "voices/ciao.wav"}));
    // Italian takes block 3 of every level text. A folder named LEV07 and one already named Lvl-00
    // both end up as Lvl-NN files.
    EXPECT_EQ(slurp(pack / "text/Lvl-00.txt"), expectedLevel("Lvl-00", 3));
    EXPECT_EQ(slurp(pack / "text/Lvl-07.txt"), expectedLevel("LEV07", 3));
    // Wheel.txt uses the same entry format: group 0 holds six menu lines of block 3 and group 1
    // one more line of it.
    EXPECT_EQ(slurp(pack / "text/Wheel.txt"), "@0.0\nmenu 3.0\n\n@0.1\nmenu 3.1\n\n@0.2\nmenu 3.2\n\n"
                                              "@0.3\nmenu 3.3\n\n@0.4\nmenu 3.4\n\n@0.5\nmenu 3.5\n\n"
                                              "@1.0\nwheel block 3\n\n");

    // Menu keys are the group and the line in hex, as in 0x2.0x400. The two-line value shows that
    // a multi-line menu string stays one entry.
    std::string menus = "@0x1.0x10\nCiao \xE2\x82\xAC\n\n@0x2.0x400\nDue\nrighe\n\n";
    // The nine launcher strings follow under group 0x40, with bit 32 as this test uses for
    // Italian. Building the key with to_string works only because 1 to 9 read the same in decimal
    // and hex, so a tenth string would need a hex conversion here.
    for (unsigned n = 1; n <= 9; ++n)
        WriteEntry(menus, "0x40.0x" + std::to_string(n), ExportTables_QuillmereMenuString(32, n));
    EXPECT_EQ(slurp(pack / "text/Menus.txt"), menus);

    auto saves = entriesOf(pack / "text/Saves.txt");
    // Saved-game messages are keyed by their decimal number, 0 to 50, which gives 51 entries. The
    // count is checked before any lookup, because the map's [] adds an empty entry for a missing
    // key.
    EXPECT_EQ(saves.size(), 51u);
    EXPECT_EQ(saves["1"], "$M_CARD$ non formattata.\nVuoi formattarla?");
    EXPECT_EQ(saves["48"], "%d pecora/e ancora da catturare");
    EXPECT_TRUE(saves.count("0") && saves.count("50"));

    // Voices are copied byte for byte, a leading byte-order mark included;
    // subfolders are not copied.
    EXPECT_EQ(slurp(pack / "voices/ciao.wav"), "RIFF italian");
    EXPECT_EQ(slurp(pack / "voices/bom.wav"), "\xEF\xBB\xBFRIFF with a mark");
}

TEST_F(ExportPack, SavedGameMessagesOfEachLanguage)
{
    // English, French, German and Dutch all expect the same untranslated text for messages 0 and
    // 32; Spanish and Portuguese expect their own.
    struct Case
    {
        const char* language;
        const char* message0;
        const char* message32;
    } cases[] = {
        {"English", "looking for saved game...\nplease wait.",
         "version PC chaîne -AutoSav unformat- devrait être inutile"},
        {"Français", "looking for saved game...\nplease wait.",
         "version PC chaîne -AutoSav unformat- devrait être inutile"},
        {"Deutsch", "looking for saved game...\nplease wait.",
         "version PC chaîne -AutoSav unformat- devrait être inutile"},
        {"Nederlands", "looking for saved game...\nplease wait.",
         "version PC chaîne -AutoSav unformat- devrait être inutile"},
        {"Español", "BUSCANDO UNA PARTIDA GUARDADA...\nESPERA UNOS INSTANTES.",
         "unused - AutoSav unformat -"},
        {"Português Brasileiro", "PROCURANDO PARTIDA SALVA...\nESPERE...", "unused - AutoSav unformat -"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.language);
        fs::path pack = out.path / c.language;
        // Voices are not asked for, so no voices folder may appear for any language.
        Pack result = writePack(c.language, pack, false);
        ASSERT_TRUE(result.ok) << result.message;
        auto saves = entriesOf(pack / "text/Saves.txt");
        EXPECT_EQ(saves.size(), 51u);
        EXPECT_EQ(saves["0"], c.message0);
        EXPECT_EQ(saves["32"], c.message32);
        EXPECT_FALSE(fs::exists(pack / "voices"));
    }
}

TEST_F(ExportPack, VoicesOnlyWhenAskedAndPresent)
{
    struct Case
    {
        const char* language;
        bool asked;
        bool copied;
    } cases[] = {{"English", true, true}, {"English", false, false}, {"Español", true, false}};
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.language);
        // English is exported twice, so each case writes to its own numbered folder; a pack folder
        // that already exists is refused.
        fs::path pack = out.path / std::to_string(n++);
        Pack result = writePack(c.language, pack, c.asked);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(fs::exists(pack / "voices"), c.copied);
        if (c.copied)
        {
            EXPECT_EQ(slurp(pack / "voices/hello.wav"), "RIFF english");
        }
    }

    // "Voices" is looked up exactly as written.
    fs::rename(game.path / "game/Voices", game.path / "game/VOICES");
    // Missing voices are no error: the export succeeds and simply writes no voices folder.
    Pack result = writePack("English", out.path / "upper", true);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_FALSE(fs::exists(out.path / "upper/voices"));
}

TEST_F(ExportPack, GreetingFileFromTheGameOrBuiltIn)
{
    // With the game's References folder gone, the Menus entries come from the table built into the
    // launcher.
    fs::remove_all(game.path / "game/References");
    Pack result = writePack("Español", out.path / "builtin", false);
    ASSERT_TRUE(result.ok) << result.message;
    // The launcher's own catalogue, read from its table rather than its bytes.
    std::string expected;
    // Rows whose id has the low byte 16, the same value passed for Spanish below, are kept. The
    // top eight bits give the group and the middle sixteen the line, so an id of 0x01001010
    // becomes key 0x1.0x10.
    for (const GreetString& row : GREET_STRINGS)
        if ((row.id & 0xFF) == 16)
        {
            char key[32];
            std::snprintf(key, sizeof key, "0x%X.0x%X", row.id >> 24, (row.id >> 8) & 0xFFFF);
            WriteEntry(expected, key, row.text);
        }
    for (unsigned n = 1; n <= 9; ++n)
        WriteEntry(expected, "0x40.0x" + std::to_string(n), ExportTables_QuillmereMenuString(16, n));
    EXPECT_EQ(slurp(out.path / "builtin/text/Menus.txt"), expected);

    // A count past the records it holds stops at the last whole record.
    std::string greet = "GREETINGV1.0";
    greet += std::string("\x09\0\0\0", 4);
    greet += std::string("\x10\x01\x00\x01\x03\0\0\0Uno", 11);
    greet += std::string("\x10\x02\x00\x01\x09\0\0\0Dos", 11); // 9 bytes claimed, 3 there
    // The file is written as references/greet_TXT.bsm while the error below names
    // References/GREET_txt.BSM, and it is still found, so the name is matched regardless of case.
    put(game.path / "game/references/greet_TXT.bsm", greet);
    result = writePack("Español", out.path / "short", false);
    ASSERT_TRUE(result.ok) << result.message;
    // Only the head is compared: the Uno entry, followed by the '@' that starts the next entry.
    EXPECT_EQ(slurp(out.path / "short/text/Menus.txt").substr(0, 15), "@0x1.0x1\nUno\n\n@");

    put(game.path / "game/references/greet_TXT.bsm", "GREETINGV1.1" + std::string(8, '\0'));
    result = writePack("Español", out.path / "bad", false);
    // A file with this other header and no records makes the whole export fail, and the message
    // names the file by its path within the game.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Cannot read References/GREET_txt.BSM.");
}

TEST_F(ExportPack, LevelTextsThatCannotBeRead)
{
    // Two blocks of two groups each; French reads block 0, whose lines a, b and c are expected
    // when the file is good.
    std::string good = levelText({{{"a"}, {"b", "c"}}, {{"d"}, {"e"}}});
    std::string flipped = good;
    flipped[flipped.size() - 2] ^= 1; // in block 1, which French does not read
    // The first 16 bytes are the header. Bytes 0 to 3 hold the header checksum over bytes 4 to 11,
    // and bytes 12 to 15 hold the body checksum over everything after byte 15, both low byte
    // first, as the loop below writes them.
    std::string header = good.substr(0, 16);
    std::string cut = levelText({{{"a"}, {"b"}}});
    cut = cut.substr(0, 16) + std::string("\x01x\0\x02y", 5); // second line of group 1 missing
    // A header that claims far more groups than the body holds.
    std::string many = levelText({{{"a"}}});
    // Bytes 10 and 11 lie inside the header checksum's range, so the loop must redo that checksum;
    // otherwise the file would be refused as damaged rather than by its walk.
    many[10] = many[11] = '\xFF';
    // The checksums are made right, so that only the walk fails.
    for (std::string* text : {&cut, &many})
    {
        std::string& t = *text;
        uint32_t body = Crc32Jam(t.data() + 16, t.size() - 16);
        for (int i = 0; i < 4; ++i) t[12 + i] = static_cast<char>(body >> (8 * i));
        uint32_t header = Crc32Jam(t.data() + 4, 8);
        for (int i = 0; i < 4; ++i) t[i] = static_cast<char>(header >> (8 * i));
    }
    struct Case
    {
        const char* what;
        std::string content;
        bool ok;
        bool damagedLogged;
        std::string written; // text/Lvl-05.txt when ok
    } cases[] = {
        {"eleven bytes", good.substr(0, 11), false, true, ""},
        {"header only", header.substr(0, 12) + std::string(4, '\x55'), true, false, ""},
        {"body changed in another block", flipped, false, true, ""},
        {"header changed", good.substr(0, 4) + "\x02" + good.substr(5), false, true, ""},
        {"cut short", cut, false, false, ""},
        {"65535 groups in a body of one", many, false, false, ""},
        {"good", good, true, false, "@0.0\na\n\n@1.0\nb\n\n@1.1\nc\n\n"},
    };
    // A 16-byte file keeps a correct header checksum whatever bytes 12 to 15 hold.
    int n = 0;
    // Every case overwrites the same LEV05.MLT and exports to a fresh numbered folder, since an
    // existing pack folder is refused.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const fs::path file = game.path / "game/Levels/LEV05/LEV05.MLT";
        put(file, c.content);
        LogLines log;
        fs::path pack = out.path / std::to_string(n++);
        Pack result = writePack("Français", pack, false);
        EXPECT_EQ(result.ok, c.ok);
        std::string path = (game.path / "game/Levels/LEV05/LEV05.MLT").string();
        if (!c.ok)
        {
            // The failure message gives the level file's full path as it lies in the game folder.
            EXPECT_EQ(result.message, "Cannot read " + path + ".");
        }
        // A bad checksum, or a file shorter than its header, is logged as damaged before the
        // export fails. A cut body and the 65535-group header fail without that line, and a
        // header-only file is accepted as empty.
        EXPECT_EQ(log.has("Export: " + path + " is damaged (its checksums do not match): not loaded"),
                  c.damagedLogged);
        if (c.ok)
        {
            EXPECT_EQ(slurp(pack / "text/Lvl-05.txt"), c.written);
        }
    }
}

TEST_F(ExportPack, LanguageWithoutItsBlockGetsEmptyTexts)
{
    // Level 5 gets only six blocks, 0 to 5, while the log line below shows Portuguese asking for
    // block 6.
    put(game.path / "game/Levels/LEV05/LEV05.MLT", levelText(wheelBlocks(6)));
    LogLines log;
    Pack result = writePack("Português Brasileiro", out.path / "pt", false);
    ASSERT_TRUE(result.ok) << result.message;
    // A missing block is not a failure: the level's file is still written, empty, and the gap is
    // only logged.
    EXPECT_TRUE(fs::exists(out.path / "pt/text/Lvl-05.txt"));
    EXPECT_EQ(slurp(out.path / "pt/text/Lvl-05.txt"), "");
    EXPECT_TRUE(log.has("Export: " + (game.path / "game/Levels/LEV05/LEV05.MLT").string() +
                        " has no text block 6: its lines are left empty"));
}

TEST_F(ExportPack, RefusedPackFolders)
{
    char message[1024];
    // Export_Count is one past the last index, so no such language exists; the refusal comes
    // before anything is made on disk.
    EXPECT_FALSE(Export_WritePack(Export_Count(), (out.path / "x").c_str(), false, message, sizeof message));
    EXPECT_STREQ(message, "No such language.");
    EXPECT_FALSE(fs::exists(out.path / "x"));

    fs::create_directories(out.path / "there/keep");
    // fs::exists is false for a dangling link, yet the export still counts it as already there, so
    // the link itself is checked and not its target.
    fs::create_directory_symlink(out.path / "nowhere", out.path / "dangling");
    put(out.path / "file", "x");
    // With a plain file in the way, making the pack's text subfolder fails. The message then
    // carries the system's not-a-directory text for that subfolder's path.
    struct Case
    {
        std::string pack;
        std::string message;
    } cases[] = {
        {(out.path / "there").string(), (out.path / "there").string() + " is already there."},
        {(out.path / "there").string() + "/", (out.path / "there").string() + "/ is already there."},
        {(out.path / "dangling").string(), (out.path / "dangling").string() + " is already there."},
        // "new/.." would be the output folder itself once "new" is made.
        {(out.path / "new/..").string(), (out.path / "new/..").string() + " is already there."},
        {(out.path / "file/pack").string(), "Cannot make " + (out.path / "file/pack/text").string() + ": " +
                                                std::make_error_code(std::errc::not_a_directory).message()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pack);
        // Language 0 is a valid index, so each refusal comes from the folder alone.
        EXPECT_FALSE(Export_WritePack(0, c.pack.c_str(), false, message, sizeof message));
        EXPECT_EQ(std::string(message), c.message);
    }
    // Refusals leave the disk as it was: the existing folder keeps its contents, new is never
    // created, and the dangling link stays a link.
    EXPECT_TRUE(fs::exists(out.path / "there/keep"));
    EXPECT_FALSE(fs::exists(out.path / "new"));
    EXPECT_TRUE(fs::is_symlink(out.path / "dangling"));
}
