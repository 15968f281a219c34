#pragma once

// A saved read position that a media file or a decoder hands out (owned by
// the caller) and takes back; only the kind that made it understands it.
// Checkpoints live in memory only.
class MediaFileCheckpoint {
public:
    virtual ~MediaFileCheckpoint() = default;
};
