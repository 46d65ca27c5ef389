// The launcher's screens, run headless with the real style and fonts and
// driven by simulated mouse and keyboard input.
#include "screen_fixture.h"

using ::testing::Contains;

TEST_F(Screens, MainScreenLayout)
{
    // 460 x 631: banner 258.75 high, Play at (130, 504.875), Quit at (130, 566.875).
    const ScreenItem* play = runner.Find("Play");
    const ScreenItem* quit = runner.Find("Quit");
    ASSERT_TRUE(play && quit);
    EXPECT_FLOAT_EQ(play->x, 130);
    EXPECT_FLOAT_EQ(play->y, 504.875f);
    EXPECT_FLOAT_EQ(quit->y, 566.875f);
    EXPECT_FLOAT_EQ(play->w, 200);
    EXPECT_FLOAT_EQ(play->h, 42);
    for (const char* label : {"Installation Settings", "Video Settings", "Language Export", "Advanced",
                              "Credits", "Play", "Quit"})
        EXPECT_TRUE(Enabled(label));
}

TEST_F(Screens, PlayAndQuitByMouseAndKeys)
{
    struct Case
    {
        const char* what;
        bool click;
        const char* label;
        ImGuiKey key;
        bool play, quit;
    } const cases[] = {
        {"Play clicked", true, "Play", ImGuiKey_None, true, false},
        {"Quit clicked", true, "Quit", ImGuiKey_None, false, true},
        {"Enter", false, nullptr, ImGuiKey_Enter, true, false},
        {"keypad Enter", false, nullptr, ImGuiKey_KeypadEnter, true, false},
        {"Escape", false, nullptr, ImGuiKey_Escape, false, true},
        {"another key", false, nullptr, ImGuiKey_Space, false, false},
    };
    for (const Case& c : cases)
    {
        runner.state.play = runner.state.quit = false;
        if (c.click)
            ASSERT_TRUE(runner.Click(c.label));
        else
            runner.Press(c.key);
        EXPECT_EQ(runner.state.play, c.play) << c.what;
        EXPECT_EQ(runner.state.quit, c.quit) << c.what;
    }
}

TEST_F(Screens, WithoutARendererPlayIsDisabledAndEnterIgnored)
{
    runner.state.renderers.clear();
    runner.Frame();
    EXPECT_FALSE(Enabled("Play"));
    runner.Click("Play");
    runner.Press(ImGuiKey_Enter);
    EXPECT_FALSE(runner.state.play);

    ASSERT_TRUE(runner.Click("Video Settings"));
    const ScreenItem* combo = runner.Find("##renderer");
    EXPECT_EQ(combo, nullptr); // the row says that none can run instead
}

TEST_F(Screens, PopupsTakeEnterAndEscape)
{
    for (const char* popup : {"Video Settings", "Advanced", "Credits"})
    {
        SCOPED_TRACE(popup);
        ASSERT_TRUE(runner.Click(popup));
        EXPECT_TRUE(runner.PopupOpen(popup));
        runner.Press(ImGuiKey_Enter);
        EXPECT_FALSE(runner.state.play);
        runner.Press(ImGuiKey_Escape);
        EXPECT_FALSE(runner.PopupOpen(popup));
        EXPECT_FALSE(runner.state.quit);
        ASSERT_TRUE(runner.Click(popup));
        ASSERT_TRUE(runner.Click("Close"));
        EXPECT_FALSE(runner.PopupOpen(popup));
    }
}

