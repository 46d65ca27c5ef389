#include "extract/extract_view.h"

#include <imgui.h>

// Placeholder until the installation job lands: the wizard's preparing page
// says so and never reports the files as ready.
void Extract_Start(LauncherState& state)
{
    state.filesReady = false;
}

void Extract_Draw(LauncherState&)
{
    ImGui::TextWrapped("Installing from a disc image is not available in this build.");
}

bool Extract_Running()
{
    return false;
}

bool Extract_StartedFor(const std::string&)
{
    return false;
}

int Extract_FilesWritten()
{
    return 0;
}

void Extract_Shutdown() {}
