/*
 * Tests how GameOptions get their defaults, become fixed-size argument slots, are parsed back from
 * a command line, are saved to and loaded from the save store, and are merged into the resolution
 * list. Defaults, ToArgs, Parse and Same are shared by the tests: most tests build options from
 * Defaults, turn them into arguments or save them, read them back, and compare the results byte
 * for byte. The fixture empties the save directory before each test, so the saved values each test
 * reads are only those it wrote itself.
 */
#include "launcher/choices.h"
#include "launcher/options.h"
#include "launcher/save_store.h"
#include "test_save_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{

GameOptions Defaults()
{
    GameOptions o;
    // Filling every byte with 0x5a first means any byte that Options_SetDefaults leaves untouched
    // stays nonzero. The zero-tail checks and the byte comparisons in Same then catch it.
    memset(&o, 0x5a, sizeof o);
    Options_SetDefaults(&o);
    return o;
}

std::vector<std::string> ToArgs(const GameOptions& o, int count = 10)
{
    // One buffer holds count slots of OPTIONS_ARG_SIZE bytes each. Options_ToArgs returns how many
    // slots it filled, and slot i is read as a NUL-terminated string starting at i *
    // OPTIONS_ARG_SIZE.
    std::vector<char> slots((size_t)count * OPTIONS_ARG_SIZE);
    int n = Options_ToArgs(&o, slots.data(), count);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(&slots[(size_t)i * OPTIONS_ARG_SIZE]);
    return args;
}

GameOptions Parse(std::vector<std::string> args, GameOptions o = Defaults())
{
    // argv[0] is the program name, so the parsed options start at index 1. The pointers refer to
    // the by-value args vector, which lives until Parse returns.
    std::vector<char*> argv = {(char*)"TansyD3D"};
    for (std::string& a : args) argv.push_back(a.data());
    Options_ParseArgs(&o, (int)argv.size(), argv.data());
    return o;
}

bool Same(const GameOptions& a, const GameOptions& b)
{
    // This compares every byte, including the bytes after a string's NUL. Two options that agree
    // as strings but differ in leftover bytes are therefore not Same.
    return memcmp(&a, &b, sizeof a) == 0;
}

void StoreText(const char* name, const std::string& text, uint32_t type = 1)
{
    SaveKey* key = Save_OpenKey("");
    ASSERT_NE(key, nullptr);
    // The stored length counts the terminating NUL. SaveThenLoad shows that Options_Save also
    // writes text with type 1.
    ASSERT_EQ(Save_SetValue(key, name, type, text.c_str(), (uint32_t)text.size() + 1), SAVE_OK);
    Save_CloseKey(key);
}

class Options : public ::testing::Test
{
protected:
    // Without this, values saved by an earlier test would be picked up by Options_LoadSaved.
    void SetUp() override { ClearTestSaveDir(); }
};

} // namespace

TEST_F(Options, DefaultsAndTheirArguments)
{
    GameOptions o = Defaults();
    EXPECT_STREQ(o.renderer, "");
    EXPECT_EQ(o.width, 1920);
    EXPECT_EQ(o.height, 1080);
    EXPECT_EQ(o.renderScale, 100);
    EXPECT_EQ(o.msaa, 0);
    EXPECT_EQ(o.fullscreen, 0);
    EXPECT_EQ(o.controller, -1);
    EXPECT_EQ(o.startLevel, -1);
    EXPECT_STREQ(o.gameDir, "");
    EXPECT_EQ(o.checkUpdates, 1);
    EXPECT_EQ(o.renderer[15], 0); // bytes not named are zero
    EXPECT_EQ(o.gameDir[511], 0);
    // Only six arguments are produced: the empty renderer, the empty gameDir and a startLevel of
    // -1 give none, controller -1 is written as keyboard, and checkUpdates never appears.
    EXPECT_THAT(ToArgs(o), ElementsAre("--width=1920", "--height=1080", "--scale=100", "--msaa=0",
                                       "--windowed", "--controller=keyboard"));
}

