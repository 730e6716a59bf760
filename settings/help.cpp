/*
 * Builds the help and About texts and opens the windows that show them. Short texts go through
 * ShowPrompt as message boxes, while the two long guides go to ShowReferenceWindow, which reads
 * them from files. The texts come from three places: the per-language arrays here, the translation
 * table behind LocalizedTextFor, and plain Romanian or English pairs. The text builders are
 * separate from the Show functions, so a text can be produced without opening a box.
 */
#include "settings/help.h"

#include <algorithm>

#include "settings/localization.h"
#include "settings/prompt.h"
#include "settings/reference_window.h"
#include "settings/settings_store.h"
#include "settings/version.h"

namespace {

// One per language index (RO, EN, DE, UK, DA, FR, IT, HU, ES); keys and their
// actions are separated by five spaces.
const wchar_t* const kKeysBlock[kLanguageCount] = {
    L"Tastatură și mouse\r\n\r\n"
    L"Stânga / Dreapta     Fișier anterior / următor\r\n"
    L"Page Up / Page Down     Pagina anterioară / următoare\r\n"
    L"Home / End     Prima / ultima pagină\r\n"
    L"Rotița mouse-ului     Zoom\r\n"
    L"Tragere     Deplasarea imaginii mărite\r\n"
    L"F     Încadrare în fereastră\r\n"
    L"1     Dimensiune reală (1:1)\r\n"
    L"+ / -     Mărire / micșorare\r\n"
    L"F11     Mod focalizare\r\n"
    L"Esc     Ieșire din modul focalizare",

    L"Keyboard and mouse\r\n\r\n"
    L"Left / Right     Previous / next file\r\n"
    L"Page Up / Page Down     Previous / next document page\r\n"
    L"Home / End     First / last document page\r\n"
    L"Mouse wheel     Zoom\r\n"
    L"Drag     Pan a zoomed image\r\n"
    L"F     Fit to window\r\n"
    L"1     Actual size (1:1)\r\n"
    L"+ / -     Zoom in / out\r\n"
    L"F11     Focus mode\r\n"
    L"Esc     Exit focus mode",

    L"Tastatur und Maus\r\n\r\n"
    L"Links / Rechts     Vorherige / nächste Datei\r\n"
    L"Bild auf / Bild ab     Vorherige / nächste Dokumentseite\r\n"
    L"Pos1 / Ende     Erste / letzte Dokumentseite\r\n"
    L"Mausrad     Zoom\r\n"
    L"Ziehen     Vergrößertes Bild verschieben\r\n"
    L"F     An Fenster anpassen\r\n"
    L"1     Originalgröße (1:1)\r\n"
    L"+ / -     Vergrößern / verkleinern\r\n"
    L"F11     Fokusmodus\r\n"
    L"Esc     Fokusmodus beenden",

    L"Клавіатура та миша\r\n\r\n"
    L"Ліворуч / Праворуч     Попередній / наступний файл\r\n"
    L"Page Up / Page Down     Попередня / наступна сторінка документа\r\n"
    L"Home / End     Перша / остання сторінка документа\r\n"
    L"Коліщатко миші     Масштаб\r\n"
    L"Перетягування     Переміщення збільшеного зображення\r\n"
    L"F     За розміром вікна\r\n"
    L"1     Фактичний розмір (1:1)\r\n"
    L"+ / -     Збільшити / зменшити\r\n"
    L"F11     Режим фокусування\r\n"
    L"Esc     Вихід із режиму фокусування",

    L"Tastatur og mus\r\n\r\n"
    L"Venstre / Højre     Forrige / næste fil\r\n"
    L"Page Up / Page Down     Forrige / næste side i dokumentet\r\n"
    L"Home / End     Første / sidste side i dokumentet\r\n"
    L"Musehjul     Zoom\r\n"
    L"Træk     Panorér et forstørret billede\r\n"
    L"F     Tilpas til vindue\r\n"
    L"1     Faktisk størrelse (1:1)\r\n"
    L"+ / -     Zoom ind / ud\r\n"
    L"F11     Fokustilstand\r\n"
    L"Esc     Afslut fokustilstand",

    L"Clavier et souris\r\n\r\n"
    L"Gauche / Droite     Fichier précédent / suivant\r\n"
    L"Page préc. / Page suiv.     Page précédente / suivante du document\r\n"
    L"Début / Fin     Première / dernière page du document\r\n"
    L"Molette     Zoom\r\n"
    L"Glisser     Déplacer une image agrandie\r\n"
    L"F     Ajuster à la fenêtre\r\n"
    L"1     Taille réelle (1:1)\r\n"
    L"+ / -     Zoom avant / arrière\r\n"
    L"F11     Mode concentration\r\n"
    L"Échap     Quitter le mode concentration",

    L"Tastiera e mouse\r\n\r\n"
    L"Sinistra / Destra     File precedente / successivo\r\n"
    L"Pag su / Pag giù     Pagina precedente / successiva del documento\r\n"
    L"Home / Fine     Prima / ultima pagina del documento\r\n"
    L"Rotellina del mouse     Zoom\r\n"
    L"Trascinamento     Sposta un'immagine ingrandita\r\n"
    L"F     Adatta alla finestra\r\n"
    L"1     Dimensioni effettive (1:1)\r\n"
    L"+ / -     Ingrandisci / riduci\r\n"
    L"F11     Modalità concentrazione\r\n"
    L"Esc     Esci dalla modalità concentrazione",

    L"Billentyűzet és egér\r\n\r\n"
    L"Balra / Jobbra     Előző / következő fájl\r\n"
    L"Page Up / Page Down     Előző / következő dokumentumoldal\r\n"
    L"Home / End     Első / utolsó dokumentumoldal\r\n"
    L"Egérgörgő     Nagyítás\r\n"
    L"Húzás     Nagyított kép mozgatása\r\n"
    L"F     Ablakhoz igazítás\r\n"
    L"1     Tényleges méret (1:1)\r\n"
    L"+ / -     Nagyítás / kicsinyítés\r\n"
    L"F11     Fókusz mód\r\n"
    L"Esc     Kilépés a fókusz módból",

    L"Teclado y ratón\r\n\r\n"
    L"Izquierda / Derecha     Archivo anterior / siguiente\r\n"
    L"Re Pág / Av Pág     Página anterior / siguiente del documento\r\n"
    L"Inicio / Fin     Primera / última página del documento\r\n"
    L"Rueda del ratón     Zoom\r\n"
    L"Arrastrar     Desplazar una imagen ampliada\r\n"
    L"F     Ajustar a la ventana\r\n"
    L"1     Tamaño real (1:1)\r\n"
    L"+ / -     Acercar / alejar\r\n"
    L"F11     Modo de concentración\r\n"
    L"Esc     Salir del modo de concentración",
};

// Indexed by the same language order as kKeysBlock, so a new language needs an entry at the same
// position in both arrays. The entries carry no line breaks of their own; KeyboardHelpText adds
// the blank lines around them.
const wchar_t* const kOfficeBlock[kLanguageCount] = {
    L"Office: butonul document randează previzualizarea completă. Click dreapta pe el golește cache-ul.",
    L"Office: the document button renders the full preview. Right-click it to clear the cache.",
    L"Office: Die Dokument-Schaltfläche rendert die vollständige Vorschau. Rechtsklick darauf leert den Cache.",
    L"Office: кнопка документа створює повний перегляд. Клацніть її правою кнопкою, щоб очистити кеш.",
    L"Office: dokumentknappen gengiver den fulde forhåndsvisning. Højreklik på den for at rydde cachen.",
    L"Office : le bouton document génère l’aperçu complet. Cliquez dessus avec le bouton droit pour vider le cache.",
    L"Office: il pulsante documento esegue il rendering dell’anteprima completa. Fai clic destro per svuotare la cache.",
    L"Office: a dokumentum gomb elkészíti a teljes előnézetet. Jobb gombbal kattintva törli a gyorsítótárat.",
    L"Office: el botón de documento genera la vista previa completa. Haz clic derecho en él para vaciar la caché.",
};

// Makes any index usable for the two arrays by moving it to the nearest end: -1 becomes 0
// (Romanian) and 12 becomes 8 (Spanish). LocalizedTextFor treats such indexes differently and
// returns English, so the clamped value has to be passed on wherever both sources meet.
int Clamped(int languageIndex) { return std::clamp(languageIndex, 0, kLanguageCount - 1); }

}  // namespace

