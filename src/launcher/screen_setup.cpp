/*
 * Draws the five-page first-run setup and moves between its pages: welcome, game data, install
 * folder, extraction, and a summary. ScreenSetup_Draw draws the page in state.setupPage inside a
 * child window under the banner, then Back (or Quit) and Next (or Finish). Whether Next is enabled
 * follows each page's readiness fields in LauncherState. A folder source goes 0, 1, 4 and skips
 * the install and extraction pages, while an image or drive source takes every page. Finish saves
 * the options and sets state.mainScreen to 1.
 */
#include "launcher/screen_setup.h"
#include "launcher/i18n.h"

#include "launcher/drive_picker.h"
#include "launcher/extract_view.h"
#include "launcher/highlight.h"
#include "launcher/screen_shared.h"
#include "launcher/widgets.h"
#include "launcher/source_check.h"

#include <imgui.h>

// Set when page 3 starts extraction and cleared only by Next on page 2. Going Back from page 4 to
// 3 therefore redraws the same extraction, while coming forward again from page 2 starts a new
// one.
static bool s_extractStarted;

// N_ only marks the titles for translation; they are translated with _() when drawn. kPageCount
// must equal this array's length.
static const char* const kPageTitles[] = {N_("Welcome"), N_("Game data"), N_("Install directory"),
                                          N_("Preparing the game"), N_("All set")};
static const int kPageCount = 5;
static const ImVec4 kProblemColour(1.0f, 0.75f, 0.3f, 1.0f);

static void drawGameDataPage(LauncherState& state)
{
    Launcher_Warning(_("PSX disc support is highly experimental and not fully tested."));
    ImGui::Spacing();
    // A problem of its own (a folder refused, a drive the system will not
    // open) is told at length, and says what to choose: it takes the place
    // of the line that says what to choose, the page has room for one.
    const std::string shown = DrivePicker_Follow(state);
    // When the source is unusable and a specific reason was stored, that reason replaces the
    // instruction line. The generic line for the source kind below is then left out, so at most
    // one problem line shows.
    const bool ownProblem = !state.sourceOk && !state.sourceProblem.empty();
    if (ownProblem)
        ImGui::TextColored(kProblemColour, "%s", _(state.sourceProblem.c_str()));
    else
        ImGui::TextUnformatted(_("Choose the folder/or file with the game's data."));
    ImGui::Spacing();
    // The kind and the path on one line.
    ImGui::TextDisabled("%s", _(Launcher_SourceKindName(state.sourceKind)));
    ImGui::SameLine();
    ImGui::TextUnformatted(Launcher_FitLeft(shown.c_str(), ImGui::GetContentRegionAvail().x).c_str());
    if (!state.sourceOk && !ownProblem)
        ImGui::TextColored(kProblemColour, "%s", _(Launcher_SourceProblem(state.sourceKind)));
    DrivePicker_ArchiveImages(state);
    ImGui::Spacing();
    // Only the buttons are disabled while the picker is open; its popup is still drawn after them.
    ImGui::BeginDisabled(state.pickerOpen);
    DrivePicker_SourceButtons(state);
    ImGui::EndDisabled();
    DrivePicker_Popup(state);
}

static void drawInstallDirPage(LauncherState& state)
{
    ImGui::TextWrapped(
        "%s",
        _("Choose where to install the game's files. By default they go beside the settings and saves."));
    ImGui::Spacing();
    ImGui::TextUnformatted(
        Launcher_FitLeft(state.installDir.c_str(), ImGui::GetContentRegionAvail().x).c_str());
    ImGui::Spacing();
    ImGui::BeginDisabled(state.pickerOpen);
    if (ImGui::Button(_("Change..."), ImVec2(-FLT_MIN, 0))) Launcher_PickOutputDir(state);
    ImGui::EndDisabled();
    // The option to keep a disc image is offered only for a drive source.
    if (state.sourceKind == GameSourceKind::Drive)
    {
        ImGui::Spacing();
        DrivePicker_KeepImage(state);
    }
}

