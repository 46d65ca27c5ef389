// The language export popup in the headless launcher: its source, pack name,
// output folder and what it shows while an export runs.
#include "screen_fixture.h"

TEST_F(Screens, LanguageExportFromAPickedDiscImage)
{
    fs::path image = SampleDisc("pc.iso", true);
    fs::path packs = fs::path(TestScratchDir()) / "packs";
    runner.state.exportOutput = packs.string();
    ASSERT_TRUE(runner.Click("Language Export"));
    ASSERT_TRUE(runner.PopupOpen("Language Export"));
    // The first opening tries the installed game, which is not there: the
    // language controls stay disabled until a usable source is picked.
    EXPECT_FALSE(Enabled("Export"));
    PushPicked(4, image.c_str());
    runner.Frame();
    ASSERT_TRUE(Enabled("Export"));

    ASSERT_TRUE(runner.Click("Export"));
    // The worker runs while frames go on; the button reads "Exporting..."
    // and nothing can be changed until it has finished.
    WaitForExport();
    std::vector<std::string> packsWritten;
    for (const auto& entry : fs::directory_iterator(packs)) packsWritten.push_back(entry.path().filename());
    ASSERT_EQ(packsWritten.size(), 1u);
    EXPECT_TRUE(fs::exists(packs / packsWritten[0] / "language.txt"));
    EXPECT_TRUE(fs::exists(packs / packsWritten[0] / "wheel.png"));

    // The same pack again is refused and leaves the first one as it was.
    ASSERT_TRUE(runner.Click("Export"));
    WaitForExport();
    EXPECT_TRUE(fs::exists(packs / packsWritten[0] / "language.txt"));
    runner.Press(ImGuiKey_Escape);
    EXPECT_FALSE(runner.PopupOpen("Language Export"));
}

TEST_F(Screens, LanguageExportOutputFollowsTheGameFolder)
{
    // The first opening, without a game folder, uses the launcher's own.
    runner.state.options.gameDir[0] = '\0';
    runner.state.exportOutput.clear();
    ASSERT_TRUE(runner.Click("Language Export"));
    std::string folder = Launcher_DefaultGameDir();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    EXPECT_EQ(runner.state.exportOutput, folder + "/Languages");
    runner.Press(ImGuiKey_Escape);

    // A later opening keeps the folder chosen; one left empty follows the
    // game folder, without its trailing separators.
    SDL_strlcpy(runner.state.options.gameDir, "/games/grazenwood//", sizeof runner.state.options.gameDir);
    ASSERT_TRUE(runner.Click("Language Export"));
    EXPECT_EQ(runner.state.exportOutput, folder + "/Languages");
    runner.Press(ImGuiKey_Escape);
    runner.state.exportOutput.clear();
    ASSERT_TRUE(runner.Click("Language Export"));
    EXPECT_EQ(runner.state.exportOutput, "/games/grazenwood/Languages");
}

