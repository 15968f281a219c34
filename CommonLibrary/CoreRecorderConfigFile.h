#pragma once
#include <string>

class CCoreRecorderConfig;
class IAmLoggable;
class PackableObjectCollection;

// Reading and writing CoreRecorderConfig.xml (root "CoreRecorderConfig") and
// the device collection files beside it. The configuration is the only copy
// of the recorder's channel maps and paths, so:
// - reads and writes hold the file's ExclusiveFileLock, shared with every
//   program that writes the file (the capture-device configuration program
//   included), and a write replaces the file atomically;
// - a file that does not parse, or that holds recorder elements none of
//   which could be read, is set aside as "<file>.bad-YYYYMMDDThhmmss"
//   (never overwritten) before anything is written in its place; a save of a
//   configuration without recorders sets aside a file that holds some;
// - only a regular file (or a link to one) is opened: a folder, FIFO,
//   socket, device or dangling link in its place is set aside the same way
//   by Load, never opened or followed (Save writes nothing over it);
// - a file that exists but cannot be read (permissions, an I/O error), or
//   that holds more recorders or channels than CCoreRecorderConfig's limits,
//   fails to load and is never written over: the caller keeps its defaults
//   in memory only;
// - a file whose values were corrected on reading is copied aside first
//   (the same ".bad-" name), so the save that follows loses nothing.
namespace corerecorderconfigfile {

enum class LoadResult {
    kLoaded,    // read into the configuration
    kMissing,   // no file or an empty one: the configuration keeps its defaults
    kSetAside,  // the file did not parse (or its recorders did not) and was renamed
    kFailed,    // the file could not be read, is over the limits, or could not be
                // set aside; defaults kept, and Save does not write over it
};

// CoreRecorderConfig.xml in the settings folder, which GetProgramDataFolder
// creates with access for its owner alone ("" without a data root); a new
// file is its owner's alone too.
std::string DefaultPath();

// Reads path into config with CCoreRecorderConfig::Deserialize2, logging the
// load's progress to logger. *setAsidePath receives the new name of a file
// that was set aside, *problem what went wrong (kSetAside and kFailed), in
// words for the user.
LoadResult Load(const std::string& path, CCoreRecorderConfig* config, IAmLoggable* logger,
                std::string* setAsidePath = nullptr, std::string* problem = nullptr);
// Writes config to path. A file in the way that does not parse is set aside
// first; when that fails nothing is written and the result is false.
bool Save(const std::string& path, CCoreRecorderConfig* config, IAmLoggable* logger);
// Writes one device collection ("ASIODevices", "WAVEDevices", "VideoDevices")
// as its own file, replacing the previous one; a file that holds the same
// document already is left untouched.
bool SaveDeviceCollection(const std::string& path, const std::string& rootName,
                          PackableObjectCollection* devices, IAmLoggable* logger);

// Reads what from holds into into through the file's document form, in
// memory (no disk): into takes the fields and appends the recorders, as a
// Load would. False when the document could not be made.
bool CopyInto(CCoreRecorderConfig* from, CCoreRecorderConfig* into);
// As CopyInto, but into's recorders are replaced by from's (deleted, so
// nothing may hold them); into is unchanged when false.
bool ReplaceWith(CCoreRecorderConfig* from, CCoreRecorderConfig* into);

}  // namespace corerecorderconfigfile