TEST_F(Options, EveryArgumentInOrderAndTheSlotLimit)
{
    GameOptions o = Defaults();
    strcpy(o.renderer, "vulkan");
    o.fullscreen = 1;
    o.controller = 2;
    strcpy(o.gameDir, "/games/gzw data");
    o.startLevel = -3;
    std::vector<std::string> all = {
        "--renderer=vulkan", "--width=1920", "--height=1080",  "--scale=100",
        "--msaa=0",          "--fullscreen", "--controller=2", "--game-dir=/games/gzw data",
        "--level=-3"};
    EXPECT_THAT(ToArgs(o), ElementsAreArray(all));
    // A slot limit keeps the first arguments in order and drops the rest. A limit of 0 yields an
    // empty list.
    EXPECT_THAT(ToArgs(o, 3), ElementsAre(all[0], all[1], all[2]));
    EXPECT_TRUE(ToArgs(o, 0).empty());

    // A long folder is cut to its slot; fields without a NUL are read to their size.
    memset(o.gameDir, 'd', sizeof o.gameDir);
    memset(o.renderer, 'r', sizeof o.renderer);
    std::vector<std::string> args = ToArgs(o);
    // A 16-byte field of 'r' comes out as 15 characters, and 512 bytes of 'd' as 511. Index 7 is
    // the game folder because every one of the nine arguments is present here.
    EXPECT_EQ(args[0], "--renderer=" + std::string(15, 'r'));
    EXPECT_EQ(args[7], "--game-dir=" + std::string(511, 'd'));
}

TEST_F(Options, ParseArgs)
{
    struct Case
    {
        std::vector<std::string> args;
        // Each case parses its args on top of Defaults and checks only the fields it names. One or
        // two leading dashes are accepted, while three dashes, no dash or a different case are
        // ignored. A later argument overrides an earlier one.
        void (*expect)(const GameOptions&);
    } const cases[] = {
        {{"--level=-2"}, [](const GameOptions& o) { EXPECT_EQ(o.startLevel, -2); }},
        {{"-level=-2"}, [](const GameOptions& o) { EXPECT_EQ(o.startLevel, -2); }},
        {{"--Level=1", "level=4", "---level=5"}, [](const GameOptions& o) { EXPECT_EQ(o.startLevel, -1); }},
        {{"--width=0", "--height=-5", "--scale=abc"},
         [](const GameOptions& o)
         {
             // A zero width, a negative height and a non-numeric scale are each refused, so the
             // defaults remain. A negative msaa, by contrast, is accepted.
             EXPECT_EQ(o.width, 1920);
             EXPECT_EQ(o.height, 1080);
             EXPECT_EQ(o.renderScale, 100);
         }},
        {{"-width=640", "--height=480", "--scale=50"},
         [](const GameOptions& o)
         {
             EXPECT_EQ(o.width, 640);
             EXPECT_EQ(o.height, 480);
             EXPECT_EQ(o.renderScale, 50);
         }},
        {{"--msaa=-4"}, [](const GameOptions& o) { EXPECT_EQ(o.msaa, -4); }},
        {{"--controller=2"}, [](const GameOptions& o) { EXPECT_EQ(o.controller, 2); }},
        {{"--controller=2", "--controller=keyboard"},
         [](const GameOptions& o) { EXPECT_EQ(o.controller, -1); }},
        {{"--fullscreen"}, [](const GameOptions& o) { EXPECT_EQ(o.fullscreen, 1); }},
        {{"--fullscreen", "--windowed"}, [](const GameOptions& o) { EXPECT_EQ(o.fullscreen, 0); }},
        {{"--fullscreen=1", "--Fullscreen", "--width 640", "--width", "fullscreen"},
         [](const GameOptions& o)
         {
             // A flag given a value, a name written with a capital, a value separated by a space,
             // and a bare "--width" are all ignored.
             EXPECT_EQ(o.fullscreen, 0);
             EXPECT_EQ(o.width, 1920);
         }},
        {{"--renderer=" + std::string(20, 'v')},
         [](const GameOptions& o) { EXPECT_STREQ(o.renderer, std::string(15, 'v').c_str()); }},
        {{"--game-dir=" + std::string(600, 'g')},
         [](const GameOptions& o) { EXPECT_EQ(std::string(o.gameDir), std::string(511, 'g')); }},
        {{"--width=99999999999"},
         [](const GameOptions& o) { EXPECT_EQ(o.width, (int32_t)(long)99999999999); }},
    };
    for (const Case& c : cases)
    {
        // Printing the args names the failing case in the test output.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        c.expect(Parse(c.args));
    }
}