TEST_F(Screens, VideoAndAdvancedChoicesReachTheGame)
{
    LauncherState& s = runner.state;
    s.resolutions = {{2560, 1440}, {1920, 1080}, {1280, 720}};
    s.resolutionIndex = 1;
    ASSERT_TRUE(runner.Click("Video Settings"));
    ASSERT_TRUE(runner.Click("##resolution"));
    ASSERT_TRUE(runner.Click("1280 x 720"));
    EXPECT_EQ(s.resolutionIndex, 2);
    ASSERT_TRUE(runner.Click("##fullscreen"));
    EXPECT_TRUE(s.fullscreen);
    runner.Press(ImGuiKey_Escape);

    ASSERT_TRUE(runner.Click("Advanced"));
    ASSERT_TRUE(runner.Click("##scene"));
    ASSERT_TRUE(runner.Click("Hub (level select)"));
    runner.Press(ImGuiKey_Escape);
    EXPECT_THAT(Args(),
                ::testing::ElementsAre("--renderer=vulkan", "--width=1280", "--height=720", "--scale=100",
                                       "--msaa=0", "--fullscreen", "--controller=keyboard", "--level=-3"));

    s.sceneIndex = 0; // "Title screen" passes no level
    EXPECT_THAT(Args(), ::testing::Not(Contains(::testing::StartsWith("--level"))));
}

TEST_F(Screens, UpdateNoticeShowsAndHides)
{
    EXPECT_EQ(runner.Find("Download"), nullptr);
    UpdateInfo* info = (UpdateInfo*)SDL_calloc(1, sizeof(UpdateInfo));
    SDL_strlcpy(info->tag, "v1.2.0", sizeof info->tag);
    SDL_strlcpy(info->url, "https://example.org/r/v1.2.0", sizeof info->url);
    SDL_Event e;
    SDL_zero(e);
    e.type = runner.updateEventType;
    e.user.data1 = info;
    SDL_PushEvent(&e);
    runner.Frame();
    ASSERT_TRUE(runner.state.updateAvailable);
    EXPECT_STREQ(runner.state.update.tag, "v1.2.0");
    const ScreenItem* download = runner.Find("Download");
    const ScreenItem* quit = runner.Find("Quit");
    ASSERT_TRUE(download && quit);
    EXPECT_GE(download->y, quit->y + quit->h); // never over the Quit button

    ASSERT_TRUE(runner.Click("x"));
    EXPECT_FALSE(runner.state.updateAvailable);
    EXPECT_FALSE(runner.state.quit);
    EXPECT_EQ(runner.Find("Download"), nullptr);
}

TEST_F(Screens, PickedPathsByCode)
{
    LauncherState& s = runner.state;
    fs::path root = fs::path(TestScratchDir()) / "picked";
    fs::create_directories(root / "game" / "LEVELS");
    fs::create_directories(root / "empty");
    s.pickerOpen = true;

    PushPicked(0, (root / "game").c_str());
    EXPECT_FALSE(s.pickerOpen);
    EXPECT_EQ(s.sourcePath, (root / "game").string());
    EXPECT_STREQ(s.options.gameDir, (root / "game").c_str());
    EXPECT_TRUE(s.haveGameData && s.sourceOk && s.filesReady);
    EXPECT_EQ(s.sourceKind, GameSourceKind::Folder);

    PushPicked(0, (root / "empty").c_str());
    EXPECT_FALSE(s.haveGameData || s.sourceOk || s.filesReady);

    // An image's own reason for its refusal is the window's, until another is picked.
    std::ofstream(root / "lost.ccd") << "[CloneCD]\r\nVersion=3\r\n";
    PushPicked(1, (root / "lost.ccd").c_str());
    EXPECT_EQ(s.sourceKind, GameSourceKind::CloneCd);
    EXPECT_FALSE(s.sourceOk);
    EXPECT_NE(s.sourceProblem, "");
    PushPicked(1, (root / "missing.ISO").c_str());
    EXPECT_EQ(s.sourceKind, GameSourceKind::Iso);
    EXPECT_FALSE(s.sourceOk);
    EXPECT_EQ(s.sourceProblem, "");
    PushPicked(1, (root / "image").c_str()); // no "." at all
    EXPECT_EQ(s.sourceKind, GameSourceKind::CueBin);

    PushPicked(2, "/srv/install");
    EXPECT_EQ(s.installDir, "/srv/install");
    PushPicked(3, "/srv/export-source");
    EXPECT_EQ(s.exportSource, "/srv/export-source");
    EXPECT_FALSE(s.exportSourceChanged); // the export page opened it in the same frame
    PushPicked(5, "/srv/packs");
    EXPECT_EQ(s.exportOutput, "/srv/packs");

    // A cancelled dialog only re-enables the buttons.
    s.pickerOpen = true;
    PushPicked(2, nullptr);
    EXPECT_FALSE(s.pickerOpen);
    EXPECT_EQ(s.installDir, "/srv/install");

    std::string longPath = "/" + std::string(700, 'p');
    PushPicked(0, longPath.c_str());
    EXPECT_EQ(std::string(s.options.gameDir), longPath.substr(0, 511));
}

