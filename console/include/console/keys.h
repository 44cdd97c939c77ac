// Key codes: the virtual-key codes that async_key_state takes, and the
// prefixes getch gives before the second byte of a function or navigation key.
#pragma once

namespace console {

// Virtual-key codes (the platform's numbering) of the keys the console
// reports in key state.
inline constexpr int kVkBack = 0x08;
inline constexpr int kVkClear = 0x0C;  // the number pad's 5 without NumLock (Begin)
inline constexpr int kVkReturn = 0x0D;
inline constexpr int kVkEscape = 0x1B;
inline constexpr int kVkSpace = 0x20;
inline constexpr int kVkPrior = 0x21;  // Page Up
inline constexpr int kVkNext = 0x22;   // Page Down
inline constexpr int kVkEnd = 0x23;
inline constexpr int kVkHome = 0x24;
inline constexpr int kVkLeft = 0x25;
inline constexpr int kVkUp = 0x26;
inline constexpr int kVkRight = 0x27;
inline constexpr int kVkDown = 0x28;
inline constexpr int kVkInsert = 0x2D;
inline constexpr int kVkDelete = 0x2E;
inline constexpr int kVkF1 = 0x70;  // F1 to F12 are kVkF1 to kVkF1 + 11
inline constexpr int kVkF12 = 0x7B;
// Letters and digits use their upper-case ASCII code as virtual-key code.

// getch gives a function or navigation key as two bytes from two calls: a
// prefix, then the key's code.
inline constexpr int kArrowPrefix = 0xE0;  // the grey keys (arrows, Home...), F11, F12
inline constexpr int kPadPrefix = 0x00;    // F1 to F10, and the number pad without NumLock

}  // namespace console
