// What the language export popup asks of the folder it writes into and of
// the pack's name before an export may start. No drawing here.
#pragma once

#include <string>

// Why the export may not write into `folder`, or null when it may: it must
// be a full path, and it or the folder it lies in must be there (the export
// makes the last folder, as it does for the default one inside the game's
// folder).
const char* ExportChecks_OutputProblem(const std::string& folder);

// The pack's name with the white space around it taken off, as the folder
// will be called; `problem` is set (and the result empty) when no name is
// left or the name is longer than a file system's name can be.
std::string ExportChecks_PackName(const std::string& typed, const char** problem);

// The longest folder name, in bytes, that the common file systems hold.
constexpr size_t kPackNameMaxBytes = 255;
