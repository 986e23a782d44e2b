// Menu input: turns the button masks of the input poll into button events with auto-repeat, keeps
// the focus element of each of the five focus slots, and delivers typed characters to slot 0.
#pragma once

#include <cstdint>

#include "gui/GuiTypes.h"

class GuiManager;

namespace TalGui {

class Element;

class IController {
public:
    static constexpr int kKeyRingSize = 32;
    static constexpr float kRepeatDelay = 0.4f;
    static constexpr float kRepeatInterval = 0.1f;
    // Bit 0x1 of flags: with activeController 0, slot 0 listens to every controller.
    static constexpr uint32_t kFlagSharedSlot = 0x1;

    IController();
    IController(const IController&) = delete;
    IController& operator=(const IController&) = delete;
    virtual ~IController() = default;
    virtual void Poll() = 0;

    void Update(float dt);
    void SetFocus(Element* element, int32_t slot);
    void DropFocus(Element* element);
    // Stores a typed character; false (the character is lost) when 32 are already waiting.
    bool StoreChar(char c);
    // Forgets the GUI system and every focus, as the GUI system does when it goes away.
    void Detach();

    GuiManager* gui = nullptr;
    char keyRing[kKeyRingSize] = {};
    int32_t keyCount = 0;
    int32_t keyWrite = 0;
    int32_t activeController = 0;
    int32_t lastController = 0;
    uint32_t flags = 15;
    float repeatTimers[kFocusSlots][kButtonCount];
    uint32_t held[kFocusSlots] = {};
    uint32_t previous[kFocusSlots] = {};
    uint32_t events[kFocusSlots] = {};
    Element* focus[kFocusSlots] = {};
};

class Controller_PC : public IController {
public:
    void Poll() override {}
};

// The controller that receives typed characters; the GUI system sets it when it adopts one.
extern IController* gTypedCharController;
// Fits the window procedure's character hook: stores into gTypedCharController's ring; false when
// there is none or its ring is full.
bool PushTypedChar(char c);

}  // namespace TalGui
