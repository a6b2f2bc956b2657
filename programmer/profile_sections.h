#pragma once
// The sections of Brenlow's settings profile, shared by the main window and the
// advanced form.

namespace profile_section {

inline constexpr char kComm[] = "Comm";
inline constexpr char kAddressing[] = "Addressing";
inline constexpr char kPaths[] = "Paths";
inline constexpr char kOptions[] = "Options";
inline constexpr char kProduct[] = "Product";

}  // namespace profile_section
