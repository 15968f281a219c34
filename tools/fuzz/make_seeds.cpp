// Writes the fuzz targets' starting corpus, each made by the suite's own
// writers: documents of the packers, channel files of the recorder's encoder,
// video files of its video writer, a sealed file and a user key file of
// record sealing, hotkey files, day databases and configuration files.
//   fuzz_seeds <folder>   writes <folder>/<target>/*
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/EncryptionFile.h"
#include "CommonLibrary/ExporterSettingsFile.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/ctqHotkey.h"
#include "CommonLibrary/ctqHotkeyCollection.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"
#include "CommonLibrary/serialization/RawAsciiPacker.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "common/IniFile.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "player/PlayerConfiguration.h"
#include "player/kit/resource_archive_writer.h"
#include "platform/net/socket.h"
#include "recorder/network/AnnotatorProtocolRecords.h"
#include "recorder/network/legacy/CNetworkPacket.h"
#include "recorder/network/tcpConnectionKelvorak.h"
#include "recorder/network/tcpKelvorakData.h"
#include "recorder/engine/video/HxvVideoFileWriter.h"
#include "recorder/engine/video/tests/VideoTestImages.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/UserKeyFileWriter.h"

namespace {

// Builds a starting corpus by running the suite's writers in a scratch folder and copying what
// they produce into one folder per target. Each seed function returns false on its first failed
// step, and main joins the results with a short-circuiting "and", so later seeds are skipped after
// a failure. Write, WriteText and WriteWithParams put the seeds in place, while ReadFile fetches
// the bytes that a writer left in the scratch folder. Some functions read files that an earlier
// one made, so their order in main matters.
bool Write(const std::string& path, ObjectPacker& packer) {
    std::unique_ptr<RawMessage> document(packer.SaveToBuffer());
    // A packer that gives no document still yields a seed: an empty file, whose writing decides
    // the result.
    if (!document) return plat::fs::ReplaceFileAtomically(path, std::string_view());
    return plat::fs::ReplaceFileAtomically(path, document->GetData(),
                                           static_cast<size_t>(document->GetLength()));
}

bool WriteText(const std::string& path, std::string_view text) {
    return plat::fs::ReplaceFileAtomically(path, text);
}

// One field of every kind, then a nested document holding a few more.
void FillEveryKind(ObjectPacker& packer) {
    packer.PutChar("c", 'q');
    packer.PutBool("b", true);
    packer.PutInt("i", -42);
    // The largest value of 32 unsigned bits, which a signed 32-bit field could not hold. The text
    // in the last field below has an ampersand and angle brackets, which XML must escape.
    packer.PutUInt("u", 4294967295u);
    packer.PutLong("l", 19888);
    packer.PutDouble("d", 0.1);
    packer.PutChars("t", "chars", 5);
    packer.PutString("s", "a & <b>");
    ObjectPacker* raw = nullptr;
    // CreatePacker hands back a raw pointer, and the unique_ptr takes ownership of the child at
    // once. The child therefore comes from the parent's own class, so this function serves both
    // the raw and the XML packer.
    packer.CreatePacker(&raw, "Item");
    std::unique_ptr<ObjectPacker> child(raw);
    child->PutInt("objectcollectioncount", 1);
    child->PutString("label", "nested");
    // The child is saved to a buffer of its own before the parent takes it under the same name,
    // "Item". The buffer stays alive until the function returns, so it outlives the PutPacked
    // call.
    std::unique_ptr<RawMessage> nested(child->SaveToBuffer());
    packer.PutPacked("Item", nested.get());
}

// The bytes of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path) {
    std::string bytes;
    return plat::fs::ReadFile(path, &bytes) ? bytes : std::string();
}

// A target whose input starts with parameter bytes gets them in front.
bool WriteWithParams(const std::string& path, const std::string& params, const std::string& bytes) {
    // Empty bytes mean that the file could not be read or holds nothing. They are refused here,
    // since the result would otherwise be a seed of parameters alone that looks like a success.
    return !bytes.empty() && WriteText(path, params + bytes);
}

// The start time shared by the channel, video and sealing seeds. A quarter of a second is exact in
// binary, so the fraction is not rounded when held as a double.
constexpr double kStart = 1600000000.25;

// Channel files of the recorder's engine: a short one of one tone, a longer
// one with several recordings' worth of stamps.
bool ChannelSeeds(const std::string& seeds, const std::string& work) {
    // Both files have the same name part and start time, so each is made in a folder of its own.
    const std::string a = mediatest::MakeEngineChannelFile(work + "/a", "CH", kStart, 0.5, 7);
    const std::string b = mediatest::MakeEngineChannelFile(work + "/b", "CH", kStart, 2.0, 3, 1000.0);
    const std::string bytesA = ReadFile(a), bytesB = ReadFile(b);
    // The length 6 is given explicitly because a parameter string may hold a zero byte, as the one
    // for the long file does at its very start; without the length it would be cut there. The
    // recording_names seeds hold the path as text, not the contents of the file.
    return WriteWithParams(seeds + "/channel_mp3/short", std::string("\x01\x02\x40\x80\x20\xa0", 6), bytesA) &&
           WriteWithParams(seeds + "/channel_mp3/long", std::string("\x00\x07\xc0\x10\x60\x61", 6), bytesB) &&
           WriteText(seeds + "/recording_names/channel", a) && WriteText(seeds + "/recording_names/channel2", b);
}

