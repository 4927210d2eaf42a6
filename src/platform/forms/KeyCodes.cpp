/*
 * Translates Qt key events into Windows virtual-key codes and Shift bits. keyCodes is the entry
 * for a whole event: it takes the code from virtualKeyCode and the bits from shiftState, then
 * corrects the bits when the key is itself a modifier. virtualKeyCode computes the codes that run
 * in step with Qt's and looks the others up in two tables, the keypad's before the general one.
 */
#include "platform/forms/KeyCodes.h"

#include <QKeyEvent>

namespace platform {

namespace {

struct KeyPair {
    int key;
    short code;
};

// Keys whose code does not follow from their Qt value, shifted and unshifted forms alike.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, 8},
    {Qt::Key_Tab, 9},
    {Qt::Key_Backtab, 9},
    {Qt::Key_Clear, 12},
    {Qt::Key_Return, 13},
    {Qt::Key_Enter, 13},
    {Qt::Key_Shift, 16},
    {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},
    {Qt::Key_AltGr, 18},
    {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},
    {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},
    {Qt::Key_Select, 41},
    {Qt::Key_Printer, 42},
    {Qt::Key_Execute, 43},
    {Qt::Key_Print, 44},
    {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},
    {Qt::Key_Help, 47},
    {Qt::Key_Meta, 91},
    {Qt::Key_Super_L, 91},
    {Qt::Key_Super_R, 92},
    {Qt::Key_Menu, 93},
    {Qt::Key_Sleep, 95},
    {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145},
    // The digit row's shifted signs (US keyboard).
    {Qt::Key_ParenRight, 48},
    {Qt::Key_Exclam, 49},
    {Qt::Key_At, 50},
    {Qt::Key_NumberSign, 51},
    {Qt::Key_Dollar, 52},
    {Qt::Key_Percent, 53},
    {Qt::Key_AsciiCircum, 54},
    {Qt::Key_Ampersand, 55},
    {Qt::Key_Asterisk, 56},
    {Qt::Key_ParenLeft, 57},
    // The punctuation keys.
    {Qt::Key_Semicolon, 186},
    {Qt::Key_Colon, 186},
    {Qt::Key_Equal, 187},
    {Qt::Key_Plus, 187},
    {Qt::Key_Comma, 188},
    {Qt::Key_Less, 188},
    {Qt::Key_Minus, 189},
    {Qt::Key_Underscore, 189},
    {Qt::Key_Period, 190},
    {Qt::Key_Greater, 190},
    {Qt::Key_Slash, 191},
    {Qt::Key_Question, 191},
    {Qt::Key_QuoteLeft, 192},
    {Qt::Key_AsciiTilde, 192},
    {Qt::Key_BracketLeft, 219},
    {Qt::Key_BraceLeft, 219},
    {Qt::Key_Backslash, 220},
    {Qt::Key_Bar, 220},
    {Qt::Key_BracketRight, 221},
    {Qt::Key_BraceRight, 221},
    {Qt::Key_Apostrophe, 222},
    {Qt::Key_QuoteDbl, 222},
};

// The keypad's keys that are no cursor or editing key.
constexpr KeyPair kKeypad[] = {
    {Qt::Key_Asterisk, 106}, {Qt::Key_Plus, 107},  {Qt::Key_Minus, 109},
    {Qt::Key_Period, 110},   {Qt::Key_Comma, 110}, {Qt::Key_Slash, 111},
};

// The bits match those of shiftState, so keyCodes can set or clear them in its result; 0 means the
// key is no modifier handled here.
short modifierBit(int key) {
    switch (key) {
    case Qt::Key_Shift:
        return 1;
    case Qt::Key_Control:
        return 2;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return 4;
    default:
        return 0;
    }
}

} // namespace

short shiftState(Qt::KeyboardModifiers modifiers) {
    short out = 0;
    if (modifiers & Qt::ShiftModifier)
        out |= 1;
    if (modifiers & Qt::ControlModifier)
        out |= 2;
    if (modifiers & Qt::AltModifier)
        out |= 4;
    return out;
}

short virtualKeyCode(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad comes first because its signs and digits have the same Qt keys as the main ones:
    // an asterisk is 106 here but 56 in the general table, and a 5 is 101 here but 53 below.
    // Keypad keys not matched here, such as Enter or Home, fall through to the general lookup.
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return short(96 + key - Qt::Key_0);
        for (const KeyPair& k : kKeypad)
            if (k.key == key)
                return k.code;
    }
    // Letters and digits: Qt's codes are their ASCII codes, letters upper case.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return short(key);
    // Both ranges are contiguous, so the distance from F1 carries over: F5 gives 112 + 4 = 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return short(112 + key - Qt::Key_F1);
    for (const KeyPair& k : kKeys)
        if (k.key == key)
            return k.code;
    return 0;
}

KeyCodes keyCodes(const QKeyEvent& event) {
    KeyCodes out;
    out.KeyCode = virtualKeyCode(event.key(), event.modifiers());
    out.Shift = shiftState(event.modifiers());
    // The reported modifiers may or may not include the key that is changing, so its own bit is
    // forced. Pressing Shift alone gives 1 even when none was reported; releasing Shift with Ctrl
    // held turns a reported 3 into 2.
    if (const short own = modifierBit(event.key())) {
        if (event.type() == QEvent::KeyRelease)
            out.Shift = short(out.Shift & ~own);
        else
            out.Shift = short(out.Shift | own);
    }
    return out;
}

} // namespace platform
