// The tool's commands, one table for --help, the manual page and the shell
// completion, so that the three never drift apart.
#pragma once

#include <cstdio>

struct Command
{
    const char* name;
    // Options in brackets ("[--a|--b]", "[--size MB]"), operands in capitals.
    const char* synopsis;
    const char* summary;
    int (*run)(int argc, char** argv);
};

extern const Command kCommands[];
extern const int kCommandCount;

// groff man(7) source of quillmere(1).
void Help_PrintManPage(FILE* out);
// A bash completion script for quillmere.
void Help_PrintBashCompletion(FILE* out);