// Video files of the recorder's video writer: plain pictures at 10 frames
// per second, and a few larger ones.
bool VideoSeeds(const std::string& seeds, const std::string& work) {
    bool ok = true;
    int index = 0;
    // Twelve small pictures make a file of 1.2 seconds at 10 frames per second, and three larger
    // ones a file of 0.3 seconds. Each shape gets its own root folder and its own seed number
    // through index.
    for (const auto& [width, height, count] : {std::tuple{64, 48, 12}, std::tuple{320, 240, 3}}) {
        HxvFileHeaderInfo info;
        info.startTime = kStart;
        info.counterFrequency = 1000000000;
        info.width = width;
        info.height = height;
        info.frameRate = 10;
        info.encoding = "JPEG";
        HxvVideoFileWriter writer;
        const std::string root = work + "/video" + std::to_string(index);
        // A failed Open clears ok, which keeps the frame loop from starting and the seed from
        // being written.
        ok = ok && writer.Open(root, &info, "Court", kStart);
        for (int i = 0; ok && i < count; ++i) {
            const std::vector<uint8_t> jpeg = MakeJpeg(width, height, 20 * i, 60);
            // The counter runs at 1000000000 ticks per second, so a step of 100000000 is 0.1
            // seconds and agrees with both the frame rate and the wall clock time passed beside
            // it. It starts above 32 bits so that the high half is in use: 5000000000 splits into
            // a high word of 1 and a low word of 705032704.
            const uint64_t stamp = 5000000000ull + static_cast<uint64_t>(i) * 100000000ull;
            ok = writer.WriteFrame(static_cast<uint32_t>(stamp), static_cast<uint32_t>(stamp >> 32), kStart + i * 0.1,
                                   0, 0, jpeg.data(), static_cast<uint32_t>(jpeg.size()));
        }
        const std::string path = writer.GetPath();
        // The writer is closed before the file is read back, so that anything it still has to put
        // down on closing is part of the seed. The path is fetched before that.
        writer.Close();
        // The hxv_video target takes six parameter bytes, so exactly six go in front of the file.
        // A different count would shift the start of the video file.
        ok = ok && WriteWithParams(seeds + "/hxv_video/video" + std::to_string(index),
                                   std::string("\x30\x60\x20\x90\x05\x00", 6), ReadFile(path));
        ok = ok && WriteText(seeds + "/recording_names/video" + std::to_string(index), path);
        ++index;
    }
    return ok;
}

// A channel file sealed by record sealing, and a user key file with few
// iterations (the target derives its key only for such files).
bool SealingSeeds(const std::string& seeds, const std::string& work) {
    const std::string plain = mediatest::MakeEngineChannelFile(work + "/s", "CH", kStart, 0.3, 7);
    // Splits the path at its last slash into folder and file name, the two parts that the location
    // setters take. The input and the original location are the same here, as the file has not
    // been moved.
    const size_t slash = plain.rfind('/');
    KelVorakEncryptedMediaFile sealed;
    sealed.setInputLocation(plain.substr(0, slash), plain.substr(slash + 1));
    sealed.setOriginalLocation(plain.substr(0, slash), plain.substr(slash + 1));
    sealed.setStartTime(kStart);
    sealed.setEndTime(kStart + 0.3);
    // One key serves both halves of this function: it seals the media file and it goes into the
    // master key document below. The sealed file and the key file therefore belong together.
    const std::vector<uint8_t> key(32, 0x5a);
    bool ok = sealed.encrypt(key.data(), 32, work, "sealed.mp3");
    ok = ok && WriteText(seeds + "/sealed_header/sealed", ReadFile(work + "/sealed.mp3"));
    ok = ok && WriteText(seeds + "/sealed_header/header", "\0" + sealed.headerText());

    std::string document = sealing::MasterKeyDocument(key.data(), key.size(), "Clerk", 1600000000);
    std::string keyFile, error;
    sealing::UserKeyFileRequest request;
    request.userName = "Clerk";
    request.iterations = 10;
    request.creationTime = 1600000000;
    // The document is wrapped under a password to make the user key file. Both forms become seeds,
    // the wrapped file and the plain document inside it, so the target also starts from the inner
    // format.
    ok = ok && sealing::WrapMasterKeyDocument(document, "pass", request, &keyFile, &error);
    return ok && WriteText(seeds + "/sealing_key_file/user_key", keyFile) &&
           WriteText(seeds + "/sealing_key_file/master_document", document);
}

