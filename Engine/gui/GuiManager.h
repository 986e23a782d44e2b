// The GUI system object: holds the resource manager, renderer, controller and data set, owns the
// top-level elements and the lists of playing sounds and videos, and runs the per-frame passes.
#pragma once

#include <string>

#include "gui/GuiTypes.h"

namespace TalGui {
class Element;
class IController;
class IDataSet;
class IRenderer;
class IResourceManager;
class PlayingResource;
class Rsc_Sound;
class Rsc_Video;
}  // namespace TalGui

class GuiManager {
public:
    static constexpr int kMenuSoundCount = 4;

    GuiManager();
    GuiManager(const GuiManager&) = delete;
    GuiManager& operator=(const GuiManager&) = delete;
    ~GuiManager();

    // Adopting sets the back pointer of the object; the GUI system does not own them.
    void SetResourceManager(TalGui::IResourceManager* manager);
    void SetRenderer(TalGui::IRenderer* renderer);
    void SetController(TalGui::IController* controller);
    void SetDataSet(TalGui::IDataSet* dataSet) { this->dataSet = dataSet; }

    void Draw();
    void TickAnimators(TalGui::Element* first, float dt);
    void UpdateTree(TalGui::Element* first, float dt);
    void ReapSounds();
    void ReapVideos();

    // Loads a sound through the resource manager and starts it once at the volume.
    void PlaySoundFile(const std::string& fileName, float volume);
    // Called by a sound or video that starts playing: appends it to the playing list unless it is
    // there already, taking one reference.
    void AddPlayingSound(TalGui::Rsc_Sound* sound);
    void AddPlayingVideo(TalGui::Rsc_Video* video);

    // Position in the 1280 x 720 screen area: the element's and its ancestors' below the root.
    TalGui::Point AbsolutePosition(const TalGui::Element* element) const;
    void CenterElement(TalGui::Element* element);

    TalGui::IResourceManager* resourceManager = nullptr;
    TalGui::IRenderer* renderer = nullptr;
    TalGui::IController* controller = nullptr;
    TalGui::IDataSet* dataSet = nullptr;
    TalGui::Element* topLevel = nullptr;
    TalGui::PlayingResource* soundsHead = nullptr;
    TalGui::PlayingResource* soundsTail = nullptr;
    TalGui::PlayingResource* videosHead = nullptr;
    TalGui::PlayingResource* videosTail = nullptr;
    float uiVolume = 1.0f;
    std::string menuSounds[kMenuSoundCount];

private:
    static void Reap(TalGui::PlayingResource*& head, TalGui::PlayingResource*& tail);
    static void Append(TalGui::PlayingResource*& head, TalGui::PlayingResource*& tail, TalGui::PlayingResource* r);
    static void ReleaseAll(TalGui::PlayingResource*& head, TalGui::PlayingResource*& tail);
};

// The GUI system of the front end; null while there is no front end.
GuiManager* GetGameGui();
