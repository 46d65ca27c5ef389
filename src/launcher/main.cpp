#include "launcher/app.h"

int main(int argc, char** argv)
{
    return Launcher_Run(argc, argv);
}