// These seeds are path texts, and no file is created at either path. One has its file name built
// by the suite's own function under a folder with forward slashes; the other is written out by
// hand with a drive letter and backslashes, so that both styles of separator are in the corpus.
bool NameSeeds(const std::string& seeds) {
    return WriteText(seeds + "/recording_names/built",
                     "/srv/Court/Recordings/003/20240102/" +
                         BuildMediaFileName("Court", 1704200000.5, 5, 3, 2, 1, "mp3", true)) &&
           WriteText(seeds + "/recording_names/windows", "C:\\Rec\\Recordings\\000\\20231230\\J~6590aa00~0~000~V.hxv");
}

bool HotkeySeeds(const std::string& seeds) {
    ctqHotkeyCollection hotkeys;
    const char* speakers[] = {"Judge", "Witness", "Counsel for the defence"};
    // The three keys differ in their flags: the first has no modifier, the second has Ctrl with an
    // event text and automatic submission, and the third has Ctrl and Shift. Their key codes run
    // from 0x70 to 0x72. Two of them keep an empty event text, so the seed also covers an empty
    // field.
    for (int i = 0; i < 3; ++i) {
        ctqHotkey key;
        key._sSpeakerText = speakers[i];
        key._sEventText = i == 1 ? "Sworn in" : "";
        key._bShift = i == 2;
        key._bCtrl = i != 0;
        key._bAutoSubmit = i == 1;
        key._nKeyCode = 0x70 + i;
        hotkeys.AddHotkey(&key);
    }
    return WriteText(seeds + "/hotkey_file/three", hotkeys.Serialize());
}

bool DatabaseSeeds(const std::string& seeds, const std::string& work) {
    const std::string folder = work + "/db";
    if (!plat::fs::CreateDirectories(folder)) return false;
    IAmLoggable quiet("seeds");
    // Place and day are the same as in the day_database target, which opens its input as Court on
    // 2 January 2024. A seed for another place or day would not match the database that the target
    // builds.
    KelvorakSessionDatabase database(folder, "Court", 2024, 1, 2);
    database.SetLogger(&quiet);
    // The time and index are passed twice, in the XML attributes and as arguments, and have to be
    // kept equal. 1704200000 is 12:53:20 UTC on 2 January 2024, so the annotation falls on the day
    // of the database; the second one follows 30 seconds later.
    bool ok = database.AddOrReplaceAnnotation(
        "<annotation ts=\"1704200000\" index=\"250\" user=\"Recorder\" location=\"Court\">Recording Started"
        "</annotation>", 1704200000, 250);
    // The escaped ampersand and angle brackets give the corpus an annotation whose text holds
    // markup characters.
    ok = ok && database.AddOrReplaceAnnotation(
        "<annotation ts=\"1704200030\" index=\"0\" user=\"Clerk\" labeldata=\"Judge\" location=\"Court\">"
        "Call to order &amp; &lt;appearances&gt;</annotation>", 1704200030, 0);
    return ok && WriteText(seeds + "/day_database/two", ReadFile(database.BuildFilePath()));
}

bool ConfigSeeds(const std::string& seeds, const std::string& work) {
    // The counts have to agree with the elements that follow them: the outer objectcollectioncount
    // of 1 is for one CRecorderConfig, the inner one of 2 for its two ChxVirtualChannel elements.
    // The second channel has a channelMapCount of 2 and so two channelMap entries, while the first
    // has one.
    CCoreRecorderConfig config(
        "<CoreRecorderConfig><InputDevice>Tessaly</InputDevice><InputDeviceType>ASIO</InputDeviceType>"
        "<objectcollectioncount>1</objectcollectioncount><CRecorderConfig><AudioPath>/srv/rec/</AudioPath>"
        "<Location>Court</Location><Quality>3</Quality><MpegVersion>1</MpegVersion>"
        "<objectcollectioncount>2</objectcollectioncount>"
        "<ChxVirtualChannel><channelIndex>0</channelIndex><description>Judge</description>"
        "<channelMapCount>1</channelMapCount><channelMap>0</channelMap></ChxVirtualChannel>"
        "<ChxVirtualChannel><channelIndex>1</channelIndex><description>Witness</description>"
        "<channelMapCount>2</channelMapCount><channelMap>1</channelMap><channelMap>2</channelMap>"
        "</ChxVirtualChannel><count>0</count></CRecorderConfig></CoreRecorderConfig>");
    IAmLoggable quiet("seeds");
    const std::string path = work + "/CoreRecorderConfig.xml";
    // The text above is parsed and saved again, so the seed has the form that Save writes and not
    // the form typed here. The saved file stays in the work folder, where PeerSeeds reads it
    // later.
    return corerecorderconfigfile::Save(path, &config, &quiet) &&
           WriteText(seeds + "/recorder_config/two_channels", ReadFile(path));
}

