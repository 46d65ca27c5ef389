// What a program of this release says of itself on --version: its version,
// the commit it was built from and the licence it is passed on under.
#pragma once

#include <cstdio>

// The commit the programs were built from (40 hexadecimal digits, with
// "-modified" when the tree held uncommitted changes), or "unknown" when the
// sources were not a git checkout and the build was not told.
const char* Version_Commit();

// The --version text of `program`: the version on the first line, then the
// commit and the licence.
void Version_Print(FILE* out, const char* program);
