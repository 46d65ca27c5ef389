// Sub-commands of the command-line tool. Each takes the arguments after its
// own name (argv[0] is the sub-command) and returns the process exit status.
#pragma once

int Cli_Ls(int argc, char** argv);
int Cli_Cat(int argc, char** argv);
int Cli_Install(int argc, char** argv);
int Cli_Verify(int argc, char** argv);
int Cli_SampleDisc(int argc, char** argv);
int Cli_CheckUpdate(int argc, char** argv);
int Cli_Languages(int argc, char** argv);
int Cli_Export(int argc, char** argv);
int Cli_Pictures(int argc, char** argv);
int Cli_ConvertPage(int argc, char** argv);
int Cli_DesktopEntry(int argc, char** argv);
