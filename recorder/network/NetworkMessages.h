#pragma once
#include <cstdint>

// Message numbers between the recorder's network objects and the object that
// owns them (the network services' own message target).
namespace netmsg {

// The listener: wParam = the listener, lParam = the accepted socket's
// descriptor; the message's payload owns the accepted plat::net::Socket.
constexpr uint32_t kClientConnected = 8225;
// The listener could not listen or accept failed: lParam = the error number.
constexpr uint32_t kListenFailed = 8226;
// A client queued one packet: wParam = the client's connection id.
constexpr uint32_t kClientData = 7813;
// Handled and never posted.
constexpr uint32_t kClientMessage7814 = 7814;
// A client's connection ended: wParam = the client's connection id.
constexpr uint32_t kClientEnded = 7815;

}  // namespace netmsg

// Packet types of the remote configuration protocol.
namespace RemoteConfigurationProtocol {

constexpr uint32_t kConfiguration = 3047;         // reply to 3049, or a new configuration
constexpr uint32_t kGetConfiguration = 3049;
constexpr uint32_t kGetAsioDrivers = 3056;
constexpr uint32_t kAsioDrivers = 3057;           // root "ASIODeviceCollection"
constexpr uint32_t kGetAudioDevices = 3058;
constexpr uint32_t kAudioDevices = 3059;          // root "AudioDeviceCollection", always empty
constexpr uint32_t kGetWaveDevices = 3060;
constexpr uint32_t kWaveDevices = 3061;           // root "WaveDeviceCollection"
constexpr uint32_t kFirstType = 3047;
constexpr uint32_t kLastType = 3060;

}  // namespace RemoteConfigurationProtocol
