// The race rules' demo content: the damage tuning file "damage" with its built-in values, and the
// language texts of the race messages (time bonus, split time, wrecks, lost gears, results; the unit of
// the laps a lapped car is behind is the menus' text 81), and the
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
text 562  | " Plätze gutgemacht" | " places gained" | " places gagnées"
text 563  | Abkürzung! | Short cut! | Raccourci !
text 564  | Abgekürzt! Strafe | Corner cut: penalty | Virage coupé : pénalité
text 565  | Grob abgekürzt! | Blatant short cut! | Raccourci flagrant !
text 566  | Unfair! | Unfair! | Déloyal !
text 567  | Sehr unfair! | Very unfair! | Très déloyal !
text 568  | Rammen verboten! | No ramming! | Interdit d'emboutir !
text 573  | Führung übernommen! | You took the lead! | Vous avez pris la tête !
text 582  | Hier anhalten! | Stop here! | Arrêtez-vous ici !
text 580  | Halte durch! | Hold out! | Tenez bon !
text 581  | Hol ihn ein! | Catch up! | Rattrapez-le !
text 583  | Zeit abgelaufen! | Time's up! | Temps écoulé !
text 584  | Dranbleiben! | Keep in contact! | Gardez le contact !
text 585  | Zurücksetzen | Resetting | Réinitialisation
text 589  | Zu nah dran! | Too close! | Trop près !
text 590  | Zu weit weg! | Too far away! | Trop loin !
text 595  | Abhängen! | Shake him off! | Semez-le !
text 574  | Überholt! | You were overtaken! | Vous avez été dépassé !
text 592  | Ziel zerstört | Target destroyed | Cible détruite
text 1173 | Gang %i verloren | Gear %i lost | Vitesse %i perdue

table 9 Fahrer
# the drivers of the single races by name, column 0 unused
row 2 | "" | "Lena Vogt" | "Marco Ferri" | "Aiko Tanaka" | "Tom Brennan" | "Sofia Lindqvist" | "Rafael Costa" | "Nadia Petrova" | "Jules Moreau" | "Kai Hoffmann" | "Ines Duarte" | "Oskar Nilsen" | "Mira Kowalska" | "Dean Walsh" | "Yara Haddad" | "Pavel Novak" | "Lucia Romano"
)");

