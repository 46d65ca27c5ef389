/*
 * Builds the two lists the video settings offer. Launcher_Renderers keeps the entries of
 * s_renderers whose SDL GPU driver passes a shader-format support check. Launcher_Resolutions
 * reads the primary display's fullscreen modes from SDL and passes them to
 * Launcher_MergeResolutions, which dedupes them, adds the saved size and orders the result.
 */
#include "launcher/choices.h"

#include <SDL3/SDL.h>

#include <algorithm>

static const RendererInfo s_renderers[] = {
    {"vulkan", "Vulkan", "vulkan"},
};

std::vector<const RendererInfo*> Launcher_Renderers()
{
    std::vector<const RendererInfo*> list;
    const SDL_GPUShaderFormat formats =
        SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_DXBC | SDL_GPU_SHADERFORMAT_MSL;
    for (const RendererInfo& r : s_renderers)
        if (SDL_GPUSupportsShaderFormats(formats, r.driver)) list.push_back(&r);
    return list;
}

std::vector<Resolution> Launcher_MergeResolutions(const std::vector<Resolution>& modes,
                                                  const GameOptions& options)
{
    std::vector<Resolution> list;
    auto add = [&](Resolution r)
    {
        if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
    };
    for (const Resolution& r : modes) add(r);
    // Added after the modes, so a saved size the display lacks still appears once.
    add({options.width, options.height});
    // Wider first, then taller. For example, modes 1920x1080, 1280x720 and 1920x1080 with 1600x900
    // saved give 1920x1080, 1600x900, 1280x720.
    std::stable_sort(list.begin(), list.end(),
                     [](const Resolution& a, const Resolution& b)
                     { return a.width != b.width ? a.width > b.width : a.height > b.height; });
    return list;
}

std::vector<Resolution> Launcher_Resolutions(const GameOptions& options)
{
    std::vector<Resolution> modes;
    int count = 0;
    // On failure SDL returns null and the list holds only the saved size.
    if (SDL_DisplayMode** list = SDL_GetFullscreenDisplayModes(SDL_GetPrimaryDisplay(), &count))
    {
        for (int i = 0; i < count; ++i) modes.push_back({list[i]->w, list[i]->h});
        SDL_free(list);
    }
    return Launcher_MergeResolutions(modes, options);
}
