// quillmere check-update: the launcher's update check, made at once and
// answered on standard output. Exit status 0: a newer release exists; 1: the
// latest release is not newer; 2: no answer (or a usage error).
#include "commands.h"

#include "update/update_check.h"

#include <cstdio>
#include <cstring>

// Returns 2, the same status as "no answer".
static int usage()
{
    fprintf(stderr,
            "Usage: quillmere check-update [--repo OWNER/NAME] [--api-origin URL] [--ca-file FILE]\n");
    return 2;
}

int Cli_CheckUpdate(int argc, char** argv)
{
    const char* repository = QUILLMERE_UPDATE_REPO;
    UpdateSettings settings = UpdateCheck_DefaultSettings();
    for (int i = 1; i < argc; ++i)
    {
        const char* option = argv[i];
        // Help is tested before the value check, so -h works even as the last argument.
        if (strcmp(option, "--help") == 0 || strcmp(option, "-h") == 0)
        {
            printf("Usage: quillmere check-update [--repo OWNER/NAME] [--api-origin URL] [--ca-file FILE]\n"
                   "Asks the release service for the latest release of the repository (default: \"%s\")\n"
                   "and tells whether it is newer than %s. Exit status: 0 newer, 1 not newer, 2 no answer.\n"
                   "  --repo OWNER/NAME   another repository\n"
                   "  --api-origin URL    another release API, https://HOST[:PORT] (default %s)\n"
                   "  --ca-file FILE      also trust the certificates of this PEM file\n",
                   QUILLMERE_UPDATE_REPO, QUILLMERE_VERSION, QUILLMERE_UPDATE_API_ORIGIN);
            return 0;
        }
        // Every other option takes a value. An option at the end with no value after it is a usage
        // error; otherwise the value is stepped over.
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (strcmp(option, "--repo") == 0)
            repository = value;
        else if (strcmp(option, "--api-origin") == 0)
            settings.apiOrigin = value;
        else if (strcmp(option, "--ca-file") == 0)
            settings.extraCaFile = value;
        else
            return usage();
    }
    // An empty default from the build, or --repo given an empty value, leaves no repository to ask
    // about.
    if (*repository == '\0')
    {
        fprintf(stderr,
                "quillmere: check-update: this build names no repository; give one with --repo OWNER/NAME\n");
        return 2;
    }

    UpdateInfo info;
    // Starts empty, so a NoAnswer that gives no reason prints only the line on stdout.
    char reason[512] = "";
    switch (UpdateCheck_Query(repository, QUILLMERE_VERSION, settings, &info, reason, sizeof(reason)))
    {
        case UpdateAnswer::Newer:
            printf("latest release: %s, newer than %s\n%s\n", info.tag, QUILLMERE_VERSION, info.url);
            return 0;
        case UpdateAnswer::NotNewer:
            printf("latest release: %s, not newer than %s\n", info.tag, QUILLMERE_VERSION);
            return 1;
        // Newer and NotNewer return at once; NoAnswer, and any value not listed, reach the report
        // below.
        case UpdateAnswer::NoAnswer:
            break;
    }
    if (reason[0] != '\0') fprintf(stderr, "quillmere: check-update: %s\n", reason);
    printf("update check: no answer\n");
    return 2;
}
