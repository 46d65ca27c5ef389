/*
 * Draws the main screen's four settings popups: installation, video, credits and advanced. Each
 * Open call only asks ImGui to open a popup by its translated title, and the matching Draw call,
 * run every frame, shows it through Popup_Begin with that same title and writes the player's
 * choices straight into LauncherState. The installation popup passes false to Popup_Begin and
 * Popup_End while an extraction runs, and it disables the controls that would change that
 * extraction. The scene table gives the advanced popup its choices; its labels are translated only
 * when drawn.
 */
#include "launcher/popups.h"
#include "launcher/i18n.h"

#include "launcher/drive_picker.h"
#include "launcher/extract_view.h"
#include "launcher/screen_shared.h"
#include "launcher/widgets.h"
#include "launcher/save_store.h"
#include "launcher/source_check.h"
#include "resources/resources.h"

#include <imgui.h>

#include <algorithm>
#include <initializer_list>
#include <string>

// The labels are looked up where they are shown.
const Scene s_scenes[] = {
    {-1, N_("Title screen")},       {-2, N_("Intro")},
    {-3, N_("Hub (level select)")}, {0, N_("Level 0 (Lvl-00)")},
    {1, N_("Level 1 (Lvl-01)")},    {2, N_("Level 2 (Lvl-02)")},
    {3, N_("Level 3 (Lvl-03)")},    {4, N_("Level 4 (Lvl-04)")},
    {5, N_("Bonus 1 (Lvl-05)")},    {6, N_("Level 5 (Lvl-06)")},
    {7, N_("Level 6 (Lvl-07)")},    {8, N_("Level 7 (Lvl-08)")},
    {9, N_("Level 8 (Lvl-09)")},    {10, N_("Bonus 2 (Lvl-10)")},
    {11, N_("Level 9 (Lvl-11)")},   {12, N_("Level 10 (Lvl-12)")},
    {13, N_("Level 11 (Lvl-13)")},  {14, N_("Level 12 (Lvl-14)")},
    {15, N_("Level 13 (Lvl-15)")},  {16, N_("Level 14 (Lvl-16)")},
    {17, N_("Planet X (Lvl-17)")},
};
// Counted from the array itself, so a row added to s_scenes is counted without another change.
const int kSceneCount = (int)(sizeof s_scenes / sizeof s_scenes[0]);

// The labels' column is at least this wide, and wider when a language's
// longest label needs it, so that no label runs under its control.
static const float kLabelColumn = 110;

// Widest translated label plus the cursor's x and two item spacings, never under kLabelColumn.
// With x 8, spacing 8 and a widest label of 70, that is 8+70+16 = 94, so 110 is used; a 120-wide
// label gives 144.
static float labelColumn(std::initializer_list<const char*> labels)
{
    float widest = 0;
    for (const char* label : labels) widest = SDL_max(widest, ImGui::CalcTextSize(label).x);
    return SDL_max(kLabelColumn, ImGui::GetCursorPosX() + widest + 2 * ImGui::GetStyle().ItemSpacing.x);
}

// ImGui finds a popup by its label, so this title must be exactly the one PopupInstall_Draw passes
// to Popup_Begin, in the same language.
void PopupInstall_Open()
{
    ImGui::OpenPopup(_("Installation Settings"));
}

void PopupVideo_Open()
{
    ImGui::OpenPopup(_("Video Settings"));
}

void PopupCredits_Open()
{
    ImGui::OpenPopup(_("Credits"));
}

void PopupAdvanced_Open()
{
    ImGui::OpenPopup(_("Advanced"));
}

