#pragma once
// Whether metadata gives a place on the earth: the one judge of every text a
// save writes when it leaves the position out (the XMP packet's names and
// values, the IPTC datasets, the Exif and TIFF text and byte fields, the JPEG
// comments). Exact both ways: what gives a place goes, and the ordinary
// values a photographer keeps (ratings, lens data, masks, addresses, place
// names, keywords with numbers, phone numbers, labels) stay.
//
// Texts come from files and may be anything. Every judge reads its text from
// start to end a fixed number of times, with no backtracking and no
// recursion, keeping a bounded window of what it has read, and no character
// is read by more than a fixed number of its readers: time in proportion to
// the text, and no memory beyond two decoded copies of it. Each adds what it
// read to the thread's JReadMeter (core/jreadmeter.h), so that tests and
// fuzzers hold it to that on small texts. Where a judge cannot decide it
// answers "holds a position", so that the field is left out rather than
// kept.
//
// Threads: plain functions; any thread.

#include <QByteArrayView>
#include <QStringView>
#include <cstdint>

#include "core/metadata/jpositionnames.h"

// Whether a text gives a place, anywhere in it, whatever stands beside it.
// A place is both coordinates written as numbers, or one coordinate under a
// name that says so. Nothing else is judged: a plus code ("8FWH4HJG+QV"), a
// grid reference (MGRS, UTM), a geohash, an address and a place name stay.
// The spellings:
// - a decimal pair: two numbers side by side, apart only by marks (blanks,
//   commas, semicolons, slashes, brackets, degree signs, "~", "_", a
//   vertical bar, a dash between blanks, a full-width, ideographic or
//   Arabic comma, a full-width semicolon or slash, a middle dot, a link's
//   encoded comma, blank, semicolon, slash or tilde, also before a sign:
//   "query=41.902784%2C-12.496366", "cp=47.677797%7E-122.122013", and in a
//   link, since its "://", or a query, since a '?' and a letter, up to a
//   blank, the plus a form writes for a blank: "?q=41.890210+12.492231",
//   "/maps/search/41.890210+12.492231/"), each written with at least three decimals
//   and one with three that are not trailing zeros ("41.900, 12.500"
//   stays), in the ranges of a latitude and a longitude, bounds included
//   ("90.000, 170.125"), either order, and not both within ±4, where no
//   land lies (kOpenSea: "2.156, 1.000, 1.523", "-1.333, 0.000, +1.333",
//   "1.000 0.512" stay). A coarser pair is no finer than the place names
//   that stay. "Taken at 48.1375, 11.5750", a map link's
//   "@48.1375,11.5750", "17/48.1375/11.5750", "41.9028|12.4964" and
//   "41.9028 – 12.4964" go; "1.4 2.8", "0.512345 0.487654" stay. Any two
//   numbers so written are a pair, whatever they measure: "2.222, 4.500",
//   "12.345, 45.678, 67.891, 89.012" and "Shutter 0.125 – 30.000 s" go;
//   "Höhe 1.819 – 3.498 m" stays, both within ±4.
// - numbers apart only by marks are read as one run, and a pair in it goes
//   unless it is a point of a list, told by what the list is, not by how
//   many numbers it has:
//   - a curve: three points or more of two numbers, the first numbers
//     rising from 0 and the second never falling ("0, 0, 64.123, 60.456,
//     128, 130, 255, 255", a level stretch "0 0 64.125 60.500 128.250
//     60.500 255 255"), wherever it stands in the run, its points written
//     alike: a pair three decimals or more finer than another number of the
//     curve with a fraction is a device's reading, no point of it
//     ("0,0,52.516275,13.377704,534.2,271.4", a logger's index, satellites,
//     place, height and heading);
//   - numbers evenly spaced: four or more, each the one before plus the
//     same step within the rounding of their printing ("12.345 23.456
//     34.567 45.678", exposure brackets "-5.000 -3.333 -1.667 0.000 1.667
//     3.333 5.000").
//   A colour matrix's entries, each within ±4, make no pair. A device's
//   row is a place however many readings follow its pair, all written
//   alike: "2025-09-14 07:21:40,41.902784,12.496366,21.503187,
//   3.201447,184.220917", "41.9028,12.4964,21.5032,3.2014,184.2209". So are
//   a pair beside a date, a time, an index or exposure values ("01/06/2026
//   48.1375, 11.5750", "ISO 3200, f/2.8, 1/250, 48.1375, 11.5750") and
//   points that do not rise ("0,0,0,0,48.1375,11.5750"). Where a run may be
//   read both as a place and as a list, the place wins;
// - decimal commas, as much of Europe and South America writes numbers: a
//   comma between digits is read both as parting two numbers and as a
//   decimal mark, wherever it can be one: three digits or more follow it,
//   or a sign of minutes or seconds after its digits ("0,0" among a
//   curve's points is two numbers), not three zeros (the thousands of
//   "150,000"), no point with digits follows its digits ("48,8.142N" is
//   degrees and minutes, "Punkt 1,48.1375 11,5750" a number before a
//   pair), nor a comma with digits that are not a number with a point of
//   its own ("1,234,567"). So "41,9028; 12,4964", "41,903; 12,496",
//   "41,9028, 12,4964", "41,9028° 12,4964°", "lat 41,9028 lon 12,4964" and
//   "41° 54' 10,0\" N, 12° 29' 47,0\" E" go; "41,9 12,5" and "Shutter
//   count: 12,345 / 150,000" stay;
// - a latitude and a longitude, each with what says its axis, side by
//   side, maybe joined by "and" (a word of the languages of captions,
//   jpositionwords.h). What says the axis, before the number or after it:
//   a hemisphere, as the letter N, S, E or W, maybe with a point ("48.1375°
//   N., 11.5750° E."), or as a language of captions writes it (its words,
//   letters and short forms, a phrase of the hemisphere with the axis:
//   "nord", "Ö", "n. Br.", "nördl. Br.", "N.B.", "с. ш.", "сев. ш.",
//   "Β.Π.", "nördlicher Breite", "severní zeměpisné šířky", "北緯"), and "O"
//   after the number (oeste, west; Ost, east); a language's own letter that
//   a colour channel is written as too, only after degrees with their sign
//   ("34°36′G 58°22′B", "25°58′ S 32°35′ L"); the word for latitude or
//   longitude, in any language of captions, maybe in its longer form
//   ("geographische Breite", "Szerokość geograficzna"), after a preposition
//   ("de latitude", "di latitudine"), with a particle or "about" after it
//   ("緯度は", "纬度为", "위도는", "緯度約", "위도 약"), and a map link's keys
//   "!3d" and "!4d" (in directions "!2d" and "!1d"); or both ("latitude
//   nord", "40.4168 latitud norte", "48° 51′ de latitude nord"). With a
//   hemisphere: degrees with minutes (and seconds) in any of the usual
//   spellings ("48°8.142'N 11°14.808'E", "48,8.142N 11,14.808E", "48 8
//   8.5N 11 14 48.5E", "48:08:15N 11:34:30E", "48°8´15´´N", "48º 8,25'N",
//   "48˚8.142’N", "48°8'15”N", "48_8_15_N_11_34_30_E"), the units spelled
//   out in a language of captions ("48 deg 8' 15.00\" N", "48 degrees 8
//   minutes 15 seconds north", "52 Grad 31 Minuten nördlicher Breite"; a
//   unit spelled out ends a run of numbers, as a word does: "12.345 min,
//   23.456 min" stays), a script's own signs right after a digit
//   ("北緯35度39分31秒 東経139度44分43秒", "북위 37도 33분"), decimal
//   degrees with three decimals ("N48.10205 E11.5076", "48,1375° N",
//   "40.4168° N, 3.7038° O", "55°45′21″ с. ш. 37°37′04″ в. д."), or
//   compact and NMEA's fused forms: DDMM or DDMMSS for a latitude and DDDMM
//   or DDDMMSS for a longitude, glued to the letter or with a fraction
//   ("480815N 0113430E", "4041.352N 07402.670W",
//   "4808.250,N,01134.500,E"). Minutes and seconds below 60
//   ("4860.000N 01134.500E" stays), degrees in range. A part with a
//   fraction is a coordinate's last, so that the number after it is no
//   minute ("N 48.1375, E 11.5750, 520", "N 48°8.25' E 11°34.5' 3"), and
//   after a hemisphere a reading of degrees, minutes and seconds that does
//   not hold falls back to a shorter one ("N 48 8 E 11 34 520"). A dash
//   between blanks or a bar stands inside no coordinate ("12:00:00 - N
//   48.1375" is no 12° 0' 0" N). A sign after a letter beyond ASCII or a
//   point joins it ("ש-48°8'15\"N 11°34'30\"E" goes, unsigned). Under the
//   word for its axis alone: decimal degrees with three decimals, or
//   degrees with their sign and minutes ("Latitude 48.1375 Longitude
//   11.575", "Lat 48° 8' Lon 11° 34'", "Breite 41.9028 und Länge 12.4964",
//   "41.9028 Breite, 12.4964 Länge", "!3d41.8902102!4d12.4922309"), but
//   not both within ±4 (kOpenSea), which the languages that write a width
//   and a length with the same words write them as ("Bredd: 0,750 Längd:
//   1,250", "Breite: 0,750 Länge: 1,250" stay). One
//   coordinate alone ("48,6.123N"), two latitudes ("48.1375N 11.5750N"),
//   two decimals ("N 48.13 E 11.57"), a street address ("Suite 400, 12 W
//   57th Street", "Gate 4 N, 12 E"), words of direction ("Ost 12 km",
//   "Wind 12 km/h Nord-Ost", "Nordkapp 71.1725"), a width ("Breite 30 cm")
//   and "O" before a number ("N 48.1375 O 11.5750") are no place;
// - both coordinates under the word for both: "Coordinates 41.9028 and
//   12.4964";
// - well-known text ("POINT(11.5076 48.10205)"; the keywords that are also
//   words of a caption, "Triangle (3, 4, 5)", only in capitals, and the
//   numbers in brackets: "POINT Z 11 48" stays), a geo URI with one comma
//   ("geo:48.1,11.5", "geo: 48.1,11.5"), an ISO 6709 position in range and
//   finer than whole degrees ("+48.1020+011.5076/", "+4808+01134/",
//   "+480815+0113430/", "-33.8688+151.2093/", the whole text
//   "+40.6892-074.0445", or with decimals among other words: "Location:
//   +41.9028+012.4964, Rome"; not a phone number "+49-891-2345", nor after
//   a digit "12+48.1020+011.5076/");
// - markup named as a position (judgePositionName): a tag
//   ("<exif:GPSLatitude>", "<gml:pos>");
// - a key given a value, as JSON, a query or a label has it ("lat=",
//   "\"MAPLatitude\":", "Latitude: ", "lat=[", "lat=(", or glued to the
//   value by a colon: "lat:48.1375", "GPSLatitude:48.10205"): under a
//   coordinate's name, a value written as a coordinate, with three
//   decimals or more (a decimal comma too: "lat=41,9028"), degrees with
//   minutes ("48,8.25", "48° 8.142'", "lat=48° 8", "Latitude: 48 8' N",
//   "lon=151 12 36", a metadata tool's "deg": "GPS Latitude : 48 deg 8'
//   15.00\" N", "48deg 8' 15\""), three rationals of degrees, minutes and
//   seconds ("exif:GPSLatitude: 48/1, 8/1, 1500/100") or a whole number of
//   at least the name's scale's digits ("latitudeE7": 481375000), a unit
//   maybe glued to a value with decimals ("lat=48.1375deg"); a tool's
//   listing row of a key of three parts, its type and its count before the
//   value ("Exif.GPSInfo.GPSLatitude Rational 3 48deg 8' 15\""); under a
//   geometry's name, two numbers in range and not both within ±4 ("point=48
//   11"; "White Point: 0.3127 0.329", "{\"box\": [0.412, 0.345, 0.123,
//   0.156]}" stay), but for a label ("Box: ") before numbers that a
//   unit, a word or a fraction's slash follows: "Box: 14, 35 mm
//   negatives", "Line: 6, 24 frames", "Point: 5 1/125 s", "Point: 3" and
//   "Box: 12" stay, as does "Exposure latitude: 2 stops".
// Each text is read in every way a reader may show it, and a place that any
// reading finds is one:
// - characters a reader shows as nothing, Unicode's default-ignorable code
//   points (the soft hyphen, zero-width spaces and joiners, the marks and
//   isolates of the writing direction, variation selectors, Hangul
//   fillers, an emoji flag's tag characters, the byte order mark), as not
//   there ("\u200F48.1375\u200F, \u200F11.5750", "48.13\u200B75, 11.5750")
//   and as a blank ("N48.10205\u200EE11.5076");
// - the decimal digits of every script as their values, the Arabic decimal
//   separator and the full-width full stop as points ("４１.９０２８,
//   １２.４９６４", "٤١٫٩٠٢٨، ١٢٫٤٩٦٤").
[[nodiscard]] bool textHoldsPosition(QStringView text);

