// quillmere drives: the machine's CD drives and the discs in them; and what
// the other commands share about drives: a folder on a drive's disc stands
// for the drive, and --speed.
#include "commands.h"

#include "disc/cd_drive.h"
#include "disc/drive_image.h"
#include "extract/install_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A source that Install_ClassifySource sees as a folder on a drive's disc is replaced by that
// drive's device, so the other commands read the drive; any other source is returned unchanged.
std::string Cli_ImageOf(const char* source)
{
    InstallSource kind = Install_ClassifySource(source);
    return kind.kind == InstallSourceKind::DriveMount ? kind.device : std::string(source);
}

// Returns 0 when argv[i] is not --speed, -1 after printing why its value is refused, and 1 once
// the value is taken and passed to DriveImage_SetSpeed; for "--speed 8" speed becomes 8 and i
// moves onto "8", so the caller's ++i skips it.
int Cli_SpeedOption(int argc, char** argv, int& i, uint32_t& speed)
{
    if (std::strcmp(argv[i], "--speed") != 0) return 0;
    char* end = nullptr;
    // When no value follows, strtoul is not called and end stays null, which the check below
    // refuses.
    unsigned long times = i + 1 < argc ? std::strtoul(argv[i + 1], &end, 10) : 0;
    // A leading '-' is refused because strtoul would turn "-1" into a huge unsigned value; "8x"
    // fails the end check, and 101 fails the upper bound.
    if (i + 1 >= argc || !end || *end || argv[i + 1][0] == '-' || times > 100)
    {
        std::fprintf(stderr, "quillmere %s: --speed takes a multiple of 150 KiB/s, 1 to 100 (0: fastest)\n",
                     argv[0]);
        return -1;
    }
    speed = uint32_t(times);
    DriveImage_SetSpeed(speed);
    i += 1;
    return 1;
}

int Cli_Drives(int argc, char** argv)
{
    // Any argument is either a request for help (exit 0) or misuse (exit 2).
    if (argc > 1)
    {
        if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)
        {
            std::printf("Usage: quillmere drives\n"
                        "Lists the machine's CD drives: device, maker and model, and the disc in each.\n");
            return 0;
        }
        std::fprintf(stderr, "Usage: quillmere drives\n");
        return 2;
    }
    if (!CdDrive_Supported())
    {
        std::fprintf(stderr, "quillmere drives: CD drives are read only on Linux\n");
        return 1;
    }
    std::vector<CdDriveListing> drives = CdDrive_List();
    if (drives.empty())
    {
        std::fprintf(stderr, "quillmere drives: no CD drive found\n");
        return 1;
    }
    for (const CdDriveListing& drive : drives)
    {
        std::string disc;
        // A drive's problem text is shown instead of its disc state.
        if (!drive.problem.empty())
            disc = drive.problem;
        else
            switch (drive.state)
            {
                case CdDiscState::Ready:
                    disc = drive.label.empty() ? "disc (no label)" : "disc \"" + drive.label + "\"";
                    break;
                case CdDiscState::NoDisc:
                    disc = "no disc";
                    break;
                case CdDiscState::NotReady:
                    disc = "not ready";
                    break;
                case CdDiscState::Failed:
                    disc = "does not answer as a CD drive";
                    break;
            }
        // The space is added only when both vendor and model are present; when both are empty, "-"
        // is printed instead.
        std::string name =
            drive.vendor + (drive.vendor.empty() || drive.model.empty() ? "" : " ") + drive.model;
        std::printf("%s\t%s\t%s\n", drive.device.c_str(), name.empty() ? "-" : name.c_str(), disc.c_str());
    }
    // Exit 1 if standard output cannot be flushed.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
