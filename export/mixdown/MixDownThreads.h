#pragma once

// How many threads a mix-down runs, from the cores it may use and how many
// of them other work keeps busy when it starts.
//
// With cores to spare the channels are decoded two to a thread (the mixing
// thread among them): a chunk decoded on another thread than the mix's
// crosses between cores, so fewer decoding threads cost less CPU. On busy
// cores the scheduler shares each core between the runnable threads, and a
// thread that waits for another waits for its turn too: the mix-down then
// decodes each channel on a thread of its own (up to the usable cores), so
// that more of its threads have work while others wait for a core. The
// encoder's stretches are independent and large, and its caller encodes one
// itself rather than wait (ParallelMp3Encoder), so its workers stay the same.
struct MixDownThreads {
    unsigned decoders = 1;  // threads decoding the channels, the mixing thread among them
    unsigned encoders = 1;  // the encoder's workers
};

// The cores this process may run on (its affinity), at least 1.
unsigned UsableCores();
// Of those, the ones no other runnable thread of the machine wants now (the
// kernel's count of runnable threads, read a few times, the least taken).
unsigned IdleCores();

// For a day of channels: the encoder's workers as asked (0: four, no more
// than the usable cores); the decoding threads as above, cores to spare
// meaning idle cores for the mixing thread, a second decoding thread and the
// encoder's workers.
MixDownThreads ChooseMixDownThreads(unsigned channels, unsigned encoders, unsigned usableCores, unsigned idleCores);
