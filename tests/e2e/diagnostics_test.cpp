// SPDX-License-Identifier: GPL-3.0-or-later
// Every text that a program can write has its entry in the DIAGNOSTICS of
// that program's manual page and its row (or passage) in the README.
//
// A text is a string literal of the sources (adjacent literals joined) with
// two words in it, but for the few that are no message (the usage texts,
// which the options' tests compare, and the captions of the screen).  The
// sources of a program's folder are that program's (aside/: the nightly
// batch's helper, in fendlow-nightly(8)); those of db/ and
// common/ every program's, but for the texts below that a program cannot
// reach.  A text is documented in an entry when its pieces (the text
// between its conversions and line ends) stand in that entry in their
// order: an entry of a page is a .TP paragraph with its tags, of the README
// a table row, a paragraph or a block.  So "Fehler beim L\x94schen von
// %s: %s, Abbruch" needs an entry with "Fehler beim Löschen von", ":" and
// ", Abbruch" in this order; the README may show the names as "...".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/man_page.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

struct SourceText {
    std::string where;  // src/FOLDER/FILE:LINE
    std::string folder;
    std::string text;  // the bytes the program writes
};

// The bytes of a literal's body, its escapes decoded.
std::string decoded(const std::string& body)
{
    std::string bytes;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 == body.size()) {
            bytes += body[i];
            continue;
        }
        const char c = body[++i];
        if (c == 'x') {
            std::size_t end = i + 1;
            while (end < body.size() && std::isxdigit(static_cast<unsigned char>(body[end])))
                ++end;
            bytes += static_cast<char>(std::stoi(body.substr(i + 1, end - i - 1), nullptr, 16));
            i = end - 1;
        } else if (c >= '0' && c <= '7') {
            int value = c - '0';
            for (int n = 0; n < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++n)
                value = value * 8 + (body[++i] - '0');
            bytes += static_cast<char>(value);
        } else {
            const std::string from = "ntbrafv", to = "\n\t\b\r\a\f\v";
            const auto at = from.find(c);
            bytes += at == std::string::npos ? c : to[at];
        }
    }
    return bytes;
}

// The string literals of a C++ file, adjacent ones joined, with the line
// each begins on; comments, character literals and include lines skipped.
std::vector<std::pair<int, std::string>> literals(const std::string& source)
{
    std::vector<std::pair<int, std::string>> found;
    std::string current;
    bool open = false;
    int line = 1, start = 0;
    const auto close = [&] {
        if (open)
            found.emplace_back(start, current);
        open = false;
        current.clear();
    };
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (source.compare(i, 2, "//") == 0 || (c == '#' && source.compare(i, 8, "#include") == 0)) {
            i = std::min(source.find('\n', i), source.size()) - 1;
        } else if (source.compare(i, 2, "/*") == 0) {
            const auto end = std::min(source.find("*/", i), source.size());
            line += static_cast<int>(std::count(source.begin() + static_cast<long>(i), source.begin() + static_cast<long>(end), '\n'));
            i = end + 1;
        } else if (c == '\'') {
            close();
            for (++i; i < source.size() && source[i] != '\''; ++i)
                i += source[i] == '\\' ? 1 : 0;
        } else if (c == '"') {
            if (!open)
                start = line;
            open = true;
            std::string body;  // each literal's escapes end with it ("\x99" "ffnen")
            for (++i; i < source.size() && source[i] != '"'; ++i) {
                if (source[i] == '\\')
                    body += source[i++];
                body += source[i];
            }
            current += decoded(body);
        } else if (c == '\n') {
            ++line;
        } else if (c != ' ' && c != '\t') {
            close();
        }
    }
    close();
    return found;
}

// Two words, one behind the other: a text, not a name or a key.
bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
}

bool is_text(const std::string& literal)
{
    for (std::size_t i = 0; i + 1 < literal.size(); ++i) {
        if (!is_letter(literal[i]) || !is_letter(literal[i + 1]))
            continue;
        std::size_t j = i + 2;
        while (j < literal.size() && is_letter(literal[j]))
            ++j;
        if (j < literal.size() && (literal[j] == ',' || literal[j] == ':' || literal[j] == ';'))
            ++j;
        if (j < literal.size() && literal[j] == ' ') {
            while (j < literal.size() && literal[j] == ' ')
                ++j;
            if (j < literal.size() && (is_letter(literal[j]) || literal[j] == '('))
                return true;
        }
        i = j;
    }
    return false;
}

