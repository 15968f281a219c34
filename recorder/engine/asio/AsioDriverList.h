#pragma once
// The installed ASIO drivers: the subkeys of HKEY_LOCAL_MACHINE\SOFTWARE\ASIO
// in the store, each naming its class by its "CLSID" value, opened as
// in-process objects of that class.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/asio/asio.h"
#include "platform/com/guid.h"

// Result codes of the list besides 0.
enum AsioDriverListError : int32_t {
    kDriverListInvalidParameter = -2001,  // no driver at that index / bad arguments
    kDriverListAlreadyOpen = -2002,       // the driver at that index is open already
    kDriverListNotFound = -2003,          // the driver's class cannot be created
};

class AsioDriverList {
public:
    // Reads the list from the store, in the store's order (names sorted
    // ignoring case). A key without a readable class identifier is listed
    // (it cannot be opened).
    AsioDriverList();
    // Releases every driver still open.
    ~AsioDriverList();
    AsioDriverList(const AsioDriverList&) = delete;
    AsioDriverList& operator=(const AsioDriverList&) = delete;

    // Reads the list again; false, with nothing changed, while a driver is open.
    bool Reload();
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    // Copies at most maxLength - 1 characters of the name and a terminator.
    int32_t GetDriverName(int32_t index, char* name, int32_t maxLength) const;
    // Creates the driver object at index; on success *driver holds it (one
    // reference, owned by the list).
    int32_t OpenDriver(int32_t index, IASIO** driver);
    // Releases the driver at index when it is open.
    int32_t CloseDriver(int32_t index);

private:
    struct Entry {
        std::string name;
        std::string classText;
        IASIO* driver = nullptr;
    };
    std::vector<Entry> entries_;
};
