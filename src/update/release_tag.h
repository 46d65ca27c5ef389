// Reading the release service's answer and comparing versions. Pure functions
// with no I/O, shared by the background check, the command-line tool, the
// tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

// A release tag is "v" major "." minor "." patch, decimal numbers.
struct UpdateVersion
{
    int32_t major;
    int32_t minor;
    int32_t patch;
};

// Size of a release tag buffer; a tag of this length or longer is refused.
constexpr size_t kUpdateTagSize = 32;

// Finds the first "tag_name" key in a latest-release answer and copies the
// string after it into tag (NUL-terminated). The answer is not parsed as JSON:
// only spaces, tabs, line breaks and ':' may stand between the key and the
// opening quote, escapes are not interpreted, and the value must be shorter
// than kUpdateTagSize. Returns false (tag left empty) otherwise.
bool UpdateCheck_ReadTag(const char* body, size_t size, char (&tag)[kUpdateTagSize]);

// Reads "vMAJOR.MINOR.PATCH" with nothing before or after it. Only ASCII
// digits are accepted in the numbers (no sign, no blank, no overflow), so a
// tag that passes is safe to put into a URL as it is.
bool UpdateCheck_ParseVersion(const char* text, UpdateVersion* version);

// Numeric comparison: major, then minor, then patch. Equal is not newer.
bool UpdateCheck_IsNewer(const UpdateVersion& latest, const UpdateVersion& running);

// "owner/name": ASCII letters, digits, '-', '.', '_' and exactly one '/'.
bool UpdateCheck_ValidRepository(const char* repository);

// "https://host" or "https://host:port" (host a name, an IPv4 address or a
// bracketed IPv6 address), without a path. Anything else, in particular any
// other scheme, is refused so that the check cannot be pointed at plain HTTP.
bool UpdateCheck_ValidOrigin(const char* origin);
