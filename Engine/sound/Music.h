// The music playlist, streamed on its own thread while a track plays.
#pragma once

class MusicStreamObserver;

class MusicStream {
public:
    void SetObserver(MusicStreamObserver* o) { observer = o; }
    void Stop() { playing = false; }
    void SetVolume(float v) { volume = v; }

    MusicStreamObserver* observer = nullptr;
    bool playing = false;
    float volume = 1.0f;
};

// STAND-IN: the music playlist and its streaming thread; until then there is no music stream.
extern MusicStream* gMusicStream;
