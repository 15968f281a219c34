#pragma once
#include <cstdint>

// Pointer checks for pointers that come from elsewhere (CHECK_POINTER) and for
// fresh allocations (CHECK_ALLOCATION). A pointer is bad when it is null or
// holds one of the fill patterns that debug heaps write into unset or freed
// memory. A bad pointer is reported on standard output with the position of
// the check, and the enclosing operation stops in order: the macro returns
// from the calling function with the value given after the pointer
//
//     CHECK_POINTER(packer, false);   // in a function returning bool
//     CHECK_ALLOCATION(buffer);       // in a function returning void
//
// Where going on would corrupt stored data, use CHECK_POINTER_FATAL, which
// ends the process after the report.

bool IsBadPointer(const void* pointer);
void ReportBadPointer(const char* check, const void* pointer, const char* file, int line,
                      const char* function);
[[noreturn]] void EndProcessAfterBadPointer();

#define TAMBERLO_CHECK_OR_RETURN(check, pointer, ...)                       \
    do {                                                                   \
        if (IsBadPointer(pointer)) {                                       \
            ReportBadPointer(check, (pointer), __FILE__, __LINE__, __func__); \
            return __VA_ARGS__;                                            \
        }                                                                  \
    } while (0)

#define CHECK_POINTER(pointer, ...) TAMBERLO_CHECK_OR_RETURN("CHECK_POINTER", pointer, __VA_ARGS__)
#define CHECK_ALLOCATION(pointer, ...) TAMBERLO_CHECK_OR_RETURN("CHECK_ALLOCATION", pointer, __VA_ARGS__)

#define CHECK_POINTER_FATAL(pointer)                                                   \
    do {                                                                               \
        if (IsBadPointer(pointer)) {                                                   \
            ReportBadPointer("CHECK_POINTER", (pointer), __FILE__, __LINE__, __func__); \
            EndProcessAfterBadPointer();                                               \
        }                                                                              \
    } while (0)
