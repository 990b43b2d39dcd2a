// SPDX-License-Identifier: GPL-3.0-or-later
// Seeded synthetic data for the benchmarks: a small random generator and
// the articles of a series of outfiles, each a pure function of the seed,
// the number of the file in the series and the number of the article, so
// that a later file can name the articles of the one before it without
// reading it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

// splitmix64: one step from any state gives a well-mixed number.
inline std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(mix(seed)) {}
    std::uint64_t next() { return state_ = mix(state_); }
    // Uniform in [low, high].
    unsigned between(unsigned low, unsigned high)
    {
        return low + static_cast<unsigned>(next() % (high - low + 1u));
    }
    // True with the given share (0 to 1).
    bool chance(double share) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < share; }

private:
    std::uint64_t state_;
};

// A generator of its own for one article of one file.
inline Random article_random(std::uint64_t seed, unsigned file, std::uint64_t article, unsigned salt)
{
    return Random(mix(seed ^ mix((static_cast<std::uint64_t>(file) << 40) ^ article ^
                                 (static_cast<std::uint64_t>(salt) << 56))));
}

// How many groups an article is posted to: about 5% go to 2 or 3.
inline unsigned group_count(std::uint64_t seed, unsigned file, std::uint64_t article)
{
    Random r = article_random(seed, file, article, 1);
    if (!r.chance(0.05))
        return 1;
    return r.chance(0.5) ? 2 : 3;
}

// The number of articles that make up a file of the given number of
// messages (the last article's copies may be cut off).
inline std::uint64_t article_count(std::uint64_t seed, unsigned file, std::uint64_t messages)
{
    std::uint64_t articles = 0;
    for (std::uint64_t written = 0; written < messages; ++articles)
        written += group_count(seed, file, articles);
    return articles;
}

inline constexpr std::string_view hosts[] = {
    "uni-kiel.example", "rz.tu-muenchen.example", "fahrrad.example", "oeko.example",
    "mail.inka.example", "news.bitnet.example", "cs.uni-bonn.example", "zfn.example",
    "ibm.example", "rechenzentrum.example", "sub.example", "dfv.example"};

inline void append_base36(std::string& out, std::uint64_t value)
{
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
        value /= 36;
    } while (value != 0);
    while (n > 0)
        out.push_back(digits[--n]);
}

// The Message-ID of an article as the gateway writes it: "<", a local part
// that is unique by its serial, "@", a host, ">"; 20 to 60 bytes.
inline std::string message_id(std::uint64_t seed, unsigned file, std::uint64_t article)
{
    Random r = article_random(seed, file, article, 2);
    const unsigned length = r.between(20, 60);
    const std::string_view host = hosts[r.next() % (sizeof hosts / sizeof hosts[0])];
    std::string id = "<";
    append_base36(id, (static_cast<std::uint64_t>(file) << 32) | article);
    id.push_back('.');
    const std::size_t fixed = id.size() + 2 + host.size();
    for (std::size_t i = fixed; i < length; ++i)
        id.push_back("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.$"[r.next() % 64]);
    id.push_back('@');
    id.append(host);
    id.push_back('>');
    return id;
}

}  // namespace bench
