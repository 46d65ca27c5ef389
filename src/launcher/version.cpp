#include "launcher/version.h"

// Written at every build, and rewritten only when the commit changes, so that
// a new commit recompiles this file alone.
#include "quillmere_commit.h"

const char* Version_Commit()
{
    return QUILLMERE_COMMIT;
}

void Version_Print(FILE* out, const char* program)
{
    fprintf(out,
            "%s %s\n"
            "Built from commit %s\n"
            "Licence: GPL-3.0-or-later (GNU General Public License, version 3 or any later version)\n"
            "This is free software: you may pass it on and change it under that licence.\n"
            "There is NO WARRANTY, to the extent permitted by law. A release folder holds the\n"
            "licence in LICENSE and those of the code it carries in licenses/.\n",
            program, QUILLMERE_VERSION, Version_Commit());
}
