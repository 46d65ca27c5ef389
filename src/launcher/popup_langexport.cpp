// The language export popup. The export itself runs on a worker thread so the
// window keeps drawing; while it runs every control that could change what the
// worker reads (the source, the language list) is disabled, and the popup
// cannot be closed. Leaving the launcher cancels it: what it made is taken
// back before the launcher goes.
#include "launcher/popup_langexport.h"
#include "launcher/i18n.h"

#include "extract/archive_source.h"
#include "langexport/langexport.h"
#include "launcher/export_checks.h"
#include "launcher/screen_shared.h"
#include "launcher/widgets.h"
#include "launcher/source_check.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct ExportPage
{
    std::string source;
    bool sourceOk = false;
    std::string sourceError;
    std::vector<std::string> languages;
    int languageIndex = 0;
    std::string packName; // as typed, never cut: a name too long is refused
    bool includeVoices = true;
    bool includeTextures = true;
    std::string message;
    bool messageIsError = false;
    std::thread worker;
    std::atomic<bool> busy{false};
    // The worker takes an archive's disc image out rather than exporting.
    bool opening = false;
    // Written by the worker, read by the UI thread only after the join.
    bool ok = false;
    char error[1024] = "";
    std::string writtenTo;
};

ExportPage s_page;

void SetPackName(const std::string& name)
{
    s_page.packName = name;
}

// The text field grows its string, so a long name arrives whole to be
// refused rather than silently cut.
int GrowPackName(ImGuiInputTextCallbackData* data)
{
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize)
    {
        s_page.packName.resize((size_t)data->BufTextLen);
        data->Buf = s_page.packName.data();
    }
    return 0;
}

bool InputPackName(const char* label)
{
    return ImGui::InputText(label, s_page.packName.data(), s_page.packName.capacity() + 1,
                            ImGuiInputTextFlags_CallbackResize, GrowPackName);
}

// The opened source's languages, or why it could not be opened.
void Page_Opened(bool ok, const char* error)
{
    s_page.sourceOk = ok;
    s_page.sourceError = ok ? std::string() : std::string(error);
    if (!ok) return;
    for (int i = 0; i < Export_Count(); ++i) s_page.languages.push_back(Export_NameUtf8(i));
    SetPackName(s_page.languages.empty() ? std::string() : s_page.languages[0]);
}

void Page_TakeOut(std::string path, std::string scratchNear)
{
    s_page.ok = Export_OpenSource(path.c_str(), s_page.error, sizeof s_page.error,
                                  scratchNear.empty() ? nullptr : scratchNear.c_str());
    s_page.busy.exchange(false);
}

void Page_Open(const LauncherState& state, const std::string& path)
{
    s_page.source = path;
    s_page.languages.clear();
    s_page.languageIndex = 0;
    s_page.message.clear();
    s_page.sourceOk = false;
    s_page.sourceError.clear();
    std::error_code ec;
    if (Archive_IsArchiveName(path) && std::filesystem::is_regular_file(path, ec))
    {
        // Taking the image out of an archive takes as long as unpacking it:
        // a worker does it while the window goes on drawing. The scratch
        // folder goes beside the folder the packs go to, or under $TMPDIR
        // while that is not a usable one.
        std::string near;
        if (!ExportChecks_OutputProblem(state.exportOutput)) near = state.exportOutput;
        s_page.opening = true;
        s_page.busy.store(true);
        s_page.worker = std::thread(Page_TakeOut, path, near);
        return;
    }
    char error[1024] = "";
    Page_Opened(Export_OpenSource(path.c_str(), error, sizeof error), error);
}

void Page_Run(int languageIndex, std::string packDir, std::string packName, bool includeVoices,
              bool includeTextures)
{
    s_page.ok = Export_Language(languageIndex, packDir.c_str(), packName.c_str(), includeVoices,
                                includeTextures, s_page.error, sizeof s_page.error);
    s_page.writtenTo = packDir;
    s_page.busy.exchange(false);
}

} // namespace

void PopupLangExport_Open(LauncherState& state)
{
    std::string gameDir =
        state.options.gameDir[0] ? std::string(state.options.gameDir) : Launcher_DefaultGameDir();
    while (gameDir.size() > 1 && (gameDir.back() == '/' || gameDir.back() == '\\')) gameDir.pop_back();
    if (state.exportOutput.empty()) state.exportOutput = gameDir + "/Languages";
    if (s_page.source.empty() && !s_page.busy.load()) Page_Open(state, gameDir);
    ImGui::OpenPopup(_("Language Export"));
}

