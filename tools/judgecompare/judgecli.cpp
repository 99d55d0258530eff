// Asks the position judge of the tree it is built from about texts, one a
// line on standard input, and writes one verdict a line: "place" where the
// judge says the text holds a position, "stays" where it keeps it, "error"
// for a line it cannot read. A line is a text with C's escapes (\n, \t,
// \\, \", \xNN for a byte, always two digits, \uNNNN and \UNNNNNNNN for a
// character in UTF-8), so that one line holds line breaks and any bytes.
// "bytes<TAB>" before it asks bytesHoldPosition about its bytes, "text<TAB>"
// or nothing asks textHoldsPosition about them read as UTF-8.
//
// Only the two judge functions are called, which every revision of the judge
// has, so that the same program builds against each (CMakeLists.txt).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "core/metadata/jpositiontext.h"

namespace {

std::optional<uint32_t> hexValue(const std::string& s, size_t at, size_t digits) {
    if (at + digits > s.size())
        return std::nullopt;
    uint32_t v = 0;
    for (size_t i = at; i < at + digits; ++i) {
        const char c = s[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0)
            return std::nullopt;
        v = v * 16 + uint32_t(d);
    }
    return v;
}

void appendUtf8(QByteArray& out, uint32_t cp) {
    const char32_t c = cp;
    out += QString::fromUcs4(&c, 1).toUtf8();
}

// The bytes an escaped line stands for; none where an escape is broken.
std::optional<QByteArray> unescaped(const std::string& s) {
    QByteArray out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size())
            return std::nullopt;
        switch (s[i]) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            case '\\':
            case '"':
            case '\'':
                out += s[i];
                break;
            case 'x':
            case 'u':
            case 'U': {
                const size_t digits = s[i] == 'x' ? 2 : s[i] == 'u' ? 4 : 8;
                const std::optional<uint32_t> v = hexValue(s, i + 1, digits);
                if (!v || (s[i] != 'x' && (*v > 0x10FFFF || (*v >= 0xD800 && *v < 0xE000))))
                    return std::nullopt;
                if (s[i] == 'x')
                    out += char(*v);
                else
                    appendUtf8(out, *v);
                i += digits;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    bool errors = false;
    while (std::getline(std::cin, line)) {
        bool asBytes = false;
        if (line.rfind("bytes\t", 0) == 0) {
            asBytes = true;
            line.erase(0, 6);
        } else if (line.rfind("text\t", 0) == 0) {
            line.erase(0, 5);
        }
        const std::optional<QByteArray> bytes = unescaped(line);
        if (!bytes) {
            std::cout << "error\n";
            errors = true;
            continue;
        }
        const bool place =
            asBytes ? bytesHoldPosition(*bytes) : textHoldsPosition(QString::fromUtf8(*bytes));
        std::cout << (place ? "place\n" : "stays\n");
    }
    return errors ? 2 : 0;
}
