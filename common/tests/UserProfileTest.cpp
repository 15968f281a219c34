// User profiles: the text form, the profile file and the password verifiers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <stdexcept>
#include <string>

#include "CommonLibrary/TextRecord.h"
#include "common/PasswordVerifier.h"
#include "common/UserProfile.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

// An older file's profile, its password in clear.
std::string ClearProfile(const std::string& name, const std::string& password, const char* rights) {
    // Each field is followed by 0x81, the last one too. ("ann", "pw", "10") gives ann, pw, 1 and
    // 0, each with its own 0x81. Fewer than four rights leave the later fields out.
    std::string text = name + "\x81" + password + "\x81";
    for (const char* r = rights; *r; ++r) text += std::string(1, *r) + "\x81";
    return text;
}

// The mask drops the file type and keeps the permission bits. A failed stat gives 0, which cannot
// pass for the expected 0600.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(UserProfileVerifier, ChecksOnlyTheRightPasswordAndRefusesMalformedVerifiers) {
    const std::string v = selmark::MakePasswordVerifier("s3cret pass");
    ASSERT_TRUE(selmark::IsPasswordVerifier(v));
    EXPECT_TRUE(selmark::CheckPasswordVerifier(v, "s3cret pass"));
    // One letter in another case must be enough to fail.
    EXPECT_FALSE(selmark::CheckPasswordVerifier(v, "s3cret pasS"));
    EXPECT_FALSE(selmark::CheckPasswordVerifier(v, ""));
    EXPECT_EQ(v.find("s3cret"), std::string::npos);
    // Two verifiers of one password differ in their salt.
    EXPECT_NE(v, selmark::MakePasswordVerifier("s3cret pass"));
    // In turn: nothing at all, a clear password, a zero number, text that is not hexadecimal, a
    // number too large for 32 bits and another scheme name. Each must give false and not throw.
    for (const char* bad : {"", "s3cret pass", "pbkdf2-sha256$0$00$00", "pbkdf2-sha256$1$zz$00",
                            "pbkdf2-sha256$99999999999$0011$0011", "md5$1$00$00"})
        EXPECT_FALSE(selmark::CheckPasswordVerifier(bad, "s3cret pass")) << bad;
}

TEST(UserProfileText, FieldsFlagsAndKeepRule) {
    CTQUserProfile p("ann", "pw", true, false, true, false);
    const std::string text = p.Serialize(false);
    const auto fields = textrecord::Split(text, 0x81);
    // Split also returns the empty piece after the last separator, so six separators give seven
    // pieces.
    ASSERT_EQ(fields.size(), 7u);  // six fields, each followed by 0x81
    EXPECT_EQ(fields[0], "ann");
    EXPECT_TRUE(selmark::IsPasswordVerifier(fields[1]));
    // The rights are written in the order of the constructor's arguments: control recorder, add
    // annotations, edit annotations, administrator.
    EXPECT_EQ(fields[2] + fields[3] + fields[4] + fields[5], "1010");
    EXPECT_EQ(fields[6], "");
    EXPECT_EQ(p.Serialize(true), "");

    // A right is true only for "1": "0", "01" and a word are false.
    CTQUserProfile flags(ClearProfile("bob", "x", "1"), false);
    // The literals are broken up because a hexadecimal escape takes in every hexadecimal digit
    // after it: "\x81" directly followed by 1 would be read as one escape. The password passed
    // back in is already a verifier.
    flags.BuildFromSerialized(std::string("bob\x81") + flags.password + "\x81" "1\x81" "01\x81" "yes\x81" "0\x81", false);
    EXPECT_TRUE(flags._bCanControlRecorder);
    EXPECT_FALSE(flags._bCanAddAnnotations);
    EXPECT_FALSE(flags._bCanEditAnnotations);
    EXPECT_FALSE(flags._bAdministrator);
    // Missing fields keep their values; bOmitFields changes nothing.
    flags.BuildFromSerialized("carl", false);
    EXPECT_EQ(flags.username, "carl");
    EXPECT_TRUE(flags._bCanControlRecorder);
    // With bOmitFields true even the name in the text is ignored, so "carl" stays.
    flags.BuildFromSerialized("dora\x81", true);
    EXPECT_EQ(flags.username, "carl");
}

