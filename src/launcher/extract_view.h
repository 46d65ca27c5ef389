// The launcher's side of an installation: starts the job for the chosen
// source and install folder, and draws its progress or result every frame.
// Extract_Running, Extract_StartedFor and Extract_Shutdown are the job's own
// (extract_job.h).
#pragma once

#include "extract/extract_job.h"
#include "launcher/launcher_state.h"

void Extract_Start(LauncherState& state);
// Progress, Cancel, or the result; on success stores the installed folder as
// the game folder and saves the options.
void Extract_Draw(LauncherState& state);
// The line a finished job shows: the command line's words, in the player's
// language, with the counts in the language's forms.
std::string Extract_ShownDoneText(const ExtractionStatus& status);
// Files written by the last job that finished Done (0 when none did).
int Extract_FilesWritten();
// A disc image was picked: a finished job's result is taken over (it may not
// have been drawn yet) and the job's source forgotten, so that picking the
// same image again offers Install again. Nothing happens while a job runs.
void Extract_SourcePicked(LauncherState& state);
