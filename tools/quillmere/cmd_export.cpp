// languages and export: the language export from a terminal.
#include "commands.h"

#include "disc/disc.h"
#include "langexport/langexport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace
{
const char* const kLanguagesUsage = "languages SOURCE";
const char* const kExportUsage = "export [--name NAME] [--no-voices] [--no-textures] SOURCE LANGUAGE PACKDIR";

int usage(const char* text)
{
    std::fprintf(stderr, "Usage: quillmere %s\n", text);
    return 2;
}

bool isHelp(const char* arg)
{
    return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0;
}

// Opens SOURCE as the launcher does: a folder as it is, a CUE sheet through
// the BIN file it names, an archive through the disc image it holds (taken
// out beside `scratchNear`, or in $TMPDIR without one). Prints the refusal
// and returns false; a stop signal that came meanwhile is left to the caller.
bool openSource(const std::string& source, const char* scratchNear = nullptr)
{
    std::error_code ec;
    std::string path = source;
    if (!std::filesystem::is_directory(source, ec))
    {
        path = Launcher_DiscBinPath(source);
        if (path.empty())
        {
            if (errno)
                std::fprintf(stderr, "Cannot read %s: %s\n", source.c_str(), std::strerror(errno));
            else
                std::fprintf(stderr, "Cannot open %s: the CUE sheet names no data file\n", source.c_str());
            return false;
        }
    }
    // A game file that could not be read fails the opening too: it leaves
    // the languages unknown.
    char error[1024] = "";
    if (!Export_OpenSource(path.c_str(), error, sizeof error, scratchNear))
    {
        if (!Cli_StopSignal()) std::fprintf(stderr, "%s\n", error);
        return false;
    }
    return true;
}

// The shell's way of telling which signal ended the command.
int stopped()
{
    return 128 + Cli_StopSignal();
}

bool sameNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

const char* fileKind(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a file";
}

// What keeps one level text file of the Wheel folder from giving languages.
// Its type is looked at before anything is opened: a named pipe would hold
// the read until something writes to it.
std::string levelTextProblem(const Entry& item, const std::string& shown)
{
    std::string inside;
    if (item.isDir) return shown + " is not a regular file but a folder";
    if (!InDisc(item.path, inside))
    {
        struct stat info;
        if (::stat(item.path.c_str(), &info) != 0) return shown + " cannot be read: " + std::strerror(errno);
        if (!S_ISREG(info.st_mode)) return shown + " is not a regular file but " + fileKind(info.st_mode);
        if (uint64_t(info.st_size) > kLevelTextMaxBytes) return shown + " is too large for a level text file";
    }
    std::string data;
    if (!ReadFile(item.path, data, kLevelTextMaxBytes)) return shown + " cannot be read";
    if (data.size() < 12) return shown + " is too short for a level text file";
    return shown + " holds no language";
}

// Why the open source lists no language, from the Wheel level's text file
// the list is read from ("Levels/Wheel is missing").
std::string noLanguagesReason()
{
    const std::string& root = GameDir();
    auto shown = [&root](const std::string& path)
    { return path.compare(0, root.size() + 1, root + "/") == 0 ? path.substr(root.size() + 1) : path; };
    std::string levels = FindEntry(root, "Levels");
    std::vector<Entry> items;
    if (levels.empty() || !ListFolder(levels, items)) return "Levels cannot be read";
    const Entry* wheel = nullptr;
    for (const Entry& item : items)
        if (sameNoCase(item.name.c_str(), "Wheel")) wheel = &item;
    if (!wheel) return shown(levels) + "/Wheel is missing";
    if (!wheel->isDir) return shown(wheel->path) + " is not a folder";
    std::string wheelPath = wheel->path;
    if (!ListFolder(wheelPath, items)) return shown(wheelPath) + " cannot be read";
    std::string reasons;
    for (const Entry& item : items)
    {
        const std::string& name = item.name;
        if (name.size() < 5 || !sameNoCase(name.c_str() + name.size() - 4, ".mlt")) continue;
        reasons += (reasons.empty() ? "" : "; ") + levelTextProblem(item, shown(item.path));
    }
    return reasons.empty() ? shown(wheelPath) + " holds no level text file (.mlt)" : reasons;
}

// The index that LANGUAGE names (a number from `languages` or a native
// name), or -1.
int languageIndex(const char* language)
{
    bool digits = *language != '\0';
    for (const char* c = language; *c; ++c) digits = digits && *c >= '0' && *c <= '9';
    if (digits)
    {
        errno = 0;
        unsigned long n = std::strtoul(language, nullptr, 10);
        return errno == 0 && n < static_cast<unsigned long>(Export_Count()) ? static_cast<int>(n) : -1;
    }
    for (int i = 0; i < Export_Count(); ++i)
        if (sameNoCase(Export_NameUtf8(i), language)) return i;
    return -1;
}
} // namespace

