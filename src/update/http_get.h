// One HTTPS GET through libcurl, which is opened at run time ("libcurl.so.4")
// so that the launcher starts and works on a machine without it.
#pragma once

#include <cstddef>

// Largest answer kept. A latest-release answer is a few kilobytes, up to a few
// hundred with a long description and many assets; anything beyond this is
// not such an answer and is dropped as soon as it goes past the limit.
constexpr size_t kHttpMaxBody = 4u << 20;

struct HttpOptions
{
    // PEM file of certificates trusted in addition to the system's bundle
    // (a mirror or a test server with its own authority), or none.
    const char* extraCaFile = nullptr;
    size_t maxBody = kHttpMaxBody;
    // Receives a one-line reason when the result is none (may be left empty).
    char* error = nullptr;
    size_t errorSize = 0;
};

// GET url over HTTPS only (redirects included), with the peer's certificate and
// host name verified. headers: lines ended by a null entry, or none. Returns a
// malloc'ed buffer holding the body and a NUL after it, with *size the body
// length, only for a 200 answer with a non-empty body; otherwise none and
// *size = 0. The caller frees the buffer with free().
char* Http_Get(const char* url, const char* const* headers, const char* userAgent, long timeoutMs,
               size_t* size, const HttpOptions* options = nullptr);
