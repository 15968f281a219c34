#pragma once

class PackableObjectCollection;

// Appends one WaveDeviceInfo per capture PCM the wave-input driver can use
// (the platform's ALSA list, in its order): the description and the
// capabilities' product name are the name the driver matches its
// "Wave Device" values against; each device gives the driver two inputs.
// The collection owns the records. True in every case.
bool EnumerateWaveInDeviceInfo(PackableObjectCollection* collection);
