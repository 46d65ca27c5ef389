#include "launcher/popups.h"

#include "launcher/extract_view.h"
#include "launcher/screen_shared.h"
#include "launcher/widgets.h"
#include "launcher/save_store.h"
#include "launcher/source_check.h"
#include "resources/resources.h"

#include <imgui.h>

const Scene s_scenes[] = {
    {-1, "Title screen"},       {-2, "Intro"},
    {-3, "Hub (level select)"}, {0, "Level 0 (Lvl-00)"},
    {1, "Level 1 (Lvl-01)"},    {2, "Level 2 (Lvl-02)"},
    {3, "Level 3 (Lvl-03)"},    {4, "Level 4 (Lvl-04)"},
    {5, "Bonus 1 (Lvl-05)"},    {6, "Level 5 (Lvl-06)"},
    {7, "Level 6 (Lvl-07)"},    {8, "Level 7 (Lvl-08)"},
    {9, "Level 8 (Lvl-09)"},    {10, "Bonus 2 (Lvl-10)"},
    {11, "Level 9 (Lvl-11)"},   {12, "Level 10 (Lvl-12)"},
    {13, "Level 11 (Lvl-13)"},  {14, "Level 12 (Lvl-14)"},
    {15, "Level 13 (Lvl-15)"},  {16, "Level 14 (Lvl-16)"},
    {17, "Planet X (Lvl-17)"},
};
const int kSceneCount = (int)(sizeof s_scenes / sizeof s_scenes[0]);

static const float kLabelColumn = 110;

void PopupInstall_Open()
{
    ImGui::OpenPopup("Installation Settings");
}

void PopupVideo_Open()
{
    ImGui::OpenPopup("Video Settings");
}

void PopupCredits_Open()
{
    ImGui::OpenPopup("Credits");
}

void PopupAdvanced_Open()
{
    ImGui::OpenPopup("Advanced");
}

void PopupVideo_Draw(LauncherState& state)
{
    if (!Popup_Begin("Video Settings", true)) return;

    Popup_Label("Renderer", kLabelColumn);
    if (state.renderers.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "none can run here");
    else
    {
        int count = (int)state.renderers.size();
        if (state.rendererIndex < 0 || state.rendererIndex >= count) state.rendererIndex = 0;
        if (ImGui::BeginCombo("##renderer", state.renderers[state.rendererIndex]->label))
        {
            for (int i = 0; i < count; ++i)
                if (ImGui::Selectable(state.renderers[i]->label, i == state.rendererIndex))
                    state.rendererIndex = i;
            ImGui::EndCombo();
        }
    }

    Popup_Label("Resolution", kLabelColumn);
    char preview[32] = "";
    int count = (int)state.resolutions.size();
    if (state.resolutionIndex >= 0 && state.resolutionIndex < count)
        SDL_snprintf(preview, sizeof preview, "%d x %d", state.resolutions[state.resolutionIndex].width,
                     state.resolutions[state.resolutionIndex].height);
    if (ImGui::BeginCombo("##resolution", preview))
    {
        for (int i = 0; i < count; ++i)
        {
            char item[32];
            SDL_snprintf(item, sizeof item, "%d x %d", state.resolutions[i].width,
                         state.resolutions[i].height);
            ImGui::PushID(i);
            if (ImGui::Selectable(item, i == state.resolutionIndex)) state.resolutionIndex = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    Popup_Label("Full screen", kLabelColumn);
    ImGui::Checkbox("##fullscreen", &state.fullscreen);
    Popup_End(true);
}

void PopupCredits_Draw()
{
    if (!Popup_Begin("Credits", true)) return;
    ImGui::BeginChild("credits", ImVec2(ImGui::GetContentRegionAvail().x, 260));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(g_gzwCreditsTxt, g_gzwCreditsTxt + g_gzwCreditsTxtSize);
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    Popup_End(true);
}

void PopupAdvanced_Draw(LauncherState& state)
{
    if (!Popup_Begin("Advanced", true)) return;
    Popup_Label("Skip to", kLabelColumn);
    if (state.sceneIndex < 0 || state.sceneIndex >= state.sceneCount) state.sceneIndex = 0;
    const char* preview = state.scenes ? state.scenes[state.sceneIndex].label : "";
    if (ImGui::BeginCombo("##scene", preview))
    {
        for (int i = 0; i < state.sceneCount; ++i)
            if (ImGui::Selectable(state.scenes[i].label, i == state.sceneIndex)) state.sceneIndex = i;
        ImGui::EndCombo();
    }
    Popup_End(true);
}

void PopupInstall_Draw(LauncherState& state)
{
    const bool running = Extract_Running();
    if (!Popup_Begin("Installation Settings", !running)) return;
    const ImVec4 problem(1.0f, 0.75f, 0.3f, 1.0f);

    Launcher_Warning("PSX disc support is highly experimental and not fully tested.");
    ImGui::Spacing();
    std::string folder = state.options.gameDir[0] ? state.options.gameDir : Launcher_DefaultGameDir();
    ImGui::TextDisabled("Game folder");
    ImGui::TextUnformatted(Launcher_FitLeft(folder.c_str(), ImGui::GetContentRegionAvail().x).c_str());
    if (!state.haveGameData) ImGui::TextColored(problem, "No Levels folder here: not the game's data?");

    ImGui::Spacing();
    float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    ImGui::BeginDisabled(state.pickerOpen || running);
    if (ImGui::Button("Folder...", ImVec2(half, 0))) Launcher_PickFolder(state);
    ImGui::SameLine();
    if (ImGui::Button("Disc image...", ImVec2(half, 0))) Launcher_PickDiscImage(state);
    ImGui::EndDisabled();

    if (state.sourceKind != GameSourceKind::Folder)
    {
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::TextDisabled("%s", Launcher_SourceKindName(state.sourceKind));
        ImGui::TextUnformatted(
            Launcher_FitLeft(state.sourcePath.c_str(), ImGui::GetContentRegionAvail().x).c_str());
        if (!state.sourceOk)
            ImGui::TextColored(problem, "Not a usable disc image");
        else if (Extract_StartedFor(state.sourcePath))
            Extract_Draw(state);
        else
        {
            // The same choice as the wizard's install folder page.
            ImGui::TextDisabled("Installs to");
            ImGui::TextUnformatted(
                Launcher_FitLeft(state.installDir.c_str(), ImGui::GetContentRegionAvail().x).c_str());
            ImGui::Spacing();
            ImGui::BeginDisabled(state.pickerOpen);
            if (ImGui::Button("Change...", ImVec2(half, 0))) Launcher_PickOutputDir(state);
            ImGui::SameLine();
            ImGui::BeginDisabled(state.installDir.empty());
            if (ImGui::Button("Install", ImVec2(half, 0))) Extract_Start(state);
            ImGui::EndDisabled();
            ImGui::EndDisabled();
        }
    }

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::BeginDisabled(running);
    if (ImGui::Button("Reset save files...", ImVec2(-FLT_MIN, 0))) ImGui::OpenPopup("Reset save files");
    ImGui::EndDisabled();

    if (Popup_Begin("Reset save files", true))
    {
        ImGui::TextWrapped(
            "Delete the saved games and the game's settings (controls, volumes)? This cannot be undone.");
        ImGui::Spacing();
        float w = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
        if (ImGui::Button("Cancel", ImVec2(w, 0))) ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        if (ImGui::Button("Delete", ImVec2(w, 0)))
        {
            Launcher_ResetSaveFiles(state);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    Popup_End(!running);
}
