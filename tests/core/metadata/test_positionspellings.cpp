// Captions written out by hand, as each language of captions writes a place:
// every spelling the judge reads in a caption (the words for latitude,
// longitude and both, what joins them, the words that make their longer
// forms, the prepositions before them and the particles after them, the
// hemispheres as words, letters, short forms and phrases, the units spelled
// out and a script's own signs of degrees, minutes and seconds) stands in at
// least one of them, in the cases people write it in. The texts are literal,
// of real places, and this test does not look at the judge's table of
// spellings: a spelling taken out of the table leaves its captions here, and
// they fail. Rows of the rules a caption is read by hold their edges on both
// sides: a decimal comma with two digits read as minutes below 60, a
// phrase's blanks and points, a run of ideographs that begins in kana, a
// script's sign only right after a digit, a link's query only after its '?'
// and a letter and up to a blank, a language's own letter only as it is
// written. Every row is asked alone and beside a date, a height and line
// breaks.

#include <gtest/gtest.h>

#include <QString>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/metadata/jpositiontext.h"

namespace {

struct Row {
    const char* text;
    bool place;
};

// What stands beside a caption in a description: nothing, a date before it
// and a height after it, and line breaks with a note and a count.
const std::pair<const char*, const char*> kNeighbours[] = {
    {"", ""},
    {"01/06/2026 ", ", 520 m"},
    {"Scan 12\n", "\n3 photos"},
};

void expectRows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        for (const auto& [before, after] : kNeighbours) {
            const QString text =
                QString::fromUtf8(before) + QString::fromUtf8(r.text) + QString::fromUtf8(after);
            EXPECT_EQ(textHoldsPosition(text), r.place)
                << (r.place ? "should go: " : "should stay: ") << text.toStdString();
        }
    }
}

// ---------------------------------------------------------------------------
// The languages of captions

struct Language {
    const char* name;
    std::vector<Row> rows;
};

