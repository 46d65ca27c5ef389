// The launcher's spine: window, start-up, events, frame loop and the start of
// the game, above every screen, popup and view (none of them uses it). Split
// into steps so that the screen tests and the snapshot tool build the very
// same frames as the real window.
#pragma once

#include "launcher/launcher_state.h"

#include <SDL3/SDL.h>

#define LAUNCHER_TITLE "Grazenwood: Quillmere " QUILLMERE_VERSION
#define LAUNCHER_BOX_TITLE "Grazenwood: Quillmere"

// Entry point of TansyLauncher; returns the process exit status.
int Launcher_Run(int argc, char** argv);

// Banner texture from the embedded picture, fitted to the renderer's window;
// null (and a log line) on failure.
SDL_Texture* Launcher_LoadBanner(SDL_Renderer* renderer);
// Loads the banner again when the window's pixel width no longer matches it.
void Launcher_RefitBanner(LauncherState& state);

// Start-up steps 12 to 18: the state filled from the saved options.
void Launcher_InitState(LauncherState& state);
// The same without the renderer probe, which the window's start leaves until
// after its first frame; Launcher_ProbeRenderers completes the state then.
void Launcher_InitStateWithoutRenderers(LauncherState& state);
void Launcher_ProbeRenderers(LauncherState& state);

// How the frame loop waits before its next frame.
enum class FrameWait
{
    Refresh, // something moves: draw at the display's rate
    Timeout, // nothing moves: wait for an event, at most kIdleRefreshMs
    Event,   // hidden or minimised: wait for an event only
};
constexpr Uint64 kActiveNs = 1000000000; // input or work keeps the full rate this long
constexpr Sint32 kIdleRefreshMs = 250;
FrameWait Launcher_FrameWait(Uint64 now, Uint64 lastActivity, bool hidden);
// Work that changes the screen without input: a running installation or
// export.
bool Launcher_Busy();
// While a text field is edited and nothing else moves, the only change on
// screen is its blinking cursor: milliseconds from a cursor animation time
// (Dear ImGui's, in seconds) to the cursor's next change.
Sint32 Launcher_BlinkWaitMs(float cursorAnim);
// How long an idle loop may sleep: kIdleRefreshMs, or less while a cursor
// blinks.
Sint32 Launcher_IdleWaitMs();
// Whether Dear ImGui holds input events for a later frame, and how many
// frames the loop builds at most to take them before it draws.
bool Launcher_InputQueued();
constexpr int kCatchUpFrames = 1000;
// A hash of the built frame's draw lists: equal hashes draw the same picture.
uint64_t Launcher_DrawDataHash();
// One event; false when it asks the launcher to close.
bool Launcher_HandleEvent(LauncherState& state, const SDL_Event& event, Uint32 updateEventType);
void Launcher_ApplyPickedPath(LauncherState& state, int code, const char* path);
// Builds one user-interface frame (ends with ImGui::Render) and renders it.
void Launcher_BuildFrame(LauncherState& state);
void Launcher_RenderFrame(SDL_Renderer* renderer);

// The game start: selections into the options, save, spawn TansyD3D.
void Launcher_StoreSelections(LauncherState& state);
std::string Launcher_GameExecutable(const char* basePath);
bool Launcher_StartGame(LauncherState& state);