TEST_F(Screens, WizardWithAGameFolder)
{
    LauncherState& s = runner.state;
    s.sourceOk = false;
    ShowWizard(0);
    EXPECT_TRUE(Enabled("Quit"));
    ASSERT_TRUE(runner.Click("Next"));
    EXPECT_EQ(s.setupPage, 1);
    EXPECT_FALSE(Enabled("Next"));
    EXPECT_TRUE(Enabled("Folder..."));

    fs::path game = fs::path(TestScratchDir()) / "wizard-game";
    fs::create_directories(game / "Levels");
    PushPicked(0, game.c_str());
    ASSERT_TRUE(runner.Click("Next"));
    EXPECT_EQ(s.setupPage, 4); // install and extraction pages skipped
    ASSERT_TRUE(runner.Click("Back"));
    EXPECT_EQ(s.setupPage, 1);
    ASSERT_TRUE(runner.Click("Next"));
    EXPECT_EQ(Save_KeyExists(""), 0); // nothing saved before Finish
    ASSERT_TRUE(runner.Click("Finish"));
    EXPECT_EQ(s.mainScreen, 1);
    EXPECT_EQ(Save_KeyExists(""), 1);
    GameOptions saved;
    Options_SetDefaults(&saved);
    Options_LoadSaved(&saved);
    EXPECT_STREQ(saved.gameDir, game.c_str());
    runner.Frame();
    EXPECT_NE(runner.Find("Play"), nullptr);
}

TEST_F(Screens, WizardDisablesDialogButtonsWhileADialogIsOpen)
{
    LauncherState& s = runner.state;
    s.pickerOpen = true;
    ShowWizard(1);
    EXPECT_FALSE(Enabled("Folder..."));
    EXPECT_FALSE(Enabled("Disc image..."));
    s.setupPage = 2;
    s.installDir = "/srv/install";
    runner.Frame();
    EXPECT_FALSE(Enabled("Change..."));
    EXPECT_FALSE(Enabled("Next"));
    s.pickerOpen = false;
    runner.Frame();
    EXPECT_TRUE(Enabled("Next"));
}

TEST_F(Screens, WizardQuits)
{
    ShowWizard(0);
    ASSERT_TRUE(runner.Click("Quit"));
    EXPECT_TRUE(runner.state.quit);
}

TEST(HitTest, BannerDragsAndPopupsClick)
{
    ClearTestSaveDir();
    ScreenRunner runner;
    ASSERT_TRUE(runner.Open());
    runner.state.mainScreen = 1;
    runner.Frame();
    SDL_Window* window = runner.state.window;
    auto at = [&](int x, int y)
    {
        SDL_Point p = {x, y};
        return Launcher_HitTest(window, &p, nullptr);
    };
    EXPECT_EQ(at(10, 0), SDL_HITTEST_DRAGGABLE);
    EXPECT_EQ(at(200, 258), SDL_HITTEST_DRAGGABLE); // 258 < 258.75
    EXPECT_EQ(at(200, 259), SDL_HITTEST_NORMAL);

    ASSERT_TRUE(runner.Click("Credits"));
    runner.Frame();
    // The credits popup reaches up into the banner band: presses there are clicks.
    EXPECT_EQ(at(230, 200), SDL_HITTEST_NORMAL);
    EXPECT_EQ(at(5, 5), SDL_HITTEST_DRAGGABLE);
    runner.Press(ImGuiKey_Escape);
    runner.Frame();
    EXPECT_EQ(at(230, 200), SDL_HITTEST_DRAGGABLE);
}