const std::vector<Language> kLanguages = {
    {"English",
     {
         {"Big Ben, latitude 51.5007, longitude -0.1246", true},
         {"Statue of Liberty, lat 40.6892 lon -74.0445", true},
         {"Lat 40.6892 Lng -74.0445", true},
         {"Lat 40.6892 Long -74.0445", true},
         {"LAT 40.6892 LON -74.0445", true},
         {"LATITUDE 51.5007 LONGITUDE -0.1246", true},
         {"Summit coordinates 27.9881 and 86.9250", true},
         {"GPS coords 35.3606 and 138.7274", true},
         {"Coordinate 45.8326 and 6.8652", true},
         {"Geographic latitude 51.4779, geographic longitude -0.0015", true},
         {"Geographical latitude 51.4779, geographical longitude -0.0015", true},
         {"The summit stands at 27°59′ north, 86°55′ east.", true},
         {"Cape Horn lies at 55°59′ south, 67°16′ west.", true},
         {"CAPE HORN 55°59′ SOUTH, 67°16′ WEST", true},
         {"Tokyo Tower, 35°39′ North, 139°44′ East", true},
         {"Tokyo Tower stands at 35°39′ north latitude, 139°44′ east longitude.", true},
         {"Sydney Opera House: 33°51′ south latitude, 151°12′ east longitude", true},
         {"Lima lies at 12°03′ south latitude and 77°03′ west longitude.", true},
         {"35 degrees 39 minutes 31 seconds north, 139 degrees 44 minutes 44 seconds east", true},
         {"Singapore: 1 degree 17 minutes north, 103 degrees 51 minutes east", true},
         {"Pontianak: 0 degrees 1 minute south, 109 degrees 20 minutes east", true},
         {"55 degrees 56 minutes 55 seconds north, 3 degrees 12 minutes 1 second west", true},
         {"Marienplatz 48 deg 08 min 15 sec N, 11 deg 34 min 30 sec E", true},
     }},
    {"German",
     {
         {"Brandenburger Tor, Breite 52,5163, Länge 13,3777", true},
         {"Zugspitze: Breitengrad 47,4212, Längengrad 10,9863", true},
         {"Marienplatz Breite 48,1374 Laenge 11,5755", true},
         {"BREITE 52,5163 LÄNGE 13,3777", true},
         {"Koordinaten 52,5163 und 13,3777", true},
         {"Geographische Breite 47,4212, geographische Länge 10,9863", true},
         {"Berlin liegt auf 52,5200° geographischer Breite und 13,4050° geographischer Länge",
          true},
         {"Geografische Breite 50,9375, geografische Länge 6,9603", true},
         {"Zugspitze 47° 25′ Nord, 10° 59′ Ost", true},
         {"Kapstadt 33° 55′ Süd, 18° 25′ Ost", true},
         {"Der Brocken liegt auf 51° 48′ nördlicher Breite und 10° 37′ östlicher Länge.", true},
         {"Kap Arkona: 54° 40′ nördliche Breite, 13° 26′ östliche Länge", true},
         {"Berlin 52° 31′ n. Br., 13° 24′ ö. L.", true},
         {"Kapstadt liegt auf 33° 55′ südlicher Breite und 18° 25′ östlicher Länge.", true},
         {"Sydney: 33° 52′ südliche Breite, 151° 12′ östliche Länge", true},
         {"Rio de Janeiro 22° 54′ s. Br., 43° 12′ w. L.", true},
         {"New York liegt auf 40° 43′ nördlicher Breite und 74° 00′ westlicher Länge.", true},
         {"Lima: 12° 03′ südliche Breite, 77° 03′ westliche Länge", true},
         {"BERLIN 52° 31′ NÖRDLICHER BREITE, 13° 24′ ÖSTLICHER LÄNGE", true},
         {"Rio de Janeiro 22° 54′ S. Br., 43° 12′ W. L.", true},
         {"Berlin: 52 Grad 31 Minuten nördlicher Breite, 13 Grad 24 Minuten östlicher Länge", true},
         {"Frauenkirche: 48 Grad 8 Minuten 19 Sekunden Nord, 11 Grad 34 Minuten 26 Sekunden Ost",
          true},
         {"Ulmer Münster: 48 Grad 23 Minuten 54 Sekunden Nord, 9 Grad 59 Minuten 1 Sekunde Ost",
          true},
         {"Aachener Dom: 50 Grad 46 Min. 29 Sek. Nord, 6 Grad 5 Min. 2 Sek. Ost", true},
         {"Dresden 51° 03′ nördl. Br., 13° 44′ östl. L.", true},
         {"Dresden 51° 03′ nördl. Breite, 13° 44′ östl. Länge", true},
         {"Kapstadt 33° 55′ südl. Br., 18° 25′ östl. L.", true},
         {"Rio de Janeiro 22° 54′ südl. Breite, 43° 12′ westl. Länge", true},
         {"New York 40° 43′ nördl. Br., 74° 00′ westl. L.", true},
     }},
    {"French",
     {
         {"Tour Eiffel, latitude 48,8584, longitude 2,2945", true},
         {"Coordonnées 48,8584 et 2,2945", true},
         {"Mont Blanc, coordonnees 45,8326 et 6,8652", true},
         {"Latitude géographique 48,3904, longitude géographique -4,4861", true},
         {"Le phare se trouve à 48° 22′ nord, 4° 46′ ouest", true},
         {"Nouméa : 22° 16′ sud, 166° 27′ est", true},
         {"POINTE SAINT-MATHIEU 48° 20′ NORD, 4° 46′ OUEST", true},
         {"La tour Eiffel est à 48° 51′ de latitude nord et 2° 17′ de longitude est.", true},
         {"48 degrés 51 minutes 30 secondes nord, 2 degrés 17 minutes 40 secondes est", true},
         {"Singapour : 1 degré 17 minutes nord, 103 degrés 51 minutes est", true},
         {"Paris : 48 degrés 51 minutes 1 seconde nord, 2 degrés 21 minutes 1 seconde est", true},
     }},
    {"Spanish",
     {
         {"Puerta del Sol, latitud 40,4169, longitud -3,7035", true},
         {"Zócalo, coordenadas 19,4326 y -99,1332", true},
         {"Latitud geográfica 40,4169, longitud geográfica -3,7035", true},
         {"Buenos Aires: 34° 36′ sur, 58° 22′ oeste", true},
         {"Manila: 14° 35′ norte, 120° 58′ este", true},
         {"Ushuaia 54° 48′ SUR, 68° 18′ OESTE", true},
         {"Madrid está a 40° 25′ de latitud norte y 3° 42′ de longitud oeste.", true},
         {"40 grados 25 minutos 0 segundos norte, 3 grados 42 minutos 13 segundos oeste", true},
         {"Singapur: 1 grado 17 minutos norte, 103 grados 51 minutos este", true},
         {"Aranjuez: 40 grados 1 minuto 1 segundo norte, 3 grados 36 minutos 10 segundos oeste",
          true},
     }},
    {"Italian",
     {
         {"Colosseo, latitudine 41,8902, longitudine 12,4922", true},
         {"Duomo di Milano, coordinate 45,4642 e 9,1900", true},
         {"Latitudine geografica 41,8902, longitudine geografica 12,4922", true},
         {"Il Colosseo si trova a 41° 53′ nord, 12° 29′ est", true},
         {"Buenos Aires: 34° 36′ sud, 58° 22′ ovest", true},
         {"Lampedusa 35° 31′ Nord, 12° 36′ Est", true},
         {"Roma si trova a 41° 54′ di latitudine nord e 12° 29′ di longitudine est.", true},
         {"Colosseo: 41 gradi 53 minuti 24 secondi nord, 12 gradi 29 minuti 32 secondi est", true},
         {"Colosseo: 41 gradi 53 primi 24 secondi nord, 12 gradi 29 primi 32 secondi est", true},
         {"Singapore: 1 grado 17 minuti nord, 103 gradi 51 minuti est", true},
         {"Trento: 46 gradi 1 minuto 1 secondo nord, 11 gradi 7 minuti est", true},
         {"Pavia: 45 gradi 1 primo nord, 9 gradi 11 primi est", true},
     }},
    {"Portuguese",
     {
         {"Cristo Redentor, latitude -22,9519, longitude -43,2105", true},
         {"Coordenadas -22,9519 e -43,2105", true},
         {"Latitude geográfica 38,7223, longitude geográfica -9,1393", true},
         {"O Cristo Redentor fica a 22° 57′ sul, 43° 12′ oeste", true},
         {"Maputo: 25° 58′ sul, 32° 35′ leste", true},
         {"Lisboa: 38° 43′ norte, 9° 08′ oeste", true},
         {"MAPUTO 25° 58′ SUL, 32° 35′ LESTE", true},
         {"O Rio de Janeiro fica a 22° 54′ de latitude sul e 43° 12′ de longitude oeste.", true},
         {"Maputo 25°58′ S 32°35′ L", true},
         {"22 graus 57 minutos 5 segundos sul, 43 graus 12 minutos 39 segundos oeste", true},
         {"Singapura: 1 grau 17 minutos norte, 103 graus 51 minutos leste", true},
         {"Manaus: 3 graus 1 minuto 1 segundo sul, 60 graus 1 minuto oeste", true},
     }},
    {"Dutch",
     {
         {"De Dam, breedtegraad 52,3731, lengtegraad 4,8926", true},
         {"Breedte 52,3731 lengte 4,8926", true},
         {"Coördinaten 52,3731 en 4,8926", true},
         {"Erasmusbrug, coordinaten 51,9093 en 4,4869", true},
         {"Geografische breedte 52,3731, geografische lengte 4,8926", true},
         {"Amsterdam ligt op 52° 22′ noord, 4° 53′ oost", true},
         {"Kaapstad ligt op 33° 55′ zuid, 18° 25′ oost", true},
         {"Amsterdam ligt op 52° 22′ noorderbreedte en 4° 53′ oosterlengte", true},
         {"Kaapstad: 33° 55′ zuiderbreedte, 18° 25′ oosterlengte", true},
         {"Paramaribo ligt op 5° 52′ noorderbreedte en 55° 10′ westerlengte", true},
         {"Amsterdam 52°22′ NB, 4°53′ OL", true},
         {"Kaapstad 33°55′ ZB, 18°25′ OL", true},
         {"Willemstad 12°07′ NB, 68°56′ WL", true},
         {"Den Helder 52° 57′ Noorderbreedte, 4° 45′ Oosterlengte", true},
         {"Amsterdam 52° 22′ N. B. en 4° 53′ O. L.", true},
         {"Kaapstad 33° 55′ Z. B. en 18° 25′ O. L.", true},
         {"Willemstad 12° 07′ N. B. en 68° 56′ W. L.", true},
         {"De Dam: 52 graden 22 minuten 23 seconden NB, 4 graden 53 minuten 32 seconden OL", true},
         {"Singapore: 1 graad 17 minuten noord, 103 graden 51 minuten oost", true},
         {"Delft: 52 graden 1 minuut noord, 4 graden 22 minuten oost", true},
         {"Amsterdam, N.B. 52° 22′, O.L. 4° 53′", true},
         {"New York, N.B. 40° 43′, W.L. 74° 00′", true},
     }},
    {"Swedish",
     {
         {"Gamla stan, latitud 59,3251, longitud 18,0711", true},
         {"Stockholm: bredd 59,3293 längd 18,0686", true},
         {"Göteborg, breddgrad 57,7089, längdgrad 11,9746", true},
         {"Koordinater 59,3293 och 18,0686", true},
         {"Geografisk bredd 59,3293, geografisk längd 18,0686", true},
         {"Stockholm ligger på 59° 20′ norr, 18° 04′ öster", true},
         {"Kapstaden ligger på 33° 55′ syd, 18° 25′ öst", true},
         {"Buenos Aires ligger på 34° 36′ söder, 58° 22′ väster", true},
         {"Reykjavik ligger på 64° 09′ norr, 21° 56′ väst", true},
         {"Kiruna ligger på 67° 51′ nordlig bredd och 20° 13′ östlig längd", true},
         {"Santiago ligger på 33° 27′ sydlig bredd och 70° 40′ västlig längd", true},
         {"Stockholm 59°20′N 18°04′Ö", true},
         {"Reykjavik 64°09′N 21°56′V", true},
         {"Abisko 68° 21′ Nordlig Bredd, 18° 49′ Östlig Längd", true},
         {"Kiruna ligger på 67° 51′ nordlig latitud och 20° 13′ östlig longitud", true},
         {"Santiago ligger på 33° 27′ sydlig latitud och 70° 40′ västlig longitud", true},
         {"Stockholm 59° 20′ n. br., 18° 04′ ö. l.", true},
         {"Kapstaden 33° 55′ s. br., 18° 25′ ö. l.", true},
         {"Reykjavik 64° 09′ n. br., 21° 56′ v. l.", true},
         {"59 grader 19 minuter 37 sekunder nordlig bredd, 18 grader 4 minuter östlig längd", true},
     }},
    {"Polish",
     {
         {"Pałac Kultury, szerokość 52,2318, długość 21,0060", true},
         {"Współrzędne 52,2297 i 21,0122", true},
         {"Szerokość geograficzna 52,2297, długość geograficzna 21,0122", true},
         {"SZEROKOŚĆ 52,2297 DŁUGOŚĆ 21,0122", true},
         {"Gdańsk: 54° 21′ północ, 18° 39′ wschód", true},
         {"Rio de Janeiro: 22° 54′ południe, 43° 12′ zachód", true},
         {"Warszawa leży na 52° 13′ szerokości północnej i 21° 01′ długości wschodniej.", true},
         {"Rio de Janeiro leży na 22° 54′ szerokości południowej i 43° 12′ długości zachodniej.",
          true},
         {"Kraków 50°03′ szer. płn., 19°56′ dł. wsch.", true},
         {"Lima 12°03′ szer. płd., 77°03′ dł. zach.", true},
         {"Gdańsk 54°21′ płn., 18°39′ wsch.", true},
         {"Buenos Aires 34°36′ płd., 58°22′ zach.", true},
         {"Kraków leży na 50° 03′ szerokości geograficznej północnej i 19° 56′ długości "
          "geograficznej wschodniej.",
          true},
         {"Lima leży na 12° 03′ szerokości geograficznej południowej i 77° 03′ długości "
          "geograficznej zachodniej.",
          true},
         {"52 stopnie 13 minut szerokości północnej, 21 stopni 0 minut długości wschodniej", true},
         {"54 stopnie 21 minut 8 sekund szer. płn., 18 stopni 38 minut 24 sekundy dł. wsch.", true},
         {"50 stopni 3 minuty 41 sekund szer. płn., 19 stopni 56 minut 18 sekund dł. wsch.", true},
         {"Singapur: 1 stopień 17 minut szerokości północnej, 103 stopnie 51 minut długości "
          "wschodniej",
          true},
         {"Wrocław: 51 stopni 1 minuta 1 sekunda szerokości północnej, 17 stopni 2 minuty długości "
          "wschodniej",
          true},
     }},
    {"Czech",
     {
         {"Staroměstské náměstí, šířka 50,0875, délka 14,4213", true},
         {"Souřadnice 50,0875 a 14,4213", true},
         {"Zeměpisná šířka 50,0875, zeměpisná délka 14,4213", true},
         {"ŠÍŘKA 50,0875 DÉLKA 14,4213", true},
         {"Sněžka: 50° 44′ sever, 15° 44′ východ", true},
         {"Buenos Aires: 34° 36′ jih, 58° 22′ západ", true},
         {"Praha leží na 50° 05′ severní šířky a 14° 25′ východní délky.", true},
         {"Rio de Janeiro leží na 22° 54′ jižní šířky a 43° 12′ západní délky.", true},
         {"Brno 49°12′ s. š., 16°36′ v. d.", true},
         {"Lima 12°03′ j. š., 77°03′ z. d.", true},
         {"Praha leží na 50° 05′ severní zeměpisné šířky a 14° 25′ východní zeměpisné délky.",
          true},
         {"Lima leží na 12° 03′ jižní zeměpisné šířky a 77° 03′ západní zeměpisné délky.", true},
         {"50 stupňů 5 minut 8 sekund severní šířky, 14 stupňů 25 minut východní délky", true},
         {"4 stupně 19 minut 3 sekundy jižní šířky, 15 stupňů 19 minut východní délky", true},
         {"Lima: 12 stupňů 3 minuty jižní šířky, 77 stupňů 3 minuty západní délky", true},
         {"Singapur: 1 stupeň 17 minut severní šířky, 103 stupňů 51 minut východní délky", true},
         {"Olomouc: 49 stupňů 1 minuta 1 sekunda severní šířky, 17 stupňů 15 minut východní délky",
          true},
     }},
    {"Turkish",
     {
         {"Sultanahmet, enlem 41,0054, boylam 28,9768", true},
         {"Galata Kulesi'nin enlemi 41,0256, boylamı 28,9741", true},
         {"Koordinatlar 41,0256 ve 28,9741", true},
         {"Coğrafi enlem 39,9334, coğrafi boylam 32,8597", true},
         {"ENLEM 41,0054 BOYLAM 28,9768", true},
         {"Ağrı Dağı: 39° 42′ kuzey, 44° 17′ doğu", true},
         {"Ağrı Dağı 39°42′K 44°17′D", true},
         {"Buenos Aires: 34° 36′ güney, 58° 22′ batı", true},
         {"Ushuaia 54° 48′ GÜNEY, 68° 18′ Batı", true},
         {"Buenos Aires 34°36′G 58°22′B", true},
         {"Ayasofya: 41 derece 0 dakika 31 saniye kuzey, 28 derece 58 dakika 48 saniye doğu", true},
         {"USHUAIA 54° 48′ GÜNEY, 68° 18′ BATI", true},
     }},
    {"Russian",
     {
         {"Красная площадь: широта 55,7539, долгота 37,6208", true},
         {"Координаты 55,7539 и 37,6208", true},
         {"Географическая широта 55,7539, географическая долгота 37,6208", true},
         {"ШИРОТА 55,7539 ДОЛГОТА 37,6208", true},
         {"Эльбрус: 43° 21′ север, 42° 26′ восток", true},
         {"Буэнос-Айрес: 34° 36′ юг, 58° 22′ запад", true},
         {"Москва расположена на 55° 45′ северной широты и 37° 37′ восточной долготы.", true},
         {"Рио-де-Жанейро: 22° 54′ южной широты, 43° 12′ западной долготы", true},
         {"Казань: 55° 47′ северная широта, 49° 07′ восточная долгота", true},
         {"Лима: 12° 03′ южная широта, 77° 03′ западная долгота", true},
         {"Кремль 55°45′21″ с. ш. 37°37′04″ в. д.", true},
         {"Буэнос-Айрес 34°36′ ю. ш. 58°22′ з. д.", true},
         {"КРЕМЛЬ 55°45′ С. Ш., 37°37′ В. Д.", true},
         {"55° 45′ северной географической широты, 37° 37′ восточной географической долготы", true},
         {"Лима: 12° 03′ южной географической широты, 77° 03′ западной географической долготы",
          true},
         {"Кремль 55°45′ сев. ш. 37°37′ вост. д.", true},
         {"Лима 12°03′ юж. ш. 77°03′ зап. д.", true},
         {"55 градусов 45 минут 20 секунд с. ш., 37 градусов 37 минут 4 секунды в. д.", true},
         {"55 градусов 45 минут северной широты, 37 градусов 37 минут восточной долготы", true},
         {"Киншаса: 4 градуса 19 минут южной широты, 15 градусов 19 минут восточной долготы", true},
         {"Лима: 12 градусов 3 минуты южной широты, 77 градусов 3 минуты западной долготы", true},
         {"Сингапур: 1 градус 17 минут северной широты, 103 градуса 51 минута восточной долготы",
          true},
         {"Москва: 55 градусов 45 минут 21 секунда северной широты, 37 градусов 37 минут 4 секунды "
          "восточной долготы",
          true},
     }},
    {"Ukrainian",
     {
         {"Майдан Незалежності: широта 50,4501, довгота 30,5234", true},
         {"Координати 50,4501 і 30,5234", true},
         {"Географічна широта 50,4501, географічна довгота 30,5234", true},
         {"Говерла: 48° 10′ північ, 24° 30′ схід", true},
         {"Буенос-Айрес: 34° 36′ південь, 58° 22′ захід", true},
         {"Київ лежить на 50° 27′ північної широти і 30° 31′ східної довготи.", true},
         {"Ріо-де-Жанейро: 22° 54′ південної широти, 43° 12′ західної довготи", true},
         {"Львів 49°50′ пн. ш. 24°02′ сх. д.", true},
         {"Ліма 12°03′ пд. ш. 77°03′ зх. д.", true},
         {"Київ лежить на 50° 27′ північної широти та 30° 31′ східної довготи.", true},
         {"Львів 49°50′ півн. ш. 24°02′ сх. д.", true},
         {"Ліма 12°03′ півд. ш. 77°03′ зах. д.", true},
         {"50 градусів 27 хвилин 0 секунд пн. ш., 30 градусів 32 хвилини 24 секунди сх. д.", true},
         {"50 градусів 27 хвилин північної широти, 30 градусів 32 хвилини східної довготи", true},
         {"Кіншаса: 4 градуси 19 хвилин південної широти, 15 градусів 19 хвилин східної довготи",
          true},
         {"Київ: 50 градусів 27 хвилин 1 секунда північної широти, 30 градусів 31 хвилина 24 "
          "секунди східної довготи",
          true},
     }},
    {"Greek",
     {
         {"Ακρόπολη: πλάτος 37,9715, μήκος 23,7257", true},
         {"Συντεταγμένες 37,9715 και 23,7257", true},
         {"Γεωγραφικό πλάτος 37,9715, γεωγραφικό μήκος 23,7257", true},
         {"Ακρόπολη: 37° 58′ βόρειο, 23° 43′ ανατολικό", true},
         {"Μπουένος Άιρες: 34° 36′ νότιο, 58° 22′ δυτικό", true},
         {"Η Αθήνα βρίσκεται σε 37° 58′ βόρειο πλάτος και 23° 43′ ανατολικό μήκος", true},
         {"Λίμα: 12° 03′ νότιο πλάτος, 77° 03′ δυτικό μήκος", true},
         {"Αθήνα 37°58′ Β, 23°43′ Α", true},
         {"Λίμα 12°03′ Ν, 77°03′ Δ", true},
         {"Η Αθήνα βρίσκεται σε 37° 58′ βόρειου πλάτους και 23° 43′ ανατολικού μήκους", true},
         {"Η Λίμα βρίσκεται σε 12° 03′ νότιου πλάτους και 77° 03′ δυτικού μήκους", true},
         {"Αθήνα 37° 58′ Β. Π., 23° 43′ Α. Μ.", true},
         {"Λίμα 12° 03′ Ν. Π., 77° 03′ Δ. Μ.", true},
         {"37 μοίρες 58 λεπτά 18 δευτερόλεπτα Β, 23 μοίρες 43 λεπτά 34 δευτερόλεπτα Α", true},
         {"Ακρόπολη: 37 μοίρες 58 λεπτά βόρειο, 23 μοίρες 43 λεπτά ανατολικό", true},
         {"Σιγκαπούρη: 1 μοίρα 17 λεπτά βόρειο, 103 μοίρες 51 λεπτά ανατολικό", true},
         {"Αθήνα: 37 μοίρες 1 λεπτό 1 δευτερόλεπτο βόρειο, 23 μοίρες 43 λεπτά ανατολικό", true},
         {"Αθήνα, Β.Π. 37° 58′, Α.Μ. 23° 43′", true},
         {"Λίμα, Ν.Π. 12° 03′, Δ.Μ. 77° 03′", true},
     }},
    {"Japanese",
     {
         {"東京タワー 北緯35度39分31秒 東経139度44分44秒", true},
         {"サンパウロ 南緯23度33分 西経46度38分", true},
         {"東京タワー 緯度 35.6586 経度 139.7454", true},
         {"東京タワーの緯度35.6586 経度139.7454", true},
         {"東京タワーの緯度は35.6586、経度は139.7454", true},
         {"この地点は緯度が35.6586、経度が139.7454です", true},
         {"富士山 北緯約35度21分 東経約138度44分", true},
         {"北緯35度39分31秒・東経139度44分44秒", true},
         {"東京タワーの緯度は北緯35.6586、経度は東経139.7454", true},
         {"東京タワー 緯度(Latitude) 35.6586、経度(Longitude) 139.7454", true},
     }},
    {"Chinese",
     {
         {"天安门 北纬39°54′ 东经116°23′", true},
         {"北纬39度54分27秒 东经116度23分17秒", true},
         {"天安门 纬度 39.9042 经度 116.4074", true},
         {"台北101 緯度 25.0340 經度 121.5645", true},
         {"坐标 39.9042 和 116.4074", true},
         {"台北101 座標 25.0340 和 121.5645", true},
         {"台北101 北緯25度2分 東經121度33分", true},
         {"布宜诺斯艾利斯 南纬34°36′ 西经58°22′", true},
         {"聖保羅 南緯23度33分 西經46度38分", true},
         {"天安门的纬度为39.9042，经度为116.4074", true},
         {"天安门的纬度是39.9042，经度是116.4074", true},
         {"天安门 北纬约39度54分 东经约116度23分", true},
         {"台北101 緯度約25.0340，經度約121.5645", true},
     }},
    {"Korean",
     {
         {"서울시청 위도 37.5665 경도 126.9780", true},
         {"서울시청 좌표 37.5665 및 126.9780", true},
         {"서울 북위 37° 33′ 59″, 동경 126° 58′ 41″", true},
         {"산티아고 남위 33° 27′, 서경 70° 40′", true},
         {"서울 북위 37도 33분 59초 동경 126도 58분 41초", true},
         {"서울시청의 위도는 37.5665, 경도는 126.9780", true},
         {"서울시청 북위는 37.5665°, 동경은 126.9780°", true},
         {"서울시청 위도 약 37.5665, 경도 약 126.9780", true},
         {"서울시청 위도가 37.5665, 경도가 126.9780", true},
         {"서울시청은 북위가 37.5665°이고 동경이 126.9780°입니다", true},
         {"서울시청의 위도는 37.5665이고 경도는 126.9780입니다", true},
         {"서울시청의 위도는 37.5665이며 경도는 126.9780이다", true},
     }},
};