TEST(UserProfileText, ClearPasswordInATextBecomesAVerifier) {
    // The password is turned into a verifier while the text is read, so no clear copy is left for
    // Serialize to write out.
    CTQUserProfile p(ClearProfile("ann", "open sesame", "1100"), false);
    EXPECT_TRUE(selmark::IsPasswordVerifier(p.password));
    EXPECT_TRUE(p.CheckPassword("open sesame"));
    EXPECT_FALSE(p.CheckPassword("open"));
    EXPECT_EQ(p.Serialize(false).find("sesame"), std::string::npos);
}

TEST(UserProfileCollection, AddRefusesDuplicatesAndSeparatorsAndIndexesAsDocumented) {
    CTQUserProfileCollection list;
    EXPECT_TRUE(list.AddUserProfile(new CTQUserProfile("ann", "a", true, true, true, true)));
    // The profiles that must be refused live on the stack: after returning false the list must
    // neither keep nor delete them. The accepted ones come from new and are left to the list.
    CTQUserProfile same("ann", "b", false, false, false, false);
    EXPECT_FALSE(list.AddUserProfile(&same));
    // The bar separates profiles in the stored text, so one inside a name or a password would
    // split the profile in two.
    CTQUserProfile barName("a|b", "c", false, false, false, false);
    EXPECT_FALSE(list.AddUserProfile(&barName));
    CTQUserProfile barPassword("eve", "c|d", false, false, false, false);
    EXPECT_FALSE(list.AddUserProfile(&barPassword));
    EXPECT_EQ(list.GetUserProfileCount(), 1);

    auto* empty = new CTQUserProfile("", "x", false, false, false, false);
    EXPECT_TRUE(list.AddUserProfile(empty));
    // A profile with an empty name can be added, but only its index finds it.
    EXPECT_EQ(list.GetUser(std::string()), nullptr);
    EXPECT_EQ(list.GetUser(1), empty);
    // An index past the end gives null and a negative one throws. Removal draws the same line: 7
    // is past the end and changes nothing.
    EXPECT_EQ(list.GetUser(2), nullptr);
    EXPECT_THROW(list.GetUser(-1), std::invalid_argument);
    EXPECT_THROW(list.RemoveUserProfile(-1), std::invalid_argument);
    list.RemoveUserProfile(7);
    CTQUserProfile stranger;
    // A profile that is not in the list is ignored, so the count stays at 2.
    list.RemoveUserProfile(&stranger);
    EXPECT_EQ(list.GetUserProfileCount(), 2);
    list.RemoveUserProfile(empty);
    EXPECT_EQ(list.GetUserProfileCount(), 1);

    // FromSerialized drops empty and repeated names, keeping the first.
    list.FromSerialized(ClearProfile("x", "1", "1000") + "|" + ClearProfile("", "2", "0") + "|" +
                        ClearProfile("x", "3", "0100") + "|" + ClearProfile("y", "4", "0") + "|");
    // Four profiles go in and x and y remain. The count also shows that the earlier "ann" was
    // replaced and not added to.
    ASSERT_EQ(list.GetUserProfileCount(), 2);
    EXPECT_TRUE(list.GetUser("x")->CheckPassword("1"));
    EXPECT_TRUE(list.GetUser("x")->_bCanControlRecorder);
}

