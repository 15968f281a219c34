// The resource archive on small files the tests write: a program's bytes,
// two pictures, a NUL and an index text.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "player/kit/KelVorakResourceArchive.h"
#include "player/kit/resource_archive_writer.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::WriteWholeFile;

// The offsets in the index texts count from the start of the file, so they hang on these lengths:
// 100 bytes of program put A at 100 to 103 and B at 104 to 109. A change to kProgram or kA moves
// the pictures, and every offset written below has to move with them.
const std::string kProgram(100, 'P');
const std::string kA = "AAAA";    // at 100, 4 bytes
const std::string kB = "BBBBBB";  // at 104, 6 bytes

// Offset and length are texts, not numbers, so that a case can write what a number could not hold,
// such as " +100px" or "4 bytes".
std::string Resource(const std::string& name, const std::string& offset, const std::string& length) {
    return "<Resource name=\"" + name + "\" offset=\"" + offset + "\" length=\"" + length + "\" />";
}
// The index the build writes for A and B.
std::string Index(const std::string& entries) { return "<ResourceIndex Version=\"1.0\">" + entries + "</ResourceIndex>"; }
// B's offset is A's offset plus A's length, 100 + 4.
const std::string kBoth = Resource("Graphics\\A.png", "100", "4") + Resource("Graphics\\B.png", "104", "6");

// The vector starts with one 'x' to catch a refusal that still writes to the caller's vector: that
// gives "touched", which no case expects. It also shows a getResource that appends instead of
// replacing, since A would then come back as "xAAAA".
std::string Served(KelVorakResourceArchive& archive, const std::string& name) {
    std::vector<uint8_t> bytes{'x'};
    if (!archive.getResource(name, &bytes)) return bytes == std::vector<uint8_t>{'x'} ? "refused" : "touched";
    return std::string(bytes.begin(), bytes.end());
}

// One file to read and what the archive must make of it. The entries are those the index lists,
// not those that can be served: an entry with a bad length still counts, although a request for it
// is refused.
struct IndexCase {
    const char* what;
    std::string tail;  // the bytes behind the pictures
    bool opens;
    size_t entries;
    std::vector<std::pair<std::string, std::string>> served;  // name -> bytes or "refused"
};

