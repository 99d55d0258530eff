#!/usr/bin/env python3
"""Generates texts on both sides of the position judge's rules and prints how
two or more builds of the judge read each of them, so that every verdict a
change turns can be read before it lands.

Usage: neighbours.py --judge NAME=PROGRAM --judge NAME=PROGRAM [--all]
                     [--family NAME]...

PROGRAM is a judgecli (compare.sh builds them into /tmp/judgecompare). Each
family of texts stands beside one kind of rule: curves and devices' rows of
every precision, the unit words of every language beside every number form,
every tag of what metadata tools print, the particles of the languages that
glue them, and mark-up and character references around the kinds of numbers
the user guide names. The words are written out here by hand, not read from
the judge's tables, so that a word the tables lack shows too. Prints, per
family, how many texts each judge takes for a place and every text on which
the judges differ (with --all, every text).
"""
import argparse
import itertools
import subprocess
import sys


def escaped(text):
    """A text as judgecli reads it: one line, C's escapes."""
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif c == '"':
            out.append('\\"')
        else:
            out.append(c)
    return "".join(out)


# ---- Curves and devices' rows ----

def fmt(v, decimals, mark="."):
    s = f"{v:.{decimals}f}" if decimals > 0 else str(int(round(v)))
    return s.replace(".", mark) if mark != "." else s


def curves():
    """Tone curves from 0 to their end, their inner points written with every
    precision, their end point written in every way, parted by every mark;
    and a logger's rows that begin with whole numbers as a curve does."""
    inner = [(64.123456, 60.654321), (128.987654, 130.123456)]
    for d1, d2 in itertools.product([0, 1, 2, 3, 4, 6], repeat=2):
        pts = [(0, 0, 0), (inner[0][0], inner[0][1], d1), (inner[1][0], inner[1][1], d2)]
        for end in [(255, 255, 0), (255, 255, 1), (255, 255, 3), (100, 100, 0)]:
            allpts = pts + [end]
            for style in ["comma", "comma-blank", "blank", "semicolon", "nested", "xy-blank",
                          "paren"]:
                def p(x, y, d):
                    return fmt(x, d), fmt(y, d)
                written = [p(*q) for q in allpts]
                if style == "comma":
                    body = ",".join(f"{x},{y}" for x, y in written)
                elif style == "comma-blank":
                    body = ", ".join(f"{x}, {y}" for x, y in written)
                elif style == "blank":
                    body = " ".join(f"{x} {y}" for x, y in written)
                elif style == "semicolon":
                    body = "; ".join(f"{x}; {y}" for x, y in written)
                elif style == "nested":
                    body = "[" + ",".join(f"[{x},{y}]" for x, y in written) + "]"
                elif style == "xy-blank":
                    body = " ".join(f"{x},{y}" for x, y in written)
                else:
                    body = " ".join(f"({x}, {y})" for x, y in written)
                for label in ["", "Curve: ", "Lightness curve: ", "ToneCurve=", "Points "]:
                    yield f"curve {style}", label + body
    # Decimal commas throughout, and curves whose points are pairs of a
    # decimal comma.
    for d in [3, 4, 6]:
        a = (fmt(64.123456, d, ","), fmt(60.654321, d, ","))
        b = (fmt(128.987654, d, ","), fmt(130.123456, d, ","))
        yield "curve decimal commas", f"0; 0; {a[0]}; {a[1]}; {b[0]}; {b[1]}; 255; 255"
        yield "curve decimal commas", f"0 0 {a[0]} {a[1]} {b[0]} {b[1]} 255 255"
    # A logger's rows: an index or two, the place, then readings of every
    # precision.
    for first in ["0,0", "0,1", "1,0", "1,12", "12,3", "2025-09-14 07:21:40"]:
        for place_d in [3, 4, 6]:
            lat, lon = fmt(52.516275, place_d), fmt(13.377704, place_d)
            for h_d, c_d in itertools.product([0, 1, 2, 3, 4, 6], repeat=2):
                h, c = fmt(534.21875, h_d), fmt(271.40625, c_d)
                for sep in [",", ", ", " ", ";"]:
                    row = sep.join([*first.split(","), lat, lon, h, c])
                    yield "device row", row
                    yield "device row", "id,sats,lat,lon,alt,hdg\n" + row
    # Rows within ±4 and coarse rows, which are no places.
    for row in ["0,0,1.516275,2.377704,534.2,271.4", "0,0,52.51,13.37,534.2,271.4",
                "0,0,3.516275,3.377704,3.2,3.4"]:
        yield "device row", row


