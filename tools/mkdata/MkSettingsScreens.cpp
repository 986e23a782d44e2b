// The settings screens of the front end: the panels behind the music manager and the controls
// screen, and their menu texts in German, English and French.
#include <cstdint>
#include <string>
#include <vector>

#include "MkData.h"
#include "MkDataSet.h"
#include "gui/ImageSound.h"

namespace mkdata {
namespace {

// Dark glass with a lighter rim.
bool WritePanel(const std::string& dir, const char* gamePath, int w, int h) {
    // The cast comes before the multiplication so that the product is worked out as size_t and not
    // as int.
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The rim is two pixels wide on each side, so a panel four pixels or less in width or
            // height would be all rim.
            const bool rim = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            // The rim is more opaque than the glass and has one fixed shade. The glass brightens
            // downwards in 16 steps by integer division: with h = 64 the shade grows by one every
            // four rows, from 0x18 at the top to 0x18 + 63 * 16 / 64 = 0x27 at the bottom.
            const uint32_t a = rim ? 0xC0u : 0x90u, c = rim ? 0x70u : static_cast<uint32_t>(0x18 + y * 16 / h);
            // Alpha sits in the top byte, and the lowest colour byte is 8 above the other two for
            // a slight tint. The largest shade is 0x70, so the sum stays within its byte: a rim
            // pixel is 0xC0707078.
            px[static_cast<size_t>(y) * w + x] = a << 24 | c << 16 | c << 8 | (c + 8);
        }
    const std::string image = TalGui::BuildTgaImage(w, h, 32, px.data());
    return WriteBytes(dir, gamePath, image.data(), image.size());
}

bool WriteSettingsScreens(const std::string& dir) {
    bool ok = WritePanel(dir, "FrontEnd2\\BGrounds\\MusicManagerArea.tga", 128, 64);
    // With &= the call is made whatever ok holds, so the second panel is written even if the first
    // failed, and the result is true only if both succeeded.
    ok &= WritePanel(dir, "FrontEnd2\\BGrounds\\ControlsConfigArea.tga", 192, 64);
    return ok;
}

}  // namespace

MKDATA_WRITER(settings_screens, WriteSettingsScreens);

// Each text row holds an id and then the German, English and French wording in that order. Row 763
// has %d in all three, and a new wording must keep it as the place for the number.
MKDATA_DATASET(settings_screens, R"(
table 0 Sprachen
text 1    | Mirvalo | Mirvalo | Mirvalo
text 222  | Gas | Throttle | Accélérer
text 233  | Bremse | Brake | Freiner
text 235  | Hochschalten | Gear up | Rapport supérieur
text 236  | Herunterschalten | Gear down | Rapport inférieur
text 238  | Handbremse | Handbrake | Frein à main
text 239  | Kamera wechseln | Next camera | Caméra suivante
text 241  | Auto zurücksetzen | Reset car | Replacer la voiture
text 242  | Rückblick | Look back | Regard arrière
text 244  | Lenkrad | Wheel | Volant
text 367  | Automatisch zurück | Auto reverse | Marche arrière auto
text 380  | Wiedergabeliste | Playlist | Liste de lecture
text 763  | %d Titel | %d tracks | %d titres
text 775  | Album | Album | Album
text 776  | Album hinzufügen | Add album | Ajouter l'album
text 777  | Wiedergabeliste | Playlist | Liste de lecture
text 778  | Liste leeren | Clear list | Vider la liste
text 780  | Musik | Music | Musique
text 781  | Eigene Musik | My music | Ma musique
text 783  | Standardliste | Default list | Liste par défaut
text 827  | Digital | Digital | Numérique
text 828  | Analog | Analogue | Analogique
text 835  | Lenkeingabe | Steering input | Direction
text 839  | Links lenken | Steer left | Braquer à gauche
text 840  | Rechts lenken | Steer right | Braquer à droite
text 843  | Force Feedback | Force feedback | Retour de force
text 853  | Totzone | Dead zone | Zone morte
text 855  | Drücke eine Taste | Press a key | Appuyez sur une touche
text 856  | Diese Belegung war vergeben an: | This was assigned to: | Ceci était attribué à :
text 1165 | Hupe | Horn | Klaxon
text 1166 | Lichthupe | Flash lights | Appel de phares
text 1167 | Warnblinker | Hazard lights | Feux de détresse
text 1168 | Blinker links | Left indicator | Clignotant gauche
text 1169 | Blinker rechts | Right indicator | Clignotant droit
)");

}  // namespace mkdata
