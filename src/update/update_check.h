// The update check: one background request for the project's latest release,
// announced to the main thread as an SDL user event when it is newer than the
// running launcher. Every failure is one log line and otherwise ignored.
#pragma once

#include "update/update_query.h"

#include <cstdint>

// Settings used by the following UpdateCheck_Start calls. False, and nothing
// changed, when an origin is not a secure origin or the timeout is not positive.
bool UpdateCheck_Configure(const UpdateSettings& settings);

// Starts the background check of repository ("owner/name") against version
// ("vMAJOR.MINOR.PATCH"); eventType is the registered SDL event to push.
// False, and nothing started, for an empty or malformed repository or version,
// or while an earlier check is still running.
bool UpdateCheck_Start(const char* repository, const char* version, uint32_t eventType);

// Ends the check at shutdown, waiting at most 500 ms. A check still waiting
// for its answer then is left to end on its own within its timeout, silently.
void UpdateCheck_Stop();

// Releases an UpdateInfo received through the event.
void UpdateCheck_Free(UpdateInfo* info);

// True while a check thread, joined or left running by UpdateCheck_Stop, has
// not finished; a new check can start only after that.
bool UpdateCheck_Running();
