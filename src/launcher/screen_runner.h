// Runs the launcher's screens without a visible window (SDL's offscreen video
// driver) with the real style, fonts and banner, feeds them mouse and keyboard
// input, finds widgets by label and saves frames as PNG. Used by the screen
// tests and the snapshot tool.
#pragma once

#include "launcher/launcher_state.h"

#include <imgui.h>

#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;

struct ScreenItem
{
    ImGuiID id = 0;
    std::string label; // as given to the widget, "##" suffix included
    float x = 0, y = 0, w = 0, h = 0;
    bool disabled = false;
    // The window it was laid out in; a window's own entry (its title bar,
    // or a child window's place in its parent) has isWindow set.
    const struct ImGuiWindow* window = nullptr;
    bool isWindow = false;
};

class ScreenRunner
{
public:
    ScreenRunner() = default;
    ~ScreenRunner();
    ScreenRunner(const ScreenRunner&) = delete;
    ScreenRunner& operator=(const ScreenRunner&) = delete;

    // Window, renderer, Dear ImGui with the launcher's look; the state filled
    // from the saved options as at start-up. False with the SDL error.
    // At a layout scale other than 1 the window is that many times larger,
    // as on a display of that scale; widgets stay in layout units.
    bool Open(int width = 460, int height = 631, float scale = 1.0f);
    SDL_Window* Window() const { return m_window; }
    LauncherState state;
    uint32_t updateEventType = 0;

    // Handles pending SDL events (picked paths, update notices), then builds
    // and renders one frame.
    void Frame(int count = 1);
    // Widgets of the last frame; the label is matched in full, or up to "##",
    // or (for widgets that report no label) by the id it gives in a window.
    const ScreenItem* Find(const char* label) const;
    const std::vector<ScreenItem>& Items() const { return m_items; }
    // Moves the mouse to the widget and clicks it; false when not found.
    bool Click(const char* label);
    void MoveMouse(float x, float y);
    void Press(ImGuiKey key);
    // Types into the focused text field; with `replace`, what it held is
    // selected and deleted first.
    void Type(const char* text, bool replace);
    bool SavePng(const char* path);
    bool PopupOpen(const char* title) const;

private:
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    std::vector<ScreenItem> m_items, m_building;
    bool m_open = false;

    static void ItemAdd(void* user, ImGuiID id, const struct ImRect& rect, int itemFlags);
    static void ItemInfo(void* user, ImGuiID id, const char* label, int statusFlags);
};
