#pragma once
#include <cstdint>
#include <string>

// The file cipher: TEA applied in place to 8-byte blocks, each block alone
// (no chaining), two little-endian 32-bit words per block, under a 128-bit key
// made of a 32-bit key value and three zero words.
//
// This is obfuscation, not protection: the effective key is 32 bits, the seed
// of a channel file is the start time visible in its name, and an enciphered
// channel file carries its key value in clear in its trailer. The format is
// kept because stored files use it; confidentiality and integrity of
// recordings come from record sealing.
class chxEncryptionFile {
public:
    // Enciphers the whole 8-byte blocks of data in place; the last length % 8
    // bytes are never changed.
    static void EncryptChunk(char* data, int length, unsigned int keyValue);
    // Deciphers likewise; returns length.
    static int DecryptChunk(char* data, int length, unsigned int keyValue);
    // The key value of a pass string and a seed: the text zero-padded to whole
    // blocks, folded into one block by exclusive-or, enciphered under the
    // seed; the first word of that block.
    static void GenerateKey(uint32_t& keyValue, std::string passString, uint32_t seed);

    // Whole channel files. The enciphered file ("eaf") is the source's bytes
    // enciphered, followed by the key value as 4 little-endian bytes; it is
    // written beside the source under the source's name with the segment 1
    // (fifth field code_1) and the extension "eaf". The output is truncated
    // first and removed again when anything fails; false on any failure,
    // short read or short write. The source stays in place.
    static bool EncryptInclusive(std::string path, uint32_t keyValue);
    // Deciphers an "eaf" file into the same name with segment 0 and the
    // extension "daf", without its trailer. False when the trailer does not
    // hold keyValue (a wrong pass phrase), or on any failure as above.
    static bool DecryptInclusive(std::string path, uint32_t keyValue);
    // Enciphers every "qfe" file of root/NNN/YYYYMMDD (channel NNN), each with
    // the key of passPhrase and the start time of its name. True when every
    // file was enciphered; a failed file does not stop the others. second is
    // not used.
    static bool EncryptQueuedAudioFilesInSession(std::string root, std::string second,
                                                 std::string passPhrase, int year, int month,
                                                 int day, int channel);
    // Deciphers one "eaf" file with the key of passPhrase and its start time,
    // then renames the "daf" file it wrote to "mp3" (never over an existing
    // file). True when both steps succeeded.
    static bool DecryptEncryptedAudioFile(std::string path, std::string passPhrase);
};

// The same cipher under the names the exporter and the utilities use.
// TeaEncipherBuffer is EncryptChunk; TeaDecipherBuffer is DecryptChunk and
// returns length; DeriveTeaKey is GenerateKey.
void TeaEncipherBuffer(char* data, int length, uint32_t key);
int TeaDecipherBuffer(char* data, int length, uint32_t key);
void DeriveTeaKey(uint32_t* key, std::string passText, uint32_t seed);
