// The front end's demo content: the menu texts its screens show (in German, English and French), a
// track of the demo town for the direct race start, the credits text and the menu pictures.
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

// A striped banner for the logo in the left part of the picture; the right part, over which the
// menus write, stays clear.
uint32_t Logo(int x, int y, int w, int h) {
    const int right = w * 11 / 20;
    if (x >= right) return 0;
    const int band = y * 6 / h;
    const bool edge = x < 2 || y < 2 || x >= right - 2 || y >= h - 2;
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
text 130  | Mission gescheitert | Mission failed | Mission échouée
text 181  | Zeit | Time | Temps
text 184  | Schaden höchstens | Damage at most | Dégâts au plus
text 185  | Sprünge | Jumps | Sauts
text 186  | Treffer | Hits | Touches
text 187  | Vorsprung | Lead | Avance
text 190  | Kontrollpunkte | Checkpoints | Points de contrôle
text 192  | Gegner | Opponents | Adversaires
text 196  | Platz | Place | Place
text 198  | Stopps | Stops | Arrêts
text 262  | Fall verlassen | Leave case | Quitter l'affaire
text 391  | Musik | Music | Musique
text 396  | Karte | Map | Carte
text 484  | Name der Kopie | Name of the copy | Nom de la copie
text 486  | Laden | Load | Charger
text 490  | Das Profil %s löschen? | Delete the profile %s? | Supprimer le profil %s ?
text 492  | Löschen | Delete | Supprimer
text 493  | Profil %s | Profile %s | Profil %s
text 496  | Das Profil konnte nicht gespeichert werden. | The profile could not be saved. | Le profil n'a pas pu être enregistré.
text 519  | Das Rennen konnte nicht geladen werden. | The race could not be loaded. | La course n'a pas pu être chargée.
text 593  | Gesammelt | Collected | Collectés
text 594  | Zerstört | Destroyed | Détruits
text 734  | Kein Spieler-Controller erkannt. | No player controller found. | Aucune manette de joueur trouvée.
text 735  | Weiter mit allen Controllern | Continue with all controllers | Continuer avec toutes les manettes
text 736  | Zurück: ohne Controller weiter | Back: go on without a controller | Retour : continuer sans manette
text 761  | Profil wird gespeichert ... | Saving the profile ... | Enregistrement du profil ...
text 799  | Du hast alle Fälle gelöst! | You have solved every case! | Vous avez résolu toutes les affaires !
text 830  | Kopieren | Copy | Copier
text 1024 | Karriere | Career | Carrière
text 1033 | Weiter | Continue | Continuer
text 1066 | Runden | Laps | Tours
text 1073 | Abstand | Distance | Distance
text 1074 | Sek. | sec | s
text 1076 | Höchstgeschwindigkeit | Top speed | Vitesse maximale
text 1082 | Punkte | Points | Points
text 1174 | Rennen wirklich verlassen? | Really leave the race? | Vraiment quitter la course ?
text 1175 | Rennen neu starten? | Restart the race? | Recommencer la course ?

table 13 Strecken
# row | column 0 unused | track 1
row 1 | 0 | 1
row 2 | 0 | 1
row 4 | "" | "Demo Town circuit"
row 6 | 0 | 1
row 9 | 0 | 2400

table 15 Szenerien
row 1 | 0 | 1
row 5 | "" | "DemoTown"
)");
