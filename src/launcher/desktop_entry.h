// The launcher of one release folder in the user's applications menu: its
// desktop entry and icons copied under the user's data folder, with Exec
// naming the folder's TansyLauncher wherever the folder now is.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The icon sizes a release folder carries (share/icons/hicolor/NxN/apps).
extern const int kDesktopIconSizes[5];

// The Exec value that starts `program` with no arguments: quoted and escaped
// as desktop entries require. False (with the reason) for a path a desktop
// entry cannot hold: control characters or bytes that are not UTF-8.
bool DesktopEntry_ExecValue(const std::string& program, std::string& value, std::string& error);

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty
// when neither is known.
std::filesystem::path DesktopEntry_DataHome();

// Writes dataHome/applications/<id>.desktop from the release folder's own
// entry, with Exec set to the folder's TansyLauncher, and copies its icons to
// dataHome/icons/hicolor. `written` lists the files, in order. On a failure
// (`error` names the file and the reason) no file of a new entry is left,
// and an earlier entry stays.
bool DesktopEntry_Install(const std::filesystem::path& releaseDir, const std::filesystem::path& dataHome,
                          std::vector<std::filesystem::path>& written, std::string& error);
// Removes those files (and only those) where they exist, the entry first; a
// file that cannot go is named in `error`, and the others still go.
bool DesktopEntry_Remove(const std::filesystem::path& dataHome, std::vector<std::filesystem::path>& removed,
                         std::string& error);
