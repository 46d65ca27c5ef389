// pictures and convert-page: the level page files from a terminal.
#include "commands.h"

#include <cstdio>

int Cli_Pictures(int, char**)
{
    fprintf(stderr, "quillmere pictures: not available yet\n");
    return 2;
}

int Cli_ConvertPage(int, char**)
{
    fprintf(stderr, "quillmere convert-page: not available yet\n");
    return 2;
}
