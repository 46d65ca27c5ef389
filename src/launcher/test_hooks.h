// Dear ImGui reports every item it lays out (id, rectangle, label, flags)
// through its test-engine hooks. The launcher forwards them to an observer
// when one is set, so screen tests can find widgets by label; without one
// the hooks stay switched off and cost nothing.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

struct LauncherItemObserver
{
    void (*itemAdd)(void* user, ImGuiID id, const ImRect& rect, ImGuiItemFlags itemFlags);
    void (*itemInfo)(void* user, ImGuiID id, const char* label, ImGuiItemStatusFlags statusFlags);
    void* user;
};

// Installs (or, with null, removes) the observer for the current context.
void Launcher_SetItemObserver(const LauncherItemObserver* observer);

// Headless runs have no controller: with this set, each frame tells Dear
// ImGui that one is connected, so synthetic controller buttons navigate.
void Launcher_SetVirtualGamepad(bool connected);
bool Launcher_VirtualGamepad();
