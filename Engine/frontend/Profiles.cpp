/*
 * Keeps profiles as chunk files in the saved-game folder and moves them to and from the objects
 * that gFrontEnd points to. The profile name is spelled in hex in the file name, and the listing
 * decodes it from there. Loading only overwrites what the file holds, so a switch to another
 * profile resets first, as LoadListedProfile does. Saving writes the chunks that loading
 * recognises by name, so a change to a record has to be made on both sides. The rest supplies
 * default player names, fills titles from the data set's texts and turns the race options into the
 * choices for a race field.
 */
#include "frontend/Profiles.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"
#include "core/Log.h"
#include "frontend/ChunkFile.h"
#include "race/ProfileData.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/CarList.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "shell/FrontEndInterface.h"

namespace {

constexpr const char* kProfilePrefix = "Mirvalo_";
constexpr const char* kUnnamedFile = "Mirvalo.sav";
constexpr const char* kProfileExtension = ".sav";
constexpr int32_t kDefaultNameText = 25;
constexpr int32_t kDefaultStartCar = 2;
constexpr int32_t kDefaultDifficulty = 2;
constexpr int32_t kCaseRecordValues = 8;

// Where each kind of release lives: a row of a game table, one cell per item.
struct ReleaseList {
    const char* chunk;
    int32_t table;
    int32_t row;
};
// Reading and writing both go through this table, so a new kind of release needs just one row. The
// chunk names are matched against stored files; renaming one would make existing profiles lose
// those releases.
constexpr ReleaseList kReleaseLists[] = {
    {"ReleasedTracks", kTableTracks, 6},
    {"ReleasedCases", kTableCases, 4},
    {"ReleasedCars", kTableCars, 5},
    {"ReleasedLocations", kTableStartLocations, 6},
};

std::string DataFolder() {
    std::string folder = Platform::GetDataFolder();
    // Without a data folder, profiles and settings go to the current folder.
    if (folder.empty()) folder = Platform::GetCurrentFolder();
    return folder;
}

std::string ConfigIniPath() { return DataFolder() + "\\Config.ini"; }

bool HasProfiles() { return gFrontEnd && gFrontEnd->profile && gFrontEnd->profileName; }

bool EndsWithIgnoringCase(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    // The length test has to come first, as the pointer would otherwise start before a string
    // shorter than the tail.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// Accepts upper-case digits only, the form MakeProfileFileName writes.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The profile name a file name stands for; false for files that are no profiles.
bool ProfileNameOfFile(const std::string& file, std::string& name) {
    if (!EndsWithIgnoringCase(file, kProfileExtension)) return false;
    if (strcasecmp(file.c_str(), kUnnamedFile) == 0) {
        name = kUnnamedProfile;
        return true;
    }
    const size_t prefix = std::strlen(kProfilePrefix);
    if (file.size() <= prefix || strncasecmp(file.c_str(), kProfilePrefix, prefix) != 0) return false;
    if (file[prefix] == ' ' || file[prefix] == '\t') return false;
    name.clear();
    for (size_t i = prefix; i + 1 < file.size(); i += 2) {
        const int hi = HexDigit(file[i]), lo = HexDigit(file[i + 1]);
        // Stops at the first pair that is not hex, wherever it is, so "Mirvalo_41zz.sav" also
        // reads as "A". IsProfileFileOf tells such a file from the real one.
        if (hi < 0 || lo < 0) break;
        name.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

int32_t CellCountsAsReleased(const TFC::CF_NDCell& cell) { return cell.IsNull() ? 0 : cell.ToInt(); }

// Each value is stored with its index, so a file with fewer or more entries than this build has
// can still be read.
void WriteIndexed(ChunkFileWriter& w, const char* chunk, const int32_t* values, int count) {
    w.BeginChunk(chunk);
    for (int i = 0; i < count; ++i) {
        w.WriteInt(i);
        w.WriteInt(values[i]);
    }
}

// Reads {index, value} pairs into values[0 .. count - 1]; pairs with another index are dropped.
void ReadIndexed(ChunkFileReader& r, int32_t* values, int count) {
    // Entries the chunk does not mention keep the value they had before the load.
    while (r.HasData()) {
        bool ok1 = false, ok2 = false;
        const int32_t index = r.ReadInt(&ok1);
        const int32_t value = r.ReadInt(&ok2);
        if (ok1 && ok2 && index >= 0 && index < count) values[index] = value;
    }
}

// A car the player may drive: one the car list offers (present, with a class: never a drone) and, with
// a case's car list, one the case allows.
bool DrivableCar(TFC::CF_NDDataSet* data, int32_t car, const IdList* allowed) {
    // Ids start at 1, so the -1 that marks no chosen car ends here before a car list is built.
    if (!data || car < 1) return false;
    CarList list;
    list.Build(data, allowed, -1, false);
    for (const CarEntry& e : list.entries)
        if (e.id == car) return e.available != 0;
    return false;
}

// The chunk starts with four numbers, the case count, the level, the flag and the start car,
// followed by eight per case: the id and seven values.
void ReadCaseProgress(ChunkFileReader& r, MissionsCasesData* career, RaceData* race) {
    bool ok = false;
    const int32_t count = r.ReadInt(&ok);
    if (!ok) return;
    const int32_t level = r.ReadInt(&ok);
    if (ok && career) career->progressLevel = level;
    const int32_t firstEntry = r.ReadInt(&ok);
    if (ok && career) career->progressFlag = firstEntry != 0 ? 1 : 0;
    int32_t startCar = r.ReadInt(&ok);
    if (ok) {
        // A start car that cannot be driven is replaced by car 2. Without career data nothing can
        // be checked, so the race gets car 2 as well.
        if (!DrivableCar(career ? career->dataSet : nullptr, startCar, nullptr)) startCar = kDefaultStartCar;
        if (career) career->StartCarIndex = startCar;
        if (race) race->playerCarRow = startCar;
    }
    // The count comes from the file, so the end of the chunk also ends the loop when the count is
    // too high.
    for (int32_t n = 0; n < count && r.HasData(); ++n) {
        const int32_t id = r.ReadInt(&ok);
        if (!ok) return;
        int32_t v[kCaseRecordValues - 1] = {};
        // All seven values are read before the case is looked up, so that a case the game does not
        // know is skipped as a whole and the next record starts at its id.
        for (int32_t& x : v) x = r.ReadInt(nullptr);
        if (!career) continue;
        const int32_t index = career->FindCaseIndex(id);
        if (index < 0 || index >= static_cast<int32_t>(career->cases.size())) continue;
        CaseRecord& c = career->cases[static_cast<size_t>(index)];
        // The id is compared once more, so that values never land in another case's record.
        if (c.id != id) continue;
        c.present = v[0];
        c.result = v[1];
        c.carFixed = v[2] != 0 ? 1 : 0;
        c.locked = v[3];
        // Difficulties below 1 become 2.
        c.difficulty = v[4] < 1 ? kDefaultDifficulty : v[4];
        c.secondFlag = v[5] != 0 ? 1 : 0;
        // The last value is always written as 0: the running attempt has a chunk of its own.
    }
}

// The running attempts: {case id, missions won, the car the case drives (-1 none)} per case. A
// player who closes the game between two missions of a case carries on from the missions won, in
// the case's car.
void ReadCaseAttempts(ChunkFileReader& r, MissionsCasesData* career, TFC::CF_NDDataSet* data) {
    while (r.HasData()) {
        bool ok1 = false, ok2 = false, ok3 = false;
        const int32_t id = r.ReadInt(&ok1);
        const int32_t won = r.ReadInt(&ok2);
        const int32_t car = r.ReadInt(&ok3);
        // Tested after all three reads, so a skipped attempt still leaves the reader at the start
        // of the next one.
        if (!ok1 || !ok2 || !ok3 || !career) continue;
        const int32_t index = career->FindCaseIndex(id);
        if (index < 0 || index >= static_cast<int32_t>(career->cases.size())) continue;
        CaseRecord& c = career->cases[static_cast<size_t>(index)];
        // Only a started and unfinished case counts: with 5 missions, 1 to 4 are taken, while 0
        // and 5 are dropped.
        if (c.id != id || won <= 0 || won >= c.missionCount) continue;
        c.currentMission = won;
        // A car the case does not allow is forgotten, but the missions won stay.
        c.chosenCar = DrivableCar(data, car, &c.allowedCars) ? car : -1;
    }
}

void WriteCaseAttempts(ChunkFileWriter& w, const MissionsCasesData* career) {
    w.BeginChunk("CaseAttempts");
    if (!career) return;
    for (const CaseRecord& c : career->cases) {
        // Cases without a running attempt take no space; ReadCaseAttempts would drop a 0 anyway.
        if (c.currentMission <= 0) continue;
        w.WriteInt(c.id);
        w.WriteInt(c.currentMission);
        w.WriteInt(c.chosenCar);
    }
}

// Only sets cells and never clears any, so releases already in the data set stay as they are.
void ReadReleases(ChunkFileReader& r, TFC::CF_NDDataSet* data, const ReleaseList& list) {
    if (!data) return;
    TFC::CF_NDRow& row = data->GetTable(list.table).GetRow(list.row);
    while (r.HasData()) {
        bool ok = false;
        const int32_t item = r.ReadInt(&ok);
        if (!ok) return;
        // Items start at cell 1. A null row or an item beyond the last column is skipped, and the
        // rest of the chunk is still read.
        if (row.IsNull() || item < 1 || item >= row.CellCount()) continue;
        row.cells[static_cast<size_t>(item)].SetInt(1);
    }
}

void WriteReleases(ChunkFileWriter& w, TFC::CF_NDDataSet* data, const ReleaseList& list) {
    w.BeginChunk(list.chunk);
    if (!data) return;
    const TFC::CF_NDRow& row = data->GetTable(list.table).GetRow(list.row);
    // Every item column, the last one too: a release of the last item must survive a save.
    for (int32_t item = 1; item < row.CellCount(); ++item)
        if (CellCountsAsReleased(row.cells[static_cast<size_t>(item)]) != 0) w.WriteInt(item);
}

// Drops what IsValidProfileName refuses, and "]" as well, instead of rejecting the name: "a[b]=c"
// becomes "abc". Bytes from 0x80 up are kept, and the length is limited in bytes.
std::string CleanName(const std::string& raw) {
    std::string out;
    for (char c : raw) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '[' || c == ']' || c == '=') continue;
        out.push_back(c);
        if (static_cast<int>(out.size()) >= kPlayerNameMax) break;
    }
    return out;
}

}  // namespace

std::string SavedGameFolder() { return DataFolder() + "/SavedGame"; }

// "Anna" becomes "Mirvalo_416E6E61.sav", while the unnamed profile and a null name both give
// "Mirvalo.sav". In hex no character of a name can act as part of the path: "/" turns into 2F.
// Names that differ only in case get different files.
std::string MakeProfileFileName(const char* name) {
    std::string file = SavedGameFolder() + "/Mirvalo";
    if (name && std::strcmp(name, kUnnamedProfile) == 0) return file + kProfileExtension;
    if (name) {
        file += '_';
        static const char kHex[] = "0123456789ABCDEF";
        for (const char* p = name; *p; ++p) {
            const unsigned char b = static_cast<unsigned char>(*p);
            file += kHex[b >> 4];
            file += kHex[b & 15];
        }
    }
    return file + kProfileExtension;
}

std::string GlobalOptionsFileName() { return SavedGameFolder() + "/Global.opt"; }

// Control characters would break a line of the ini file, and "[" and "=" are its own syntax. An
// empty name passes, so callers that need one have to test for that themselves, as OnEditDone
// does.
bool IsValidProfileName(const char* name) {
    if (!name) return false;
    for (const char* p = name; *p; ++p) {
        const unsigned char u = static_cast<unsigned char>(*p);
        if (u < 0x20 || u == 0x7F || *p == '[' || *p == '=') return false;
    }
    return true;
}

// Gives the profile, the race data and the career their starting values under the given name.
// Nothing on disk changes.
void ResetProfile(const char* name) {
    if (!HasProfiles()) return;
    FE_Interface& fe = *gFrontEnd;
    fe.profile->Reset();
    fe.profileName->text = name ? name : "";
    if (fe.raceData) fe.raceData->Reset();
    if (fe.missionsCasesData) {
        MissionsCasesData& career = *fe.missionsCasesData;
        career.Reset();
        // A start car set in gFrontEndValue goes before the first released one. The career is
        // reset first, as the choice would be lost otherwise.
        career.StartCarIndex = gFrontEndValue >= 1 ? gFrontEndValue : career.FirstReleasedCar();
        // Comes after the race data's own reset for the same reason, and keeps both objects on the
        // same car.
        if (fe.raceData) fe.raceData->playerCarRow = career.StartCarIndex;
    }
    fe.mapViewMode = 0;
    fe.frozenByDialog = 0;
    fe.liveSpeakerSounds = 0;
    fe.musicDuckLevel = 1.0f;
}

void ListProfiles(std::vector<ProfileListEntry>& out) {
    out.clear();
    const std::string folder = SavedGameFolder();
    DIR* dir = ::opendir(folder.c_str());
    // A folder that does not exist yet simply gives an empty list.
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        ProfileListEntry entry;
        if (!ProfileNameOfFile(e->d_name, entry.name)) continue;
        entry.path = folder + "/" + e->d_name;
        struct stat st {};
        // Leaves out folders and other special files whose names look like a profile, and files
        // that vanished since the folder was read.
        if (::stat(entry.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Nanoseconds since the epoch, widened to 64 bits before multiplying, so two saves within
        // the same second still sort correctly.
        entry.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        out.push_back(std::move(entry));
    }
    ::closedir(dir);
    // Newest first; entries with equal times keep the order the folder gave.
    std::stable_sort(out.begin(), out.end(),
                     [](const ProfileListEntry& a, const ProfileListEntry& b) { return a.modified > b.modified; });
}

// Reads the whole folder on each call, so it is better not called every frame.
int32_t CountProfiles() {
    std::vector<ProfileListEntry> list;
    ListProfiles(list);
    return static_cast<int32_t>(list.size());
}

bool LoadProfile() {
    if (!HasProfiles()) return false;
    return LoadProfileFile(MakeProfileFileName(gFrontEnd->profileName->text.c_str()));
}

// Returns false only before anything has changed. Once the file is open the result is true,
// whatever the chunks contain, and values missing from the file keep what they had.
bool LoadProfileFile(const std::string& hostPath) {
    if (!HasProfiles()) return false;
    ChunkFileReader r;
    if (!r.Open(hostPath)) return false;
    FE_Interface& fe = *gFrontEnd;
    ProfileData& p = *fe.profile;
    // Chunks are matched by name and not by position, ignoring case; a name that fits none of them
    // is passed over.
    while (const char* chunk = r.NextChunk()) {
        if (strcasecmp(chunk, "PreviewData") == 0) {
            while (r.HasData()) {
                bool ok1 = false, ok2 = false;
                const int32_t index = r.ReadInt(&ok1);
                const int64_t value = r.ReadInt64(&ok2);
                if (ok1 && ok2 && index >= 0 && index < kProfilePreviewCount) p.preview[index] = value;
            }
        } else if (strcasecmp(chunk, "GameOptions") == 0) {
            ReadIndexed(r, p.gameOptions, kProfileGameOptions);
        } else if (strcasecmp(chunk, "RaceOptions") == 0) {
            ReadIndexed(r, p.raceOptions, kProfileRaceOptions);
        } else if (strcasecmp(chunk, "PlayerStats") == 0) {
            ReadIndexed(r, p.playerStats, kProfileStatCount);
        } else if (strcasecmp(chunk, "PlayerStats64") == 0) {
            while (r.HasData()) {
                bool ok1 = false, ok2 = false;
                const int32_t index = r.ReadInt(&ok1);
                const int64_t value = r.ReadInt64(&ok2);
                if (ok1 && ok2 && index == 0) p.scoreTotal = value;
            }
        } else if (strcasecmp(chunk, "PlayerStatsFloat") == 0) {
            while (r.HasData()) {
                bool ok1 = false, ok2 = false;
                const int32_t index = r.ReadInt(&ok1);
                const float value = r.ReadFloat(&ok2);
                if (ok1 && ok2 && index >= 0 && index < kProfileFloatStatCount) p.floatStats[index] = value;
            }
        } else if (strcasecmp(chunk, "Collectables") == 0) {
            int32_t values[kProfileCollectables];
            // Read into a copy so that each flag can be brought to 0 or 1 in one place; a stored 5
            // becomes 1, and indices missing from the file keep their state.
            std::copy(p.collectables, p.collectables + kProfileCollectables, values);
            ReadIndexed(r, values, kProfileCollectables);
            for (int i = 0; i < kProfileCollectables; ++i) p.collectables[i] = values[i] != 0 ? 1 : 0;
        } else if (strcasecmp(chunk, "SplitSels") == 0) {
            // The index is taken modulo the four selections (5 lands in 1), as stored profiles expect.
            static_assert(kProfileSplitPlayers == 4);
            while (r.HasData()) {
                bool ok1 = false, ok2 = false;
                const int32_t index = r.ReadInt(&ok1);
                const int32_t value = r.ReadInt(&ok2);
                // The mask brings negative indices into range too: -1 & 3 is 3. It works as a
                // modulo only for a power of two, which the assertion above guards.
                if (ok1 && ok2) p.splitSelections[index & (kProfileSplitPlayers - 1)] = value;
            }
        } else if (strcasecmp(chunk, "CaseProgress") == 0) {
            ReadCaseProgress(r, fe.missionsCasesData, fe.raceData);
        } else if (strcasecmp(chunk, "CaseAttempts") == 0) {
            ReadCaseAttempts(r, fe.missionsCasesData, fe.dataSet);
        } else if (strcasecmp(chunk, "CarPaint") == 0) {
            // The car file of a direct start chose the paint for this run.
            bool ok = false;
            const int32_t row = r.ReadInt(&ok);
            if (ok && !gCarChoiceFlags[1]) ChoosePaintRow(row);
        } else {
            for (const ReleaseList& list : kReleaseLists)
                if (strcasecmp(chunk, list.chunk) == 0) ReadReleases(r, fe.dataSet, list);
        }
    }
    // Runs when every chunk is in, because ReadIndexed checks the indices but stores the values as
    // they come.
    p.CheckOptions();
    p.CheckStatistics();
    return true;
}

bool SaveProfile() {
    if (!HasProfiles()) return false;
    FE_Interface& fe = *gFrontEnd;
    // The result of the mkdir below is not looked at: the folder usually exists, and if it cannot
    // be used, Create fails.
    const std::string folder = SavedGameFolder();
    ::mkdir(folder.c_str(), 0700);
    const std::string& name = fe.profileName->text;
    // "LastName" names the profile the direct start loads, whether or not its file could be written.
    const auto rememberName = [&name] {
        if (IsValidProfileName(name.c_str()))
            Platform::ProfileWriteString("SaveGame", "LastName", name.c_str(), ConfigIniPath().c_str());
    };
    ChunkFileWriter w;
    if (!w.Create(MakeProfileFileName(name.c_str()))) {
        LogError("frontend", "%s: the profile cannot be written", MakeProfileFileName(name.c_str()).c_str());
        rememberName();
        return false;
    }

    ProfileData& p = *fe.profile;
    // Brought up to date just before writing, so the stored preview matches the career saved with
    // it.
    if (fe.missionsCasesData) p.preview[0] = fe.missionsCasesData->GetCompletionPercent();
    w.BeginChunk("PreviewData");
    for (int i = 0; i < kProfilePreviewCount; ++i) {
        w.WriteInt(i);
        w.WriteInt64(p.preview[i]);
    }
    WriteIndexed(w, "GameOptions", p.gameOptions, kProfileGameOptions);
    WriteIndexed(w, "RaceOptions", p.raceOptions, kProfileRaceOptions);
    WriteIndexed(w, "PlayerStats", p.playerStats, kProfileStatCount);
    w.BeginChunk("PlayerStats64");
    w.WriteInt(0);
    w.WriteInt64(p.scoreTotal);
    w.BeginChunk("PlayerStatsFloat");
    for (int i = 0; i < kProfileFloatStatCount; ++i) {
        w.WriteInt(i);
        w.WriteFloat(p.floatStats[i]);
    }
    WriteIndexed(w, "Collectables", p.collectables, kProfileCollectables);
    WriteIndexed(w, "SplitSels", p.splitSelections, kProfileSplitPlayers);

    w.BeginChunk("CaseProgress");
    if (const MissionsCasesData* career = fe.missionsCasesData) {
        w.WriteInt(static_cast<int32_t>(career->cases.size()));
        w.WriteInt(career->progressLevel);
        w.WriteInt(career->progressFlag != 0 ? 1 : 0);
        w.WriteInt(career->StartCarIndex);
        for (const CaseRecord& c : career->cases) {
            // Same order as ReadCaseProgress reads. The closing 0 fills the eighth place and has
            // to stay, since the reader steps through records of eight.
            const int32_t values[kCaseRecordValues] = {
                c.id, c.present, c.result, c.carFixed != 0 ? 1 : 0, c.locked, c.difficulty, c.secondFlag != 0 ? 1 : 0,
                0};
            for (int32_t v : values) w.WriteInt(v);
        }
    } else {
        // The four header numbers are written even without a career, with a case count of 0, so
        // the reader finds the chunk in its usual shape.
        for (int i = 0; i < 4; ++i) w.WriteInt(0);
    }
    w.BeginChunk("CarPaint");
    w.WriteInt(static_cast<int32_t>(gCarChoice[1]));
    WriteCaseAttempts(w, fe.missionsCasesData);
    for (const ReleaseList& list : kReleaseLists) WriteReleases(w, fe.dataSet, list);

    // The single writes are not checked, so the result of Close decides whether the save counts.
    const bool written = w.Close();
    if (!written) LogError("frontend", "%s: the profile was not saved", MakeProfileFileName(name.c_str()).c_str());
    rememberName();
    return written;
}

bool DeleteProfile(const char* name) { return DeleteProfileFile(MakeProfileFileName(name)); }

// Also false when the file was not there.
bool DeleteProfileFile(const std::string& hostPath) { return ::unlink(hostPath.c_str()) == 0; }

namespace {
// The listed file is the one the entry's name stands for; a file whose name does not encode its
// profile name that way is reached by its own path, so that it never stands for another profile.
bool IsProfileFileOf(const ProfileListEntry& entry) { return MakeProfileFileName(entry.name.c_str()) == entry.path; }
}  // namespace

bool LoadListedProfile(const ProfileListEntry& entry) {
    // Needed first, since the load leaves everything the file lacks untouched and the previous
    // profile would show through. If the load then fails, a fresh profile under the entry's name
    // remains.
    ResetProfile(entry.name.c_str());
    // LoadProfile builds the path from the current profile name, which the reset has just set to
    // the entry's.
    return IsProfileFileOf(entry) ? LoadProfile() : LoadProfileFile(entry.path);
}

bool DeleteListedProfile(const ProfileListEntry& entry) {
    // The same choice as for loading, so a file with an irregular name is deleted itself and not
    // the profile whose name it happens to decode to.
    return IsProfileFileOf(entry) ? DeleteProfile(entry.name.c_str()) : DeleteProfileFile(entry.path);
}

bool WriteGlobalOptions() {
    ::mkdir(SavedGameFolder().c_str(), 0700);
    ChunkFileWriter w;
    if (!w.Create(GlobalOptionsFileName())) return false;
    // One index and value pair, index 0 with the language; without a front end it is English.
    w.BeginChunk("DataInt");
    w.WriteInt(0);
    w.WriteInt(gFrontEnd ? gFrontEnd->language : kLanguageEnglish);
    return w.Close();
}

std::string ReadLastProfileName(const char* fallback) {
    char text[kLastNameMax + 1] = {};
    Platform::ProfileGetString("SaveGame", "LastName", fallback ? fallback : "", text, sizeof text,
                               ConfigIniPath().c_str());
    return text;
}

// Tries the login name, the host name and the data set's text in turn, going on when nothing is
// left after cleaning. The result can still be empty if all three fail.
std::string GetDefaultPlayerName() {
    std::string name;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) name = CleanName(pw->pw_name);
    if (name.empty()) {
        char host[256] = {};
        // One byte less than the zeroed buffer, because gethostname need not terminate a name it
        // cuts short.
        if (::gethostname(host, sizeof host - 1) == 0) name = CleanName(host);
    }
    if (name.empty() && gFrontEnd && gFrontEnd->dataSet) name = CleanName(gFrontEnd->dataSet->GetText(kDefaultNameText));
    return name;
}

namespace {

// The data set's texts are outside input: a text used as a format fills its first conversion of one of
// the given kinds with the value and copies everything else as it stands ("%%" as "%"), so that no
// other conversion can read or write through an argument that is not there.
void FormatOneValue(const char* format, const char* kinds, const char* value, char* out, size_t size) {
    if (!out || size == 0) return;
    size_t n = 0;
    bool used = false;
    auto put = [&](char c) {
        // Keeps the last byte for the terminator: a size of 4 holds three characters, and the rest
        // is dropped.
        if (n + 1 < size) out[n++] = c;
    };
    for (const char* p = format ? format : ""; *p; ++p) {
        // With kind "s" and the value "Anna", "%s: 100%% %s %d" gives "Anna: 100% %s %d", as only
        // the first match is filled. In the next branch p[1] is tested before strchr, which would
        // also find the terminating zero of kinds.
        if (p[0] == '%' && p[1] == '%') {
            put('%');
            ++p;
        } else if (p[0] == '%' && p[1] && std::strchr(kinds, p[1]) && !used) {
            for (const char* q = value ? value : ""; *q; ++q) put(*q);
            used = true;
            ++p;
        } else {
            put(*p);
        }
    }
    out[n] = 0;
}

}  // namespace

void FormatWithName(const char* format, const char* name, char* out, size_t size) {
    FormatOneValue(format, "s", name, out, size);
}

void FormatWithCount(const char* format, int count, char* out, size_t size) {
    char number[16];
    // The number is printed with a fixed format of its own, so the data set's text never reaches
    // snprintf; 16 bytes hold any 32-bit value with its sign.
    std::snprintf(number, sizeof number, "%d", count);
    // A missing or empty text still shows the bare number.
    FormatOneValue(format && *format ? format : "%d", "di", number, out, size);
}

RaceFieldChoices ProfileFieldChoices() {
    // Race options of the profile: traffic level, laps, opponents, mixed cars, difficulty, racing line.
    // Option 0 is the split-screen options' nitro switch (the single-race field ignores it).
    constexpr int kNitro = 0, kTraffic = 2, kLaps = 4, kOpponents = 5, kMixedCars = 6, kDifficulty = 7,
                  kRacingLine = 15;
    RaceFieldChoices c;
    // Without a profile the choices keep the defaults of RaceFieldChoices, and only the name is
    // filled in.
    if (gFrontEnd && gFrontEnd->profile) {
        int32_t* o = gFrontEnd->profile->raceOptions;
        c.trafficLevel = o[kTraffic];
        // A race has at least one lap, even if the option holds 0.
        c.laps = std::max(o[kLaps], 1);
        c.opponents = o[kOpponents];
        c.mixedCars = o[kMixedCars] != 0 ? 1 : 0;
        c.difficulty = o[kDifficulty];
        c.profileFlag = o[kRacingLine] != 0 ? 1 : 0;
        c.boostOption = o[kNitro] != 0 ? 1 : 0;
        // Points into the profile itself, unlike the copied boostOption beside it, so it is valid
        // only as long as the profile object is.
        c.profileBoostOption = &gFrontEnd->profile->raceOptions[kNitro];
    }
    // The player drives as the language's word for the player, as the split-screen views name their
    // drivers; without the text the profile's name stands in.
    const char* word = gFrontEnd && gFrontEnd->dataSet ? gFrontEnd->dataSet->GetText(kDefaultNameText) : nullptr;
    const std::string* name = gFrontEnd && gFrontEnd->profileName ? &gFrontEnd->profileName->text : nullptr;
    // The unnamed profile's name is only a marker and, like an empty one, is passed over for
    // GetDefaultPlayerName.
    if (word && *word) c.playerName = word;
    else c.playerName = name && !name->empty() && *name != kUnnamedProfile ? *name : GetDefaultPlayerName();
    return c;
}
