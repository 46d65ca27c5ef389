#include "extract/disc_reads.h"

std::string readErrorText(const Disc& disc, const std::string& path)
{
    std::string text = "Read error in " + path;
    if (!disc.damage.empty()) text += ". " + disc.damage;
    return text;
}
