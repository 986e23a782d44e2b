// The race rules' demo content: the damage tuning file "damage" with its built-in values, and the
// language texts of the race messages (time bonus, split time, wrecks, lost gears, results), and the
// driver table the single races take their opponents from.
#include "MkData.h"
#include "MkDataSet.h"
#include "race/Damage.h"

namespace {

bool WriteRaceContent(const std::string& dir) {
    return mkdata::WriteText(dir, "damage", FormatDamageTuning(DefaultDamageTuning()));
}

}  // namespace

MKDATA_WRITER(race, WriteRaceContent);

MKDATA_DATASET(race, R"(
table 0 Sprachen
text 81   | Runde(n) | lap(s) | tour(s)
text 125  | Zwischenzeit | Split time | Temps intermédiaire
text 206  | Boost aufgefüllt | Boost refilled | Boost rechargé
text 529  | Zeitbonus | Time bonus | Bonus de temps
text 534  | ausgeschieden | out | éliminé
text 536  | Reifenplatzer! | Tyre burst! | Crevaison !
text 537  | Motorschaden | Engine failure | Moteur détruit
text 538  | Wagen zerstört | Car wrecked | Voiture détruite
text 540  | ist ausgeschieden | is out of the race | est éliminé
text 573  | Führung übernommen! | You took the lead! | Vous avez pris la tête !
text 574  | Überholt! | You were overtaken! | Vous avez été dépassé !
text 592  | Ziel zerstört | Target destroyed | Cible détruite
text 1173 | Gang %i verloren | Gear %i lost | Vitesse %i perdue

table 9 Fahrer
# the drivers of the single races by name, column 0 unused
row 2 | "" | "Lena Vogt" | "Marco Ferri" | "Aiko Tanaka" | "Tom Brennan" | "Sofia Lindqvist" | "Rafael Costa" | "Nadia Petrova" | "Jules Moreau" | "Kai Hoffmann" | "Ines Duarte" | "Oskar Nilsen" | "Mira Kowalska" | "Dean Walsh" | "Yara Haddad" | "Pavel Novak" | "Lucia Romano"
)");