// What the programs write that is no message: what it begins with, and why.
struct NoMessage {
    const char* begins;
    const char* why;
};
const NoMessage no_messages[] = {
    {"Usage: ", "the usage text: the pages' SYNOPSIS and OPTIONS, compared by their own tests"},
    {"Bitte warten", "a caption of the screen (-v)"},
    {"Datenbank Fendlow", "a caption of the screen (-v), and the head of a database's lines"},
    {"Datenbank Skellan", "a caption of the screen (-v), and the head of a database's lines"},
    {"\bFEHLER! Bitte im Logfile", "the screen's closing word of a failed conversion"},
};

// The texts of db/ and common/ that a program cannot write: the file, the
// beginning of the text (empty: every text of the file), and the programs
// that never reach it.  The first row that fits decides.
struct NotReached {
    const char* file;
    const char* begins;
    std::vector<std::string> programs;
};
const NotReached not_reached[] = {
    // The converter refuses a database that needs recovery, and takes no
    // snapshot: it writes its new database beside the old one.
    {"src/db/db_recovery.cpp", "Die Datenbank %s ist besch\x84" "digt und muss erst", {"fendlow", "reorgfendlow"}},
    {"src/db/db_recovery.cpp", "", {"morlune"}},
    {"src/db/database_change.cpp", "", {"morlune"}},
    {"src/db/current_database.h", "", {"morlune"}},
    {"src/common/free_space.cpp", "", {"morlune"}},
    // Only the rebuild and the converter make a database beside the old one.
    {"src/db/replacement_database.cpp", "", {"fendlow"}},
    // A good night of the linker names the snapshots set aside.
    {"src/db/set_aside_report.cpp", "", {"reorgfendlow", "morlune"}},
};

// The text without the line ends it begins with.
std::string_view head_of(const std::string& text)
{
    return std::string_view(text).substr(std::min(text.find_first_not_of('\n'), text.size()));
}

std::vector<SourceText> source_texts()
{
    std::vector<SourceText> texts;
    const fs::path top(SOURCE_DIR);
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(top / "src"))
        if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string relative = fs::relative(file, top).string();
        const std::string folder = fs::relative(file, top / "src").begin()->string();
        for (const auto& [line, text] : literals(read_file(file)))
            if (is_text(text) && std::none_of(std::begin(no_messages), std::end(no_messages), [&](const NoMessage& n) {
                    return head_of(text).starts_with(n.begins);
                }))
                texts.push_back({relative + ":" + std::to_string(line), folder, text});
    }
    return texts;
}

std::string collapsed(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The text between a text's conversions and line ends, each trimmed.
std::vector<std::string> pieces(const std::string& text)
{
    static const std::regex breaks("%[-+ #0]*(\\*|[0-9]+)?(\\.(\\*|[0-9]+))?(hh|h|ll|l|z|j|t|L)?[diouxXcsp]|[\n\b]",
                                   std::regex::extended);
    std::vector<std::string> found;
    for (std::sregex_token_iterator piece(text.begin(), text.end(), breaks, -1), end; piece != end; ++piece) {
        const std::string trimmed = collapsed(*piece);
        const auto first = trimmed.find_first_not_of(' ');
        if (first != std::string::npos)
            found.push_back(trimmed.substr(first));
    }
    return found;
}

bool holds_in_order(const std::string& entry, const std::vector<std::string>& parts)
{
    std::size_t at = 0;
    for (const std::string& part : parts) {
        const auto found = entry.find(part, at);
        if (found == std::string::npos)
            return false;
        at = found + part.size();
    }
    return true;
}

// ---- The manual pages -------------------------------------------------------

// A line of a page as the programs' bytes: font macros give their
// arguments (the alternating ones joined without blanks), the other macros
// nothing; the umlauts are the 8-bit bytes.
std::string page_bytes(const std::string& line)
{
    const std::string text = macro_text(line);
    static const std::vector<std::pair<std::string, std::string>> escapes = {
        {"\\(:a", "\x84"}, {"\\(:o", "\x94"}, {"\\(:u", "\x81"}, {"\\(:A", "\x8e"}, {"\\(:O", "\x99"},
        {"\\(:U", "\x9a"}, {"\\(ss", "\x9e"}, {"\\(dq", "\""}, {"\\(lq", "\""}, {"\\(rq", "\""},
        {"\\fB", ""},      {"\\fI", ""},      {"\\fR", ""},      {"\\fP", ""},      {"\\&", ""},
        {"\\-", "-"},      {"\\e", "\\"},     {"\\ ", " "},      {"\\~", " "}};
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        const auto escape = std::find_if(escapes.begin(), escapes.end(),
                                         [&](const auto& e) { return text.compare(i, e.first.size(), e.first) == 0; });
        if (escape == escapes.end()) {
            bytes += text[i++];
        } else {
            bytes += escape->second;
            i += escape->first.size();
        }
    }
    return bytes;
}