TEST_F(Options, ArgumentsRoundTrip)
{
    GameOptions o = Defaults();
    strcpy(o.renderer, "vulkan");
    o.width = 2560, o.height = 1440, o.renderScale = 75, o.msaa = 4, o.fullscreen = 1, o.controller = 0;
    o.startLevel = 17;
    strcpy(o.gameDir, "/media/games/Grazenwood");
    std::vector<std::string> args = ToArgs(o);
    // checkUpdates is never written as an argument, but it still matches because both sides start
    // from Defaults.
    EXPECT_TRUE(Same(Parse(args), o));

    GameOptions d = Defaults();
    // "--windowed" and "--controller=keyboard" parse back to 0 and -1, so the defaults survive the
    // round trip unchanged.
    EXPECT_TRUE(Same(Parse(ToArgs(d)), d));
}

TEST_F(Options, LoadingWithoutAKeyFileKeepsDefaultsAndCreatesNothing)
{
    GameOptions o = Defaults();
    Options_LoadSaved(&o);
    EXPECT_TRUE(Same(o, Defaults()));
    // Loading alone must not create the save directory.
    EXPECT_FALSE(std::filesystem::exists(TestSaveDir()));
}

TEST_F(Options, SaveThenLoad)
{
    GameOptions o = Defaults();
    strcpy(o.renderer, "vulkan");
    o.width = 800, o.startLevel = 3, o.checkUpdates = 0;
    strcpy(o.gameDir, "/srv/gzw");
    Options_Save(&o);
    GameOptions loaded = Defaults();
    Options_LoadSaved(&loaded);
    EXPECT_TRUE(Same(loaded, o));

    // Stored as text with its NUL, in table order.
    SaveKey* key = Save_OpenKey("");
    char text[32];
    uint32_t type = 0, length = sizeof text;
    // length goes in as the buffer size and comes back as the bytes written, including the NUL.
    // "800" gives 4.
    ASSERT_EQ(Save_QueryValue(key, "Width", &type, text, &length), SAVE_OK);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(std::string(text, length), std::string("800", 4));
    Save_CloseKey(key);
}

TEST_F(Options, APortableGameFolderMovesWithItsFolder)
{
    auto storedGameDir = []
    {
        SaveKey* key = Save_OpenKey("");
        char text[512] = "";
        // Passing one byte less than the buffer keeps a NUL at the end even if the value fills it.
        // A null type pointer skips the type.
        uint32_t length = sizeof text - 1;
        Save_QueryValue(key, "GameDir", nullptr, text, &length);
        Save_CloseKey(key);
        return std::string(text);
    };
    struct Case
    {
        const char* root; // the portable folder when saved; "" not portable
        const char* gameDir;
        const char* stored;
        const char* movedRoot; // the portable folder when loaded again
        const char* loaded;
    } cases[] = {
        {"/media/usb/Quillmere/", "/media/usb/Quillmere/userdata", "userdata", "/home/p/Q/",
         "/home/p/Q/userdata"},
        {"/media/usb/Quillmere", "/media/usb/Quillmere/userdata/game", "userdata/game", "/q",
         "/q/userdata/game"},
        {"/media/usb/Quillmere/", "/media/usb/Quillmere/", ".", "/q/", "/q/"},
        {"/media/usb/Quillmere/", "/media/usb/Quillmere", ".", "/q/", "/q/"},
        // Outside the portable folder, or a folder whose name only begins
        // like it: kept as it is.
        {"/media/usb/Quillmere/", "/srv/gzw", "/srv/gzw", "/q/", "/srv/gzw"},
        {"/media/usb/Quillmere/", "/media/usb/QuillmereOld/x", "/media/usb/QuillmereOld/x", "/q/",
         "/media/usb/QuillmereOld/x"},
        {"", "/media/usb/Quillmere/userdata", "/media/usb/Quillmere/userdata", "",
         "/media/usb/Quillmere/userdata"},
    };
    // Each case saves under one portable root and loads under another. A folder inside the root is
    // stored relative to it and becomes absolute again under the new root. For example, root
    // "/media/usb/Quillmere" with "…/userdata/game" is stored as "userdata/game" and loads as
    // "/q/userdata/game", with the separator added. A folder equal to the root is stored as ".".
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.gameDir);
        ClearTestSaveDir();
        Options_SetPortableRoot(c.root);
        GameOptions o = Defaults();
        strcpy(o.gameDir, c.gameDir);
        Options_Save(&o);
        EXPECT_EQ(storedGameDir(), c.stored);
        EXPECT_STREQ(o.gameDir, c.gameDir); // the options in memory stay absolute
        Options_SetPortableRoot(c.movedRoot);
        GameOptions loaded = Defaults();
        Options_LoadSaved(&loaded);
        EXPECT_STREQ(loaded.gameDir, c.loaded);
        std::vector<std::string> args = ToArgs(loaded);
        EXPECT_THAT(args, testing::Contains(std::string("--game-dir=") + c.loaded));
    }
    // Clearing the root keeps later tests from seeing a portable setup.
    Options_SetPortableRoot(nullptr);
}

