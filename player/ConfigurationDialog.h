#pragma once
#include <QDialog>
#include <string>

#include "player/PlayerConfiguration.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

// "Configuration" (dialog 129): the default browse location (edit 1000,
// "Browse..." 1002), the live media refresh rate in milliseconds (1004),
// "Always on top" (1032), "Refresh content from a live recording" (1042),
// "Rewind on Play (seconds):" (1005) and the pedal positions (1059 to 1061).
// OK takes the fields into Configuration(); Cancel changes nothing. The
// window applies and saves what OK took.
class ConfigurationDialog : public QDialog {
public:
    static constexpr const char* kPedalTexts[3] = {
        "Left Pedal (Fast Foward), Center Pedal (Play),  Right Pedal (Rewind)",
        "Left Pedal (Rewind), Center Pedal (Play),  Right Pedal (Fast Forward)",
        "Left Pedal (Rewind), Center Pedal (Fast Forward),  Right Pedal (Play)",
    };

    ConfigurationDialog(QWidget* parent, PlayerConfiguration configuration, int meterRefreshMilliseconds);

    const PlayerConfiguration& Configuration() const { return configuration_; }
    int MeterRefreshMilliseconds() const { return meterRefreshMilliseconds_; }
    void accept() override;

private:
    void Browse();

    PlayerConfiguration configuration_;
    int meterRefreshMilliseconds_;
    QLineEdit* root_;
    QLineEdit* refresh_;
    QLineEdit* rewindOnPlay_;
    QCheckBox* stayOnTop_;
    QCheckBox* autoRefresh_;
    QRadioButton* pedals_[3];
};
