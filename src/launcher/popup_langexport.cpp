// The language export popup. The export itself runs on a worker thread so the
// window keeps drawing; while it runs every control that could change what the
// worker reads (the source, the language list) is disabled, and the popup
// cannot be closed. There is no cancel: leaving the launcher waits for it.
#include "launcher/popup_langexport.h"
#include "launcher/i18n.h"

#include "langexport/langexport.h"
#include "launcher/screens.h"
#include "launcher/source_check.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstring>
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
    char packName[128] = "";
    bool includeVoices = true;
    bool includeTextures = true;
    std::string message;
    bool messageIsError = false;
    std::thread worker;
    std::atomic<bool> busy{false};
    // Written by the worker, read by the UI thread only after the join.
    bool ok = false;
    char error[1024] = "";
    std::string writtenTo;
};

ExportPage s_page;

void SetPackName(const std::string& name)
{
    size_t n = std::min(name.size(), sizeof s_page.packName - 1);
    std::memcpy(s_page.packName, name.data(), n);
    s_page.packName[n] = '\0';
}

void Page_Open(const std::string& path)
{
    s_page.source = path;
    s_page.languages.clear();
    s_page.languageIndex = 0;
    s_page.message.clear();
    char error[1024] = "";
    s_page.sourceOk = Export_OpenSource(path.c_str(), error, sizeof error);
    s_page.sourceError = s_page.sourceOk ? std::string() : std::string(error);
    if (!s_page.sourceOk) return;
    for (int i = 0; i < Export_Count(); ++i) s_page.languages.push_back(Export_NameUtf8(i));
    SetPackName(s_page.languages.empty() ? std::string() : s_page.languages[0]);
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
    if (s_page.source.empty() && !s_page.busy.load()) Page_Open(gameDir);
    ImGui::OpenPopup(_("Language Export"));
}

void PopupLangExport_Draw(LauncherState& state)
{
    // A finished export is collected whether or not the popup is open.
    if (!s_page.busy.load() && s_page.worker.joinable())
    {
        s_page.worker.join();
        if (s_page.ok)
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
        Page_Open(state.exportSource);
    }

    const bool running = s_page.busy.load();
    if (!Popup_Begin(_("Language Export"), !running)) return;

    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::TextDisabled("%s", _("Game's files"));
    ImGui::TextUnformatted(
        Launcher_FitLeft(s_page.source.empty() ? _("(none chosen)") : s_page.source.c_str(), width).c_str());
    if (!s_page.sourceOk && !s_page.sourceError.empty())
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
    ImGui::InputText("##packname", s_page.packName, sizeof s_page.packName);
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

    ImGui::Spacing();
    if (ImGui::Button(running ? _("Exporting...") : _("Export"), ImVec2(-1, 0)))
    {
        if (s_page.packName[0] == '\0')
        {
            s_page.message = _("Give the pack a name.");
            s_page.messageIsError = true;
        }
        else if (!Export_PackNameOk(s_page.packName))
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
            std::string packDir = state.exportOutput + "/" + s_page.packName;
            s_page.worker = std::thread(Page_Run, s_page.languageIndex, packDir, std::string(s_page.packName),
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

void PopupLangExport_Shutdown()
{
    if (s_page.worker.joinable()) s_page.worker.join();
}
