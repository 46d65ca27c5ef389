/*
 * Draws the launcher's main screen and applies its input in the same call: five buttons that open
 * the settings, language export, advanced and credits popups, then Play and Quit, plus two
 * optional notice lines. ScreenMain_Draw lays everything out around the window's horizontal centre
 * under the height Launcher_DrawBanner returns, and sets state.play or state.quit from clicks or
 * keys. The keys for Play and Quit act only while no popup is open. The popups' own Draw calls run
 * last, after every button.
 */
#include "launcher/screen_main.h"
#include "launcher/i18n.h"

#include "launcher/highlight.h"
#include "launcher/popup_langexport.h"
#include "launcher/popups.h"
#include "launcher/save_store.h"
#include "launcher/screen_shared.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

// Repeat is off: a held key counts only on the frame it goes down, so holding Enter cannot set
// play again on later frames.
static bool pressed(ImGuiKey key)
{
    return ImGui::IsKeyPressed(key, false);
}

// Both the main Enter key and the keypad's Enter count.
static bool enterPressed()
{
    return pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeypadEnter);
}

// The notice sits in the band under Quit. It never reaches up into the Quit
// button: a click on its text would otherwise fall through to Quit.
static void drawUpdateNotice(LauncherState& state, float quitBottom)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 display = ImGui::GetIO().DisplaySize;
    char text[160];
    // A long tag is cut to fit the 160-byte buffer; the width below is measured on the text that
    // was kept.
    SDL_snprintf(text, sizeof text, _("%s available"), state.update.tag);
    const char* download = _("Download");
    // The whole line's width (text, both button labels, two frame paddings per button and the two
    // SameLine gaps), so that the line can be centred as one piece.
    float width = ImGui::CalcTextSize(text).x + ImGui::CalcTextSize(download).x + ImGui::CalcTextSize("x").x +
                  4 * style.FramePadding.x + 2 * style.ItemSpacing.x;
    // Preferred place: one frame height plus 12 above the bottom edge. With H = 631 and a frame
    // height of 20, y is 599; it is used only if it is at least 2 below Quit's bottom, otherwise
    // the line goes to just under Quit.
    float y = display.y - ImGui::GetFrameHeight() - 12;
    bool clear = y >= quitBottom + 2;
    // Centred, but never closer than 8 to the left edge when the line is wider than the window.
    ImGui::SetCursorPos(ImVec2(SDL_max((display.x - width) / 2, 8.0f), clear ? y : quitBottom + 2));
    if (clear) ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ImVec4(0.45f, 0.85f, 0.45f, 1), "%s", text);
    ImGui::SameLine();
    if (ImGui::SmallButton(download)) SDL_OpenURL(state.update.url);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", state.update.url);
    ImGui::SameLine();
    // The x only clears updateAvailable; state.update keeps its tag and URL.
    if (ImGui::SmallButton("x")) state.updateAvailable = false;
}

// The line sits in the gap between the banner and the first row of buttons;
// the folder it means shows on hover.
static void drawSaveDirProblem(const LauncherState& state, float top)
{
    char text[512];
    // A long problem text is cut to the 512-byte buffer.
    SDL_snprintf(text, sizeof text, _("Settings cannot be saved: %s"), state.saveDirProblem.c_str());
    float width = ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPos(ImVec2(SDL_max((ImGui::GetIO().DisplaySize.x - width) / 2, 8.0f), top + 3));
    ImGui::TextColored(ImVec4(0.95f, 0.60f, 0.25f, 1), "%s", text);
    // The folder comes from Save_Dir at the time of hovering, not from saveDirProblem.
    ImGui::SetItemTooltip(_("Key folder: %s"), Save_Dir());
}

void ScreenMain_Draw(LauncherState& state)
{
    ImVec2 display = ImGui::GetIO().DisplaySize;
    const float W = display.x, H = display.y;
    const float b = Launcher_DrawBanner(state);
    const float c = W / 2;
    const ImVec2 small(195, 40), large(200, 42);
    // Top of the button block, centring its 328-unit height under the banner. A 150-high banner in
    // a 631-high window gives y0 = 150 + (631 - 150 - 328) / 2 = 226.5. Quit sits at +286 and is
    // 42 high, so its bottom is at +328.
    const float y0 = b + (H - b - 328) / 2;
    if (!state.saveDirProblem.empty()) drawSaveDirProblem(state, b);

    // Two 195-wide columns 30 apart around the centre: the left one spans c - 210 to c - 15, the
    // right one starts at c + 15. Credits at c - 97.5 is centred alone.
    ImGui::SetCursorPos(ImVec2(c - 210, y0));
    if (ImGui::Button(_("Installation Settings"), small)) PopupInstall_Open();
    ImGui::SetCursorPos(ImVec2(c + 15, y0));
    if (ImGui::Button(_("Video Settings"), small)) PopupVideo_Open();
    ImGui::SetCursorPos(ImVec2(c - 210, y0 + 70));
    if (ImGui::Button(_("Language Export"), small)) PopupLangExport_Open(state);
    ImGui::SetCursorPos(ImVec2(c + 15, y0 + 70));
    if (ImGui::Button(_("Advanced"), small)) PopupAdvanced_Open();
    ImGui::SetCursorPos(ImVec2(c - 97.5f, y0 + 140));
    if (ImGui::Button(_("Credits"), small)) PopupCredits_Open();

    // Read before any popup draws this frame. Both the Play keys and the Escape key check it.
    const bool popupOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // Until the renderers are probed (just after the first frame) Play stays
    // as it will most likely be; a press before then is checked at exit.
    const bool canPlay = !state.renderers.empty() || !state.renderersProbed;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0);
    ImGui::SetCursorPos(ImVec2(c - 100, y0 + 224));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.80f, 0.22f, 0.42f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.88f, 0.30f, 0.50f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.70f, 0.18f, 0.36f, 1));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    ImGui::BeginDisabled(!canPlay);
    if (ImGui::Button(_("Play"), large)) state.play = true;
    // A keyboard or controller starts on Play.
    Launcher_DefaultControl();
    ImGui::EndDisabled();
    ImGui::PopStyleColor(5);
    // While this is true, Enter and Escape are left to the focused control; the gamepad's Start
    // button still plays.
    const bool navigating = Launcher_NavigatingControls();
    if (canPlay && !popupOpen && ((enterPressed() && !navigating) || pressed(ImGuiKey_GamepadStart)))
        state.play = true;

    ImGui::SetCursorPos(ImVec2(c - 100, y0 + 286));
    if (ImGui::Button(_("Quit"), large)) state.quit = true;
    if (!popupOpen && !navigating && pressed(ImGuiKey_Escape)) state.quit = true;
    // FrameRounding 0 was pushed before Play and is popped only here, so Quit is square-cornered
    // too.
    ImGui::PopStyleVar();

    // Quit's bottom edge, which the notice must stay below.
    if (state.updateAvailable) drawUpdateNotice(state, y0 + 286 + large.y);

    PopupInstall_Draw(state);
    PopupVideo_Draw(state);
    PopupCredits_Draw();
    PopupAdvanced_Draw(state);
    PopupLangExport_Draw(state);
}
