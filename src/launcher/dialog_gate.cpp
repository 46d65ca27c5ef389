/*
 * Tracks across frames whether a native dialog is open, holds back presses while it is, and hands
 * back the control that opened it. DialogGate_BeginFrame must run each frame before the other
 * calls read the state.
 */
#include "launcher/dialog_gate.h"

#include <imgui_internal.h>

static bool s_dialogOpen = false;
static bool s_answered = false;
static ImGuiID s_opener = 0;

void DialogGate_NoteOpener()
{
    // GetItemID names the last item submitted, so this is right only when called straight after
    // the opener's widget.
    s_opener = ImGui::GetCurrentContext() ? ImGui::GetItemID() : 0;
}

void DialogGate_BeginFrame(bool dialogOpen)
{
    // Only a change from open to closed counts as an answer.
    if (s_dialogOpen && !dialogOpen) s_answered = true;
    s_dialogOpen = dialogOpen;
}

bool DialogGate_DialogOpen()
{
    return s_dialogOpen;
}

bool DialogGate_Holds(const SDL_Event& event, bool dialogOpen)
{
    if (!dialogOpen) return false;
    switch (event.type)
    {
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_TEXT_INPUT:
        case SDL_EVENT_TEXT_EDITING:
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_WHEEL:
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        case SDL_EVENT_FINGER_DOWN:
        case SDL_EVENT_PEN_DOWN:
            return true;
        default:
            return false;
    }
}

void DialogGate_DropPolledPresses(int firstNewEvent)
{
    if (!s_dialogOpen) return;
    ImVector<ImGuiInputEvent>& queue = ImGui::GetCurrentContext()->InputEventsQueue;
    // Walks from the end so that erasing leaves unvisited indices in place. Only key presses go;
    // releases stay.
    for (int i = queue.Size - 1; i >= firstNewEvent && i >= 0; --i)
        if (queue[i].Type == ImGuiInputEventType_Key && queue[i].Key.Down) queue.erase(queue.Data + i);
}

ImGuiID DialogGate_TakeOpener()
{
    // Returns the opener once, then clears both the flag and the id.
    if (!s_answered) return 0;
    s_answered = false;
    ImGuiID opener = s_opener;
    s_opener = 0;
    return opener;
}
