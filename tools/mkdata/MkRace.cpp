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
text 553  | Ungeschickt! | Clumsy! | Maladroit !
text 554  | Sehr ungeschickt! | Very clumsy! | Très maladroit !
text 555  | Rowdy am Steuer! | Road hog! | Chauffard !
text 562  | Plätze gutgemacht | places gained | places gagnées
text 563  | Abkürzung! | Short cut! | Raccourci !
text 564  | Abgekürzt! Strafe | Corner cut: penalty | Virage coupé : pénalité
text 565  | Grob abgekürzt! | Blatant short cut! | Raccourci flagrant !
text 566  | Unfair! | Unfair! | Déloyal !
text 567  | Sehr unfair! | Very unfair! | Très déloyal !
text 568  | Rammen verboten! | No ramming! | Interdit d'emboutir !
text 573  | Führung übernommen! | You took the lead! | Vous avez pris la tête !
text 574  | Überholt! | You were overtaken! | Vous avez été dépassé !
text 592  | Ziel zerstört | Target destroyed | Cible détruite
text 1173 | Gang %i verloren | Gear %i lost | Vitesse %i perdue

table 9 Fahrer
# the drivers of the single races by name, column 0 unused
row 2 | "" | "Lena Vogt" | "Marco Ferri" | "Aiko Tanaka" | "Tom Brennan" | "Sofia Lindqvist" | "Rafael Costa" | "Nadia Petrova" | "Jules Moreau" | "Kai Hoffmann" | "Ines Duarte" | "Oskar Nilsen" | "Mira Kowalska" | "Dean Walsh" | "Yara Haddad" | "Pavel Novak" | "Lucia Romano"
)");

// The demo career: two cases in DemoTown of two missions each, started from the town's start
// locations. Case 1 is open from the start; finishing it releases case 2, finishing case 2 the
// harbour start location. Both demo cars are free from the start (the single race needs the van). Missions 1 and 2 are the town's checkpoint run and
// van stop; the release level of an item is the id of the case whose completion releases it.
MKDATA_DATASET(career, R"(
table 18 Faelle
# column 0 unused | case 1 "Town tour" | case 2 "Harbour run"
row 1 | 0 | 1 | 1
row 2 | "" | "Stadtrundfahrt" | "Hafenlauf"
row 3 | 0 | 1 | 2
row 4 | 0 | 0 | 0
row 14 | 0 | 0 | 1
row 15 | 0 | 1 | 1
row 20 | 0 | 1 | 2
row 24 | "" | "" | "1,2"

table 50 Missionen
# column 0 unused | missions 1 .. 4; row 31 the case, row 32 the order within it
row 2 | "" | "Checkpoint run" | "Stop the van" | "Harbour sprint" | "Dock chase"
row 31 | 0 | 1 | 1 | 2 | 2
row 32 | 0 | 1 | 2 | 1 | 2

table 113 Startorte
# the start locations of DemoTown: market square, station, harbour; case 2 releases the harbour
row 1 | "" | "Marktplatz" | "Bahnhof" | "Hafen"
row 2 | 0 | 1 | 1 | 1
row 3 | 0 | 1 | 2 | 3
row 6 | 0 | 0 | 0 | 0
row 14 | 0 | 0 | 0 | 2
row 27 | 0 | 0 | 1 | 0
row 28 | 0 | 0 | 0 | 0

table 15 Szenerien
row 2 | "" | "DemoTown"

table 13 Strecken
# the demo circuit is released from the start
row 14 | 0 | 0
)");
