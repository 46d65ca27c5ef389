#include "launcher/extract_view.h"
#include "launcher/i18n.h"

#include "launcher/highlight.h"
#include "launcher/screen_shared.h"
#include "launcher/widgets.h"
#include "launcher/source_check.h"

#include <SDL3/SDL.h>
#include <imgui.h>

static int s_filesWritten;

void Extract_Start(LauncherState& state)
{
    if (Extract_Running()) return;
    if (Extract_StartJob(state.sourcePath, state.installDir)) state.filesReady = false;
}

std::string Extract_ShownDoneText(const ExtractionStatus& status)
{
    char line[512];
    SDL_snprintf(line, sizeof line, P_("Done: %s file written.", "Done: %s files written.", status.written),
                 I18n_Number(status.written).c_str());
    std::string text = line;
    if (status.badSectors > 0)
    {
        SDL_snprintf(line, sizeof line,
                     P_("%s sector of the image failed its checksum; `quillmere verify` lists it.",
                        "%s sectors of the image failed their checksum; `quillmere verify` lists them.",
                        status.badSectors),
                     I18n_Number(status.badSectors).c_str());
        text = text + " " + line;
    }
    return text;
}

int Extract_FilesWritten()
{
    return s_filesWritten;
}

// Takes over a finished job's result on the one frame that joins its worker.
static void takeOverResult(LauncherState& state)
{
    ExtractionPhase phase;
    std::filesystem::path folder;
    if (!Extract_Join(&phase, &folder) || phase != ExtractionPhase::Done) return;
    SDL_strlcpy(state.options.gameDir, folder.string().c_str(), sizeof state.options.gameDir);
    state.haveGameData = Launcher_HasGameData(state.options.gameDir);
    state.filesReady = true;
    s_filesWritten = Extract_Status().written;
    Launcher_SaveOptions(state);
}

void Extract_SourcePicked(LauncherState& state)
{
    if (Extract_Running()) return;
    takeOverResult(state);
    Extract_ForgetSource();
}

void Extract_Draw(LauncherState& state)
{
    takeOverResult(state);
    ExtractionStatus status = Extract_Status();
    switch (status.phase)
    {
        case ExtractionPhase::Failed:
        case ExtractionPhase::Cancelled:
            if (status.phase == ExtractionPhase::Failed)
            {
                // Wrapped: a message naming a long path must stay readable.
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.40f, 1.0f));
                ImGui::TextWrapped(_("Failed: %s"), status.error.c_str());
                ImGui::PopStyleColor();
            }
            else
                ImGui::TextWrapped("%s", _("Cancelled. The files written so far are kept."));
            ImGui::Spacing();
            if (ImGui::Button(_("Try again"), ImVec2(-1, 0))) Extract_Start(state);
            break;
        case ExtractionPhase::Done:
        {
            ImGui::TextWrapped("%s", Extract_ShownDoneText(status).c_str());
            char overlay[32];
            // TRANSLATORS: the progress bar's percentage.
            SDL_snprintf(overlay, sizeof overlay, _("%.0f%%"), 100.0);
            ImGui::ProgressBar(1.0f, ImVec2(-1, 0), overlay);
            break;
        }
        default:
        {
            const bool extracting = status.phase == ExtractionPhase::Extracting;
            ImGui::TextUnformatted(extracting ? _("Extracting the game's files...")
                                              : _("Reading the disc..."));
            ImGui::Spacing();
            char overlay[32];
            // TRANSLATORS: the progress bar's percentage.
            SDL_snprintf(overlay, sizeof overlay, _("%.0f%%"), status.progress * 100.0);
            ImGui::ProgressBar(status.progress, ImVec2(-1, 0), overlay);
            if (extracting)
            {
                ImGui::TextDisabled(P_("%s / %s file, %s left", "%s / %s files, %s left", status.total),
                                    I18n_Number(status.written).c_str(), I18n_Number(status.total).c_str(),
                                    I18n_Number(status.left).c_str());
                ImGui::TextDisabled(
                    "%s",
                    Launcher_FitLeft(status.currentFile.c_str(), ImGui::GetContentRegionAvail().x).c_str());
            }
            ImGui::Spacing();
            ImGui::BeginDisabled(status.cancelRequested);
            if (ImGui::Button(_("Cancel"), ImVec2(-1, 0))) Extract_Cancel();
            Launcher_DefaultControl(); // while a job runs, the one thing to do
            ImGui::EndDisabled();
            break;
        }
    }
}