// The player's settings as it writes them: the defaults, and one with a
// long root holding markup and every value changed.
bool PlayerSettingsSeeds(const std::string& seeds, const std::string& work) {
    const std::string path = work + "/vindrelConfiguration.xml";
    PlayerConfiguration defaults;
    // Both versions are written to one path, so the defaults have to be copied into their seed
    // before the second write replaces them. The order of the conditions ensures this.
    bool ok = WritePlayerConfiguration(path, defaults) &&
              WriteText(seeds + "/player_settings/defaults", ReadFile(path));
    PlayerConfiguration changed;
    changed.rootPath = "/srv/rec/A & B <Court>/" + std::string(300, 'x');
    // A value above 2147483647, the largest signed 32-bit number, so a reader that parsed it as
    // signed would not give it back.
    changed.lastMeterUpdateTick = 4000000000u;
    changed.rewindSeconds = 30;
    changed.advanceSeconds = 15;
    changed.stayOnTop = true;
    changed.autoRefresh = false;
    changed.rewindOnPlaySeconds = 60;
    changed.pedalOrientation = 2;
    ok = ok && WritePlayerConfiguration(path, changed) && WriteText(seeds + "/player_settings/changed", ReadFile(path));
    return ok;
}

// A pedal's sysfs entry (its report descriptor, a zero byte, its uevent
// text) and a keyboard's.
bool PedalDeviceSeeds(const std::string& seeds) {
    // The bytes are listed one by one because the descriptor contains a zero, at which a plain
    // string literal would be cut. Values above 0x7F need the cast, since a braced list refuses to
    // narrow them where char is signed.
    const std::string pedal = {0x05, 0x0C, 0x09, 0x03, static_cast<char>(0xA1), 0x01, static_cast<char>(0x85), 0x01,
                               0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
                               static_cast<char>(0x95), 0x03, static_cast<char>(0x81), 0x02, 0x75, 0x05,
                               static_cast<char>(0x95), 0x01, static_cast<char>(0x81), 0x01, 0x75, 0x08,
                               static_cast<char>(0x95), 0x01, static_cast<char>(0x81), 0x01, static_cast<char>(0xC0)};
    const std::string keyboard = {0x05, 0x01, 0x09, 0x06, static_cast<char>(0xA1), 0x01, 0x05, 0x07, 0x19,
                                  static_cast<char>(0xE0), 0x29, static_cast<char>(0xE7), 0x75, 0x01,
                                  static_cast<char>(0x95), 0x08, static_cast<char>(0x81), 0x02, static_cast<char>(0xC0)};
    // Built by count, as a string made from a literal holding just a zero byte would be empty.
    // This byte separates the descriptor from the text after it.
    const std::string zero(1, '\0');
    return WriteText(seeds + "/pedal_device/pedal", pedal + zero + "DRIVER=hid-generic\nHID_ID=0003:000005F3:000000FF\n") &&
           WriteText(seeds + "/pedal_device/keyboard", keyboard + zero + "HID_ID=0003:0000046D:0000C31C\n");
}

// The exporter's settings as the recorder writes them: a whole day, and one
// with texts that need escaping and the booleans the other way round.
bool ExporterSettingsSeeds(const std::string& seeds, const std::string& work) {
    const std::string path = work + "/ExporterSettings.xml";
    exportersettingsfile::Record day;
    day.mediaFolder = "/srv/rec/Hearing/Recordings/";
    day.recorderName = "Court";
    day.year = 2024;
    day.month = 4;
    day.day = 22;
    bool ok = exportersettingsfile::Write(path, day) && WriteText(seeds + "/exporter_settings/day", ReadFile(path));
    // A copy of the first record, so year, month and day carry over and only the fields set below
    // differ. The folder and the recorder name hold an ampersand, angle brackets and quotes, and
    // the frame rate is negative.
    exportersettingsfile::Record odd = day;
    odd.mediaFolder = "/srv/rec/A & B <1>/Recordings";
    odd.recorderName = "Court \"1\"";
    odd.includeVideo = false;
    odd.mixAudioChannels = true;
    odd.outputPath = "/tmp/out";
    odd.framesPerSecond = -1;
    ok = ok && exportersettingsfile::Write(path, odd) && WriteText(seeds + "/exporter_settings/odd", ReadFile(path));
    return ok;
}

// The packets a configuration client and the annotation service send, framed
// by the connection's own sending code into a socket pair, and the bytes read
// from its other end: the stream a peer puts on the wire.
std::string FramedStream(const std::string& configuration) {
    // The sending code writes to one end and nothing reads the other until all packets are sent,
    // so together they have to fit in the socket's buffer. A failure to set up gives an empty
    // string, which PeerSeeds treats as an error.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return "";
    plat::net::Socket sender;
    if (!sender.Adopt(fds[0])) return "";
    tcpConnectionKelvorak::SendDatabaseRequest(&sender, "Room 4", 2024, 5, 17);
    tcpConnectionKelvorak::SendSearchRequest(&sender, "objection");
    tcpConnectionKelvorak::SendSessionRequest(&sender, "Room 4", 2024, 5, 17);
    AnnotatorProtocol_SearchAllRequest note("a note");
    tcpConnectionKelvorak::SendAnnotation(&sender, &note);
    // The packet takes a pointer to non-const bytes, hence the cast. The text belongs to the
    // caller and has to outlive the packet, which is sent before this function returns.
    tcpKelvorakData packet(3047, reinterpret_cast<uint8_t*>(const_cast<char*>(configuration.data())),
                           static_cast<int>(configuration.size()), false);
    tcpConnectionKelvorak::SendPacketOnSocket(&sender, &packet);
    // A packet with no payload at all, so the stream also has a frame whose length is zero.
    tcpKelvorakData ask(3049, nullptr, 0, false);
    tcpConnectionKelvorak::SendPacketOnSocket(&sender, &ask);
    // Closing the sender is what ends the loop below: once the buffered bytes are taken, read
    // returns 0. With the sender open, read would wait for more without end.
    sender.Close();
    std::string stream;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[1], buffer, sizeof buffer)) > 0;) stream.append(buffer, static_cast<size_t>(n));
    close(fds[1]);
    return stream;
}

