/*
 * Creates a LAME instance, sets the options on it and then has lame_init_params put them into
 * effect.
 */
#include "CommonLibrary/ConstantRateMp3Encoder.h"

#include <lame/lame.h>

lame_global_struct* NewConstantRateMp3Encoder(int inputRate, int outputRate, int bitrateKbps, int quality) {
    lame_global_flags* flags = lame_init();
    if (!flags) return nullptr;
    lame_set_num_channels(flags, 1);
    // LAME resamples when the input and output rates differ.
    lame_set_in_samplerate(flags, inputRate);
    lame_set_out_samplerate(flags, outputRate);
    lame_set_brate(flags, bitrateKbps);
    lame_set_mode(flags, MONO);
    lame_set_quality(flags, quality);
    lame_set_VBR(flags, vbr_off);
    lame_set_original(flags, 0);
    lame_set_bWriteVbrTag(flags, 0);
    lame_set_write_id3tag_automatic(flags, 0);
    lame_set_strict_ISO(flags, 1);
    lame_set_disable_reservoir(flags, 1);
    lame_set_errorf(flags, nullptr);
    lame_set_debugf(flags, nullptr);
    lame_set_msgf(flags, nullptr);
    // A negative result means the settings were refused; the instance is closed here because the
    // caller gets only null and could not free it.
    if (lame_init_params(flags) < 0) {
        lame_close(flags);
        return nullptr;
    }
    return flags;
}
