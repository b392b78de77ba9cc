#pragma once

// Host parameter identifiers, in host order. Every ID carries version hint 1.
namespace tolvane::ids
{
inline constexpr const char* drive = "drive";
inline constexpr const char* source = "source";
inline constexpr const char* load = "load";
inline constexpr const char* output = "output";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* pickup = "pickup";
inline constexpr const char* cable = "cable";
inline constexpr const char* mod = "mod";
inline constexpr const char* quality = "quality";

inline constexpr int versionHint = 1;
} // namespace tolvane::ids
