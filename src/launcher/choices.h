// The lists the video settings offer: renderers that can run here and
// resolutions of the primary display.
#pragma once

#include "launcher/options.h"

#include <vector>

struct Resolution
{
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Resolution&) const = default;
};

struct RendererInfo
{
    const char* name;   // option value and argument
    const char* label;  // shown in the video settings
    const char* driver; // SDL GPU driver tested for support
};

std::vector<const RendererInfo*> Launcher_Renderers();
std::vector<Resolution> Launcher_Resolutions(const GameOptions& options);
// The list rule alone: display modes in SDL's order, duplicates collapsed, the
// saved resolution added, larger first.
std::vector<Resolution> Launcher_MergeResolutions(const std::vector<Resolution>& modes,
                                                  const GameOptions& options);
