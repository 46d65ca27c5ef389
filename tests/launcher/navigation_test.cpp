// The launcher driven by keyboard and controller alone: which control each
// press moves to, that every enabled control of a screen can be reached and
// activated, and that disabled ones are passed over.
#include "screen_fixture.h"

#include "launcher/drive_watch.h"

#include <imgui_internal.h>

#include <memory>
#include <set>
#include <string>

namespace
{
const RendererInfo kNavStandIn = {"vulkan", "Vulkan", "vulkan"};

class Navigation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Launcher_SetVirtualGamepad(true);
        Restart();
    }
    void TearDown() override
    {
        gamepad.reset();
        holder.reset();
        Launcher_SetVirtualGamepad(false);
    }
    // A launcher just started on the main screen.
    void Restart()
    {
        gamepad.reset();
        holder.reset();
        ClearTestSaveDir();
        holder = std::make_unique<ScreenRunner>();
        ASSERT_TRUE(holder->Open()) << SDL_GetError();
        run().state.mainScreen = 1;
        if (run().state.renderers.empty()) run().state.renderers = {&kNavStandIn};
        run().Frame(2);
    }

    // The same, driven as the player does: with an SDL controller plugged
    // in (and then no other), or with keys handed straight to Dear ImGui.
    void Restart(bool sdlGamepad)
    {
        Launcher_SetVirtualGamepad(!sdlGamepad);
        Restart();
        if (!sdlGamepad) return;
        gamepad = std::make_unique<VirtualPad>();
        ASSERT_TRUE(gamepad->Attach(run())) << SDL_GetError();
    }
    void Press(ImGuiKey key)
    {
        if (gamepad)
            gamepad->Press(key);
        else
            run().Press(key);
    }

    static ImGuiID NavId() { return ImGui::GetCurrentContext()->NavId; }
    // Whether the navigation cursor is on the control with this label.
    bool On(const char* label)
    {
        const ScreenItem* item = run().Find(label);
        return item && item->id == NavId();
    }
    // The controls the cursor lands on while the keys are pressed in turn.
    std::set<ImGuiID> Visit(std::initializer_list<ImGuiKey> keys)
    {
        std::set<ImGuiID> seen;
        for (ImGuiKey key : keys)
        {
            Press(key);
            seen.insert(NavId());
        }
        return seen;
    }
    ImGuiID Id(const char* label)
    {
        const ScreenItem* item = run().Find(label);
        EXPECT_NE(item, nullptr) << label;
        return item ? item->id : 0;
    }

    ScreenRunner& run() { return *holder; }
    std::unique_ptr<ScreenRunner> holder;
    std::unique_ptr<VirtualPad> gamepad;
};
} // namespace

// The ways to drive the launcher without a mouse: the keyboard, and a
// controller, as Dear ImGui takes it and as SDL reports a plugged-in one.
struct Pad
{
    const char* name;
    ImGuiKey up, down, left, right, activate, back;
    bool sdlGamepad;
};
const Pad kPads[] = {
    {"keyboard", ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_LeftArrow, ImGuiKey_RightArrow,
     ImGuiKey_Space, ImGuiKey_Escape, false},
    {"controller", ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadDpadLeft,
     ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadFaceDown, ImGuiKey_GamepadFaceRight, false},
    {"SDL controller", ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadDpadLeft,
     ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadFaceDown, ImGuiKey_GamepadFaceRight, true},
};

