// Whole language packs: wheel picture, font, textures, description, and the
// removal of a pack that could not be finished.
#include "export_fixture.h"

#include "langexport/export_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <sys/stat.h>

namespace
{
struct Result
{
    bool ok = false;
    std::string message;
};

Result exportPack(int index, const fs::path& pack, const char* name = nullptr, bool voices = true,
                  bool textures = false)
{
    char message[1024] = "";
    Result r;
    r.ok = Export_Language(index, pack.c_str(), name, voices, textures, message, sizeof message);
    r.message = message;
    return r;
}

// Whether a PNG file shows picture `index` of the fixture's page files.
void expectPicture(const fs::path& png, size_t index, int width, int height)
{
    PngPixels p = readPng(png);
    ASSERT_EQ(p.width, width) << png;
    ASSERT_EQ(p.height, height) << png;
    for (uint32_t pixel : p.pixels)
        if (pixel != pictureRgba(index))
        {
            ADD_FAILURE() << png << " is not picture " << index << ": " << std::hex << pixel;
            return;
        }
}

std::vector<PictureSize> sizesOf(const PagePlan& plan)
{
    std::vector<PictureSize> out;
    for (auto [w, h] : plan.pictures) out.push_back({w, h});
    return out;
}

class ExportDriver : public testing::Test
{
protected:
    void SetUp() override
    {
        root = game.path / "game";
        writeGame(root);
        openSource(root);
    }
    TempDir game;
    TempDir out;
    fs::path root;
};

// Exports language 1 from a fresh copy of the game spoiled by `spoil` into
// `pack`: the export must fail with `message` ("@" stands for the game
// folder) and leave no pack.
void expectSpoiledExportFails(const std::function<void(const fs::path&)>& spoil, std::string message,
                              const fs::path& pack, bool textures = false)
{
    TempDir fresh;
    writeGame(fresh.path);
    spoil(fresh.path);
    openSource(fresh.path);
    Result r = exportPack(1, pack, nullptr, true, textures);
    EXPECT_FALSE(r.ok);
    size_t at = message.find('@');
    if (at != std::string::npos) message.replace(at, 1, fresh.path.string());
    EXPECT_EQ(r.message, message);
    EXPECT_FALSE(fs::exists(pack));
}
} // namespace

TEST_F(ExportDriver, WheelPictureOfEachLanguage)
{
    // The fixture's Wheel page is laid out like the PC release with the
    // 180 x 124 English picture: French, German and Dutch have no picture of
    // their own and get English's, to draw over.
    struct Case
    {
        int index;
        size_t picture;
        int width, height;
        bool englishLogged;
    } cases[] = {
        {0, 0, 180, 124, true}, {1, 0, 180, 124, false}, {2, 1, 100, 60, false}, {3, 2, 90, 50, false},
        {4, 0, 180, 124, true}, {5, 0, 180, 124, true},  {6, 3, 80, 40, false},
    };
    for (const Case& c : cases)
    {
        std::string name = Export_NameUtf8(c.index);
        SCOPED_TRACE(name);
        LogLines log;
        fs::path pack = out.path / name;
        Result r = exportPack(c.index, pack);
        ASSERT_TRUE(r.ok) << r.message;
        expectPicture(pack / "wheel.png", c.picture, c.width, c.height);
        EXPECT_EQ(
            log.has("Export: the wheel has no picture of " + name + ": English's written, to draw over"),
            c.englishLogged);
    }
}

TEST_F(ExportDriver, WheelLayoutsAreToldApartBySizeAndBlocks)
{
    PagePlan square = wheelPagePc180();
    square.pictures[0] = {128, 128}; // English at slot 46 in both PC layouts
    put(root / "Levels/Wheel/wheel.dav", pageFile(square));
    openSource(root);
    // The 128 x 128 layout gives French slot 47 (picture 1) and Spanish slot 49.
    Result r = exportPack(0, out.path / "fr");
    ASSERT_TRUE(r.ok) << r.message;
    expectPicture(out.path / "fr/wheel.png", 1, 100, 60);
    r = exportPack(2, out.path / "es");
    ASSERT_TRUE(r.ok) << r.message;
    expectPicture(out.path / "es/wheel.png", 3, 80, 40);

    // A PC page with a six-block text fits no known layout.
    put(root / "Levels/Wheel/wheel.mlt", levelText(wheelBlocks(6)));
    openSource(root);
    r = exportPack(1, out.path / "six");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "The Wheel level's pictures are laid out as no release's known.");
    EXPECT_FALSE(fs::exists(out.path / "six"));
}

