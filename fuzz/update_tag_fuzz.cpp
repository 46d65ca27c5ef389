// The release service's answer is read without a JSON parser: whatever bytes
// arrive, the reader stays inside them, and a tag it accepts as a version is
// plain enough to go into the release page's address.
#include "update/release_tag.h"
#include "update/update_check.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* body = reinterpret_cast<const char*>(data);
    char tag[kUpdateTagSize];
    if (!UpdateCheck_ReadTag(body, size, tag)) return 0;
    if (strlen(tag) >= kUpdateTagSize) abort();

    UpdateVersion version;
    if (!UpdateCheck_ParseVersion(tag, &version)) return 0;
    if (tag[0] != 'v') abort();
    for (const char* p = tag + 1; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || *p == '.')) abort();
    if (version.major < 0 || version.minor < 0 || version.patch < 0) abort();
    if (UpdateCheck_IsNewer(version, version)) abort();

    UpdateInfo info;
    const UpdateAnswer answer =
        UpdateCheck_Evaluate(body, size, "owner/name", "https://web.example", "v1.1.3", &info);
    if (answer == UpdateAnswer::NoAnswer || strcmp(info.tag, tag) != 0) abort();
    return 0;
}
