// Animators: small objects attached to one element that the GUI system advances once per frame
// before the elements' own updates. Most delete themselves when done.
#pragma once

#include <cstdint>

namespace TalGui {

class Element;
class IAnimator;

// Ties a waiting animator to the one it waits for; the waiting one is not ticked while any link
// remains. The awaited animator's destructor frees the link.
struct AnimatorLink {
    IAnimator* awaited = nullptr;
    IAnimator* waiting = nullptr;
    AnimatorLink* nextOfWaiting = nullptr;
    AnimatorLink* nextOfAwaited = nullptr;
};

class IAnimator {
public:
    IAnimator() = default;
    IAnimator(const IAnimator&) = delete;
    IAnimator& operator=(const IAnimator&) = delete;
    // Unlinks from the element and from every sequencing link.
    virtual ~IAnimator();
    virtual void Update(float dt) = 0;
    virtual void Start() {}
    virtual void Reset() {}

    // Makes `waiting` start only once `awaited` has been deleted.
    static void WaitFor(IAnimator* waiting, IAnimator* awaited);

    IAnimator* prev = nullptr;
    IAnimator* next = nullptr;
    Element* element = nullptr;
    AnimatorLink* waitsFor = nullptr;
    AnimatorLink* waitedBy = nullptr;
    float elapsed = 0.0f;
    // When positive, the GUI system deletes the animator once elapsed reaches it.
    float lifetime = 0.0f;
};

// Alpha byte scaled by a / 256 (a in 0 ... 256), the colour bytes kept.
uint32_t ScaleAlpha(uint32_t colour, uint32_t a);

// Fades and reveals: mode 0 fade in, 1 fade out, 2 reveal upwards, 3 ease-out reveal.
class FE_ImageAnim : public IAnimator {
public:
    void Start() override;
    void Update(float dt) override;
    void Apply(float t);

    int32_t mode = 0;
    float savedX = 0, savedY = 0, savedW = 0, savedH = 0;
    uint32_t savedColour = 0;
    float delay = 0.0f;
    float progress = 0.0f;
    float duration = 1.0f;
    uint8_t restore = 1;
};

FE_ImageAnim* NewImageAnim();

// Highlight of a focusable entry: fades to the focus colour and pulses while the element is focused.
class FE_FocusAnim : public IAnimator {
public:
    enum State : int32_t { kIdle = 0, kRising = 1, kFocused = 2, kFalling = 3 };

    void Start() override;
    void Update(float dt) override;
    void Reset() override;

    Element* focusBox = nullptr;
    uint32_t savedColour = 0;
    float level = 0.0f;
    int32_t state = kIdle;
    float savedScale = 1.0f;
    float time = 0.0f;
};

// A frame box that slides onto the focused element and then follows it.
class FE_FocusBoxAnim : public IAnimator {
public:
    explicit FE_FocusBoxAnim(Element* target) : target(target) {}
    void Start() override;
    void Update(float dt) override;

    Element* target = nullptr;
    float savedX = 0, savedY = 0, savedW = 0, savedH = 0;
    float blend = 0.0f;
};

// Pulsing scroll arrow; the list switches it with `on`.
class FE_ArrowAnim : public IAnimator {
public:
    void Start() override;
    void Update(float dt) override;

    uint32_t savedColour = 0;
    float phase = 0.0f;
    float level = 0.0f;
    uint8_t on = 0;
};

// Moves the element from (startX, startY) to where it was attached, fading it in.
class FE_FlyInAnim : public IAnimator {
public:
    void Start() override;
    void Update(float dt) override;

    float startX = 0, startY = 0;
    float targetX = 0, targetY = 0;
    uint32_t savedColour = 0;
    float clock = 0.0f;
    float duration = 0.0f;

private:
    bool Step(float dt);
};

class FE_SizeChildsToParentAnim : public IAnimator {
public:
    void Start() override { Update(0.0f); }
    void Update(float dt) override;
};

// Ends the animator that stood before it when it was attached, then itself.
class FE_TerminatePrevAnim : public IAnimator {
public:
    void Start() override { victim = prev; }
    void Update(float dt) override;

    IAnimator* victim = nullptr;
};

// Kills children that have faded to alpha 0 (not the last one while it still animates).
class FE_KillZeroAlphaChildsAnim : public IAnimator {
public:
    void Update(float dt) override;
};

}  // namespace TalGui
