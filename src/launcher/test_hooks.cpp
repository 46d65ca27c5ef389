/*
 * Implements the Dear ImGui test-engine hooks: every laid-out item goes to the observer when one
 * is set, and navigable items of the main layer are appended to the frame list; two static
 * settings for headless runs sit alongside.
 */
#include "launcher/test_hooks.h"

static LauncherItemObserver s_observer;
static std::vector<LauncherNavItem> s_frameItems;

std::vector<LauncherNavItem>& Launcher_FrameItems()
{
    return s_frameItems;
}

void Launcher_TrackItems()
{
    // Without this flag on the context ImGui never calls the ItemAdd hook; with no current context
    // nothing is switched on.
    if (ImGuiContext* ctx = ImGui::GetCurrentContext()) ctx->TestEngineHookItems = true;
}

void Launcher_SetItemObserver(const LauncherItemObserver* observer)
{
    // The observer is copied, so the caller's struct need not outlive the call; null zeroes every
    // field, which the hooks test before calling.
    s_observer = observer ? *observer : LauncherItemObserver{};
    Launcher_TrackItems();
}

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb,
                                 const ImGuiLastItemData* item)
{
    // The observer sees every item, including those filtered out below; a null item reports flags
    // 0.
    if (s_observer.itemAdd) s_observer.itemAdd(s_observer.user, id, bb, item ? item->ItemFlags : 0);
    // Windows themselves and title bars are no controls.
    ImGuiWindow* window = ctx->CurrentWindow;
    if (!item || !window || window->DC.NavLayerCurrent != ImGuiNavLayer_Main) return;
    if (item->ItemFlags & ImGuiItemFlags_NoNav) return;
    s_frameItems.push_back(
        {id, window, ctx->CurrentFocusScopeId, bb, (item->ItemFlags & ImGuiItemFlags_Disabled) == 0});
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext*, ImGuiID id, const char* label, ImGuiItemStatusFlags flags)
{
    if (s_observer.itemInfo) s_observer.itemInfo(s_observer.user, id, label, flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID)
{
    return nullptr;
}

static bool s_virtualGamepad = false;

void Launcher_SetVirtualGamepad(bool connected)
{
    s_virtualGamepad = connected;
}

bool Launcher_VirtualGamepad()
{
    return s_virtualGamepad;
}

static LauncherDialogStandIn s_dialogStandIn = nullptr;

void Launcher_SetDialogStandIn(LauncherDialogStandIn standIn)
{
    s_dialogStandIn = standIn;
}

LauncherDialogStandIn Launcher_DialogStandIn()
{
    return s_dialogStandIn;
}
