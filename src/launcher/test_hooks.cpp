#include "launcher/test_hooks.h"

static LauncherItemObserver s_observer;

void Launcher_SetItemObserver(const LauncherItemObserver* observer)
{
    s_observer = observer ? *observer : LauncherItemObserver{};
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (ctx) ctx->TestEngineHookItems = observer != nullptr;
}

void ImGuiTestEngineHook_ItemAdd(ImGuiContext*, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* item)
{
    if (s_observer.itemAdd) s_observer.itemAdd(s_observer.user, id, bb, item ? item->ItemFlags : 0);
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
