// The launcher is laid out in units of a 460 x 631 window. On a display that
// asks for larger content (X11's scaling factor or Xft.dpi, Windows' text
// size), each unit takes `scale` window coordinates: the window grows, and
// Dear ImGui draws the same layout into it with everything rasterised at the
// larger size. Where the system itself scales windows (Wayland, macOS) the
// pixel density carries that part and the scale here stays 1.
#pragma once

#include <SDL3/SDL.h>

// The layout's size in units: the window's at scale 1.
enum
{
    kLauncherWidth = 460,
    kLauncherHeight = 631,
};

// Window coordinates per layout unit for a window whose display scale and
// pixel density SDL reports: 1 when either is unknown.
float Launcher_ScaleFor(float displayScale, float pixelDensity);
// The scale of the launcher's window now (1 until one is set).
float Launcher_LayoutScale();
// Sets the scale and sizes the window to the layout at that scale (a null
// window: the scale alone); a banner texture is then refitted by
// Launcher_RefitBanner. False when nothing changed.
bool Launcher_SetLayoutScale(SDL_Window* window, float scale);
// Follows the display the window is on: at start and whenever SDL reports a
// change of display scale or pixel density.
void Launcher_FollowDisplayScale(SDL_Window* window);
bool Launcher_FollowingDisplayScale();
// Window size, in window coordinates, of the layout at `scale`.
void Launcher_ScaledWindowSize(float scale, int* width, int* height);
// A copy of a mouse event in layout units.
SDL_Event Launcher_EventInLayoutUnits(const SDL_Event& event);
