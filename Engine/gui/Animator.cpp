/*
 * Moves, fades and scales elements over time, one small object per effect. AddAnimator links the
 * object to an element and calls its Start, where the fades and movements save the element's
 * current values; their Update then works from the saved values rather than last frame's, so
 * rounding does not build up. One-shot effects finish with delete this, and the base destructor
 * unlinks them and frees their waiting links. Nothing may touch an animator after an Update that
 * can end it.
 */
#include "gui/Animator.h"

#include <cmath>

#include "gui/Element.h"

namespace TalGui {

namespace {

constexpr float kFocusRate = 10.0f;   // focus highlight rises and falls in 0.1 s
constexpr float kPulseRate = 8.0f;    // radians per second
constexpr float kTwoPi = 6.2831855f;

// The weight l runs from 0 to 256, not 255, so that 256 gives exactly b. A channel going from 0 to
// 255 at l = 128 becomes 127.
uint32_t BlendChannels(uint32_t a, uint32_t b, uint32_t l) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((ca * (256 - l) + cb * l) / 256) << shift;
    }
    return out;
}

uint32_t AlphaFactor(float v) {
    float a = std::floor(v);
    if (!(a > 0.0f)) return 0;
    return a >= 256.0f ? 256u : static_cast<uint32_t>(a);
}

}  // namespace

// The shift leaves alpha in bits 16 to 23, so the product with a lands in the top byte and cannot
// overflow for a up to 256: alpha 0x80 with a = 128 gives 0x40.
uint32_t ScaleAlpha(uint32_t c, uint32_t a) { return (((c >> 8) * a) & 0xFF000000u) | (c & 0x00FFFFFFu); }

IAnimator::~IAnimator() {
    if (element) {
        if (element->firstAnimator == this) element->firstAnimator = next;
        if (element->lastAnimator == this) element->lastAnimator = prev;
    }
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    // Each link sits in two lists, so it is cut out of the other animator's list before it is
    // freed. Whichever of the pair dies first does this.
    while (AnimatorLink* link = waitsFor) {
        waitsFor = link->nextOfWaiting;
        for (AnimatorLink** p = &link->awaited->waitedBy; *p; p = &(*p)->nextOfAwaited) {
            if (*p == link) {
                *p = link->nextOfAwaited;
                break;
            }
        }
        delete link;
    }
    while (AnimatorLink* link = waitedBy) {
        waitedBy = link->nextOfAwaited;
        for (AnimatorLink** p = &link->waiting->waitsFor; *p; p = &(*p)->nextOfWaiting) {
            if (*p == link) {
                *p = link->nextOfWaiting;
                break;
            }
        }
        delete link;
    }
}

void IAnimator::WaitFor(IAnimator* waiting, IAnimator* awaited) {
    if (!waiting || !awaited || waiting == awaited) return;
    auto* link = new AnimatorLink{awaited, waiting, waiting->waitsFor, awaited->waitedBy};
    waiting->waitsFor = link;
    awaited->waitedBy = link;
}

// ---- FE_ImageAnim ----

FE_ImageAnim* NewImageAnim() { return new FE_ImageAnim(); }

void FE_ImageAnim::Start() {
    savedX = element->x;
    savedY = element->y;
    savedW = element->w;
    savedH = element->h;
    savedColour = element->colour;
    Apply(0.0f);
}

void FE_ImageAnim::Apply(float t) {
    switch (mode) {
    case 0: element->colour = ScaleAlpha(savedColour, AlphaFactor(256.0f * t + 0.5f)); break;
    case 1: element->colour = ScaleAlpha(savedColour, AlphaFactor(256.5f - 256.0f * t)); break;
    case 2:
    case 3: {
        // The bottom edge stays put while the height grows. With savedY = 50, savedH = 100 and t =
        // 0.25, mode 2 gives h = 25 and y = 125, mode 3 gives h = 43.75 and y = 106.25.
        float f = mode == 2 ? t : 1.0f - (1.0f - t) * (1.0f - t);
        element->h = savedH * f;
        element->y = savedY + savedH - element->h;
        break;
    }
    default: break;
    }
}

void FE_ImageAnim::Update(float dt) {
    // Only the part of dt left after the delay counts as progress: a delay of 0.05 and a dt of
    // 0.08 advance it by 0.03.
    float c = dt < delay ? dt : delay;
    delay -= c;
    progress += dt - c;
    if (progress < duration) {
        Apply(progress / duration);
        return;
    }
    // A duration of 0 gets here while the delay is still running; the animator must live on until
    // the delay is used up.
    if (delay > 0.0f) return;
    if (restore) {
        if (mode == 0 || mode == 1) {
            element->colour = savedColour;
        } else if (mode == 2 || mode == 3) {
            element->x = savedX;
            element->y = savedY;
            element->w = savedW;
            element->h = savedH;
        }
    } else {
        Apply(1.0f);
    }
    delete this;
}

// ---- FE_FocusAnim ----

void FE_FocusAnim::Start() {
    savedColour = element->colour;
    savedScale = element->scale;
    level = 0.0f;
    state = kIdle;
    time = 0.0f;
}

void FE_FocusAnim::Reset() {
    if (element) savedColour = element->colour;
}

