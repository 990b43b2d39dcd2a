// SPDX-License-Identifier: GPL-3.0-or-later
// A power cut anywhere in a run, followed by the next run: the outfile and
// the records of both databases are those of an uninterrupted run, for
// every way a database comes to be: made on the first night, changed in
// place (its snapshot copied without a name, or, where the file system
// makes none, under the copy's name), recovered by the library (its new
// file written with write(2)), rebuilt and converted.  The fault shim copies the run's directories
// before each sync, rename and removal (the state a cut just before that
// call leaves when every write so far reached the disk), and keeps each
// file's bytes as of its last sync (of an msync, only the range it maps)
// and the names of each directory as of its last sync; from those the
// test also makes the states in which every file written since its last
// sync is cut back to what that sync left (a file never synced is empty),
// in which each directory holds the names of its last sync only (a rename
// since not done, a removed file still there, a new one not yet), and
// both.  Each state is put back into the run's directory as files of its
// own, with its times of last change; the run's record is told the
// copies' inodes, since the copies are the files the run saw.
// Then the next run runs on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "interrupted_programs.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

// A file of an image: its path under the run's directory, and the inode
// and birth of the file it was copied from.
struct ImageFile {
    std::string path;
    std::string key;  // "DEVICE-INODE-BIRTH"
    std::string device, inode;
};

std::vector<ImageFile> manifest(const std::string& path)
{
    std::vector<ImageFile> files;
    std::ifstream in(path);
    for (std::string name, device, inode, birth; in >> name >> device >> inode >> birth;)
        files.push_back({name, device + "-" + inode + "-" + birth, device, inode});
    return files;
}

struct PowerCutCase;
std::string log_of(const TempDir& dir, const PowerCutCase& c);

struct PowerCutCase {
    const char* name;
    const char* program;  // fendlow, reorgfendlow or morlune
    std::vector<std::string> args;
    const char* log;  // under db/
    int sample;       // every so many images
    // A database of the seed that the library finds inconsistent (a block
    // of zeros behind it, as a writer killed while the file grew leaves
    // it), which the run recovers first; none: all are sound.
    const char* damaged = nullptr;
    // A fault of the shim for the run that is cut (the next run runs
    // without it): unnamed:/ for a file system that makes no file without
    // a name.
    const char* fault = nullptr;
};

std::string log_of(const TempDir& dir, const PowerCutCase& c)
{
    const std::string log = dir / ("db/" + std::string(c.log));
    return file_exists(log) ? read_file(log) : "(no log)";
}