TEST(ResourceArchive, ReadsTheIndexCasesAsTheTableSays) {
    const std::string bothServed = "";
    // In the refusal cases a bad A stands before the good A of kBoth, which gives three entries.
    // The request for A must stop at the first of them and be refused, not go on to the good one,
    // while B shows that one bad entry does not spoil the rest. The length 4294967300 is 2^32 + 4:
    // cut to 32 bits it would become 4 and look like A's true length.
    const std::vector<IndexCase> cases = {
        {"the build's own form", std::string(1, '\0') + Index(kBoth), true, 2,
         {{"Graphics\\A.png", kA}, {"Graphics\\B.png", kB}}},
        {"names match with their letter case", std::string(1, '\0') + Index(kBoth), true, 2,
         {{"graphics\\a.png", "refused"}, {"Graphics/A.png", "refused"}, {"", "refused"}}},
        {"the first of two namesakes is served",
         std::string(1, '\0') + Index(Resource("Graphics\\A.png", "104", "6") + Resource("Graphics\\A.png", "100", "4")),
         true, 2, {{"Graphics\\A.png", kB}}},
        {"another root name and version read the same",
         std::string(1, '\0') + "<Archive Version=\"7\">" + kBoth + "</Archive>", true, 2, {{"Graphics\\B.png", kB}}},
        {"an element of another name after the first entry is an entry",
         std::string(1, '\0') + Index(Resource("Graphics\\A.png", "100", "4") +
                                      "<Other name=\"Graphics\\B.png\" offset=\"104\" length=\"6\" />"),
         true, 2, {{"Graphics\\B.png", kB}}},
        {"numbers read like atoi", std::string(1, '\0') + Index(Resource("Graphics\\A.png", " +100px", "4 bytes")), true,
         1, {{"Graphics\\A.png", kA}}},
        {"a root without entries opens empty", std::string(1, '\0') + "<ResourceIndex><Note/></ResourceIndex>", true, 0,
         {{"Graphics\\A.png", "refused"}}},
        {"not XML", std::string(1, '\0') + "<ResourceIndex><Resource", false, 0, {{"Graphics\\A.png", "refused"}}},
        {"no NUL", Index(kBoth), false, 0, {{"Graphics\\A.png", "refused"}}},
        {"the NUL is the last byte", Index(kBoth) + std::string(1, '\0'), false, 0, {{"Graphics\\A.png", "refused"}}},
        {"a NUL inside the index hides what is before it",
         std::string(1, '\0') + Index(Resource("Graphics\\A.png", "100", "4")) + std::string(1, '\0') + Index(kBoth),
         true, 2, {{"Graphics\\B.png", kB}}},
        // Entries that would read outside the file, or allocate what the
        // file does not hold, are refused; the others still work.
        {"a negative length", std::string(1, '\0') + Index(Resource("Graphics\\A.png", "100", "-4") + kBoth), true, 3,
         {{"Graphics\\A.png", "refused"}, {"Graphics\\B.png", kB}}},
        {"a negative offset", std::string(1, '\0') + Index(Resource("Graphics\\A.png", "-100", "4") + kBoth), true, 3,
         {{"Graphics\\A.png", "refused"}, {"Graphics\\B.png", kB}}},
        {"an entry past the end of the file",
         std::string(1, '\0') + Index(Resource("Graphics\\A.png", "104", "100000") + kBoth), true, 3,
         {{"Graphics\\A.png", "refused"}, {"Graphics\\B.png", kB}}},
        {"an offset past the end of the file",
         std::string(1, '\0') + Index(Resource("Graphics\\A.png", "2000000000", "4") + kBoth), true, 3,
         {{"Graphics\\A.png", "refused"}, {"Graphics\\B.png", kB}}},
        {"a length beyond 32 bits",
         std::string(1, '\0') + Index(Resource("Graphics\\A.png", "100", "4294967300") + kBoth), true, 3,
         {{"Graphics\\A.png", "refused"}, {"Graphics\\B.png", kB}}},
        {"a length of 0", std::string(1, '\0') + Index(Resource("Graphics\\A.png", "100", "0") + kBoth), true, 3,
         {{"Graphics\\A.png", "refused"}, {"Graphics\\B.png", kB}}},
        {"an entry without a length", std::string(1, '\0') + Index("<Resource name=\"Graphics\\A.png\" offset=\"100\" />" + kBoth),
         true, 3, {{"Graphics\\A.png", "refused"}, {"Graphics\\B.png", kB}}},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        // The file is 100 + 4 + 6 bytes and then the tail, so a tail that starts with a NUL has it
        // at offset 110 and the index text from 111 on.
        ASSERT_TRUE(WriteWholeFile(dir.file("program"), kProgram + kA + kB + c.tail));
        KelVorakResourceArchive archive;
        // An expectation and not an assertion, so that the requests below also run on an archive
        // that did not open; these must be refused too.
        EXPECT_EQ(archive.open(dir.file("program")), c.opens);
        EXPECT_EQ(archive.entryCount(), c.entries);
        for (const auto& [name, expected] : c.served) EXPECT_EQ(Served(archive, name), expected) << name;
    }
}

// The index must fit, with its NUL, in the last 10,240 bytes.
TEST(ResourceArchive, FindsAnIndexOf10239BytesButNotOneOf10240) {
    const std::string base = Index(kBoth);
    // The NUL takes one byte of the 10,240: an index of 10239 fills them exactly, one of 10240
    // pushes its NUL just outside.
    for (size_t length : {size_t{10239}, size_t{10240}, size_t{12000}}) {
        SCOPED_TRACE(length);
        // Padding inside the root, as white space XML ignores.
        std::string index = base;
        // The spaces go in front of the closing tag, so the text stays well-formed XML and still
        // ends with the file's last byte. The base must be shorter than each length, or the
        // unsigned subtraction would wrap round.
        index.insert(index.size() - std::string("</ResourceIndex>").size(), std::string(length - base.size(), ' '));
        ASSERT_EQ(index.size(), length);
        testsupport::TempDir dir;
        // With 20000 bytes of program the file is longer than the searched part in every round.
        // The offsets 100 and 104 now point into the program's bytes, so only the number of
        // entries is checked here, not what they serve. The NUL is added as a char; as a string
        // literal it would add nothing.
        ASSERT_TRUE(WriteWholeFile(dir.file("program"), std::string(20000, 'P') + kA + kB + '\0' + index));
        KelVorakResourceArchive archive;
        const bool found = length <= 10239;
        EXPECT_EQ(archive.open(dir.file("program")), found);
        EXPECT_EQ(archive.entryCount(), found ? 2u : 0u);
    }
}