TEST_F(ExportDriver, FontAndDescription)
{
    Result r = exportPack(3, out.path / "it", "Mio pacchetto");
    ASSERT_TRUE(r.ok) << r.message;
    expectPicture(out.path / "it/font/font.png", 1, 256, 224);
    std::string characters = slurp(out.path / "it/font/characters.txt");
    EXPECT_EQ(characters.size(), 305u);
    std::vector<std::string> rows;
    for (size_t at = 0; at < characters.size();)
    {
        size_t end = characters.find('\n', at);
        rows.push_back(characters.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[0], " !ÓÃÓÒÔ'()Õ+,-./");
    EXPECT_EQ(rows[3], "PQRSTUVWXYZÉ    ");
    EXPECT_EQ(rows[13], " ÑÒÓÔÕÖ  ÙÚÛÜ  Ä");
    // Every row is 16 characters (code points) wide.
    for (const std::string& row : rows)
    {
        size_t points = 0;
        for (char c : row) points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        EXPECT_EQ(points, 16u) << row;
    }
    // Italian voices were copied: the description has the name only.
    EXPECT_EQ(slurp(out.path / "it/language.txt"), "name = Mio pacchetto\n");
    EXPECT_FALSE(fs::exists(out.path / "it/textures"));

    struct Case
    {
        int index;
        const char* name;
        bool voices;
        std::string description;
    } cases[] = {
        {3, "", false, "name = Italiano\nvoices = Italiano\n"},
        {3, nullptr, true, "name = Italiano\n"},
        {2, " spaced ", true, "name =  spaced \nvoices = Español\n"}, // the game has no Spanish voices
    };
    int n = 0;
    for (const Case& c : cases)
    {
        fs::path pack = out.path / std::to_string(n++);
        r = exportPack(c.index, pack, c.name, c.voices);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(slurp(pack / "language.txt"), c.description);
    }
}

TEST_F(ExportDriver, TexturesWhenAskedFor)
{
    Result r = exportPack(1, out.path / "en", nullptr, false, true);
    ASSERT_TRUE(r.ok) << r.message;
    // The fixture's pictures carry no known lettering: the folder is empty.
    EXPECT_TRUE(fs::is_directory(out.path / "en/textures"));
    EXPECT_TRUE(fs::is_empty(out.path / "en/textures"));
}

TEST_F(ExportDriver, FailuresLeaveNoPack)
{
    struct Case
    {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        std::string message; // "@" stands for the game folder
    } cases[] = {
        {"no Wheel page file", [](const fs::path& g) { fs::remove(g / "Levels/Wheel/wheel.dav"); },
         "Cannot read the Wheel level's pictures."},
        {"Wheel page file not a page file",
         [](const fs::path& g) { put(g / "Levels/Wheel/wheel.dav", "junk"); },
         "Cannot read the Wheel level's pictures."},
        {"no font page", [](const fs::path& g) { fs::remove(g / "Levels/Lvl-00/Lvl-00.dav"); },
         "The game's font was not found (in Lvl-00's page file)."},
        {"font record points at another size",
         [](const fs::path& g)
         {
             PagePlan plan = fontPage();
             plan.records = {{36, {kTableRef + 0}}, {36, {kTableRef + 1}}};
             put(g / "Levels/Lvl-00/Lvl-00.dav", pageFile(plan));
         },
         "The game's font was not found (in Lvl-00's page file)."},
        {"damaged level text",
         [](const fs::path& g)
         { put(g / "Levels/LEV07/LEV07.MLT", levelText(wheelBlocks(7)).substr(0, 11)); },
         "Cannot read @/Levels/LEV07/LEV07.MLT."},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        expectSpoiledExportFails(c.spoil, c.message, out.path / std::to_string(n++));
    }
}

TEST_F(ExportDriver, RefusedBeforeAnythingIsMade)
{
    fs::create_directories(out.path / "there/mine");
    Result r = exportPack(1, out.path / "there");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, (out.path / "there").string() + " is already there.");
    EXPECT_TRUE(fs::exists(out.path / "there/mine"));

    r = exportPack(-1, out.path / "new");
    EXPECT_EQ(r.message, "No such language.");
    r = exportPack(Export_Count(), out.path / "new");
    EXPECT_EQ(r.message, "No such language.");
    EXPECT_FALSE(fs::exists(out.path / "new"));

    // A pack path ending in ".." names the output folder itself once its
    // parent is made; it must never be made, nor removed on a failure.
    fs::remove(root / "Levels/Wheel/wheel.dav");
    r = exportPack(1, out.path / "new/..");
    EXPECT_EQ(r.message, (out.path / "new/..").string() + " is already there.");
    EXPECT_TRUE(fs::exists(out.path / "there/mine"));
}