void PopupLangExport_Draw(LauncherState& state)
{
    // A finished export is collected whether or not the popup is open.
    if (!s_page.busy.load() && s_page.worker.joinable())
    {
        s_page.worker.join();
        if (s_page.opening)
        {
            s_page.opening = false;
            Page_Opened(s_page.ok, s_page.error);
        }
        else if (s_page.ok)
        {
            char line[1200];
            SDL_snprintf(line, sizeof line, _("Written to %s"), s_page.writtenTo.c_str());
            s_page.message = line;
        }
        else
            s_page.message = s_page.error;
        s_page.messageIsError = !s_page.ok;
    }
    // A source picked while an export ran waits until it has ended.
    if (state.exportSourceChanged && !s_page.busy.load())
    {
        state.exportSourceChanged = false;
        Page_Open(state, state.exportSource);
    }

    const bool running = s_page.busy.load();
    if (!Popup_Begin(_("Language Export"), !running)) return;

    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::TextDisabled("%s", _("Game's files"));
    ImGui::TextUnformatted(
        Launcher_FitLeft(s_page.source.empty() ? _("(none chosen)") : s_page.source.c_str(), width).c_str());
    if (s_page.opening)
        ImGui::TextUnformatted(_("Taking the disc image out of the archive..."));
    else if (!s_page.sourceOk && !s_page.sourceError.empty())
    {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f), "%s", s_page.sourceError.c_str());
        ImGui::PopTextWrapPos();
    }

    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 half((width - spacing) * 0.5f, 0);
    ImGui::BeginDisabled(running || state.pickerOpen);
    if (ImGui::Button(_("Select Game Folder"), half)) Launcher_PickExportFolder(state);
    ImGui::SameLine();
    if (ImGui::Button(_("Select Game ISO"), half)) Launcher_PickExportIso(state);
    ImGui::EndDisabled();

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();

    ImGui::BeginDisabled(!s_page.sourceOk || running);
    const char* const labels[] = {_("Language"), _("Pack name"), _("Include voices"), _("Include textures")};
    float widest = 0;
    for (const char* label : labels) widest = std::max(widest, ImGui::CalcTextSize(label).x);
    const float column = ImGui::GetCursorPosX() + widest + 2 * spacing;

    Popup_Label(labels[0], column);
    const char* preview = s_page.languages.empty() ? "" : s_page.languages[s_page.languageIndex].c_str();
    if (ImGui::BeginCombo("##language", preview))
    {
        for (int i = 0; i < int(s_page.languages.size()); ++i)
        {
            bool selected = i == s_page.languageIndex;
            if (ImGui::Selectable(s_page.languages[i].c_str(), selected))
            {
                s_page.languageIndex = i;
                SetPackName(s_page.languages[i]);
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    Popup_Label(labels[1], column);
    InputPackName("##packname");
    Popup_Label(labels[2], column);
    ImGui::Checkbox("##voices", &s_page.includeVoices);
    Popup_Label(labels[3], column);
    ImGui::Checkbox("##textures", &s_page.includeTextures);

    ImGui::Spacing();
    ImGui::TextDisabled("%s", _("Export to..."));
    ImGui::TextUnformatted(Launcher_FitLeft(state.exportOutput.c_str(), width).c_str());
    ImGui::BeginDisabled(state.pickerOpen);
    if (ImGui::Button(_("Choose..."), ImVec2(-1, 0))) Launcher_PickExportOutput(state);
    ImGui::EndDisabled();

    // Never into an empty, relative or missing folder (a cancelled dialog
    // once left an empty one, and the pack went to the root folder).
    const char* outputProblem = ExportChecks_OutputProblem(state.exportOutput);
    if (outputProblem)
    {
        // Wrapped: in some languages the reason is longer than the popup.
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.75f, 0.3f, 1.0f));
        ImGui::TextWrapped("%s", outputProblem);
        ImGui::PopStyleColor();
    }

    ImGui::Spacing();
    ImGui::BeginDisabled(outputProblem != nullptr);
    const bool exportPressed =
        ImGui::Button(running && !s_page.opening ? _("Exporting...") : _("Export"), ImVec2(-1, 0));
    ImGui::EndDisabled();
    const char* nameProblem = nullptr;
    const std::string packName = ExportChecks_PackName(s_page.packName, &nameProblem);
    if (exportPressed)
    {
        if (nameProblem)
        {
            s_page.message = nameProblem;
            s_page.messageIsError = true;
        }
        else if (!Export_PackNameOk(packName.c_str()))
        {
            // The name becomes a folder inside the chosen one: it must not
            // lead out of it nor make folders below it.
            s_page.message =
                _("The pack name must be one folder name: not \".\" or \"..\", and without \"/\" or \"\\\".");
            s_page.messageIsError = true;
        }
        else
        {
            s_page.message.clear();
            s_page.busy.store(true);
            Export_AllowRun();
            std::string packDir = state.exportOutput + "/" + packName;
            s_page.worker = std::thread(Page_Run, s_page.languageIndex, packDir, packName,
                                        s_page.includeVoices, s_page.includeTextures);
        }
    }
    ImGui::EndDisabled();

    if (!s_page.message.empty())
    {
        ImGui::Spacing();
        ImGui::PushTextWrapPos(0);
        if (s_page.messageIsError)
            ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.45f, 1.0f), "%s", s_page.message.c_str());
        else
            ImGui::TextUnformatted(s_page.message.c_str());
        ImGui::PopTextWrapPos();
    }
    Popup_End(!running);
}

bool PopupLangExport_Busy()
{
    return s_page.busy.load();
}

const char* PopupLangExport_Message(bool* isError)
{
    if (isError) *isError = s_page.messageIsError;
    return s_page.message.c_str();
}

void PopupLangExport_Cancel()
{
    Export_Cancel();
}

void PopupLangExport_Shutdown()
{
    if (!s_page.worker.joinable()) return;
    Export_Cancel();
    s_page.worker.join();
}
