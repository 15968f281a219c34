/*
 * Registers and unregisters the library through its server entry points and reads the outcome back
 * from the registry: the class entry under HKEY_CLASSES_ROOT and the driver's key under
 * HKEY_LOCAL_MACHINE. Register makes the call, and StringValue and DwordValue open the key anew
 * for each read. The tests follow a registration from the first one through a repeat, which must
 * keep the user's settings, to its removal. The last one does the same through the command line
 * tool and checks its exit codes.
 */
#include <gtest/gtest.h>

#include "asiodriver/tests/test_support.h"
#include "platform/com/activation.h"
#include "platform/fs/fs.h"
#include "platform/proc/process.h"
#include "platform/registry/registry.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace tessaly::test {
namespace {

using plat::registry::Key;
using plat::registry::Result;
using plat::registry::Root;

// Has to stay the text form of kClsid, since some checks go by this path and others by the binary
// id.
const char* kClassKey = "CLSID\\{4BBE89D8-499F-40F1-86BC-353C0A047384}";
const char* kDriverKey = "SOFTWARE\\ASIO\\Tessaly";

// A key that cannot be opened gives "<missing>", which no test expects. An absent key therefore
// cannot pass for an empty value, such as the one "Wave Device01" has by default.
std::string StringValue(Root root, const std::string& path, const char* name) {
    Key key;
    std::string value = "<missing>";
    if (Key::Open(root, path, &key) == Result::Ok) key.GetString(name, &value);
    return value;
}

// As above, with 0xFFFFFFFF in place of the text, so that a missing key is not taken for a setting
// of 0.
uint32_t DwordValue(Root root, const std::string& path, const char* name) {
    Key key;
    uint32_t value = 0xFFFFFFFF;
    if (Key::Open(root, path, &key) == Result::Ok) key.GetDword(name, &value);
    return value;
}

// Drops the error text; the tests judge by the result code alone.
plat::com::HRESULT Register(const std::string& library, bool unregister) {
    std::string error;
    return plat::com::CallServerRegistration(library, unregister, &error);
}

TEST(Registration, WritesTheClassAndTheDriverKeyWithEverySettingsDefault) {
    ASSERT_EQ(Register(testsupport::BuildTreeFile(TESSALY_LIBRARY), false), 0);
    EXPECT_EQ(StringValue(Root::ClassesRoot, kClassKey, ""), "Tessaly Driver");
    EXPECT_EQ(StringValue(Root::ClassesRoot, std::string(kClassKey).append("\\InprocServer32"), ""), testsupport::BuildTreeFile(TESSALY_LIBRARY));
    EXPECT_EQ(StringValue(Root::ClassesRoot, std::string(kClassKey).append("\\InprocServer32"), "ThreadingModel"),
              "Apartment");
    EXPECT_EQ(StringValue(Root::LocalMachine, kDriverKey, "CLSID"), "{4BBE89D8-499F-40F1-86BC-353C0A047384}");
    EXPECT_EQ(StringValue(Root::LocalMachine, kDriverKey, "Description"), "Tessaly Driver");
    EXPECT_EQ(DwordValue(Root::LocalMachine, kDriverKey, "Diagnostic Level"), 3u);
    EXPECT_EQ(DwordValue(Root::LocalMachine, kDriverKey, "Buffer Count"), 20u);
    // The capture tests rely on this default: their kBlock is the same 576.
    EXPECT_EQ(DwordValue(Root::LocalMachine, kDriverKey, "Sample Block Size"), 576u);
    EXPECT_EQ(StringValue(Root::LocalMachine, kDriverKey, "Priority Class"), "NORMAL");
    EXPECT_EQ(StringValue(Root::LocalMachine, kDriverKey, "Wave Device01"), "");
    // The host finds the driver by its class.
    std::string path;
    EXPECT_EQ(plat::com::FindInProcServer(kClsid, &path), plat::com::S_OK);
    EXPECT_EQ(path, testsupport::BuildTreeFile(TESSALY_LIBRARY));
}

TEST(Registration, RegisteringAgainRefreshesOnlyTheDriversNameAndClass) {
    ASSERT_EQ(Register(testsupport::BuildTreeFile(TESSALY_LIBRARY), false), 0);
    Key classKey, driverKey;
    ASSERT_EQ(Key::Open(Root::ClassesRoot, kClassKey, &classKey), Result::Ok);
    ASSERT_EQ(Key::Open(Root::LocalMachine, kDriverKey, &driverKey), Result::Ok);
    // Each value below gets a mark that differs from what registration writes by default, so the
    // second call shows which ones it overwrites.
    ASSERT_EQ(classKey.SetString("", "left alone"), Result::Ok);
    ASSERT_EQ(driverKey.SetString("Description", "old"), Result::Ok);
    ASSERT_EQ(driverKey.SetDword("Buffer Count", 7), Result::Ok);
    ASSERT_EQ(driverKey.SetString("Wave Device01", "USB Audio"), Result::Ok);
    // A string where a number is expected: the value is present but cannot be read as a DWORD.
    ASSERT_EQ(driverKey.SetString("Sample Block Size", "not a number"), Result::Ok);

    ASSERT_EQ(Register(testsupport::BuildTreeFile(TESSALY_LIBRARY), false), 0);
    // The class text is written only when the class is new, whereas the driver's description is
    // written again each time.
    EXPECT_EQ(StringValue(Root::ClassesRoot, kClassKey, ""), "left alone");
    EXPECT_EQ(StringValue(Root::LocalMachine, kDriverKey, "Description"), "Tessaly Driver");
    EXPECT_EQ(DwordValue(Root::LocalMachine, kDriverKey, "Buffer Count"), 7u);
    EXPECT_EQ(StringValue(Root::LocalMachine, kDriverKey, "Wave Device01"), "USB Audio");
    // A value that cannot be read as its type gets its default.
    EXPECT_EQ(DwordValue(Root::LocalMachine, kDriverKey, "Sample Block Size"), 576u);
}

TEST(Registration, ALibraryUnderAnotherFileNameDoesNotRegister) {
    testsupport::TempDir dir;
    std::string copy = dir.file("libOther.so");
    // The copy holds the same code, so only its file name can be the reason for the refusal.
    ASSERT_TRUE(plat::fs::CopyFile(testsupport::BuildTreeFile(TESSALY_LIBRARY), copy, false));
    // The entry point answers a plain -1 and not the finer kRegisterNotLoadedUnderName, which is
    // -101.
    EXPECT_EQ(Register(copy, false), -1);
    // The refusal must come before anything is written. The check needs a registry in which the
    // driver is not registered yet, so a key left over from another test would fail it.
    EXPECT_FALSE(plat::registry::KeyExists(Root::ClassesRoot, kClassKey));
    EXPECT_FALSE(plat::registry::KeyExists(Root::LocalMachine, kDriverKey));
}

TEST(Registration, UnregisteringRemovesBothTreesButNotTheDriverList) {
    ASSERT_EQ(Register(testsupport::BuildTreeFile(TESSALY_LIBRARY), false), 0);
    Key sub, other;
    // Two levels below the driver's key, so the removal has to go through the whole tree.
    ASSERT_EQ(Key::Create(Root::LocalMachine, std::string(kDriverKey).append("\\Sub\\Deeper"), &sub), Result::Ok);
    // A neighbour in the driver list, which must survive together with the list itself.
    ASSERT_EQ(Key::Create(Root::LocalMachine, "SOFTWARE\\ASIO\\Other Driver", &other), Result::Ok);
    ASSERT_EQ(Register(testsupport::BuildTreeFile(TESSALY_LIBRARY), true), 0);
    EXPECT_FALSE(plat::registry::KeyExists(Root::LocalMachine, kDriverKey));
    EXPECT_FALSE(plat::registry::KeyExists(Root::ClassesRoot, kClassKey));
    EXPECT_TRUE(plat::registry::KeyExists(Root::ClassesRoot, "CLSID"));
    EXPECT_TRUE(plat::registry::KeyExists(Root::LocalMachine, "SOFTWARE\\ASIO\\Other Driver"));
    // Unregistering what is not registered is no failure.
    EXPECT_EQ(Register(testsupport::BuildTreeFile(TESSALY_LIBRARY), true), 0);
}

TEST(Registration, TheRegisterServerToolRegistersAndUnregisters) {
    // -100 stands for a tool that did not start or did not finish. An exit code lies between 0 and
    // 255, so the two cannot be confused.
    auto run = [](const std::vector<std::string>& arguments) {
        plat::proc::ChildProcess child;
        if (!child.Start(testsupport::BuildTreeFile(REGSVR_PROGRAM), arguments) || !child.Wait(60000)) return -100;
        return child.ExitCode();
    };
    EXPECT_EQ(run({"-s", testsupport::BuildTreeFile(TESSALY_LIBRARY)}), 0);
    // The tool is a process of its own, so a value read here has gone through the shared store and
    // not through this program's memory.
    EXPECT_EQ(StringValue(Root::LocalMachine, kDriverKey, "Description"), "Tessaly Driver");
    EXPECT_EQ(run({"-u", testsupport::BuildTreeFile(TESSALY_LIBRARY)}), 0);
    EXPECT_FALSE(plat::registry::KeyExists(Root::LocalMachine, kDriverKey));
    // 2 is the answer to a wrong command line, here no library at all and then an unknown option;
    // 1 means the library could not be registered.
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({"-x", testsupport::BuildTreeFile(TESSALY_LIBRARY)}), 2);
    EXPECT_EQ(run({"/nonexistent/libTessaly.so"}), 1);
}

}  // namespace
}  // namespace tessaly::test
