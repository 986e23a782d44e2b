// The current player's profile block and the record of the profile's name. The front-end interface
// object owns one of each; the options here drive the game's volumes and switches.
#pragma once

#include <cstdint>
#include <string>

constexpr int kProfilePreviewCount = 4;
constexpr int kProfileRaceOptions = 16;
constexpr int kProfileGameOptions = 16;
constexpr int kProfileStatCount = 9;
constexpr int kProfileFloatStatCount = 3;
constexpr int kProfileSplitPlayers = 4;
constexpr int kProfileCollectables = 12;

// Game options read by the shell.
enum GameOption : int32_t {
    kGameOptEffectVolume = 10,
    kGameOptMusicVolume = 11,
    kGameOptAmbientVolume = 12,
    kGameOptMasterVolume = 13,
};

// Statistic 8: career missions continued straight after a race.
constexpr int kStatMissionsContinued = 8;
// Statistic 1: the level scripts' red-herring flag (PlayerStats), 0 or 1; saved with the others.
constexpr int kStatRedHerringFlag = 1;
// The driving statistics: opponents wrecked after a contact with the player, jumps of more than a
// second in the air; the distances (metres) in total and in car parks. Statistic 0 counts the loose
// objects the player kicks.
constexpr int kStatKickedObjects = 0;
constexpr int kStatOpponentsWrecked = 2;
constexpr int kStatJumps = 7;
constexpr int kStatRampsJumped = 3;
// Statistic 6: the resets the player asked for with the reset key.
constexpr int kStatResetsAsked = 6;
constexpr int kFloatStatOptionDistance = 2;  // driven while game option 0 is on
constexpr int kFloatStatDistance = 0;
constexpr int kFloatStatCarParkDistance = 1;

struct SplitPlayerRecord {
    int32_t a, b, c, d;
};

struct ProfileData {
    int64_t preview[kProfilePreviewCount];
    int32_t raceOptions[kProfileRaceOptions];
    int32_t gameOptions[kProfileGameOptions];
    int32_t playerStats[kProfileStatCount];
    int64_t scoreTotal;
    float floatStats[kProfileFloatStatCount];
    SplitPlayerRecord splitPlayers[kProfileSplitPlayers];
    int32_t collectables[kProfileCollectables];
    int32_t splitSelections[kProfileSplitPlayers];

    ProfileData() { Reset(); }
    void Reset();
    // Options outside the values their menus offer (an older or damaged profile) take their defaults.
    void CheckOptions();
    // Distances that are no finite number or below zero (a damaged profile) start again from 0.
    void CheckStatistics();

    // The statistics only grow, and they stop at their largest value: a profile saved at its limits,
    // or a very long career, never wraps one round to a negative count.
    void AddToStat(int index, int64_t amount);
    void AddToScoreTotal(int64_t amount);
    void AddToDistance(int index, float metres);
};

// The profile record of the front end: the controller chosen on the title screen (-1 none), the
// current profile's name ("*UnnamedSavegame*" or a player name), and two fields only the title
// screen resets.
struct ProfileName {
    int32_t playerController = 0;
    std::string text;
    uint8_t flag = 1;
    int32_t number = 0;
};
