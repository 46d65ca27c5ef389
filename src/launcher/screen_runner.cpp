/*
 * Runs the launcher headlessly and records what each frame lays out. Open starts SDL on the
 * offscreen driver, sets up Dear ImGui and the state, and installs an item observer. The
 * observer's two callbacks fill m_building with each widget's id, rectangle, disabled flag and
 * label while a frame is built. Frame swaps that list into m_items after rendering, so Find, Click
 * and the tests see the last complete frame. The input helpers queue ImGui events and run frames
 * between the down and up events, because the trickle queue spreads queued events over frames.
 */
#include "launcher/screen_runner.h"

#include "launcher/app.h"
#include "launcher/display_scale.h"
#include "launcher/drive_watch.h"
#include "launcher/look.h"
#include "launcher/screen_shared.h"
#include "launcher/test_hooks.h"
#include "resources/png_io.h"

#include <SDL3/SDL.h>
#include <imgui_impl_sdlrenderer3.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>

// m_open is set only once both the window and the renderer exist. A failed Open has already undone
// its own SDL_Init, so this does nothing.
ScreenRunner::~ScreenRunner()
{
    if (!m_open) return;
    DriveWatch_Shutdown();
    Launcher_SetItemObserver(nullptr);
    Launcher_SetLayoutScale(nullptr, 1.0f);
    Launcher_ShutdownImGui();
    if (state.banner) SDL_DestroyTexture(state.banner);
    SDL_DestroyRenderer(m_renderer);
    SDL_DestroyWindow(m_window);
    SDL_Quit();
}

// Called for each widget added while a frame is built. An id seen again in the same frame updates
// the earlier entry's rectangle and disabled flag and keeps its window, isWindow and label. As a
// result m_building holds one entry per id.
void ScreenRunner::ItemAdd(void* user, ImGuiID id, const ImRect& rect, int itemFlags)
{
    auto* self = (ScreenRunner*)user;
    for (ScreenItem& item : self->m_building)
        if (item.id == id)
        {
            item.x = rect.Min.x, item.y = rect.Min.y, item.w = rect.GetWidth(), item.h = rect.GetHeight();
            item.disabled = (itemFlags & ImGuiItemFlags_Disabled) != 0;
            return;
        }
    ScreenItem item;
    item.id = id;
    item.x = rect.Min.x, item.y = rect.Min.y, item.w = rect.GetWidth(), item.h = rect.GetHeight();
    item.disabled = (itemFlags & ImGuiItemFlags_Disabled) != 0;
    item.window = ImGui::GetCurrentContext()->CurrentWindow;
    // An id that is also a window's id marks that window's own entry, such as its title bar.
    item.isWindow = ImGui::FindWindowByID(id) != nullptr;
    self->m_building.push_back(item);
}

// The label arrives after the rectangle, so searching from the back finds the entry just added. An
// id with no entry is ignored, and a null label becomes empty.
void ScreenRunner::ItemInfo(void* user, ImGuiID id, const char* label, int)
{
    auto* self = (ScreenRunner*)user;
    for (auto it = self->m_building.rbegin(); it != self->m_building.rend(); ++it)
        if (it->id == id)
        {
            it->label = label ? label : "";
            return;
        }
}

bool ScreenRunner::Open(int width, int height, float scale)
{
    // The hint has to be set before SDL_Init picks a video driver.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (!SDL_Init(SDL_INIT_VIDEO)) return false;
    Launcher_PathPickedEvent();
    // One event type registered for update notices; Frame passes it to Launcher_HandleEvent.
    updateEventType = SDL_RegisterEvents(1);
    // The pixel size is the layout size times the scale, rounded. For example, 460 x 631 at scale
    // 1.5 gives 690 x 947, since 946.5 rounds away from zero.
    if (!SDL_CreateWindowAndRenderer(
            LAUNCHER_TITLE, (int)std::lround(width * scale), (int)std::lround(height * scale),
            SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIGH_PIXEL_DENSITY, &m_window, &m_renderer))
    {
        SDL_Quit();
        return false;
    }
    m_open = true;
    // The offscreen driver's display has scale 1: the runner sets its own,
    // for a window it has already sized.
    Launcher_SetLayoutScale(nullptr, scale);
    Launcher_SetupImGui(m_window, m_renderer);
    ImGui::GetIO().ConfigInputTrickleEventQueue = true;
    state.window = m_window;
    state.banner = Launcher_LoadBanner(m_renderer);
    Launcher_InitState(state);
    // Captureless lambdas adapt the observer's typed flag parameters to the int parameters of the
    // static members. user carries this to them.
    static const LauncherItemObserver observer = {
        [](void* u, ImGuiID id, const ImRect& r, ImGuiItemFlags f) { ItemAdd(u, id, r, f); },
        [](void* u, ImGuiID id, const char* l, ImGuiItemStatusFlags f) { ItemInfo(u, id, l, f); }, nullptr};
    LauncherItemObserver mine = observer;
    mine.user = this;
    Launcher_SetItemObserver(&mine);
    // One frame right away, so Find and Items have content as soon as Open returns.
    Frame();
    return true;
}

