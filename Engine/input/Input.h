// The poll key record that the window procedure fills and the input poll (InputDevices.h) clears
// and reads.
#pragma once

#include <cstdint>

struct PollKey {
    char typedChar;        // the last typed character
    uint8_t keyEvent;      // a key went down or a character was typed since the last poll
    uint8_t keyReleased;   // a key went up since the last poll
    int32_t lastKey;       // virtual-key code of the last key pressed, as a sign-extended byte
};

inline PollKey gPollKey{};
