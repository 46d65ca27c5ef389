// The PC release's copy, one step of an install.
#pragma once

#include "disc/disc.h"
#include "extract/extract_record.h"

#include <vector>

// The PC release: every file below the five game folders, unchanged; false
// when cancelled.
bool copyPcGame(Disc& disc, const std::vector<IsoFile>& files, ExtractionSettings& settings);
