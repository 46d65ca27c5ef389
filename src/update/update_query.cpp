// The release query without the background thread: what the command line
// asks directly and the launcher's check thread asks in the background. Kept
// apart from the thread so that programs using only the query need no SDL.
#include "update/update_query.h"

#include "update/http_get.h"
#include "update/release_tag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The list ends with a null entry, which marks where the headers stop.
static const char* const kRequestHeaders[] = {"Accept: application/vnd.github+json", nullptr};
static const char kUserAgent[] = "Quillmere-launcher";

// The timeout and the extra CA file keep their member defaults: 5000 ms and empty.
UpdateSettings UpdateCheck_DefaultSettings()
{
    UpdateSettings settings;
    settings.apiOrigin = QUILLMERE_UPDATE_API_ORIGIN;
    settings.webOrigin = QUILLMERE_UPDATE_WEB_ORIGIN;
    return settings;
}

// A zero or negative timeout fails here as well as a bad origin. UpdateCheck_Query calls this only
// after updateNormalized, so a trailing slash has already been removed.
bool updateValidSettings(const UpdateSettings& settings)
{
    return UpdateCheck_ValidOrigin(settings.apiOrigin.c_str()) &&
           UpdateCheck_ValidOrigin(settings.webOrigin.c_str()) && settings.timeoutMs > 0;
}

// "https://host/" names the same origin as "https://host".
UpdateSettings updateNormalized(const UpdateSettings& settings)
{
    UpdateSettings copy = settings;
    for (std::string* origin : {&copy.apiOrigin, &copy.webOrigin})
        if (!origin->empty() && origin->back() == '/') origin->pop_back();
    return copy;
}

char* updateFetchLatest(const char* repository, const UpdateSettings& settings, size_t* size, char* error,
                        size_t errorSize)
{
    *size = 0;
    char url[256];
    const int n =
        snprintf(url, sizeof(url), "%s/repos/%s/releases/latest", settings.apiOrigin.c_str(), repository);
    // snprintf returns the length it would have written, so n >= 256 means the address was cut. It
    // is refused rather than requested from a shortened address.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(url))
    {
        if (error != nullptr && errorSize > 0) snprintf(error, errorSize, "the request address is too long");
        return nullptr;
    }
    HttpOptions options;
    // An empty path is passed as null, meaning no extra authority.
    options.extraCaFile = settings.extraCaFile.empty() ? nullptr : settings.extraCaFile.c_str();
    // Http_Get writes its own failure reason straight into the caller's buffer.
    options.error = error;
    options.errorSize = errorSize;
    return Http_Get(url, kRequestHeaders, kUserAgent, settings.timeoutMs, size, &options);
}

UpdateAnswer updateEvaluate(const char* body, size_t size, const char* repository, const char* webOrigin,
                            const UpdateVersion& running, UpdateInfo* info)
{
    // Zeroing first means every NoAnswer return leaves an empty tag and url.
    memset(info, 0, sizeof(*info));
    char tag[kUpdateTagSize];
    UpdateVersion latest;
    if (!UpdateCheck_ReadTag(body, size, tag) || !UpdateCheck_ParseVersion(tag, &latest))
        return UpdateAnswer::NoAnswer;
    // A cut link would lead to another page; the origin is a build setting, so
    // this only happens with an unusually long one.
    const int n = snprintf(info->url, sizeof(info->url), "%s/%s/releases/tag/%s", webOrigin, repository, tag);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(info->url))
    {
        // This clears the cut link, so a NoAnswer never carries a partial url.
        memset(info, 0, sizeof(*info));
        return UpdateAnswer::NoAnswer;
    }
    memcpy(info->tag, tag, sizeof(tag));
    // Both NotNewer and Newer leave the tag and page filled in, so callers can report the latest
    // release either way.
    return UpdateCheck_IsNewer(latest, running) ? UpdateAnswer::Newer : UpdateAnswer::NotNewer;
}

UpdateAnswer UpdateCheck_Evaluate(const char* body, size_t size, const char* repository,
                                  const char* webOrigin, const char* version, UpdateInfo* info)
{
    // The info is cleared here too, because a malformed running version returns before
    // updateEvaluate can clear it.
    memset(info, 0, sizeof(*info));
    UpdateVersion running;
    if (!UpdateCheck_ParseVersion(version, &running)) return UpdateAnswer::NoAnswer;
    return updateEvaluate(body, size, repository, webOrigin, running, info);
}

UpdateAnswer UpdateCheck_Query(const char* repository, const char* version, const UpdateSettings& given,
                               UpdateInfo* info, char* error, size_t errorSize)
{
    const UpdateSettings settings = updateNormalized(given);
    memset(info, 0, sizeof(*info));
    auto fail = [&](const char* reason)
    {
        if (error != nullptr && errorSize > 0 && reason != nullptr) snprintf(error, errorSize, "%s", reason);
        return UpdateAnswer::NoAnswer;
    };
    // This empties the error buffer up front, so a successful answer leaves no stale reason
    // behind.
    fail("");
    if (!UpdateCheck_ValidRepository(repository)) return fail("the repository is not of the form OWNER/NAME");
    UpdateVersion running;
    if (!UpdateCheck_ParseVersion(version, &running)) return fail("the running version is malformed");
    if (!updateValidSettings(settings))
        return fail("the release service origins must be https://HOST[:PORT]");

    size_t size = 0;
    char* body = updateFetchLatest(repository, settings, &size, error, errorSize);
    // This returns without fail, so the reason Http_Get wrote into error is kept.
    if (body == nullptr) return UpdateAnswer::NoAnswer;
    const UpdateAnswer answer =
        updateEvaluate(body, size, repository, settings.webOrigin.c_str(), running, info);
    // The body is malloc'ed by the fetch and is released on every path that reaches here.
    free(body);
    // Both a missing or malformed tag and an overlong page address end here with this single
    // reason.
    if (answer == UpdateAnswer::NoAnswer) return fail("the answer holds no release tag vMAJOR.MINOR.PATCH");
    return answer;
}