TEST_F(Options, BadStoredValues)
{
    StoreText("Width", "wide");                  // not a number: 0
    StoreText("Renderer", std::string(20, 'r')); // does not fit: unchanged
    StoreText("Height", std::string(40, '7'));   // does not fit its 31 bytes: unchanged
    StoreText("Msaa", "8", 4);                   // another type: unchanged
    StoreText("GameDir", "xy", 9);               // another type, short enough to fit: unchanged
    // The leading number is read and the trailing text ignored, giving -3.
    StoreText("StartLevel", "-3junk");
    GameOptions o = Defaults();
    Options_LoadSaved(&o);
    // An unreadable stored width becomes 0, which the argument parser would have refused.
    EXPECT_EQ(o.width, 0);
    EXPECT_STREQ(o.renderer, "");
    EXPECT_EQ(o.height, 1080);
    EXPECT_EQ(o.msaa, 0);
    EXPECT_STREQ(o.gameDir, "");
    EXPECT_EQ(o.startLevel, -3);
}

TEST_F(Options, PartialSaversTouchOnlyTheirKeys)
{
    GameOptions o = Defaults();
    o.width = 1024;
    Options_Save(&o);
    // These write only scale and msaa, then checkUpdates. The width from the full save above stays
    // in place.
    Options_SaveRenderSettings(50, 2);
    Options_SaveCheckUpdates(0);
    GameOptions loaded = Defaults();
    Options_LoadSaved(&loaded);
    EXPECT_EQ(loaded.width, 1024);
    EXPECT_EQ(loaded.renderScale, 50);
    EXPECT_EQ(loaded.msaa, 2);
    EXPECT_EQ(loaded.checkUpdates, 0);
}

TEST(Resolutions, DisplayModesCollapseAndTheSavedOneIsAlwaysOffered)
{
    GameOptions o = Defaults();
    std::vector<Resolution> modes = {{1920, 1080}, {1920, 1080}, {1280, 720}, {1920, 1200}, {800, 600}};
    // Duplicates collapse, and the order runs by width then height, largest first. That is why
    // 1920x1200 comes before 1920x1080.
    EXPECT_THAT(Launcher_MergeResolutions(modes, o),
                ElementsAre(Resolution{1920, 1200}, Resolution{1920, 1080}, Resolution{1280, 720},
                            Resolution{800, 600}));
    o.width = 0, o.height = 0; // a stored width that was not a number
    // With no display modes, the saved size is still offered, even the 0x0 left by a bad stored
    // width.
    EXPECT_THAT(Launcher_MergeResolutions({}, o), ElementsAre(Resolution{0, 0}));
    o.width = 3000, o.height = 100;
    // A saved size larger than every mode is added and comes first.
    EXPECT_EQ(Launcher_MergeResolutions(modes, o).front(), (Resolution{3000, 100}));
}
