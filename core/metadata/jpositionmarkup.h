#pragma once
// Mark-up as the position judge reads it: a caption that a web gallery or a
// content system wrote, with tags around or between its numbers
// ("<b>48.1375</b>, <i>11.5750</i>") and character references for its signs
// and marks ("48.1375&#44; 11.5750", "48&deg;8.142'N"), read as a viewer
// shows it.
//
// Threads: plain functions; any thread.

#include <QStringView>
#include <cstdint>
#include <string>

namespace positionjudge {

// Whether mark-up may begin at i: a tag's '<' before a letter, '/' or '!',
// or a character reference's '&' before a letter or '#'.
[[nodiscard]] bool markupOpensAt(QStringView s, qsizetype i);

// The text as a viewer of mark-up shows it, written into `out`: each tag
// (from '<' and its name, over its attributes, whose quoted values may hold
// '>' and '<', to its '>') of an element that marks words inside a line
// ("<b>", "</em>", "<span class=\"x\">") as nothing, of one that begins a
// line or a cell ("<br>", "<p>", "<td>") and each comment (from "<!--" to
// "-->") as a line break, any other as written; each character reference,
// by number or by the name of a sign, mark or blank a place is written
// with, as its character. A tag ends within its line. A tag that breaks
// off, and a reference that is none, stay as written. `work` gains the
// characters looked at.
[[nodiscard]] QStringView shownAsMarkup(QStringView text, std::u16string& out, int64_t& work);

}  // namespace positionjudge
