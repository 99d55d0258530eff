// The judge of positions against a table written by hand
// (data/ordinaryvalues.txt): the ordinary values cameras, raw converters and
// editors write (matrices, curves, white balance, brackets, lens profiles,
// counts, ranges, crops, colour samples and more), which stay, and real
// positions as people and devices write them, which go. Each verdict was
// decided from what the value is, not from any judge's answer, so that the
// table sees what a judge gets wrong; the kinds tell the rows apart, one test
// per kind. Every row is asked with words beside it, as text and as the
// bytes of its encoding. The same table is run over the judges of several
// revisions by tools/judgecompare/compare.sh.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/metadata/jpositiontext.h"

namespace {

// An ordinary value stays and a place goes; an ordinary value of a kind the
// user guide names among what a save takes for a place goes too, and a
// place of a kind the guide names among what a save leaves in (a plus code,
// a grid reference) stays, as the guide says.
enum class Verdict { Stays, Place, Taken, Kept };

// How a row's text reaches the judge: as text and as its UTF-8 bytes, as
// the escapes' bytes, or as the bytes of a wide encoding (maybe after its
// byte order mark).
enum class Form { Text, Bytes, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

struct Row {
    QByteArray text;
    std::string kind;
    Verdict verdict;
    Form form = Form::Text;
    bool byteOrderMark = false;
    int32_t line = 0;
};

struct Table {
    std::vector<std::pair<QByteArray, QByteArray>> around;
    std::vector<Row> rows;
    std::vector<std::string> errors;
};

std::optional<Verdict> verdictOf(const QByteArray& word) {
    if (word == "stays")
        return Verdict::Stays;
    if (word == "place")
        return Verdict::Place;
    if (word == "taken")
        return Verdict::Taken;
    if (word == "kept")
        return Verdict::Kept;
    return std::nullopt;
}

int32_t hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes a quoted string of the table stands for, its escapes read; none
// where an escape is broken.
std::optional<QByteArray> unescaped(const std::string& s) {
    QByteArray out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size())
            return std::nullopt;
        const char e = s[i];
        if (e == 'n' || e == 'r' || e == 't' || e == '0') {
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : '\0';
        } else if (e == '\\' || e == '"' || e == '\'') {
            out += e;
        } else if (e == 'x' || e == 'u' || e == 'U') {
            const size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
            if (i + digits >= s.size())
                return std::nullopt;
            char32_t v = 0;
            for (size_t k = 1; k <= digits; ++k) {
                const int32_t d = hexDigit(s[i + k]);
                if (d < 0)
                    return std::nullopt;
                v = v * 16 + char32_t(d);
            }
            if (e == 'x')
                out += char(v);
            else if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000))
                return std::nullopt;
            else
                out += QString::fromUcs4(&v, 1).toUtf8();
            i += digits;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// A line's words and quoted strings, the strings unescaped; none where a
// string is not closed or an escape is broken.
std::optional<std::vector<std::pair<bool, QByteArray>>> tokens(const std::string& line) {
    std::vector<std::pair<bool, QByteArray>> out;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
        } else if (line[i] == '"') {
            size_t end = i + 1;
            while (end < line.size() && line[end] != '"')
                end += line[end] == '\\' ? 2 : 1;
            if (end >= line.size())
                return std::nullopt;
            const std::optional<QByteArray> s = unescaped(line.substr(i + 1, end - i - 1));
            if (!s)
                return std::nullopt;
            out.emplace_back(true, *s);
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '"')
                ++end;
            out.emplace_back(false, QByteArray::fromStdString(line.substr(i, end - i)));
            i = end;
        }
    }
    return out;
}

