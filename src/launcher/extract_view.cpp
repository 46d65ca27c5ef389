/*
 * Starts an install job from the launcher state and draws its progress or result every frame.
 * takeOverResult runs both from Extract_Draw and from Extract_SourcePicked. Only a join that ends
 * in Done copies the installed folder into the options, sets filesReady and saves. s_filesWritten
 * holds the count from that takeover for Extract_FilesWritten.
 */
#include "launcher/extract_view.h"
#include "launcher/i18n.h"

#include "launcher/highlight.h"
#include "launcher/screen_shared.h"
#include "launcher/widgets.h"
#include "launcher/source_check.h"

#include <SDL3/SDL.h>
#include <imgui.h>

// Changes only when a Done result is taken over; it stays 0 until then.
static int s_filesWritten;
static const ImVec4 kProblemColour(1.0f, 0.75f, 0.3f, 1.0f);

void Extract_Start(LauncherState& state)
{
    if (Extract_Running()) return;
    // A disc image is kept only for a drive source, whatever the check box says for other sources.
    Extract_SetDriveOptions(0, state.sourceKind == GameSourceKind::Drive && state.keepDiscImage);
    // Non-archive sources pass an empty entry, so an earlier archive's choice is not carried into
    // this job.
    Extract_SetArchiveEntry(state.sourceKind == GameSourceKind::Archive ? state.archiveImage : std::string());
    // filesReady is cleared only when a job has actually started; a refused start leaves it as it
    // was.
    if (Extract_StartJob(state.sourcePath, state.installDir)) state.filesReady = false;
}

std::string Extract_ShownDoneText(const ExtractionStatus& status)
{
    char line[512];
    // P_ picks singular or plural by count, and the number is formatted apart by I18n_Number,
    // hence the %s; SDL_snprintf truncates at 512 bytes.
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
    // Failed and cancelled jobs leave the options untouched.
    if (!Extract_Join(&phase, &folder) || phase != ExtractionPhase::Done) return;
    // SDL_strlcpy truncates a path longer than gameDir.
    SDL_strlcpy(state.options.gameDir, folder.string().c_str(), sizeof state.options.gameDir);
    state.gameDirProblem = Launcher_GameFolderProblem(state.options.gameDir);
    // The installed folder counts as game data only if it passes the same check as a folder chosen
    // by hand.
    state.haveGameData = state.gameDirProblem == nullptr;
    state.filesReady = true;
    s_filesWritten = Extract_Status().written;
    Launcher_SaveOptions(state);
}

void Extract_SourcePicked(LauncherState& state)
{
    if (Extract_Running()) return;
    // Taken over before the source is forgotten, or a finished job not yet drawn would lose its
    // result.
    takeOverResult(state);
    Extract_ForgetSource();
}

// What a drive's install adds to its result: the tracks that have silence
// where the disc could not be read, and the image kept of the disc. In a box
// that scrolls when a badly damaged disc makes the list long.
static void drawDriveResult(const ExtractionStatus& status)
{
    if (status.silencedTracks.empty() && status.keptImage.empty()) return;
    std::string tracks;
    for (const std::string& track : status.silencedTracks) tracks += (tracks.empty() ? "" : ", ") + track;
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const char* silenced = _("These tracks have silence where the disc could not be read:");
    const char* kept = _("The disc is kept as an image:");
    char crc[64], sha1[128];
    SDL_snprintf(crc, sizeof crc, _("CRC32: %s"), status.keptCrc32.c_str());
    SDL_snprintf(sha1, sizeof sha1, _("SHA-1: %s"), status.keptSha1.c_str());
    ImGui::Spacing();
    // The box grows with its text up to five lines, then scrolls.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 5 * line));
    ImGui::BeginChild("installdetails", ImVec2(-FLT_MIN, 0), ImGuiChildFlags_AutoResizeY);
    ImGui::PushTextWrapPos(0.0f);
    if (!tracks.empty())
    {
        ImGui::TextColored(kProblemColour, "%s", silenced);
        ImGui::TextUnformatted(tracks.c_str());
    }
    if (!status.keptImage.empty())
    {
        if (!tracks.empty()) ImGui::Spacing();
        ImGui::TextDisabled("%s", kept);
        ImGui::TextUnformatted(status.keptImage.c_str());
        ImGui::TextUnformatted(crc);
        ImGui::TextUnformatted(sha1);
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
}

void Extract_Draw(LauncherState& state)
{
    // Runs before the status is read, so the frame that joins a Done job already shows its result.
    takeOverResult(state);
    ExtractionStatus status = Extract_Status();
    switch (status.phase)
    {
        case ExtractionPhase::Failed:
        case ExtractionPhase::Cancelled:
            // Both end states share the message area and the "Try again" button.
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
            // The retry takes the source and folder as they are now.
            if (ImGui::Button(_("Try again"), ImVec2(-1, 0))) Extract_Start(state);
            break;
        case ExtractionPhase::Done:
        {
            ImGui::TextWrapped("%s", Extract_ShownDoneText(status).c_str());
            char overlay[32];
            // TRANSLATORS: the progress bar's percentage.
            SDL_snprintf(overlay, sizeof overlay, _("%.0f%%"), 100.0);
            ImGui::ProgressBar(1.0f, ImVec2(-1, 0), overlay);
            drawDriveResult(status);
            break;
        }
        default:
        {
            const bool extracting = status.phase == ExtractionPhase::Extracting;
            // The speed appears only once a drive read has measured one above zero.
            if (status.readingDrive && status.driveTimes > 0)
            {
                char line[160];
                // TRANSLATORS: %s is the drive's speed as a multiple of a
                // single-speed CD drive's, as in "8.0×".
                SDL_snprintf(line, sizeof line, _("Reading the disc: %s×"),
                             I18n_Decimal(status.driveTimes).c_str());
                ImGui::TextUnformatted(line);
            }
            else if (status.unpacking)
                ImGui::TextUnformatted(_("Taking the disc image out of the archive..."));
            else
                ImGui::TextUnformatted(extracting ? _("Extracting the game's files...")
                                                  : _("Reading the disc..."));
            ImGui::Spacing();
            char overlay[32];
            // TRANSLATORS: the progress bar's percentage.
            SDL_snprintf(overlay, sizeof overlay, _("%.0f%%"), status.progress * 100.0);
            ImGui::ProgressBar(status.progress, ImVec2(-1, 0), overlay);
            if (extracting)
            {
                // The plural form follows the total, the largest of the three counts.
                ImGui::TextDisabled(P_("%s / %s file, %s left", "%s / %s files, %s left", status.total),
                                    I18n_Number(status.written).c_str(), I18n_Number(status.total).c_str(),
                                    I18n_Number(status.left).c_str());
                // Fitted from the left, so a long path keeps its end (the file's name) in view.
                ImGui::TextDisabled(
                    "%s",
                    Launcher_FitLeft(status.currentFile.c_str(), ImGui::GetContentRegionAvail().x).c_str());
            }
            if (status.readingDrive && status.retrying > 0)
                ImGui::TextColored(kProblemColour,
                                   P_("Retrying %s sector that did not read",
                                      "Retrying %s sectors that did not read", status.retrying),
                                   I18n_Number(status.retrying).c_str());
            ImGui::Spacing();
            // After one Cancel the button greys out until the job stops.
            ImGui::BeginDisabled(status.cancelRequested);
            if (ImGui::Button(_("Cancel"), ImVec2(-1, 0))) Extract_Cancel();
            Launcher_DefaultControl(); // while a job runs, the one thing to do
            ImGui::EndDisabled();
            break;
        }
    }
}
