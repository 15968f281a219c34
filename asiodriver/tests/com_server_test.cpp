/*
 * Tests the library as a COM in-process server on two levels. ComServerTest loads it with dlopen
 * and calls its exported functions directly, which shows references, locks and aggregation without
 * any registration. The last test registers the library and creates the driver through the
 * activation layer, as a host does. Throughout, the library may go only when no driver object and
 * no lock is left.
 */
#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "asiodriver/tests/test_support.h"
#include "platform/com/activation.h"
#include "platform/com/inproc_server.h"
#include "tools/testsupport/build_tree.h"

namespace tessaly::test {
namespace {

using namespace plat::com;

// An aggregating object that only counts its references.
class Outer final : public IUnknown {
public:
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return ++references; }
    // Deletes nothing at 0, since the object lives on the test's stack.
    uint32_t Release() override { return --references; }
    // Starts at 1 for the test itself.
    std::atomic<uint32_t> references{1};
};

class ComServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves every symbol at once, so a missing one fails here and not in the
        // middle of a call.
        handle_ = ::dlopen(testsupport::BuildTreeFile(TESSALY_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << ::dlerror();
        getClassObject_ = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle_, kDllGetClassObject));
        canUnloadNow_ = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle_, kDllCanUnloadNow));
        ASSERT_NE(getClassObject_, nullptr);
        ASSERT_NE(canUnloadNow_, nullptr);
    }
    void TearDown() override {
        // Googletest runs TearDown even when SetUp failed, so the handle may be null.
        if (handle_ != nullptr) ::dlclose(handle_);
    }
    // The caller owns the returned reference. A function with a result cannot use ASSERT, so
    // callers check for null.
    IClassFactory* Factory() {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(getClassObject_(&kClsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        return factory;
    }
    void* handle_ = nullptr;
    DllGetClassObjectFn getClassObject_ = nullptr;
    DllCanUnloadNowFn canUnloadNow_ = nullptr;
};

TEST_F(ComServerTest, TheClassObjectIsGivenOnlyForTheDriversClassAndFactoryInterfaces) {
    void* object = nullptr;
    const Guid other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(getClassObject_(&other, &IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    // kClsid also serves as the interface id of the driver object, but the class object does not
    // answer to it.
    EXPECT_EQ(getClassObject_(&kClsid, &kClsid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(getClassObject_(&kClsid, &IID_IUnknown, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    void* again = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, &again), S_OK);
    EXPECT_EQ(factory->QueryInterface(kClsid, &again), E_NOINTERFACE);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // One release for Factory() and one for the QueryInterface that succeeded; the refused calls
    // added no reference.
    factory->Release();
    factory->Release();
}

TEST_F(ComServerTest, AnAggregatedObjectGivesItsInnerUnknownAndForwardsToTheOuter) {
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    Outer outer;
    void* object = nullptr;
    // COM lets an aggregating caller ask for IUnknown only, because it needs the inner unknown to
    // control the object's life.
    EXPECT_EQ(factory->CreateInstance(&outer, kClsid, &object), E_NOINTERFACE);
    EXPECT_EQ(factory->CreateInstance(nullptr, kClsid, nullptr), E_POINTER);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &object), S_OK);
    auto* inner = static_cast<IUnknown*>(object);
    IASIO* asio = nullptr;
    ASSERT_EQ(inner->QueryInterface(kClsid, reinterpret_cast<void**>(&asio)), S_OK);
    // The interface's own reference counting belongs to the outer object.
    uint32_t before = outer.references.load();
    asio->AddRef();
    EXPECT_EQ(outer.references.load(), before + 1);
    // The first release matches the AddRef above, the second the reference from QueryInterface,
    // which went to the outer object too.
    asio->Release();
    asio->Release();
    char name[32] = {};
    // asio is still valid without a reference of its own, because inner keeps the object alive.
    asio->getDriverName(name);
    EXPECT_STREQ(name, "Tessaly");
    EXPECT_EQ(asio->getDriverVersion(), 1);
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    EXPECT_EQ(inner->Release(), 0u);
    // The factory is still held here, so a factory alone does not keep the library; a driver
    // object or LockServer does.
    EXPECT_EQ(canUnloadNow_(), S_OK);
    factory->Release();
}

TEST_F(ComServerTest, ALockedServerOrALiveObjectKeepsTheLibrary) {
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(canUnloadNow_(), S_OK);
    factory->LockServer(1);
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    factory->LockServer(0);
    EXPECT_EQ(canUnloadNow_(), S_OK);
    IASIO* asio = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kClsid, reinterpret_cast<void**>(&asio)), S_OK);
    // The driver object has to outlive the factory that made it.
    factory->Release();
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    asio->Release();
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST(ComActivation, AHostCreatesTheDriverByClassAndTheLibraryGoesWhenReleased) {
    std::string error;
    ASSERT_EQ(CallServerRegistration(testsupport::BuildTreeFile(TESSALY_LIBRARY), false, &error), 0) << error;
    IASIO* asio = nullptr;
    ASSERT_EQ(CreateInProcInstance(kClsid, nullptr, kClsid, reinterpret_cast<void**>(&asio)), S_OK);
    ASSERT_NE(asio, nullptr);
    char name[32] = {};
    asio->getDriverName(name);
    EXPECT_STREQ(name, "Tessaly");
    EXPECT_EQ(asio->Release(), 0u);
    FreeUnusedLibraries();
    // RTLD_NOLOAD gives a handle only if the library is still loaded, so null proves that it was
    // unloaded.
    void* still = ::dlopen(testsupport::BuildTreeFile(TESSALY_LIBRARY).c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr);
    // A successful probe takes a reference of its own, which must be given back.
    if (still != nullptr) ::dlclose(still);
}

}  // namespace
}  // namespace tessaly::test
