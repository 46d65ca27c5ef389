// The launcher's look: the dark style with its highlight colour, the two
// sizes of the embedded font, and Dear ImGui set up over the window with an
// input method's candidate window placed in window coordinates. It draws
// nothing itself; the screens use what it sets up.
#include "launcher/look.h"

#include "launcher/display_scale.h"
#include "launcher/highlight.h"
#include "launcher/test_hooks.h"
#include "resources/resources.h"

#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

static ImFont* s_bigFont;

ImFont* Launcher_BigFont()
{
    return s_bigFont;
}

static void applyStyle()
{
    ImGui::StyleColorsDark();
    ImGuiStyle& s = ImGui::GetStyle();
    s.WindowPadding = ImVec2(16, 14);
    s.WindowRounding = 0;
    s.WindowBorderSize = 0;
    s.FramePadding = ImVec2(8, 5);
    s.FrameRounding = 0;
    s.FrameBorderSize = 1;
    s.ItemSpacing = ImVec2(8, 8);

    const ImVec4 frame(0.13f, 0.13f, 0.16f, 1), hovered(0.19f, 0.19f, 0.23f, 1),
        active(0.24f, 0.24f, 0.29f, 1);
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = ImVec4(0.92f, 0.92f, 0.94f, 1);
    c[ImGuiCol_WindowBg] = ImVec4(0.078f, 0.078f, 0.094f, 1);
    c[ImGuiCol_PopupBg] = ImVec4(0.10f, 0.10f, 0.12f, 1);
    c[ImGuiCol_Border] = ImVec4(1, 1, 1, 0.10f);
    c[ImGuiCol_FrameBg] = frame;
    c[ImGuiCol_FrameBgHovered] = hovered;
    c[ImGuiCol_FrameBgActive] = active;
    c[ImGuiCol_Button] = frame;
    c[ImGuiCol_ButtonHovered] = hovered;
    c[ImGuiCol_ButtonActive] = active;
    c[ImGuiCol_TitleBg] = frame;
    c[ImGuiCol_TitleBgActive] = frame;
    c[ImGuiCol_Header] = active;
    c[ImGuiCol_HeaderHovered] = hovered;
    c[ImGuiCol_HeaderActive] = active;
    c[ImGuiCol_CheckMark] = ImVec4(0.88f, 0.30f, 0.50f, 1);
    c[ImGuiCol_PlotHistogram] = ImVec4(0.80f, 0.22f, 0.42f, 1);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.60f);
    // The control a keyboard or controller is on, seen from across a room.
    s.Colors[ImGuiCol_NavCursor] = ImVec4(1.0f, 0.82f, 0.25f, 1);
}

// Fonts are rasterised at the display's pixel density and scaled back, so
// text is 16 and 20 units on any display yet sharp on a dense one.
void Launcher_LoadFonts(float density)
{
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    io.Fonts->AddFontFromMemoryTTF((void*)g_gzwLauncherFont, (int)g_gzwLauncherFontSize, 16.0f * density,
                                   &config);
    s_bigFont = io.Fonts->AddFontFromMemoryTTF((void*)g_gzwLauncherFont, (int)g_gzwLauncherFontSize,
                                               20.0f * density, &config);
    ImGuiStyle& style = ImGui::GetStyle();
    style.FontScaleMain = 1.0f / density;
    style.FontSizeBase = 0.0f; // the next frame takes the default font's size
}

static void (*s_backendSetImeData)(ImGuiContext*, ImGuiViewport*, ImGuiPlatformImeData*);

// An input method places its candidate window at the text cursor, which the
// layout gives in units and the system takes in window coordinates.
static void setImeDataInWindowCoordinates(ImGuiContext* context, ImGuiViewport* viewport,
                                          ImGuiPlatformImeData* data)
{
    ImGuiPlatformImeData scaled = *data;
    const float scale = Launcher_LayoutScale();
    scaled.InputPos = ImVec2(data->InputPos.x * scale, data->InputPos.y * scale);
    scaled.InputLineHeight = data->InputLineHeight * scale;
    s_backendSetImeData(context, viewport, &scaled);
}

void Launcher_SetupImGui(SDL_Window* window, SDL_Renderer* renderer)
{
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Arrow keys and a controller's d-pad or left stick move between the
    // controls, Space or the south button activates; the SDL backend opens
    // controllers as they connect.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    // Escape is "back" or closes a list; it never leaves the player with
    // nothing highlighted.
    io.ConfigNavEscapeClearFocusItem = false;
    Launcher_TrackItems();
    Launcher_ResetHighlight();
    applyStyle();

    float density = SDL_GetWindowPixelDensity(window);
    Launcher_LoadFonts(density > 0 ? density : 1.0f);

    ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
    ImGui_ImplSDLRenderer3_Init(renderer);
    ImGuiPlatformIO& platform = ImGui::GetPlatformIO();
    if (platform.Platform_SetImeDataFn)
    {
        s_backendSetImeData = platform.Platform_SetImeDataFn;
        platform.Platform_SetImeDataFn = setImeDataInWindowCoordinates;
    }
}

void Launcher_ShutdownImGui()
{
    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
}
