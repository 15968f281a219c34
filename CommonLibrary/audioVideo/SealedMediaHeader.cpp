/*
 * Reads the tail of a sealed file, cuts out the XML after the last NUL and checks it before taking
 * over its values. read does the file access and passes the bytes to parseTrailer, then compares
 * the accepted times with the day folder the file lies in. parseTrailer collects and tests
 * everything first and assigns the fields last. Rejections go through fail, so an object holds
 * either a complete header or none.
 */
#include "CommonLibrary/audioVideo/SealedMediaHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/serialization/XmlNesting.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

// Null stands for a missing element as well as a missing attribute. The text belongs to the parsed
// document and must be copied before that document goes away.
const char* AttributeOf(const TiXmlElement* root, const char* element, const char* attribute) {
    const TiXmlElement* found = root->FirstChildElement(element);
    return found ? found->Attribute(attribute) : nullptr;
}

// The element's text when its first child is a text node.
const char* TextOf(const TiXmlElement* root, const char* element) {
    // An empty element has no child node, so it yields null just like an absent one.
    const TiXmlElement* found = root->FirstChildElement(element);
    const TiXmlNode* first = found ? found->FirstChild() : nullptr;
    return first && first->ToText() ? first->Value() : nullptr;
}

// The finite test matters later: comparisons with NaN are false, so a NaN would slip past the
// check that the end is not before the start.
bool ReadEpochTime(const TiXmlElement* root, const char* name, double* out) {
    const char* text = AttributeOf(root, name, "epochTime");
    return text && plat::ParseDouble(text, out) && std::isfinite(*out);
}

// Accepts digits only, over the whole text: "123" passes, while "", "+5", "12 " and
// 18446744073709551616 (one past the 64-bit range) fail.
bool ParseUInt64(const std::string& text, uint64_t* out) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin == end || *begin < '0' || *begin > '9') return false;
    const auto [stop, error] = std::from_chars(begin, end, *out);
    return error == std::errc() && stop == end;
}

}  // namespace

bool SealedMediaHeader::IsSafeFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        // Compared as unsigned, since where char is signed the bytes of a UTF-8 letter are
        // negative and would count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

// Resetting the whole object also clears the error text, so the reason is stored afterwards.
// Returns false so that callers can return its result directly.
bool SealedMediaHeader::fail(const std::string& reason) {
    *this = SealedMediaHeader();
    errorText_ = reason;
    return false;
}

