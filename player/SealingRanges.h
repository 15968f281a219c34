#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/TimeBlock.h"

// What the sealing and unsealing dialogs show and check, apart from their
// widgets.

// One sealed range in the session's local time (offsetSeconds east of UTC),
// on the 12-hour clock: "12:05:00 AM to 12:30:00 PM", with "Range " in front
// for the unsealing dialog's list.
std::string FormatSealedRange(double start, double end, int32_t offsetSeconds, bool withRangeWord);
// What a seal of [askedStart, askedEnd] sealed, when that is not the range
// asked for: a recording is cut only where one of its frames begins, so the
// sealed span reaches out to the frames at the edges (the session's sealed
// blocks after the seal tell where). Times to the millisecond in the
// session's local time; "" when the blocks that overlap the range span it
// to the millisecond, or when none does (nothing was sealed).
std::string SealedSpanNote(double askedStart, double askedEnd, const std::list<TimeBlock>& sealedBlocks,
                           int32_t offsetSeconds);
// The sealed blocks among blocks, in their order.
std::vector<TimeBlock> SealedBlocksOf(const std::list<TimeBlock>& blocks);

// The archiver location rule: empty (no archive copy) is accepted; otherwise
// the location must hold a "Databases" and a "Recordings" folder (names
// matched ignoring case). Reads the disk.
bool IsArchiveLocation(const std::string& location);

// An archiver location is a full path ("/..."), or empty. A relative one
// would be taken from the player's working folder, which depends on who
// started the player and which the user never sees: it is refused, not
// made absolute. False with the message to show.
bool ArchiverLocationIsFullPath(const std::string& location, std::string* message);

// What the dialogs' Seal, Unseal and Confirm ask before they go on: a full
// path, the rule above, and that the location is not the session's own root, a folder
// inside it or one that holds it (the sealing session's rule; the session is
// the one in sessionRecordings). False with the message to show. Reads the
// disk.
inline constexpr const char* kNotAnArchiveText = "Error!  Archive location does not contain a Kel-Vorak archive.";
inline constexpr const char* kArchiveErrorCaption = "Archive Location Error";
bool CheckArchiverLocation(const std::string& location, const std::string& sessionRecordings, std::string* message);