bool isUtf8(const QByteArray& bytes) {
    // Stateless: a sequence cut short at the end is an error, not one to
    // be finished by bytes that never come.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

Table readTable() {
    Table t;
    QFile file(QStringLiteral(CALVORA_TEST_SOURCE_DIR "/core/metadata/data/ordinaryvalues.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        t.errors.push_back("cannot open " + file.fileName().toStdString());
        return t;
    }
    const std::vector<std::pair<std::string, std::pair<Form, bool>>> forms = {
        {"text", {Form::Text, false}},       {"bytes", {Form::Bytes, false}},
        {"utf16le", {Form::Utf16Le, false}}, {"utf16le+bom", {Form::Utf16Le, true}},
        {"utf16be", {Form::Utf16Be, false}}, {"utf16be+bom", {Form::Utf16Be, true}},
        {"utf32le", {Form::Utf32Le, false}}, {"utf32le+bom", {Form::Utf32Le, true}},
        {"utf32be", {Form::Utf32Be, false}}, {"utf32be+bom", {Form::Utf32Be, true}},
    };
    int32_t number = 0;
    while (!file.atEnd()) {
        std::string line = file.readLine().toStdString();
        ++number;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#')
            continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        const auto words = tokens(line);
        if (!words || words->empty() || (*words)[0].first || !words->back().first) {
            t.errors.push_back(where + "a broken line");
            continue;
        }
        const QByteArray first = (*words)[0].second;
        if (first == "around" && words->size() == 3 && (*words)[1].first) {
            t.around.emplace_back((*words)[1].second, (*words)[2].second);
            continue;
        }
        const auto verdict = verdictOf(first);
        if (!verdict || words->size() < 3 || words->size() > 4 || (*words)[1].first ||
            (words->size() == 4 && (*words)[2].first)) {
            t.errors.push_back(where + "neither a row nor words around");
            continue;
        }
        Row row{.text = words->back().second,
                .kind = (*words)[1].second.toStdString(),
                .verdict = *verdict,
                .line = number};
        if (words->size() == 4) {
            const std::string name = (*words)[2].second.toStdString();
            const auto f = std::find_if(forms.begin(), forms.end(),
                                        [&](const auto& p) { return p.first == name; });
            if (f == forms.end()) {
                t.errors.push_back(where + "an unknown form " + name);
                continue;
            }
            row.form = f->second.first;
            row.byteOrderMark = f->second.second;
        }
        if (row.form != Form::Bytes && !isUtf8(row.text)) {
            t.errors.push_back(where + "a text that is not UTF-8 needs the form bytes");
            continue;
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

const Table& table() {
    static const Table t = readTable();
    return t;
}

std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const Row& r : table().rows)
        if (std::find(out.begin(), out.end(), r.kind) == out.end())
            out.push_back(r.kind);
    return out;
}

// A text as a failure shows it: line breaks and bytes that are no printable
// ASCII escaped.
std::string shown(const QByteArray& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto u = uint8_t(c);
        if (c == '\n') {
            out += "\\n";
        } else if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

QByteArray encoded(const QByteArray& utf8, Form form, bool byteOrderMark) {
    const QStringConverter::Encoding e = form == Form::Utf16Le   ? QStringConverter::Utf16LE
                                         : form == Form::Utf16Be ? QStringConverter::Utf16BE
                                         : form == Form::Utf32Le ? QStringConverter::Utf32LE
                                                                 : QStringConverter::Utf32BE;
    QStringEncoder encoder(
        e, byteOrderMark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    return encoder(QString::fromUtf8(utf8));
}

const char* whatWentWrong(Verdict v) {
    switch (v) {
        case Verdict::Stays:
            return "stays, taken";
        case Verdict::Place:
            return "is a place, kept";
        case Verdict::Taken:
            return "goes as the guide says, kept";
        case Verdict::Kept:
            return "stays as the guide says, taken";
    }
    return "";
}

// Each reading of a row with the words beside it that the judge gets
// wrong, by name.
std::vector<std::string> wrongReadings(const Row& row) {
    std::vector<std::string> wrong;
    // What the judge answers: as the guide says.
    const bool place = row.verdict == Verdict::Place || row.verdict == Verdict::Taken;
    for (const auto& [before, after] : table().around) {
        const QByteArray whole = before + row.text + after;
        const std::string beside = " in \"" + shown(whole) + "\"";
        switch (row.form) {
            case Form::Text:
                if (textHoldsPosition(QString::fromUtf8(whole)) != place)
                    wrong.push_back("as text" + beside);
                if (bytesHoldPosition(whole) != place)
                    wrong.push_back("as UTF-8 bytes" + beside);
                break;
            case Form::Bytes:
                if (bytesHoldPosition(whole) != place)
                    wrong.push_back("as bytes" + beside);
                break;
            default:
                if (bytesHoldPosition(encoded(whole, row.form, row.byteOrderMark)) != place)
                    wrong.push_back("as wide bytes" + beside);
                break;
        }
    }
    return wrong;
}

TEST(OrdinaryValuesTable, IsReadWhole) {
    const Table& t = table();
    for (const std::string& e : t.errors)
        ADD_FAILURE() << e;
    EXPECT_GE(t.around.size(), 3u);
    const auto places = std::count_if(t.rows.begin(), t.rows.end(), [](const Row& r) {
        return r.verdict == Verdict::Place || r.verdict == Verdict::Kept;
    });
    // Ordinary values: those that stay and those the guide names.
    EXPECT_GE(t.rows.size() - size_t(places), 150u);
    EXPECT_GE(places, 20);
}

class OrdinaryValues : public testing::TestWithParam<std::string> {};

TEST_P(OrdinaryValues, GetTheirHandVerdict) {
    for (const Row& row : table().rows) {
        if (row.kind != GetParam())
            continue;
        const std::vector<std::string> wrong = wrongReadings(row);
        if (wrong.empty())
            continue;
        std::string readings;
        for (const std::string& w : wrong)
            readings += "\n  " + w;
        ADD_FAILURE() << "line " << row.line << ", " << row.kind << ": \"" << shown(row.text)
                      << "\" " << whatWentWrong(row.verdict) << readings;
    }
}

INSTANTIATE_TEST_SUITE_P(ByKind, OrdinaryValues, testing::ValuesIn(kinds()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
