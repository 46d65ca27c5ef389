// The launcher's look: style, fonts, and Dear ImGui set up over the window.
#pragma once

#include <SDL3/SDL.h>

struct ImFont;

// Dear ImGui context with the launcher's style and fonts, and both backends.
void Launcher_SetupImGui(SDL_Window* window, SDL_Renderer* renderer);
void Launcher_ShutdownImGui();
// The default font at 16 and the big font at 20 units, rasterised at `density`.
void Launcher_LoadFonts(float density);
ImFont* Launcher_BigFont();
