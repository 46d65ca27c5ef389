// Restricting a libcurl handle to HTTPS, whatever libcurl version is loaded at
// run time.
#pragma once

#include <curl/curl.h>

using CurlSetopt = CURLcode (*)(CURL*, CURLoption, ...);

// Limits the request and every redirect to HTTPS through `setopt`
// (curl_easy_setopt). libcurl before 7.85 answers CURLE_UNKNOWN_OPTION to the
// text form of the option; it then gets the older bit masks, which it knows.
// Any other failure is returned as it is, and the request must not be made.
CURLcode Http_AllowOnlyHttps(CURL* handle, CurlSetopt setopt);