// Does in memory what Write does to disk, for seeds that need a byte in front of the document. A
// packer that gives no document yields an empty string.
std::string Packed(ObjectPacker& packer) {
    std::unique_ptr<RawMessage> document(packer.SaveToBuffer());
    return document ? std::string(reinterpret_cast<const char*>(document->GetData()),
                                  static_cast<size_t>(document->GetLength()))
                    : std::string();
}

// One seed per reader of the peer-message target: the reader's number, then
// a message the suite's own code writes.
bool PeerSeeds(const std::string& seeds, const std::string& work) {
    // This file was left in the work folder by ConfigSeeds, which therefore has to run first. It
    // is used twice: as the payload of a packet in the framed stream and, behind its reader
    // number, as a seed of its own.
    const std::string configuration = ReadFile(work + "/CoreRecorderConfig.xml");
    const std::string stream = FramedStream(configuration);
    bool ok = !stream.empty() && WriteText(seeds + "/framed_stream/client", stream);

    ChxAnnotation annotation("Clerk", "Speaker", "Judge", "Objection & <sustained>", "Room 4", 1715940000.5);
    KelvorakAnnotationsPacker packer("annotation");
    annotation.Serialize(&packer);
    // The reader number 0 is a zero byte, so it is built by count; a literal would give an empty
    // string and the document would lose its leading number.
    ok = ok && WriteText(seeds + "/peer_messages/copy_data", std::string(1, '\0') + Packed(packer));
    ok = ok && WriteText(seeds + "/peer_messages/configuration", std::string(1, '\1') + configuration);
    CNetworkPacket text(CNetworkPacket::DefaultTerminator(), "X\tsession\n", 7, 5, "hello");
    // The text is taken with the packet's own length and not up to the first zero, so no byte of
    // the packet is dropped.
    ok = ok && WriteText(seeds + "/peer_messages/text_header",
                         std::string(1, '\2') + std::string(text.GetCompletePacket(),
                                                             static_cast<size_t>(text.completeLength)));
    RawAsciiPacker result("Session Select Result");
    result.PutUInt("year", 2024);
    result.PutUInt("month", 5);
    result.PutUInt("day", 17);
    result.PutString("location", "Room 4");
    result.PutBool("sessionSelectedSuccessfully", true);
    result.PutBool("sessionContainsVideo", false);
    result.PutString("additionalInformation", "none");
    result.PutBool("sessionExists", true);
    result.PutUInt("bitsPerSample", 16);
    result.PutUInt("samplesPerSecond", 16000);
    result.PutUInt("bytesPerFrame", 144);
    result.PutUInt("samplesPerFrame", 1152);
    result.PutUInt("audioChannelCount", 4);
    result.PutDouble("perChunkDuration", 0.25);
    ok = ok && WriteText(seeds + "/peer_messages/session_select", std::string(1, '\3') + Packed(result));
    AnnotatorProtocol_DatabaseRequest request("Room 4", 2024, 5, 17);
    XmlPacker db("db");
    request.Serialize(&db);
    ok = ok && WriteText(seeds + "/peer_messages/database_request", std::string(1, '\4') + Packed(db));
    return ok && WriteText(seeds + "/peer_messages/discovery", std::string(1, '\5') + "19888");
}

// The player's picture archive appended by the build's own writer to a
// small stand-in program, and an INI file written by the companion
// programs' INI class.
bool SettingsSeeds(const std::string& seeds, const std::string& work) {
    const std::string program = work + "/Pellucan";
    // The literal is split after 7f because E is a hexadecimal digit and would otherwise be read
    // as part of the escape. The 24 bytes are the first one, the 20 characters of text and the
    // three bytes at the end, one of them a zero, which is why the length is given.
    bool ok = WriteText(program, std::string("\x7f" "ELF stand-in program\0\1\2", 24));
    std::vector<ArchivePicture> pictures;
    for (int i = 0; i < 3; ++i) {
        // The pictures are 16, 24 and 32 pixels wide and differ in content, so the archive's
        // entries are not copies of each other. Their archive names end in .png although the data
        // is JPEG.
        const std::vector<uint8_t> jpeg = MakeJpeg(16 + 8 * i, 12, 40 * i, 50);
        const std::string picture = work + "/picture" + std::to_string(i);
        ok = ok && WriteText(picture, std::string(jpeg.begin(), jpeg.end()));
        pictures.push_back({i == 0 ? "Graphics\\Rewind.png" : "Graphics\\Button" + std::to_string(i) + ".png",
                            picture});
    }
    std::string error;
    // The archive is added to the program file itself, so the seed read back afterwards holds the
    // program's bytes with the archive behind them.
    ok = ok && AppendResourceArchive(program, pictures, &error);
    ok = ok && WriteText(seeds + "/resource_archive/three_pictures", ReadFile(program));

    const std::string iniPath = work + "/settings.ini";
    ok = ok && WriteText(iniPath, "; written by hand\n[Settings]\nDriver=Tessaly\nRate=48000\n\n[Channels]\nCount=4\n");
    CIniFile ini(iniPath);
    ini.SetValue("Settings", "Location", "Room 4", true);
    // The text above has no section called Users, so this asks for one that has to be created.
    ini.SetValue("Users", "Clerk", "1", true);
    return ok && ini.Save() && WriteText(seeds + "/ini_file/settings", ReadFile(iniPath));
}

