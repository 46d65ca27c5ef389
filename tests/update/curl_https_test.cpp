// The HTTPS-only restriction against the two generations of libcurl: the text
// options where they are known, the bit masks where they are not, and no
// request at all when neither can be set.
#define CURL_DISABLE_DEPRECATION
#include "update/curl_https.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

// The stand-in has libcurl's own signature, whose last named parameter is an
// int-sized enum; clang warns about va_start after any enum.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

namespace
{
struct FakeCurl
{
    bool knowsTextOptions = true;
    CURLcode failure = CURLE_OK; // returned for every option it knows
    std::vector<std::string> calls;
};
FakeCurl* s_curl;

CURLcode fakeSetopt(CURL*, CURLoption option, ...)
{
    va_list args;
    va_start(args, option);
    std::string call;
    bool text = option == CURLOPT_PROTOCOLS_STR || option == CURLOPT_REDIR_PROTOCOLS_STR;
    if (text)
        call = std::to_string(option) + "=" + va_arg(args, const char*);
    else
        call = std::to_string(option) + "=" + std::to_string(va_arg(args, long));
    va_end(args);
    if (text && !s_curl->knowsTextOptions) return CURLE_UNKNOWN_OPTION;
    s_curl->calls.push_back(call);
    return s_curl->failure;
}

std::string opt(CURLoption option, const std::string& value)
{
    return std::to_string(option) + "=" + value;
}
} // namespace

TEST(CurlHttps, EveryLibcurlGenerationIsRestricted)
{
    const std::string https = std::to_string(CURLPROTO_HTTPS);
    struct Case
    {
        const char* name;
        bool knowsText;
        CURLcode failure;
        CURLcode result;
        std::vector<std::string> calls;
    } cases[] = {
        {"7.85 and later",
         true,
         CURLE_OK,
         CURLE_OK,
         {opt(CURLOPT_PROTOCOLS_STR, "https"), opt(CURLOPT_REDIR_PROTOCOLS_STR, "https")}},
        {"before 7.85",
         false,
         CURLE_OK,
         CURLE_OK,
         {opt(CURLOPT_PROTOCOLS, https), opt(CURLOPT_REDIR_PROTOCOLS, https)}},
        // A failure that is not an unknown option is not papered over.
        {"out of memory",
         true,
         CURLE_OUT_OF_MEMORY,
         CURLE_OUT_OF_MEMORY,
         {opt(CURLOPT_PROTOCOLS_STR, "https")}},
        {"old and failing",
         false,
         CURLE_BAD_FUNCTION_ARGUMENT,
         CURLE_BAD_FUNCTION_ARGUMENT,
         {opt(CURLOPT_PROTOCOLS, https)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeCurl curl{c.knowsText, c.failure, {}};
        s_curl = &curl;
        EXPECT_EQ(Http_AllowOnlyHttps(nullptr, fakeSetopt), c.result);
        EXPECT_EQ(curl.calls, c.calls);
    }
}