TEST_F(Screens, FitLeftKeepsTheEndOfAPath)
{
    runner.Frame();
    ImGui::NewFrame(); // text measurement needs a frame with the launcher's font
    std::string path = "/home/player/Games/disc images/a very long folder name/Grazenwood (Europe).cue";
    std::string fitted = Launcher_FitLeft(path.c_str(), 300);
    EXPECT_LE(ImGui::CalcTextSize(fitted.c_str()).x, 300);
    EXPECT_EQ(fitted.substr(0, 3), "...");
    EXPECT_EQ(path.substr(path.size() - (fitted.size() - 3)), fitted.substr(3));
    EXPECT_GT(ImGui::CalcTextSize(("..." + path.substr(path.size() - fitted.size() + 2)).c_str()).x, 300);
    EXPECT_EQ(Launcher_FitLeft("short", 300), "short");
    EXPECT_EQ(Launcher_FitLeft("W", 1), "...W"); // one byte that does not fit
    ImGui::EndFrame();
}

TEST_F(Screens, FontsFollowThePixelDensity)
{
    for (float density : {2.0f, 1.0f})
    {
        Launcher_LoadFonts(density);
        runner.Frame(2);
        ImGuiIO& io = ImGui::GetIO();
        EXPECT_FLOAT_EQ(io.Fonts->Fonts[0]->LegacySize, 16 * density);
        EXPECT_FLOAT_EQ(Launcher_BigFont()->LegacySize, 20 * density);
        ImGui::NewFrame();
        EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 16); // units, whatever the density
        ImGui::PushFont(Launcher_BigFont(), Launcher_BigFont()->LegacySize);
        EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 20);
        ImGui::PopFont();
        ImGui::EndFrame();
        const ScreenItem* play = runner.Find("Play");
        ASSERT_NE(play, nullptr);
        EXPECT_FLOAT_EQ(play->y, 504.875f); // the layout keeps its units
    }
}

namespace
{

// Vertices drawn in the gap between the banner (258.75 high) and the first
// row of buttons (from 280.875, their borders from 279.875).
int VerticesUnderTheBanner()
{
    int count = 0;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.pos.y > 259.5f && v.pos.y < 279.5f) ++count;
    return count;
}

} // namespace

TEST_F(Screens, UnwritableKeyFolderIsToldOnTheMainScreen)
{
    EXPECT_EQ(runner.state.saveDirProblem, "");
    EXPECT_EQ(VerticesUnderTheBanner(), 0);

    // A file where the folder would be made (root could write into a
    // read-only folder of a writable medium).
    const fs::path blocked = fs::path(TestScratchDir()) / "blocked";
    std::ofstream(blocked) << "x";
    Save_SetDir((blocked / "userdata").c_str());
    Launcher_InitState(runner.state);
    Save_SetDir(nullptr);
    EXPECT_EQ(runner.state.saveDirProblem, strerror(ENOTDIR));
    runner.state.mainScreen = 1;
    if (runner.state.renderers.empty()) runner.state.renderers = {&kStandIn};
    runner.Frame();
    EXPECT_GT(VerticesUnderTheBanner(), 0);
    const ScreenItem* first = runner.Find("Installation Settings");
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->y, 280.875f); // the buttons stay where they were
    EXPECT_TRUE(Enabled("Play"));
}

// A save that fails at Finish (here the key file's temporary name is taken by
// a folder) is told on the main screen; the options in memory, those Play
// starts the game with, stay the chosen ones.
TEST_F(Screens, AFailedSaveAtFinishIsToldOnTheMainScreen)
{
    LauncherState& s = runner.state;
    fs::path game = fs::path(TestScratchDir()) / "unsaved-game";
    fs::create_directories(game / "Levels");
    fs::create_directories(TestSaveDir() + "/_app.dat.tmp/inside");
    ShowWizard(1);
    PushPicked(0, game.c_str());
    ASSERT_TRUE(runner.Click("Next"));
    ASSERT_TRUE(runner.Click("Finish"));
    EXPECT_EQ(s.mainScreen, 1);
    EXPECT_EQ(s.saveDirProblem, strerror(EISDIR));
    EXPECT_STREQ(s.options.gameDir, game.c_str());
    if (s.renderers.empty()) s.renderers = {&kStandIn};
    runner.Frame();
    EXPECT_GT(VerticesUnderTheBanner(), 0);
    EXPECT_TRUE(Enabled("Play"));
    fs::remove_all(TestSaveDir() + "/_app.dat.tmp");
}

