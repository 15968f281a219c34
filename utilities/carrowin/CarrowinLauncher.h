#pragma once
#include <ostream>
#include <string>

// The launcher: brings the suite up to its newest signed release, then
// starts the startup manager Hestler.
//
// settings.ini, section [Update]:
//   endpoint   the object store ("https://s3.eu-central-1.amazonaws.com")
//   region     the region requests are signed for
//   bucket     the bucket that holds the releases
//   release    the release's object key; its signature is "<release>.sig"
//   publickey  the release public key (64 hexadecimal digits); by default
//              the key shipped beside the program (kShippedKeyFile)
//   installed  the modification time of the release installed last
//              (seconds since 1970), written after an installation
// The credentials come from the environment or the credentials file
// (ObjectStoreCredentials), never from these settings.
struct LauncherPaths {
    std::string settingsFile;   // <settings folder>/settings.ini
    std::string updateFolder;   // where releases are downloaded (private)
    std::string programFolder;  // holds Hestler and the shipped key
};

inline constexpr const char* kUpdateSection = "Update";
inline constexpr const char* kShippedKeyFile = "carrowin-release-key.pub";

// Installs a newer release when there is one. Every failure is written to
// out and ends the attempt; nothing is installed then. Returns why the
// check failed, in words for the user ("the store's host 'x' could not be
// found (...)"); "" when it ran to its end (or no update source is set).
std::string UpdateFromObjectStore(const LauncherPaths& paths, std::ostream& out);
// The line that tells the user the check failed and why.
std::string UpdateCheckFailedText(const std::string& why);

// The whole launcher: the update, then Hestler started from programFolder.
// A failed check is said on out and, on a line of its own, on user, before
// Hestler starts. 0 once Hestler has started, 1 when it could not be started.
int RunLauncher(const LauncherPaths& paths, std::ostream& out, std::ostream& user);
