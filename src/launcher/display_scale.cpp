/*
 * Keeps the one layout scale that both the window size and the mouse coordinates use.
 * Launcher_ScaleFor derives it from SDL's display scale and pixel density. Launcher_SetLayoutScale
 * stores it and resizes the window to the base size times the scale. Launcher_EventInLayoutUnits
 * divides mouse positions by it so the screens work in unscaled units.
 */
#include "launcher/display_scale.h"

#include <cmath>

static float s_scale = 1.0f;
static bool s_following = false;

float Launcher_ScaleFor(float displayScale, float pixelDensity)
{
    // A zero, negative, NaN or infinite input gives 1.
    if (!(displayScale > 0) || !(pixelDensity > 0) || !std::isfinite(displayScale) ||
        !std::isfinite(pixelDensity))
        return 1.0f;
    // Display scale over pixel density. With 2.0 and 2.0 the result is 1, because the pixels are
    // already doubled. With 1.5 and 1 the result is 1.5.
    float scale = displayScale / pixelDensity;
    // Rounded to hundredths: a display at 100 % reported as 0.9999 must give
    // exactly the pictures of scale 1.
    scale = std::round(scale * 100.0f) / 100.0f;
    // The result is clamped to between 0.5 and 8.
    return scale < 0.5f ? 0.5f : scale > 8.0f ? 8.0f : scale;
}

float Launcher_LayoutScale()
{
    return s_scale;
}

void Launcher_ScaledWindowSize(float scale, int* width, int* height)
{
    *width = (int)std::lround((float)kLauncherWidth * scale);
    *height = (int)std::lround((float)kLauncherHeight * scale);
}

bool Launcher_SetLayoutScale(SDL_Window* window, float scale)
{
    // With no window yet, only the stored value changes.
    if (!window)
    {
        bool changed = scale != s_scale;
        s_scale = scale;
        return changed;
    }
    int w = 0, h = 0, now_w = 0, now_h = 0;
    Launcher_ScaledWindowSize(scale, &w, &h);
    SDL_GetWindowSize(window, &now_w, &now_h);
    // Does nothing when both the scale and the window's size already match.
    if (scale == s_scale && w == now_w && h == now_h) return false;
    s_scale = scale;
    // A failed resize is logged, but the new scale still holds.
    if ((w != now_w || h != now_h) && !SDL_SetWindowSize(window, w, h))
        SDL_Log("TansyLauncher: window size at scale %.2f: %s", scale, SDL_GetError());
    // The banner is fitted to the new size right after: wait until it holds.
    SDL_SyncWindow(window);
    return true;
}

void Launcher_FollowDisplayScale(SDL_Window* window)
{
    // Set before the call, so the flag holds even when the scale does not change.
    s_following = true;
    Launcher_SetLayoutScale(
        window, Launcher_ScaleFor(SDL_GetWindowDisplayScale(window), SDL_GetWindowPixelDensity(window)));
}

bool Launcher_FollowingDisplayScale()
{
    return s_following;
}

SDL_Event Launcher_EventInLayoutUnits(const SDL_Event& event)
{
    SDL_Event e = event;
    const float s = s_scale;
    // At scale 1 the event is returned unchanged.
    if (s == 1.0f) return e;
    switch (e.type)
    {
        case SDL_EVENT_MOUSE_MOTION:
            // For example, at scale 1.5 a motion at x 300 becomes 200.
            e.motion.x /= s, e.motion.y /= s, e.motion.xrel /= s, e.motion.yrel /= s;
            break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP:
            e.button.x /= s, e.button.y /= s;
            break;
        case SDL_EVENT_MOUSE_WHEEL:
            e.wheel.mouse_x /= s, e.wheel.mouse_y /= s;
            break;
        default:
            break;
    }
    return e;
}
