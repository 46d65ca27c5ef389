// Where the job's files go and how they are written. Every write of the
// module passes through outputPathFor, so no name taken from a disc image can
// put a file outside the install folder, whichever reader produced the name.
#pragma once

#include "extract/extract_job.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// A failure that ends the job; its text is shown after "Failed: ".
struct ExtractError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// True when `relative` ('/' separators) names a place below the install
// folder: not empty, not absolute, no ".." component, no NUL byte (and on
// Windows no '\\' or ':').
bool isSafeRelativePath(std::string_view relative);

// outputDir / relative; raises "Cannot write <path>" when `relative` fails
// isSafeRelativePath.
std::filesystem::path outputPathFor(const std::filesystem::path& outputDir, std::string_view relative);

// A disc path (UTF-8) as a filesystem path, and back as text with '/'.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathText(const std::filesystem::path& path);

// fopen for a filesystem path (wide names on Windows).
FILE* openFile(const std::filesystem::path& path, const char* mode);

// Writes a whole file below the install folder, creating its folders.
// Raises "Cannot write <full path>" or "Write error (disk full?)".
void writeWholeFile(const std::filesystem::path& full, const uint8_t* data, size_t size);

// Job record updates made by the worker.
void setCurrentFile(ExtractionSettings& settings, const std::string& relative);
void countWritten(ExtractionSettings& settings);
void logLine(ExtractionSettings& settings, const std::string& line);
void reportFailure(ExtractionSettings& settings, const std::string& message);
void reportCancelled(ExtractionSettings& settings);
void reportDone(ExtractionSettings& settings);
