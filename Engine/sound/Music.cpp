#include "sound/Music.h"

MusicStream* gMusicStream = nullptr;