// The answers of the launcher's test object store, which the build wrote
// beside this program.
bool ObjectStoreSeeds(const std::string& seeds) {
    const std::string answers = plat::fs::ProgramFolder() + "/object_store_answers";
    std::vector<plat::fs::DirEntry> entries;
    // An empty folder counts as a failure: the loop below would otherwise write nothing and the
    // target would be left without seeds, with no sign of it.
    if (!plat::fs::ListDirectory(answers, &entries) || entries.empty()) return false;
    bool ok = true;
    for (const auto& entry : entries)
        ok = ok && WriteText(seeds + "/object_store_listing/" + entry.name, ReadFile(answers + "/" + entry.name));
    return ok;
}

// A sealing transaction file as the sealing session writes it for a day of
// two channels and a video file, with an archive; its folders are written as
// "@ROOT@", which the target replaces by its own folder.
bool TransactionSeeds(const std::string& seeds, const std::string& work) {
    const std::string root = work + "/transaction";
    const std::string recordings = root + "/session/Recordings";
    const std::string working = recordings + "/" + KelVorakSealingSession::kWorkingDirectoryName;
    const std::string day = recordings + "/000/20240102";
    // Just the folders are made. The media files listed below do not exist, as the transaction
    // names paths, sizes and hashes and the seed needs no more than that.
    if (!plat::fs::CreateDirectories(working) || !plat::fs::CreateDirectories(day) ||
        !plat::fs::CreateDirectories(root + "/archive/Recordings/000/20240102"))
        return false;
    const std::string hash(64, 'A');
    SealingTransaction lists;
    lists.archiveRoot = root + "/archive";
    // Each channel adds one entry to every audio list and one archived file. For channel 1 the
    // plain file is CH~65943e80~0~000~1~0.mp3 and the sealed one
    // CH~65943e80~0~000~1~500.sealedAudio.
    for (int channel = 1; channel <= 2; ++channel) {
        const std::string name = "CH~65943e80~0~000~" + std::to_string(channel);
        lists.audioDeletes.push_back(day + "/" + name + "~0.mp3");
        lists.audioCopies.push_back({working + "/" + name + "~0.mp3", day + "/" + name + "~0.mp3", 4096, hash});
        lists.audioMoves.push_back(
            {working + "/" + name + "~500.sealedAudio", day + "/" + name + "~500.sealedAudio", 8192, hash});
        // The archive keeps the recordings' tree: Recordings, channel, day.
        lists.archivedDeletes.push_back(root + "/archive/Recordings/000/20240102/" + name + "~0.mp3");
    }
    lists.videoDeletes.push_back(day + "/Court~65943e80~0~000~V.hxv");
    lists.videoMoves.push_back(
        {working + "/Court~65943e80~0~000~V.sealedVideo", day + "/Court~65943e80~0~000~V.sealedVideo", 65536, hash});
    std::string path;
    if (!KelVorakSealingSession::createEncryptionCompleteFile(working, lists, &path)) return false;
    SealingTransaction check;
    std::string reason;
    // The file is read back at once, so that a seed which the reader would refuse stops the run
    // here with the reason.
    if (!KelVorakSealingSession::readEncryptionCompleteFile(path, &check, &reason)) {
        std::fprintf(stderr, "the transaction seed does not read: %s\n", reason.c_str());
        return false;
    }
    // The unsealing file of the same day: each sealed file restored beside it.
    UnsealingTransaction unsealing;
    // The lists are walked by address so that the loop can tell which one it is in and send each
    // entry to the list of the same kind in the unsealing transaction.
    for (const auto* moves : {&lists.videoMoves, &lists.audioMoves}) {
        for (const TransactionFileEntry& move : *moves) {
            unsealing.sealedDeletes.push_back(move.destination);
            // The extension decides the restored one: a path ending in ~1~500.sealedAudio becomes
            // ~1~500.mp3 in the same folder, and .sealedVideo becomes .hxv. The move then starts
            // in the working folder, at Restored0001- followed by that name.
            const std::string plain = plat::path::ReplaceExtension(
                move.destination, plat::path::Extension(move.destination) == ".sealedVideo" ? ".hxv" : ".mp3");
            (moves == &lists.videoMoves ? unsealing.videoMoves : unsealing.audioMoves)
                .push_back({working + "/Restored0001-" + plat::path::FileName(plain), plain, 4096, hash});
        }
    }
    std::string unsealingPath;
    UnsealingTransaction unsealingCheck;
    if (!KelVorakSealingSession::createDecryptionCompleteFile(working, unsealing, &unsealingPath) ||
        !KelVorakSealingSession::readDecryptionCompleteFile(unsealingPath, &unsealingCheck, &reason)) {
        std::fprintf(stderr, "the unsealing transaction seed does not read: %s\n", reason.c_str());
        return false;
    }
    // Replaces each occurrence of the root folder in a copy of the text. The step of 6 is the
    // length of "@ROOT@", so the search goes on behind the text just put in. The match is literal,
    // so the root has to be spelled as the transaction file spells it.
    const auto rooted = [&root](std::string text) {
        for (size_t at = 0; (at = text.find(root, at)) != std::string::npos; at += 6) text.replace(at, root.size(), "@ROOT@");
        return text;
    };
    return WriteText(seeds + "/sealing_transaction/two_channels_and_video", rooted(ReadFile(path))) &&
           WriteText(seeds + "/sealing_transaction/unsealing_two_channels_and_video", rooted(ReadFile(unsealingPath)));
}