TEST(ExportPageFields, SlotsAndFontRecord)
{
    PagePlan plan = fontPage();
    plan.pictures.push_back({0, 0}); // not decoded
    plan.slots = {1, 0, 2, 7};
    std::string page = pageFile(plan);
    std::vector<PictureSize> sizes = sizesOf(plan);
    EXPECT_EQ(ResolveSlot(page, sizes, 0), 1);
    EXPECT_EQ(ResolveSlot(page, sizes, 1), 0);
    EXPECT_EQ(ResolveSlot(page, sizes, 2), -1);               // width 0
    EXPECT_EQ(ResolveSlot(page, sizes, 3), -1);               // past the pictures
    EXPECT_EQ(ResolveSlot(page, sizes, 4), -1);               // past the slots
    EXPECT_EQ(ResolveSlot(page.substr(0, 50), sizes, 1), -1); // slot list cut off
    EXPECT_EQ(ResolveSlot(page.substr(0, 23), sizes, 0), -1);

    struct Case
    {
        const char* what;
        std::vector<std::pair<uint16_t, std::vector<uint32_t>>> records;
        int font;
    } cases[] = {
        {"table entry", {{5, {1, 2}}, {36, {kTableRef + 1}}}, 1},
        {"slot entry", {{36, {kSlotRef + 0}}}, 1},
        {"slot naming another picture", {{36, {kSlotRef + 1}}}, -1},
        {"first type-36 record decides", {{36, {kTableRef + 0}}, {36, {kTableRef + 1}}}, -1},
        {"type 36 without words is passed over", {{36, {}}, {36, {kTableRef + 1}}}, 1},
        {"pointing elsewhere", {{36, {12}}}, -1},
        {"no records", {}, -1},
        {"other types only", {{35, {kTableRef + 1}}, {0x24 | 0x100, {kTableRef + 1}}}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PagePlan s = fontPage();
        s.records = c.records;
        EXPECT_EQ(FontPicture(pageFile(s), sizesOf(s)), c.font);
    }
    // The record count is believed only as far as the data goes.
    PagePlan counted = plan;
    counted.records = {{5, {1, 2}}};
    std::string page2 = pageFile(counted);
    const size_t records = 46 + 2 * plan.slots.size() + 10 * plan.pictures.size();
    page2[records + 2] = 1; // 65536 + 1 records claimed
    EXPECT_EQ(FontPicture(page2.substr(0, records + 16), sizes), -1);
    EXPECT_EQ(FontPicture("VDX8" + page.substr(4), sizes), -1);
}

namespace
{
void makeFifo(const fs::path& path)
{
    fs::remove(path);
    fs::create_directories(path.parent_path());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

void linkTo(const fs::path& target, const fs::path& path)
{
    fs::remove(path);
    fs::create_symlink(target, path);
}
} // namespace

// Whatever sits where a file is expected, the export ends, with the message
// of that file, and leaves no pack: a FIFO would wait for a writer forever and
// /dev/zero never ends.
TEST_F(ExportDriver, FilesThatAreNoFilesEndTheExport)
{
    struct Case
    {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        std::string message; // "@" stands for the game folder
        bool textures = false;
    } cases[] = {
        {"FIFO as a level text", [](const fs::path& g) { makeFifo(g / "Levels/LEV07/LEV07.MLT"); },
         "Cannot read @/Levels/LEV07/LEV07.MLT."},
        {"link to /dev/zero as a level text",
         [](const fs::path& g) { linkTo("/dev/zero", g / "Levels/LEV07/LEV07.MLT"); },
         "Cannot read @/Levels/LEV07/LEV07.MLT."},
        {"folder named like a level text",
         [](const fs::path& g) { fs::create_directories(g / "Levels/LEV07/folder.mlt"); },
         "Cannot read @/Levels/LEV07/folder.mlt."},
        {"FIFO as the Wheel page file", [](const fs::path& g) { makeFifo(g / "Levels/Wheel/wheel.dav"); },
         "Cannot read the Wheel level's pictures."},
        {"/dev/zero as the font page file",
         [](const fs::path& g) { linkTo("/dev/zero", g / "Levels/Lvl-00/Lvl-00.dav"); },
         "The game's font was not found (in Lvl-00's page file)."},
        {"FIFO as a voice", [](const fs::path& g) { makeFifo(g / "Voices/English/hello.wav"); },
         "Cannot read @/Voices/English/hello.wav."},
        {"FIFO as a level's page file, with textures",
         [](const fs::path& g) { makeFifo(g / "Levels/LEV07/LEV07.DAV"); },
         "Cannot read the pictures of @/Levels/LEV07/LEV07.DAV.", true},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        expectSpoiledExportFails(c.spoil, c.message, out.path / std::to_string(n++), c.textures);
    }
}

TEST_F(ExportDriver, AWheelTextThatNeverEndsListsNoLanguage)
{
    linkTo("/dev/zero", root / "Levels/Wheel/wheel.mlt");
    openSource(root);
    EXPECT_EQ(Export_Count(), 0);
    makeFifo(root / "Levels/Wheel/wheel.mlt");
    openSource(root);
    EXPECT_EQ(Export_Count(), 0);
    // A link to a real file is read like the file.
    put(root / "wheel-text", levelText(wheelBlocks(7)));
    linkTo(root / "wheel-text", root / "Levels/Wheel/wheel.mlt");
    openSource(root);
    EXPECT_EQ(Export_Count(), 7);
}

TEST_F(ExportDriver, AFileNamedLikeTheVoicesFolderIsNoVoices)
{
    fs::remove_all(root / "Voices/English");
    put(root / "Voices/english", "not a folder");
    Result r = exportPack(1, out.path / "pack");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_FALSE(fs::exists(out.path / "pack/voices"));
    EXPECT_EQ(slurp(out.path / "pack/language.txt"), "name = English\nvoices = English\n");
}

TEST_F(ExportDriver, AFailureRemovesOnlyWhatTheExportMade)
{
    fs::remove(root / "Levels/Wheel/wheel.dav");
    fs::create_directories(out.path / "kept/mine");
    // Missing parents of the pack are made, and taken back with the pack.
    Result r = exportPack(1, out.path / "kept/new/deeper/pack");
    EXPECT_EQ(r.message, "Cannot read the Wheel level's pictures.");
    EXPECT_FALSE(fs::exists(out.path / "kept/new"));
    EXPECT_TRUE(fs::exists(out.path / "kept/mine"));
    // What was there before stays, also when it is the pack's own parent.
    r = exportPack(1, out.path / "kept/pack");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(fs::exists(out.path / "kept/pack"));
    EXPECT_TRUE(fs::exists(out.path / "kept/mine"));
}

TEST_F(ExportDriver, APackPathEndingInASeparatorIsMadeWithItsParents)
{
    Result r = exportPack(1, (out.path / "new/pack").string() + "/");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(fs::exists(out.path / "new/pack/language.txt"));
}

TEST(ExportPackName, OneFolderNameOnly)
{
    for (const char* good : {"English", "Mon pack", "a.b", "...", "-x", "Português"})
        EXPECT_TRUE(Export_PackNameOk(good)) << good;
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/", "x/", "\\"})
        EXPECT_FALSE(Export_PackNameOk(bad)) << bad;
    EXPECT_FALSE(Export_PackNameOk(nullptr));
}

// Leaving the launcher cancels a running export (RunOnCores and the voices
// stop taking items): what it made is taken back and the failure says it
// was cancelled, until the next export is allowed to run.
TEST_F(ExportDriver, ACancelledExportTakesBackWhatItMade)
{
    fs::create_directories(out.path / "mine");
    Export_Cancel();
    for (bool textures : {false, true})
    {
        Result r = exportPack(1, out.path / "mine/new/pack", nullptr, true, textures);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, kExportCancelled);
        EXPECT_TRUE(fs::is_empty(out.path / "mine"));
    }
    Export_AllowRun();
    Result r = exportPack(1, out.path / "mine/after");
    EXPECT_TRUE(r.ok) << r.message;
}

// The display lost ends the launcher from inside Xlib with exit(): the C++
// runtime then destroys statics built after the exit handler was registered
// before that handler has joined the export worker. The worker, still
// looking at pictures, must find its tables there.
namespace
{
std::atomic<bool> s_stopAtExit{false};
std::atomic<int> s_exportsDone{0};
std::thread s_exitWorker;

void exportUntilExit()
{
    static TempDir game, out;
    const fs::path root = game.path / "game";
    writeGame(root);
    openSource(root);
    std::atexit(
        []
        {
            // As the launcher's handler: the worker ends its pack first.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            s_stopAtExit = true;
            s_exitWorker.join();
        });
    s_exitWorker = std::thread(
        []
        {
            for (int i = 0; !s_stopAtExit; ++i)
            {
                exportPack(1, out.path / std::to_string(i), nullptr, false, true);
                ++s_exportsDone;
            }
        });
    while (s_exportsDone == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::exit(0);
}
} // namespace

TEST(ExportAtExit, AWorkerStillRunningFindsItsTables)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exportUntilExit(), testing::ExitedWithCode(0), "");
}
