// What the level texts offer the export's own files beyond langexport.h; not
// for other modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One line of the export log (Export_Logf under its in-module name).
void Log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The first six lines (raw) of group 0 of `block` of a level text file; true
// when there are six. No checksum is tested.
bool MenuLinesOf(const std::string& data, uint16_t block, std::vector<std::string>& out);
