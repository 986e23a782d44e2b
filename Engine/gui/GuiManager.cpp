/*
 * Drives the element tree through its drawing, animator and update passes, and keeps a reference
 * on each playing sound and video until it finishes. Both kinds sit in singly linked lists with
 * head and tail pointers, which grow at the tail, lose finished entries when reaped and are
 * emptied on destruction. The adopted manager, renderer and controller point back to this object,
 * so the destructor cuts those links before it goes.
 */
#include "gui/GuiManager.h"

#include <cstring>

#include "gui/Animator.h"
#include "gui/Controller.h"
#include "gui/Element.h"
#include "gui/GuiRenderer.h"
#include "gui/Resource.h"

using namespace TalGui;

GuiManager::GuiManager()
    : menuSounds{"Sounds\\MenuClick.wav", "Sounds\\MenuStep.wav", "Sounds\\MenuCancel.wav", "Sounds\\MenuScroll.wav"} {}

GuiManager::~GuiManager() {
    while (topLevel) topLevel->Kill();
    ReleaseAll(soundsHead, soundsTail);
    ReleaseAll(videosHead, videosTail);
    if (controller) {
        controller->Detach();
        // Another controller may have taken over the global since, so it is cleared only while it
        // still points to this one.
        if (gTypedCharController == controller) gTypedCharController = nullptr;
    }
    if (resourceManager) resourceManager->owner = nullptr;
    if (renderer) renderer->owner = nullptr;
    controller = nullptr;
    resourceManager = nullptr;
    renderer = nullptr;
    dataSet = nullptr;
}

void GuiManager::SetResourceManager(IResourceManager* manager) {
    resourceManager = manager;
    if (manager) manager->owner = this;
}

void GuiManager::SetRenderer(IRenderer* r) {
    renderer = r;
    if (r) r->owner = this;
}

void GuiManager::SetController(IController* c) {
    controller = c;
    if (c) {
        c->gui = this;
        gTypedCharController = c;
    }
}

void GuiManager::Draw() {
    // A hidden first element suppresses the whole frame, its visible siblings included.
    if (!renderer || !topLevel || !(topLevel->flags & kFlagVisible)) return;
    renderer->BeginFrame();
    renderer->SetVirtualScreen(0.0f, 0.0f);
    for (Element* e = topLevel; e; e = e->next)
        if (e->flags & kFlagVisible) e->Draw(renderer);
    renderer->Flush();
}

void GuiManager::TickAnimators(Element* first, float dt) {
    for (Element* e = first; e; e = e->next) {
        for (IAnimator* a = e->firstAnimator; a;) {
            // Read before the delete below can free the animator.
            IAnimator* following = a->next;
            // A waiting animator gathers no elapsed time. A lifetime of zero or less never expires
            // here.
            if (!a->waitsFor) {
                a->elapsed += dt;
                if (a->lifetime > 0.0f && a->elapsed >= a->lifetime)
                    delete a;
                else
                    a->Update(dt);
            }
            a = following;
        }
        TickAnimators(e->firstChild, dt);
    }
}

void GuiManager::UpdateTree(Element* first, float dt) {
    for (Element* e = first; e;) {
        // Kill may unlink the element, so its successor is read first. Children are updated only
        // if their parent stays.
        Element* following = e->next;
        if (e->OnUpdate(dt))
            UpdateTree(e->firstChild, dt);
        else
            e->Kill();
        e = following;
    }
}

void GuiManager::Append(PlayingResource*& head, PlayingResource*& tail, PlayingResource* r) {
    // A resource has one nextPlaying link, so the flag keeps it from being linked twice or taking
    // a second reference.
    if (!r || r->inPlayingList) return;
    Resource::AddRef(r);
    r->inPlayingList = true;
    r->nextPlaying = nullptr;
    if (tail)
        tail->nextPlaying = r;
    else
        head = r;
    tail = r;
}

void GuiManager::Reap(PlayingResource*& head, PlayingResource*& tail) {
    PlayingResource* kept = nullptr;
    // The link addresses whichever pointer leads to r, so the head and inner nodes unlink alike.
    // With A, B, C and B finished, A then points to C and the tail becomes C.
    PlayingResource** link = &head;
    while (PlayingResource* r = *link) {
        if (r->UpdateStatus()) {
            kept = r;
            link = &r->nextPlaying;
            continue;
        }
        *link = r->nextPlaying;
        r->nextPlaying = nullptr;
        r->inPlayingList = false;
        Resource::Release(r);
    }
    tail = kept;
}

void GuiManager::ReleaseAll(PlayingResource*& head, PlayingResource*& tail) {
    while (PlayingResource* r = head) {
        head = r->nextPlaying;
        r->nextPlaying = nullptr;
        r->inPlayingList = false;
        Resource::Release(r);
    }
    tail = nullptr;
}

void GuiManager::ReapSounds() { Reap(soundsHead, soundsTail); }
void GuiManager::ReapVideos() { Reap(videosHead, videosTail); }
void GuiManager::AddPlayingSound(Rsc_Sound* sound) { Append(soundsHead, soundsTail, sound); }
void GuiManager::AddPlayingVideo(Rsc_Video* video) { Append(videosHead, videosTail, video); }

void GuiManager::PlaySoundFile(const std::string& fileName, float volume) {
    if (!resourceManager) return;
    Resource* r = resourceManager->Load(fileName.c_str(), nullptr);
    if (!r) return;
    if (std::strcmp(r->TypeName(), "RscSound") == 0) {
        auto* sound = static_cast<Rsc_Sound*>(r);
        sound->SetVolume(volume);
        sound->Play(false);
    }
    // Gives back the reference from Load; a playing sound lives on through the one its list holds.
    Resource::Release(r);
}

Point GuiManager::AbsolutePosition(const Element* element) const {
    Point p;
    // Stops at the element without a parent, so the root's own x and y do not count.
    for (const Element* e = element; e && e->parent; e = e->parent) {
        p.x += e->x;
        p.y += e->y;
    }
    return p;
}

void GuiManager::CenterElement(Element* element) {
    if (!element || !topLevel) return;
    Point parentPos = AbsolutePosition(element->parent);
    // The result is relative to the parent: a root width of 1280, a parent at 100 and an element
    // width of 200 give 640 - 100 - 100 = 440.
    element->x = topLevel->w * 0.5f - parentPos.x - element->w * 0.5f;
    element->y = topLevel->h * 0.5f - parentPos.y - element->h * 0.5f;
}