// A ".dat" file of enciphered-range records as the range cipher writes it
// for a range of a day of two channels.
bool RangeRecordSeeds(const std::string& seeds, const std::string& work) {
    // The same number stands in the file name below and has to stay equal to it. It is 1704214144,
    // which as Unix seconds is 16:49:04 UTC on 2 January 2024, the day in the folder name. The
    // range that is enciphered runs from 2 to 4 past this start.
    const long start = 0x65943e80;
    bool ok = true;
    for (int channel = 0; channel < 2; ++channel) {
        const std::string folder = work + "/ranges/00" + std::to_string(channel) + "/20240102";
        const std::string path = folder + "/Court~65943e80~0~" + std::to_string(channel) + "~102.mp3";
        ok = ok && plat::fs::CreateDirectories(folder) && WriteText(path, std::string(40000, 'a')) &&
             chxEncryptionFile::EncryptInclusive(path, start + 2, start + 4, 4000, 7);
    }
    // The record file is looked up in the folder of channel 0, under the name that RecordFileName
    // gives for the same place and range as in the calls above.
    return ok && WriteText(seeds + "/enciphered_range_records/two_channels",
                           ReadFile(work + "/ranges/000/20240102/" +
                                    chxEncryptionFile::RecordFileName("Court", start + 2, start + 4)));
}

// Files of the legacy playback manager, laid out as tools/oldhxv and sox
// write them: a video file of the older .hxv layout with three frames, and
// the RIFF header of a GSM 6.10 WAV file with two blocks.
bool LegacyMediaSeeds(const std::string& seeds) {
    // Appends a number with its lowest byte first, whatever the byte order of the machine: 1625 in
    // four bytes becomes 59 06 00 00 in hexadecimal. At most four bytes can be asked for, since a
    // larger shift of a 32-bit value is undefined.
    auto put = [](std::string& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::string video;
    // The header comes to 40 bytes, the size that its first field states: three fields of four
    // bytes, two of two, and six more of four.
    for (uint32_t value : {40u, 320u, 240u}) put(video, value, 4);
    put(video, 1, 2);
    put(video, 24, 2);
    for (int i = 0; i < 6; ++i) put(video, i == 0 ? 0x47504A4Du : 0u, 4);
    for (int frame = 0; frame < 3; ++frame) {
        // Taken before anything of the frame is appended, so that each frame records its own
        // position. A frame is 29 bytes of header and 50 of data, so the three start at 40, 119
        // and 198.
        const uint32_t offset = static_cast<uint32_t>(video.size());
        video.push_back(1);
        put(video, 50, 4);
        put(video, 0, 4);
        put(video, offset, 4);
        // Eight fields of two bytes. The seventh is the frame number, so it goes up by one from
        // frame to frame.
        for (int field : {2024, 1, 2, 2, 16, 0, frame, 0}) put(video, static_cast<uint32_t>(field), 2);
        video.append(50, static_cast<char>(frame + 1));
    }
    std::string wave = "RIFF";
    // The RIFF size counts everything after itself: 4 for "WAVE", 28 for the fmt chunk with its
    // 8-byte head, 12 for the fact chunk, 8 for the head of the data chunk and 130 for its
    // contents. A change to any chunk has to be carried over here.
    put(wave, 4 + 28 + 12 + 8 + 130, 4);
    wave += "WAVEfmt ";
    for (uint32_t value : {20u}) put(wave, value, 4);
    put(wave, 0x31, 2);
    put(wave, 1, 2);
    put(wave, 8000, 4);
    // The numbers follow from each other: a block is 65 bytes for 320 samples, so 8000 samples per
    // second take 25 blocks, or 1625 bytes. The two blocks of data give the 130 bytes and the 640
    // samples stated further down.
    put(wave, 1625, 4);
    put(wave, 65, 2);
    put(wave, 0, 2);
    put(wave, 2, 2);
    put(wave, 320, 2);
    wave += "fact";
    put(wave, 4, 4);
    put(wave, 640, 4);
    wave += "data";
    put(wave, 130, 4);
    wave.append(130, '\x5A');
    return WriteText(seeds + "/legacy_media/old_video", video) && WriteText(seeds + "/legacy_media/gsm_wave", wave);
}

}  // namespace