TEST_F(Screens, LanguageExportPackNames)
{
    fs::path image = SampleDisc("pc.iso", true);
    fs::path packs = fs::path(TestScratchDir()) / "out" / "packs";
    fs::create_directories(packs.parent_path()); // the export makes only the last folder
    runner.state.exportOutput = packs.string();
    ASSERT_TRUE(runner.Click("Language Export"));
    PushPicked(4, image.c_str());
    runner.Frame();
    ASSERT_TRUE(Enabled("Export"));

    // Names that are not one folder name are refused in the error colour
    // before anything is written.
    const std::string oneFolder = "The pack name must be one folder name";
    const std::string tooLong = "The pack name is too long";
    struct Case
    {
        std::string name;
        std::string message;
    } cases[] = {
        {"", "Give the pack a name."},
        {"   ", "Give the pack a name."},
        {"..", oneFolder},
        {" .. ", oneFolder},
        {".", oneFolder},
        {"../escaped", oneFolder},
        {"a/b", oneFolder},
        {"a\\b", oneFolder},
        {std::string(300, 'n'), tooLong},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runner.Click("##packname"));
        runner.Type(c.name.c_str(), true);
        ASSERT_TRUE(runner.Click("Export"));
        bool isError = false;
        EXPECT_THAT(PopupLangExport_Message(&isError), testing::StartsWith(c.message));
        EXPECT_TRUE(isError);
        EXPECT_FALSE(PopupLangExport_Busy());
    }
    EXPECT_FALSE(fs::exists(packs));

    // The longest name a folder can have is taken whole, without the spaces
    // typed around it.
    std::string longest = "a";
    for (int i = 0; i < 127; ++i) longest += "\xc3\xa9"; // é, two bytes each
    ASSERT_TRUE(runner.Click("##packname"));
    runner.Type((" " + longest + " ").c_str(), true);
    ASSERT_TRUE(runner.Click("Export"));
    WaitForExport();
    EXPECT_EQ(std::string(PopupLangExport_Message(nullptr)), "Written to " + (packs / longest).string());
    EXPECT_TRUE(fs::exists(packs / longest / "language.txt"));

    // Choosing a language puts its name in place of the one typed.
    ASSERT_TRUE(runner.Click("##packname"));
    runner.Type("Mine", true);
    ASSERT_TRUE(runner.Click("##language"));
    ASSERT_TRUE(runner.Click("English"));
    ASSERT_TRUE(runner.Click("Export"));
    WaitForExport();
    bool isError = true;
    EXPECT_EQ(std::string(PopupLangExport_Message(&isError)), "Written to " + (packs / "English").string());
    EXPECT_FALSE(isError);
    EXPECT_TRUE(fs::exists(packs / "English" / "language.txt"));
    EXPECT_FALSE(fs::exists(packs / "Mine"));
}

namespace
{
// Holds the export worker at its first log line until released, so that a
// test can look at the popup while an export runs.
struct WorkerHold
{
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id ui = std::this_thread::get_id();
    bool held = false, released = false;
};
WorkerHold* s_hold = nullptr;

void HoldWorker(const char*)
{
    WorkerHold& hold = *s_hold;
    if (std::this_thread::get_id() == hold.ui) return;
    std::unique_lock<std::mutex> lock(hold.mutex);
    hold.held = true;
    hold.changed.notify_all();
    hold.changed.wait(lock, [&] { return hold.released; });
}
} // namespace

TEST_F(Screens, LanguageExportWhileRunning)
{
    fs::path image = SampleDisc("pc.iso", true);
    runner.state.exportOutput = (fs::path(TestScratchDir()) / "packs").string();
    ASSERT_TRUE(runner.Click("Language Export"));
    PushPicked(4, image.c_str());
    runner.Frame();

    WorkerHold hold;
    s_hold = &hold;
    Export_SetLog(HoldWorker);
    ASSERT_TRUE(runner.Click("Export"));
    {
        std::unique_lock<std::mutex> lock(hold.mutex);
        if (!hold.changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold.held; }))
        {
            lock.unlock();
            runner.Frame();
            bool isError = false;
            FAIL() << "the export never logged: " << PopupLangExport_Message(&isError);
        }
    }
    runner.Frame();
    EXPECT_TRUE(PopupLangExport_Busy());
    ASSERT_NE(runner.Find("Exporting..."), nullptr);
    for (const char* label : {"Exporting...", "Select Game Folder", "Select Game ISO", "##language",
                              "##packname", "##voices", "##textures", "Choose..."})
        EXPECT_FALSE(Enabled(label)) << label;
    runner.Press(ImGuiKey_Escape);
    EXPECT_TRUE(runner.PopupOpen("Language Export"));
    // A source picked now waits until the export has ended.
    PushPicked(4, image.c_str());
    runner.Frame(3);
    EXPECT_TRUE(runner.state.exportSourceChanged);

    {
        std::lock_guard<std::mutex> lock(hold.mutex);
        hold.released = true;
    }
    hold.changed.notify_all();
    WaitForExport();
    Export_SetLog(nullptr);
    // Then it is opened, which clears the finished export's message.
    EXPECT_FALSE(runner.state.exportSourceChanged);
    EXPECT_STREQ(PopupLangExport_Message(nullptr), "");
    runner.Press(ImGuiKey_Escape);
    EXPECT_FALSE(runner.PopupOpen("Language Export"));
}

