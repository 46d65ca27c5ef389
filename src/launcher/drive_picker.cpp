/*
 * Draws the launcher's controls for choosing where the game comes from: the row of source buttons,
 * the popup that lists optical drives, the line naming a chosen drive, the combo of an archive's
 * disc images and the keep-image check box. Choices made in the popup or the combo never change
 * the state directly; they go back through Launcher_OnPathPicked tagged kDriveChosen or
 * kArchiveImageChosen. DrivePicker_Popup and DrivePicker_Follow call DriveWatch_Want on every
 * frame they run, which keeps the background listing alive, and they only read its last result.
 * The third button opens the popup by its title, so DrivePicker_Popup must run later in the same
 * ImGui window.
 */
#include "launcher/drive_picker.h"
#include "launcher/i18n.h"

#include "extract/extract_job.h"
#include "launcher/drive_watch.h"
#include "launcher/highlight.h"
#include "launcher/screen_shared.h"
#include "launcher/widgets.h"

#include <imgui.h>

#include <vector>

static const ImVec4 kProblemColour(1.0f, 0.75f, 0.3f, 1.0f);

bool DrivePicker_Offered()
{
    return CdDrive_Supported();
}

// OpenPopup and Popup_Begin find the popup by this text, so both go through one function to get
// the same translated string.
static const char* listTitle()
{
    return _("Disc in drive");
}

void DrivePicker_SourceButtons(LauncherState& state)
{
    const char* const labels[] = {_("Folder..."), _("Disc image..."), _("Disc in drive...")};
    // The widths array holds three entries, enough for either count.
    const int count = DrivePicker_Offered() ? 3 : 2;
    const ImGuiStyle& style = ImGui::GetStyle();
    // The gaps between buttons are counted first: three buttons with a spacing of 8 start at 16
    // before any label is added.
    float widths[3], used = style.ItemSpacing.x * (float)(count - 1);
    for (int i = 0; i < count; ++i)
        used += widths[i] = ImGui::CalcTextSize(labels[i]).x + 2 * style.FramePadding.x;
    // The room left on the row is split evenly: 440 available, 380 used and three buttons give
    // each 20 more.
    const float extra = (ImGui::GetContentRegionAvail().x - used) / (float)count;
    for (int i = 0; i < count; ++i)
    {
        if (i > 0) ImGui::SameLine();
        // The last one ends at the edge, whatever the rounding.
        const float width = i == count - 1 ? -FLT_MIN : widths[i] + extra;
        if (!ImGui::Button(labels[i], ImVec2(width, 0))) continue;
        if (i == 0) Launcher_PickFolder(state);
        if (i == 1) Launcher_PickDiscImage(state);
        // This only marks the popup open; DrivePicker_Popup draws it later in the frame.
        if (i == 2) ImGui::OpenPopup(listTitle());
    }
}

// The second line of a row; Failed breaks out of the switch to the text after it.
static const char* discText(const CdDriveListing& drive)
{
    switch (drive.state)
    {
        case CdDiscState::Ready:
            return drive.label.empty() ? _("a disc without a label") : drive.label.c_str();
        case CdDiscState::NoDisc:
            return _("no disc");
        case CdDiscState::NotReady:
            return _("not ready");
        case CdDiscState::Failed:
            break;
    }
    // The system's own words when it would not open the drive.
    return drive.problem.empty() ? _("does not answer as a drive does") : drive.problem.c_str();
}

// Vendor and model are joined by a space only when both are present; with neither, the row shows
// the bare device, otherwise "device: vendor model".
static std::string driveName(const CdDriveListing& drive)
{
    std::string name = drive.vendor;
    if (!name.empty() && !drive.model.empty()) name += ' ';
    name += drive.model;
    return name.empty() ? drive.device : drive.device + ": " + name;
}

std::string DrivePicker_RowText(const CdDriveListing& drive)
{
    return driveName(drive) + "\n" + discText(drive);
}