int Cli_Languages(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
    {
        if (isHelp(argv[i]))
        {
            std::printf(
                "Usage: quillmere %s\n"
                "Lists the languages that a game folder or disc image (ISO, BIN or CUE, CHD, CloneCD,\n"
                "Alcohol, or a .zip or .7z holding one) can export: index, name, text block and\n"
                "voices folder, separated by tabs. Without any (no usable level text file in\n"
                "Levels/Wheel) it says why and exits 1. An archive's image is taken out into\n"
                "$TMPDIR for the listing and removed again.\n",
                kLanguagesUsage);
            return 0;
        }
        args.push_back(argv[i]);
    }
    if (args.size() != 1) return usage(kLanguagesUsage);
    // A signal stops an archive being taken out, and its scratch copy goes.
    Cli_CatchStopSignals(Export_Cancel);
    if (!openSource(args[0])) return Cli_StopSignal() ? stopped() : 1;
    if (Cli_StopSignal()) return stopped();
    if (Export_Count() == 0)
    {
        std::fprintf(stderr, "No languages in %s: %s.\n", args[0].c_str(), noLanguagesReason().c_str());
        return 1;
    }
    for (int i = 0; i < Export_Count(); ++i)
    {
        const Language* language = LanguageAt(i);
        std::printf("%d\t%s\t%u\t%s\n", i, language->nativeName.c_str(),
                    static_cast<unsigned>(language->block), language->voiceFolder.c_str());
    }
    return 0;
}

int Cli_Export(int argc, char** argv)
{
    std::string name;
    bool voices = true, textures = true;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        if (isHelp(arg))
        {
            std::printf(
                "Usage: quillmere %s\n"
                "Writes a language pack of the game in SOURCE (a folder or a disc image: ISO, BIN or\n"
                "CUE, CHD, CloneCD, Alcohol, or a .zip or .7z holding one, taken out beside PACKDIR\n"
                "while it is read) into the new folder PACKDIR. LANGUAGE is an index or a name from\n"
                "`quillmere languages SOURCE`.\n"
                "  --name NAME     the pack's name (default: the language's own name)\n"
                "  --no-voices     leave the voices out\n"
                "  --no-textures   leave the lettered textures out\n",
                kExportUsage);
            return 0;
        }
        if (std::strcmp(arg, "--name") == 0)
        {
            if (++i == argc) return usage(kExportUsage);
            name = argv[i];
        }
        else if (std::strncmp(arg, "--name=", 7) == 0)
            name = arg + 7;
        else if (std::strcmp(arg, "--no-voices") == 0)
            voices = false;
        else if (std::strcmp(arg, "--no-textures") == 0)
            textures = false;
        else if (arg[0] == '-' && arg[1] == '-' && arg[2] != '\0')
        {
            std::fprintf(stderr, "quillmere export: unknown option '%s'\n", arg);
            return usage(kExportUsage);
        }
        else
            args.push_back(arg);
    }
    if (args.size() != 3) return usage(kExportUsage);
    const std::string& packDir = args[2];
    // A signal cancels the export, which takes back what it made, and an
    // archive's scratch copy beside the pack goes with it.
    Cli_CatchStopSignals(Export_Cancel);
    if (!openSource(args[0], packDir.c_str())) return Cli_StopSignal() ? stopped() : 1;

    char message[1024] = "";
    if (!Export_Language(languageIndex(args[1].c_str()), packDir.c_str(), name.c_str(), voices, textures,
                         message, sizeof message))
    {
        std::fprintf(stderr, "%s\n", message);
        return Cli_StopSignal() ? stopped() : 1;
    }
    std::printf("Written to %s\n", packDir.c_str());
    return 0;
}
