#pragma once

// What feeds virtual recorders their blocks and may hold captured audio that
// does not yet fill a block (the rate converter's tail). A recorder that
// stops while no block has reached its stop instant asks for that audio.
class IPendingAudioSource {
public:
    // Hands every recorder the audio captured so far, the last block
    // completed with silence. Called without any recorder lock held.
    virtual void FlushPendingAudio() = 0;

protected:
    ~IPendingAudioSource() = default;
};
