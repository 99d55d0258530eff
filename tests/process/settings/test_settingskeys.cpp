// Every settings key the GUI folders read or write is named in
// process/settings/settingskeys.h: a key spelt as a literal at a call drifts from the
// list "Clear settings" works through and from the other places that read it.
// The scan looks at every store call in the GUI folders' sources and fails on
// one whose key is a string literal.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A store call whose first argument is a literal, bare or wrapped in one of
// Qt's string makers; the key may start on the call's next line.
const std::regex& literalKeyCall() {
    static const std::regex re(
        R"(\b(readEntry|readNumEntry|readBoolEntry|readDoubleEntry|writeEntry|removeEntry)\s*\(\s*)"
        R"((QStringLiteral\s*\(\s*|QLatin1String\s*\(\s*|QString::fromLatin1\s*\(\s*|QString\s*\(\s*)?")");
    return re;
}

// "file:line: call" for each call in text with a literal key.
std::vector<std::string> literalKeys(const std::string& name, const std::string& text) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), literalKeyCall());
         it != std::sregex_iterator(); ++it) {
        const auto at = text.begin() + it->position();
        const auto line = 1 + std::count(text.begin(), at, '\n');
        const size_t end = text.find('\n', size_t(it->position()));
        found.push_back(name + ":" + std::to_string(line) + ": " +
                        text.substr(size_t(it->position()), end - size_t(it->position())));
    }
    return found;
}

TEST(SettingsKeys, ScanFindsLiteralKeysAndNothingElse) {
    struct Case {
        const char* text;
        bool literal;
    };
    const Case cases[] = {
        {R"(s.readEntry(QStringLiteral("open_dlg/dir"), d);)", true},
        {R"(s.readBoolEntry(QLatin1String("misc/zoom_actual"), false);)", true},
        {R"(s.readNumEntry(QString::fromLatin1("cpu/num_threads"), 1);)", true},
        {R"(s.writeEntry("save_dialog/dir", v);)", true},
        {"s.writeEntry(\n        QStringLiteral(\"save_dialog/dir\"), v);", true},
        {R"(s.removeEntry(QString("image_cache/path"));)", true},
        {R"(s.readDoubleEntry("gamma", 1.0);)", true},
        {R"(s.readEntry(QString::fromLatin1(SettingsKey::kOpenDir), d);)", false},
        {R"(s.writeEntry(key, QStringLiteral("x"));)", false},
        {R"(combo->selectEntry(QStringLiteral("x"));)", false},
        {R"(// writeEntry(key, "value") keeps the text)", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(literalKeys("t.cpp", c.text).size(), c.literal ? 1u : 0u) << c.text;
}

TEST(SettingsKeys, GuiFoldersNameEveryKeyThroughTheList) {
    const fs::path root = fs::path(CALVORA_TEST_SOURCE_DIR).parent_path();
    ASSERT_TRUE(fs::exists(root / "process" / "settings" / "settingskeys.h")) << root;
    std::vector<std::string> found;
    int files = 0;
    for (const char* folder : {"app", "panels", "dialogs", "ui", "view"}) {
        if (!fs::exists(root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const auto hits = literalKeys(fs::relative(entry.path(), root).string(), text.str());
            found.insert(found.end(), hits.begin(), hits.end());
            ++files;
        }
    }
    EXPECT_GT(files, 20) << "the GUI folders were not found under " << root;
    std::string list;
    for (const std::string& f : found)
        list += "\n  " + f;
    EXPECT_TRUE(found.empty())
        << "keys spelt as literals; name them in process/settings/settingskeys.h:" << list;
}

}  // namespace
