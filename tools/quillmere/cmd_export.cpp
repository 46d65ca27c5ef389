// languages and export: the language export from a terminal.
#include "commands.h"

#include <cstdio>

int Cli_Languages(int, char**)
{
    fprintf(stderr, "quillmere languages: not available yet\n");
    return 2;
}

int Cli_Export(int, char**)
{
    fprintf(stderr, "quillmere export: not available yet\n");
    return 2;
}
