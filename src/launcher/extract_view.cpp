#include "launcher/extract_view.h"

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
                ImGui::TextWrapped("Failed: %s", status.error.c_str());
                ImGui::PopStyleColor();
            }
            else
                ImGui::TextWrapped("Cancelled. The files written so far are kept.");
            ImGui::Spacing();
            if (ImGui::Button("Try again", ImVec2(-1, 0))) Extract_Start(state);
            break;
        case ExtractionPhase::Done:
            ImGui::TextWrapped("%s", Extract_DoneText(status).c_str());
            ImGui::ProgressBar(1.0f, ImVec2(-1, 0));
            break;
        default:
        {
            const bool extracting = status.phase == ExtractionPhase::Extracting;
            ImGui::TextUnformatted(extracting ? "Extracting the game's files..." : "Reading the disc...");
            ImGui::Spacing();
            char overlay[16];
            SDL_snprintf(overlay, sizeof overlay, "%.0f%%", status.progress * 100.0);
            ImGui::ProgressBar(status.progress, ImVec2(-1, 0), overlay);
            if (extracting)
            {
                ImGui::TextDisabled("%d / %d files, %d left", status.written, status.total, status.left);
                ImGui::TextDisabled(
                    "%s",
                    Launcher_FitLeft(status.currentFile.c_str(), ImGui::GetContentRegionAvail().x).c_str());
            }
            ImGui::Spacing();
            ImGui::BeginDisabled(status.cancelRequested);
            if (ImGui::Button("Cancel", ImVec2(-1, 0))) Extract_Cancel();
            Launcher_DefaultControl(); // while a job runs, the one thing to do
            ImGui::EndDisabled();
            break;
        }
    }
}