# ---- Units written out ----

UNITS = {
    "en": ["deg", "degree", "degrees", "min", "minute", "minutes", "sec", "second", "seconds"],
    "de": ["Grad", "Min", "Minute", "Minuten", "Sek", "Sekunde", "Sekunden"],
    "fr": ["degré", "degrés", "minutes", "seconde", "secondes"],
    "es": ["grado", "grados", "minuto", "minutos", "segundo", "segundos"],
    "it": ["grado", "gradi", "primo", "primi", "minuto", "minuti", "secondo", "secondi"],
    "pt": ["grau", "graus", "minuto", "minutos", "segundo", "segundos"],
    "nl": ["graad", "graden", "minuut", "minuten", "seconde", "seconden"],
    "sv": ["grad", "grader", "minut", "minuter", "sekund", "sekunder"],
    "pl": ["stopień", "stopnie", "stopni", "minuta", "minuty", "minut", "sekunda", "sekundy",
           "sekund"],
    "cs": ["stupeň", "stupně", "stupňů", "minuta", "minuty", "minut", "sekunda", "sekundy",
           "sekund"],
    "tr": ["derece", "dakika", "saniye"],
    "ru": ["градус", "градуса", "градусов", "минута", "минуты", "минут", "секунда", "секунды",
           "секунд"],
    "uk": ["градус", "градуси", "градусів", "хвилина", "хвилини", "хвилин", "секунда", "секунди",
           "секунд"],
    "el": ["μοίρα", "μοίρες", "λεπτό", "λεπτά", "δευτερόλεπτο", "δευτερόλεπτα"],
}

NUMBER_FORMS = [
    "{a} {u}, {b} {u}",                 # a place's pair with its unit
    "{a} {u} {b} {u}",
    "{a}{u}, {b}{u}",
    "Laufzeit 12.345 {u}, 23.456 {u}",  # a measure beyond 4, no place
    "Werte 1.234 {u}, 2.345 {u}",       # within 4
    "{c} {u}, {d} {u}",                 # coarse
    "{a} {u}",                          # one alone
    "41,9028 {u} 12,4964 {u}",          # decimal commas
    "12 {u} 34 {u}",                    # whole numbers
    "Temperatur 21.345 {u}, Ziel 23.456 {u}",
]


def units():
    for lang, words in UNITS.items():
        for u in words:
            for form in NUMBER_FORMS:
                yield f"units {lang}", form.format(u=u, a="48.1375", b="11.5750", c="48.1",
                                                   d="11.5")


# ---- What metadata tools print ----

# Every GPS tag with a value of its kind, and other tags with numbers.
GPS_TAGS = [
    ("GPSVersionID", "2 2 0 0", "2.2.0.0"),
    ("GPSLatitudeRef", "N", "North"),
    ("GPSLatitude", "48/1 8/1 1500/100", "48 deg 8' 15.00\" N"),
    ("GPSLongitudeRef", "E", "East"),
    ("GPSLongitude", "11/1 34/1 3000/100", "11 deg 34' 30.00\" E"),
    ("GPSAltitudeRef", "0", "Above Sea Level"),
    ("GPSAltitude", "5205/10", "520.5 m"),
    ("GPSTimeStamp", "14/1 32/1 700/100", "14:32:07"),
    ("GPSSatellites", "08", "08"),
    ("GPSStatus", "A", "Measurement Active"),
    ("GPSMeasureMode", "3", "3-Dimensional Measurement"),
    ("GPSDOP", "12/10", "1.2"),
    ("GPSSpeedRef", "K", "km/h"),
    ("GPSSpeed", "12345/1000", "12.345"),
    ("GPSTrackRef", "T", "True North"),
    ("GPSTrack", "123456/1000", "123.456"),
    ("GPSImgDirectionRef", "M", "Magnetic North"),
    ("GPSImgDirection", "271406/1000", "271.406"),
    ("GPSMapDatum", "WGS-84", "WGS-84"),
    ("GPSDestLatitudeRef", "N", "North"),
    ("GPSDestLatitude", "48/1 8/1 1500/100", "48 deg 8' 15.00\" N"),
    ("GPSDestLongitudeRef", "E", "East"),
    ("GPSDestLongitude", "11/1 34/1 3000/100", "11 deg 34' 30.00\" E"),
    ("GPSDestBearingRef", "T", "True North"),
    ("GPSDestBearing", "45678/1000", "45.678"),
    ("GPSDestDistanceRef", "K", "Kilometers"),
    ("GPSDestDistance", "12345/1000", "12.345"),
    ("GPSProcessingMethod", "charset=Ascii GPS", "GPS"),
    ("GPSAreaInformation", "charset=Ascii Munich", "Munich"),
    ("GPSDateStamp", "2026:05:01", "2026:05:01"),
    ("GPSDifferential", "0", "No Correction"),
    ("GPSHPositioningError", "35/10", "3.5 m"),
]
OTHER_TAGS = [
    ("Photo", "FNumber", "28/10", "F2.8"),
    ("Photo", "ExposureTime", "1/250", "1/250 s"),
    ("Photo", "FocalLength", "50/1", "50.0 mm"),
    ("Photo", "ExposureBiasValue", "-1/3", "-0.333 EV"),
    ("Image", "XResolution", "72/1", "72"),
    ("Photo", "SubjectDistance", "12345/1000", "12.345 m"),
    ("Photo", "LensSpecification", "24/1 70/1 28/10 28/10", "24-70mm f/2.8"),
    ("Image", "WhitePoint", "3127/10000 329/1000", "0.3127 0.329"),
    ("Image", "YCbCrCoefficients", "299/1000 587/1000 114/1000", "0.299 0.587 0.114"),
    ("Photo", "SubjectArea", "2016 1512 2304 1728", "2016 1512 2304 1728"),
]


