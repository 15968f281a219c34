/*
 * Looks in an object store for a release newer than the one noted in the settings file, installs
 * it and then starts Hestler. RunLauncher drives it: UpdateFromObjectStore reads the settings,
 * finds the key and the credentials, compares modification times, downloads the release and its
 * signature into a private folder and hands them to the installer. Failures travel back as text,
 * where "" means there is nothing to report, and a failed update does not keep Hestler from being
 * started. The settings file is the memory between runs: its "installed" time is written only
 * after an installation has succeeded.
 */
#include "utilities/carrowin/CarrowinLauncher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/proc/process.h"
#include "utilities/carrowin/IniSettings.h"
#include "utilities/carrowin/ObjectStoreHelpers.h"
#include "utilities/carrowin/ReleaseInstaller.h"

namespace {

// The release public key: the settings' "publickey", else the key shipped
// beside the program. "" with *why when there is none to read.
std::string ReleasePublicKey(const IniSettings& settings, const std::string& programFolder, std::string* why) {
    // An entry in the settings wins by being there; the shipped file is looked at only without
    // one. The caller tells failure by *why, which stays untouched on this path.
    if (settings.Has(kUpdateSection, "publickey")) return settings.Get(kUpdateSection, "publickey", "");
    const std::string shipped = programFolder + "/" + kShippedKeyFile;
    std::string key;
    // The two tests keep a missing file apart from one that is there but cannot be read, so that
    // the message names the right cause.
    if (!plat::fs::IsRegularFile(shipped)) {
        *why = "there is no release public key: neither \"publickey\" in [" + std::string(kUpdateSection) + "] of '" +
               settings.FileName() + "' nor the file '" + shipped + "'";
    } else if (!plat::fs::ReadFile(shipped, &key, 4096)) {
        *why = "the release public key '" + shipped + "' cannot be read (" + std::strerror(errno) + ")";
    }
    return key;
}

// The download folder, made private to this user, so that the file checked
// is the file that runs.
bool PrivateFolder(const std::string& folder, std::ostream& out) {
    struct stat st {};
    // The chmod is needed besides the creation, as the folder may be left from earlier with wider
    // rights. lstat does not follow a link in the last part of the path, so a link in the folder's
    // place fails S_ISDIR, and a folder of another user fails the owner test.
    if (!plat::fs::CreatePrivateFolders(folder) || chmod(folder.c_str(), 0700) != 0 ||
        lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        out << "Error: cannot make the private download folder '" << folder << "'" << std::endl;
        return false;
    }
    return true;
}

// Gives "name: message", or the message alone when the error has no name.
std::string ErrorText(const ObjectStoreError& error) {
    return error.exceptionName.empty() ? error.message : error.exceptionName + ": " + error.message;
}

void RemoveIfPresent(const std::string& path) {
    if (plat::fs::Exists(path)) plat::fs::RemoveFile(path);
}

}  // namespace