// A failing language is named by its name, not by its bytes.
void PrintTo(const Language& l, std::ostream* os) {
    *os << l.name;
}

class CaptionsOfALanguage : public testing::TestWithParam<Language> {};

TEST_P(CaptionsOfALanguage, GiveAPlace) {
    expectRows(GetParam().rows);
}

std::string languageName(const testing::TestParamInfo<Language>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Languages, CaptionsOfALanguage, testing::ValuesIn(kLanguages),
                         languageName);

// ---------------------------------------------------------------------------
// The edges of the rules a caption is read by

struct Rule {
    const char* name;
    std::vector<Row> rows;
};

const std::vector<Rule> kRules = {
    // A comma with two digits after it is no decimal mark but before a sign
    // of degrees, minutes or seconds: "12,50 E" is 12° 50′ east, beside a
    // latitude whose comma is one, and minutes are fewer than 60.
    {"CommaWithTwoDigitsIsMinutes",
     {
         {"41,9039 N, 12,50 E", true},
         {"41,9039 N, 12,65 E", false},
     }},
    // A phrase's blank is one blank or more (up to three), any blank, a
    // no-break space among them; none after its point, but the point is
    // written.
    {"BlanksOfAPhrase",
     {
         {"52° 31′ n.  Br., 13° 24′ ö. L.", true},
         {"52° 31′ n. Br., 13° 24′ ö.  L.", true},
         {"52° 31′ n.\u00a0Br., 13° 24′ ö.\u00a0L.", true},
         {"Der Brocken liegt auf 51° 48′ nördlicher\u00a0Breite und 10° 37′ östlicher\u00a0Länge.",
          true},
         {"Der Brocken liegt auf 51° 48′ nördlicher  Breite und 10° 37′ östlicher  Länge.", true},
         {"55°45′ с.ш. 37°37′ в.д.", true},
         {"52° 31′ n.   Br., 13° 24′ ö.   L.", true},
         {"52° 31′ n.    Br., 13° 24′ ö.    L.", false},
         {"52° 31′ n Br., 13° 24′ ö L.", false},
         {"55°45′ с ш 37°37′ в д", false},
     }},
    // A run of letters written without blanks ends in the word of a caption
    // whatever script it begins in: ideographs, hiragana or katakana.
    {"UnspacedRunEndsInAWord",
     {
         {"ここは北緯35度39分 東経139度44分", true},
         {"カメラの位置は北緯35度39分 東経139度44分", true},
         {"撮影地北緯35度39分 東経139度44分", true},
     }},
    // A script's signs of degrees, minutes and seconds only right after a
    // digit: apart, they are words.
    {"ScriptSignOnlyAfterADigit",
     {
         {"角度 12.345 分 60.500", false},
         {"北緯35度 東経139度", false},
     }},
    // A link's query, whose plus is a blank, begins at '?' with a letter
    // after it and ends at a blank; so does a link from its "://".
    {"QueryOfALink",
     {
         {"https://maps.example.org/?q=41.890210+12.492231", true},
         {"search?q=41.890210+12.492231", true},
         {"Total?12.345+60.500", false},
         {"album?id=12 score 12.345+60.500", false},
         {"Gallery https://example.org/album?id=12 score 12.345+60.500", false},
     }},
    // Greek capitals drop the accents, and a capital sigma at a word's end
    // is a sigma, not the final one.
    {"GreekCapitalsWithoutAccents",
     {
         {"ΑΚΡΟΠΟΛΗ 37° 58′ ΒΟΡΕΙΟ, 23° 43′ ΑΝΑΤΟΛΙΚΟ", true},
         {"ΠΛΑΤΟΣ 37,9715 ΜΗΚΟΣ 23,7257", true},
         {"ΑΘΗΝΑ 37° 58′ ΒΟΡΕΙΟΥ ΠΛΑΤΟΥΣ, 23° 43′ ΑΝΑΤΟΛΙΚΟΥ ΜΗΚΟΥΣ", true},
     }},
    // Up to two particles glued to the word for an axis, and the
    // hemisphere's word after them.
    {"ParticlesGluedToAWord",
     {
         {"緯度は約35.6586 経度は約139.7454", true},
         {"纬度为约39.9042，经度为约116.4074", true},
         {"緯度は北緯35.6586、経度は東経139.7454", true},
         {"緯度は約北緯35.6586、経度は約東経139.7454", true},
         {"緯度は北緯35.65、経度は東経139.74", false},
         {"気温は35.65、湿度は60.5", false},
     }},
    // A copula glued to the first number joins the second, under the words
    // for the axes only.
    {"CopulaGluedToANumber",
     {
         {"위도는 37.5665이고 경도는 126.9780입니다", true},
         {"온도는 37.5665이고 습도는 126.9780입니다", false},
         {"위도는 3.5665이고 경도는 2.9780입니다", false},
     }},
    // The word for an axis, its translation in brackets after it, then the
    // number; a word in brackets that says no axis is a unit.
    {"TranslationInBrackets",
     {
         {"緯度(Latitude) 35.6586、経度(Longitude) 139.7454", true},
         {"Latitude (緯度) 35.6586, Longitude (経度) 139.7454", true},
         {"緯度(Longitude) 35.6586、経度(Latitude) 139.7454", false},
         {"Breite (cm) 30.125, Länge (cm) 24.125", false},
     }},
    // Degrees written out are a coordinate's sign, minutes and seconds
    // written out a measure's unit.
    {"DegreesWrittenOut",
     {
         {"48.1375 deg, 11.5750 deg", true},
         {"48.1375 Grad, 11.5750 Grad", true},
         {"41,9028 градуса 12,4964 градуса", true},
         {"Laufzeit 12.345 min, 23.456 min", false},
         {"12.345 Sekunden, 23.456 Sekunden", false},
         {"48.1 deg, 11.5 deg", false},
     }},
    // Turkish capitals: the dotted i is written İ, the dotless ı I.
    {"TurkishCapitals",
     {
         {"ENLEMİ 41,0256 BOYLAMI 28,9741", true},
         {"41 DERECE 0 DAKİKA 15 SANİYE KUZEY, 28 DERECE 58 DAKİKA 30 SANİYE DOĞU", true},
         {"ENLEMİ 1,0256 BOYLAMI 2,9741", false},
     }},
    // A letter of a language's own only as it is written: in lower case it
    // is a word.
    {"OwnLettersAsWritten",
     {
         {"52°22′ nb, 4°53′ ol", false},
         {"41°00′ k, 28°58′ d", false},
         {"59°20′ n, 18°04′ ö", false},
     }},
};

void PrintTo(const Rule& r, std::ostream* os) {
    *os << r.name;
}

class EdgesOfARule : public testing::TestWithParam<Rule> {};

TEST_P(EdgesOfARule, HoldTheirRows) {
    expectRows(GetParam().rows);
}

std::string ruleName(const testing::TestParamInfo<Rule>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rules, EdgesOfARule, testing::ValuesIn(kRules), ruleName);

}  // namespace
