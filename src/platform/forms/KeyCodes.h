#pragma once
// Key events as the original's handlers receive them: Windows virtual-key codes and the Shift bits.
//
// Every control of the forms runtime that raises KeyDown or KeyUp takes its KeyCode and Shift from
// here: letters as their upper-case ASCII codes (A 65), digits 48 to 57, Enter 13, Esc 27, Tab 9,
// Backspace 8, Space 32, the cursor keys 37 to 40, F1 to F24 112 to 135, the keypad 96 to 111, the
// punctuation keys as on a US keyboard (186 to 222). A key with no such code gives 0.
#include <Qt>

class QKeyEvent;

namespace platform {

// Shift bits of a mouse or key event: 1 Shift, 2 Ctrl, 4 Alt.
short shiftState(Qt::KeyboardModifiers modifiers);

// The virtual-key code of a Qt key; modifiers tell the keypad's keys from the others.
short virtualKeyCode(int key, Qt::KeyboardModifiers modifiers);

struct KeyCodes {
    short KeyCode = 0;
    short Shift = 0;
};

// KeyCode and Shift of a key press or release. A modifier key counts as held while it is down: its
// own bit is set in the press and cleared in the release, whatever the window system reported.
KeyCodes keyCodes(const QKeyEvent& event);

} // namespace platform
