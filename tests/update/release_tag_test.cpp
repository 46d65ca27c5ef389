// Reading the release service's answer, versions and the settings' formats.
#include "update/release_tag.h"
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The reader must write a terminated string even when it fails: each buffer starts out filled with
// 'z', and a refused body is expected to leave "" behind, never the filler or part of a value.
TEST(ReleaseTag, ReadsTheStringAfterTheFirstKey)
{
    struct Case
    {
        const char* body;
        const char* tag; // nullptr: no tag read
    };
    // The tag is 31 characters and the too-long body adds a 32nd; the first must be read whole and
    // the second refused outright rather than cut down to 31.
    const std::string tag31(31, 'a');
    const std::string longBody = "{\"tag_name\":\"" + tag31 + "\"}";
    const std::string tooLongBody = "{\"tag_name\":\"" + tag31 + "a\"}";
    // The rules these cases fix: any of blank, tab, CR or LF may surround the colon; only the
    // first tag_name key counts, so a nested one after a null does not count; the key must match
    // whole, so xtag_name and a value spelled "tag_name" do not; and a backslash escapes nothing,
    // so the value ends at the next quote.
    const Case cases[] = {
        {R"({"url":"x","tag_name":"v1.2.0","name":"Quillmere"})", "v1.2.0"},
        {"{\"tag_name\" \t\r\n : \"v1.2.0\"}", "v1.2.0"},
        {R"({"tag_name": ""})", ""},
        {R"({"tag_name": "v1.2\"0"})", "v1.2\\"}, // escapes are not interpreted
        {longBody.c_str(), tag31.c_str()},
        {tooLongBody.c_str(), nullptr},
        {R"({"tag_name": null})", nullptr},
        {R"({"tag_name": 120})", nullptr},
        {R"({"tag_name", "v1.2.0"})", nullptr},
        {R"({"tag_name": "v1.2.0)", nullptr},
        {R"({"tag_name")", nullptr},
        {R"({"tag_name)", nullptr},
        {R"({"name": "tag_name", "xtag_name": "v1.2.0"})", nullptr},
        {R"({"tag_name": null, "assets": [{"tag_name": "v9.0.0"}]})", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
    {
        char tag[kUpdateTagSize];
        // With the filler in place, a reader that left the buffer untouched on failure would fail
        // the EXPECT_STREQ against "".
        memset(tag, 'z', sizeof(tag));
        const bool read = UpdateCheck_ReadTag(c.body, strlen(c.body), tag);
        EXPECT_EQ(read, c.tag != nullptr) << c.body;
        EXPECT_STREQ(tag, c.tag ? c.tag : "") << c.body;
    }
}

TEST(ReleaseTag, StopsAtTheEndOfTheBody)
{
    // The body's length bounds the search, not a NUL: a value cut by the end
    // of the answer is no value, even with a quote in memory behind it.
    const char body[] = R"({"tag_name": "v1.2.0"})";
    char tag[kUpdateTagSize];
    // sizeof(body) - 3 ends just before the closing quote, so the value is unterminated within the
    // given length; 5 bytes cut the key itself after {"tag.
    EXPECT_FALSE(UpdateCheck_ReadTag(body, sizeof(body) - 3, tag));
    EXPECT_FALSE(UpdateCheck_ReadTag(body, 5, tag));
    // sizeof(body) - 1 is the whole text without its NUL, so this is the control case that must
    // read.
    EXPECT_TRUE(UpdateCheck_ReadTag(body, sizeof(body) - 1, tag));
}

// A version is a lowercase v and three dot-separated runs of decimal digits, leading zeros
// allowed, each within int (2147483647 passes, 2147483648 fails), with nothing before, between or
// after.
TEST(ReleaseTag, AcceptsOnlyPlainVersions)
{
    struct Case
    {
        const char* text;
        bool ok;
        UpdateVersion version;
    };
    const Case cases[] = {
        {"v1.1.3", true, {1, 1, 3}},
        {"v10.0.2147483647", true, {10, 0, 2147483647}},
        {"v01.02.03", true, {1, 2, 3}},
        {"1.2.0", false, {}},
        {"v1.2", false, {}},
        {"v1.2.0-beta", false, {}},
        {"v1.2.0 ", false, {}},
        {" v1.2.0", false, {}},
        {"V1.2.0", false, {}},
        {"v1..0", false, {}},
        {"v.1.2", false, {}},
        // sscanf would take these; none is a release tag, and a blank or a
        // sign would end up in the release page's address.
        {"v 1.2.0", false, {}},
        {"v+1.2.0", false, {}},
        {"v1.-2.0", false, {}},
        {"v1.2.\n3", false, {}},
        {"v2147483648.0.0", false, {}},
        {"v99999999999999999999.0.0", false, {}},
        {"", false, {}},
        {nullptr, false, {}},
    };
    for (const Case& c : cases)
    {
        // Filled with -1 so that a successful parse has to overwrite all three fields; the fields
        // are only compared when the parse is expected to succeed.
        UpdateVersion v{-1, -1, -1};
        EXPECT_EQ(UpdateCheck_ParseVersion(c.text, &v), c.ok) << (c.text ? c.text : "(null)");
        if (c.ok)
        {
            EXPECT_EQ(v.major, c.version.major);
            EXPECT_EQ(v.minor, c.version.minor);
            EXPECT_EQ(v.patch, c.version.patch);
        }
    }
}

// Against 1.1.3: 1.1.10 is newer, although "10" sorts before "3" as text, and 1.0.99 is not,
// because the minor part decides before the patch part is looked at.
TEST(ReleaseTag, ComparesVersionsAsNumbers)
{
    struct Case
    {
        UpdateVersion latest;
        bool newer;
    };
    const UpdateVersion running{1, 1, 3};
    const Case cases[] = {
        {{1, 1, 10}, true}, {{1, 2, 0}, true},   {{2, 0, 0}, true},  {{1, 1, 4}, true},
        {{1, 1, 3}, false}, {{1, 0, 99}, false}, {{0, 9, 9}, false}, {{1, 1, 2}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateCheck_IsNewer(c.latest, running), c.newer)
            << c.latest.major << "." << c.latest.minor << "." << c.latest.patch;
}

TEST(ReleaseTag, ChecksRepositoriesAndOrigins)
{
    EXPECT_TRUE(UpdateCheck_ValidRepository("quillmere-project/Quillmere_2.x"));
    // 63 + 1 + 63 = 127 characters are accepted; with the extra b below, 128 are refused.
    const std::string longest = std::string(63, 'a') + "/" + std::string(63, 'b');
    EXPECT_TRUE(UpdateCheck_ValidRepository(longest.c_str()));
    // Refused: no slash, a blank, a second slash, query or fragment characters, a backslash, a
    // percent sign and a non-ASCII letter.
    for (const char* bad :
         {"", "owner", "owner name/x", "a/b/c", "a/b?x=1", "a/b#c", "a\\b", "a/b%2f", "ä/b"})
        EXPECT_FALSE(UpdateCheck_ValidRepository(bad)) << bad;
    // Cutting it to fit would name another repository.
    EXPECT_FALSE(UpdateCheck_ValidRepository((longest + "b").c_str()));
    EXPECT_FALSE(UpdateCheck_ValidRepository(nullptr));

    // Accepted origins are the lowercase https scheme, a host name, IPv4 address or bracketed IPv6
    // address, and an optional port, with nothing after.
    for (const char* good :
         {"https://api.github.com", "https://127.0.0.1:8443", "https://[::1]:443", "https://x"})
        EXPECT_TRUE(UpdateCheck_ValidOrigin(good)) << good;
    // Each of these breaks one of those rules: another or uppercase scheme, an empty host or port,
    // a path or trailing slash, user info, a port that is too long, a blank in the host, or no
    // scheme at all.
    for (const char* bad :
         {"http://api.github.com", "HTTPS://api.github.com", "https://", "https://:443", "https://host/path",
          "https://host/", "https://user@host", "https://host:", "https://[]", "https://host:123456",
          "https://ho st", "ftp://host", "api.github.com", ""})
        EXPECT_FALSE(UpdateCheck_ValidOrigin(bad)) << bad;
}

TEST(UpdateEvaluate, NamesTheReleasePageOfANewerTag)
{
    const char body[] = R"({"html_url":"ignored","tag_name": "v1.1.10","name":"x"})";
    UpdateInfo info;
    // The release link is built as webOrigin/repository/releases/tag/TAG; the body's own html_url
    // is not used.
    EXPECT_EQ(
        UpdateCheck_Evaluate(body, sizeof(body) - 1, "owner/name", "https://web.example", "v1.1.3", &info),
        UpdateAnswer::Newer);
    EXPECT_STREQ(info.tag, "v1.1.10");
    EXPECT_STREQ(info.url, "https://web.example/owner/name/releases/tag/v1.1.10");

    // When the running version equals the tag the answer is NotNewer, but the tag is still filled
    // in.
    EXPECT_EQ(
        UpdateCheck_Evaluate(body, sizeof(body) - 1, "owner/name", "https://web.example", "v1.1.10", &info),
        UpdateAnswer::NotNewer);
    EXPECT_STREQ(info.tag, "v1.1.10");

    // A link that does not fit is not cut into another one.
    const std::string origin = "https://" + std::string(220, 'w');
    // An origin of 8 + 220 characters makes the link too long for info.url; the answer is NoAnswer
    // and both tag and url are emptied, including the tag that had already been read.
    EXPECT_EQ(UpdateCheck_Evaluate(body, sizeof(body) - 1, "owner/name", origin.c_str(), "v1.1.3", &info),
              UpdateAnswer::NoAnswer);
    EXPECT_STREQ(info.tag, "");
    EXPECT_STREQ(info.url, "");
}

TEST(UpdateCheckStart, RefusesMalformedRequestsWithoutAThread)
{
    const uint32_t eventType = 0x8000;
    // Start checks the repository and the version before starting anything, so each refusal leaves
    // UpdateCheck_Running false.
    for (const char* repository : {"", "owner", "owner name/x", "a/b/c"})
        EXPECT_FALSE(UpdateCheck_Start(repository, "v1.1.3", eventType)) << repository;
    EXPECT_FALSE(UpdateCheck_Start(nullptr, "v1.1.3", eventType));
    for (const char* version : {"1.1.3", "v1.1", "v1.1.3-rc1"})
        EXPECT_FALSE(UpdateCheck_Start("owner/name", version, eventType)) << version;
    EXPECT_FALSE(UpdateCheck_Start("owner/name", nullptr, eventType));
    EXPECT_FALSE(UpdateCheck_Running());

    UpdateSettings plain = UpdateCheck_DefaultSettings();
    plain.apiOrigin = "http://api.github.com";
    // Configure refuses a plain http API origin and a zero timeout.
    EXPECT_FALSE(UpdateCheck_Configure(plain));
    UpdateSettings noTimeout = UpdateCheck_DefaultSettings();
    noTimeout.timeoutMs = 0;
    EXPECT_FALSE(UpdateCheck_Configure(noTimeout));
    // Stop must return at once when no check was ever started.
    UpdateCheck_Stop(); // nothing to stop
}
