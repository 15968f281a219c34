#pragma once

// Names and sizes of the generated pictures in a program's Graphics folder.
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

}  // namespace artwork
