// SPDX-License-Identifier: GPL-3.0-or-later
// A power cut anywhere in a run, followed by the next run: the outfile and
// the records of both databases are those of an uninterrupted run.  The
// fault shim copies the run's directories before each sync, rename and
// removal (the state a cut just before that call leaves when every write
// so far reached the disk), and keeps each file's bytes as of its last
// sync; from those the test also makes the state in which every file
// written since its last sync is cut back to what that sync left (a file
// never synced is empty).  Each state is put back into the run's directory
// as files of its own, with its times of last change; the run's record is
// told the copies' inodes, since the copies are the files the run saw.
// Then the next run runs on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "interrupted_programs.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

// Messages #A<first>@BOX ..., the first `replies` of them replies to the
// messages 1000 before them.
std::string messages(int first, int count, int replies)
{
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += "#A" + std::to_string(i) + "@BOX\r\nGde.test\r\nIm" + std::to_string(i) + "@example.com\r\n";
        if (i - first < replies)
            text += "Rm" + std::to_string(i - 1000) + "@example.com\r\n";
        text += ":text\r\n";
    }
    return text;
}

void write_outfile(const std::string& path, const std::string& text)
{
    write_file(path, text);
    // With -T the records carry the outfile's time: the same in every try.
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// What a run leaves that counts: the outfile, and the records of both
// databases (without the reorganiser's stamp of the day).
struct Outcome {
    std::string outfile;
    Records id_records, crc_records;
    bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(const TempDir& dir)
{
    Outcome o;
    if (file_exists(dir / "outfile.txt"))
        o.outfile = read_file(dir / "outfile.txt");
    o.id_records = read_database(dir / "db/fendlow.gdb");
    o.id_records.erase("DB_LastReorg");
    if (file_exists(dir / "db/skellan.gdb"))
        o.crc_records = read_database(dir / "db/skellan.gdb");
    return o;
}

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
        if (name.starts_with("fendlow")) {
            const int earlier = name == "fendlow_mapped" ? 2000 : 25000;
            write_outfile(seed / "outfile.txt", messages(0, earlier, 0));
            ASSERT_EQ(run_program(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", ".", "-f", "-T", "-k"}, seed.path())
                          .status,
                      0);
            fs::remove(seed / "db/fendlow.log");
            write_outfile(seed / "outfile.txt", messages(earlier, 300, 200));
        }
        else if (name == "morlune")
            write_database(seed / "db/fendlow.gdb", old_layout_records(3000));
        else
            write_database(seed / "db/fendlow.gdb", reorg_records(4000));
    }

    static void copy_tree(const std::string& from, const std::string& to)
    {
        fs::remove_all(to);
        fs::copy(from, to, fs::copy_options::recursive);
    }
    ProgramResult run(const TempDir& dir, const std::vector<std::string>& env = {}) const
    {
        std::vector<std::string> args{GetParam().program};
        args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        return run_program(program_path(GetParam().program), args, dir.path(), env);
    }

    // The files of the run's directory before the run, by inode, for the
    // files that no sync of the run reached.
    void remember_start()
    {
        for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
            if (!entry.is_regular_file())
                continue;
            struct statx status;
            ASSERT_EQ(::statx(AT_FDCWD, entry.path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_BASIC_STATS, &status),
                      0);
            const std::string key = std::to_string(::makedev(status.stx_dev_major, status.stx_dev_minor)) + "-" +
                                    std::to_string(status.stx_ino) + "-" +
                                    std::to_string(static_cast<long long>(status.stx_btime.tv_sec) * 1000000000LL +
                                                   status.stx_btime.tv_nsec);
            const std::string kept = start_files / std::to_string(start.size());
            fs::copy_file(entry.path(), kept);
            const struct timespec times[2] = {{0, UTIME_OMIT}, {status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec}};
            ::utimensat(AT_FDCWD, kept.c_str(), times, 0);
            start.emplace(key, kept);
        }
    }

    // The last bytes of the file that were on disk before image n, or its
    // bytes at the start, or none (the file was made by the run and never
    // synced).
    std::optional<std::string> durable(const std::string& key, int n) const
    {
        std::optional<std::string> found;
        int latest = -1;
        for (const auto& entry : fs::directory_iterator(images / "durable")) {
            const std::string name = entry.path().filename().string();
            const auto dash = name.find('-');
            const int taken = std::stoi(name.substr(0, dash));
            if (name.substr(dash + 1) == key && taken < n && taken > latest) {
                latest = taken;
                found = entry.path().string();
            }
        }
        if (!found && start.contains(key))
            found = start.at(key);
        return found;
    }

    // Image n into the run's directory, its files cut back to their last
    // sync when cut_back.  false when cutting back changes nothing.
    bool restore(int n, bool cut_back)
    {
        const std::string image = images / std::to_string(n);
        const auto files = manifest(image + ".manifest");
        fs::remove_all(work / "db");
        for (const auto& entry : fs::directory_iterator(work.path()))
            fs::remove_all(entry.path());
        bool changed = false;
        std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> inodes;
        for (const ImageFile& file : files) {
            const std::string from = image + "/" + file.path, to = work / file.path;
            fs::create_directories(fs::path(to).parent_path());
            std::string source = from;
            if (cut_back) {
                const auto synced = durable(file.key, n);
                if (!synced) {
                    source.clear();
                    changed = changed || fs::file_size(from) != 0;
                }
                else {
                    changed = changed || read_file(*synced) != read_file(from);
                    source = *synced;
                }
            }
            struct stat status;
            if (source.empty()) {
                write_file(to, "");
                ::stat(from.c_str(), &status);
            }
            else {
                fs::copy_file(source, to);
                ::stat(source.c_str(), &status);
            }
            const struct timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
            ::utimensat(AT_FDCWD, to.c_str(), times, 0);
            struct stat now;
            ::stat(to.c_str(), &now);
            inodes[{file.device, file.inode}] = {std::to_string(now.st_dev), std::to_string(now.st_ino)};
        }
        // The record names the files by inode: the copies are those files.
        const std::string record = work / "db/fendlow.run";
        if (file_exists(record)) {
            struct stat status;
            ::stat(record.c_str(), &status);
            std::istringstream lines(read_file(record));
            std::string text;
            for (std::string line; std::getline(lines, line);) {
                std::istringstream words(line);
                std::string word, device, inode, rest;
                words >> word >> device >> inode;
                std::getline(words, rest);
                const auto copy = inodes.find({device, inode});
                if (copy != inodes.end() && word != "start" && word != "process")
                    line = word + " " + copy->second.first + " " + copy->second.second + rest;
                text += line + "\n";
            }
            write_file(record, text);
            // The run's lease ends after the copies were made, as it
            // ended after the files were made.
            const struct timespec lease{std::time(nullptr) + 10, 0};
            const struct timespec times[2] = {{0, UTIME_OMIT}, lease};
            ::utimensat(AT_FDCWD, record.c_str(), times, 0);
        }
        return !cut_back || changed;
    }

    TempDir seed, work, images, start_files;
    std::map<std::string, std::string> start;
};

