// What the source access offers the export's own files beyond langexport.h;
// not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes `root` the source that paths below it are read from: a disc image
// when it is not a folder, or the one disc image of a .zip or .7z archive,
// taken out into a scratch folder beside `scratchNear` (a folder that may
// not exist yet; under $TMPDIR when empty) and kept open while that folder
// is removed again. False with the reason in `message` when it is neither a
// folder nor a readable image, the archive is refused, or the take-out was
// cancelled (kExportCancelled).
bool OpenSourceRoot(const std::string& root, const std::string& scratchNear, std::string& message);
// Stops a take-out from an archive that runs; safe from any thread and from
// a signal handler. The next OpenSourceRoot takes out again.
void CancelTakeOut();
// Sets the source root that GameDir() returns.
void SetGameDir(const std::string& dir);
// ReadFile without dropping a leading byte-order mark: for copies and for
// files whose first bytes are a checksum.
bool ReadFileExact(const std::string& path, std::string& out, uint64_t limit);
// ASCII letters compared without regard to case; other bytes must be equal.
bool SameNoCase(const std::string& a, const std::string& b);
// Copies `text` into a caller's message buffer, cut to fit, always terminated.
void CopyMessage(char* buffer, unsigned size, const std::string& text);
// Whether `name` ends in `suffix` (ASCII case ignored) and is at least
// `minLength` bytes long.
bool EndsNoCase(const std::string& name, const char* suffix, size_t minLength);
