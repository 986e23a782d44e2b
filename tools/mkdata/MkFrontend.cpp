// The front end's demo content: the menu texts its screens show (in German, English and French), a
// track of the demo town for the direct race start, the credits text and the menu pictures.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "MkData.h"
#include "MkDataSet.h"
#include "gui/ImageSound.h"

namespace mkdata {
namespace {

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

bool WriteImage(const std::string& dir, const std::string& path, int w, int h, uint32_t (*shade)(int, int, int, int)) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = shade(x, y, w, h);
    const std::string image = TalGui::BuildTgaImage(w, h, 32, px.data());
    return WriteBytes(dir, path, image.data(), image.size());
}

// A striped banner for the logo in the left part of the picture, clear of its left edge (the screens
// place the picture a little left of the screen); the right part, over which the menus write, stays
// clear.
uint32_t Logo(int x, int y, int w, int h) {
    const int left = w / 10, right = w * 11 / 20;
    if (x < left || x >= right) return 0;
    x -= left;
    const int band = y * 6 / h;
    const bool edge = x < 2 || y < 2 || x >= right - left - 2 || y >= h - 2;
    if (edge) return Argb(255, 220, 220, 220);
    return band % 2 ? Argb(200, 180, 30, 30) : Argb(120, 40, 40, 60);
}

uint32_t Panel(int x, int y, int w, int h) {
    const int dx = x * 2 - w, dy = y * 2 - h;
    const bool inside = dx * dx * h * h + dy * dy * w * w < w * w * h * h;
    return inside ? Argb(210, 20, 24, 32) : 0;
}

uint32_t Corner(int x, int, int w, int) { return x == 0 || x == w - 1 ? Argb(255, 200, 200, 200) : 0; }

uint32_t CheckGreen(int x, int y, int w, int) {
    const bool stroke = (y - x) * (y - x) < 4 * w / 16 || (y + x - w) * (y + x - w) < 4 * w / 16;
    return stroke ? Argb(255, 40, 200, 60) : 0;
}

uint32_t CheckRed(int x, int y, int w, int h) {
    const bool cross = x == y || x == h - 1 - y || x + 1 == y || x == w - y;
    return cross ? Argb(255, 220, 40, 40) : 0;
}

uint32_t PlayerIcon(int x, int y, int w, int h) {
    const int dx = x * 2 - w, dy = y * 2 - h;
    return dx * dx + dy * dy < w * h ? Argb(255, 240, 200, 40) : 0;
}

// A car seen from the side: body, cabin and two wheels; the mask marks the paintable body. The van
// (gVanShape) is one tall box with a raked windscreen at its front.
bool gVanShape = false;
bool CarBody(int x, int y, int w, int h) {
    if (gVanShape) {
        const int front = w * 86 / 100 - std::max(0, (h * 45 / 100 - y)) * 3 / 5;  // the raked screen
        return y > h * 18 / 100 && y < h * 75 / 100 && x > w * 8 / 100 && x < front;
    }
    const bool body = y > h * 45 / 100 && y < h * 75 / 100 && x > w / 10 && x < w * 9 / 10;
    const bool cabin = y > h * 25 / 100 && y <= h * 45 / 100 && x > w * 3 / 10 && x < w * 7 / 10;
    return body || cabin;
}
bool CarWheel(int x, int y, int w, int h) {
    const int r = h / 7, wy = h * 75 / 100;
    for (int wx : {w * 25 / 100, w * 75 / 100})
        if ((x - wx) * (x - wx) + (y - wy) * (y - wy) < r * r) return true;
    return false;
}
uint32_t CarDiffuse(int x, int y, int w, int h) {
    if (CarWheel(x, y, w, h)) return Argb(255, 20, 20, 20);
    if (!CarBody(x, y, w, h)) return 0;
    const uint32_t shade = static_cast<uint32_t>(110 + 60 * (h - y) / h);
    return Argb(255, shade, shade, shade);
}
uint32_t CarMetallic(int x, int y, int w, int h) {
    if (CarWheel(x, y, w, h)) return Argb(255, 20, 20, 20);
    if (!CarBody(x, y, w, h)) return 0;
    const uint32_t glint = (x + y) % 16 < 3 ? 200u : 130u;
    return Argb(255, glint, glint, glint);
}
// The mask's alpha marks where the paint goes; its colour is added on top (none here).
uint32_t CarMask(int x, int y, int w, int h) {
    return CarBody(x, y, w, h) && !CarWheel(x, y, w, h) ? Argb(255, 0, 0, 0) : 0;
}

// Collage sheets: a grid of tinted tiles, so each cut-out of the screens shows a part of it.
uint32_t Collage(int x, int y, int, int) {
    const uint32_t cell = static_cast<uint32_t>((x / 32 + y / 32) % 3);
    return Argb(230, 60 + 40 * cell, 70 + 20 * cell, 90 + 30 * cell);
}
// The frame behind a collage of sliding pictures: a one-texel rim, so that at the 580 x 420 the screens
// show it the rim is about 9 units wide and the pictures, placed for the full frame, stay inside it.
uint32_t CollageBackground(int x, int y, int w, int h) {
    const bool frame = x < 1 || y < 1 || x >= w - 1 || y >= h - 1;
    return frame ? Argb(200, 160, 160, 180) : Argb(60, 30, 40, 60);
}
// The track picture: an outline of the demo circuit in the lower right part of the screen.
uint32_t TrackOutline(int x, int y, int w, int h) {
    const int cx = w * 7 / 10, cy = h * 65 / 100, rx = w / 5, ry = h / 5;
    const long dx = x - cx, dy = y - cy;
    const long v = dx * dx * ry * ry + dy * dy * rx * rx, r2 = static_cast<long>(rx) * rx * ry * ry;
    return v < r2 && v > r2 * 8 / 10 ? Argb(220, 200, 200, 60) : 0;
}

constexpr const char kCredits[] =
    "[size=40][b]Mirvalo[/b]\n"
    "\n"
    "[size=24][color=c0c0ff]Demo content[color=]\n"
    "[size=20]Written by the demo-content tool\n"
    "\n"
    "[i]Thanks for playing[/i]\n"
    "[u]The end[/u]\n";

bool WriteFrontendContent(const std::string& dir) {
    bool ok = true;
    ok &= WriteText(dir, "Videos\\Credits", kCredits);
    ok &= WriteImage(dir, "FrontEnd2\\Logos\\Logo.tga", 96, 32, Logo);
    ok &= WriteImage(dir, "FrontEnd2\\Logos\\Logo_Brakk2.tga", 96, 32, Logo);
    ok &= WriteImage(dir, "FrontEnd2\\BGrounds\\Fleck02.tga", 64, 48, Panel);
    ok &= WriteImage(dir, "FrontEnd2\\BGrounds\\Ecken_L.tga", 8, 24, Corner);
    ok &= WriteImage(dir, "FrontEnd2\\BGrounds\\Ecken_R.tga", 8, 24, Corner);
    ok &= WriteImage(dir, "FrontEnd2\\Icons\\CheckMark.tga", 32, 32, CheckGreen);
    ok &= WriteImage(dir, "FrontEnd2\\Icons\\CheckMarkRed.tga", 32, 32, CheckRed);
    ok &= WriteImage(dir, "FrontEnd2\\CarImages\\Coupe.tga", 128, 64, CarDiffuse);
    ok &= WriteImage(dir, "FrontEnd2\\CarImages\\Roadster.tga", 128, 64, CarMetallic);
    // The car view's pictures, by the view names of the car tables (table 30 row 2).
    for (const char* view : {"Demo", "Van"}) {
        gVanShape = std::string(view) == "Van";
        const std::string base = std::string("FrontEnd2\\CarImages\\") + view;
        ok &= WriteImage(dir, base + "_diffuse.tga", 256, 128, CarDiffuse);
        ok &= WriteImage(dir, base + "_metallic.tga", 256, 128, CarMetallic);
        ok &= WriteImage(dir, base + "_mask.tga", 256, 128, CarMask);
    }
    gVanShape = false;
    ok &= WriteImage(dir, "FrontEnd2\\BGrounds\\Track_Velmora.tga", 256, 128, TrackOutline);
    for (const char* sheet : {"SplitScreen", "SceneSel_BAB", "SceneSel_City", "CarSel", "Roster", "Cases"}) {
        const std::string name = std::string("FrontEnd2\\Animations\\") + sheet;
        ok &= WriteImage(dir, name + ".tga", 128, 128, Collage);
        ok &= WriteImage(dir, name + "_BG.tga", 64, 48, CollageBackground);
    }
    for (const char* icon : {"FrontEnd2\\Icons\\Player1.tga", "FrontEnd2\\Icons\\Player2.tga",
                             "FrontEnd2\\Icons\\Player3.tga", "FrontEnd2\\Icons\\Player4.tga"})
        ok &= WriteImage(dir, icon, 32, 32, PlayerIcon);
    return ok;
}

}  // namespace
}  // namespace mkdata

