#include "CommonLibrary/audioVideo/SealedMediaHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "CommonLibrary/serialization/XmlNesting.h"
#include "platform/fmt/c_format.h"

namespace {

bool ReadEpochTime(const TiXmlElement* root, const char* name, double* out) {
    const TiXmlElement* element = root->FirstChildElement(name);
    const char* text = element ? element->Attribute("epochTime") : nullptr;
    return text && plat::ParseDouble(text, out) && std::isfinite(*out);
}

}  // namespace

bool SealedMediaHeader::fail(const std::string& reason) {
    startTime_ = endTime_ = -1.0;
    originalFileName_.clear();
    errorText_ = reason;
    return false;
}

bool SealedMediaHeader::read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(plat::Format("Sealed file \"%s\" cannot be opened: %s", path.c_str(), std::strerror(errno)));
    struct stat info {};
    std::string trailer;
    bool ok = ::fstat(fd, &info) == 0;
    if (ok) {
        const off_t size = info.st_size;
        const off_t from = size > static_cast<off_t>(kSearchBytes) ? size - static_cast<off_t>(kSearchBytes) : 0;
        trailer.resize(static_cast<size_t>(size - from));
        size_t done = 0;
        while (ok && done < trailer.size()) {
            const ssize_t n = ::pread(fd, trailer.data() + done, trailer.size() - done, from + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    if (!ok) return fail(plat::Format("Sealed file \"%s\" cannot be read", path.c_str()));
    return parseTrailer(trailer);
}

bool SealedMediaHeader::parseTrailer(const std::string& bytes) {
    const std::string trailer =
        bytes.size() > kSearchBytes ? bytes.substr(bytes.size() - kSearchBytes) : bytes;
    if (trailer.empty() || trailer.back() != '>') return fail("The sealed header does not end in '>'.");
    const size_t nul = trailer.rfind('\0');
    if (nul == std::string::npos) return fail("The sealed header has no separator in the last 10240 bytes.");
    const std::string text = trailer.substr(nul + 1);

    if (!xmlnesting::Refusal(text).empty()) return fail("The sealed header nests too deep or is too large to be read.");
    TiXmlDocument document;
    document.Parse(text.c_str());
    const TiXmlElement* root = document.RootElement();
    if (document.Error() || !root) return fail("The sealed header is not XML.");
    double start = 0.0, end = 0.0;
    if (!ReadEpochTime(root, "StartTime", &start) || !ReadEpochTime(root, "EndTime", &end))
        return fail("The sealed header lacks a valid StartTime or EndTime.");
    if (end < start) return fail("The sealed header ends before it starts.");
    const TiXmlElement* name = root->FirstChildElement("OriginalFileName");
    startTime_ = start;
    endTime_ = end;
    originalFileName_ = name && name->GetText() ? name->GetText() : "";
    errorText_.clear();
    return true;
}