def exiftool_name(tag):
    """exiftool's printed name: the words of the tag apart."""
    out = ""
    for i, c in enumerate(tag):
        if i and c.isupper() and (not tag[i - 1].isupper() or
                                  (i + 1 < len(tag) and tag[i + 1].islower())):
            out += " "
        out += c
    return out


def listings():
    for tag, raw, shown in GPS_TAGS:
        family = "tool " + ("coordinate" if any(w in tag for w in ("Latitude", "Longitude",
                                                                    "Altitude"))
                            and not tag.endswith("Ref") else "other gps tag")
        name = exiftool_name(tag)
        yield family, f"{name:32}: {shown}"
        yield family, f"[GPS]           {name:32}: {shown}"
        yield family, f'"{tag}": "{shown}"'
        yield family, f"Exif.GPSInfo.{tag:28} Rational    3  {shown}"
        yield family, f"Exif.GPSInfo.{tag} {raw}"
        yield family, f"0x0000 GPSInfo      {tag:27} Rational    3  {raw}"
        yield family, f"exif:{tag}: {', '.join(raw.split())}"
        yield family, f"exif:{tag}: {raw}"
        yield family, f"{tag}={shown}"
    for group, tag, raw, shown in OTHER_TAGS:
        name = exiftool_name(tag)
        yield "tool other tag", f"{name:32}: {shown}"
        yield "tool other tag", f'"{tag}": "{shown}"'
        yield "tool other tag", f"Exif.{group}.{tag:28} Rational    1  {shown}"
        yield "tool other tag", f"Exif.{group}.{tag} {raw}"
        yield "tool other tag", f"0x0000 {group:12} {tag:27} Rational    1  {raw}"
        yield "tool other tag", f"exif:{tag}: {', '.join(raw.split())}"


# ---- Particles ----

PARTICLES = {
    "ja": (["緯度"], ["経度"], ["北緯"], ["東経"], ["は", "が", "約", "は約"], "、"),
    "zh": (["纬度", "緯度"], ["经度", "經度"], ["北纬"], ["东经"], ["为", "是", "约", "約", "为约"],
           "，"),
    "ko": (["위도"], ["경도"], ["북위"], ["동경"], ["는", "은", "가", "이", "약", "는 약"], ", "),
}


def particles():
    for lang, (lats, lons, norths, easts, parts, comma) in PARTICLES.items():
        for lat, lon, p in itertools.product(lats, lons, parts):
            for a, b in [("37.5665", "126.9780"), ("3.5665", "2.9780"), ("37.56", "126.97")]:
                fam = f"particles {lang}"
                yield fam, f"{lat}{p}{a}{comma}{lon}{p}{b}"
                yield fam, f"{lat}{p} {a}{comma}{lon}{p} {b}"
                yield fam, f"{lat} {p} {a}{comma}{lon} {p} {b}"
                yield fam, f"{lat}{p}{norths[0]}{a}{comma}{lon}{p}{easts[0]}{b}"
                yield fam, f"{norths[0]}{p}{a}°{comma}{easts[0]}{p}{b}°"
                yield fam, f"{lat}{p}{a}"
                # A word that is none of the table's before the particle.
                yield fam, f"気温{p}{a}{comma}湿度{p}{b}"
        if lang == "ko":
            for a, b in [("37.5665", "126.9780"), ("3.5665", "2.9780")]:
                for cop in ["이고", "이며", "입니다", "이다"]:
                    yield "particles ko copula", f"위도는 {a}{cop} 경도는 {b}입니다"
                    yield "particles ko copula", f"온도는 {a}{cop} 습도는 {b}입니다"
                    yield "particles ko copula", f"위도는 {a}{cop}"


