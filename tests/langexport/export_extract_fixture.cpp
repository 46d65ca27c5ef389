// The extraction tests' helpers (temporary folders, running the tool), built
// into this executable as well.
#include "../extract/extract_fixture.cpp"
