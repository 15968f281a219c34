#pragma once

// Names and sizes of the generated pictures in a program's Graphics folder:
// tools/artwork draws them so, and the programs' windows lay themselves out
// by them. Constants only, so the drawing tool needs nothing else of this
// folder.
namespace artwork {

// The recorder panel: its non-black pixels are the panel's shape. The title,
// clock, record button and meter areas are laid out inside it.
inline constexpr const char* kPanelFile = "RecorderZone_4x2.png";
inline constexpr int kPanelWidth = 640, kPanelHeight = 200;
// The capture status box: five rows inside a 4-pixel margin.
inline constexpr const char* kStatusFile = "StatusBox_GradientGrey.png";
inline constexpr int kStatusWidth = 640, kStatusHeight = 116;
// Level meter bands 0 (silent) to 5 (loudest), standing for the program's
// picture resources 139 to 144.
inline constexpr int kMeterBands = 6;
inline constexpr const char* kMeterFileFormat = "MeterLevel%d.png";
inline constexpr int kMeterWidth = 64, kMeterHeight = 24;
// The record button, "Record" + state suffix + ".png".
inline constexpr int kRecordWidth = 144, kRecordHeight = 48;
inline constexpr const char* kIconFile = "Ostravel.png";
inline constexpr int kIconSize = 64;

// The player's pictures, drawn into the subfolder kPlayerFolder and carried
// in the player's resource archive as "Graphics\\" + name + ".png", in this
// order. The background's transparent corners and pure black pixels fall
// outside the main window's shape.
inline constexpr const char* kPlayerFolder = "Player";
struct PlayerPicture {
    const char* name;
    int width, height;
};
inline constexpr PlayerPicture kPlayerPictures[] = {
    {"Rewind", 55, 60},           {"Rewind-pressed", 55, 60},    {"Play", 55, 60},
    {"Play-pressed", 55, 60},     {"Speed-control-frame", 50, 30}, {"ff", 55, 60},
    {"ff-pressed", 55, 60},       {"Annotator-Up", 30, 30},      {"Annotator-Down", 30, 30},
    {"Minimize", 18, 18},         {"Minimize-pressed", 18, 18},  {"Close", 18, 18},
    {"Close-pressed", 18, 18},    {"PlayAll", 55, 60},           {"PlayAll-over", 55, 60},
    {"Vindrel_wAnnotator", 677, 476}, {"Meters_Vertical_0", 24, 64}, {"Meters_Vertical_1", 24, 64},
    {"Meters_Vertical_2", 24, 64}, {"Meters_Vertical_3", 24, 64}, {"Meters_Vertical_4", 24, 64},
    {"Meters_Vertical_5", 24, 64}, {"timebuttonbg", 34, 21},     {"ConfidenceMonitor", 54, 54},
    {"ConfidenceMonitor-pressed", 54, 54}, {"ConfidenceMonitor-over", 54, 54},
};
inline constexpr int kPlayerPictureCount = sizeof(kPlayerPictures) / sizeof(kPlayerPictures[0]);
// The player's program icon, beside its pictures (not in the archive).
inline constexpr const char* kPlayerIconFile = "Pellucan.png";

// The startup manager's pictures, standing for its picture resources 138
// (the logo, stretched above the buttons), 141 (a button's face) and 142
// (the face while pressed); the caption is drawn over the face.
inline constexpr const char* kHestlerLogoFile = "HestlerLogo.png";
inline constexpr int kHestlerLogoWidth = 400, kHestlerLogoHeight = 220;
inline constexpr const char* kHestlerButtonFile = "HestlerButton.png";
inline constexpr const char* kHestlerButtonPressedFile = "HestlerButton-pressed.png";
inline constexpr int kHestlerButtonWidth = 190, kHestlerButtonHeight = 60;

// The desktop entries' icons of the package, drawn by "tamberlo-artwork
// --icons <folder>" as "<name>.png": the startup manager, the recorder, the
// player, the sealer and the launcher.
inline constexpr const char* kDesktopIcons[] = {"tamberlo-hestler", "tamberlo-recorder", "tamberlo-player",
                                                "tamberlo-sealer", "tamberlo-launcher"};
inline constexpr int kDesktopIconSize = 64;

}  // namespace artwork
