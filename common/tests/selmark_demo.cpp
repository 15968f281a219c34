// A companion program that uses the common library and nothing else of the
// suite: it is linked to libSelmark.so (or to libSelmarkD.so) only. Exits 0
// when every check held; otherwise prints each failed check.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/StatusRecords.h"
#include "common/SelmarkApp.h"
#include "common/UserProfile.h"

namespace {
// Check counts failures and goes on, so one run reports every failed check; the count decides the
// exit code.
int failures = 0;
void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: selmark_demo <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];

    CSelmarkApp* app = CSelmarkApp::GetApp();
    // Nothing is set up before this call: the messages must already be registered when main
    // starts.
    Check(app != nullptr && app->GetRegisteredMessages().size() == 7, "seven messages registered at load");
    // Registered window messages have ids from 0xC000 up.
    Check(app->GetMessageId("Kestrane2_HotkeysUpdated") >= 0xC000, "registered id");

    // Braces are needed: with parentheses this line would declare a function, not an object.
    CCoreRecorderConfig core{std::string()};
    core.SystemType = 2;
    core.MachineName = "HOST";
    CRecorderConfig recorder{std::string()};
    recorder.Location = "Court";
    // 0x84 separates the fields and 0x83 the inputs, here 0 and 1, hence the mapped count of 2
    // below. The literals are split so that the digits are not read as part of the hexadecimal
    // escapes.
    recorder.AddChannel(std::string("0\x84Judge\x84" "0\x83" "1"));
    Check(core.AddVirtualRecorderConfigurationCopy(&recorder), "add a recorder");
    // The same object can be added twice because copies are stored. The second has the same
    // Location, so it is renamed after MachineName, to HOST_000.
    Check(core.AddVirtualRecorderConfigurationCopy(&recorder), "add a second recorder");
    chxVideoDeviceInfo camera;
    camera.SetDescription("Camera");
    BITMAPINFOHEADER vga;
    vga.biWidth = 640;
    vga.biHeight = 480;
    camera.AddBitmapHeader(vga);
    core.VideoDevices.AddVideoCaptureDeviceInto(&camera);

    // The checks that follow read the copy, so they test the serialized text as well as the
    // classes.
    CCoreRecorderConfig copy(core.Serialize());
    Check(!copy.IsDifferent(&core), "core configuration round trip");
    Check(copy.GetVirtualRecorderConfigurationCount() == 2, "two recorders");
    Check(copy.GetVirtualRecorderConfiguration(1)->Location == "HOST_000", "renamed duplicate");
    Check(copy.GetVirtualRecorderConfiguration(0)->GetChannel(0)->GetMappedCount() == 2, "channel inputs");
    // The device was described as "Camera": the search ignores case.
    Check(copy.VideoDevices.GetVideoCaptureDeviceInfo("camera") != nullptr, "device by name");
    bool thrown = false;
    try {
        copy.GetVirtualRecorderConfiguration(-1);
    } catch (const std::invalid_argument&) {
        thrown = true;
    }
    Check(thrown, "negative index raises invalid_argument");

    CCompressionServerStatus status(3, "a", "b");
    Check(CCompressionServerStatus(status.Serialize()).SecondText == "b", "status round trip");

    const std::string profiles = folder + "/profiles.dat";
    CTQUserProfileCollection users;
    users.AddUserProfile(new CTQUserProfile("ann", "pass word", true, true, false, false));
    Check(users.SaveUserProfiles(profiles, false), "save profiles");
    CTQUserProfileCollection loaded;
    Check(loaded.LoadUserProfiles(profiles, false), "load profiles");
    Check(loaded.GetUser("ann") != nullptr && loaded.GetUser("ann")->CheckPassword("pass word"), "password");

    std::printf("%s\n", failures == 0 ? "selmark demo: every check held" : "selmark demo: checks failed");
    // 1 means a failed check, 2 a missing folder argument.
    return failures == 0 ? 0 : 1;
}