TEST_F(Navigation, EveryButtonOfTheMainScreenOpensItsPopupAndBackCloses)
{
    for (const Pad& pad : kPads)
    {
        SCOPED_TRACE(pad.name);
        Restart(pad.sdlGamepad);
        // The cursor starts on Play, highlighted; each row moves from where
        // the last ended.
        struct Row
        {
            std::vector<ImGuiKey> keys;
            const char* button;
        } rows[] = {
            {{pad.up}, "Credits"},        {{pad.up}, "Language Export"},         {{pad.right}, "Advanced"},
            {{pad.up}, "Video Settings"}, {{pad.left}, "Installation Settings"},
        };
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.button);
            for (ImGuiKey key : row.keys) Press(key);
            ASSERT_TRUE(On(row.button));
            Press(pad.activate);
            EXPECT_TRUE(run().PopupOpen(row.button));
            Press(pad.back);
            EXPECT_FALSE(run().PopupOpen(row.button));
            EXPECT_TRUE(On(row.button));
            EXPECT_FALSE(run().state.quit); // back on the main screen is nothing
        }
        // Down to Play and Quit; activating Quit ends the launcher.
        for (int i = 0; i < 8 && !On("Quit"); ++i) Press(pad.down);
        EXPECT_TRUE(On("Quit"));
        EXPECT_FALSE(run().state.play);
        Press(pad.activate);
        EXPECT_TRUE(run().state.quit);
    }
}

TEST_F(Navigation, StartPlaysAndEnterEscapeKeepTheirMeaningUntilControlsAreUsed)
{
    Press(ImGuiKey_GamepadStart);
    EXPECT_TRUE(run().state.play);

    Restart();
    Press(ImGuiKey_Enter);
    EXPECT_TRUE(run().state.play);

    Restart();
    Press(ImGuiKey_Escape);
    EXPECT_TRUE(run().state.quit);

    // Once the keyboard has moved to a control, Escape is "back" (nothing
    // here) and Enter acts on that control.
    Restart();
    Press(ImGuiKey_UpArrow);
    ASSERT_TRUE(On("Credits"));
    Press(ImGuiKey_Enter);
    EXPECT_FALSE(run().state.play);
    EXPECT_TRUE(run().PopupOpen("Credits"));
    Press(ImGuiKey_Escape);
    EXPECT_FALSE(run().PopupOpen("Credits"));
    EXPECT_FALSE(run().state.quit);
}

TEST_F(Navigation, VideoSettingsResolutionChangedWithTheControllerAlone)
{
    run().state.resolutions = {{1920, 1080}, {1280, 720}, {800, 600}};
    run().state.resolutionIndex = 0;
    for (ImGuiKey key : {ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadUp,
                         ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadFaceDown})
        Press(key);
    ASSERT_TRUE(run().PopupOpen("Video Settings"));
    // Every control of the popup is reached going down.
    std::set<ImGuiID> seen = Visit({ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadDpadDown,
                                    ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadDpadDown});
    EXPECT_EQ(seen,
              (std::set<ImGuiID>{Id("##renderer"), Id("##resolution"), Id("##fullscreen"), Id("Close")}));
    while (!On("##resolution")) Press(ImGuiKey_GamepadDpadDown);
    Press(ImGuiKey_GamepadFaceDown); // opens the list
    Press(ImGuiKey_GamepadDpadDown);
    Press(ImGuiKey_GamepadFaceDown); // picks the next entry
    EXPECT_EQ(run().state.resolutionIndex, 1);
    EXPECT_TRUE(run().PopupOpen("Video Settings"));
    Press(ImGuiKey_GamepadFaceRight);
    EXPECT_FALSE(run().PopupOpen("Video Settings"));
}

TEST_F(Navigation, WizardPagesWithDisabledNextAndBack)
{
    run().state.mainScreen = 0;
    run().state.sourceOk = false;
    run().Frame(2);
    // First page: Next is the way on.
    Press(ImGuiKey_GamepadDpadDown);
    ASSERT_TRUE(On("Next"));
    Press(ImGuiKey_GamepadFaceDown);
    // Game data page without a usable source: the pickers and Back are
    // reached, the disabled Next never is.
    std::set<ImGuiID> seen =
        Visit({ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadRight,
               ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadDpadDown,
               ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadDpadLeft, ImGuiKey_GamepadDpadUp,
               ImGuiKey_GamepadDpadLeft, ImGuiKey_GamepadDpadDown});
    for (const char* label : {"Folder...", "Disc image...", "Disc in drive...", "Back"})
        EXPECT_TRUE(seen.count(Id(label))) << label;
    EXPECT_FALSE(seen.count(Id("Next")));
    // East goes back a page: the first page has Quit where Back was.
    Press(ImGuiKey_GamepadFaceRight);
    EXPECT_NE(run().Find("Quit"), nullptr);
    EXPECT_EQ(run().Find("Back"), nullptr);
}

