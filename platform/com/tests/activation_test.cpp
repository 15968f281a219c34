/*
 * Runs activation end to end against the test server library: register, look up, create, use,
 * unload, unregister. A second test walks through the failures and checks the code returned for
 * each. Both go through the registry store, and the first removes its registration at the end,
 * which the second relies on when it starts.
 */
#include "platform/com/activation.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/com/tests/test_server.h"
#include "platform/registry/registry.h"
#include "tools/testsupport/build_tree.h"

namespace plat::com {
namespace {

using testserver::CLSID_Counter;
using testserver::ICounter;
using testserver::IID_ICounter;

// RTLD_NOLOAD yields a handle only if the library is already mapped. That handle adds a reference,
// so it must be closed or the probe itself would keep the library loaded.
bool LibraryIsLoaded() {
    void* handle = ::dlopen(testsupport::BuildTreeFile(TEST_SERVER_PATH).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

TEST(Activation, RegisteredClassIsCreatedFromItsLibraryAndUnloadedWhenUnused) {
    std::string error;
    ASSERT_EQ(CallServerRegistration(testsupport::BuildTreeFile(TEST_SERVER_PATH), false, &error), S_OK) << error;
    std::string path;
    ASSERT_EQ(FindInProcServer(CLSID_Counter, &path), S_OK);
    EXPECT_EQ(path, testsupport::BuildTreeFile(TEST_SERVER_PATH));

    ICounter* counter = nullptr;
    ASSERT_EQ(CreateInProcInstance(CLSID_Counter, nullptr, IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->Increment(), 1);
    EXPECT_EQ(counter->Increment(), 2);
    // A live object keeps its library.
    FreeUnusedLibraries();
    EXPECT_TRUE(LibraryIsLoaded());
    // Zero shows that creation left the caller exactly one reference, the factory's temporary ones
    // being gone. With the counter destroyed, the next sweep may unload the library.
    EXPECT_EQ(counter->Release(), 0u);
    FreeUnusedLibraries();
    EXPECT_FALSE(LibraryIsLoaded());

    ASSERT_EQ(CallServerRegistration(testsupport::BuildTreeFile(TEST_SERVER_PATH), true, &error), S_OK) << error;
    EXPECT_EQ(FindInProcServer(CLSID_Counter, &path), REGDB_E_CLASSNOTREG);
}

TEST(Activation, FailuresAreReportedWithTheirCodes) {
    // A non-null start value, never dereferenced, shows that a failed creation clears the pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateInProcInstance(CLSID_Counter, nullptr, IID_ICounter, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    // A registration that names a library that is not there.
    plat::registry::Key key;
    ASSERT_EQ(plat::registry::Key::Create(plat::registry::Root::ClassesRoot,
                                          "CLSID\\" + FormatGuid(CLSID_Counter) + "\\InprocServer32", &key),
              plat::registry::Result::Ok);
    ASSERT_EQ(key.SetString("", "/nonexistent/libMissing.so"), plat::registry::Result::Ok);
    EXPECT_EQ(CreateInProcInstance(CLSID_Counter, nullptr, IID_ICounter, &object), CO_E_DLLNOTFOUND);

    // The library is there but does not make this interface.
    ASSERT_EQ(key.SetString("", testsupport::BuildTreeFile(TEST_SERVER_PATH)), plat::registry::Result::Ok);
    // The library loads and its factory is obtained; the counter then refuses IID_IClassFactory,
    // so the error comes from CreateInstance.
    EXPECT_EQ(CreateInProcInstance(CLSID_Counter, nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    std::string error;
    EXPECT_EQ(CallServerRegistration("/nonexistent/libMissing.so", false, &error), CO_E_DLLNOTFOUND);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace plat::com