TEST(UserProfileFile, TwoUsersRoundTripPrivateAndWithoutPasswordText) {
    TempDir dir;
    const std::string path = dir.file("users/profiles.dat");
    {
        // The list ends with this block, so what is loaded later can only come from the file.
        CTQUserProfileCollection list;
        list.AddUserProfile(new CTQUserProfile("ann", "first secret", true, false, true, false));
        list.AddUserProfile(new CTQUserProfile("bob", "second secret", false, true, false, true));
        ASSERT_TRUE(list.SaveUserProfiles(path, false));
    }
    EXPECT_EQ(ModeOf(path), 0600u);
    const std::string bytes = ReadWholeFile(path);
    // Both passwords contain "secret", so one search covers the two.
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    const auto profiles = textrecord::Split(bytes, '|');
    // Every profile is followed by a bar, so two profiles give a third, empty piece.
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[2], "");
    EXPECT_EQ(profiles[0].back(), '\x81');

    CTQUserProfileCollection back;
    ASSERT_TRUE(back.LoadUserProfiles(path, false));
    ASSERT_EQ(back.GetUserProfileCount(), 2);
    CTQUserProfile* ann = back.GetUser("ann");
    CTQUserProfile* bob = back.GetUser("bob");
    ASSERT_TRUE(ann && bob);
    // The two users have opposite rights, 1010 and 0101, so exchanged or shifted fields would
    // show.
    EXPECT_TRUE(ann->_bCanControlRecorder && !ann->_bCanAddAnnotations && ann->_bCanEditAnnotations &&
                !ann->_bAdministrator);
    EXPECT_TRUE(!bob->_bCanControlRecorder && bob->_bCanAddAnnotations && !bob->_bCanEditAnnotations &&
                bob->_bAdministrator);
    EXPECT_TRUE(ann->CheckPassword("first secret"));
    EXPECT_FALSE(ann->CheckPassword("second secret"));
    EXPECT_TRUE(bob->CheckPassword("second secret"));

    // Written with bOmitFields: one bar per profile.
    ASSERT_TRUE(back.SaveUserProfiles(path, true));
    // Each profile serializes to an empty text, which leaves only the bars.
    EXPECT_EQ(ReadWholeFile(path), "||");
}

TEST(UserProfileFile, OlderClearFileLoadsAndIsRewrittenWithVerifiers) {
    TempDir dir;
    const std::string path = dir.file("old.dat");
    // A repeated name keeps the first; what follows the last bar is lost.
    ASSERT_TRUE(WriteWholeFile(path, ClearProfile("ann", "plain1", "1111") + "|" + ClearProfile("ann", "plain2", "0000") +
                                         "|" + ClearProfile("cy", "plain3", "0")));
    ::chmod(path.c_str(), 0644);
    CTQUserProfileCollection list;
    ASSERT_TRUE(list.LoadUserProfiles(path, false));
    // Three profiles are in the file: the second "ann" is a repeat and "cy" has no closing bar, so
    // one remains.
    ASSERT_EQ(list.GetUserProfileCount(), 1);
    EXPECT_TRUE(list.GetUser("ann")->CheckPassword("plain1"));
    EXPECT_TRUE(list.GetUser("ann")->_bAdministrator);
    ASSERT_TRUE(list.SaveUserProfiles(path, false));
    // Loading has already made a verifier of the clear password, so saving is enough to convert
    // the file.
    EXPECT_EQ(ReadWholeFile(path).find("plain"), std::string::npos);
    // The file was 0644 before, so saving must also tighten the mode of a file that already
    // exists.
    EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(UserProfileFile, MissingEmptyAndHostilePaths) {
    TempDir dir;
    CTQUserProfileCollection list;
    // Present beforehand so that the count of 0 below proves that a failed load empties the list.
    list.AddUserProfile(new CTQUserProfile("ann", "a", true, true, true, true));
    // A missing file is created empty (with its folders, 0600) and gives false, twice.
    const std::string path = dir.file("new/folder/profiles.dat");
    EXPECT_FALSE(list.LoadUserProfiles(path, false));
    EXPECT_EQ(list.GetUserProfileCount(), 0);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ReadWholeFile(path), "");
    // This time the file exists but is empty, which still counts as nothing loaded.
    EXPECT_FALSE(list.LoadUserProfiles(path, false));

    // A folder or a FIFO where the file should be: false at once, nothing blocks.
    const std::string fifo = dir.file("fifo");
    // Opening a FIFO normally waits for the other end. None is opened here, so a plain open would
    // hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(list.LoadUserProfiles(fifo, false));
    EXPECT_FALSE(list.LoadUserProfiles(dir.path(), false));
    // The failed loads leave nothing to save, so the list is filled again before the save
    // attempts.
    list.AddUserProfile(new CTQUserProfile("ann", "a", true, true, true, true));
    EXPECT_FALSE(list.SaveUserProfiles(fifo, false));
    EXPECT_FALSE(list.SaveUserProfiles(dir.path(), false));
}

}  // namespace