// Joins four parts with blank lines between them: the key list, the Office note, the note on media
// and the Info menu, and the version. The index is clamped once at the top and that value is used
// for each lookup, so the parts agree on one language.
std::wstring KeyboardHelpText(int languageIndex) {
    const int language = Clamped(languageIndex);
    std::wstring text = kKeysBlock[language];
    text += L"\r\n\r\n";
    text += kOfficeBlock[language];
    text += L"\r\n\r\n";
    // For languages 2 to 8 this English sentence is the lookup key into kTranslationTable and is
    // compared character by character. Changing even a comma here without changing the table's
    // first column makes those languages fall back to English, with no error to show for it.
    text += LocalizedTextFor(language, L"Spațiu: pauză/reluare GIF sau media. Click dreapta în Info pentru copierea informațiilor sau detalii tehnice. Preview-ul Office complet este doar pentru vizualizare, nu o foaie de calcul editabilă.", L"Space: pause/resume GIF or media. Right-click Info to copy file information or show technical details. Full Office preview is read-only, not an editable spreadsheet.");
    text += L"\r\n\r\nQuorva2 ";
    text += kQuorvaVersion;
    return text;
}

// Has Romanian and English wording and skips the translation table, so German or an out-of-range
// index gets English. The index is compared but never used to reach into an array, which is why it
// needs no clamping. `folder` is printed as given on the last line, below the name of the settings
// file.
std::wstring AboutText(int languageIndex, const std::wstring& folder) {
    std::wstring text = L"Quorva2 ";
    text += kQuorvaVersion;
    text += L"\r\n\r\n";
    const bool romanian = languageIndex == kLanguageRomanian;
    text += romanian ? L"Plugin Lister multi-format pentru Total Commander." : L"Multi-format Lister plugin for Total Commander.";
    text += L"\r\n";
    text += romanian ? L"Setări: " : L"Settings: ";
    text += L"quorva2.ini\r\n";
    text += folder;
    return text;
}

