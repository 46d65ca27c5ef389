// desktop-entry: the launcher of the release folder this tool lies in, added
// to (or taken out of) the user's applications menu.
#include "commands.h"

#include "launcher/desktop_entry.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Adds the launcher to the applications menu, or takes it out with --remove; returns 0 on success,
// 2 on a bad argument, and 1 when the program cannot be located or the menu step fails.
int Cli_DesktopEntry(int argc, char** argv)
{
    bool remove = false;
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "--remove") == 0)
            remove = true;
        else
        {
            // Any argument other than --remove ends the command at once: -h or --help prints the
            // usage to standard output and returns 0, anything else prints it to standard error
            // and returns 2.
            bool help = strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0;
            fprintf(help ? stdout : stderr, "Usage: quillmere desktop-entry [--remove]\n");
            return help ? 0 : 2;
        }
    }
    std::vector<fs::path> files;
    std::string error;
    const fs::path dataHome = DesktopEntry_DataHome();
    if (remove)
    {
        bool ok = DesktopEntry_Remove(dataHome, files, error);
        // The files are printed before success is checked, so a removal that fails partway still
        // reports what it took out.
        for (const fs::path& f : files) printf("removed %s\n", f.c_str());
        if (!ok)
        {
            fprintf(stderr, "quillmere desktop-entry: %s\n", error.c_str());
            return 1;
        }
        // Success with no files means the entry was not there.
        if (files.empty()) printf("The launcher was not in the applications menu.\n");
        return 0;
    }
    // Where this program is now: the folder may have been moved since it was made.
    std::error_code ec;
    // /proc/self/exe is the Linux link to the running binary, so the folder is found even if the
    // binary was started through another path.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
    {
        fprintf(stderr, "quillmere desktop-entry: cannot tell where this program is: %s\n",
                ec.message().c_str());
        return 1;
    }
    // The folder holding this binary is passed as the release folder whose launcher the entry
    // starts; written files are listed even if the install then fails.
    bool ok = DesktopEntry_Install(self.parent_path(), dataHome, files, error);
    for (const fs::path& f : files) printf("wrote %s\n", f.c_str());
    if (!ok)
    {
        fprintf(stderr, "quillmere desktop-entry: %s\n", error.c_str());
        return 1;
    }
    printf("Quillmere is in the applications menu; it starts %s.\n",
           (self.parent_path() / "TansyLauncher").c_str());
    // This is only a note on standard error, and the command still returns 0.
    if (self.parent_path().string().find('%') != std::string::npos)
        fprintf(stderr,
                "quillmere desktop-entry: note: menus built on GLib (GNOME's) cannot start a program "
                "whose path holds %%; move the folder to a path without one if the entry does not show.\n");
    return 0;
}