bool SealedMediaHeader::read(const std::string& path) {
    const int fd = plat::fs::OpenRegularFileForReading(path);
    if (fd < 0) return fail(plat::Format("Sealed file \"%s\" cannot be opened: %s", path.c_str(), std::strerror(errno)));
    struct stat info {};
    std::string trailer;
    bool ok = ::fstat(fd, &info) == 0;
    if (ok) {
        // A 25000-byte file is read from offset 14760, a 4000-byte file from 0. An empty file
        // gives an empty trailer, which parseTrailer refuses.
        const off_t size = info.st_size;
        const off_t from = size > static_cast<off_t>(kSearchBytes) ? size - static_cast<off_t>(kSearchBytes) : 0;
        trailer.resize(static_cast<size_t>(size - from));
        size_t done = 0;
        // pread may deliver less than asked, so reading goes on from the bytes already held. An
        // interrupted call is repeated; a result of 0 means the file became shorter meanwhile and
        // counts as a failure.
        while (ok && done < trailer.size()) {
            const ssize_t n = ::pread(fd, trailer.data() + done, trailer.size() - done, from + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    if (!ok) return fail(plat::Format("Sealed file \"%s\" cannot be read", path.c_str()));
    // parseTrailer has already cleared the fields and stored the reason.
    if (!parseTrailer(trailer)) return false;
    // In a day folder, the times belong to its day: a header that claims
    // others (the whole time line, say) is damaged.
    int year = 0, month = 0, day = 0;
    // For "/media/20240131/a.bin" the folder name tested is "20240131". Under a folder that is not
    // named as a day, the times are accepted as they are.
    if (ReadDayFolderName(plat::path::FileName(plat::path::Parent(path)), &year, &month, &day) &&
        !(TimeFitsDayFolder(startTime_, year, month, day) && TimeFitsDayFolder(endTime_, year, month, day))) {
        const double start = startTime_, end = endTime_;
        return fail(plat::Format("The sealed header's times (%0.3f to %0.3f) lie outside the day of its folder "
                                 "%04d%02d%02d.",
                                 start, end, year, month, day));
    }
    return true;
}

// Longer input is cut to the search window first, so bytes in memory are judged exactly as the
// same file read from disk.
bool SealedMediaHeader::parseTrailer(const std::string& bytes) {
    const std::string trailer =
        bytes.size() > kSearchBytes ? bytes.substr(bytes.size() - kSearchBytes) : bytes;
    if (trailer.empty() || trailer.back() != '>') return fail("The sealed header does not end in '>'.");
    // Ciphertext may contain NULs too, but the header holds none, so the last one is the
    // separator. Since the final byte is '>', at least one character follows it.
    const size_t nul = trailer.rfind('\0');
    if (nul == std::string::npos) return fail("The sealed header has no separator in the last 10240 bytes.");
    const std::string text = trailer.substr(nul + 1);

    TiXmlDocument document;
    if (const std::string why = xmlnesting::Parse(document, text); !why.empty())
        return fail("The sealed header is not XML: " + why + ".");
    const TiXmlElement* root = document.RootElement();
    if (!root) return fail("The sealed header is not XML.");
    if (std::strcmp(root->Value(), "KelVorakEncryptedMediaFile") != 0)
        return fail("The sealed header's root is not KelVorakEncryptedMediaFile.");

    // These two passes guarantee that the lookups further down return no null; building a
    // std::string from a null pointer is undefined.
    const char* texts[] = {"OriginalFileName", "OriginalFilePath", "OriginalFileLength",
                           "OriginalFileHash", "EncryptedDataHash", "Cipher"};
    for (const char* name : texts)
        if (!TextOf(root, name)) return fail(plat::Format("The sealed header has no %s.", name));
    const char* attributes[][2] = {{"OriginalFileHash", "HashType"}, {"EncryptedDataHash", "HashType"},
                                   {"Cipher", "Iv"}, {"Cipher", "keyLengthBytes"}, {"Cipher", "Mode"}};
    for (const auto& [element, attribute] : attributes)
        if (!AttributeOf(root, element, attribute))
            return fail(plat::Format("The sealed header's %s has no %s.", element, attribute));

    double start = 0.0, end = 0.0;
    if (!ReadEpochTime(root, "StartTime", &start) || !ReadEpochTime(root, "EndTime", &end))
        return fail("The sealed header lacks a valid StartTime or EndTime.");
    // Equal times pass, giving a recording of zero length.
    if (end < start) return fail("The sealed header ends before it starts.");
    uint64_t length = 0;
    if (!ParseUInt64(TextOf(root, "OriginalFileLength"), &length))
        return fail("The sealed header's OriginalFileLength is not a number.");
    int32_t keyLength = 0;
    if (!plat::ParseInt32(AttributeOf(root, "Cipher", "keyLengthBytes"), &keyLength) || keyLength < 0)
        return fail("The sealed header's key length is not a number.");
    const std::string name = TextOf(root, "OriginalFileName");
    if (!IsSafeFileName(name)) return fail("The sealed header's OriginalFileName is not a plain file name.");

    // Nothing can be rejected from here on, so the fields change together.
    startTime_ = start;
    endTime_ = end;
    originalFileName_ = name;
    originalFilePath_ = TextOf(root, "OriginalFilePath");
    originalFileLength_ = length;
    originalFileHash_ = TextOf(root, "OriginalFileHash");
    originalHashType_ = AttributeOf(root, "OriginalFileHash", "HashType");
    encryptedDataHash_ = TextOf(root, "EncryptedDataHash");
    encryptedHashType_ = AttributeOf(root, "EncryptedDataHash", "HashType");
    cipher_ = TextOf(root, "Cipher");
    cipherMode_ = AttributeOf(root, "Cipher", "Mode");
    iv_ = AttributeOf(root, "Cipher", "Iv");
    keyLengthBytes_ = keyLength;
    // The extra byte is the NUL: a 600-character header gives 601, and the file size less 601 is
    // the length of the ciphertext.
    trailerLength_ = text.size() + 1;
    errorText_.clear();
    return true;
}
