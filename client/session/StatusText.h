#pragma once
// What the session tells the player, word for word. The session's status is a pointer to one of
// these, so a caller may compare pointers as well as texts.

namespace mp::statusText {

inline constexpr char udpUnavailable[] = "UDP unavailable";
inline constexpr char randomUnavailable[] = "Random number source unavailable";
inline constexpr char searchingLan[] = "Searching LAN";
inline constexpr char joiningRoom[] = "Joining room";
inline constexpr char disconnected[] = "Disconnected";
inline constexpr char lanServerFound[] = "LAN server found";
inline constexpr char hostCodeUnverifiable[] = "Could not verify the host code";
inline constexpr char connected[] = "Connected";
inline constexpr char serverFull[] = "Server is full";
inline constexpr char invalidHostCode[] = "Invalid host code";
inline constexpr char connectionLost[] = "Connection to the room lost";
inline constexpr char noReply[] = "No reply. Check the address and UDP port.";
inline constexpr char chatTimedOut[] = "Chat delivery timed out";

}  // namespace mp::statusText
