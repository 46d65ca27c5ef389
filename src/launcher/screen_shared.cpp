#include "launcher/screen_shared.h"

#include "launcher/display_scale.h"
#include "launcher/highlight.h"
#include "launcher/i18n.h"
#include "launcher/options.h"
#include "launcher/save_store.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

struct PopupRect
{
    bool active;
    float x, y, w, h;
};

// The frame being built writes s_popupRectDrawing; the hit test, called from
// inside event processing, reads the copy of the last complete frame.
static PopupRect s_popupRect;
static PopupRect s_popupRectDrawing;
static Uint32 s_pathPickedEvent;

float Launcher_BannerHeight(float width)
{
    return width * 9.0f / 16.0f;
}

float Launcher_DrawBanner(LauncherState& state)
{
    ImVec2 display = ImGui::GetIO().DisplaySize;
    float height = Launcher_BannerHeight(display.x);
    if (state.banner)
    {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->PushClipRect(ImVec2(0, 0), display, false);
        draw->AddImage(ImTextureRef((ImTextureID)(intptr_t)state.banner), ImVec2(0, 0),
                       ImVec2(display.x, height), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
        draw->PopClipRect();
    }
    return height;
}

void Launcher_SetPopupRect(float x, float y, float w, float h)
{
    s_popupRectDrawing = {true, x, y, w, h};
}

SDL_HitTestResult SDLCALL Launcher_HitTest(SDL_Window* window, const SDL_Point* point, void*)
{
    const PopupRect& r = s_popupRect;
    // The popup was laid out in layout units, the point is in window coordinates.
    const float scale = Launcher_LayoutScale();
    float px = (float)point->x / scale, py = (float)point->y / scale;
    if (r.active && px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h) return SDL_HITTEST_NORMAL;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return (float)point->y < Launcher_BannerHeight((float)w) ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

void Launcher_ClearPopupRect()
{
    s_popupRectDrawing.active = false;
}

void Launcher_ShowPopupRect()
{
    s_popupRect = s_popupRectDrawing;
}

Uint32 Launcher_PathPickedEvent()
{
    if (!s_pathPickedEvent) s_pathPickedEvent = SDL_RegisterEvents(1);
    return s_pathPickedEvent;
}

// ---- Navigation ------------------------------------------------------------------

static bool s_navigatingControls = false;
static bool s_backTakenInside = false;

void Launcher_NoteNavigation()
{
    // Taken before this frame's keys are handled: Escape both hides the
    // cursor and asks for "back" in the same frame.
    s_navigatingControls =
        ImGui::GetIO().NavVisible && ImGui::GetCurrentContext()->NavId != 0 && !Launcher_OnDefaultControl();
    // Dear ImGui closes an open list or ends a text edit on Escape (or the
    // east button) while starting the frame; by the time the screens ask,
    // it looks as if nothing had been open.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiWindow* top = g.OpenPopupStack.Size > 0 ? g.OpenPopupStack.back().Window : nullptr;
    s_backTakenInside = ImGui::GetIO().WantTextInput || (top && !(top->Flags & ImGuiWindowFlags_Modal));
}

bool Launcher_NavigatingControls()
{
    return s_navigatingControls;
}

bool Launcher_BackTakenInside()
{
    return s_backTakenInside;
}

static bool pressed(ImGuiKey key)
{
    return ImGui::IsKeyPressed(key, false);
}

bool Launcher_BackPressed()
{
    if (Launcher_BackTakenInside()) return false;
    return pressed(ImGuiKey_Escape) || pressed(ImGuiKey_GamepadFaceRight);
}

// ---- Popup frame --------------------------------------------------------------

bool Popup_Begin(const char* title, bool closeOnEscape)
{
    ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(display.x - 60, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18, 16));
    bool open = ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar(2);
    if (!open) return false;
    ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    Launcher_SetPopupRect(pos.x, pos.y, size.x, size.y);
    // Escape belongs to the top-most popup: a confirmation open on top of this
    // one closes alone.
    bool topMost = !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    if (closeOnEscape && topMost && Launcher_BackPressed()) ImGui::CloseCurrentPopup();
    return true;
}

void Popup_Label(const char* text, float x)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine(x);
    ImGui::SetNextItemWidth(-FLT_MIN);
}

void Popup_End(bool closeEnabled)
{
    ImGui::Spacing();
    ImGui::BeginDisabled(!closeEnabled);
    if (ImGui::Button(_("Close"), ImVec2(-FLT_MIN, 0))) ImGui::CloseCurrentPopup();
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

bool Launcher_SaveOptions(LauncherState& state)
{
    int error = Options_Save(&state.options);
    if (error == 0) return true;
    state.saveDirProblem = strerror(error);
    SDL_Log("Cannot save the options in %s: %s", Save_Dir(), strerror(error));
    return false;
}

void Launcher_ResetSaveFiles(LauncherState& state)
{
    char failed[1024];
    int error = Launcher_ResetSaves(failed);
    if (error == 0) return;
    const char* slash = SDL_strrchr(failed, '/');
    char text[1200];
    SDL_snprintf(text, sizeof text, _("%s cannot be deleted: %s"), slash ? slash + 1 : failed,
                 strerror(error));
    state.saveDirProblem = text;
    SDL_Log("Cannot delete %s: %s", failed, strerror(error));
}