// Exits with 2 when the folder argument is missing or there are too many, with 1 when a seed could
// not be made, and with 0 when all are written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // Absolute: the transaction seed names its folders by absolute paths.
    const std::string root = std::filesystem::absolute(argv[1]).lexically_normal().string();
    bool ok = true;
    // Every folder that a seed is written to is listed here and made beforehand, so a seed for a
    // new target needs its name added.
    for (const char* target : {"raw_packer", "xml_packer", "channel_mp3", "hxv_video", "sealed_header", "sealing_key_file",
                               "recording_names", "hotkey_file", "day_database", "recorder_config", "peer_messages",
                               "framed_stream", "resource_archive", "ini_file", "sealing_transaction",
                               "enciphered_range_records", "object_store_listing", "exporter_settings",
                               "legacy_media", "player_settings", "pedal_device"})
        ok = ok && plat::fs::CreateDirectories(root + "/" + target);
    const std::string work = root + "/.work";
    ok = ok && plat::fs::CreateDirectories(work);
    // ConfigSeeds has to come before PeerSeeds, which reads the configuration file it leaves in
    // the work folder.
    ok = ok && ChannelSeeds(root, work) && VideoSeeds(root, work) && SealingSeeds(root, work) && NameSeeds(root) &&
         HotkeySeeds(root) && DatabaseSeeds(root, work) && ConfigSeeds(root, work) && PeerSeeds(root, work) &&
         SettingsSeeds(root, work) && TransactionSeeds(root, work) && RangeRecordSeeds(root, work) &&
         ObjectStoreSeeds(root) && ExporterSettingsSeeds(root, work) && LegacyMediaSeeds(root) &&
         PlayerSettingsSeeds(root, work) && PedalDeviceSeeds(root);
    // The work folder goes away after a failure too, as nothing below needs it. An error in
    // removing it is ignored, because the seeds are not affected by it.
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);

    RawAsciiPacker raw("seed");
    FillEveryKind(raw);
    ok = ok && Write(root + "/raw_packer/every_kind", raw);
    // The packer is used for a second document, so it is reset first, here with an empty name.
    raw.Reset("");
    raw.PutInt("channels", 1);
    raw.PutInt("channel", 0);
    raw.PutString("name", "Zoom");
    // The second of the four bytes is zero, so the length has to be passed for the rest to be
    // taken.
    raw.PutChars("buffer", "\x01\x00\xff\x7f", 4);
    ok = ok && Write(root + "/raw_packer/pipe_message", raw);

    XmlPacker xml("Config");
    FillEveryKind(xml);
    ok = ok && Write(root + "/xml_packer/every_kind", xml);
    // Written by hand and not by a packer, so that the corpus has a declaration, a comment and
    // indentation between the elements.
    ok = ok && WriteText(root + "/xml_packer/annotations",
                         "<?xml version=\"1.0\" ?>\n<!-- day -->\n<database>\n"
                         "    <annotations>\n"
                         "        <annotation user=\"Recorder\" index=\"250\" ts=\"1713808106\">"
                         "Recording Started</annotation>\n"
                         "    </annotations>\n</database>\n");
    // Gathers rarer forms in one small document: both kinds of quotes, an empty element, blanks
    // around and inside a text, a CDATA section, text beside a child element, and references. The
    // last element reads as the three characters A, < and &.
    ok = ok && WriteText(root + "/xml_packer/odd_texts",
                         "<R a='1' b=\"&quot;\"><x/><s>  two  blanks </s><![CDATA[<raw>]]>"
                         "<n><m>1</m>text</n><e>&#x41;&lt;&amp;</e></R>");
    // Nesting at the refusal bound and far past it, for the depth check and
    // the parser behind it.
    std::string nested;
    // Each level has a > inside an attribute value and a tag inside a comment. Neither is nesting:
    // a counter that took the commented <x> for a tag would arrive at 128 and not at 64.
    for (int i = 0; i < 64; ++i) nested += "<n a='>'><!-- <x> -->";
    for (int i = 0; i < 64; ++i) nested += "</n>";
    ok = ok && WriteText(root + "/xml_packer/nested_at_bound", nested);
    std::string deep;
    // These 50000 tags are never closed, so the 150000 bytes are not a well-formed document, and a
    // reader that recursed on each tag would go 50000 calls deep.
    for (int i = 0; i < 50000; ++i) deep += "<d>";
    ok = ok && WriteText(root + "/xml_packer/nested_deep", deep);
    if (!ok) {
        std::fprintf(stderr, "cannot write the seeds under %s\n", root.c_str());
        return 1;
    }
    return 0;
}
