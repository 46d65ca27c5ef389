#include "extract/disc_reads.h"

#include "disc/reason_text.h"

#include <system_error>

std::string readErrorText(const Disc& disc, const std::string& path)
{
    std::string text = disc.stream.error
                           ? Text_Format(R_("Read error in %s: %s"), path.c_str(),
                                         std::system_category().message(disc.stream.error).c_str())
                           : Text_Format(R_("Read error in %s"), path.c_str());
    if (!disc.damage.empty()) text += ". " + disc.damage;
    return text;
}
