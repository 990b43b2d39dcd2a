// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/run_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <utility>

#include "common/directory_sync.h"
#include "common/run_abort.h"
#include "db/database_pass.h"
#include "db/run_files.h"

namespace fendlow {

namespace {

// The lease (invariant 6 at the head of run_record.h): a minute, renewed
// once less than three quarters of it remain.
constexpr long long default_lease_ms = 60 * 1000;

long long lease_ms()
{
#ifdef FENDLOW_TEST_LEASE
    // For the tests alone (a build with the test suite): a lease short
    // enough that a test can outlast it.
    if (const char* text = std::getenv("FENDLOW_TEST_LEASE_MS")) {
        const long long ms = std::strtoll(text, nullptr, 10);
        if (ms > 0)
            return ms;
    }
#endif
    return default_lease_ms;
}

// parse_record compares the first line with this text as a whole, so a record with any other head
// is unreadable to it.
constexpr const char* head = "fendlow-run 1";

// The clock the file system stamps its files with (the change times that
// are compared with the lease), and cheap enough for every line.
timespec now_real()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

timespec after(const timespec& t, long long ms)
{
    long long ns = static_cast<long long>(t.tv_nsec) + (ms % 1000) * 1000000LL;
    timespec later{t.tv_sec + static_cast<time_t>(ms / 1000 + ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    return later;
}

void put_identity(std::ostringstream& out, const char* word, const FileIdentity& id)
{
    out << word << ' ' << identity_text(id) << '\n';
}

bool read_identity(std::istringstream& in, FileIdentity& id)
{
    unsigned long long device = 0, inode = 0;
    long long size = 0, seconds = 0, nanoseconds = 0;
    if (!(in >> device >> inode >> size >> seconds >> nanoseconds))
        return false;
    id.device = static_cast<dev_t>(device);
    id.inode = static_cast<ino_t>(inode);
    id.size = static_cast<off_t>(size);
    id.modified.tv_sec = static_cast<time_t>(seconds);
    id.modified.tv_nsec = static_cast<long>(nanoseconds);
    // What stays when the device is numbered anew, where it was known; a
    // record of an earlier release has neither.
    for (;;) {
        const auto at = in.tellg();
        std::string word;
        if (!(in >> word))
            break;
        if (word == "born") {
            long long born_seconds = 0, born_nanoseconds = 0;
            if (!(in >> born_seconds >> born_nanoseconds))
                return false;
            id.birth = {static_cast<time_t>(born_seconds), static_cast<long>(born_nanoseconds)};
        } else if (word == "fs") {
            unsigned long long filesystem = 0;
            if (!(in >> std::hex >> filesystem >> std::dec))
                return false;
            id.filesystem = filesystem;
        } else {
            in.clear();
            in.seekg(at);  // what follows the identity on its line
            break;
        }
    }
    in.clear();
    return true;
}

// A name as a line of the record holds it: every byte as it is, but for a
// line feed ("\\n") and the backslash itself ("\\\\"), so that every name a
// file system allows reads back as it was.  A backslash before any other
// byte stands for itself, as in the records of earlier releases.
std::string name_text(const std::string& name)
{
    std::string text;
    text.reserve(name.size());
    for (const char c : name) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

std::string name_of(const std::string& text)
{
    std::string name;
    name.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            name += text[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            name += text[i];
        }
    }
    return name;
}

// An identity, a blank and a path to the end of the line.
bool read_bound(std::istringstream& in, BoundDirectory& dir)
{
    if (!read_identity(in, dir.identity))
        return false;
    in.get();
    std::getline(in, dir.path);
    dir.path = name_of(dir.path);
    return !dir.path.empty();
}

void put_bound(std::ostringstream& out, const char* word, const BoundDirectory& dir)
{
    out << word << ' ' << identity_text(dir.identity) << ' ' << name_text(dir.path) << '\n';
}

// The rest of the line behind the word and its blank: a name.
std::string rest_of(const std::string& line, const std::string& word)
{
    return name_of(line.size() > word.size() + 1 ? line.substr(word.size() + 1) : std::string());
}

const char* state_word(RunState state)
{
    switch (state) {
    case RunState::committed:
        return "committed";
    case RunState::complete:
        return "complete";
    case RunState::running:
        break;
    }
    return "running";
}

// The directory of a path, with its separator; empty for a bare name.
std::string directory_part(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_part(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An absolute path without "." or ".." among its parts and without an
// empty part: a name as the programs write them.
bool plain_absolute(const std::string& path)
{
    if (path.size() < 2 || path[0] != '/' || path.back() == '/')
        return false;
    for (std::size_t at = 1; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == "..")
            return false;
        at = end + 1;
    }
    return true;
}

// A file directly inside the directory (given with its separator).
bool directly_in(const std::string& path, const std::string& dir)
{
    return plain_absolute(path) && directory_part(path) == dir;
}

// A copy the library's recovery makes beside the database: its name, a dot
// and six letters or digits.
bool recovery_copy_of(const std::string& copy, const std::string& db_file)
{
    const std::string db_name = name_part(db_file), name = name_part(copy);
    if (directory_part(copy) != directory_part(db_file) || name.size() != db_name.size() + 7 ||
        name.compare(0, db_name.size(), db_name) != 0 || name[db_name.size()] != '.')
        return false;
    for (std::size_t i = db_name.size() + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// The first name in the record that is none of its own, or empty
// (invariant 3 at the head of run_record.h).
std::string foreign_name(const RunContent& c, const std::string& db_dir, const std::string& real_dir)
{
    for (const RecordedDatabase& db : c.databases) {
        bool known = false;
        for (const DatabasePass* pass : {&id_database_pass, &crc_database_pass}) {
            const std::string name = database_path(db_dir, *pass);
            const auto real = real_file(name);
            known = known || db.file == real_dir + std::string(pass->file_name) || (real && db.file == *real);
        }
        if (!known || !plain_absolute(db.file))
            return db.file;
        for (const std::string& file : db.creates)
            if (file != snapshot_copy_name(db.file) && file != snapshot_name(db.file) &&
                file != new_database_name(db.file) && file != replacement_name(db.file))
                return file;
        for (const std::string& copy : db.copies_before)
            if (!recovery_copy_of(copy, db.file))
                return copy;
    }
    std::vector<std::string> outfile_side;
    for (const std::string* name : {&c.outfile, &c.marker, &c.backup, &c.rest, &c.done})
        if (!name->empty())
            outfile_side.push_back(*name);
    outfile_side.insert(outfile_side.end(), c.inputs.begin(), c.inputs.end());
    if (c.after_commit)
        outfile_side.push_back(c.after_commit->backup);
    // By their roles (linker/file_naming.h): the marker beside the outfile,
    // the backups named .fdl, further inputs behind the backup, the rest
    // behind a backup.
    const auto ends_with = [](const std::string& name, const std::string& end) {
        return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    const auto further_input = [&c](const std::string& name) {
        if (name == c.backup)
            return true;
        if (c.backup.empty() || name.compare(0, c.backup.size() + 1, c.backup + ".") != 0 ||
            name.size() == c.backup.size() + 1)
            return false;
        return std::all_of(name.begin() + static_cast<long>(c.backup.size()) + 1, name.end(),
                           [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; });
    };
    if (!c.marker.empty() && c.marker != c.outfile + ".tmp")
        return c.marker;
    if (!c.backup.empty() && !ends_with(c.backup, ".fdl"))
        return c.backup;
    // A backup, or an input behind it (name.fdl.N).
    const auto backup_like = [&ends_with](const std::string& name) {
        const auto dot = name.rfind('.');
        if (ends_with(name, ".fdl"))
            return true;
        return dot != std::string::npos && dot + 1 < name.size() && ends_with(name.substr(0, dot), ".fdl") &&
               std::all_of(name.begin() + static_cast<long>(dot) + 1, name.end(),
                           [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; });
    };
    if (c.after_commit && !backup_like(c.after_commit->backup))
        return c.after_commit->backup;
    for (const std::string& input : c.inputs)
        if (!further_input(input))
            return input;
    if (!c.rest.empty() && !(ends_with(c.rest, ".rest") && backup_like(c.rest.substr(0, c.rest.size() - 5))))
        return c.rest;
    if (!c.done.empty() && !(ends_with(c.done, ".done") && backup_like(c.done.substr(0, c.done.size() - 5))))
        return c.done;
    for (const std::string& name : outfile_side) {
        // A record of an earlier version binds no outfile's directory: it
        // may carry the backup's length alone, which is taken only for the
        // file of the identity it gives.
        const bool bare = !c.outfile_directory && c.after_commit && name == c.after_commit->backup &&
                          plain_absolute(name);
        if (!bare && !(c.outfile_directory && directly_in(name, c.outfile_directory->path)))
            return name;
    }
    return std::string();
}

// The directory at path is the one of the identity.
bool still_there(const BoundDirectory& dir)
{
    const auto now = identity_at(dir.path);
    return now && now->same_file(dir.identity);
}

// What a record carries on to the next linker night: the backup's length
// at the commit, the rest, the new outfile that goes ahead, and the
// outfile's side of a night that did not commit.
void carry_on(const RunContent& from, RunContent& to)
{
    to.after_commit = from.after_commit;
    to.rest = from.rest;
    to.done = from.done;
    if (from.outfile_unfinished) {
        to.outfile_unfinished = true;
        to.outfile = from.outfile;
        to.marker = from.marker;
        to.backup = from.backup;
        to.inputs = from.inputs;
    }
}

}  // namespace

std::string identity_text(const FileIdentity& id)
{
    std::ostringstream out;
    out << static_cast<unsigned long long>(id.device) << ' ' << static_cast<unsigned long long>(id.inode) << ' '
        << static_cast<long long>(id.size) << ' ' << static_cast<long long>(id.modified.tv_sec) << ' '
        << id.modified.tv_nsec;
    if (id.born_known())
        out << " born " << static_cast<long long>(id.birth.tv_sec) << ' ' << id.birth.tv_nsec;
    if (id.filesystem != 0)
        out << " fs " << std::hex << id.filesystem << std::dec;
    return out.str();
}

// Finds the entry of the file or adds an empty one, so the result is never null. It points into
// the vector: adding another database may move the entries and leave an older pointer dangling.
RecordedDatabase* RunContent::database(const std::string& file)
{
    for (RecordedDatabase& db : databases)
        if (db.file == file)
            return &db;
    databases.push_back({});
    databases.back().file = file;
    return &databases.back();
}

std::string format_record(const RunContent& c)
{
    std::ostringstream out;
    out << head << '\n'
        << "program " << c.program << '\n'
        << "process " << c.process << '\n'
        << "start " << static_cast<long long>(c.start) << '\n'
        << "state " << state_word(c.state()) << '\n'
        << "lease " << static_cast<long long>(c.lease.tv_sec) << ' ' << c.lease.tv_nsec << '\n';
    if (c.directory)
        put_bound(out, "directory", *c.directory);
    if (c.outfile_directory)
        put_bound(out, "outfile-directory", *c.outfile_directory);
    for (const RecordedDatabase& db : c.databases) {
        out << "database " << name_text(db.file) << '\n';
        if (db.before)
            put_identity(out, "before", *db.before);
        if (db.snapshot)
            put_identity(out, db.snapshot_of_damaged ? "snapshot-of-damaged" : "snapshot", *db.snapshot);
        for (const std::string& file : db.creates)
            out << "creates " << name_text(file) << '\n';
        if (db.recovering)
            out << "recovering\n";
        for (const std::string& file : db.copies_before)
            out << "copy-before " << name_text(file) << '\n';
        if (db.recovered)
            put_identity(out, "recovered", *db.recovered);
        if (db.replacement)
            put_identity(out, "new-database", *db.replacement);
        if (db.put_back_until)
            out << "put-back-until " << static_cast<long long>(*db.put_back_until) << '\n';
    }
    if (!c.outfile.empty())
        out << "outfile " << name_text(c.outfile) << '\n';
    if (!c.marker.empty())
        out << "marker " << name_text(c.marker) << '\n';
    if (!c.backup.empty())
        out << "backup " << name_text(c.backup) << '\n';
    for (const std::string& file : c.inputs)
        out << "input " << name_text(file) << '\n';
    out << "remove-inputs " << (c.remove_inputs ? 1 : 0) << '\n';
    if (c.after_commit)
        out << "after-commit " << identity_text(c.after_commit->identity) << ' ' << c.after_commit->length << ' '
            << (c.after_commit->remove ? 1 : 0) << ' ' << name_text(c.after_commit->backup) << '\n';
    if (!c.rest.empty())
        out << "rest " << name_text(c.rest) << '\n';
    if (c.outfile_unfinished)
        out << "outfile-unfinished\n";
    if (!c.done.empty())
        out << "done " << name_text(c.done) << '\n';
    if (c.new_outfile)
        put_identity(out, "new-outfile", *c.new_outfile);
    out << "end\n";
    return out.str();
}

namespace {

// A line that belongs to the database named last; false for a line that
// is not one of them or cannot be read.
bool read_database_line(const std::string& word, std::istringstream& in, const std::string& line,
                        RecordedDatabase& db)
{
    if (word == "creates") {
        db.creates.push_back(rest_of(line, word));
        return true;
    }
    if (word == "recovering") {
        db.recovering = true;
        return true;
    }
    if (word == "copy-before") {
        db.copies_before.push_back(rest_of(line, word));
        return true;
    }
    if (word == "put-back-until") {
        long long until = 0;
        if (!(in >> until))
            return false;
        db.put_back_until = static_cast<std::time_t>(until);
        return true;
    }
    std::optional<FileIdentity>* identity = nullptr;
    if (word == "before")
        identity = &db.before;
    else if (word == "recovered")
        identity = &db.recovered;
    else if (word == "new-database")
        identity = &db.replacement;
    else if (word == "snapshot" || word == "snapshot-of-damaged")
        identity = &db.snapshot;
    FileIdentity id;
    if (identity == nullptr || !read_identity(in, id))
        return false;
    *identity = id;
    if (identity == &db.snapshot)
        db.snapshot_of_damaged = word == "snapshot-of-damaged";
    return true;
}

}  // namespace

std::optional<RunContent> parse_record(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != head)
        return std::nullopt;
    RunContent c;
    RecordedDatabase* db = nullptr;
    bool ended = false;
    while (!ended && std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        bool read = true;
        if (word == "end") {
            ended = line == word;
        } else if (word == "program") {
            read = static_cast<bool>(in >> c.program);
        } else if (word == "process") {
            read = static_cast<bool>(in >> c.process);
        } else if (word == "start") {
            long long start = 0;
            read = static_cast<bool>(in >> start);
            c.start = static_cast<std::time_t>(start);
        } else if (word == "state") {
            std::string state;
            read = static_cast<bool>(in >> state);
            if (state == "committed")
                c.state_ = RunState::committed;
            else if (state == "complete")
                c.state_ = RunState::complete;
            else
                read = read && state == "running";
        } else if (word == "lease") {
            long long seconds = 0, nanoseconds = 0;
            read = static_cast<bool>(in >> seconds >> nanoseconds) && nanoseconds >= 0 && nanoseconds < 1000000000LL;
            c.lease = timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
        } else if (word == "directory") {
            BoundDirectory dir;
            read = read_bound(in, dir);
            c.directory = dir;
        } else if (word == "outfile-directory") {
            BoundDirectory dir;
            read = read_bound(in, dir);
            c.outfile_directory = dir;
        } else if (word == "database") {
            c.databases.push_back({});
            db = &c.databases.back();
            db->file = rest_of(line, word);
        } else if (word == "outfile") {
            c.outfile = rest_of(line, word);
        } else if (word == "marker") {
            c.marker = rest_of(line, word);
        } else if (word == "backup") {
            c.backup = rest_of(line, word);
        } else if (word == "input") {
            c.inputs.push_back(rest_of(line, word));
        } else if (word == "remove-inputs") {
            int flag = 0;
            read = static_cast<bool>(in >> flag);
            c.remove_inputs = flag != 0;
        } else if (word == "after-commit") {
            AfterCommit after;
            int remove = 0;
            read = read_identity(in, after.identity) && static_cast<bool>(in >> after.length >> remove);
            in.get();  // the blank before the path
            std::getline(in, after.backup);
            after.backup = name_of(after.backup);
            after.remove = remove != 0;
            read = read && !after.backup.empty();
            c.after_commit = after;
        } else if (word == "rest") {
            c.rest = rest_of(line, word);
        } else if (word == "outfile-unfinished") {
            c.outfile_unfinished = true;
        } else if (word == "done") {
            c.done = rest_of(line, word);
        } else if (word == "new-outfile") {
            FileIdentity id;
            read = read_identity(in, id);
            c.new_outfile = id;
        } else {
            read = db != nullptr && read_database_line(word, in, line, *db);
        }
        if (!read)
            return std::nullopt;
    }
    // Nothing behind the end: the record is whole, and only the record.
    if (!ended || c.program.empty() || lines.peek() != std::char_traits<char>::eof())
        return std::nullopt;
    return c;
}

RunRecord::RunRecord(RunRecord&& other) noexcept
    : dir_(std::move(other.dir_)), real_dir_(std::move(other.real_dir_)), path_(std::move(other.path_)),
      dir_fd_(std::exchange(other.dir_fd_, -1)), lease_ms_(other.lease_ms_), renew_at_(other.renew_at_),
      started_(other.started_), written_(std::exchange(other.written_, false)),
      leave_(other.leave_), removed_(other.removed_), spare_(std::exchange(other.spare_, false)),
      spare_on_disk_(other.spare_on_disk_), content_(std::move(other.content_))
{
}

RunRecord& RunRecord::operator=(RunRecord&& other) noexcept
{
    if (this != &other) {
        // Destroying first gives up what this object held, which may remove its own uncommitted
        // record and release its lock. The move constructor is noexcept, so an object always
        // stands here again afterwards.
        this->~RunRecord();
        new (this) RunRecord(std::move(other));
    }
    return *this;
}

RunRecord::~RunRecord()
{
    if (written_ && !content_.committed() && !leave_ && !removed_ && !owns_a_file())
        remove();
    if (spare_)
        ::unlink(record_copy_name(dir_).c_str());  // the record before; its loss leaves only that
    if (dir_fd_ >= 0)
        ::close(dir_fd_);  // and with it the lock
}

bool RunRecord::owns_a_file() const
{
    // On disk, and born since the run began (birth time where the file
    // system keeps one, else the last status change): a file of that name
    // that was there before is somebody else's.
    const timespec start = started_;
    const auto on_disk = [start](const std::string& path) {
        const auto birth = born_at(path);
        return birth && not_later(start, *birth);
    };
    for (const RecordedDatabase& db : content_.databases) {
        for (const std::string& file : db.creates)
            if (file != db.file && on_disk(file))
                return true;
        if (db.snapshot && on_disk(snapshot_name(db.file)))
            return true;
    }
    return on_disk(content_.marker) && content_.marker != content_.outfile;
}

bool RunRecord::lock(const std::string& database_dir, const std::string& program)
{
    dir_ = database_dir;
    path_ = record_name(database_dir);
    // The directory the record's name is in: "db\\" names db\\fendlow.run in
    // the current directory.
    dir_fd_ = ::open(directory_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0)
        return false;
    if (::flock(dir_fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(dir_fd_);
        dir_fd_ = -1;
        errno = error;
        return false;
    }
    lease_ms_ = lease_ms();
    // By the clock the file system stamps files with.
    ::clock_gettime(CLOCK_REALTIME_COARSE, &started_);
    content_ = {};
    content_.program = program;
    content_.process = static_cast<long>(::getpid());
    content_.start = std::time(nullptr);
    BoundDirectory here;
    char* real = ::realpath(directory_of(path_).c_str(), nullptr);
    if (real != nullptr) {
        here.path = real;
        std::free(real);
        if (here.path.back() != '/')
            here.path += '/';
    }
    if (const auto identity = identity_of_descriptor(dir_fd_); identity && !here.path.empty()) {
        here.identity = *identity;
        content_.directory = here;
        real_dir_ = here.path;
    }
    return true;
}

LeftRecord RunRecord::left() const
{
    LeftRecord found;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            found.kind = LeftRecord::Kind::link;
        else if (errno != ENOENT) {
            found.kind = LeftRecord::Kind::unreadable;
            found.reason = std::strerror(errno);
        }
        return found;
    }
    struct stat status;
    std::string text;
    int error = ::fstat(fd, &status) != 0 ? errno : 0;
    if (error == 0 && S_ISREG(status.st_mode)) {
        // One byte more than a record can be, to see that it is longer.
        text.resize(max_record_bytes + 1);
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    if (error != 0) {
        found.kind = LeftRecord::Kind::unreadable;
        found.reason = std::strerror(error);
        return found;
    }
    found.kind = LeftRecord::Kind::damaged;
    if (!S_ISREG(status.st_mode)) {
        found.reason = "keine gew\x94hnliche Datei";
        return found;
    }
    if (text.size() > max_record_bytes) {
        found.reason = "l\x84nger, als eine Laufakte sein kann";
        return found;
    }
    const auto content = parse_record(text);
    if (!content) {
        const auto end = text.find("\nend\n");
        if (end != std::string::npos && end + 5 < text.size() && parse_record(text.substr(0, end + 5))) {
            found.reason = "hinter ihrem Ende stehen weitere Bytes";
            return found;
        }
        found.kind = LeftRecord::Kind::unreadable;
        found.reason = "ihr Inhalt ist keine Laufakte";
        return found;
    }
    found.content = *content;
    found.lease_end = content->lease;
    // Bound to this directory, and to the outfile's directory it names.
    const bool here = content->directory && content_.directory && content->directory->path == real_dir_ &&
                      content->directory->identity.same_file(content_.directory->identity);
    const bool bare = !content->directory && content->databases.empty() && content->outfile.empty() &&
                      content->state() != RunState::committed;  // of an earlier version: only what it carries
    if ((!here && !bare) || (content->outfile_directory && !still_there(*content->outfile_directory))) {
        found.kind = LeftRecord::Kind::foreign;
        return found;
    }
    if (const std::string name = foreign_name(*content, dir_, real_dir_); !name.empty()) {
        found.reason = "sie nennt die Datei " + name + ", die nicht zu ihrem Lauf geh\x94rt";
        return found;
    }
    found.kind = LeftRecord::Kind::found;
    return found;
}

void RunRecord::carry(const RunContent& left)
{
    carry_on(left, content_);
    if (!content_.outfile_directory)
        content_.outfile_directory = left.outfile_directory;
}

void RunRecord::begin_pass()
{
    content_.databases.clear();
    content_.state_ = RunState::running;
    // What the earlier pass left on disk (complete, or nothing) stays until
    // this pass writes.
    written_ = false;
    removed_ = false;
}

int RunRecord::open_copy()
{
    const std::string copy = record_copy_name(dir_);
    if (spare_ && spare_on_disk_) {
        // Written into in place only while no other name leads to it.
        const int fd = ::open(copy.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        struct stat status;
        if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1)
            return fd;
        if (fd >= 0)
            ::close(fd);
    }
    // A file under the copy's name that is not the run's spare is never
    // written into: on disk it may still be the record (an exchange by a
    // run that was cut short before its directory reached the disk).
    spare_ = false;
    struct stat there;
    if (::lstat(copy.c_str(), &there) == 0 && ::unlink(copy.c_str()) != 0)
        return -1;
    return ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}

int RunRecord::put_on_disk(const std::string& text, bool name_on_disk)
{
    if (text.size() > max_record_bytes)
        return EFBIG;
    const std::string copy = record_copy_name(dir_);
    const int fd = open_copy();
    if (fd < 0)
        return errno;
    int error = 0;
    for (std::size_t done = 0; error == 0 && done < text.size();) {
        const ssize_t put = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            error = put < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(put);
    }
    if (error == 0 && ::ftruncate(fd, static_cast<off_t>(text.size())) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // The record and its copy exchange their names: the record before
    // becomes the spare, and no file is freed.  Where there is no record
    // yet, or the file system exchanges no names, the copy is renamed.
    spare_on_disk_ = false;
    if (error == 0) {
        if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) {
            spare_ = true;
        } else if (::rename(copy.c_str(), path_.c_str()) == 0) {
            spare_ = false;
        } else {
            error = errno;
        }
    }
    if (error == 0 && name_on_disk) {
        if (::fsync(dir_fd_) != 0)
            error = errno;
        else
            spare_on_disk_ = true;
    }
    if (error != 0) {
        ::unlink(copy.c_str());  // the new text, or, after an exchange, the record before
        spare_ = false;
    }
    return error;
}

void RunRecord::named_beside_on_disk(const std::string& file)
{
    if (spare_ && names_beside_record(file))
        spare_on_disk_ = true;
}

int RunRecord::write(bool name_on_disk)
{
    removed_ = false;
    // The outfile's directory, bound once the record names a file there:
    // the run's own outfile's, else the one a record before named.
    const bool own_outfile = !content_.outfile.empty() && (!content_.outfile_directory ||
                                                           directory_part(content_.outfile) !=
                                                               content_.outfile_directory->path);
    if (!content_.outfile_directory || own_outfile) {
        std::string named = !content_.outfile.empty() ? content_.outfile : content_.rest;
        if (named.empty() && content_.after_commit)
            named = content_.after_commit->backup;
        if (!named.empty()) {
            const std::string dir = directory_part(named);
            const auto identity = identity_at(dir.empty() ? "." : dir);
            if (!identity)
                return errno != 0 ? errno : ENOENT;
            content_.outfile_directory = BoundDirectory{dir, *identity};
        }
    }
    const timespec held = content_.lease;
    const timespec now = now_real();
    content_.lease = after(now, lease_ms_);
    if (const int error = put_on_disk(format_record(content_), name_on_disk); error != 0) {
        // The lease on disk is the one before, or, should the rename have
        // reached the disk, this one: the earlier is kept as the run's own.
        content_.lease = held;
        return error;
    }
    written_ = true;
    renew_at_ = after(now, lease_ms_ / 4);
    return 0;
}

bool RunRecord::names_beside_record(const std::string& file) const
{
    return !real_dir_.empty() && directory_part(file) == real_dir_;
}

int RunRecord::write_before_names_beside(const std::string& file)
{
    return write(!names_beside_record(file));
}

int RunRecord::write_left(const LeftRecord& left)
{
    // The left record's own lease stays in its content.
    return put_on_disk(format_record(left.content), true);
}

int RunRecord::commit()
{
    content_.state_ = RunState::committed;
    const int error = write();
    if (error != 0)
        content_.state_ = RunState::running;  // the record on disk has not committed: the way back is open
    return error;
}

int RunRecord::remove()
{
    removed_ = true;
    // A linker night that did not commit and leaves its backup (taken in
    // further inputs, or a way back that could not rename it back): its
    // outfile's side goes on with the record.
    struct stat backup;
    if (!content_.committed() && !content_.inputs.empty() && ::lstat(content_.backup.c_str(), &backup) == 0)
        content_.outfile_unfinished = true;
    if (content_.carries()) {
        RunContent carried;
        carried.program = content_.program;
        carried.process = content_.process;
        carried.start = content_.start;
        carried.directory = content_.directory;
        carried.outfile_directory = content_.outfile_directory;
        carry_on(content_, carried);
        carried.state_ = RunState::complete;
        content_ = carried;
        const int error = write(false);
        // On disk the record is complete; whatever this run writes after it
        // (a run that settled an earlier record goes on with its own work)
        // is a running record again that carries the same.
        content_.state_ = RunState::running;
        removed_ = true;
        return error;
    }
    written_ = false;
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

void RunRecord::keep_alive()
{
    if (!written_ || removed_ || content_.committed())
        return;
    if (!not_later(renew_at_, now_real()))
        return;  // more than three quarters of the lease remain
    if (const int error = write(); error != 0 && !not_later(now_real(), content_.lease))
        fail_run("\nFehler beim Schreiben von %s: %s, Abbruch\n", path_.c_str(), std::strerror(error));
}

}  // namespace fendlow