void PopupVideo_Draw(LauncherState& state)
{
    if (!Popup_Begin(_("Video Settings"), true)) return;
    const float column = labelColumn({_("Renderer"), _("Resolution"), _("Full screen")});

    Popup_Label(_("Renderer"), column);
    if (state.renderers.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", _("none can run here"));
    else
    {
        int count = (int)state.renderers.size();
        // An index left over from another renderer list is reset to the first entry before it is
        // read, so the preview never reads past the end.
        if (state.rendererIndex < 0 || state.rendererIndex >= count) state.rendererIndex = 0;
        if (ImGui::BeginCombo("##renderer", state.renderers[state.rendererIndex]->label))
        {
            for (int i = 0; i < count; ++i)
                if (ImGui::Selectable(state.renderers[i]->label, i == state.rendererIndex))
                    state.rendererIndex = i;
            ImGui::EndCombo();
        }
    }

    Popup_Label(_("Resolution"), column);
    char preview[32] = "";
    int count = (int)state.resolutions.size();
    // An out-of-range resolution index is not reset here: the preview just stays empty until the
    // player picks one.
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
            // Two resolutions can print the same text, and ImGui would then give both Selectables
            // one ID; the index keeps them apart.
            ImGui::PushID(i);
            if (ImGui::Selectable(item, i == state.resolutionIndex)) state.resolutionIndex = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    Popup_Label(_("Full screen"), column);
    ImGui::Checkbox("##fullscreen", &state.fullscreen);
    Popup_End(true);
}

void PopupCredits_Draw()
{
    if (!Popup_Begin(_("Credits"), true)) return;
    // A paragraph a line, each in the player's language (po/update takes
    // them into the catalogues' template); drawn as one block, as written.
    const std::string written(g_gzwCreditsTxt, g_gzwCreditsTxtSize);
    std::string shown;
    // Splits the credits at each '\n' and translates each line on its own. For "A\n\nB" the lines
    // are "A", "" and "B", and both newlines are put back, so the layout is kept.
    for (size_t start = 0; start < written.size();)
    {
        size_t end = std::min(written.find('\n', start), written.size());
        std::string line = written.substr(start, end - start);
        // A blank or whitespace-only line is copied as it stands and is never looked up in the
        // catalogue.
        shown += line.find_first_not_of(" \t\r") == std::string::npos ? line : std::string(_(line.c_str()));
        if (end < written.size()) shown += '\n';
        start = end + 1;
    }
    // A longer language's credits grow the box rather than scroll, as far
    // as the window leaves room.
    const float width = ImGui::GetContentRegionAvail().x;
    const float scrollbar = ImGui::GetStyle().ScrollbarSize;
    // The wrapped text's height, measured at the width left after a scrollbar, plus 4. It is
    // clamped to 260..420, so a text needing 500 gets a 420-high box that scrolls.
    const float needed = ImGui::CalcTextSize(shown.c_str(), nullptr, false, width - scrollbar).y + 4;
    ImGui::BeginChild("credits", ImVec2(width, SDL_clamp(needed, 260.0f, 420.0f)));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    Popup_End(true);
}

void PopupAdvanced_Draw(LauncherState& state)
{
    if (!Popup_Begin(_("Advanced"), true)) return;
    Popup_Label(_("Skip to"), labelColumn({_("Skip to")}));
    // Reset before it is used as an index. With no scene table (scenes null) the preview is empty
    // and the list has sceneCount rows to draw.
    if (state.sceneIndex < 0 || state.sceneIndex >= state.sceneCount) state.sceneIndex = 0;
    const char* preview = state.scenes ? _(state.scenes[state.sceneIndex].label) : "";
    if (ImGui::BeginCombo("##scene", preview))
    {
        for (int i = 0; i < state.sceneCount; ++i)
            if (ImGui::Selectable(_(state.scenes[i].label), i == state.sceneIndex)) state.sceneIndex = i;
        ImGui::EndCombo();
    }
    Popup_End(true);
}

void PopupInstall_Draw(LauncherState& state)
{
    const bool running = Extract_Running();
    if (!Popup_Begin(_("Installation Settings"), !running)) return;
    // A problem line can outgrow the popup in a longer language.
    ImGui::PushTextWrapPos(0.0f);
    const ImVec4 problem(1.0f, 0.75f, 0.3f, 1.0f);

    Launcher_Warning(_("PSX disc support is highly experimental and not fully tested."));
    ImGui::Spacing();
    // An empty gameDir stands for the default folder, the same one the language export popup
    // starts from.
    std::string folder = state.options.gameDir[0] ? state.options.gameDir : Launcher_DefaultGameDir();
    ImGui::TextDisabled("%s", _("Game folder"));
    ImGui::TextUnformatted(Launcher_FitLeft(folder.c_str(), ImGui::GetContentRegionAvail().x).c_str());
    if (!state.haveGameData)
        ImGui::TextColored(
            problem, "%s",
            _(state.gameDirProblem ? state.gameDirProblem : Launcher_SourceProblem(GameSourceKind::Folder)));

    ImGui::Spacing();
    // Width of each of two buttons that share one row with one spacing between them.
    float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    ImGui::BeginDisabled(state.pickerOpen || running);
    DrivePicker_SourceButtons(state);
    ImGui::EndDisabled();
    DrivePicker_Popup(state);

    // An image or a drive to install from, or a folder just refused as the
    // game's (the game folder's own line tells about that one).
    if (state.sourceKind != GameSourceKind::Folder ||
        (!state.sourceProblem.empty() && state.sourcePath != folder))
    {
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::TextDisabled("%s", _(Launcher_SourceKindName(state.sourceKind)));
        const std::string shown = DrivePicker_Follow(state);
        ImGui::TextUnformatted(Launcher_FitLeft(shown.c_str(), ImGui::GetContentRegionAvail().x).c_str());
        if (!state.sourceOk)
            ImGui::TextColored(problem, "%s",
                               !state.sourceProblem.empty() ? _(state.sourceProblem.c_str())
                               : state.sourceKind == GameSourceKind::Drive
                                   ? _(Launcher_SourceProblem(state.sourceKind))
                                   : _("Not a usable disc image"));
        DrivePicker_ArchiveImages(state);
        // Only an archive names an image inside it, so two images from one archive count as
        // different sources to Extract_StartedFor.
        const std::string entry = state.sourceKind == GameSourceKind::Archive ? state.archiveImage : "";
        // Once an extraction has started for this very source, its progress view takes the place
        // of the folder choice and the Install button.
        if (state.sourceOk && Extract_StartedFor(state.sourcePath, entry))
            Extract_Draw(state);
        else if (state.sourceOk)
        {
            // The same choice as the wizard's install folder page.
            ImGui::TextDisabled("%s", _("Installs to"));
            ImGui::TextUnformatted(
                Launcher_FitLeft(state.installDir.c_str(), ImGui::GetContentRegionAvail().x).c_str());
            if (state.sourceKind == GameSourceKind::Drive) DrivePicker_KeepImage(state);
            ImGui::Spacing();
            ImGui::BeginDisabled(state.pickerOpen);
            if (ImGui::Button(_("Change..."), ImVec2(half, 0))) Launcher_PickOutputDir(state);
            ImGui::SameLine();
            // Nested inside the picker's disabled block: Install also stays off while no install
            // folder has been chosen.
            ImGui::BeginDisabled(state.installDir.empty());
            if (ImGui::Button(_("Install"), ImVec2(half, 0))) Extract_Start(state);
            ImGui::EndDisabled();
            ImGui::EndDisabled();
        }
    }

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::BeginDisabled(running);
    // Opened from inside the installation popup, so the confirmation stacks on top of it and is
    // found by the same title in the Popup_Begin call below.
    if (ImGui::Button(_("Reset save files..."), ImVec2(-FLT_MIN, 0))) ImGui::OpenPopup(_("Reset save files"));
    ImGui::EndDisabled();

    if (Popup_Begin(_("Reset save files"), true))
    {
        ImGui::TextWrapped(
            "%s",
            _("Delete the saved games and the game's settings (controls, volumes)? This cannot be undone."));
        ImGui::Spacing();
        float w = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
        if (ImGui::Button(_("Cancel"), ImVec2(w, 0))) ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        // The saves are reset before the popup closes. Cancel closes it without touching anything.
        if (ImGui::Button(_("Delete"), ImVec2(w, 0)))
        {
            Launcher_ResetSaveFiles(state);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Ends the wrap position pushed after Popup_Begin succeeded. The early return above happens
    // before that push, so nothing is left pushed.
    ImGui::PopTextWrapPos();
    Popup_End(!running);
}
