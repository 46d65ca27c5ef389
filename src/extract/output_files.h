// Where the job's files go and how they are written. Every write of the
// module passes through outputPathFor, so no name taken from a disc image can
// put a file outside the install folder, whichever reader produced the name.
#pragma once

#include "extract/extract_record.h"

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
// The nearest folder that exists on the way up to `dir` ("." for none): the
// install folder is made only once there is something to put in it, so its
// scratch space is measured and made there.
std::filesystem::path existingFolder(const std::filesystem::path& dir);
std::string pathText(const std::filesystem::path& path);

// "Cannot write <path>: <the system's reason for error>" (without the
// reason when error is 0).
ExtractError writeError(const std::filesystem::path& full, int error);

// fopen for a filesystem path (wide names on Windows).
FILE* openFile(const std::filesystem::path& path, const char* mode);

// A file of the install being written. It is created under a temporary name
// in its own folder and takes its real name only once it is whole, so an
// install that stops midway (cancelled, failed, a full disk, the window
// closed) never cuts short or removes a file that an earlier one completed.
// Without commit() the temporary file is removed.
class InstallFile
{
public:
    InstallFile() = default;
    InstallFile(const InstallFile&) = delete;
    InstallFile& operator=(const InstallFile&) = delete;
    ~InstallFile() { discard(); }

    // Creates the temporary file beside `full`, and `full`'s folders.
    // Raises "Cannot write <full>: <reason>".
    FILE* open(const std::filesystem::path& full);
    // Closes the stream; false when a write or the close failed. The
    // temporary file stays until commit() or discard().
    bool close();
    // Closes and gives the file its real name, replacing what was there.
    // Raises "Cannot write <full>: <reason>"; the temporary file is gone
    // either way.
    void commit();
    // Closes and removes the temporary file, if any. Never raises.
    void discard();
    // Raises "Cannot write <full>: <reason>" for a write that failed with
    // `error` (errno), after removing the temporary file.
    [[noreturn]] void fail(int error);
    // Notes the first write error of the stream, for the message of a later
    // failed close.
    void noteError(int error)
    {
        if (!m_error) m_error = error;
    }
    const std::filesystem::path& target() const { return m_full; }

private:
    std::filesystem::path m_full, m_temp;
    FILE* m_stream = nullptr;
    bool m_failed = false;
    int m_error = 0;
};

// Where `full` is written until it is whole: the same name with ".tmp"
// appended, in the same folder, so the rename never crosses file systems.
std::filesystem::path temporaryPathFor(const std::filesystem::path& full);

// Writes a whole file below the install folder, creating its folders.
// Raises "Cannot write <full path>: <reason>".
void writeWholeFile(const std::filesystem::path& full, const uint8_t* data, size_t size);

// Job record updates made by the worker.
void setCurrentFile(ExtractionSettings& settings, const std::string& relative);
void countWritten(ExtractionSettings& settings);
void logLine(ExtractionSettings& settings, const std::string& line);
void reportFailure(ExtractionSettings& settings, const std::string& message);
void reportCancelled(ExtractionSettings& settings);
void reportDone(ExtractionSettings& settings);
