// A player with a keyboard or a controller has no pointer: if no control is
// highlighted, Space or the south button does nothing and the arrows may find
// nothing to move from. So after every frame one enabled control of the
// place that takes input is highlighted: the one the player is on while it
// stays there and enabled, else the screen's default control, else the first
// enabled control in reading order.
#include "launcher/highlight.h"
#include "launcher/dialog_gate.h"
#include "launcher/test_hooks.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

static std::vector<ImGuiID> s_defaults, s_lastDefaults;
static bool s_mouseLast = false;
static bool s_moveToDefault = false;

void Launcher_ResetHighlight()
{
    s_moveToDefault = false;
    s_defaults.clear();
    s_lastDefaults.clear();
    s_mouseLast = false;
}

void Launcher_DefaultControl()
{
    const ImGuiLastItemData& last = ImGui::GetCurrentContext()->LastItemData;
    if (!last.ID || (last.ItemFlags & ImGuiItemFlags_Disabled)) return;
    s_defaults.push_back(last.ID);
    ImGui::SetItemDefaultFocus(); // where Dear ImGui places the cursor in a window that opens
}

void Launcher_MoveToDefaultControl()
{
    s_moveToDefault = true;
}

bool Launcher_OnDefaultControl()
{
    ImGuiID id = ImGui::GetCurrentContext()->NavId;
    return std::find(s_lastDefaults.begin(), s_lastDefaults.end(), id) != s_lastDefaults.end();
}

void Launcher_NoteInput()
{
    // A mouse user sees no highlight (Dear ImGui hides it on a click); a
    // move by the keys or the controller brings it back, as Dear ImGui does.
    static const ImGuiKey kMoves[] = {ImGuiKey_UpArrow,
                                      ImGuiKey_DownArrow,
                                      ImGuiKey_LeftArrow,
                                      ImGuiKey_RightArrow,
                                      ImGuiKey_Tab,
                                      ImGuiKey_GamepadDpadUp,
                                      ImGuiKey_GamepadDpadDown,
                                      ImGuiKey_GamepadDpadLeft,
                                      ImGuiKey_GamepadDpadRight,
                                      ImGuiKey_GamepadLStickUp,
                                      ImGuiKey_GamepadLStickDown,
                                      ImGuiKey_GamepadLStickLeft,
                                      ImGuiKey_GamepadLStickRight};
    const ImGuiIO& io = ImGui::GetIO();
    for (bool clicked : io.MouseClicked)
        if (clicked) s_mouseLast = true;
    for (ImGuiKey key : kMoves)
        if (ImGui::IsKeyPressed(key, false)) s_mouseLast = false;
}

ImGuiWindow* Launcher_InputWindow()
{
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.Size > 0)
    {
        // An open list keeps its own cursor; a popup opened in this frame is
        // not laid out yet.
        ImGuiWindow* top = g.OpenPopupStack.back().Window;
        return top && (top->Flags & ImGuiWindowFlags_Modal) && top->Active ? top : nullptr;
    }
    return ImGui::FindWindowByName("launcher");
}

const LauncherNavItem* Launcher_HighlightedControl()
{
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* target = Launcher_InputWindow();
    if (!target || !g.NavCursorVisible || g.NavId == 0) return nullptr;
    for (const LauncherNavItem& item : Launcher_FrameItems())
        if (item.id == g.NavId && item.enabled && item.window->RootWindowForNav == target) return &item;
    return nullptr;
}

void Launcher_KeepOneHighlighted()
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    s_lastDefaults.swap(s_defaults);
    s_defaults.clear();
    const bool moveToDefault = s_moveToDefault;
    s_moveToDefault = false;
    // While a dialog is open its opener is grey like every other dialog
    // button; the highlight waits on it rather than wander off.
    if (DialogGate_DialogOpen()) return;
    ImGuiWindow* target = Launcher_InputWindow();
    // Not while a control is held or edited, nor while Dear ImGui is still
    // placing the cursor in a popup that has just opened.
    if (!target || g.ActiveId != 0 || g.NavInitRequest) return;
    const ImGuiID opener = DialogGate_TakeOpener();

    const LauncherNavItem *current = nullptr, *first = nullptr, *preferred = nullptr, *returnTo = nullptr;
    for (const LauncherNavItem& item : Launcher_FrameItems())
    {
        if (!item.enabled || item.window->RootWindowForNav != target) continue;
        if (item.id == g.NavId) current = &item;
        if (opener && item.id == opener) returnTo = &item;
        if (std::find(s_lastDefaults.begin(), s_lastDefaults.end(), item.id) != s_lastDefaults.end())
            preferred = &item;
        const bool sameRow = first && std::fabs(item.rect.Min.y - first->rect.Min.y) < 1.0f;
        if (!first || (sameRow ? item.rect.Min.x < first->rect.Min.x : item.rect.Min.y < first->rect.Min.y))
            first = &item;
    }
    if (returnTo && returnTo != current) current = nullptr, preferred = returnTo;
    if (moveToDefault && preferred) current = nullptr;
    if (!current)
    {
        const LauncherNavItem* choice = preferred ? preferred : first;
        if (!choice) return;
        ImGui::SetFocusID(choice->id, choice->window);
        ImGui::SetNavFocusScope(choice->focusScope);
        g.NavLayer = ImGuiNavLayer_Main;
        // The next move starts from here, not from where the cursor was.
        choice->window->NavRectRel[ImGuiNavLayer_Main] =
            ImGui::WindowRectAbsToRel(choice->window, choice->rect);
    }
    if (!s_mouseLast) g.NavCursorVisible = true;
}
