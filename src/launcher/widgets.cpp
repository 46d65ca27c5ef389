#include "launcher/widgets.h"

#include "launcher/look.h"
#include "launcher/screen_shared.h"
#include "launcher/dialog_gate.h"
#include "launcher/test_hooks.h"
#include "launcher/i18n.h"

#include <imgui.h>

std::string Launcher_FitLeft(const char* text, float widthLimit)
{
    if (ImGui::CalcTextSize(text).x <= widthLimit) return text;
    // Drop bytes from the front until "..." and the rest fit: the end of a
    // path (its file or folder name) is what tells paths apart.
    std::string rest = text;
    while (rest.size() > 1 && ImGui::CalcTextSize(("..." + rest).c_str()).x > widthLimit) rest.erase(0, 1);
    return "..." + rest;
}

void Launcher_Warning(const char* text)
{
    ImFont* font = Launcher_BigFont();
    ImGui::PushFont(font, font ? font->LegacySize : 0.0f);
    float wrap = ImGui::GetContentRegionAvail().x - 1;
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImVec2 size = ImGui::CalcTextSize(text, nullptr, false, wrap);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImU32 colour = ImGui::GetColorU32(ImVec4(1.0f, 0.72f, 0.25f, 1.0f));
    // Drawn twice, one unit apart: a bold look from a single font.
    draw->AddText(nullptr, 0.0f, pos, colour, text, nullptr, wrap);
    draw->AddText(nullptr, 0.0f, ImVec2(pos.x + 1, pos.y), colour, text, nullptr, wrap);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, size.y));
    ImGui::PopFont();
}

// ---- Native dialogs -------------------------------------------------------------

void SDLCALL Launcher_OnPathPicked(void* userdata, const char* const* filelist, int)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = Launcher_PathPickedEvent();
    event.user.code = (Sint32)(intptr_t)userdata;
    // A cancel comes as no list, an empty list or (zenity) one empty name;
    // all three leave data1 null.
    if (!filelist)
        SDL_Log("TansyLauncher: file dialog: %s", SDL_GetError());
    else if (filelist[0] && filelist[0][0])
        event.user.data1 = SDL_strdup(filelist[0]);
    if (!SDL_PushEvent(&event)) SDL_free(event.user.data1);
}

static const char* orNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

// Marks the dialog open; false when a test stands in for the native dialog.
static bool openDialog(LauncherState& state, int code)
{
    state.pickerOpen = true;
    DialogGate_NoteOpener();
    if (LauncherDialogStandIn standIn = Launcher_DialogStandIn())
    {
        standIn(code);
        return false;
    }
    return true;
}

static void pickFolder(LauncherState& state, int code, const char* start)
{
    if (openDialog(state, code))
        SDL_ShowOpenFolderDialog(Launcher_OnPathPicked, (void*)(intptr_t)code, state.window, start, false);
}

static void pickFile(LauncherState& state, int code, const SDL_DialogFileFilter* filter)
{
    if (openDialog(state, code))
        SDL_ShowOpenFileDialog(Launcher_OnPathPicked, (void*)(intptr_t)code, state.window, filter, 1, nullptr,
                               false);
}

// The filters' names are looked up when a dialog opens; SDL keeps the
// array only until the dialog has shown them, so it stays put.
static SDL_DialogFileFilter s_discFilter[] = {{N_("Disc image (.cue, .bin, .iso, .chd)"), "cue;bin;iso;chd"}};
static SDL_DialogFileFilter s_exportDiscFilter[] = {
    {N_("Disc image (.iso, .bin, .cue, .chd)"), "iso;bin;cue;chd"}};

static const SDL_DialogFileFilter* translated(SDL_DialogFileFilter* filter, const char* name)
{
    filter->name = _(name);
    return filter;
}

void Launcher_PickFolder(LauncherState& state)
{
    pickFolder(state, 0, state.options.gameDir[0] ? state.options.gameDir : nullptr);
}

void Launcher_PickDiscImage(LauncherState& state)
{
    pickFile(state, 1, translated(s_discFilter, N_("Disc image (.cue, .bin, .iso, .chd)")));
}

void Launcher_PickOutputDir(LauncherState& state)
{
    pickFolder(state, 2, orNull(state.installDir));
}

void Launcher_PickExportFolder(LauncherState& state)
{
    pickFolder(state, 3, orNull(state.exportSource));
}

void Launcher_PickExportIso(LauncherState& state)
{
    pickFile(state, 4, translated(s_exportDiscFilter, N_("Disc image (.iso, .bin, .cue, .chd)")));
}

void Launcher_PickExportOutput(LauncherState& state)
{
    pickFolder(state, 5, orNull(state.exportOutput));
}
