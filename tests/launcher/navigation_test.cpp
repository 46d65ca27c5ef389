// The launcher driven by keyboard and controller alone: which control each
// press moves to, that every enabled control of a screen can be reached and
// activated, and that disabled ones are passed over.
#include "launcher/app.h"
#include "launcher/screen_runner.h"
#include "launcher/screens.h"
#include "launcher/test_hooks.h"
#include "test_save_dir.h"

#include <gtest/gtest.h>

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
        holder.reset();
        Launcher_SetVirtualGamepad(false);
    }
    // A launcher just started on the main screen.
    void Restart()
    {
        holder.reset();
        ClearTestSaveDir();
        holder = std::make_unique<ScreenRunner>();
        ASSERT_TRUE(holder->Open()) << SDL_GetError();
        run().state.mainScreen = 1;
        if (run().state.renderers.empty()) run().state.renderers = {&kNavStandIn};
        run().Frame(2);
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
            run().Press(key);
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
};
} // namespace

// The two ways to drive the launcher without a mouse.
struct Pad
{
    const char* name;
    ImGuiKey up, down, left, right, activate, back;
};
const Pad kPads[] = {
    {"keyboard", ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_LeftArrow, ImGuiKey_RightArrow,
     ImGuiKey_Space, ImGuiKey_Escape},
    {"controller", ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadDpadLeft,
     ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadFaceDown, ImGuiKey_GamepadFaceRight},
};

TEST_F(Navigation, EveryButtonOfTheMainScreenOpensItsPopupAndBackCloses)
{
    for (const Pad& pad : kPads)
    {
        SCOPED_TRACE(pad.name);
        Restart();
        // The cursor starts on Play; each row moves from where the last ended.
        struct Row
        {
            std::vector<ImGuiKey> keys;
            const char* button;
        } rows[] = {
            {{pad.up, pad.up}, "Credits"}, {{pad.up}, "Language Export"},         {{pad.right}, "Advanced"},
            {{pad.up}, "Video Settings"},  {{pad.left}, "Installation Settings"},
        };
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.button);
            for (ImGuiKey key : row.keys) run().Press(key);
            ASSERT_TRUE(On(row.button));
            run().Press(pad.activate);
            EXPECT_TRUE(run().PopupOpen(row.button));
            run().Press(pad.back);
            EXPECT_FALSE(run().PopupOpen(row.button));
            EXPECT_TRUE(On(row.button));
            EXPECT_FALSE(run().state.quit); // back on the main screen is nothing
        }
        // Down to Play and Quit; activating Quit ends the launcher.
        for (int i = 0; i < 8 && !On("Quit"); ++i) run().Press(pad.down);
        EXPECT_TRUE(On("Quit"));
        EXPECT_FALSE(run().state.play);
        run().Press(pad.activate);
        EXPECT_TRUE(run().state.quit);
    }
}

TEST_F(Navigation, StartPlaysAndEnterEscapeKeepTheirMeaningUntilControlsAreUsed)
{
    run().Press(ImGuiKey_GamepadStart);
    EXPECT_TRUE(run().state.play);

    Restart();
    run().Press(ImGuiKey_Enter);
    EXPECT_TRUE(run().state.play);

    Restart();
    run().Press(ImGuiKey_Escape);
    EXPECT_TRUE(run().state.quit);

    // Once the keyboard has moved to a control, Escape is "back" (nothing
    // here) and Enter acts on that control.
    Restart();
    run().Press(ImGuiKey_UpArrow);
    run().Press(ImGuiKey_UpArrow);
    ASSERT_TRUE(On("Credits"));
    run().Press(ImGuiKey_Enter);
    EXPECT_FALSE(run().state.play);
    EXPECT_TRUE(run().PopupOpen("Credits"));
    run().Press(ImGuiKey_Escape);
    EXPECT_FALSE(run().PopupOpen("Credits"));
    EXPECT_FALSE(run().state.quit);
}

TEST_F(Navigation, VideoSettingsResolutionChangedWithTheControllerAlone)
{
    run().state.resolutions = {{1920, 1080}, {1280, 720}, {800, 600}};
    run().state.resolutionIndex = 0;
    for (ImGuiKey key : {ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadUp,
                         ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadFaceDown})
        run().Press(key);
    ASSERT_TRUE(run().PopupOpen("Video Settings"));
    // Every control of the popup is reached going down.
    std::set<ImGuiID> seen = Visit({ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadDpadDown,
                                    ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadDpadDown});
    EXPECT_EQ(seen,
              (std::set<ImGuiID>{Id("##renderer"), Id("##resolution"), Id("##fullscreen"), Id("Close")}));
    while (!On("##resolution")) run().Press(ImGuiKey_GamepadDpadDown);
    run().Press(ImGuiKey_GamepadFaceDown); // opens the list
    run().Press(ImGuiKey_GamepadDpadDown);
    run().Press(ImGuiKey_GamepadFaceDown); // picks the next entry
    EXPECT_EQ(run().state.resolutionIndex, 1);
    EXPECT_TRUE(run().PopupOpen("Video Settings"));
    run().Press(ImGuiKey_GamepadFaceRight);
    EXPECT_FALSE(run().PopupOpen("Video Settings"));
}

TEST_F(Navigation, WizardPagesWithDisabledNextAndBack)
{
    run().state.mainScreen = 0;
    run().state.sourceOk = false;
    run().Frame(2);
    // First page: Next is the way on.
    run().Press(ImGuiKey_GamepadDpadDown);
    ASSERT_TRUE(On("Next"));
    run().Press(ImGuiKey_GamepadFaceDown);
    // Game data page without a usable source: the pickers and Back are
    // reached, the disabled Next never is.
    std::set<ImGuiID> seen = Visit(
        {ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadDpadDown,
         ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadDpadLeft,
         ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadLeft, ImGuiKey_GamepadDpadDown});
    for (const char* label : {"Folder...", "Disc image...", "Back"})
        EXPECT_TRUE(seen.count(Id(label))) << label;
    EXPECT_FALSE(seen.count(Id("Next")));
    // East goes back a page: the first page has Quit where Back was.
    run().Press(ImGuiKey_GamepadFaceRight);
    EXPECT_NE(run().Find("Quit"), nullptr);
    EXPECT_EQ(run().Find("Back"), nullptr);
}
