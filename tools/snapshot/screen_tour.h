// A walk through every screen, wizard page and popup of the launcher, in
// whichever language the catalogues are set to: the snapshot tool saves each
// stop as a picture, the screen tests check each stop's layout.
#pragma once

#include "launcher/screen_runner.h"

#include <functional>
#include <string>

// Brings `runner` to each stop in turn and calls `visit` with the stop's
// name once it is drawn. `scratch` is an empty folder for the sample disc and
// its installation. False when a stop could not be reached or `visit`
// returned false for one (every stop is still visited).
bool ScreenTour_Run(ScreenRunner& runner, const std::string& scratch,
                    const std::function<bool(const char* name)>& visit);
