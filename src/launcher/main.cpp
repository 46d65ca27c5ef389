#include "launcher/app.h"
#include "launcher/version.h"

#include <cstring>

int main(int argc, char** argv)
{
    // The one argument the launcher answers, before any window or library is
    // set up, so that it works where no display is.
    if (argc == 2 && strcmp(argv[1], "--version") == 0)
    {
        Version_Print(stdout, "TansyLauncher");
        return 0;
    }
    return Launcher_Run(argc, argv);
}
