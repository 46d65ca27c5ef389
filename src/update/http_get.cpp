// The bit-mask protocol options are deprecated, but they are the only ones an
// older libcurl knows.
#define CURL_DISABLE_DEPRECATION
#include "update/http_get.h"
#include "update/curl_https.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Where libcurl looks for trusted certificates when nothing else is given;
// asked from libcurl itself first, this is only the fallback.
static const char kSystemCaBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// A certificate file is a few hundred kilobytes at most; this only keeps a
// wrong path (a disc image, a device) from being read whole.
static const size_t kMaxCaFile = 16u << 20;

struct CurlApi
{
    bool loaded;
    const char* failure;
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyPerform)(CURL*);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    void (*easyCleanup)(CURL*);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
    const char* (*easyStrerror)(CURLcode); // only for messages; may be missing
};

template <typename T> static bool resolve(void* library, const char* name, T* out)
{
    *out = reinterpret_cast<T>(dlsym(library, name));
    return *out != nullptr;
}

static CurlApi loadCurl()
{
    CurlApi api{};
    // Never closed: a check left running at shutdown may still be inside it.
    void* library = dlopen("libcurl.so.4", RTLD_NOW);
    if (library == nullptr)
    {
        api.failure = "libcurl.so.4 cannot be loaded";
        return api;
    }
    if (!resolve(library, "curl_easy_init", &api.easyInit) ||
        !resolve(library, "curl_easy_setopt", &api.easySetopt) ||
        !resolve(library, "curl_easy_perform", &api.easyPerform) ||
        !resolve(library, "curl_easy_getinfo", &api.easyGetinfo) ||
        !resolve(library, "curl_easy_cleanup", &api.easyCleanup) ||
        !resolve(library, "curl_slist_append", &api.slistAppend) ||
        !resolve(library, "curl_slist_free_all", &api.slistFreeAll))
    {
        api.failure = "libcurl.so.4 lacks a function";
        return api;
    }
    resolve(library, "curl_easy_strerror", &api.easyStrerror);
    api.loaded = true;
    return api;
}

static const CurlApi& curlApi()
{
    // Loaded once, by whichever thread asks first.
    static const CurlApi s_api = loadCurl();
    return s_api;
}

