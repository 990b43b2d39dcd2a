// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a realistic outfile of the gateway for the benchmarks.
//
//   outfile_gen SEED MESSAGES FILE OUTPUT
//
// FILE is the number of the file in a series (0, 1, ...).  Every message is a
// '#' line with its Maus ID, a 'G' line, an 'I' line with a Message-ID unique
// in the series, for about 60% an 'R' line naming an earlier article (of
// this file, or mostly of the file before it in the series), a few other
// header lines, 0 to 3 '>' lines and 3 to 30 ':' lines of up to 78 bytes.
// About 5% of the articles stand in 2 or 3 groups: the same 'I' with
// another 'G' and Maus ID.  Lines end in CR LF.  The same arguments give
// the same bytes.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "synthetic.h"

namespace {

using bench::Random;

constexpr std::string_view groups[] = {
    "de.comp.lang.c", "de.comp.lang.misc", "de.comp.os.unix", "de.comp.os.linux", "de.comp.sys.amiga",
    "de.comp.sys.atari", "de.comp.sys.mac", "de.comp.dbms", "de.comp.gnu", "de.comp.tex",
    "de.rec.fahrrad", "de.rec.musik", "de.rec.sf.misc", "de.rec.spiele", "de.rec.fotografie",
    "de.sci.physik", "de.sci.chemie", "de.sci.mathematik", "de.talk.umwelt", "de.talk.bizarre",
    "de.talk.jokes", "de.soc.politik", "de.soc.recht", "de.etc.bahn", "de.etc.finanz",
    "de.org.ccc", "de.newusers.questions", "de.admin.net-abuse", "de.markt.comp", "de.markt.misc",
    "maus.comp.pc", "maus.rec.kochen", "maus.talk.kneipe", "maus.wiss.physik", "maus.lokal.ms"};

constexpr std::string_view words[] = {
    "der", "die", "das", "und", "nicht", "ist", "ein", "eine", "mit", "auf", "f\x81r", "bei",
    "Rechner", "Zeiger", "Funktion", "Datei", "Programm", "Netz", "Gruppe", "Antwort", "Frage",
    "schon", "noch", "aber", "wenn", "dann", "\x84hnlich", "gr\x94\x9e" "er", "M\x81nster", "Stra\x9e" "e",
    "Compiler", "Fehler", "Speicher", "Puffer", "Datenbank", "Nachricht", "MausNet", "Usenet",
    "vielleicht", "eigentlich", "nat\x81rlich", "\x9a" "bersicht", "\x99" "l", "Bahn", "Fahrrad",
    "heute", "morgen", "gestern", "Abend", "Woche", "Tage", "Jahr", "so", "wie", "was", "wer"};

constexpr std::string_view names[] = {"Georg Br\x81" "ckner", "Jost Sch\x84" "fer", "D\x94rte Maa\x9e",
                                      "Ute K\x94hler", "Hans Meier", "Petra Lange", "Karl-Heinz Wolf",
                                      "\x99ko-Initiative", "Sabine Roth", "Bernd Fuchs"};

template <std::size_t N>
std::string_view pick(Random& r, const std::string_view (&list)[N])
{
    return list[r.next() % N];
}

// Text of up to max bytes made of words.
void append_text(std::string& out, Random& r, unsigned max)
{
    const std::size_t start = out.size();
    for (;;) {
        const std::string_view word = pick(r, words);
        const std::size_t used = out.size() - start;
        if (used + word.size() + 2 > max)
            break;
        if (used != 0)
            out.push_back(' ');
        out.append(word);
        if (r.chance(0.08))
            out.push_back(r.chance(0.5) ? ',' : '.');
    }
}

void line(std::string& out, char kind, std::string_view text)
{
    out.push_back(kind);
    out.append(text);
    out.append("\r\n");
}

// An earlier article for an article that replies: mostly one of the file
// before (when there is one), else a recent one of this file.
bool reference(const bench::Random& seeded, std::uint64_t seed, unsigned file, std::uint64_t article,
               std::uint64_t previous_articles, std::string& id)
{
    Random r = seeded;
    if (!r.chance(0.6))
        return false;
    if (file > 0 && (article == 0 || r.chance(0.75))) {
        id = bench::message_id(seed, file - 1, r.next() % previous_articles);
        return true;
    }
    if (article == 0)
        return false;
    const std::uint64_t window = article < 20000 ? article : 20000;
    id = bench::message_id(seed, file, article - 1 - r.next() % window);
    return true;
}

class Writer {
public:
    explicit Writer(std::FILE* file) : file_(file) { text_.reserve(1 << 20); }
    std::string& text() { return text_; }
    void flush_if_full()
    {
        if (text_.size() >= (1u << 20))
            flush();
    }
    void flush()
    {
        if (std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size()) {
            std::perror("outfile_gen: write");
            std::exit(1);
        }
        text_.clear();
    }

private:
    std::FILE* file_;
    std::string text_;
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SEED MESSAGES FILE OUTPUT\n", argv[0]);
        return 2;
    }
    const std::uint64_t seed = std::strtoull(argv[1], nullptr, 10);
    const std::uint64_t messages = std::strtoull(argv[2], nullptr, 10);
    const unsigned file = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    std::FILE* output = std::fopen(argv[4], "wb");
    if (output == nullptr) {
        std::perror(argv[4]);
        return 1;
    }
    // Previous files of the series are as large as this one.
    const std::uint64_t previous_articles = file > 0 ? bench::article_count(seed, file - 1, messages) : 0;

    Writer writer(output);
    std::string& out = writer.text();
    std::uint64_t written = 0;
    std::string ref;
    for (std::uint64_t article = 0; written < messages; ++article) {
        Random r = bench::article_random(seed, file, article, 3);
        const std::string id = bench::message_id(seed, file, article);
        const bool replies = reference(bench::article_random(seed, file, article, 4), seed, file, article,
                                       previous_articles, ref);
        const unsigned copies = bench::group_count(seed, file, article);
        const std::string_view from = pick(r, names);
        const std::string_view host = bench::hosts[r.next() % (sizeof bench::hosts / sizeof bench::hosts[0])];
        std::string subject = replies ? "Re: " : "";
        append_text(subject, r, 50);
        const unsigned quotes = r.between(0, 3);
        const unsigned texts = r.between(3, 30);
        const bool organisation = r.chance(0.4);
        const std::uint64_t body_seed = r.next();
        unsigned group = r.between(0, sizeof groups / sizeof groups[0] - 1);

        for (unsigned copy = 0; copy < copies && written < messages; ++copy, ++written) {
            out.append("#A");
            out.append(std::to_string(10000000 + (static_cast<std::uint64_t>(file) * 20000000 + written)));
            out.append("@GW1\r\n");
            line(out, 'G', groups[group]);
            group = (group + 7 + copy) % (sizeof groups / sizeof groups[0]);
            line(out, 'I', id);
            if (replies)
                line(out, 'R', ref);
            out.push_back('V');
            out.append(from);
            out.append(" @ ");
            out.append(host);
            out.append("\r\n");
            line(out, 'B', subject);
            if (organisation)
                line(out, 'O', "Universit\x84t und Umgebung");
            Random body(body_seed);
            for (unsigned q = 0; q < quotes; ++q) {
                out.append("> ");
                append_text(out, body, body.between(10, 76));
                out.append("\r\n");
            }
            for (unsigned t = 0; t < texts; ++t) {
                out.push_back(':');
                if (!body.chance(0.1))
                    append_text(out, body, body.between(8, 77));
                out.append("\r\n");
            }
            writer.flush_if_full();
        }
    }
    writer.flush();
    if (std::fclose(output) != 0) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