TEST(GameLaunch, ExecutablePath)
{
    EXPECT_EQ(Launcher_GameExecutable(nullptr), "TansyD3D");
    EXPECT_EQ(Launcher_GameExecutable("/opt/quillmere/"), "/opt/quillmere/TansyD3D");
    EXPECT_EQ(Launcher_GameExecutable("/Applications/Quillmere.app/Contents/Resources/"),
              "/Applications/Quillmere.app/Contents/MacOS/TansyD3D");
}

TEST_F(Screens, ResetSavesAsksFirst)
{
    for (const char* key : {"Progress", "Config", "Setup", "CfgGame", ""}) Save_CloseKey(Save_OpenKey(key));
    ASSERT_TRUE(runner.Click("Installation Settings"));
    ASSERT_TRUE(runner.Click("Reset save files..."));
    EXPECT_TRUE(runner.PopupOpen("Reset save files"));

    // Escape closes the confirmation alone, and deletes nothing.
    runner.Press(ImGuiKey_Escape);
    EXPECT_FALSE(runner.PopupOpen("Reset save files"));
    EXPECT_TRUE(runner.PopupOpen("Installation Settings"));
    ASSERT_TRUE(runner.Click("Reset save files..."));
    ASSERT_TRUE(runner.Click("Cancel"));
    EXPECT_EQ(Save_KeyExists("Progress"), 1);

    ASSERT_TRUE(runner.Click("Reset save files..."));
    ASSERT_TRUE(runner.Click("Delete"));
    EXPECT_FALSE(runner.PopupOpen("Reset save files"));
    EXPECT_TRUE(runner.PopupOpen("Installation Settings"));
    for (const char* key : {"Progress", "Config", "Setup", "CfgGame"})
        EXPECT_EQ(Save_KeyExists(key), 0) << key;
    EXPECT_EQ(Save_KeyExists(""), 1);
}

TEST_F(Screens, InstallFromTheSettingsPopup)
{
    fs::path image = SampleDisc("pc.iso", true);
    LauncherState& s = runner.state;

    ASSERT_TRUE(runner.Click("Installation Settings"));
    EXPECT_EQ(runner.Find("Install"), nullptr); // a folder source offers no install
    PushPicked(1, (fs::path(TestScratchDir()) / "not-there.iso").c_str());
    EXPECT_FALSE(s.sourceOk);
    EXPECT_EQ(runner.Find("Install"), nullptr);

    PushPicked(1, image.c_str());
    ASSERT_TRUE(s.sourceOk);
    ASSERT_TRUE(runner.Click("Install"));
    WaitForJob(runner);
    ASSERT_TRUE(s.filesReady) << Extract_Status().error;
    EXPECT_TRUE(s.haveGameData);
    EXPECT_EQ(std::string(s.options.gameDir), s.installDir);
    EXPECT_EQ(Save_KeyExists(""), 1); // saved when the installation succeeded
    EXPECT_TRUE(Enabled("Close"));
}

TEST_F(Screens, NothingElseWhileAnInstallationRuns)
{
    fs::path image = SampleDisc("pc.iso", true);
    LauncherState& s = runner.state;
    ASSERT_TRUE(runner.Click("Installation Settings"));
    PushPicked(1, image.c_str());

    // The job for this source, held at its first file until the checks are done.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(
        Extract_StartJob(s.sourcePath, s.installDir, [released](const std::string&) { released.wait(); }));
    runner.Frame(2);
    ASSERT_TRUE(Extract_Running());
    EXPECT_FALSE(Enabled("Close"));
    EXPECT_FALSE(Enabled("Reset save files..."));
    EXPECT_FALSE(Enabled("Disc image..."));
    EXPECT_TRUE(Enabled("Cancel"));
    runner.Press(ImGuiKey_Escape);
    EXPECT_TRUE(runner.PopupOpen("Installation Settings"));

    // Cancel: the button goes grey at once; the job stops at its next check.
    ASSERT_TRUE(runner.Click("Cancel"));
    EXPECT_FALSE(Enabled("Cancel"));
    release.set_value();
    WaitForJob(runner);
    EXPECT_EQ(Extract_Status().phase, ExtractionPhase::Cancelled);
    EXPECT_FALSE(s.filesReady);
    EXPECT_TRUE(Enabled("Try again"));
    EXPECT_TRUE(Enabled("Close"));
}