// The demo career in DemoTown. Case 1 is the open town: the player picks a start location and a car
// and patrols. Cases 2 and 3 come from the case list, two missions each (the town's checkpoint run
// and van chase, then both harder). The release level of an item is the id of the case whose
// completion releases it: case 2 releases case 3, the van (the saloon is there from the start) and
// the station; case 3 releases the harbour and the town sprint. Missions: row 2 name, 3 track, 5 opponents, 6 goal slot, 7 its limit,
// 8 the race mode (6 a free drive, else a mission race), 31 the case, 32 the order within it.
MKDATA_DATASET(career, R"(
table 0 Sprachen
text 74   | Missionen | Missions | Missions
text 260  | Fallakten | Case files | Dossiers
text 261  | Streife in der Stadt | Patrol the town | Patrouille en ville
text 366  | Zurück | Back | Retour
text 410  | Sonderfall | Special case | Affaire spéciale
text 633  | Neue Strecken | New tracks | Nouveaux circuits
text 635  | Neue Autos | New cars | Nouvelles voitures
text 637  | Neue Fälle | New cases | Nouvelles affaires
text 739  | Erledigt | Completed | Terminé
text 740  | Bestes Ergebnis | Best result | Meilleur résultat
text 741  | Dieser Fall läuft schon. Neu anfangen oder weitermachen? | This case is under way. Start again or carry on? | Cette affaire est en cours. Recommencer ou continuer ?
text 744  | Startort wählen | Choose a start location | Choisir un point de départ
text 745  | Neue Startorte | New start locations | Nouveaux points de départ
text 753  | Fall gelöst! | Case solved! | Affaire résolue !
text 1029 | Der Sonderfall läuft schon. Neu anfangen oder weitermachen? | The special case is under way. Start again or carry on? | L'affaire spéciale est en cours. Recommencer ou continuer ?
text 1180 | Streife in DemoTown | DemoTown patrol | Patrouille à DemoTown
text 1181 | Stadtrundfahrt | Town tour | Tour de ville
text 1182 | Hafenlauf | Harbour run | Course au port
text 1183 | Kontrollpunkte | Checkpoint run | Course aux points de contrôle
text 1184 | Den Lieferwagen stoppen | Stop the van | Arrêter la camionnette
text 1185 | Hafensprint | Harbour sprint | Sprint au port
text 1186 | Jagd an den Docks | Dock chase | Poursuite aux docks
text 1187 | Freie Streife | Free patrol | Patrouille libre
text 1188 | Marktplatz | Market square | Place du marché
text 1189 | Bahnhof | Station | Gare
text 1190 | Hafen | Harbour | Port
text 1191 | Brunnen | Fountain | Fontaine

table 18 Faelle
# column 0 unused | case 1 the open town | case 2 "Town tour" | case 3 "Harbour run"
row 1 | 0 | 1 | 1 | 1
row 3 | 0 | 1 | 2 | 3
row 4 | 0 | 0 | 0 | 0
row 7 | "" | "[1180]" | "[1181]" | "[1182]"
row 14 | 0 | 0 | 0 | 2
row 15 | 0 | 1 | 1 | 1
row 20 | 0 | 1 | 1 | 3
row 24 | "" | "" | "" | "1,2"
row 25 | 0 | 1 | 0 | 1

table 50 Missionen
# column 0 unused | missions 1 .. 5; goal slot 22 is the waypoint route, 16 the stop
row 2 | "" | "[1183]" | "[1184]" | "[1185]" | "[1186]" | "[1187]"
row 3 | 0 | 1 | 1 | 1 | 1 | 1
row 5 | 0 | 0 | 1 | 0 | 1 | 0
row 6 | 0 | 22 | 16 | 22 | 16 | 0
row 7 | 0 | 1 | 1 | 1 | 1 | 0
row 8 | 0 | 0 | 0 | 0 | 0 | 6
row 31 | 0 | 2 | 2 | 3 | 3 | 1
row 32 | 0 | 1 | 2 | 1 | 2 | 1

table 113 Startorte
# the start locations of DemoTown: market square, station, harbour, each on its own waypoint route of
# the town (row 3, from 1); row 29 the cars allowed there. The fountain is no start but collectable 1
# (row 28), found by stopping at it in a career drive.
row 1 | 0 | 1 | 1 | 1 | 1
row 2 | 0 | 1 | 1 | 1 | 1
row 3 | 0 | 3 | 4 | 5 | 6
row 4 | "" | "[1188]" | "[1189]" | "[1190]" | "[1191]"
row 6 | 0 | 0 | 0 | 0 | 0
row 14 | 0 | 0 | 2 | 3 | 0
row 27 | 0 | 0 | 1 | 0 | 0
row 28 | 0 | 0 | 0 | 0 | 1
row 29 | "" | "" | "" | "2" | ""

table 15 Szenerien
row 2 | "" | "DemoTown"

table 13 Strecken
# the demo circuit is released from the start, the sprint by the harbour run (case 3)
row 14 | 0 | 0 | 3
)");

