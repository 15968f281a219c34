#pragma once

struct lame_global_struct;

// The one LAME setup for every MP3 stream the suite writes (the recorder's
// channel files, the media library's encoder, the mix-down): mono, constant
// bit rate, strict ISO, no bit reservoir (so every frame decodes by itself
// and frames may be cut apart and joined), no tag of any kind (no VBR/Xing
// frame, no ID3 tag), not marked original, and LAME's own messages off.
// A new LAME instance (free it with lame_close) ready to encode, or null
// when LAME refuses the values.
lame_global_struct* NewConstantRateMp3Encoder(int inputRate, int outputRate, int bitrateKbps, int quality);
