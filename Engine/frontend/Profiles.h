// Player profiles: the current player's options, statistics, career progress and releases, saved as
// a chunk file in the folder "SavedGame" of the per-machine data folder. A profile named Ab is stored
// as "Mirvalo_4162.sav" (every byte of the name as two upper-case hexadecimal digits); the unnamed
// profile "*UnnamedSavegame*" as "Mirvalo.sav". "Global.opt" beside them keeps the language.
//
// The operations act on the profile block, the profile record, the race data and the career record
// of gFrontEnd; without a front end they do nothing and fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kUnnamedProfile = "*UnnamedSavegame*";
constexpr int kPlayerNameMax = 12;    // default player names are cut to this length
constexpr int kLastNameMax = 64;      // "LastName" read from "Config.ini"

// A profile file found in "SavedGame": the name it shows and the file it came from. Loading and
// deleting from a list use the file, so a file whose name does not encode its profile name
// canonically never stands for another player's profile.
struct ProfileListEntry {
    std::string name;
    std::string path;
    int64_t modified = 0;  // nanoseconds
};

// Host paths of the saved-game folder and of the files in it.
std::string SavedGameFolder();
std::string MakeProfileFileName(const char* name);
std::string GlobalOptionsFileName();

// Names that may become a profile: printable, without "[" or "=" (they end up as "LastName" in
// "Config.ini").
bool IsValidProfileName(const char* name);

void ResetProfile(const char* name);
int32_t CountProfiles();
// Every profile file, newest first; files of equal time keep the folder's order.
void ListProfiles(std::vector<ProfileListEntry>& out);
// Loads the current profile's file; false when it does not exist or is no chunk file.
bool LoadProfile();
bool LoadProfileFile(const std::string& hostPath);
// Writes the current profile (temporary file, checked writes, rename), then "LastName" (also when the
// file could not be written). False when the file could not be written; the old file then stays.
bool SaveProfile();
bool DeleteProfile(const char* name);
bool DeleteProfileFile(const std::string& hostPath);
// A profile of the list becomes the current one: reset under its name, then loaded (LoadProfile when
// the file is the one its name stands for, else from the listed file). False when nothing was read.
bool LoadListedProfile(const ProfileListEntry& entry);
// Deletes a listed profile's file (DeleteProfile by its name, or the listed file).
bool DeleteListedProfile(const ProfileListEntry& entry);
bool WriteGlobalOptions();
// "LastName" of "Config.ini", or fallback when missing.
std::string ReadLastProfileName(const char* fallback);
// The user's login name, else the computer's name, else language text 25, cut to 12 characters and
// cleaned of what a profile name may not hold.
std::string GetDefaultPlayerName();
// The current profile's race choices for the field of a single race; the player is named by the
// profile (an unnamed profile by the default player name).
struct RaceFieldChoices;
RaceFieldChoices ProfileFieldChoices();

// Formats a language text that holds one "%s" with a name: the first "%s" takes the name, "%%" gives
// "%", every other "%" is copied as it stands. Always terminated; cut to size - 1 characters.
void FormatWithName(const char* format, const char* name, char* out, size_t size);
// The same for a text with one whole number ("%d" or "%i"); an empty text shows the number alone.
void FormatWithCount(const char* format, int count, char* out, size_t size);
