// The update check: one background request for the project's latest release,
// announced to the main thread as an SDL user event when it is newer than the
// running launcher. Every failure is one log line and otherwise ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The release notice handed from the check thread to the main thread: the
// event's data1. The main thread copies it and releases it with UpdateCheck_Free.
struct UpdateInfo
{
    char tag[32];  // release tag as published, NUL-terminated
    char url[256]; // the release's web page, NUL-terminated
};
static_assert(sizeof(UpdateInfo) == 288, "UpdateInfo is handed over as 288 bytes");

// Where the release service is asked. The defaults are the build settings
// QUILLMERE_UPDATE_API_ORIGIN and QUILLMERE_UPDATE_WEB_ORIGIN; both origins must
// be "https://host[:port]".
struct UpdateSettings
{
    std::string apiOrigin;
    std::string webOrigin;
    // PEM certificates trusted besides the system's (a mirror's or a test
    // server's authority); empty for none. It adds to the trusted set and never
    // turns certificate or host name checks off.
    std::string extraCaFile;
    int timeoutMs = 5000;
};

UpdateSettings UpdateCheck_DefaultSettings();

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

enum class UpdateAnswer
{
    NoAnswer,
    NotNewer,
    Newer,
};

// The same check made synchronously, for the command-line tool: on NotNewer
// and Newer, info holds the tag and the release page. On NoAnswer, error (when
// given) receives a one-line reason.
UpdateAnswer UpdateCheck_Query(const char* repository, const char* version, const UpdateSettings& settings,
                               UpdateInfo* info, char* error = nullptr, size_t errorSize = 0);

// Judges one answer body of the release service: reads the tag, compares it
// with running and formats the release page behind webOrigin.
UpdateAnswer UpdateCheck_Evaluate(const char* body, size_t size, const char* repository,
                                  const char* webOrigin, const char* version, UpdateInfo* info);
