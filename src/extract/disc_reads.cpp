#include "extract/disc_reads.h"

#include <system_error>

std::string readErrorText(const Disc& disc, const std::string& path)
{
    std::string text = "Read error in " + path;
    if (disc.stream.error) text += ": " + std::system_category().message(disc.stream.error);
    if (!disc.damage.empty()) text += ". " + disc.damage;
    return text;
}
