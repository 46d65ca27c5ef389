#include "launcher/widgets.h"

#include "launcher/look.h"
#include "launcher/screen_shared.h"
#include "launcher/dialog_end.h"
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

// The callback's pointer carries the dialog's code and, above it, the serial
// of its opening: an answer that comes after its dialog was given up on must
// not close the one opened since.
constexpr int kSerialShift = 8;
constexpr intptr_t kCodeMask = (1 << kSerialShift) - 1;

void SDLCALL Launcher_OnPathPicked(void* userdata, const char* const* filelist, int)
{
    const intptr_t tag = (intptr_t)userdata;
    // A cancel comes as no list, an empty list or (zenity) one empty name.
    const char* path = filelist ? filelist[0] : nullptr;
    if (!DialogEnd_Post((unsigned)(tag >> kSerialShift), (int)(tag & kCodeMask), path)) return;
    if (!filelist) SDL_Log("TansyLauncher: file dialog: %s", SDL_GetError());
    // Only wakes the frame loop, which finds the answer however this fares.
    SDL_Event event;
    SDL_zero(event);
    event.type = Launcher_PathPickedEvent();
    SDL_PushEvent(&event);
}

static const char* orNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

// Marks the dialog open and gives the pointer its answer is to carry; false
// when a test stands in for the native dialog.
static bool openDialog(LauncherState& state, int code, void** userdata)
{
    state.pickerOpen = true;
    DialogGate_NoteOpener();
    const LauncherDialogStandIn standIn = Launcher_DialogStandIn();
    const unsigned serial = DialogEnd_Opened(standIn == nullptr);
    *userdata = (void*)(((intptr_t)serial << kSerialShift) | code);
    if (standIn)
    {
        standIn(code, *userdata);
        return false;
    }
    return true;
}

static void pickFolder(LauncherState& state, int code, const char* start)
{
    void* userdata = nullptr;
    if (openDialog(state, code, &userdata))
        SDL_ShowOpenFolderDialog(Launcher_OnPathPicked, userdata, state.window, start, false);
}

static void pickFile(LauncherState& state, int code, const SDL_DialogFileFilter* filter)
{
    void* userdata = nullptr;
    if (openDialog(state, code, &userdata))
        SDL_ShowOpenFileDialog(Launcher_OnPathPicked, userdata, state.window, filter, 1, nullptr, false);
}

// The filter's name is looked up when a dialog opens; SDL keeps the array
// only until the dialog has shown it, so it stays put. The export takes an
// archive's one disc image as the install does.
static const char* const kDiscFilterName =
    N_("Disc image (.cue, .bin, .iso, .chd, .ccd, .img, .mds, .mdf, .zip, .7z)");
static SDL_DialogFileFilter s_discFilter[] = {{kDiscFilterName, "cue;bin;iso;chd;ccd;img;mds;mdf;zip;7z"}};

const SDL_DialogFileFilter* Launcher_FileFilter(int code)
{
    if (code != 1 && code != 4) return nullptr;
    s_discFilter[0].name = _(kDiscFilterName);
    return s_discFilter;
}

void Launcher_PickFolder(LauncherState& state)
{
    pickFolder(state, 0, state.options.gameDir[0] ? state.options.gameDir : nullptr);
}

void Launcher_PickDiscImage(LauncherState& state)
{
    pickFile(state, 1, Launcher_FileFilter(1));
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
    pickFile(state, 4, Launcher_FileFilter(4));
}

void Launcher_PickExportOutput(LauncherState& state)
{
    pickFolder(state, 5, orNull(state.exportOutput));
}