static void drawAllSetPage(LauncherState& state)
{
    // options.gameDir when it is non-empty, otherwise the source path.
    const char* folder = state.options.gameDir[0] ? state.options.gameDir : state.sourcePath.c_str();
    ImGui::TextWrapped("%s", _("The game's files are in place."));
    ImGui::Spacing();
    ImGui::TextDisabled("%s", _("Game folder"));
    ImGui::TextUnformatted(Launcher_FitLeft(folder, ImGui::GetContentRegionAvail().x).c_str());
    // The count shows only when at least one file was written. Drive and image sources each have
    // their own wording, and a folder source shows no count. P_ picks singular or plural by
    // written.
    int written = Extract_FilesWritten();
    if (state.sourceKind == GameSourceKind::Drive && written > 0)
        ImGui::Text(
            P_("%s file was installed from the disc.", "%s files were installed from the disc.", written),
            I18n_Number(written).c_str());
    else if (state.sourceKind != GameSourceKind::Folder && written > 0)
        ImGui::Text(P_("%s file was installed from the disc image.",
                       "%s files were installed from the disc image.", written),
                    I18n_Number(written).c_str());
    ImGui::Spacing();
    ImGui::TextWrapped("%s", _("Press Finish to go to the main screen. Everything chosen here can be changed "
                               "later there, under Installation Settings."));
}

void ScreenSetup_Draw(LauncherState& state)
{
    ImVec2 display = ImGui::GetIO().DisplaySize;
    const float W = display.x, H = display.y;
    const float b = Launcher_DrawBanner(state);
    int& page = state.setupPage;
    // An out-of-range page, such as -1 or 7, restarts at the welcome page.
    if (page < 0 || page >= kPageCount) page = 0;
    // Taken before the page is drawn: a popup on the page (the list of
    // drives) that Escape closes in this frame has taken the Escape.
    const bool popupOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);

    ImGui::SetCursorPos(ImVec2(30, b + 24));
    // Flattened: the arrows and the d-pad move between the page's controls
    // and the buttons under it as if they were one window.
    ImGui::BeginChild("page", ImVec2(W - 60, H - 86 - (b + 24)), ImGuiChildFlags_NavFlattened);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushItemWidth(-FLT_MIN);
    ImGui::TextDisabled(_("Setup  %d / %d"), page + 1, kPageCount);
    ImGui::TextUnformatted(_(kPageTitles[page]));
    ImGui::Separator();
    ImGui::Spacing();
    switch (page)
    {
        case 0:
            ImGui::TextUnformatted(
                _("Welcome to Grazenwood: Quillmere\nTo play Quillmere, you will need to provide "
                  "your own files, either bin/cue, CD drive, or game folder"));
            break;
        case 1:
            drawGameDataPage(state);
            break;
        case 2:
            drawInstallDirPage(state);
            break;
        case 3:
            if (!s_extractStarted)
            {
                s_extractStarted = true;
                Extract_Start(state);
            }
            Extract_Draw(state);
            break;
        case 4:
            drawAllSetPage(state);
            break;
    }
    ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    ImGui::EndChild();

    const ImVec2 button(120, 40);
    // A drive source also counts as an image here; only a folder source skips pages.
    const bool image = state.sourceKind != GameSourceKind::Folder;
    ImGui::SetCursorPos(ImVec2(30, H - 70));
    if (page == 0)
    {
        if (ImGui::Button(_("Quit"), button)) state.quit = true;
    }
    else
    {
        // Back is disabled, and its keys ignored, while extraction runs.
        const bool canGoBack = !Extract_Running();
        ImGui::BeginDisabled(!canGoBack);
        bool back = ImGui::Button(_("Back"), button);
        ImGui::EndDisabled();
        // Escape or a controller's east button is Back too, unless a popup
        // (a confirmation) is open over the page.
        if (canGoBack && !popupOpen &&
            !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
            Launcher_BackPressed())
            back = true;
        // With an image, Back goes to the previous page. With a folder, page 1 goes to 0 and page
        // 4 goes to 1, skipping the pages it never visited.
        if (back) page = image ? page - 1 : (page == 1 ? 0 : 1);
    }

    // Welcome and the summary are always ready. Game data needs a usable source, the install page
    // needs a folder and a closed picker, and extraction needs filesReady.
    bool enabled = page == 0 || page == 4 || (page == 1 && state.sourceOk) ||
                   (page == 2 && !state.installDir.empty() && !state.pickerOpen) ||
                   (page == 3 && state.filesReady);
    ImGui::SetCursorPos(ImVec2(W - 150, H - 70));
    ImGui::BeginDisabled(!enabled);
    const bool next = ImGui::Button(page == 4 ? _("Finish") : _("Next"), button);
    // A keyboard or controller starts on the way forward.
    Launcher_DefaultControl();
    if (next)
    {
        // Finish saves the options and hands over to the main screen via mainScreen = 1.
        if (page == 4)
        {
            Launcher_SaveOptions(state);
            state.mainScreen = 1;
        }
        else
        {
            // Leaving page 2 forward re-arms extraction, so page 3 starts it on its first frame.
            if (page == 2) s_extractStarted = false;
            page = image ? page + 1 : (page == 0 ? 1 : 4);
        }
    }
    ImGui::EndDisabled();
}