TEST(ResourceArchive, MissingFileOrFolderGivesAnEmptyArchive) {
    testsupport::TempDir dir;
    // One archive object goes through all the failed opens, so a failure must also leave it fit
    // for the next one.
    KelVorakResourceArchive archive;
    EXPECT_FALSE(archive.open(dir.file("none")));
    EXPECT_FALSE(archive.open(dir.path()));
    // A plain open of a FIFO for reading waits until something opens it for writing. If the
    // archive did that, this test would hang here rather than fail.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(archive.open(dir.file("fifo")));  // at once, never waiting for a writer
    EXPECT_EQ(Served(archive, "Graphics\\A.png"), "refused");
    ASSERT_TRUE(WriteWholeFile(dir.file("empty"), ""));
    EXPECT_FALSE(archive.open(dir.file("empty")));
}

// Written by the build's writer; read once, then served from memory with a
// copy for every caller.
TEST(ResourceArchive, TheWritersArchiveIsReadOnceAndEveryRequestGetsItsOwnCopy) {
    testsupport::TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("program"), kProgram));
    // Execute bits are set so that the check after the append can tell whether the writer kept the
    // file's mode.
    ASSERT_EQ(chmod(dir.file("program").c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(dir.file("a.png"), kA));
    ASSERT_TRUE(WriteWholeFile(dir.file("b.png"), kB));
    std::string error;
    ASSERT_TRUE(AppendResourceArchive(dir.file("program"),
                                      {{"Graphics\\A.png", dir.file("a.png")}, {"Graphics\\B.png", dir.file("b.png")}},
                                      &error))
        << error;
    // The writer's output is compared byte for byte with the hand-made form, which ties the index
    // texts of the table above to what the build really writes.
    EXPECT_EQ(ReadWholeFile(dir.file("program")), kProgram + kA + kB + '\0' + Index(kBoth));
    struct stat st {};
    ASSERT_EQ(stat(dir.file("program").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    KelVorakResourceArchive archive;
    ASSERT_TRUE(archive.open(dir.file("program")));
    std::vector<uint8_t> first, second;
    // Only B is asked for before the file is cut. Asking for A here as well would spoil the last
    // check of this test.
    ASSERT_TRUE(archive.getResource("Graphics\\B.png", &first));
    // The file loses its pictures: B is served from memory, A is not read.
    ASSERT_EQ(truncate(dir.file("program").c_str(), 50), 0);
    // B lay at 104 to 109 and the file now ends at 50, so these bytes can only come from memory.
    ASSERT_TRUE(archive.getResource("Graphics\\B.png", &second));
    EXPECT_EQ(std::string(second.begin(), second.end()), kB);
    EXPECT_NE(first.data(), second.data());
    // The index still lists A, but its bytes were not fetched before the cut and cannot be read
    // now. The request must be refused, not answered with a short or empty picture.
    EXPECT_EQ(Served(archive, "Graphics\\A.png"), "refused");
}

TEST(ResourceArchive, TheWriterRefusesAnIndexTheReaderCouldNotFindAndMissingPictures) {
    testsupport::TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("program"), kProgram));
    ASSERT_TRUE(WriteWholeFile(dir.file("a.png"), kA));
    std::vector<ArchivePicture> many;
    // Each entry takes 40 characters of markup and a name of at least 110, so 80 of them come to
    // about 12,000 characters even without their numbers, more than the 10239 a reader can find.
    for (int i = 0; i < 80; ++i) many.push_back({"Graphics\\" + std::string(100, 'n') + std::to_string(i), dir.file("a.png")});
    std::string error;
    EXPECT_FALSE(AppendResourceArchive(dir.file("program"), many, &error));
    EXPECT_NE(error.find("index"), std::string::npos) << error;
    EXPECT_FALSE(AppendResourceArchive(dir.file("program"), {{"Graphics\\X.png", dir.file("none.png")}}, &error));
    EXPECT_NE(error.find("none.png"), std::string::npos) << error;
    EXPECT_FALSE(AppendResourceArchive(dir.file("none"), {{"Graphics\\A.png", dir.file("a.png")}}, &error));
    // Checked after all the refusals: the writer must find out that the index is too long or a
    // picture is missing before it changes the program.
    EXPECT_EQ(ReadWholeFile(dir.file("program")), kProgram);
}

}  // namespace