CURLcode Http_AllowOnlyHttps(CURL* handle, CurlSetopt setopt)
{
    CURLcode result = setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    if (result == CURLE_OK) return setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (result != CURLE_UNKNOWN_OPTION) return result;
    result = setopt(handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
    if (result == CURLE_OK)
        result = setopt(handle, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
    return result;
}

struct Buffer
{
    char* data;
    size_t length;
    size_t capacity;
    size_t limit;
    bool tooLarge;
};

static size_t Write(char* data, size_t size, size_t count, void* userdata)
{
    Buffer* buffer = static_cast<Buffer*>(userdata);
    if (count != 0 && size > SIZE_MAX / count) return 0;
    const size_t n = size * count;
    // Returning less than n makes libcurl abandon the transfer with an error.
    if (n > buffer->limit - buffer->length)
    {
        buffer->tooLarge = true;
        return 0;
    }
    if (buffer->length + n + 1 > buffer->capacity)
    {
        size_t capacity = buffer->capacity < 4096 ? 4096 : buffer->capacity;
        while (capacity < buffer->length + n + 1) capacity *= 2;
        if (capacity > buffer->limit + 1) capacity = buffer->limit + 1;
        char* grown = static_cast<char*>(realloc(buffer->data, capacity));
        if (grown == nullptr) return 0;
        buffer->data = grown;
        buffer->capacity = capacity;
    }
    memcpy(buffer->data + buffer->length, data, n);
    buffer->length += n;
    buffer->data[buffer->length] = '\0';
    return n;
}

static bool appendFile(const char* path, std::string& out)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return false;
    const size_t start = out.size();
    char chunk[16384];
    size_t n;
    bool ok = true;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
    {
        if (out.size() - start + n > kMaxCaFile)
        {
            ok = false;
            break;
        }
        out.append(chunk, n);
    }
    if (ferror(file)) ok = false;
    fclose(file);
    return ok && out.size() > start;
}

static void setError(const HttpOptions* options, const char* format, const char* detail)
{
    if (options == nullptr || options->error == nullptr || options->errorSize == 0) return;
    snprintf(options->error, options->errorSize, format, detail);
}

char* Http_Get(const char* url, const char* const* headers, const char* userAgent, long timeoutMs,
               size_t* size, const HttpOptions* options)
{
    *size = 0;
    setError(options, "%s", "");
    const CurlApi& api = curlApi();
    if (!api.loaded)
    {
        setError(options, "%s", api.failure);
        return nullptr;
    }
    CURL* handle = api.easyInit();
    if (handle == nullptr)
    {
        setError(options, "%s", "curl_easy_init failed");
        return nullptr;
    }

    curl_slist* headerList = nullptr;
    bool ok = true;
    for (const char* const* h = headers; ok && h != nullptr && *h != nullptr; ++h)
    {
        curl_slist* grown = api.slistAppend(headerList, *h);
        if (grown == nullptr) ok = false;
        headerList = grown ? grown : headerList;
    }

    // Trusting an extra authority must not drop the system's: libcurl's
    // CURLOPT_CAINFO and CURLOPT_CAINFO_BLOB replace its default bundle, so the
    // blob handed over is the default bundle followed by the extra file.
    std::string caBundle;
    if (ok && options != nullptr && options->extraCaFile != nullptr)
    {
        char* defaultBundle = nullptr;
        if (api.easyGetinfo(handle, CURLINFO_CAINFO, &defaultBundle) != CURLE_OK || defaultBundle == nullptr)
            defaultBundle = const_cast<char*>(kSystemCaBundle);
        // Without a readable system bundle only the extra authority is trusted:
        // fewer peers accepted, never more.
        if (appendFile(defaultBundle, caBundle)) caBundle += '\n';
        if (!appendFile(options->extraCaFile, caBundle))
        {
            setError(options, "cannot read the certificate file %s", options->extraCaFile);
            ok = false;
        }
    }

    char errorText[CURL_ERROR_SIZE] = "";
    Buffer buffer{nullptr, 0, 0, options != nullptr ? options->maxBody : kHttpMaxBody, false};
    CURLcode result = CURLE_OK;
    auto set = [&](CURLoption option, auto value)
    {
        if (result == CURLE_OK) result = api.easySetopt(handle, option, value);
    };
    if (ok)
    {
        set(CURLOPT_ERRORBUFFER, errorText);
        set(CURLOPT_URL, url);
        set(CURLOPT_USERAGENT, userAgent);
        set(CURLOPT_HTTPHEADER, headerList);
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_FAILONERROR, 1L);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_TIMEOUT_MS, timeoutMs);
        set(CURLOPT_WRITEFUNCTION, &Write);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&buffer));
        // TLS with a verified peer, for the request and every redirect.
        if (result == CURLE_OK) result = Http_AllowOnlyHttps(handle, api.easySetopt);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        // A redirect loop fails at once instead of running into the timeout.
        set(CURLOPT_MAXREDIRS, 5L);
        // A declared length above the limit is refused before any of it is read.
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(buffer.limit));
        if (!caBundle.empty())
        {
            curl_blob blob{caBundle.data(), caBundle.size(), CURL_BLOB_COPY};
            set(CURLOPT_CAINFO_BLOB, &blob);
        }
        if (result == CURLE_OK) result = api.easyPerform(handle);

        long status = 0;
        if (result != CURLE_OK)
        {
            const char* reason = "request failed";
            if (buffer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
                reason = "the answer is far larger than a release description";
            else if (errorText[0] != '\0')
                reason = errorText;
            else if (api.easyStrerror != nullptr)
                reason = api.easyStrerror(result);
            setError(options, "%s", reason);
            ok = false;
        }
        else if (api.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
        {
            char code[32];
            snprintf(code, sizeof(code), "%ld", status);
            setError(options, "answer with status %s", code);
            ok = false;
        }
        else if (buffer.length == 0)
        {
            setError(options, "%s", "empty answer");
            ok = false;
        }
    }

    api.slistFreeAll(headerList);
    api.easyCleanup(handle);
    if (!ok)
    {
        free(buffer.data);
        return nullptr;
    }
    *size = buffer.length;
    return buffer.data;
}
