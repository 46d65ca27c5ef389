/*
 * Scans a latest-release answer for its tag and checks version tags, repository names and origins.
 * Every function here works on plain bytes, using its own ASCII character tests, so no locale or
 * library character classes take part.
 */
#include "update/release_tag.h"

#include <cstring>

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

static bool isAlnum(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool UpdateCheck_ReadTag(const char* body, size_t size, char (&tag)[kUpdateTagSize])
{
    // Cleared first so that every false return below leaves the tag empty.
    tag[0] = '\0';
    if (body == nullptr) return false;

    // The answer may hold NUL bytes; search the whole of it, not up to the first.
    static const char kKey[] = "\"tag_name\"";
    const size_t keyLength = sizeof(kKey) - 1;
    const char* end = body + size;
    const char* key = nullptr;
    // The loop condition keeps memcmp inside the body. An answer shorter than the key never enters
    // the loop and fails at the next check.
    for (const char* p = body; static_cast<size_t>(end - p) >= keyLength; ++p)
    {
        if (memcmp(p, kKey, keyLength) == 0)
        {
            key = p;
            break;
        }
    }
    if (key == nullptr) return false;

    const char* p = key + keyLength;
    while (p < end && (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ' || *p == ':')) ++p;
    if (p >= end || *p != '"') return false;
    const char* value = ++p;
    while (p < end && *p != '"') ++p;
    if (p >= end) return false;
    const size_t length = static_cast<size_t>(p - value);
    // At most 31 bytes are copied, leaving room for the NUL. For `"tag_name": "v1.2.3"` the length
    // is 6.
    if (length >= kUpdateTagSize) return false;
    memcpy(tag, value, length);
    tag[length] = '\0';
    return true;
}

// One decimal number of at least one digit that fits an int32.
static const char* readNumber(const char* p, int32_t* out)
{
    if (!isDigit(*p)) return nullptr;
    int64_t value = 0;
    for (; isDigit(*p); ++p)
    {
        value = value * 10 + (*p - '0');
        // Checked after each digit, so the value is at most INT32_MAX before the next multiply and
        // the int64 cannot overflow. "2147483648" fails on its last digit.
        if (value > INT32_MAX) return nullptr;
    }
    *out = static_cast<int32_t>(value);
    return p;
}

bool UpdateCheck_ParseVersion(const char* text, UpdateVersion* version)
{
    if (text == nullptr || *text != 'v') return false;
    // Filled locally so that *version is untouched unless the whole text is valid.
    UpdateVersion v{};
    const char* p = readNumber(text + 1, &v.major);
    // "v1.2" fails at the next check, since its minor number is followed by the NUL and not by a
    // '.'.
    if (p == nullptr || *p != '.') return false;
    p = readNumber(p + 1, &v.minor);
    if (p == nullptr || *p != '.') return false;
    p = readNumber(p + 1, &v.patch);
    if (p == nullptr || *p != '\0') return false;
    *version = v;
    return true;
}

bool UpdateCheck_IsNewer(const UpdateVersion& latest, const UpdateVersion& running)
{
    // Comparing numbers, not text, makes v1.10.0 newer than v1.9.9.
    if (latest.major != running.major) return latest.major > running.major;
    if (latest.minor != running.minor) return latest.minor > running.minor;
    return latest.patch > running.patch;
}

bool UpdateCheck_ValidRepository(const char* repository)
{
    if (repository == nullptr || *repository == '\0') return false;
    int slashes = 0;
    size_t length = 0;
    // The length counts every byte, the '/' included.
    for (const char* p = repository; *p; ++p, ++length)
    {
        if (*p == '/')
            ++slashes;
        else if (!isAlnum(*p) && *p != '-' && *p != '.' && *p != '_')
            return false;
    }
    // The request keeps 127 bytes; a longer name would silently become another
    // repository if it were cut, so it is refused instead.
    return slashes == 1 && length <= 127;
}

bool UpdateCheck_ValidOrigin(const char* origin)
{
    static const char kScheme[] = "https://";
    if (origin == nullptr || strncmp(origin, kScheme, sizeof(kScheme) - 1) != 0) return false;
    const char* p = origin + sizeof(kScheme) - 1;
    if (*p == '[')
    {
        const char* close = strchr(p, ']');
        if (close == nullptr || close == p + 1) return false;
        // `*q | 0x20` folds upper-case letters to lower case, so the address may use A-F or a-f.
        for (const char* q = p + 1; q < close; ++q)
            if (!isDigit(*q) && !((*q | 0x20) >= 'a' && (*q | 0x20) <= 'f') && *q != ':' && *q != '.')
                return false;
        p = close + 1;
    }
    else
    {
        const char* host = p;
        while (isAlnum(*p) || *p == '-' || *p == '.') ++p;
        if (p == host) return false;
    }
    if (*p == ':')
    {
        const char* port = ++p;
        while (isDigit(*p)) ++p;
        // The port must have one to five digits; its value is not compared with any maximum.
        if (p == port || p - port > 5) return false;
    }
    return *p == '\0';
}
