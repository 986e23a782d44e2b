/*
 * Turns masks of held buttons into press events and hands these, and typed characters, to the
 * focused elements. Update first works out changes and repeats for each slot, then calls the
 * button handlers, then empties the character ring into slot 0. Handlers may move the focus or
 * kill elements in the middle of this, so the focus array is read again after each call.
 */
#include "gui/Controller.h"

#include "gui/Element.h"

namespace TalGui {

IController* gTypedCharController = nullptr;

namespace {
// Buttons that repeat while held: the directions and delete.
constexpr int kRepeatingButtons[] = {kButtonLeft, kButtonRight, kButtonUp, kButtonDown, kButtonDelete};
}  // namespace

IController::IController() {
    for (auto& slot : repeatTimers)
        for (float& t : slot) t = kRepeatDelay;
}

bool PushTypedChar(char c) { return gTypedCharController && gTypedCharController->StoreChar(c); }

bool IController::StoreChar(char c) {
    if (keyCount >= kKeyRingSize) return false;
    keyRing[keyWrite] = c;
    ++keyCount;
    keyWrite = (keyWrite + 1) % kKeyRingSize;
    return true;
}

void IController::Detach() {
    gui = nullptr;
    for (auto& f : focus) f = nullptr;
}

// The slot is filled before OnFocusGained runs, because a Dialog's handler may call SetFocus again
// to pass the focus on to the descendant it remembers.
void IController::SetFocus(Element* element, int32_t slot) {
    if (!gui || !element) return;
    if (slot < 0) slot = element->controllerSlot;
    if (slot < 0 || slot >= kFocusSlots) return;
    Element* old = focus[slot];
    if (old) {
        old->flags &= ~kFlagFocused;
        old->OnFocusLost(old, element, slot);
    }
    focus[slot] = element;
    element->flags |= kFlagFocused;
    element->OnFocusGained(old, element, slot);
}

void IController::DropFocus(Element* element) {
    for (int s = 0; s < kFocusSlots; ++s) {
        if (focus[s] != element) continue;
        if (element->parent) {
            SetFocus(element->parent, s);
        } else {
            // A top-level element has no one to hand the focus to; the slot must not keep a pointer
            // to the element about to be deleted.
            focus[s] = nullptr;
        }
    }
}

void IController::Update(float dt) {
    held[0] = 0;
    for (int s = 0; s < kFocusSlots; ++s) {
        const uint32_t wasHeld = previous[s];
        // Holds every button that changed, presses and releases alike. A due repeat sets its bit
        // again below, and masking with held later leaves presses and repeats.
        events[s] = held[s] ^ previous[s];
        previous[s] = held[s];
        for (int b : kRepeatingButtons) {
            const uint32_t bit = 1u << b;
            float& timer = repeatTimers[s][b];
            if ((held[s] & bit) && !(wasHeld & bit)) {
                // The frame's time ran before the press: the repeat delay starts with the press, so a
                // short tap in a slow frame stays one step.
                timer = kRepeatDelay;
            } else if (held[s] & bit) {
                timer -= dt;
                if (timer <= 0.0f) {
                    timer = kRepeatInterval;
                    events[s] |= bit;
                }
            } else {
                timer = kRepeatDelay;
            }
        }
    }
    for (int i = 1; i < kFocusSlots; ++i) {
        const uint32_t pressed = events[i] & held[i];
        for (int b = 0; b < kButtonCount; ++b) {
            if (!(pressed & (1u << b))) continue;
            const bool routed = (activeController == 0 && (flags & kFlagSharedSlot)) || activeController == i;
            if (routed && focus[0]) {
                Element* before = focus[0];
                lastController = i - 1;
                before->OnButtonDownEvent(static_cast<ButtonID>(b), 0);
                // Only the pointers are compared, since the handler may have deleted the element.
                // The controller's remaining buttons are dropped for this frame, so they do not
                // reach the newly focused element.
                if (focus[0] != before) break;
            }
            if (focus[i]) {
                Element* before = focus[i];
                lastController = i - 1;
                before->OnButtonDownEvent(static_cast<ButtonID>(b), i);
                if (focus[i] != before) break;
            }
        }
    }
    while (focus[0] && keyCount >= 1) {
        // Steps back from the write position to the oldest character: keyWrite = 2 and keyCount =
        // 5 give -3, which adding 32 turns into slot 29.
        char c = keyRing[((keyWrite - keyCount) % kKeyRingSize + kKeyRingSize) % kKeyRingSize];
        --keyCount;
        focus[0]->OnCharEvent(c);
    }
}

}  // namespace TalGui
