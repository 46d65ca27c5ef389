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
// While `lines` is set on a thread, that thread's log lines are kept in it
// instead of being passed on, so that the thread that asked for work done on
// a helper thread logs it in its own order; null passes them on again.
void HoldLogLines(std::vector<std::string>* lines);

// The first six lines (raw) of group 0 of `block` of a level text file; true
// when there are six. No checksum is tested.
bool MenuLinesOf(const std::string& data, uint16_t block, std::vector<std::string>& out);