// What a player without a pointer sees: one enabled control highlighted when
// a screen or popup opens, after a popup closes, and after an open list is
// closed; Back closes the list first, then the popup.
TEST_F(Navigation, OneControlIsHighlightedWhereverThePlayerIs)
{
    auto highlighted = [] { return Launcher_HighlightedControl() ? Launcher_HighlightedControl()->id : 0; };
    for (const Pad& pad : kPads)
    {
        SCOPED_TRACE(pad.name);
        Restart(pad.sdlGamepad);
        EXPECT_EQ(highlighted(), Id("Play")); // as it opens, before any key
        struct Visit
        {
            std::vector<ImGuiKey> keys;
            const char* button;
            const char* list; // a list inside the popup, opened and closed with Back
        } visits[] = {
            {{pad.up}, "Credits", nullptr},
            {{pad.up}, "Language Export", nullptr},
            {{pad.right}, "Advanced", "##scene"},
            {{pad.up}, "Video Settings", "##resolution"},
            {{pad.left}, "Installation Settings", nullptr},
        };
        for (const Visit& v : visits)
        {
            SCOPED_TRACE(v.button);
            for (ImGuiKey key : v.keys) Press(key);
            ASSERT_TRUE(On(v.button));
            Press(pad.activate);
            ASSERT_TRUE(run().PopupOpen(v.button));
            EXPECT_NE(highlighted(), 0u);
            if (v.list)
            {
                for (int i = 0; i < 6 && !On(v.list); ++i) Press(pad.down);
                ASSERT_TRUE(On(v.list));
                Press(pad.activate);
                EXPECT_EQ(Launcher_InputWindow(), nullptr); // the list is open over the popup
                Press(pad.back);
                EXPECT_TRUE(run().PopupOpen(v.button));
                EXPECT_EQ(highlighted(), Id(v.list));
            }
            Press(pad.back);
            EXPECT_FALSE(run().PopupOpen(v.button));
            EXPECT_EQ(highlighted(), Id(v.button));
        }
    }
}

TEST_F(Navigation, AControlThatGoesAwayOrGreyLeavesTheHighlightOnAnother)
{
    // Main screen after the wizard's Finish: the highlight was on a button
    // that no longer exists, and lands on Play; Down then reaches Quit.
    run().state.mainScreen = 0;
    run().state.setupPage = 4;
    run().Frame(2);
    EXPECT_TRUE(On("Finish"));
    EXPECT_NE(Launcher_HighlightedControl(), nullptr);
    Press(ImGuiKey_GamepadFaceDown);
    ASSERT_EQ(run().state.mainScreen, 1);
    EXPECT_TRUE(On("Play"));
    EXPECT_NE(Launcher_HighlightedControl(), nullptr);
    Press(ImGuiKey_GamepadDpadDown);
    EXPECT_TRUE(On("Quit"));

    // The game data page without a usable source: its Next is grey, so the
    // first control in reading order takes the highlight; while a dialog is
    // open the pickers are grey too, and the highlight waits on the one
    // that opened it rather than move to Back.
    Restart();
    run().state.mainScreen = 0;
    run().state.setupPage = 1;
    run().state.sourceOk = false;
    run().Frame(2);
    EXPECT_TRUE(On("Folder..."));
    run().state.pickerOpen = true;
    run().Frame(2);
    EXPECT_TRUE(On("Folder..."));
    EXPECT_EQ(Launcher_HighlightedControl(), nullptr); // grey: nothing a press could act on
    run().state.pickerOpen = false;
    run().Frame(2);
    EXPECT_TRUE(On("Folder..."));
    EXPECT_NE(Launcher_HighlightedControl(), nullptr);
}

