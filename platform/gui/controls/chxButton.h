#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/controls/ButtonPress.h"
#include "platform/gui/controls/canvas_control.h"

namespace plat::gui {

// A push button whose face is one of six pictures chosen by state: normal,
// hover, pressed, disabled, and, while the button is "active" (a record
// button while recording), active and active pressed. The pictures are the
// files B.png, B-over.png, B-pressed.png, B-grey.png, B-active.png and
// B-activepressed.png of a base name B; a missing file leaves that state
// undrawn (all six missing: a plain face). A click (press and release inside) calls the click callback with
// the control id; a double click counts as a second click.
class chxButton : public CanvasControl {
public:
    using Picture = std::shared_ptr<const CanvasImage>;
    // Loads one picture file; null when it cannot be read.
    using PictureLoader = std::function<Picture(const std::string& path)>;
    enum class Face { Normal = 0, Hover, Pressed, Active, Disabled, ActivePressed, Count };

    chxButton(std::string baseName, int controlId, PictureLoader loader, BackgroundSource* background,
              std::function<void(int controlId)> onClick);

    // Replaces the six pictures from a base name.
    void LoadImages(const std::string& baseName);
    static std::string FileFor(const std::string& baseName, Face face);

    void SetActive(bool active) { active_ = active; }
    bool IsActive() const { return active_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool IsEnabled() const { return enabled_; }
    void SetDrawBorder(bool on) { drawBorder_ = on; }
    void SetShowFocus(bool on) { showFocus_ = on; }
    void SetHasFocus(bool on) { hasFocus_ = on; }
    int GetControlId() const { return controlId_; }
    const std::string& GetBaseName() const { return baseName_; }
    // The normal picture's size; 0 without it.
    int GetPictureWidth() const { return pictureWidth_; }
    int GetPictureHeight() const { return pictureHeight_; }

    // False when not one of the six pictures could be read: the button then
    // draws a plain face with a caption.
    bool HasAnyPicture() const;
    // The face the next drawing shows.
    Face CurrentFace() const;

    void Layout(const Rect& client) override { press_.Layout(client); }
    void Draw(Canvas& canvas, const Rect& client, const Rect& rectInParent) override;
    bool MouseMove(int x, int y) override;
    bool MouseDown(int x, int y) override;
    bool MouseUp(int x, int y) override;
    bool MouseLeave() override;

private:
    std::array<Picture, static_cast<size_t>(Face::Count)> pictures_;
    bool active_ = false;
    bool enabled_ = true;
    bool drawBorder_ = false;
    bool showFocus_ = false;
    bool hasFocus_ = false;
    int pictureHeight_ = 0, pictureWidth_ = 0;
    ButtonPress press_;
    int controlId_;
    std::string baseName_;
    PictureLoader loader_;
    BackgroundSource* background_;
    std::function<void(int)> onClick_;
};

}  // namespace plat::gui