struct PageEntry {
    std::string text;
    bool good_night = false;  // under a heading of what every good run writes
};

// What a good run writes (the head, the marks of the replies, the
// statistics, the report of a pass, the debug lines) has its entry in the
// page; the README's rows are for the rest, which the batch reports.
bool good_night_heading(const std::string& heading)
{
    for (const char* word : {"the head", "The head", "one line per reply", "the statistics", "The report of a pass",
                             "ebug lines", "Success"})
        if (heading.find(word) != std::string::npos)
            return true;
    return false;
}

// The entries of a page's DIAGNOSTICS: each .TP paragraph with its tags
// (and what follows up to the next), and the text under each .SS before
// its first .TP.
std::vector<PageEntry> page_entries(const std::string& page)
{
    std::vector<PageEntry> entries;
    std::istringstream in(page);
    bool inside = false, good_night = false;
    std::string entry;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(".SH ")) {
            inside = line == ".SH DIAGNOSTICS";
            continue;
        }
        if (!inside)
            continue;
        if (line == ".TP" || line.starts_with(".SS")) {
            entries.push_back({collapsed(entry), good_night});
            entry.clear();
            if (line.starts_with(".SS"))
                good_night = good_night_heading(line);
        } else {
            entry += page_bytes(line) + "\n";
        }
    }
    entries.push_back({collapsed(entry), good_night});
    return entries;
}

// ---- The README --------------------------------------------------------------

std::string readme_bytes(const std::string& utf8)
{
    static const std::vector<std::pair<std::string, std::string>> umlauts = {
        {"ä", "\x84"}, {"ö", "\x94"}, {"ü", "\x81"}, {"Ä", "\x8e"}, {"Ö", "\x99"}, {"Ü", "\x9a"}, {"ß", "\x9e"},
        {"`", ""}};
    std::string bytes = utf8;
    for (const auto& [from, to] : umlauts)
        for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
            bytes.replace(at, from.size(), to);
    return bytes;
}

// Each table row, each paragraph and each fenced block of the README.
std::vector<std::string> readme_entries(const std::string& readme)
{
    std::vector<std::string> entries;
    std::istringstream in(readme_bytes(readme));
    std::string entry;
    bool block = false;
    const auto close = [&] {
        if (!entry.empty())
            entries.push_back(collapsed(entry));
        entry.clear();
    };
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("```")) {
            close();
            block = !block;
        } else if (!block && line.starts_with('|')) {
            close();
            entry = line;
            close();
        } else if (!block && line.empty()) {
            close();
        } else {
            entry += line + "\n";
        }
    }
    close();
    return entries;
}

// ---- The check ---------------------------------------------------------------

std::string utf8(const std::string& bytes)
{
    static const std::vector<std::pair<char, std::string>> umlauts = {
        {'\x84', "ä"}, {'\x94', "ö"}, {'\x81', "ü"}, {'\x8e', "Ä"}, {'\x99', "Ö"}, {'\x9a', "Ü"}, {'\x9e', "ß"},
        {'\n', "\\n"}, {'\b', "\\b"}, {'\t', "\\t"}};
    std::string text;
    for (const char c : bytes) {
        const auto umlaut =
            std::find_if(umlauts.begin(), umlauts.end(), [&](const auto& u) { return u.first == c; });
        text += umlaut == umlauts.end() ? std::string(1, c) : umlaut->second;
    }
    return text;
}

