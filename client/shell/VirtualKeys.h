#pragma once

// Virtual-key codes the menu reads, numbered as the system numbers them.
namespace mp::vk {
constexpr int back = 0x08, tab = 0x09, enter = 0x0D, shift = 0x10, control = 0x11, escape = 0x1B;
constexpr int left = 0x25, up = 0x26, right = 0x27, down = 0x28, del = 0x2E;
constexpr int numpad0 = 0x60, decimal = 0x6E, divide = 0x6F, f7 = 0x76, f8 = 0x77;
constexpr int semicolon = 0xBA, minus = 0xBD, period = 0xBE, slash = 0xBF;
}  // namespace mp::vk