TEST_P(PowerCut, AnywhereTheNextRunFinishesTheRun)
{
    const PowerCutCase& c = GetParam();
    copy_tree(seed / "db", work / "db");
    if (file_exists(seed / "outfile.txt"))
        write_outfile(work / "outfile.txt", read_file(seed / "outfile.txt"));
    remember_start();
    const ProgramResult captured = run(work, shim_env({"FENDLOW_IMAGES=" + images.path(),
                                                       "FENDLOW_IMAGE_ROOT=" + work.path()}));
    ASSERT_EQ(captured.status, 0) << log_of(work, c);
    const Outcome complete = outcome_of(work);
    int taken = 0;
    while (file_exists(images / (std::to_string(taken + 1) + ".manifest")))
        ++taken;
    ASSERT_GE(taken, 10);

    int tried = 0;
    for (int n = 1; n <= taken; n += c.sample) {
        for (const bool cut_back : {false, true}) {
            SCOPED_TRACE("image " + std::to_string(n) + (cut_back ? " cut back" : "") + " before " +
                         read_file(images / (std::to_string(n) + ".call")));
            if (!restore(n, cut_back))
                continue;
            ++tried;
            const ProgramResult next = run(work);
            ASSERT_EQ(next.status, 0) << log_of(work, c);
            EXPECT_TRUE(outcome_of(work) == complete) << log_of(work, c);
            for (const char* leftover : {"outfile.txt.tmp", "db/fendlow.gdb.snap", "db/skellan.gdb.snap",
                                         "db/fendlow.gdb.snap.tmp", "db/fendlow.gdb.tmp", "db/fendlow.gdx",
                                         "db/fendlow.run"})
                EXPECT_FALSE(file_exists(work / leftover)) << leftover;
        }
    }
    std::cout << c.name << ": " << taken << " images, " << tried << " states tried\n";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PowerCut,
    testing::Values(
        PowerCutCase{"fendlow_mapped", "fendlow", {"-d", "db", "-i", ".", "-f", "-T", "-k"}, "fendlow.log", 1},
        PowerCutCase{"fendlow_not_mapped", "fendlow", {"-d", "db", "-i", ".", "-f", "-T", "-k", "-b", "30"},
                     "fendlow.log", 2},
        PowerCutCase{"reorgfendlow_in_place", "reorgfendlow", {"-d", "db"}, "rfendlow.log", 1},
        PowerCutCase{"reorgfendlow_rebuild", "reorgfendlow", {"-d", "db", "-r"}, "rfendlow.log", 1},
        PowerCutCase{"morlune", "morlune", {"-d", "db"}, "morlune.log", 1}),
    [](const testing::TestParamInfo<PowerCutCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace fendlow::test