// Pending SDL events are handled first, so the frame sees any picked path or update notice.
void ScreenRunner::Frame(int count)
{
    for (int i = 0; i < count; ++i)
    {
        SDL_Event event;
        while (SDL_PollEvent(&event)) Launcher_HandleEvent(state, event, updateEventType);
        // m_building is cleared before the build and swapped in after rendering. m_items therefore
        // only ever holds a finished frame, and the old list becomes the next buffer.
        m_building.clear();
        Launcher_BuildFrame(state);
        Launcher_RenderFrame(m_renderer);
        m_items.swap(m_building);
    }
}

// Entries are searched newest first, so when several widgets share a label, the one added last
// wins. "Play" matches "Play" and "Play##x", but not "Playing".
const ScreenItem* ScreenRunner::Find(const char* label) const
{
    size_t n = strlen(label);
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
    {
        const std::string& l = it->label;
        if (l == label || (l.compare(0, n, label) == 0 && l.compare(n, 2, "##") == 0)) return &*it;
    }
    // Some widgets (combos) report no label: find them by the id their label
    // gets directly inside any window.
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    {
        // The id the label would hash to if it were used directly in this window, with the
        // window's id as the seed. Windows are tried in the context's order, and the first hit
        // wins.
        ImGuiID id = ImHashStr(label, 0, window->ID);
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
            if (it->id == id) return &*it;
    }
    return nullptr;
}

void ScreenRunner::MoveMouse(float x, float y)
{
    ImGui::GetIO().AddMousePosEvent(x, y);
    Frame();
}

bool ScreenRunner::Click(const char* label)
{
    // Popups fit and centre themselves a frame after their content changes:
    // aim again until the widget stays where the pointer is.
    ImGuiIO& io = ImGui::GetIO();
    // Up to four aims (attempts 0 to 3). The loop stops once the centre found after a frame equals
    // where the pointer went; the comparison is exact, since an unmoved widget gives the same
    // numbers.
    for (int attempt = 0;; ++attempt)
    {
        const ScreenItem* item = Find(label);
        if (!item) return false;
        float x = item->x + item->w / 2, y = item->y + item->h / 2;
        io.AddMousePosEvent(x, y);
        Frame();
        item = Find(label);
        if (!item) return false;
        if (attempt == 3 || (item->x + item->w / 2 == x && item->y + item->h / 2 == y)) break;
    }
    // Down and up go into separate frames, so the widget sees a press followed by a release.
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    Frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    Frame(2); // the press is applied in the first; the second shows its result
    return true;
}

void ScreenRunner::Press(ImGuiKey key)
{
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(key, true);
    Frame();
    io.AddKeyEvent(key, false);
    Frame(2);
}

void ScreenRunner::Type(const char* text, bool replace)
{
    ImGuiIO& io = ImGui::GetIO();
    if (replace)
    {
        // Ctrl+A as a modifier plus key selects the whole field; the Delete press below then
        // removes the selection.
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_A, true);
        Frame();
        io.AddKeyEvent(ImGuiKey_A, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        Frame();
        Press(ImGuiKey_Delete);
    }
    io.AddInputCharactersUTF8(text);
    Frame(2);
}

bool ScreenRunner::PopupOpen(const char* title) const
{
    // Between frames there is no current window to hash the title with: look
    // the popup up by its window's name instead (a modal's window is its title).
    for (const ImGuiPopupData& popup : ImGui::GetCurrentContext()->OpenPopupStack)
        if (popup.Window && strcmp(popup.Window->Name, title) == 0) return true;
    return false;
}

bool ScreenRunner::SavePng(const char* path)
{
    // The last frame was presented; build it again so the back buffer holds it.
    m_building.clear();
    // The build is repeated and drawn at the framebuffer scale, so the read-back holds the
    // window's real pixels at any layout scale.
    Launcher_BuildFrame(state);
    ImGuiIO& io = ImGui::GetIO();
    SDL_SetRenderScale(m_renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
    SDL_SetRenderDrawColor(m_renderer, 20, 20, 24, 255);
    SDL_RenderClear(m_renderer);
    ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), m_renderer);
    // Read before SDL_RenderPresent, because SDL does not keep the back buffer's contents after
    // presenting.
    SDL_Surface* shot = SDL_RenderReadPixels(m_renderer, nullptr);
    // The rebuilt frame's items replace m_items, just as in Frame.
    m_items.swap(m_building);
    SDL_RenderPresent(m_renderer);
    if (!shot) return false;
    SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(shot);
    if (!rgba) return false;
    PngImage image;
    image.width = rgba->w;
    image.height = rgba->h;
    image.rgba.resize((size_t)rgba->w * rgba->h * 4);
    // Copied row by row, because the surface's pitch may be wider than w * 4 bytes.
    for (int y = 0; y < rgba->h; ++y)
        memcpy(image.rgba.data() + (size_t)y * rgba->w * 4, (uint8_t*)rgba->pixels + (size_t)y * rgba->pitch,
               (size_t)rgba->w * 4);
    SDL_DestroySurface(rgba);
    // Every alpha byte (offsets 3, 7, 11, and so on) is set to 255, so the PNG is opaque whatever
    // alpha the read-back carried.
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    return Png_Save(path, image);
}