namespace
{
std::vector<CdDriveListing> OneDriveWithADisc()
{
    return {{"/dev/sr0", "QUILLSIM", "Virtual CD-RW", CdDiscState::Ready, "GRAZENWOOD", ""},
            {"/dev/sr1", "QUILLSIM", "Virtual CD-RW", CdDiscState::NoDisc, "", ""}};
}
} // namespace

// The list of drives without a pointer: opened from its button, the drive
// with a disc highlighted and chosen with one press; Back closes the list
// and leaves the player on the page.
TEST_F(Navigation, ADriveChosenWithoutAPointer)
{
    DriveWatch_SetLister(OneDriveWithADisc);
    const std::string row = "/dev/sr0: QUILLSIM Virtual CD-RW\nGRAZENWOOD";
    for (const Pad& pad : kPads)
    {
        SCOPED_TRACE(pad.name);
        Restart(pad.sdlGamepad);
        run().state.mainScreen = 0;
        run().state.setupPage = 1;
        run().state.sourceOk = false;
        run().Frame(2);
        for (int i = 0; i < 3 && !On("Disc in drive..."); ++i) Press(pad.right);
        ASSERT_TRUE(On("Disc in drive..."));
        Press(pad.activate);
        ASSERT_TRUE(run().PopupOpen("Disc in drive"));
        Press(pad.back);
        EXPECT_FALSE(run().PopupOpen("Disc in drive"));
        EXPECT_EQ(run().state.setupPage, 1);
        EXPECT_TRUE(On("Disc in drive..."));

        Press(pad.activate);
        ASSERT_TRUE(run().PopupOpen("Disc in drive"));
        for (int i = 0; i < 100 && !On(row.c_str()); ++i)
        {
            run().Frame();
            SDL_Delay(10);
        }
        ASSERT_TRUE(On(row.c_str())); // the one that can be chosen
        Press(pad.activate);
        EXPECT_FALSE(run().PopupOpen("Disc in drive"));
        EXPECT_EQ(run().state.sourceKind, GameSourceKind::Drive);
        EXPECT_TRUE(run().state.sourceOk);
        EXPECT_NE(Launcher_HighlightedControl(), nullptr);
    }
    DriveWatch_Shutdown();
    DriveWatch_SetLister(nullptr);
}

// An archive's several disc images are reached from the page's other
// controls, listed and chosen without a pointer.
TEST_F(Navigation, AnArchivesImagesAreReachedAndChosen)
{
    for (const Pad& pad : kPads)
    {
        SCOPED_TRACE(pad.name);
        Restart(pad.sdlGamepad);
        LauncherState& s = run().state;
        s.mainScreen = 0;
        s.setupPage = 1;
        s.sourceKind = GameSourceKind::Archive;
        s.sourcePath = "/nowhere/images.zip";
        s.archiveImages = {"one.cue", "two.iso"};
        s.sourceOk = false;
        s.sourceProblem = Launcher_PickArchiveImage();
        run().Frame(2);
        const std::set<ImGuiID> seen =
            Visit({pad.up, pad.up, pad.up, pad.up, pad.up, pad.down, pad.down, pad.down, pad.down, pad.down});
        EXPECT_TRUE(seen.count(Id("##archiveimage")));
        for (int i = 0; i < 8 && !On("##archiveimage"); ++i) Press(pad.up);
        ASSERT_TRUE(On("##archiveimage"));
        Press(pad.activate);
        ASSERT_NE(run().Find("two.iso"), nullptr);
        for (int i = 0; i < 4 && !On("two.iso"); ++i) Press(pad.down);
        ASSERT_TRUE(On("two.iso"));
        Press(pad.activate);
        run().Frame(2);
        EXPECT_EQ(s.archiveImage, "two.iso");
    }
}
