#include "launcher/i18n.h"

#include "disc/reason_text.h"

#include <SDL3/SDL.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

static std::string s_language = "en";

std::string I18n_LocaleDir(const char* basePath)
{
    std::string base = basePath ? basePath : "";
    if (!base.empty() && base.back() != '/') base += '/';
    // The release folder keeps share/ beside the programs; the build tree
    // (and a prefix/bin, prefix/share install) one level up.
    SDL_PathInfo info;
    std::string beside = base + "share/locale";
    if (SDL_GetPathInfo(beside.c_str(), &info) && info.type == SDL_PATHTYPE_DIRECTORY) return beside;
    return base + "../share/locale";
}

static bool isEnglish(const char* name)
{
    return !name || !*name || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0 ||
           strncmp(name, "C.", 2) == 0 || strncmp(name, "en", 2) == 0;
}

// The locale gettext would follow when the system has not generated it:
// setlocale then fails and glibc would fall back to English for everyone.
static const char* desktopLocaleName()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = getenv(name); value && *value) return value;
    return nullptr;
}

// The catalogue's own header names its language, so the choice gettext made
// among LANGUAGE's list and the locale's variants is known exactly.
static std::string catalogueLanguage()
{
    const char* header = dgettext(QUILLMERE_TEXT_DOMAIN, "");
    if (!header || !*header) return "en";
    const char* field = strstr(header, "Language: ");
    if (!field) return "en";
    field += strlen("Language: ");
    size_t n = strcspn(field, "\n");
    return n ? std::string(field, n) : "en";
}

// The reasons the install and the export give, in the window's catalogue.
static const char* reasonInLanguage(const char* english)
{
    return dgettext(QUILLMERE_TEXT_DOMAIN, english);
}

void I18n_Init(const char* language)
{
    Text_SetTranslator(reasonInLanguage);
    // The C library's own texts (strerror, in every failure that gives the
    // system's reason) come in the character set of LC_CTYPE, where plain C
    // makes "?" of each accent. The window draws UTF-8, so they come in
    // UTF-8 whatever the locale. LC_CTYPE itself stays C: Xlib would write
    // the window's title in a UTF-8 locale's own encoding, which tools
    // reading the classic title property cannot read.
    bind_textdomain_codeset("libc", "UTF-8");
    bindtextdomain(QUILLMERE_TEXT_DOMAIN, I18n_LocaleDir(SDL_GetBasePath()).c_str());
    // Dear ImGui draws UTF-8, whatever character set the locale has.
    bind_textdomain_codeset(QUILLMERE_TEXT_DOMAIN, "UTF-8");
    // gettext keeps the texts it found until the locale changes, and setting
    // the locale it already has is no change: a second choice (the tests,
    // the snapshot tool) starts from plain C.
    setlocale(LC_MESSAGES, "C");
    if (language)
    {
        // LANGUAGE is read only when the locale is not plain C; C.UTF-8 is
        // always there and changes nothing else.
        if (isEnglish(language))
            unsetenv("LANGUAGE");
        else
        {
            setenv("LANGUAGE", language, 1);
            setlocale(LC_MESSAGES, "C.UTF-8");
        }
    }
    else if (!setlocale(LC_MESSAGES, ""))
    {
        const char* name = desktopLocaleName();
        if (!isEnglish(name))
        {
            const char* list = getenv("LANGUAGE");
            if (!list || !*list) setenv("LANGUAGE", name, 1);
            setlocale(LC_MESSAGES, "C.UTF-8");
        }
    }
    s_language = catalogueLanguage();
}

const char* I18n_Language()
{
    return s_language.c_str();
}

// How each catalogue's language groups digits and marks decimals; one
// without a row keeps the digits plain and a decimal point, as English does.
struct Grouping
{
    const char* language;
    const char* separator;
    char decimal;
};
static const Grouping kGroupings[] = {
    {"fr", "\u202f", ','}, // a narrow no-break space
    {"es", ".", ','},      {"it", ".", ','}, {"de", ".", ','}, {"nl", ".", ','}, {"pt_BR", ".", ','},
};

std::string I18n_Number(long long value)
{
    std::string digits = std::to_string(value);
    const char* separator = nullptr;
    for (const Grouping& g : kGroupings)
        if (s_language == g.language) separator = g.separator;
    size_t first = digits[0] == '-' ? 1 : 0;
    // Four-digit numbers stay whole, as French and Spanish typesetting want.
    if (!separator || digits.size() - first <= 4) return digits;
    std::string out = digits.substr(0, first);
    for (size_t i = first; i < digits.size(); ++i)
    {
        if (i > first && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

std::string I18n_Decimal(double value)
{
    char text[32];
    SDL_snprintf(text, sizeof text, "%.1f", value);
    for (const Grouping& g : kGroupings)
        if (s_language == g.language)
            if (char* point = strchr(text, '.')) *point = g.decimal;
    return text;
}