MKDATA_WRITER(frontend, mkdata::WriteFrontendContent);

// The texts the start, main, profile and race screens show, and the track the direct race start
// drives: track 1 (table 13) in scenery 1 (table 15), the demo town.
MKDATA_DATASET(frontend_screens, R"(
table 0 Sprachen
text 3    | Abbrechen | Cancel | Annuler
text 20   | Neustart | Restart | Recommencer
text 21   | Rennen verlassen | Leave race | Quitter la course
text 22   | Pause | Pause | Pause
text 28   | Weiter | Continue | Continuer
text 58   | Geteilter Bildschirm | Split screen | Écran partagé
text 60   | Lädt ... | Loading ... | Chargement ...
text 73   | Ergebnisse | Results | Résultats
text 129  | Mission erfüllt | Mission accomplished | Mission accomplie
text 1195 | Ziel | Goal | Objectif
text 1196 | Erreicht | Result | Résultat
text 130  | Mission gescheitert | Mission failed | Mission échouée
# 181 .. 198, 593, 594, 1066 .. 1082: the captions of the mission goals on the race and results screens
text 181  | Zeit | Time | Temps
text 184  | Schaden höchstens | Damage at most | Dégâts au plus
text 185  | Zerstört | Destroyed | Détruits
text 186  | Treffer | Hits | Touches
text 187  | Gegnerschaden höchstens | Opponent damage at most | Dégâts adverses au plus
text 190  | Angehalten | Stopped | Arrêtés
text 192  | Gegner | Opponents | Adversaires
text 196  | Platz | Place | Place
text 198  | Beobachtet | Observed | Observés
text 262  | Karriere | Career | Carrière
text 385  | Bereit! Zurück, um den Wagen zu ändern | Ready! Back to change your car | Prêt ! Retour pour changer de voiture
text 391  | Musik | Music | Musique
text 396  | Karte | Map | Carte
text 956  | Kein Controller angeschlossen | No controller connected | Aucune manette branchée
text 957  | Bestätigen zum Mitfahren | Press confirm to join | Confirmez pour participer
text 484  | Name der Kopie | Name of the copy | Nom de la copie
text 486  | Laden | Load | Charger
text 490  | Das Profil %s löschen? | Delete the profile %s? | Supprimer le profil %s ?
text 492  | Löschen | Delete | Supprimer
text 493  | Profil %s | Profile %s | Profil %s
text 496  | Das Profil konnte nicht gespeichert werden. | The profile could not be saved. | Le profil n'a pas pu être enregistré.
text 519  | Das Rennen konnte nicht geladen werden. | The race could not be loaded. | La course n'a pas pu être chargée.
text 593  | Routen gefahren | Routes driven | Parcours effectués
text 594  | Entkommen | Escapes | Évasions
text 734  | Kein Spieler-Controller erkannt. | No player controller found. | Aucune manette de joueur trouvée.
text 735  | Weiter mit allen Controllern | Continue with all controllers | Continuer avec toutes les manettes
text 736  | Zurück: ohne Controller weiter | Back: go on without a controller | Retour : continuer sans manette
text 761  | Profil wird gespeichert ... | Saving the profile ... | Enregistrement du profil ...
text 799  | Du hast alle Fälle gelöst! | You have solved every case! | Vous avez résolu toutes les affaires !
text 830  | Kopieren | Copy | Copier
text 1024 | Karriere | Career | Carrière
text 1033 | Weiter | Continue | Continuer
text 1066 | Sprungschanzen | Ramps | Tremplins
text 1073 | Kontakt gehalten | Contacts held | Contacts tenus
text 1074 | Sek. | sec | s
text 1076 | Verfolgt | Followed | Suivis
text 1082 | Tanks gesprengt | Tanks blown up | Citernes explosées
text 1174 | Rennen wirklich verlassen? | Really leave the race? | Vraiment quitter la course ?
text 1175 | Rennen neu starten? | Restart the race? | Recommencer la course ?

table 13 Strecken
# row | column 0 unused | track 1 the circuit | track 2 the sprint to the dead end (released by the career)
row 1 | 0 | 1 | 1
row 2 | 0 | 1 | 1
row 4 | "" | "Demo Town circuit" | "Demo Town sprint"
row 6 | 0 | 1 | 0
row 9 | 0 | 2400 | 1200

table 15 Szenerien
row 1 | 0 | 1
row 5 | "" | "DemoTown"
)");