TEST_F(Screens, WizardWithADiscImage)
{
    fs::path image = SampleDisc("psx.cue", false);
    LauncherState& s = runner.state;
    ShowWizard(1);
    PushPicked(1, image.c_str());
    ASSERT_TRUE(s.sourceOk);
    EXPECT_EQ(s.sourceKind, GameSourceKind::CueBin);
    ASSERT_TRUE(runner.Click("Next"));
    EXPECT_EQ(s.setupPage, 2);
    ASSERT_TRUE(runner.Click("Next"));
    EXPECT_EQ(s.setupPage, 3);
    WaitForJob(runner);
    ASSERT_TRUE(s.filesReady) << Extract_Status().error;
    EXPECT_TRUE(Enabled("Back"));

    // Back and Next again starts a second installation (into another folder,
    // to see that it ran).
    ASSERT_TRUE(runner.Click("Back"));
    EXPECT_EQ(s.setupPage, 2);
    s.installDir = (fs::path(TestScratchDir()) / "installed-again").string();
    ASSERT_TRUE(runner.Click("Next"));
    WaitForJob(runner);
    ASSERT_TRUE(s.filesReady);
    EXPECT_EQ(std::string(s.options.gameDir), s.installDir);

    ASSERT_TRUE(runner.Click("Next"));
    EXPECT_EQ(s.setupPage, 4);
    EXPECT_GT(Extract_FilesWritten(), 0);
    ASSERT_TRUE(runner.Click("Finish"));
    EXPECT_EQ(s.mainScreen, 1);
    EXPECT_TRUE(fs::is_directory(fs::path(s.installDir) / "References"));
}

TEST(FrameLoop, RestsWhenNothingMoves)
{
    // Full rate for a second after input or work, then a few refreshes a
    // second; a hidden window only wakes for events.
    const Uint64 second = 1000000000;
    struct Case
    {
        Uint64 sinceActivity;
        bool hidden;
        FrameWait wait;
    } cases[] = {
        {0, false, FrameWait::Refresh},      {second - 1, false, FrameWait::Refresh},
        {second, false, FrameWait::Timeout}, {60 * second, false, FrameWait::Timeout},
        {0, true, FrameWait::Event},         {60 * second, true, FrameWait::Event},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Launcher_FrameWait(100 * second + c.sinceActivity, 100 * second, c.hidden), c.wait)
            << c.sinceActivity << " " << c.hidden;
    EXPECT_LE(kIdleRefreshMs, 333); // at least three refreshes a second

    // A text field's cursor: shown for 0.8 s of every 1.2 s, and for a while
    // after each key; the loop wakes just after each change.
    const std::pair<float, Sint32> blinks[] = {
        {-0.3f, 1101}, {0.0f, 801}, {0.5f, 301}, {0.8f, 401}, {1.19f, 11}, {1.2f, 801}, {13.0f, 201},
    };
    for (auto [anim, wait] : blinks) EXPECT_NEAR(Launcher_BlinkWaitMs(anim), wait, 1) << anim;
}

