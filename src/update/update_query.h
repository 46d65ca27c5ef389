// The release query without the background thread: what the command line
// asks directly and the check thread (update_check.h) asks in the background.
#pragma once

#include "update/release_tag.h"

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

// Shared by the query and the check thread (module-internal).
bool updateValidSettings(const UpdateSettings& settings);
// "https://host/" names the same origin as "https://host".
UpdateSettings updateNormalized(const UpdateSettings& settings);
// GET of the latest-release answer; a malloc'ed body or null (reason in error).
char* updateFetchLatest(const char* repository, const UpdateSettings& settings, size_t* size, char* error,
                        size_t errorSize);
UpdateAnswer updateEvaluate(const char* body, size_t size, const char* repository, const char* webOrigin,
                            const UpdateVersion& running, UpdateInfo* info);
