#pragma once
#include <ostream>
#include <string>
#include <vector>

// Running a downloaded release: the file runs only once its detached
// signature "<file>.sig" (a raw 64-byte Ed25519 signature of the whole file)
// verifies against the release public key (64 hexadecimal digits, the raw
// 32-byte key). A ".deb" package is installed with dpkg (through pkexec
// when this process is not root); any other file is run as a program. No
// shell is involved: the program gets an argument vector.

// The name a downloaded object gets locally: the key's last path part. False
// for a key that climbs ("." or ".." parts), holds a backslash or a control
// character, or whose last part is empty or starts with a dot.
bool LocalNameForKey(const std::string& key, std::string* name);

// True when path + ".sig" is a valid signature of path by the key; else
// false with the reason.
bool VerifyDetachedSignature(const std::string& path, const std::string& publicKeyHex, std::string* reason);

// The argument vector that installs or runs the file at path (absolute).
std::vector<std::string> InstallerCommand(const std::string& path, bool runningAsRoot);

// Verifies the file, starts it and waits for it to end. A file whose
// signature is refused never runs: "ERROR: the release '<path>' is not
// installed: <reason>" is written. A start that fails writes "ERROR: Failed
// to launch program '<command>'". True when the installer ended with exit
// code 0; otherwise why in *why, when given.
bool RunInstaller(const std::string& path, const std::string& publicKeyHex, std::ostream& out,
                  std::string* why = nullptr);