TEST_F(Screens, AnImagePickedAgainAfterItsInstallIsOfferedAgain)
{
    fs::path image = SampleDisc("pc.iso", true);
    fs::path other = SampleDisc("other.iso", true);
    ASSERT_TRUE(runner.Click("Installation Settings"));
    PushPicked(1, image.c_str());
    ASSERT_TRUE(runner.Click("Install"));
    WaitForJob(runner);
    ASSERT_TRUE(runner.state.filesReady) << Extract_Status().error;
    EXPECT_EQ(runner.Find("Install"), nullptr); // the result shows in its place
    for (const fs::path& picked : {other, image, image})
    {
        PushPicked(1, picked.c_str());
        runner.Frame();
        EXPECT_NE(runner.Find("Install"), nullptr) << picked;
    }
}

// The wizard and an installation driven with the keyboard alone: the way
// forward is highlighted on every page, Cancel while the job runs, Play
// after Finish, and Space always does something.
TEST_F(Screens, TheKeyboardAloneGoesThroughTheWizardAndAnInstall)
{
    auto on = [&](const char* label)
    {
        const LauncherNavItem* item = Launcher_HighlightedControl();
        const ScreenItem* wanted = runner.Find(label);
        return item && wanted && item->id == wanted->id;
    };
    fs::path image = SampleDisc("psx.cue", false);
    LauncherState& s = runner.state;
    ShowWizard(0);
    runner.Frame();
    EXPECT_TRUE(on("Next"));
    runner.Press(ImGuiKey_Space);
    ASSERT_EQ(s.setupPage, 1);
    EXPECT_TRUE(on("Folder...")); // no usable source yet: Next is grey
    PushPicked(1, image.c_str());
    ASSERT_TRUE(s.sourceOk);
    // Down to Back, under the pickers (and the drives' button, where drives
    // can be chosen).
    for (int i = 0; i < 3 && !on("Back"); ++i) runner.Press(ImGuiKey_DownArrow);
    ASSERT_TRUE(on("Back"));
    runner.Press(ImGuiKey_RightArrow);
    ASSERT_TRUE(on("Next"));
    runner.Press(ImGuiKey_Space);
    ASSERT_EQ(s.setupPage, 2);
    EXPECT_TRUE(on("Next"));

    // The job of the next page, held at its first file so that it is seen
    // running.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(
        Extract_StartJob(s.sourcePath, s.installDir, [released](const std::string&) { released.wait(); }));
    runner.Press(ImGuiKey_Space);
    ASSERT_EQ(s.setupPage, 3);
    EXPECT_TRUE(on("Cancel"));
    release.set_value();
    WaitForJob(runner);
    ASSERT_TRUE(s.filesReady) << Extract_Status().error;
    EXPECT_TRUE(on("Next"));
    runner.Press(ImGuiKey_Space);
    ASSERT_EQ(s.setupPage, 4);
    EXPECT_TRUE(on("Finish"));
    runner.Press(ImGuiKey_Space);
    ASSERT_EQ(s.mainScreen, 1);
    EXPECT_TRUE(on("Play"));

    // Installation Settings, a larger image, Install: Cancel takes the
    // highlight and Space cancels.
    fs::path large = fs::path(TestScratchDir()) / "large.cue";
    std::string error;
    ASSERT_TRUE(SampleDisc_Write(large, {false, 40}, error)) << error;
    for (int i = 0; i < 6 && !on("Installation Settings"); ++i) runner.Press(ImGuiKey_UpArrow);
    ASSERT_TRUE(on("Installation Settings"));
    runner.Press(ImGuiKey_Space);
    ASSERT_TRUE(runner.PopupOpen("Installation Settings"));
    EXPECT_NE(Launcher_HighlightedControl(), nullptr);
    PushPicked(1, large.c_str());
    for (int i = 0; i < 6 && !on("Change..."); ++i) runner.Press(ImGuiKey_DownArrow);
    runner.Press(ImGuiKey_RightArrow); // Install, beside the install folder's choice
    ASSERT_TRUE(on("Install"));
    runner.Press(ImGuiKey_Space);
    ASSERT_TRUE(Extract_Running());
    EXPECT_TRUE(on("Cancel"));
    runner.Press(ImGuiKey_Space);
    WaitForJob(runner);
    EXPECT_EQ(Extract_Status().phase, ExtractionPhase::Cancelled);
    EXPECT_NE(Launcher_HighlightedControl(), nullptr);
}
