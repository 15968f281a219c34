#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"

// The data of the owner-drawn annotation grid: one cell as the grid's owner
// fills it in on demand, one column with its header, one row with its
// header. Columns and rows hold their font, brush colours and header
// picture as values: a copy owns what it holds and nothing is freed twice.

// The colours the grid's defaults take from the desktop's classic scheme.
namespace listgrid {
constexpr plat::gui::Argb kButtonFace{255, 240, 240, 240};
constexpr plat::gui::Argb kWindow{255, 255, 255, 255};
constexpr plat::gui::Argb kHeaderText{255, 50, 33, 16};
constexpr plat::gui::Argb kColumnBackground{255, 236, 233, 216};
constexpr int kDefaultSize = 26;
constexpr int kDefaultFontSize = 10;
// Loads a picture file for a header; null when it cannot be read.
std::shared_ptr<const plat::gui::CanvasImage> LoadHeaderImage(const std::string& file);
}  // namespace listgrid

class chxListCellData {
public:
    enum Content { kHasCheck = 1, kHasText = 2, kHasImage = 4 };

    chxListCellData(int row, int column) : row_(row), column_(column) {}

    void SetText(const std::string& text) {
        text_ = text;
        content_ |= kHasText;
    }
    void GetText(std::string& out) const { out = text_; }
    const std::string& Text() const { return text_; }
    void SetCheck(bool check) {
        check_ = check;
        content_ |= kHasCheck;
    }
    bool GetCheck() const { return check_; }
    void SetImage(int index) {
        imageIndex_ = index;
        content_ |= kHasImage;
    }
    int GetImageIndex() const { return imageIndex_; }
    void SetCanEdit(bool canEdit) { canEdit_ = canEdit; }
    bool CanEdit() const { return canEdit_; }
    void SetPosition(int row, int column) {
        row_ = row;
        column_ = column;
    }
    // -1: the column-header row.
    int GetRow() const { return row_; }
    // -1: the row-header column.
    int GetColumn() const { return column_; }
    // The content flags (kHasCheck | kHasText | kHasImage), never cleared.
    int GetType() const { return content_; }

private:
    std::string text_;
    bool check_ = false;
    int imageIndex_ = -1;
    int content_ = 0;
    int row_;
    int column_;
    bool canEdit_ = true;
};

// What columns and rows share: a label, a bold font, three brush colours
// and a header picture.
class chxListHeaderData {
public:
    void SetLabel(const std::string& label) { label_ = label; }
    std::string GetLabel() const { return label_; }
    // A new bold font of that face at the current size.
    void SetFont(const std::string& face) { font_.family = face; }
    void SetFontSize(int pixels) { font_.pixelSize = pixels; }
    // The font (bold, the face and size in pixels) in the text colour.
    plat::gui::TextStyle GetFont() const;
    // Alpha first, then red, green and blue.
    void SetTextColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { text_ = {a, r, g, b}; }
    void SetTextBackgroundColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { textBackground_ = {a, r, g, b}; }
    void SetBackgroundColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { background_ = {a, r, g, b}; }
    plat::gui::Argb GetTextBrush() const { return text_; }
    plat::gui::Argb GetTextBackgroundBrush() const { return textBackground_; }
    plat::gui::Argb GetBackgroundBrush() const { return background_; }
    // Loads the file as the header picture (none when it cannot be read).
    void SetImage(const std::string& file) { image_ = listgrid::LoadHeaderImage(file); }
    const plat::gui::CanvasImage* GetImage() const { return image_.get(); }

protected:
    chxListHeaderData(plat::gui::Argb textBackground, plat::gui::Argb background)
        : textBackground_(textBackground), background_(background) {}

private:
    // Pictures are never changed once loaded; copies share the loaded one.
    std::shared_ptr<const plat::gui::CanvasImage> image_;
    std::string label_;
    plat::gui::TextStyle font_{"Arial", listgrid::kDefaultFontSize, true, listgrid::kHeaderText,
                               plat::gui::Align::Near, plat::gui::Align::Near};
    plat::gui::Argb text_ = listgrid::kHeaderText;
    plat::gui::Argb textBackground_;
    plat::gui::Argb background_;
};

class chxListColumnData : public chxListHeaderData {
public:
    chxListColumnData() : chxListHeaderData(listgrid::kButtonFace, listgrid::kColumnBackground) {}
    void SetWidth(int width) { width_ = width; }
    int GetWidth() const { return width_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool IsEnabled() const { return enabled_; }

private:
    bool enabled_ = true;
    int width_ = listgrid::kDefaultSize;
};

class chxListRowData : public chxListHeaderData {
public:
    chxListRowData() : chxListHeaderData(listgrid::kWindow, listgrid::kButtonFace) {}
    void SetHeight(int height) { height_ = height; }
    int GetHeight() const { return height_; }
    // Appends zeros or drops entries from the end until count are held.
    void SetCheckCount(int count) { checks_.resize(static_cast<size_t>(count < 0 ? 0 : count), 0); }
    int GetCheckCount() const { return static_cast<int>(checks_.size()); }
    // Ignored outside the array.
    void SetCheck(int index, bool check) {
        if (index >= 0 && index < GetCheckCount()) checks_[static_cast<size_t>(index)] = check ? 1 : 0;
    }
    // -1 outside the array.
    int GetCheck(int index) const {
        return index >= 0 && index < GetCheckCount() ? static_cast<int>(checks_[static_cast<size_t>(index)]) : -1;
    }

private:
    std::vector<uint32_t> checks_;
    int height_ = listgrid::kDefaultSize;
};