void ShowKeyboardHelp(HWND window, int languageIndex) {
    // KeyboardHelpText clamps for itself, and the title is clamped here to match it. For index 12
    // both come out Spanish if the table has the title; with the raw index the title would be
    // English above a Spanish text.
    ShowPrompt(window, KeyboardHelpText(languageIndex),
               LocalizedTextFor(Clamped(languageIndex), L"Ajutor Quorva2", L"Quorva2 Help"), MB_ICONINFORMATION);
}

void ShowAboutBox(HWND window, int languageIndex) {
    // The folder is looked up at this point and passed in, which keeps AboutText dependent on its
    // arguments and the version constant alone. The title is the same in each language.
    ShowPrompt(window, AboutText(languageIndex, PluginFolder()), L"About Quorva2", MB_ICONINFORMATION);
}

// The index goes on unclamped, because LocalizedTextFor accepts any value and answers with English
// outside its range. The title is translated here; the guide's content is whatever the file holds,
// whichever language is set.
void ShowFormatReference(HWND window, int languageIndex, bool dark) {
    ShowReferenceWindow(window, languageIndex, dark, L"SUPPORTED_FORMATS.txt",
                        LocalizedTextFor(languageIndex, L"Formate și metode de afișare", L"Formats and viewing methods"));
}

void ShowThumbnailCacheGuide(HWND window, int languageIndex, bool dark) {
    // ShowMissingGuide compares this file name, ignoring case, to choose its message. If the file
    // is renamed here and not there, a failed read would report the other guide as missing.
    ShowReferenceWindow(window, languageIndex, dark, L"THUMBNAIL_CACHE.txt",
                        LocalizedTextFor(languageIndex, L"Ghid pentru cache-ul miniaturilor Total Commander",
                                         L"Total Commander thumbnail cache guide"));
}