// The state checks run one after another, not as alternatives, so one tick can pass from rising to
// focused or from focused to falling. Turning back midway keeps level, so the fade reverses from
// where it stands.
void FE_FocusAnim::Update(float dt) {
    time += dt;
    const bool focused = (element->flags & kFlagFocused) != 0;
    if (!focused && state == kIdle) {
        time = 0.0f;
        return;
    }
    if (state == kIdle || (focused && state == kFalling)) {
        if (focusBox) {
            focusBox->KillAnimators();
            focusBox->AddAnimator(new FE_FocusBoxAnim(element));
        }
        state = kRising;
    }
    if (!focused && state == kRising) state = kFalling;
    if (state == kRising) {
        level += dt * kFocusRate;
        if (level >= 1.0f) {
            level = 1.0f;
            state = kFocused;
        }
    }
    if (state == kFocused) {
        element->colour = element->focusColour;
        if (!focused) state = kFalling;
    }
    if (state == kFalling) {
        level -= dt * kFocusRate;
        if (level <= 0.0f) {
            level = 0.0f;
            state = kIdle;
            element->colour = savedColour;
        }
    }
    if (state == kRising || state == kFalling) {
        uint32_t l = AlphaFactor(level * 256.0f + 0.5f);
        element->colour = BlendChannels(savedColour, element->focusColour, l);
    }
    // At level 1 the sine swings the size between 1.2805 and 1.3795 times savedScale; at level 0
    // it is savedScale itself.
    element->scale = ((std::sin(time * kPulseRate) * 0.15f + 1.0f) * 0.33f * level + 1.0f) * savedScale;
}

// ---- FE_FocusBoxAnim ----

void FE_FocusBoxAnim::Start() {
    savedX = element->x;
    savedY = element->y;
    savedW = element->w;
    savedH = element->h;
    Update(0.0f);
}

void FE_FocusBoxAnim::Update(float dt) {
    if (!target) return;
    const float tx = target->x - 8.0f, ty = target->y - 3.0f, tw = target->w + 16.0f, th = target->h + 6.0f;
    if (blend < 1.0f) {
        blend = std::fmin(blend + dt * kFocusRate, 1.0f);
        const float k = 1.0f - blend;
        element->x = savedX * k + tx * blend;
        element->y = savedY * k + ty * blend;
        element->w = savedW * k + tw * blend;
        element->h = savedH * k + th * blend;
        return;
    }
    element->x = tx;
    element->y = ty;
    element->w = tw;
    element->h = th;
}

// ---- FE_ArrowAnim ----

void FE_ArrowAnim::Start() {
    savedColour = element->colour;
    level = on ? 1.0f : 0.0f;
}

void FE_ArrowAnim::Update(float dt) {
    phase += dt * kTwoPi;
    level += (on ? dt : -dt) * 2.0f;
    level = std::fmin(std::fmax(level, 0.0f), 1.0f);
    const float alpha = static_cast<float>(savedColour >> 24);
    // At level 0 the arrow keeps a quarter of its alpha, so 200 becomes 50. At level 1 it swings
    // between that quarter and the full value once a second.
    const float v = std::floor(alpha * (0.25f + 0.75f * level * (std::cos(phase) + 1.0f) * 0.5f) + 0.5f);
    const uint32_t a = v <= 0.0f ? 0u : (v >= 255.0f ? 255u : static_cast<uint32_t>(v));
    element->colour = (a << 24) | (savedColour & 0x00FFFFFFu);
}

// ---- FE_FlyInAnim ----

void FE_FlyInAnim::Start() {
    targetX = element->x;
    targetY = element->y;
    savedColour = element->colour;
    // Not Update(0): an animator that ends at once must not delete itself while being attached.
    Step(0.0f);
}

bool FE_FlyInAnim::Step(float dt) {
    clock += dt;
    // Also catches a zero duration before the division below.
    if (clock >= duration) {
        element->x = targetX;
        element->y = targetY;
        element->colour = savedColour;
        return true;
    }
    const float t = clock / duration;
    const float f = 1.0f - (1.0f - t) * (1.0f - t);
    element->x = startX + (targetX - startX) * f;
    element->y = startY + (targetY - startY) * f;
    element->colour = ScaleAlpha(savedColour, AlphaFactor(256.0f * t + 0.5f));
    return false;
}

void FE_FlyInAnim::Update(float dt) {
    if (Step(dt)) delete this;
}

// ---- the small ones ----

void FE_SizeChildsToParentAnim::Update(float) {
    for (Element* c = element->firstChild; c; c = c->next) {
        c->x = 0.0f;
        c->y = 0.0f;
        c->w = element->w;
        c->h = element->h;
    }
}

void FE_TerminatePrevAnim::Update(float) {
    // If the victim has already ended by itself, its destructor has changed prev, so the
    // comparison prevents a second delete.
    if (victim && prev == victim) delete victim;
    delete this;
}

void FE_KillZeroAlphaChildsAnim::Update(float) {
    for (Element* c = element->firstChild; c;) {
        Element* following = c->next;
        // The exempt last child may be at the start of a fade in, where its alpha is still 0.
        if ((c->colour >> 24) == 0 && !(c == element->lastChild && c->firstAnimator)) c->Kill();
        c = following;
    }
}

}  // namespace TalGui
