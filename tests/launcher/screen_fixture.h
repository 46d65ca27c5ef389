// The fixture of the launcher's screen tests: one headless launcher with the
// real style and fonts, driven by simulated mouse and keyboard input, and the
// helpers that give it a picked path, a sample disc or a finished job.
#pragma once

#include "launcher/extract_view.h"
#include "sample/sample_disc.h"
#include "launcher/popup_langexport.h"
#include "launcher/app.h"
#include "launcher/screen_runner.h"
#include "launcher/highlight.h"
#include "launcher/look.h"
#include "launcher/screen_shared.h"
#include "launcher/widgets.h"
#include "launcher/test_hooks.h"
#include "launcher/save_store.h"
#include "test_save_dir.h"

#include "langexport/langexport.h"
#include "launcher/source_check.h"

#include <SDL3/SDL.h>
#include <imgui_impl_sdl3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace fs = std::filesystem;

// A controller plugged in for a test: SDL's virtual joystick with a
// gamepad's buttons. The launcher learns of it from SDL's event, as of a real
// one, and the platform backend reads its buttons each frame.
class VirtualPad
{
public:
    VirtualPad() = default;
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;
    ~VirtualPad()
    {
        if (m_pad) SDL_CloseGamepad(m_pad);
        if (m_id) SDL_DetachVirtualJoystick(m_id);
    }

    // Once the runner is open; false with the SDL error.
    bool Attach(ScreenRunner& runner)
    {
        // The headless window never has the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) return false;
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.name = "Quillmere test pad";
        if (!(m_id = SDL_AttachVirtualJoystick(&desc)) || !(m_pad = SDL_OpenGamepad(m_id))) return false;
        // Every controller counts, not only the first: one plugged into the
        // machine running the tests stays idle.
        ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_AutoAll);
        m_runner = &runner;
        runner.Frame(2);
        return true;
    }

    void Press(SDL_GamepadButton button)
    {
        // All its buttons present, the virtual joystick's are numbered as
        // the gamepad's.
        SDL_Joystick* joystick = SDL_GetGamepadJoystick(m_pad);
        SDL_SetJoystickVirtualButton(joystick, button, true);
        m_runner->Frame();
        EXPECT_TRUE(SDL_GetGamepadButton(m_pad, button)) << SDL_GetGamepadStringForButton(button);
        SDL_SetJoystickVirtualButton(joystick, button, false);
        m_runner->Frame(2);
    }
    // The button Dear ImGui names so.
    void Press(ImGuiKey key)
    {
        struct Name
        {
            ImGuiKey key;
            SDL_GamepadButton button;
        } static const kNames[] = {
            {ImGuiKey_GamepadDpadUp, SDL_GAMEPAD_BUTTON_DPAD_UP},
            {ImGuiKey_GamepadDpadDown, SDL_GAMEPAD_BUTTON_DPAD_DOWN},
            {ImGuiKey_GamepadDpadLeft, SDL_GAMEPAD_BUTTON_DPAD_LEFT},
            {ImGuiKey_GamepadDpadRight, SDL_GAMEPAD_BUTTON_DPAD_RIGHT},
            {ImGuiKey_GamepadFaceDown, SDL_GAMEPAD_BUTTON_SOUTH},
            {ImGuiKey_GamepadFaceRight, SDL_GAMEPAD_BUTTON_EAST},
            {ImGuiKey_GamepadStart, SDL_GAMEPAD_BUTTON_START},
        };
        for (const Name& name : kNames)
            if (name.key == key) return Press(name.button);
        ADD_FAILURE() << "no controller button for " << ImGui::GetKeyName(key);
    }

private:
    SDL_JoystickID m_id = 0;
    SDL_Gamepad* m_pad = nullptr;
    ScreenRunner* m_runner = nullptr;
};

class Screens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearTestSaveDir();
        ASSERT_TRUE(runner.Open()) << SDL_GetError();
        runner.state.mainScreen = 1;
        if (runner.state.renderers.empty()) runner.state.renderers = {&kStandIn};
        runner.Frame();
    }

    bool Enabled(const char* label)
    {
        const ScreenItem* item = runner.Find(label);
        EXPECT_NE(item, nullptr) << label;
        return item && !item->disabled;
    }

    std::vector<std::string> Args()
    {
        Launcher_StoreSelections(runner.state);
        static char slots[10][OPTIONS_ARG_SIZE];
        int n = Options_ToArgs(&runner.state.options, &slots[0][0], 10);
        return std::vector<std::string>(slots, slots + n);
    }

    // A dialog's answer, as its callback gives it: a path, or (null) a cancel.
    void PushPicked(int code, const char* path)
    {
        const char* const list[] = {path, nullptr};
        Launcher_OnPathPicked((void*)(intptr_t)code, list, -1);
        runner.Frame();
        WaitForSourceCheck();
    }

    // An archive is checked on a thread of its own: frames go on until its
    // answer is on the screen.
    void WaitForSourceCheck()
    {
        for (int i = 0; i < 3000 && Launcher_ArchiveCheckRunning(); ++i) SDL_Delay(10);
        runner.Frame();
    }

    // A sample disc of one release in the scratch folder, and an install
    // folder beside it.
    fs::path SampleDisc(const char* name, bool pc)
    {
        fs::path image = fs::path(TestScratchDir()) / name;
        std::string error;
        EXPECT_TRUE(SampleDisc_Write(image, {pc, 0}, error)) << error;
        runner.state.installDir = (fs::path(TestScratchDir()) / "installed").string();
        return image;
    }

    // Frames until the language export's worker has finished (its button
    // reads "Export" again, and is enabled).
    void WaitForExport()
    {
        for (int i = 0; i < 3000 && PopupLangExport_Busy(); ++i)
        {
            runner.Frame();
            SDL_Delay(10);
        }
        ASSERT_FALSE(PopupLangExport_Busy());
        runner.Frame(2); // collects the worker; the button reads "Export" again
        ASSERT_TRUE(Enabled("Export"));
    }

    // Shows the setup wizard at a page, as a first run would.
    void ShowWizard(int page)
    {
        runner.state.mainScreen = 0;
        runner.state.setupPage = page;
        runner.Frame();
    }

    static constexpr RendererInfo kStandIn = {"vulkan", "Vulkan", "vulkan"};
    ScreenRunner runner;
};

// Frames until the installation job has ended (or a minute has passed).
inline void WaitForJob(ScreenRunner& runner)
{
    for (int i = 0; i < 6000 && Extract_Running(); ++i)
    {
        runner.Frame();
        SDL_Delay(10);
    }
    runner.Frame(2);
}

// The row of `device` in the open list of drives once it shows (with
// `holding`, once its second line reads so), or null after two seconds: the
// drives are listed on a thread of their own.
inline const ScreenItem* DriveRow(ScreenRunner& runner, const std::string& device,
                                  const char* holding = nullptr)
{
    for (int i = 0; i < 200; ++i)
    {
        for (const ScreenItem& item : runner.Items())
        {
            const std::string& label = item.label;
            if (label.rfind(device + ":", 0) != 0 && label.rfind(device + "\n", 0) != 0) continue;
            if (!holding || label.substr(label.find('\n') + 1) == holding) return &item;
        }
        runner.Frame();
        SDL_Delay(10);
    }
    return nullptr;
}
