// Every test process keeps its key files in a fresh folder of its own: the
// save folder is computed once per process, from GZW_SAVE_DIR.
#pragma once

#include <string>

// The folder GZW_SAVE_DIR points at for this process (created before main).
const std::string& TestSaveDir();
// Removes everything in it.
void ClearTestSaveDir();
// A folder for the test's own files (sources, images, install folders),
// beside the save folder and removed with it at exit.
std::string TestScratchDir();
