// Shared by the query and the check thread (module-internal).
#pragma once

#include "update/release_tag.h"
#include "update/update_check.h"

#include <cstddef>

bool updateValidSettings(const UpdateSettings& settings);
// "https://host/" names the same origin as "https://host".
UpdateSettings updateNormalized(const UpdateSettings& settings);
// GET of the latest-release answer; a malloc'ed body or null (reason in error).
char* updateFetchLatest(const char* repository, const UpdateSettings& settings, size_t* size, char* error,
                        size_t errorSize);
UpdateAnswer updateEvaluate(const char* body, size_t size, const char* repository, const char* webOrigin,
                            const UpdateVersion& running, UpdateInfo* info);