std::vector<std::string> programs_of(const SourceText& text)
{
    if (text.folder == "linker")
        return {"fendlow"};
    if (text.folder == "reorg")
        return {"reorgfendlow"};
    if (text.folder == "convert")
        return {"morlune"};
    if (text.folder == "aside")
        return {"fendlow-nightly"};
    const auto row = std::find_if(std::begin(not_reached), std::end(not_reached), [&](const NotReached& n) {
        return text.where.starts_with(std::string(n.file) + ":") && head_of(text.text).starts_with(n.begins);
    });
    std::vector<std::string> names;
    for (const Program& program : programs)
        if (row == std::end(not_reached) ||
            std::find(row->programs.begin(), row->programs.end(), program.name) == row->programs.end())
            names.push_back(program.name);
    return names;
}

bool documented(const std::vector<std::string>& entries, const std::vector<std::string>& parts)
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return holds_in_order(entry, parts); });
}

// Its entry in the page, if it has one.
const PageEntry* entry_of(const std::vector<PageEntry>& entries, const std::vector<std::string>& parts)
{
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const PageEntry& entry) { return holds_in_order(entry.text, parts); });
    return found == entries.end() ? nullptr : &*found;
}

TEST(Diagnostics, EveryTextHasItsEntryInThePageAndTheReadme)
{
    std::map<std::string, std::vector<PageEntry>> pages;
    for (const Program& program : programs)
        pages[program.name] = page_entries(read_file(std::string(MANPAGE_DIR) + "/" + program.name + ".1"));
    // The batch's helper for a snapshot set aside, in the batch's page.
    pages["fendlow-nightly"] = page_entries(read_file(std::string(MANPAGE_DIR) + "/fendlow-nightly.8"));
    const auto readme = readme_entries(read_file(README_FILE));
    const auto texts = source_texts();
    ASSERT_GT(texts.size(), 100u) << "the texts of " << SOURCE_DIR << "/src";

    std::string missing;
    for (const SourceText& text : texts) {
        const auto parts = pieces(text.text);
        bool good_night = false;
        for (const std::string& program : programs_of(text)) {
            const PageEntry* entry = entry_of(pages[program], parts);
            if (entry == nullptr)
                missing += text.where + ": \"" + utf8(text.text) + "\" has no entry in the DIAGNOSTICS of man/" +
                           program + (program == "fendlow-nightly" ? ".8" : ".1") + "\n";
            good_night = good_night || (entry != nullptr && entry->good_night);
        }
        if (!good_night && !documented(readme, parts))
            missing += text.where + ": \"" + utf8(text.text) + "\" has no row in README.md\n";
    }
    if (!missing.empty())
        ADD_FAILURE() << "each text needs all its pieces, in their order, in one entry:\n" << missing;
}

// The rule itself, on texts whose answer is known.
TEST(Diagnostics, APieceOutOfOrderOrInAnotherEntryIsNoEntry)
{
    const auto parts = pieces("\nFehler beim L\x94schen von %s: %s, Abbruch\n");
    EXPECT_EQ(parts, (std::vector<std::string>{"Fehler beim L\x94schen von", ":", ", Abbruch"}));
    const auto entries = page_entries(".SH DIAGNOSTICS\n.TP\n.BI \"Fehler beim L\\(:oschen von \" file \": \" "
                                      "reason \", Abbruch\"\nText.\n.TP\n.B \"Fehler beim Lesen\"\n, Abbruch\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_NE(entry_of(entries, parts), nullptr);
    EXPECT_EQ(entry_of(entries, pieces("Fehler beim Lesen: %s\n")), nullptr);
    EXPECT_EQ(entry_of(entries, pieces(", Abbruch %s Fehler beim L\x94schen von\n")), nullptr);
    const auto rows = readme_entries("| `Fehler beim Löschen von ...: ..., Abbruch` | x |\n\nFehler beim\nLesen\n");
    EXPECT_TRUE(documented(rows, parts));
    EXPECT_TRUE(documented(rows, pieces("Fehler beim Lesen\n")));
    EXPECT_FALSE(documented(rows, pieces("Fehler beim Lesen, Abbruch\n")));
}

}  // namespace
}  // namespace fendlow::test