// The race school of the career (case 4): one mission for each race mode beyond the lap race and the
// mission race. Missions 6 and 7 drive the town's checkpoint route against the clock (6) and on
// bonus time (7); 8 and 9 are lap races through checkpoint gates, on bonus time (8) and with split
// times (9, won inside a time the split times help to keep, which a driver can keep whatever the field
// does); 10 is the relay, 11 the target run. Tracks 3 to 5 are the circuit again, hidden from the
// single races. Mission goals: 3 the time, 0 the place, 12 the target reached (its limit is
// the target run's minimum speed). Mission 12 is the practice, a case of its own (5) because it
// cannot be won: laps of the circuit without a countdown and without an end, the racing line's
// arrows on the road ahead (race mode 2).
MKDATA_DATASET(race_modes, R"(
table 0 Sprachen
text 1300 | Rennschule | Race school | École de course
text 1301 | Gegen die Uhr | Against the clock | Contre la montre
text 1302 | Zeitbonus-Fahrt | Time bonus run | Course aux bonus
text 1303 | Torlauf | Gate race | Course aux portes
text 1304 | Zwischenzeiten | Split times | Temps intermédiaires
text 1305 | Staffel | Relay | Relais
text 1306 | Zielfahrt | Target run | Course à la cible
text 1307 | Torkurs | Gate circuit | Circuit des portes
text 1308 | Staffelkurs | Relay circuit | Circuit du relais
text 1309 | Zielkurs | Target circuit | Circuit de la cible
text 1310 | Training | Practice | Entraînement

table 13 Strecken
cell 1 3 | 1
cell 1 4 | 1
cell 1 5 | 1
cell 2 3 | 1
cell 2 4 | 1
cell 2 5 | 1
cell 4 3 | "[1307]"
cell 4 4 | "[1308]"
cell 4 5 | "[1309]"
cell 6 3 | 0
cell 6 4 | 0
cell 6 5 | 0
cell 9 3 | 2400
cell 9 4 | 2400
cell 9 5 | 2400
cell 12 3 | 1
cell 12 4 | 1
cell 12 5 | 1
cell 14 3 | 0
cell 14 4 | 0
cell 14 5 | 0

table 18 Faelle
cell 1 4 | 1
cell 3 4 | 4
cell 4 4 | 0
cell 7 4 | "[1300]"
cell 14 4 | 0
cell 15 4 | 1
cell 20 4 | 1
cell 25 4 | 0
cell 1 5 | 1
cell 3 5 | 5
cell 4 5 | 0
cell 7 5 | "[1310]"
cell 14 5 | 0
cell 15 5 | 1
cell 20 5 | 1
cell 25 5 | 0

table 50 Missionen
cell 2 6 | "[1301]"
cell 2 7 | "[1302]"
cell 2 8 | "[1303]"
cell 2 9 | "[1304]"
cell 2 10 | "[1305]"
cell 2 11 | "[1306]"
cell 3 6 | 2
cell 3 7 | 2
cell 3 8 | 3
cell 3 9 | 3
cell 3 10 | 4
cell 3 11 | 5
cell 5 6 | 0
cell 5 7 | 0
cell 5 8 | 2
cell 5 9 | 2
cell 5 10 | 2
cell 5 11 | 1
cell 6 6 | 3
cell 6 7 | 0
cell 6 8 | 0
cell 6 9 | 3
cell 6 10 | 0
cell 6 11 | 12
cell 7 6 | 1200
cell 7 7 | 1
cell 7 8 | 3
cell 7 9 | 1300
cell 7 10 | 3
cell 7 11 | 50
cell 8 6 | 3
cell 8 7 | 4
cell 8 8 | 5
cell 8 9 | 9
cell 8 10 | 16
cell 8 11 | 17
cell 31 6 | 4
cell 31 7 | 4
cell 31 8 | 4
cell 31 9 | 4
cell 31 10 | 4
cell 31 11 | 4
cell 32 6 | 1
cell 32 7 | 2
cell 32 8 | 3
cell 32 9 | 4
cell 32 10 | 5
cell 32 11 | 6
cell 2 12 | "[1310]"
cell 3 12 | 1
cell 5 12 | 0
cell 6 12 | 0
cell 7 12 | 0
cell 8 12 | 2
cell 31 12 | 5
cell 32 12 | 1
)");
