#pragma once

// One contiguous stretch of a channel's files: playable, or sealed.
struct TimeBlock {
    double start = 0.0;  // UTC epoch seconds
    double end = 0.0;
    bool sealed = false;
};
