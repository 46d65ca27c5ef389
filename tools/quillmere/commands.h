// Sub-commands of the command-line tool. Each takes the arguments after its
// own name (argv[0] is the sub-command) and returns the process exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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
int Cli_Drives(int argc, char** argv);

// The image a command opens for SOURCE: a folder on the disc in a drive
// stands for the drive.
std::string Cli_ImageOf(const char* source);
// The image a command opens for SOURCE when SOURCE is a .zip or .7z: its one
// disc image taken out into a scratch folder in $TMPDIR, which goes when the
// process exits, or when SIGINT, SIGTERM or SIGHUP ends it (with 128 + the
// signal) while the image is taken out or read. Empty (said why, after
// "quillmere COMMAND: ") when the archive holds no single image; SOURCE
// itself when it is no archive.
std::string Cli_TakeOutOfArchive(const char* command, const std::string& source);
// From now on SIGINT, SIGTERM and SIGHUP, each unless the process was started
// ignoring it, are noted and call `cancel`, which must be safe in a signal
// handler. Cli_StopSignal tells the one noted last, 0 for none.
void Cli_CatchStopSignals(void (*cancel)());
int Cli_StopSignal();
// From now on such a signal removes the files of `folder` (not below it) and
// the folder, and ends the process at once with 128 + the signal: for a copy
// that is only read, by work nothing cancels. Null disarms it.
void Cli_RemoveOnStop(const std::filesystem::path* folder);
// Takes "--speed N" at argv[i], stepping over N: 1 when taken, 0 when
// argv[i] is something else, -1 (said why) when N is no speed.
int Cli_SpeedOption(int argc, char** argv, int& i, uint32_t& speed);
