/*
 * Reads the installed drivers' names and class identifiers from the registry, and creates and
 * releases driver objects by list index. An entry's driver pointer is non-null just while that
 * driver is open: Reload then refuses to run, OpenDriver refuses to create a second object, and
 * CloseDriver, which the destructor runs over the whole list, releases it.
 */
#include "recorder/engine/asio/AsioDriverList.h"

#include <algorithm>
#include <cstring>

#include "platform/com/activation.h"
#include "platform/registry/registry.h"

namespace {
constexpr const char* kAsioKey = "SOFTWARE\\ASIO";
}

AsioDriverList::AsioDriverList() { Reload(); }

AsioDriverList::~AsioDriverList() {
    for (int32_t i = 0; i < Count(); ++i) CloseDriver(i);
}

bool AsioDriverList::Reload() {
    // Clearing the entries would drop the pointer through which an open driver is released.
    for (const Entry& entry : entries_)
        if (entry.driver != nullptr) return false;
    entries_.clear();
    using plat::registry::Key;
    using plat::registry::Result;
    Key asio;
    // A key that is missing or cannot be listed counts as no drivers installed: the list stays
    // empty and the result is still true.
    if (Key::Open(plat::registry::Root::LocalMachine, kAsioKey, &asio) != Result::Ok) return true;
    std::vector<std::string> names;
    if (asio.ListSubkeys(&names) != Result::Ok) return true;
    for (const std::string& name : names) {
        Entry entry;
        entry.name = name;
        Key driverKey;
        if (asio.OpenSubkey(name, &driverKey) == Result::Ok) driverKey.GetString("CLSID", &entry.classText);
        entries_.push_back(std::move(entry));
    }
    return true;
}

int32_t AsioDriverList::GetDriverName(int32_t index, char* name, int32_t maxLength) const {
    if (name == nullptr || maxLength <= 0 || index < 0 || index >= Count()) return kDriverListInvalidParameter;
    const std::string& text = entries_[static_cast<size_t>(index)].name;
    // With maxLength 32, a 40-character name gives n = 31, which leaves name[31] for the
    // terminator.
    const size_t n = std::min(text.size(), static_cast<size_t>(maxLength - 1));
    std::memcpy(name, text.data(), n);
    name[n] = '\0';
    return 0;
}

int32_t AsioDriverList::OpenDriver(int32_t index, IASIO** driver) {
    if (driver == nullptr || index < 0 || index >= Count()) return kDriverListInvalidParameter;
    Entry& entry = entries_[static_cast<size_t>(index)];
    if (entry.driver != nullptr) return kDriverListAlreadyOpen;
    plat::com::Guid clsid;
    if (!plat::com::ParseGuid(entry.classText, &clsid)) return kDriverListNotFound;
    // A driver answers its own class identifier with its driver interface.
    void* object = nullptr;
    if (plat::com::CreateInProcInstance(clsid, nullptr, clsid, &object) != plat::com::S_OK || object == nullptr)
        return kDriverListNotFound;
    entry.driver = static_cast<IASIO*>(object);
    *driver = entry.driver;
    return 0;
}

int32_t AsioDriverList::CloseDriver(int32_t index) {
    if (index < 0 || index >= Count()) return kDriverListInvalidParameter;
    Entry& entry = entries_[static_cast<size_t>(index)];
    // An entry that is not open still answers 0, so closing twice releases once.
    if (entry.driver != nullptr) {
        entry.driver->Release();
        entry.driver = nullptr;
    }
    return 0;
}