# ---- A word with its translation in brackets, and Turkish capitals ----

def translations():
    pairs = [("緯度", "経度", "、"), ("Breite", "Länge", ", "), ("latitud", "longitud", ", "),
             ("위도", "경도", ", ")]
    for lat, lon, comma in pairs:
        for tlat, tlon in [("Latitude", "Longitude"), ("Longitude", "Latitude"), ("cm", "cm"),
                           ("m", "m"), ("1", "2")]:
            for a, b in [("35.6586", "139.7454"), ("3.6586", "2.7454"), ("35.65", "139.74")]:
                fam = "translation"
                yield fam, f"{lat}({tlat}) {a}{comma}{lon}({tlon}) {b}"
                yield fam, f"{lat} ({tlat}) {a}{comma}{lon} ({tlon}) {b}"
                yield fam, f"{tlat} ({lat}) {a}{comma}{tlon} ({lon}) {b}"
                yield fam, f"{lat}({tlat}): {a}"
    for lat, lon in [("ENLEMİ", "BOYLAMI"), ("ENLEM", "BOYLAM"), ("enlemi", "boylamı"),
                     ("Enlemi", "Boylamı"), ("ENLEMI", "BOYLAMİ")]:
        for a, b in [("41,0256", "28,9741"), ("41.0256", "28.9741"), ("1,0256", "2,9741"),
                     ("41,02", "28,97")]:
            yield "turkish capitals", f"{lat} {a} {lon} {b}"
    for text in ["41 DERECE 0 DAKİKA 15 SANİYE KUZEY, 28 DERECE 58 DAKİKA 30 SANİYE DOĞU",
                 "41° 00′ KUZEY, 28° 58′ DOĞU", "KOORDİNATLAR 41.0256 VE 28.9741",
                 "COĞRAFİ ENLEM 41.0256, COĞRAFİ BOYLAM 28.9741", "İSTANBUL 41.02 28.97",
                 "SANİYE 12.345 DAKİKA 23.456"]:
        yield "turkish capitals", text


# ---- Mark-up and character references ----

KINDS = [
    ("pair", "48.1375", ", ", "11.5750"),
    ("pair within 4", "1.2345", ", ", "2.3456"),
    ("coarse pair", "48.13", ", ", "11.57"),
    ("gamma", "2.222", ", ", "4.500"),
    ("hemispheres", "48°8.142'N", " ", "11°14.808'E"),
    ("words", "Latitude 48.1375", " ", "Longitude 11.5750"),
    ("matrix", "0.7034 -0.0804 -0.1014", " ", "-0.4420 1.1564 0.3227"),
    ("curve", "0, 0, 64.123, 60.456", ", ", "128, 130, 255, 255"),
    ("brackets", "-1.333, 0.000", ", ", "+1.333"),
    ("count", "12,345", " / ", "150,000"),
]
WRAPS = [
    ("<b>{a}</b>{s}<i>{b}</i>", "inline tags"),
    ("<span class=\"x\">{a}</span>{s}<span>{b}</span>", "spans"),
    ("{a}<br>{b}", "line break"),
    ("{a}<br/>{s}{b}", "line break closed"),
    ("<p>{a}</p><p>{b}</p>", "paragraphs"),
    ("<td>{a}</td><td>{b}</td>", "cells"),
    ("{a}<!-- x -->{s}{b}", "comment"),
    ("<a href=\"#\">{a}</a>{s}{b}", "link"),
    ("{a}&#44;{s}{b}", "decimal reference"),
    ("{a}&#x2C;{s}{b}", "hex reference"),
    ("{a}&nbsp;{b}", "no-break blank"),
    ("{a}&comma;{s}{b}", "named comma"),
    ("x<y{s}{a} and z>{b}", "no tag"),
    ("{a} &lt;b&gt; {b}", "escaped tag"),
    ("<b>{a}{s}{b}", "unclosed"),
]


