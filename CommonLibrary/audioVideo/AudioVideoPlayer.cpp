/*
 * Supplies a default level of zero for players that do not measure one, and stores each callback
 * beside its argument, without a lock.
 */
#include "CommonLibrary/audioVideo/AudioVideoPlayer.h"

float AudioVideoPlayer::powerLevelForChannelIs(int /*channel*/) { return 0.0f; }

void AudioVideoPlayer::setVideoFrameCallback(VideoFrameCallback callback, void* argument) {
    videoFrameCallback_ = callback;
    videoFrameArgument_ = argument;
}

void AudioVideoPlayer::setChunkPlayedCallback(ChunkPlayedCallback callback, void* argument) {
    chunkPlayedCallback_ = callback;
    chunkPlayedArgument_ = argument;
}