std::string UpdateFromObjectStore(const LauncherPaths& paths, std::ostream& out) {
    IniSettings settings(paths.settingsFile);
    // A file that cannot be opened (-1) only means that no update source is set, so the result is
    // "". A file read in part is a failure: values such as "installed" could be missing from it,
    // and Save would later write back only what had been read.
    if (settings.ParseError() < 0) {
        out << "No settings file '" << paths.settingsFile << "': no update source." << std::endl;
        return {};
    }
    if (settings.ParseError() > 0) {
        out << "Error: the settings file '" << paths.settingsFile << "' cannot be read past line "
            << settings.ParseError() << "; no update this time." << std::endl;
        return "the settings file '" + paths.settingsFile + "' cannot be read";
    }
    const std::string section = kUpdateSection;
    ObjectStoreConfig config{settings.Get(section, "endpoint", ""), settings.Get(section, "region", "")};
    const std::string bucket = settings.Get(section, "bucket", "");
    const std::string release = settings.Get(section, "release", "");
    // The region is not tested here; Usable refuses an empty one with a message of its own.
    if (config.endpoint.empty() || bucket.empty() || release.empty()) {
        out << "No update source in '" << paths.settingsFile << "'." << std::endl;
        return {};
    }
    std::string keyProblem;
    const std::string publicKey = ReleasePublicKey(settings, paths.programFolder, &keyProblem);
    if (!keyProblem.empty()) {
        // Nothing downloaded could be checked: nothing is asked of the store.
        out << "Error: " << keyProblem << std::endl;
        return keyProblem;
    }
    // Without a stored time 0 stands for "nothing installed yet", so a release found with a
    // present-day time counts as newer.
    const double installed = settings.GetReal(section, "installed", 0.0);

    ObjectStoreCredentials credentials;
    std::string reason;
    if (!credentials.Load(&reason)) {
        out << "Error: " << reason << std::endl;
        return reason;
    }
    ObjectStoreClient client(config, std::move(credentials));
    ObjectStoreError error;
    // Asked before the first request, so that a wrong endpoint, region or key pair is reported as
    // such and not as a failed transfer.
    if (!client.Usable(&error)) {
        out << "Error: " << error.message << std::endl;
        return error.message;
    }
    double lastModified = 0;
    // False has two meanings, told apart by error.message: with a text the search itself failed,
    // without one the store was searched and has no such release.
    if (!FindObjectLastModified(release, bucket, client, &lastModified, out, &error)) {
        // A store that could not be asked says nothing of the release.
        if (!error.message.empty()) return error.message;
        out << "No release '" << release << "' found in bucket '" << bucket << "'." << std::endl;
        return "no release '" + release + "' in the bucket '" + bucket + "'";
    }
    // The store keeps times to the millisecond; half of one absorbs the
    // rounding of the stored number.
    if (lastModified <= installed + 0.0005) {
        out << "The installed release is current." << std::endl;
        return {};
    }
    // The key may hold slashes and other parts of a path; only a plain file name may be appended
    // to the download folder.
    std::string name;
    if (!LocalNameForKey(release, &name)) {
        out << "Error: GetObject: InvalidObjectKey: the key '" << release << "' names no plain file" << std::endl;
        return "the release's key '" + release + "' names no plain file";
    }
    if (!PrivateFolder(paths.updateFolder, out)) return "the download folder '" + paths.updateFolder + "' cannot be made";
    const std::string local = paths.updateFolder + "/" + name;
    // Nothing of an earlier attempt may pass for this release's files.
    RemoveIfPresent(local + ".sig");
    RemoveIfPresent(local);
    std::string failure;
    // The error is emptied because the search above used the same object.
    error = {};
    // Each step runs only when the one before it succeeded, so the installer is started only once
    // both the release and its signature have been downloaded. The first failure is kept in words
    // and returned after the clean-up.
    if (!DownloadObject(bucket, release, client, local, out, &error)) {
        failure = "the release '" + release + "' could not be downloaded: " + ErrorText(error);
    } else if (!DownloadObject(bucket, release + ".sig", client, local + ".sig", out, &error)) {
        failure = "the release's signature '" + release + ".sig' could not be downloaded (" + ErrorText(error) +
                  "); a release is never installed without it";
    } else if (std::string why; !RunInstaller(local, publicKey, out, &why)) {
        failure = "the release '" + release + "' was not installed: " + why;
    }
    // Both files go after success and failure alike, hence before the return on failure.
    RemoveIfPresent(local + ".sig");
    RemoveIfPresent(local);
    if (!failure.empty()) return failure;
    // Reached only after an installation. After a failure the old time stays in the file, so the
    // next run finds the same release newer and tries it again.
    settings.SetDouble(section, "installed", lastModified);
    if (!settings.Save()) {
        out << "Error: cannot store the installed release's time in '" << paths.settingsFile << "'" << std::endl;
        return "the installed release's time cannot be stored in '" + paths.settingsFile + "'";
    }
    out << "Installed the release '" << release << "' of " << plat::Format("%0.3f", lastModified) << "."
        << std::endl;
    return {};
}

// why is set into the middle of a sentence, so it should come without a full stop at its end.
std::string UpdateCheckFailedText(const std::string& why) {
    return "The update check failed: " + why + ". Hestler starts with the release installed now.";
}

// The result depends only on whether Hestler could be started; the outcome of the update is
// reported in text alone.
int RunLauncher(const LauncherPaths& paths, std::ostream& out, std::ostream& user) {
    std::string failure;
    if (paths.settingsFile.empty())
        out << "No settings folder: no update source." << std::endl;
    else
        failure = UpdateFromObjectStore(paths, out);
    if (!failure.empty()) {
        // Said once more on its own, where the user looks.
        out << UpdateCheckFailedText(failure) << std::endl;
        user << UpdateCheckFailedText(failure) << std::endl;
    }
    const std::string hestler = paths.programFolder + "/Hestler";
    plat::proc::ChildProcess child;
    if (!child.Start(hestler, {})) {
        out << "ERROR: Failed to launch program '" << hestler << "'" << std::endl;
        return 1;
    }
    return 0;
}