# XML with values in adjacent elements, as a tool writes settings into a
# text: each element's text on a line of its own as a viewer shows it.
XML_VALUES = [
    ("exposure", "<crs:Exposure2012>+0.35</crs:Exposure2012><crs:Contrast2012>+12</crs:Contrast2012>"),
    ("white balance", "<crs:Temperature>5500</crs:Temperature><crs:Tint>+10</crs:Tint>"),
    ("region", "<stArea:x>0.512345</stArea:x><stArea:y>0.487654</stArea:y>"
               "<stArea:w>0.123</stArea:w><stArea:h>0.234</stArea:h>"),
    ("gimbal", "<drone-dji:GimbalRollDegree>+0.00</drone-dji:GimbalRollDegree>"
               "<drone-dji:GimbalYawDegree>-123.45</drone-dji:GimbalYawDegree>"),
    ("flight", "<drone-dji:FlightYawDegree>+123.456</drone-dji:FlightYawDegree>"
               "<drone-dji:FlightPitchDegree>+1.234</drone-dji:FlightPitchDegree>"),
    ("exif", "<exif:ExposureTime>1/250</exif:ExposureTime><exif:FNumber>28/10</exif:FNumber>"),
    ("curve", "<rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>64, 60</rdf:li><rdf:li>255, 255</rdf:li></rdf:Seq>"),
    ("lens", "<stCamera:FocalLength>24.000</stCamera:FocalLength>"
             "<stCamera:FocusDistance>10.000</stCamera:FocusDistance>"
             "<stCamera:ApertureValue>2.971</stCamera:ApertureValue>"),
    ("place", "<Latitude>48.1375</Latitude><Longitude>11.5750</Longitude>"),
]


def markup():
    for kind, xml in XML_VALUES:
        yield f"markup xml {kind}", xml
    for (kind, a, s, b), (wrap, wname) in itertools.product(KINDS, WRAPS):
        yield f"markup {kind}", wrap.format(a=a, b=b, s=s)
    for deg in ["&deg;", "&#176;", "&#xB0;", "&ordm;"]:
        yield "markup degree", f"48{deg}8.142'N 11{deg}14.808'E"
        yield "markup degree", f"48.1375{deg}, 11.5750{deg}"
        yield "markup degree", f"12{deg}, 18{deg} C"
    for prime in ["&prime;", "&#8242;", "&rsquo;"]:
        yield "markup minute", f"48°8{prime}N 11°34{prime}E"


FAMILIES = {"curves": curves, "units": units, "listings": listings, "particles": particles,
            "translations": translations, "markup": markup}


def verdicts(program, texts):
    out = subprocess.run([program], input="".join(escaped(t) + "\n" for t in texts),
                         capture_output=True, text=True, check=True).stdout.split("\n")
    return out[:len(texts)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--judge", action="append", required=True)
    ap.add_argument("--family", action="append")
    ap.add_argument("--all", action="store_true")
    args = ap.parse_args()
    judges = [j.split("=", 1) for j in args.judge]
    rows = []
    for name, gen in FAMILIES.items():
        if args.family and name not in args.family:
            continue
        seen = set()
        for family, text in gen():
            if text not in seen:
                seen.add(text)
                rows.append((family, text))
    texts = [t for _, t in rows]
    results = [verdicts(p, texts) for _, p in judges]
    by_family = {}
    for i, (family, text) in enumerate(rows):
        cells = [r[i] for r in results]
        f = by_family.setdefault(family, {"n": 0, "place": [0] * len(judges), "rows": []})
        f["n"] += 1
        for k, c in enumerate(cells):
            f["place"][k] += c == "place"
        if args.all or len(set(cells)) > 1:
            f["rows"].append((cells, text))
    names = [n for n, _ in judges]
    print("| family | texts | " + " | ".join(f"{n}: place" for n in names) + " | changed |")
    print("|---|---|" + "---|" * len(names) + "---|")
    changed = 0
    for family, f in by_family.items():
        changed += len(f["rows"]) if not args.all else 0
        print(f"| {family} | {f['n']} | " + " | ".join(str(p) for p in f["place"]) +
              f" | {len(f['rows'])} |")
    for family, f in by_family.items():
        if not f["rows"]:
            continue
        print(f"\n## {family}\n")
        for cells, text in f["rows"]:
            print(" ".join(c.ljust(5) for c in cells) + " | " + escaped(text))
    return 0


if __name__ == "__main__":
    sys.exit(main())