class PowerCut : public testing::TestWithParam<PowerCutCase> {
protected:
    void SetUp() override
    {
        const std::string name = GetParam().name;
        fs::create_directory(seed / "db");
        if (name == "fendlow_first_night")
            write_night_outfile(seed / "outfile.txt", night_messages(0, 3000, 200));
        else if (name.starts_with("fendlow")) {
            const int earlier = name == "fendlow_mapped" ? 2000 : 25000;
            write_night_outfile(seed / "outfile.txt", night_messages(0, earlier, 0));
            ASSERT_EQ(run_program(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", ".", "-f", "-T", "-k"}, seed.path())
                          .status,
                      0);
            fs::remove(seed / "db/fendlow.log");
            write_night_outfile(seed / "outfile.txt", night_messages(earlier, 300, 200));
        }
        else if (name == "morlune")
            write_database(seed / "db/fendlow.gdb", old_layout_records(3000));
        else
            write_database(seed / "db/fendlow.gdb", reorg_records(4000));
        if (GetParam().damaged != nullptr) {
            const std::string damaged = seed / ("db/" + std::string(GetParam().damaged));
            write_file(damaged, read_file(damaged) + std::string(1024, '\0'));
        }
    }

    // A copy of the seed's directory, without the seed's record (a copy of
    // a directory is used once its record is removed).
    static void copy_tree(const std::string& from, const std::string& to)
    {
        fs::remove_all(to);
        fs::copy(from, to, fs::copy_options::recursive);
        fs::remove(to + "/fendlow.run");
    }
    ProgramResult run(const TempDir& dir, const std::vector<std::string>& env = {}) const
    {
        std::vector<std::string> args{GetParam().program};
        args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        return run_program(program_path(GetParam().program), args, dir.path(), env);
    }

    static std::string key_of(const std::string& path)
    {
        struct statx status;
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_BASIC_STATS, &status) != 0)
            return "";
        return std::to_string(::makedev(status.stx_dev_major, status.stx_dev_minor)) + "-" +
               std::to_string(status.stx_ino) + "-" +
               std::to_string(static_cast<long long>(status.stx_btime.tv_sec) * 1000000000LL +
                              status.stx_btime.tv_nsec);
    }
    static std::string directory_key(const std::string& path)
    {
        struct stat status;
        ::stat(path.c_str(), &status);
        return std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino);
    }

    // The files of the run's directories before the run, by inode, for the
    // files that no sync of the run reached, and the names in each directory.
    void remember_start()
    {
        for (const std::string directory : {"", "db"})
            directories.emplace(directory, directory_key(work / directory));
        for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
            if (!entry.is_regular_file())
                continue;
            const std::string key = key_of(entry.path());
            const std::string kept = start_files / std::to_string(start.size());
            fs::copy_file(entry.path(), kept);
            const struct timespec times[2] = {{0, UTIME_OMIT}, fs_mtime(entry.path())};
            ::utimensat(AT_FDCWD, kept.c_str(), times, 0);
            start.emplace(key, kept);
            const std::string relative = entry.path().string().substr(work.path().size() + 1);
            const auto slash = relative.rfind('/');
            start_names[slash == std::string::npos ? "" : relative.substr(0, slash)].push_back(
                {relative, key, "", ""});
        }
    }
    static timespec fs_mtime(const std::string& path)
    {
        struct stat status;
        ::stat(path.c_str(), &status);
        return status.st_mtim;
    }

    // What durable/ holds for the key before image n: each copy by the
    // number of images taken before it.
    const std::map<int, std::string>* durable_copies(const std::string& key) const
    {
        if (durable_files.empty())
            for (const auto& entry : fs::directory_iterator(images / "durable")) {
                const std::string name = entry.path().filename().string();
                const auto dash = name.find('-');
                durable_files[name.substr(dash + 1)].emplace(std::stoi(name.substr(0, dash)), entry.path().string());
            }
        const auto kept = durable_files.find(key);
        return kept == durable_files.end() ? nullptr : &kept->second;
    }

    // The latest whole copy under durable/ for the key that was written
    // before image n, with the number of images before it.
    std::optional<std::pair<int, std::string>> latest_durable_copy(const std::string& key, int n) const
    {
        const auto* copies = durable_copies(key);
        if (copies == nullptr)
            return std::nullopt;
        const auto before = copies->lower_bound(n);
        if (before == copies->begin())
            return std::nullopt;
        return *std::prev(before);
    }
    std::optional<std::string> latest_durable(const std::string& key, int n) const
    {
        const auto copy = latest_durable_copy(key, n);
        return copy ? std::optional<std::string>(copy->second) : std::nullopt;
    }

    // The last bytes of the file that were on disk before image n: its
    // last whole copy (an fsync), or its bytes at the start, or none (the
    // file was made by the run), with the parts that an msync of a mapping
    // wrote since laid over them: those parts alone, and the file's size
    // then; the rest of the file is what was on disk before.
    std::optional<std::string> durable(const std::string& key, int n) const
    {
        const auto whole = latest_durable_copy(key, n);
        std::optional<std::string> found = whole ? std::optional<std::string>(whole->second) : std::nullopt;
        if (!found && start.contains(key))
            found = start.at(key);
        const auto* parts = durable_copies("part-" + key);
        if (parts == nullptr)
            return found;
        const auto first = whole ? parts->upper_bound(whole->first) : parts->begin();
        const auto last = parts->lower_bound(n);
        if (first == last)
            return found;
        std::string bytes = found ? read_file(*found) : "";
        for (auto part = first; part != last; ++part) {
            const std::string kept = read_file(part->second);
            std::istringstream head(kept.substr(0, kept.find('\n')));
            std::size_t from = 0, to = 0, size = 0;
            head >> from >> to >> size;
            bytes.resize(std::max(bytes.size(), to), '\0');
            bytes.replace(from, to - from, kept, kept.find('\n') + 1, to - from);
            bytes.resize(size, '\0');
        }
        const std::string laid = composed / (key + "-" + std::to_string(n));
        if (!file_exists(laid)) {
            write_file(laid, bytes);
            const struct timespec times[2] = {{0, UTIME_OMIT}, fs_mtime(std::prev(last)->second)};
            ::utimensat(AT_FDCWD, laid.c_str(), times, 0);
        }
        return laid;
    }

    // The names on disk before image n: each directory's as of its last
    // sync, or as at the start.
    std::vector<ImageFile> durable_names(int n) const
    {
        std::vector<ImageFile> files;
        for (const auto& [directory, key] : directories) {
            const auto listing = latest_durable("dir-" + key, n);
            if (!listing) {
                if (start_names.contains(directory))
                    files.insert(files.end(), start_names.at(directory).begin(), start_names.at(directory).end());
                continue;
            }
            for (ImageFile file : manifest(*listing)) {
                file.path = directory.empty() ? file.path : directory + "/" + file.path;
                files.push_back(file);
            }
        }
        return files;
    }

    // A state a power cut before the call of image n can leave: each file
    // by its path, the file it comes from (empty: no bytes) and the file
    // whose inode it stands for.
    struct Planned {
        std::string source;
        std::string key;
    };
    using Plan = std::map<std::string, Planned>;
    enum class Cut { nothing, bytes, names, names_and_bytes };
    Plan plan(int n, Cut cut) const
    {
        const std::string image = images / std::to_string(n);
        std::map<std::string, std::string> now;  // key: the copy in the image
        for (const ImageFile& file : manifest(image + ".manifest"))
            now.emplace(file.key, image + "/" + file.path);
        const bool names = cut == Cut::names || cut == Cut::names_and_bytes;
        const bool bytes = cut == Cut::bytes || cut == Cut::names_and_bytes;
        Plan files;
        for (const ImageFile& file : names ? durable_names(n) : manifest(image + ".manifest")) {
            std::optional<std::string> source;
            if (!bytes && now.contains(file.key))
                source = now.at(file.key);
            else
                source = durable(file.key, n);
            files[file.path] = {source.value_or(""), file.key};
        }
        return files;
    }
    static bool same_state(const Plan& a, const Plan& b)
    {
        if (a.size() != b.size())
            return false;
        for (const auto& [path, planned] : a) {
            const auto other = b.find(path);
            if (other == b.end() || other->second.key != planned.key)
                return false;
            if (other->second.source == planned.source)
                continue;
            if ((planned.source.empty() ? "" : read_file(planned.source)) !=
                (other->second.source.empty() ? "" : read_file(other->second.source)))
                return false;
        }
        return true;
    }

    // The state into the run's directory: the copies stand for the files
    // the run saw, so its record is told their inodes.
    void restore(const Plan& files)
    {
        fs::remove_all(work / "db");
        for (const auto& entry : fs::directory_iterator(work.path()))
            fs::remove_all(entry.path());
        fs::create_directory(work / "db");
        std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> inodes;
        for (const auto& [path, planned] : files) {
            const std::string to = work / path;
            if (planned.source.empty())
                write_file(to, "");
            else {
                fs::copy_file(planned.source, to);
                const struct timespec times[2] = {{0, UTIME_OMIT}, fs_mtime(planned.source)};
                ::utimensat(AT_FDCWD, to.c_str(), times, 0);
            }
            struct statx copy;
            ::statx(AT_FDCWD, to.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &copy);
            const auto dash = planned.key.find('-');
            const auto second = planned.key.find('-', dash + 1);
            inodes[{planned.key.substr(0, dash), planned.key.substr(dash + 1, second - dash - 1)}] = {
                std::to_string(::makedev(copy.stx_dev_major, copy.stx_dev_minor)) + " " + std::to_string(copy.stx_ino),
                std::to_string(copy.stx_btime.tv_sec) + " " + std::to_string(copy.stx_btime.tv_nsec)};
        }
        // The directories made anew stand for the run's, too.
        for (const auto& [directory, key] : directories) {
            struct statx now;
            ::statx(AT_FDCWD, (work / directory).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &now);
            const auto dash = key.find('-');
            inodes[{key.substr(0, dash), key.substr(dash + 1)}] = {
                std::to_string(::makedev(now.stx_dev_major, now.stx_dev_minor)) + " " + std::to_string(now.stx_ino),
                std::to_string(now.stx_btime.tv_sec) + " " + std::to_string(now.stx_btime.tv_nsec)};
        }
        const std::string record = work / "db/fendlow.run";
        if (!file_exists(record))
            return;
        std::istringstream lines(read_file(record));
        std::string text;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string word, device, inode, rest;
            words >> word >> device >> inode;
            std::getline(words, rest);
            const auto copy = inodes.find({device, inode});
            if (copy != inodes.end() && word != "start" && word != "process" && word != "lease") {
                // and its birth, where the record keeps one
                if (const auto born = rest.find(" born "); born != std::string::npos) {
                    const auto seconds = rest.find(' ', born + 6);
                    const auto end = rest.find(' ', seconds + 1);
                    rest = rest.substr(0, born + 6) + copy->second.second +
                           (end == std::string::npos ? std::string() : rest.substr(end));
                }
                line = word + " " + copy->second.first + rest;
            } else if (copy == inodes.end() && (word == "snapshot" || word == "snapshot-of-damaged")) {
                // A copy made without a name that the cut left without one
                // is none of the files: it came to be after the copies of
                // the databases were made, as it came after their last
                // change.
                if (const auto born = rest.find(" born "); born != std::string::npos) {
                    const auto seconds = rest.find(' ', born + 6);
                    const auto end = rest.find(' ', seconds + 1);
                    rest = rest.substr(0, born + 6) + std::to_string(std::time(nullptr) + 2) + " 0" +
                           (end == std::string::npos ? std::string() : rest.substr(end));
                    line = word + " " + device + " " + inode + rest;
                }
            }
            text += line + "\n";
        }
        write_file(record, text);
        // The run's lease ends after the copies were made, as it ended
        // after the files were made.
        set_record_lease(record, std::time(nullptr) + 10);
    }

    TempDir seed, work, images, start_files, composed;
    std::map<std::string, std::string> start;                    // key: its bytes at the start
    std::map<std::string, std::string> directories;              // "" and "db": the directory's key
    std::map<std::string, std::vector<ImageFile>> start_names;  // by directory
    // What durable/ holds: by key, each copy by the number of images taken
    // before it.
    mutable std::map<std::string, std::map<int, std::string>> durable_files;
};