// The texts of the race menus (options, track and car choice, results), the demo circuit's list
// values and the demo cars' classes, release flags and pictures. Table 23 is shared with the cars'
// own content, so only the cells the car screens read are set here.
MKDATA_DATASET(frontend_race, R"(
table 0 Sprachen
text 7    | Ergebnis | Results | Résultats
text 12   | Strecke wählen | Choose a track | Choisir un circuit
text 13   | Auto wählen | Choose a car | Choisir une voiture
text 26   | Gegner | Opponents | Adversaires
text 81   | Rd. | lap | tour
text 134  | Aus | Off | Non
text 135  | An | On | Oui
text 171  | Tempo in | Speed in | Vitesse en
text 203  | km/h | km/h | km/h
text 204  | mph | mph | mph
text 214  | Gegnerstärke | Opponent strength | Niveau des adversaires
text 220  | Rückspiegel | Rear-view mirror | Rétroviseur
text 224  | Kupplung | Clutch | Embrayage
text 227  | Kamera | Camera | Caméra
text 228  | Verfolger nah | Chase near | Poursuite proche
text 229  | Cockpit | Cockpit | Cockpit
text 230  | Stoßstange | Bumper | Pare-chocs
text 359  | Getriebe | Gearbox | Boîte de vitesses
text 360  | Automatik | Automatic | Automatique
text 361  | Schaltung | Manual | Manuelle
text 362  | Mittel | Medium | Moyen
text 372  | Effekte | Effects | Effets
text 374  | Umgebung | Ambience | Ambiance
text 376  | Übereinander | Stacked | Superposés
text 377  | Nebeneinander | Side by side | Côte à côte
text 379  | Karte | Map | Carte
text 392  | Runden | Laps | Tours
text 393  | Strecken | Tracks | Circuits
text 394  | Sprint | Sprint | Sprint
text 395  | Rundkurs | Circuit | Circuit
text 457  | Geteilter Bildschirm | Split screen | Écran partagé
text 458  | Aufteilung | Layout | Disposition
text 461  | Verfolger weit | Chase far | Poursuite lointaine
text 467  | Nochmal | Try again | Réessayer
text 469  | Ideallinie | Racing line | Trajectoire idéale
text 470  | Gegnerautos | Opponent cars | Voitures adverses
text 471  | Gleiche | Same | Identiques
text 472  | Gemischt | Mixed | Variées
text 513  | Länge | Length | Longueur
text 534  | Ausgeschieden | Out | Éliminé
text 606  | Leicht | Easy | Facile
text 607  | Normal | Normal | Normal
text 608  | Schwer | Hard | Difficile
text 765  | Rückspulen | Rewind | Retour arrière
text 768  | Autoschatten | Car shadows | Ombres des voitures
text 784  | Schaden | Damage | Dégâts
text 963  | Dach | Roof | Toit
text 1034 | Nächstes Rennen | Next race | Course suivante
text 1057 | Verkehr | Traffic | Circulation
text 1058 | Wenig | Light | Faible
text 1059 | Viel | Heavy | Dense
text 1060 | Nitro | Nitro | Nitro

table 13 Strecken
# the demo circuit and the sprint, both with every car
row 12 | 0 | 0 | 0
row 15 | 0 | 0 | 0
row 26 | "" | "" | ""

table 23 Autos
# class value, released, release level, class, class name and list picture of the two demo cars; the
# saloon is there from the start, the van comes with the career's town tour (case 2)
cell 4 1 | 1
cell 4 2 | 2
cell 5 1 | 1
cell 5 2 | 0
cell 6 1 | 0
cell 6 2 | 2
cell 7 1 | 1
cell 7 2 | 1
cell 52 1 | "Sport"
cell 52 2 | "Sport"
cell 53 1 | "Autos\\Coupe.tga"
cell 53 2 | "Autos\\Roadster.tga"
)");