TEST_F(Screens, LanguageExportNeedsAFullPathToAFolderThatIsThere)
{
    fs::path image = SampleDisc("pc.iso", true);
    ASSERT_TRUE(runner.Click("Language Export"));
    PushPicked(4, image.c_str());
    // What a cancelled dialog once left, a folder relative to wherever the
    // launcher was started, and one whose parent is gone: Export is grey.
    for (std::string folder :
         {std::string(), std::string("packs"), (fs::path(TestScratchDir()) / "gone" / "packs").string()})
    {
        SCOPED_TRACE(folder);
        runner.state.exportOutput = folder;
        runner.Frame(2);
        EXPECT_FALSE(Enabled("Export"));
        runner.Click("Export");
        EXPECT_FALSE(PopupLangExport_Busy());
    }
    runner.state.exportOutput = (fs::path(TestScratchDir()) / "packs").string();
    runner.Frame(2);
    EXPECT_TRUE(Enabled("Export"));
    runner.Press(ImGuiKey_Escape);
}

TEST_F(Screens, EscapeEndsThePackNameEditBeforeClosingThePopup)
{
    fs::path image = SampleDisc("pc.iso", true);
    ASSERT_TRUE(runner.Click("Language Export"));
    PushPicked(4, image.c_str());
    runner.Frame();
    ASSERT_TRUE(runner.Click("##packname"));
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    runner.Press(ImGuiKey_Escape);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(runner.PopupOpen("Language Export"));
    runner.Press(ImGuiKey_Escape);
    EXPECT_FALSE(runner.PopupOpen("Language Export"));
}

TEST_F(Screens, LanguageExportReadsTheImageInAnArchiveOnAWorker)
{
    if (std::system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "needs zip";
    const fs::path image = SampleDisc("pc.iso", true);
    const fs::path archive = image.parent_path() / "pc.zip";
    fs::remove(archive);
    ASSERT_EQ(std::system(("cd '" + image.parent_path().string() + "' && zip -q pc.zip pc.iso").c_str()), 0);
    const fs::path packs = fs::path(TestScratchDir()) / "archive-packs";
    fs::create_directories(packs);
    runner.state.exportOutput = packs.string();
    ASSERT_TRUE(runner.Click("Language Export"));

    // The image is taken out on the worker, which is held at its first log
    // line (the language list, after the take-out): the window went on
    // drawing, says what it does, and lets nothing be changed meanwhile.
    WorkerHold hold;
    s_hold = &hold;
    Export_SetLog(HoldWorker);
    PushPicked(4, archive.c_str());
    {
        std::unique_lock<std::mutex> lock(hold.mutex);
        ASSERT_TRUE(hold.changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold.held; }));
    }
    runner.Frame();
    EXPECT_TRUE(PopupLangExport_Busy());
    for (const char* label : {"Export", "Select Game Folder", "Select Game ISO", "##language"})
        EXPECT_FALSE(Enabled(label)) << label;
    // The copy, made beside the packs' folder, went as soon as the image was
    // open.
    for (const auto& entry : fs::directory_iterator(packs.parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".quillmere-unpack", 0), std::string::npos)
            << entry.path();
    {
        std::lock_guard<std::mutex> lock(hold.mutex);
        hold.released = true;
    }
    hold.changed.notify_all();
    Export_SetLog(nullptr);

    WaitForExport();
    ASSERT_TRUE(runner.Click("Export"));
    WaitForExport();
    bool isError = true;
    EXPECT_EQ(std::string(PopupLangExport_Message(&isError)), "Written to " + (packs / "Français").string());
    EXPECT_FALSE(isError);
    EXPECT_TRUE(fs::exists(packs / "Français" / "language.txt"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(packs)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"Français"});
}