TEST_P(PowerCut, AnywhereTheNextRunFinishesTheRun)
{
    const PowerCutCase& c = GetParam();
    copy_tree(seed / "db", work / "db");
    if (file_exists(seed / "outfile.txt"))
        write_night_outfile(work / "outfile.txt", read_file(seed / "outfile.txt"));
    remember_start();
    std::vector<std::string> settings{"FENDLOW_IMAGES=" + images.path(), "FENDLOW_IMAGE_ROOT=" + work.path()};
    if (c.fault != nullptr)
        settings.push_back("FENDLOW_FAULT=" + std::string(c.fault));
    const ProgramResult captured = run(work, shim_env(settings));
    ASSERT_EQ(captured.status, 0) << log_of(work, c);
    if (c.damaged != nullptr) {
        ASSERT_NE(log_of(work, c).find("besch\x84" "digt und wurde wiederhergestellt"), std::string::npos)
            << log_of(work, c);
    }
    const RunOutcome complete = outcome_in(work);
    // The linker's night ends with both databases, and both are compared.
    if (std::string(c.program) == "fendlow") {
        ASSERT_FALSE(complete.crc_records.empty());
    }
    int taken = 0;
    while (file_exists(images / (std::to_string(taken + 1) + ".manifest")))
        ++taken;
    ASSERT_GE(taken, 10);

    int tried = 0;
    for (int n = 1; n <= taken; n += c.sample) {
        const Plan all_written = plan(n, Cut::nothing);
        std::vector<Plan> states{all_written};
        for (const Cut cut : {Cut::bytes, Cut::names, Cut::names_and_bytes}) {
            Plan state = plan(n, cut);
            if (std::none_of(states.begin(), states.end(), [&](const Plan& p) { return same_state(p, state); }))
                states.push_back(std::move(state));
        }
        for (std::size_t i = 0; i < states.size(); ++i) {
            SCOPED_TRACE("image " + std::to_string(n) + ", state " + std::to_string(i + 1) + " of " +
                         std::to_string(states.size()) + ", before " +
                         read_file(images / (std::to_string(n) + ".call")));
            restore(states[i]);
            ++tried;
            const ProgramResult next = run(work);
            ASSERT_EQ(next.status, 0) << log_of(work, c);
            EXPECT_TRUE(outcome_in(work) == complete) << log_of(work, c);
            // (A night's record and backup stay until the next night.)
            for (const char* leftover : {"outfile.txt.tmp", "db/fendlow.gdb.snap", "db/skellan.gdb.snap",
                                         "db/fendlow.gdb.snap.tmp", "db/fendlow.gdb.tmp", "db/fendlow.gdx"})
                EXPECT_FALSE(file_exists(work / leftover)) << leftover;
            // No copy of a recovery, nor any other file of a run.
            for (const auto& entry : fs::directory_iterator(work / "db")) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "fendlow.gdb" || name == "skellan.gdb" || name == c.log || name == "fendlow.run")
                    << name;
            }
        }
    }
    std::cout << c.name << ": " << taken << " images, " << tried << " states tried\n";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PowerCut,
    testing::Values(
        PowerCutCase{"fendlow_mapped", "fendlow", {"-d", "db", "-i", ".", "-f", "-T", "-k"}, "fendlow.log", 1},
        PowerCutCase{"fendlow_not_mapped", "fendlow", {"-d", "db", "-i", ".", "-f", "-T", "-k", "-b", "30"},
                     "fendlow.log", 3},
        PowerCutCase{"fendlow_snapshot_named_as_copied", "fendlow", {"-d", "db", "-i", ".", "-f", "-T", "-k"},
                     "fendlow.log", 1, nullptr, "unnamed:/"},
        PowerCutCase{"fendlow_first_night", "fendlow", {"-d", "db", "-i", ".", "-f", "-T", "-k"}, "fendlow.log", 1},
        PowerCutCase{"fendlow_recovering", "fendlow", {"-d", "db", "-i", ".", "-f", "-T", "-k"}, "fendlow.log", 1,
                     "fendlow.gdb"},
        PowerCutCase{"fendlow_recovering_crc", "fendlow", {"-d", "db", "-i", ".", "-f", "-T", "-k"}, "fendlow.log",
                     1, "skellan.gdb"},
        PowerCutCase{"reorgfendlow_recovering", "reorgfendlow", {"-d", "db"}, "rfendlow.log", 1, "fendlow.gdb"},
        PowerCutCase{"reorgfendlow_rebuild_recovering", "reorgfendlow", {"-d", "db", "-r"}, "rfendlow.log", 1,
                     "fendlow.gdb"},
        PowerCutCase{"reorgfendlow_in_place", "reorgfendlow", {"-d", "db"}, "rfendlow.log", 1},
        PowerCutCase{"reorgfendlow_rebuild", "reorgfendlow", {"-d", "db", "-r"}, "rfendlow.log", 1},
        PowerCutCase{"morlune", "morlune", {"-d", "db"}, "morlune.log", 1}),
    [](const testing::TestParamInfo<PowerCutCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace fendlow::test