// The same for bytes, read as a reader may read them: as UTF-8 where they
// are UTF-8, else as Windows-1252 (a comment "48°8.142'N" with the degree
// sign as the byte 0xB0, "41°54’10”N" with the quotes 0x92 and 0x94) and
// also as UTF-8 wherever its sequences are valid (a UTF-8 caption with one
// Windows-1252 "é" in it). Bytes with zeros (but for those that end the
// field) are read also with each zero as a blank (the strings of a TIFF
// field, shown apart) and left out (the strings joined: a number's fraction
// cut by a zero runs on, "48.13", zero, "75"; a whole number ends at its
// string's end, so that "ISO 3200", zero, "0, 0, 22.125, …" keeps its
// curve), and as wide text (UTF-16 either way round, and UTF-32 where
// every four bytes are a character: "41.9028, 12.4964" after its byte
// order mark, or without it). A zero in every
// other byte, as wide text of Latin letters has them, is left out of every
// 8-bit reading, which would part each character from the next; with a
// zero in every other byte throughout (wide text of Latin letters), the
// bytes are read as wide text only. UTF-8 is not read as Windows-1252 as
// well: a reader that shows it so shows each character beyond ASCII as a
// letter and signs, which stand apart from the numbers and names beside
// them, and the judge reads every character beyond ASCII as standing apart
// so ("11.5750, 48.1375ש", "Ölat=48.1375", "−48°8'15\"N"). An Exif
// comment's eight bytes naming its character code (ASCII, UNICODE, JIS or
// none) are read past; one that says it is Unicode is read as wide text.
[[nodiscard]] bool bytesHoldPosition(QByteArrayView bytes);