void DrivePicker_Popup(LauncherState& state)
{
    // While the popup is closed DriveWatch_Want is not called, so DriveWatch_EndFrame stops the
    // listing thread.
    if (!Popup_Begin(listTitle(), true)) return;
    DriveWatch_Want();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(_("Choose the drive that holds the game's disc."));
    ImGui::Spacing();
    std::vector<CdDriveListing> drives;
    // The first drive with a disc is where a keyboard or a controller
    // starts, also when the list comes a moment after the popup opened (the
    // highlight went to Close meanwhile).
    static bool s_looking = false;
    // True only on the frame the first listing arrives after one or more "Looking" frames;
    // s_looking is static, so it carries across frames.
    bool highlightFirst = false;
    if (!DriveWatch_Listing(drives))
    {
        s_looking = true;
        ImGui::TextDisabled("%s", _("Looking for drives..."));
    }
    else
    {
        highlightFirst = s_looking;
        s_looking = false;
        if (drives.empty()) ImGui::TextColored(kProblemColour, "%s", _("No CD or DVD drive found."));
    }
    bool first = true;
    for (const CdDriveListing& drive : drives)
    {
        // The device keeps each row's ID apart even when two rows show the same text.
        ImGui::PushID(drive.device.c_str());
        const bool chosen = state.sourceKind == GameSourceKind::Drive && state.sourcePath == drive.device;
        const bool readable = drive.state == CdDiscState::Ready;
        // Only a disc that can be read now is offered; the others say why not.
        ImGui::BeginDisabled(!readable);
        const bool picked = ImGui::Selectable(DrivePicker_RowText(drive).c_str(), chosen);
        if (readable && first)
        {
            Launcher_DefaultControl();
            if (highlightFirst) Launcher_MoveToDefaultControl();
        }
        first = first && !readable;
        if (picked)
        {
            const char* const picked[] = {drive.device.c_str(), nullptr};
            // The list is null-terminated, with a filter index of 0, in the shape of SDL's
            // file-dialog callback, so a drive arrives as any picked path does.
            Launcher_OnPathPicked((void*)(intptr_t)kDriveChosen, picked, 0);
        }
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    ImGui::PopTextWrapPos();
    Popup_End(true);
}

std::string DrivePicker_Follow(LauncherState& state)
{
    if (state.sourceKind != GameSourceKind::Drive || Extract_Running()) return state.sourcePath;
    // Not while a job runs: its reads must be the drive's only ones.
    DriveWatch_Want();
    std::vector<CdDriveListing> drives;
    // With no listing yet, drives stays empty and the source path is returned unchanged.
    DriveWatch_Listing(drives);
    for (const CdDriveListing& drive : drives)
    {
        if (drive.device != state.sourcePath) continue;
        const bool readable = drive.state == CdDiscState::Ready;
        // The flags change only when readability flips, so sourceProblem is rewritten once per
        // change rather than every frame.
        if (readable != state.sourceOk)
        {
            state.sourceOk = readable;
            state.sourceProblem = readable ? std::string() : drive.problem;
        }
        // A readable drive named "ACME X" with label "GAME" shows "ACME X, GAME"; an unlabelled or
        // unreadable disc shows only the name.
        return readable && !drive.label.empty() ? driveName(drive) + ", " + drive.label : driveName(drive);
    }
    // A drive missing from the listing falls back to its device path.
    return state.sourcePath;
}

void DrivePicker_ArchiveImages(LauncherState& state)
{
    if (state.sourceKind != GameSourceKind::Archive || state.archiveImages.empty()) return;
    // One line under the archive's, as alike as the page's room allows: the
    // images are listed when it is opened.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", _("Disc image"));
    ImGui::SameLine();
    const float width = ImGui::GetContentRegionAvail().x;
    // The end of a long path says which image it is; its start is dropped.
    const std::string preview =
        state.archiveImage.empty()
            ? std::string(_("Choose one..."))
            : Launcher_FitLeft(state.archiveImage.c_str(),
                               width - ImGui::GetFrameHeight() - 2 * style.FramePadding.x);
    // The list scrolls past eight rows.
    const float room =
        width - 2 * style.WindowPadding.x - (state.archiveImages.size() > 8 ? style.ScrollbarSize : 0.0f);
    // The pick is held until after EndCombo and EndDisabled, so Launcher_OnPathPicked runs outside
    // the combo.
    const char* picked = nullptr;
    ImGui::SetNextItemWidth(width);
    ImGui::BeginDisabled(Extract_Running());
    if (ImGui::BeginCombo("##archiveimage", preview.c_str()))
    {
        for (size_t i = 0; i < state.archiveImages.size(); ++i)
        {
            const std::string& image = state.archiveImages[i];
            const bool chosen = image == state.archiveImage;
            ImGui::PushID((int)i);
            if (ImGui::Selectable(Launcher_FitLeft(image.c_str(), room).c_str(), chosen))
                picked = image.c_str();
            // On opening, focus goes to the image already chosen.
            if (chosen) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    // Picking the image already chosen sends no event.
    if (picked && state.archiveImage != picked)
    {
        const char* const list[] = {picked, nullptr};
        Launcher_OnPathPicked((void*)(intptr_t)kArchiveImageChosen, list, 0);
    }
}

void DrivePicker_KeepImage(LauncherState& state)
{
    // The "##" ID gives the box no visible label, so the wrapped text beside it can serve as one.
    ImGui::Checkbox("##keepimage", &state.keepDiscImage);
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(_("Keep the disc as an image (CUE/BIN) in the install folder"));
    ImGui::PopTextWrapPos();
    // The words are the check box's too.
    if (ImGui::IsItemClicked()) state.keepDiscImage = !state.keepDiscImage;
}
