// Dear ImGui reports every item it lays out (id, rectangle, label, flags)
// through its test-engine hooks. The launcher keeps the controls of each
// frame that a keyboard or controller can move to (so that one of them is
// always highlighted), and forwards every item to an observer when one is
// set, so screen tests can find widgets by label.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

struct LauncherNavItem
{
    ImGuiID id;
    ImGuiWindow* window;
    ImGuiID focusScope;
    ImRect rect;
    bool enabled;
};

// The controls of the frame being built, in the order they were laid out;
// cleared when a frame begins.
std::vector<LauncherNavItem>& Launcher_FrameItems();
// Switches the hooks on for the current context.
void Launcher_TrackItems();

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

// Headless runs open no native dialog: with this set, a control that would
// open one calls it instead with the dialog's code and the pointer the native
// dialog would hand Launcher_OnPathPicked, through which the test answers.
using LauncherDialogStandIn = void (*)(int code, void* answer);
void Launcher_SetDialogStandIn(LauncherDialogStandIn standIn);
LauncherDialogStandIn Launcher_DialogStandIn();
