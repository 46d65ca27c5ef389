// Finding a set's files beside each other, reading its descriptor, and
// placing the data track in its image file.
#include "disc/image_set.h"

#include "disc/ccd_image.h"
#include "disc/mds_image.h"
#include "disc/reason_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

enum class SetKind
{
    CloneCd,
    Alcohol,
};

std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return text;
}

// The regular file in `folder` named `name` in any case: that very name when
// it is there, else the first of the others in byte order (so that the same
// folder always gives the same file); empty when there is none.
fs::path findNoCase(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    const fs::path exact = folder / name;
    if (fs::is_regular_file(exact, ec)) return exact;
    const std::string wanted = lowered(name);
    std::string best;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec))
    {
        const std::string entry = it->path().filename().string();
        if (lowered(entry) != wanted || (!best.empty() && entry >= best)) continue;
        std::error_code kind;
        if (it->is_regular_file(kind)) best = entry;
    }
    return best.empty() ? fs::path() : folder / best;
}

// A regular file opened for reading and its size; -1 for any other kind of
// file, which might never end or never answer (errno says why).
int openRegular(const fs::path& path, uint64_t& size)
{
    // Non-blocking so that a named pipe cannot stall the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    size = uint64_t(st.st_size);
    return fd;
}

// Up to `most` bytes from the start of the file; false with errno set when the
// system refuses them.
bool readHead(int fd, uint64_t size, uint64_t most, std::vector<uint8_t>& out)
{
    out.resize(size_t(std::min(size, most)));
    size_t got = 0;
    while (got < out.size())
    {
        ssize_t n = pread(fd, out.data() + got, out.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break; // the file shrank since: what is there is read
        got += size_t(n);
    }
    out.resize(got);
    return true;
}

// The file a descriptor names, kept to its last component: whatever it says,
// only its own folder is looked in. "*" stands for the descriptor's own name.
std::string nameBeside(const std::string& named, const std::string& stem)
{
    size_t cut = named.find_last_of("/\\:");
    std::string name = cut == std::string::npos ? named : named.substr(cut + 1);
    if (!name.empty() && name.front() == '*') name = stem + name.substr(1);
    if (name == "." || name == ".." || name.find('\0') != std::string::npos) return {};
    return name;
}

} // namespace

bool ImageSet_Open(const fs::path& path, ImageSetOpening& out)
{
    out = ImageSetOpening();
    const std::string extension = lowered(path.extension().string());
    const fs::path folder = path.parent_path();
    const std::string stem = path.stem().string();
    SetKind kind;
    fs::path descriptor, chosenImage;
    if (extension == ".ccd" || extension == ".mds")
    {
        kind = extension == ".ccd" ? SetKind::CloneCd : SetKind::Alcohol;
        descriptor = path;
    }
    else if (extension == ".img" || extension == ".mdf")
    {
        // An image file alone is read by its content, as any other.
        kind = extension == ".img" ? SetKind::CloneCd : SetKind::Alcohol;
        descriptor = findNoCase(folder, stem + (kind == SetKind::CloneCd ? ".ccd" : ".mds"));
        if (descriptor.empty()) return false;
        chosenImage = path;
    }
    else
        return false;

    uint64_t descriptorSize = 0;
    const int descriptorFd = openRegular(descriptor, descriptorSize);
    if (descriptorFd < 0) return false; // opened as any file, it fails or is no disc the same way
    out.fd = descriptorFd;
    out.size = descriptorSize;
    std::vector<uint8_t> bytes;
    // One byte more than any descriptor holds, so that the parse refuses a larger file.
    const uint64_t most = (kind == SetKind::CloneCd ? kCcdMaxBytes : kMdsMaxBytes) + 1;
    if (!readHead(descriptorFd, descriptorSize, most, bytes))
    {
        out.ioError = errno;
        out.error = Text_Format(R_("Cannot read %s: %s"), descriptor.filename().string().c_str(),
                                std::strerror(out.ioError));
        return true;
    }

    // The image file, and where its data track is.
    const char* what = kind == SetKind::CloneCd ? "CloneCD" : "Alcohol";
    std::string named;
    CcdDescriptor ccd;
    MdsDescriptor mds;
    if (kind == SetKind::CloneCd)
    {
        if (!CcdImage_Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), ccd, out.error))
            return true;
        named = stem + ".img";
    }
    else
    {
        if (!MdsImage_Parse(bytes.data(), bytes.size(), mds, out.error)) return true;
        named = nameBeside(mds.fileName, stem);
        if (named.empty())
        {
            out.error =
                Text_Format(R_("The Alcohol descriptor names its image file \"%s\", which is no file name."),
                            mds.fileName.c_str());
            return true;
        }
    }
    fs::path image = chosenImage.empty() ? findNoCase(folder, named) : chosenImage;
    // A set renamed after it was made still names its old file.
    if (image.empty() && kind == SetKind::Alcohol) image = findNoCase(folder, stem + ".mdf");
    if (image.empty())
    {
        if (!findNoCase(folder, named + ".00").empty() || !findNoCase(folder, named + ".01").empty())
            out.error =
                Text_Format(R_("This %s image is split into several files (%s.00, ...); only an image in "
                               "one file can be read."),
                            what, named.c_str());
        else
            out.error = Text_Format(R_("The %s image file %s is missing beside %s."), what, named.c_str(),
                                    descriptor.filename().string().c_str());
        return true;
    }
    uint64_t imageSize = 0;
    const int imageFd = openRegular(image, imageSize);
    if (imageFd < 0)
    {
        out.error =
            Text_Format(R_("Cannot open %s: %s"), image.filename().string().c_str(), std::strerror(errno));
        return true;
    }
    const bool placed = kind == SetKind::CloneCd ? CcdImage_Place(ccd, imageSize, out.track, out.error)
                                                 : MdsImage_Place(mds, imageSize, out.track, out.error);
    if (!placed)
    {
        ::close(imageFd);
        return true;
    }
    ::close(descriptorFd);
    out.fd = imageFd;
    out.size = imageSize;
    return true;
}
