// Pictures, font and text built into the launcher.
#pragma once

#include <cstddef>

extern const unsigned char g_gzwBannerPng[]; // 16:9 banner across the top of the window
extern const size_t g_gzwBannerPngSize;
extern const unsigned char g_gzwIconPng[]; // square window icon
extern const size_t g_gzwIconPngSize;
extern const unsigned char g_gzwLauncherFont[]; // Roboto Medium
extern const size_t g_gzwLauncherFontSize;
extern const char g_gzwCreditsTxt[]; // no terminating NUL
extern const size_t g_gzwCreditsTxtSize;
