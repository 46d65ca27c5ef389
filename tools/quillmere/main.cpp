// quillmere: the launcher's work from a terminal. One sub-command per job;
// the launcher window and this tool share the same library.
#include "command_table.h"
#include "commands.h"
#include "launcher/version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

// The order here is the order of the usage text, the manual page and the completion. Each synopsis
// must start with its name, and its capital words decide what the completion offers.
const Command kCommands[] = {
    {"ls", "ls [--iso9660|--udf] [--speed N] IMAGE", "list the files of a disc image or the disc in a drive",
     Cli_Ls},
    {"cat", "cat [--iso9660|--udf] [--speed N] IMAGE PATH",
     "write a file of a disc image or a drive's disc to standard output", Cli_Cat},
    {"install", "install [-v] [--speed N] [--keep-image] SOURCE DIR",
     "install the game from a disc image or the disc in a drive into DIR", Cli_Install},
    {"verify", "verify [--speed N] IMAGE",
     "check every sector of a raw disc image (BIN, CUE, CHD, CloneCD, Alcohol) or of the disc in a drive",
     Cli_Verify},
    {"drives", "drives", "list the CD drives and the discs in them", Cli_Drives},
    {"sample-disc", "sample-disc [--pc] [--size MB] OUT", "write a disc image of our own for trying it out",
     Cli_SampleDisc},
    {"check-update", "check-update [--repo OWNER/NAME] [--api-origin URL] [--ca-file FILE]",
     "ask whether a newer release is published", Cli_CheckUpdate},
    {"languages", "languages SOURCE", "list the languages a game folder or disc image can export",
     Cli_Languages},
    {"export", "export [--name NAME] [--no-voices] [--no-textures] SOURCE LANGUAGE PACKDIR",
     "write a language pack into the new folder PACKDIR", Cli_Export},
    {"pictures", "pictures [--png DIR] PAGEFILE", "list (and save as PNG) the pictures of a page file",
     Cli_Pictures},
    {"convert-page", "convert-page IN OUT", "write the PC layout of a PlayStation page file",
     Cli_ConvertPage},
    {"desktop-entry", "desktop-entry [--remove]",
     "add the launcher of this folder to your applications menu (--remove: take it out again)",
     Cli_DesktopEntry},
};
// The count is derived from the array, so adding a row needs no other change.
const int kCommandCount = (int)(sizeof kCommands / sizeof kCommands[0]);

// The build writes the manual page and the completion through standard
// output: a write that fails (a full disk) must fail the build, not leave it
// a page cut short.
static int FinishOutput(const char* what)
{
    // fflush writes out what is still buffered, and ferror also catches a write that failed
    // earlier and left the stream's error flag set.
    if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
    // errno is saved first, because readlink below may overwrite it.
    int error = errno;
    char target[4096];
    // readlink does not add a terminating null. Reading at most size minus one bytes leaves room
    // for it, and a failure (-1) gives an empty name, which falls back to "standard output".
    ssize_t n = readlink("/proc/self/fd/1", target, sizeof target - 1);
    target[n > 0 ? n : 0] = 0;
    fprintf(stderr, "quillmere: cannot write %s to %s: %s\n", what, n > 0 ? target : "standard output",
            strerror(error ? error : EIO));
    return 1;
}

static void PrintUsage(FILE* out)
{
    fprintf(out, "Usage: quillmere COMMAND [ARGS]\n       quillmere --help | --version\n\nCommands:\n");
    for (const Command& c : kCommands) fprintf(out, "  %s\n      %s\n", c.synopsis, c.summary);
}

int main(int argc, char** argv)
{
    // A missing command counts as wrong arguments: usage goes to stderr and the exit status is 2.
    if (argc < 2)
    {
        PrintUsage(stderr);
        return 2;
    }
    // These are checked before the table, so --help, -h, --version and the build's hidden
    // --man-page and --bash-completion never reach a command.
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)
    {
        PrintUsage(stdout);
        return 0;
    }
    // Used by the build to make the manual page and the completion.
    if (strcmp(argv[1], "--man-page") == 0)
    {
        Help_PrintManPage(stdout);
        return FinishOutput("the manual page");
    }
    if (strcmp(argv[1], "--bash-completion") == 0)
    {
        Help_PrintBashCompletion(stdout);
        return FinishOutput("the bash completion");
    }
    if (strcmp(argv[1], "--version") == 0)
    {
        Version_Print(stdout, "quillmere");
        return 0;
    }
    // A command receives the arguments shifted by one, so its argv[0] is its own name.
    for (const Command& c : kCommands)
        if (strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
    fprintf(stderr, "quillmere: unknown command '%s'\n\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}
