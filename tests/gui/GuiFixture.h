// A headless GUI system for the tree, controller and animator tests: recording elements, a sound
// resource that plays for a set number of reaps, and a resource manager that hands them out.
#pragma once

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gui/Animator.h"
#include "gui/Controller.h"
#include "gui/Element.h"
#include "gui/GuiManager.h"
#include "gui/GuiRenderer.h"
#include "gui/Resource.h"

namespace guitest {

struct Log {
    std::vector<std::string> lines;
    void Add(const std::string& s) { lines.push_back(s); }
    bool Has(const std::string& s) const {
        for (const auto& l : lines)
            if (l == s) return true;
        return false;
    }
};

inline std::string Name(const TalGui::Element* e);

// An element that records what it receives and can be told what to do on a button.
class RecElem : public TalGui::Element {
public:
    RecElem(TalGui::Element* parent, GuiManager* gui, std::string name, Log* log)
        : Element(parent, gui), name(std::move(name)), log(log) {}

    bool OnUpdate(float dt) override {
        log->Add("update " + name);
        return keepAlive;
    }
    void OnKill() override { log->Add("kill " + name); }
    void OnButtonDownEvent(TalGui::ButtonID b, int32_t slot) override {
        log->Add("button " + name + " " + std::to_string(b) + " slot " + std::to_string(slot));
        if (onButton) {
            onButton(this, b);
            return;
        }
        Element::OnButtonDownEvent(b, slot);
    }
    void OnCharEvent(char c) override { typed.push_back(c); }
    void OnFocusGained(TalGui::Element* o, TalGui::Element* n, int32_t slot) override {
        log->Add("gained@" + name + " " + Name(o) + "->" + Name(n) + " slot " + std::to_string(slot));
        Element::OnFocusGained(o, n, slot);
    }
    void OnFocusLost(TalGui::Element* o, TalGui::Element* n, int32_t slot) override {
        log->Add("lost@" + name + " " + Name(o) + "->" + Name(n));
        Element::OnFocusLost(o, n, slot);
    }

    std::string name;
    Log* log;
    bool keepAlive = true;
    std::string typed;
    void (*onButton)(RecElem*, TalGui::ButtonID) = nullptr;
};

class RecDialog : public TalGui::Dialog {
public:
    RecDialog(TalGui::Element* parent, GuiManager* gui, std::string name) : Dialog(parent, gui), name(std::move(name)) {}
    std::string name;
};

inline std::string Name(const TalGui::Element* e) {
    if (!e) return "null";
    if (auto* r = dynamic_cast<const RecElem*>(e)) return r->name;
    if (auto* d = dynamic_cast<const RecDialog*>(e)) return d->name;
    return "?";
}

// Plays for `playsFor` status checks after Play.
class FakeSound : public TalGui::Rsc_Sound {
public:
    FakeSound(GuiManager* gui, int* alive) : gui(gui), alive(alive) { ++*alive; }
    ~FakeSound() override { --*alive; }
    void Play(bool loop) override {
        plays++;
        left = playsFor;
        gui->AddPlayingSound(this);
    }
    void SetVolume(float v) override { volume = v; }
    bool UpdateStatus() override { return left-- > 0; }

    GuiManager* gui;
    int* alive;
    int plays = 0;
    int playsFor = 2;
    int left = 0;
};

class FakeManager : public TalGui::IResourceManager {
public:
    explicit FakeManager(GuiManager* gui) : gui(gui) {}
    ~FakeManager() override {
        for (auto& [name, s] : cache) TalGui::Resource::Release(s);
    }
    TalGui::Resource* Load(const char* file, const char*) override {
        loads.push_back(file);
        if (std::strstr(file, "Missing")) return nullptr;
        auto it = cache.find(file);
        if (it == cache.end()) it = cache.emplace(file, new FakeSound(gui, &aliveSounds)).first;
        TalGui::Resource::AddRef(it->second);
        return it->second;
    }
    GuiManager* gui;
    std::map<std::string, FakeSound*> cache;  // holds one reference each, like a cache element
    std::vector<std::string> loads;
    int aliveSounds = 0;
};

class RecRenderer : public TalGui::IRenderer {
public:
    void BeginFrame() override { calls.push_back("begin"); }
    void Flush() override { calls.push_back("flush"); }
    void SetVirtualScreen(float w, float h) override {
        calls.push_back("screen " + std::to_string(std::lround(w)) + "x" + std::to_string(std::lround(h)));
    }
    std::vector<std::string> calls;
};

// An element that records the draw origin it sees.
class DrawElem : public TalGui::Element {
public:
    DrawElem(TalGui::Element* parent, GuiManager* gui, std::vector<std::string>* out, std::string name)
        : Element(parent, gui), out(out), name(std::move(name)) {}
    void Draw(TalGui::IRenderer* r) override {
        TalGui::Point o = r->GetOrigin();
        out->push_back(name + "@" + std::to_string(std::lround(o.x + x)) + "," + std::to_string(std::lround(o.y + y)));
        DrawChildren(r);
    }
    std::vector<std::string>* out;
    std::string name;
};

// The GUI system with a controller, a fake resource manager and a root.
struct Gui {
    Gui() : manager(&gui) {
        gui.SetController(&controller);
        gui.SetResourceManager(&manager);
        gui.SetRenderer(&renderer);
        root = TalGui::Elem_Project::Create(&gui);
        root->SizeCanvas(16.0f / 9.0f);
    }
    // Declared first so that the GUI system, which points at them, goes away before them.
    Log log;
    TalGui::Controller_PC controller;
    FakeManager manager;
    RecRenderer renderer;
    GuiManager gui;
    TalGui::Elem_Project* root = nullptr;
};

}  // namespace guitest
