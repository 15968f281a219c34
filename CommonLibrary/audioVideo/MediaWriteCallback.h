#pragma once
#include <string>

// Receives the parts of a split instead of files on disk. A part's bytes
// arrive in order in one or more calls with finished false, then one call
// with data null, length 0 and finished true. time is always 0.0; context is
// passed through. Returning false marks the part, and so the split, as failed.
using MediaWriteCallback = bool (*)(void* context, double time, const char* data, unsigned length,
                                    const std::string* partPath, bool finished);

// Which parts a split writes. A three-way split makes the parts before the
// first time, between the two times and from the second time on; a two-way
// split the parts before and from its time (first and last).
enum MediaSplitMode { kSplitAllParts = 0, kSplitFirstPart = 1, kSplitMiddlePart = 2, kSplitLastPart = 3 };

inline bool SplitModeWrites(int mode, int part) { return mode == kSplitAllParts || mode == part; }
