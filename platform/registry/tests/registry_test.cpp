/*
 * Tests the key store through its public calls and, where the stored form matters, through the
 * files in a key's folder. The tests write through one handle and often read through another, or
 * through a different spelling, so a pass shows that the data went through the disk. Damaged
 * content and a FIFO are put in place by hand to reach the failure paths, and forked processes
 * compete for the store's lock.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "tools/testsupport/temp_dir.h"

namespace plat::registry {
namespace {

TEST(Registry, KeysAndValueNamesMatchIgnoringCaseAndKeepTheirCreatedSpelling) {
    Key created;
    ASSERT_EQ(Key::Create(Root::LocalMachine, "SOFTWARE\\ASIO\\Tessaly", &created), Result::Ok);
    ASSERT_EQ(created.SetString("Priority Class", "NORMAL"), Result::Ok);
    ASSERT_EQ(created.SetDword("Buffer Count", 20), Result::Ok);

    Key opened;
    ASSERT_EQ(Key::Open(Root::LocalMachine, "software\\asio\\TESSALY", &opened), Result::Ok);
    // The same folder shows that the other spelling found the existing key and did not lead to a
    // second one.
    EXPECT_EQ(opened.Folder(), created.Folder());
    std::string text;
    uint32_t number = 0;
    EXPECT_EQ(opened.GetString("priority class", &text), Result::Ok);
    EXPECT_EQ(text, "NORMAL");
    EXPECT_EQ(opened.GetDword("BUFFER COUNT", &number), Result::Ok);
    EXPECT_EQ(number, 20u);

    // Writing under another spelling replaces the value; it does not add one.
    ASSERT_EQ(opened.SetDword("buffer count", 7), Result::Ok);
    std::vector<std::string> names;
    ASSERT_EQ(opened.ListValueNames(&names), Result::Ok);
    // The order and the spelling are those of the first writes: the later write as "buffer count"
    // changed the entry in place.
    EXPECT_EQ(names, (std::vector<std::string>{"Priority Class", "Buffer Count"}));

    Key asio;
    ASSERT_EQ(Key::Open(Root::LocalMachine, "Software\\Asio", &asio), Result::Ok);
    ASSERT_EQ(asio.ListSubkeys(&names), Result::Ok);
    // An exact comparison, so it needs a store in which nothing else has made keys under
    // SOFTWARE\ASIO.
    EXPECT_EQ(names, std::vector<std::string>{"Tessaly"});
    // Another root is another tree.
    EXPECT_FALSE(KeyExists(Root::CurrentUser, "SOFTWARE\\ASIO"));
}

TEST(Registry, ValuesAreTypedAndMissingOnesAreReported) {
    Key key;
    ASSERT_EQ(Key::Create(Root::CurrentUser, "Types", &key), Result::Ok);
    ASSERT_EQ(key.SetString("", "default value"), Result::Ok);
    ASSERT_EQ(key.SetDword("Level", 3), Result::Ok);
    std::string text;
    uint32_t number = 0;
    EXPECT_EQ(key.GetString("", &text), Result::Ok);
    EXPECT_EQ(text, "default value");
    // A read with the wrong type is refused, not converted, and is told apart from a missing
    // value.
    EXPECT_EQ(key.GetString("Level", &text), Result::WrongType);
    EXPECT_EQ(key.GetDword("", &number), Result::WrongType);
    EXPECT_EQ(key.GetDword("Missing", &number), Result::NotFound);
    // A value may change its type.
    ASSERT_EQ(key.SetString("Level", "high"), Result::Ok);
    EXPECT_EQ(key.GetString("Level", &text), Result::Ok);
    EXPECT_EQ(text, "high");
    ASSERT_EQ(key.DeleteValue("level"), Result::Ok);
    EXPECT_EQ(key.GetString("Level", &text), Result::NotFound);
    EXPECT_EQ(key.DeleteValue("level"), Result::NotFound);
    // The failed open leaves key on "Types", since the handle is assigned only on success.
    EXPECT_EQ(Key::Open(Root::CurrentUser, "Types\\Nothing", &key), Result::NotFound);
}

TEST(Registry, AwkwardNamesAndTextsSurviveTheFiles) {
    // Tabs, line breaks and backslashes have to come back byte for byte after PrintValues and
    // ParseValues. The names used below contain a tab and a line break too.
    const std::vector<std::string> texts = {"", "tab\there", "line\nbreak\r\n", "back\\slash\\t", "ümlaut €", "%2F"};
    // Each name tries one rule of the folder encoding. ".values" is stored as "%2Evalues" and so
    // cannot collide with the values file; "%41" is stored as "%2541" and must not come back as
    // "A".
    const std::vector<std::string> keyNames = {"a/b", ".hidden", "100%", "%41", "values", ".values"};
    Key root;
    ASSERT_EQ(Key::Create(Root::CurrentUser, "Awkward", &root), Result::Ok);
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(root.SetString("name\t" + std::to_string(i) + "\n", texts[i]), Result::Ok);
    }
    for (const std::string& name : keyNames) {
        Key child;
        ASSERT_EQ(root.CreateSubkey(name, &child), Result::Ok) << name;
        ASSERT_EQ(child.SetString("", name), Result::Ok);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string text;
        ASSERT_EQ(root.GetString("name\t" + std::to_string(i) + "\n", &text), Result::Ok);
        EXPECT_EQ(text, texts[i]);
    }
    std::vector<std::string> names;
    ASSERT_EQ(root.ListSubkeys(&names), Result::Ok);
    // None of the names differ in case here, so byte order decides: '%' (0x25), '.' (0x2E), '1'
    // (0x31), then letters.
    EXPECT_EQ(names, (std::vector<std::string>{"%41", ".hidden", ".values", "100%", "a/b", "values"}));
    for (const std::string& name : keyNames) {
        Key child;
        std::string text;
        ASSERT_EQ(root.OpenSubkey(name, &child), Result::Ok) << name;
        ASSERT_EQ(child.GetString("", &text), Result::Ok);
        EXPECT_EQ(text, name);
    }
    Key tooLong;
    // 300 bytes exceed the limit of 255, and the first lookup refuses the name before anything is
    // created.
    EXPECT_EQ(root.CreateSubkey(std::string(300, 'k'), &tooLong), Result::BadName);
}

TEST(Registry, SubkeysAreListedInCaseFoldedOrder) {
    Key asio;
    ASSERT_EQ(Key::Create(Root::LocalMachine, "SOFTWARE\\ASIO", &asio), Result::Ok);
    for (const char* name : {"zeta", "Alpha", "beta", "ASIO4ALL", "Tessaly"}) {
        Key child;
        ASSERT_EQ(asio.CreateSubkey(name, &child), Result::Ok);
    }
    std::vector<std::string> names;
    ASSERT_EQ(asio.ListSubkeys(&names), Result::Ok);
    // Plain byte order would give ASIO4ALL, Alpha, Tessaly, beta, zeta, because capitals come
    // before small letters. With case folded, 'l' comes before 's' and Alpha is first.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "ASIO4ALL", "beta", "Tessaly", "zeta"}));
}

TEST(Registry, DeleteTreeRemovesTheKeyAndEverythingBelowButNotItsParent) {
    Key deep;
    ASSERT_EQ(Key::Create(Root::ClassesRoot, "CLSID\\{X}\\InprocServer32\\Deeper", &deep), Result::Ok);
    ASSERT_EQ(deep.SetString("", "value"), Result::Ok);
    Key sibling;
    ASSERT_EQ(Key::Create(Root::ClassesRoot, "CLSID\\{Y}", &sibling), Result::Ok);

    // Deleted under another spelling, to show that deletion matches names as lookups do.
    ASSERT_EQ(DeleteTree(Root::ClassesRoot, "clsid\\{x}"), Result::Ok);
    EXPECT_FALSE(KeyExists(Root::ClassesRoot, "CLSID\\{X}"));
    EXPECT_TRUE(KeyExists(Root::ClassesRoot, "CLSID\\{Y}"));
    // A handle to a deleted key finds nothing and cannot bring it back.
    std::string text;
    EXPECT_EQ(deep.GetString("", &text), Result::NotFound);
    // The write reads the values first, finds the folder gone and returns before it writes
    // anything.
    EXPECT_EQ(deep.SetString("", "again"), Result::NotFound);
    EXPECT_EQ(DeleteTree(Root::ClassesRoot, "CLSID\\{X}"), Result::NotFound);
    // Nothing of the deleted tree is left in the store's folder.
    std::vector<plat::fs::DirEntry> entries;
    ASSERT_TRUE(plat::fs::ListDirectory(plat::fs::RegistryFolder(), &entries));
    // rfind with position 0 tests only the start of the name, so npos means that the entry has no
    // such prefix.
    for (const auto& entry : entries) EXPECT_EQ(entry.name.rfind(".deleted", 0), std::string::npos) << entry.name;
}

TEST(Registry, ADamagedValuesFileIsReportedAndNeverWrittenOver) {
    Key key;
    ASSERT_EQ(Key::Create(Root::LocalMachine, "Damaged", &key), Result::Ok);
    const std::string damaged = "SZ\tname\tvalue\nGARBAGE";
    ASSERT_TRUE(testsupport::WriteWholeFile(key.Folder() + "/.values", damaged));
    std::string text;
    // Reading only reports the damage; the file stays where it is. The write on the next line is
    // what moves it aside.
    EXPECT_EQ(key.GetString("name", &text), Result::Failed);
    EXPECT_EQ(key.SetString("other", "x"), Result::Failed);
    // The damaged content is kept aside, whole.
    std::vector<plat::fs::DirEntry> entries;
    ASSERT_TRUE(plat::fs::ListDirectory(key.Folder(), &entries));
    bool kept = false;
    for (const auto& entry : entries) {
        if (entry.name.rfind(".values.bad-", 0) == 0) {
            // Compared with the full text, so a copy that was cut short or rewritten would fail
            // the test.
            kept = testsupport::ReadWholeFile(key.Folder() + "/" + entry.name) == damaged;
        }
    }
    EXPECT_TRUE(kept);
}

// A FIFO where the values file should be is refused at once, not waited on
// for a writer that never comes.
TEST(Registry, AFifoInPlaceOfTheValuesFileIsRefusedAtOnce) {
    Key key;
    ASSERT_EQ(Key::Create(Root::LocalMachine, "Fifo", &key), Result::Ok);
    ASSERT_EQ(mkfifo((key.Folder() + "/.values").c_str(), 0600), 0);
    std::string text;
    EXPECT_EQ(key.GetString("name", &text), Result::Failed);
    // The write fails in its own read step, before there is anything to store.
    EXPECT_EQ(key.SetString("name", "x"), Result::Failed);
}

TEST(Registry, WritersInSeveralProcessesLoseNoValue) {
    Key key;
    ASSERT_EQ(Key::Create(Root::LocalMachine, "Shared", &key), Result::Ok);
    constexpr int kProcesses = 4;
    constexpr int kValues = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child reports through its exit status alone. It ends with _exit, so it does not go
        // on with the parent's remaining tests or run its exit handlers.
        if (pid == 0) {
            Key mine;
            bool ok = Key::Open(Root::LocalMachine, "Shared", &mine) == Result::Ok;
            for (int v = 0; v < kValues && ok; ++v) {
                // Every process adds names of its own to the same file, so an update lost between
                // reading and replacing shows up as a missing name. The number encodes its writer:
                // process 3 and value 39 give 3039.
                ok = mine.SetDword("p" + std::to_string(p) + "v" + std::to_string(v), uint32_t(p * 1000 + v)) ==
                     Result::Ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // All children must have ended before the values are counted.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> names;
    ASSERT_EQ(key.ListValueNames(&names), Result::Ok);
    // 4 processes with 40 values each make 160 names.
    EXPECT_EQ(names.size(), size_t(kProcesses * kValues));
    uint32_t number = 0;
    ASSERT_EQ(key.GetDword("p3v39", &number), Result::Ok);
    EXPECT_EQ(number, 3039u);
}

}  // namespace
}  // namespace plat::registry
