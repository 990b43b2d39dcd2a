// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/run_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "common/directory_sync.h"
#include "db/run_files.h"

namespace fendlow {

namespace {

// The lease: a run changes its databases only until the time its record
// shows, and moves that time on well before it comes.
constexpr time_t lease_seconds = 10;
constexpr time_t renew_before_seconds = 8;

constexpr const char* head = "fendlow-run 1";

timespec now_coarse()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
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

// The rest of the line behind the word and its blank: a name.
std::string rest_of(const std::string& line, const std::string& word)
{
    return name_of(line.size() > word.size() + 1 ? line.substr(word.size() + 1) : std::string());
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
        << "state " << (c.committed ? "committed" : "running") << '\n';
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
            ended = true;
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
            c.committed = state == "committed";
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
        } else {
            read = db != nullptr && read_database_line(word, in, line, *db);
        }
        if (!read)
            return std::nullopt;
    }
    if (!ended || c.program.empty())
        return std::nullopt;
    return c;
}

RunRecord::RunRecord(RunRecord&& other) noexcept
    : dir_(std::move(other.dir_)), path_(std::move(other.path_)), dir_fd_(std::exchange(other.dir_fd_, -1)),
      fd_(std::exchange(other.fd_, -1)), lease_end_(other.lease_end_), leave_(other.leave_), removed_(other.removed_),
      content_(std::move(other.content_))
{
}

RunRecord& RunRecord::operator=(RunRecord&& other) noexcept
{
    if (this != &other) {
        this->~RunRecord();
        new (this) RunRecord(std::move(other));
    }
    return *this;
}

RunRecord::~RunRecord()
{
    if (fd_ >= 0 && !content_.committed && !leave_ && !removed_)
        remove();
    if (fd_ >= 0)
        ::close(fd_);
    if (dir_fd_ >= 0)
        ::close(dir_fd_);  // and with it the lock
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
    content_ = {};
    content_.program = program;
    content_.process = static_cast<long>(::getpid());
    content_.start = std::time(nullptr);
    return true;
}

LeftRecord RunRecord::left() const
{
    LeftRecord found;
    struct stat status;
    if (::stat(path_.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            found.kind = LeftRecord::Kind::unreadable;
            found.reason = std::strerror(errno);
        }
        return found;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        found.kind = LeftRecord::Kind::unreadable;
        found.reason = std::strerror(errno);
        return found;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const auto content = parse_record(text.str());
    if (!content) {
        found.kind = LeftRecord::Kind::unreadable;
        found.reason = "ihr Inhalt ist keine Laufakte";
        return found;
    }
    found.kind = LeftRecord::Kind::found;
    found.content = *content;
    found.lease_end = status.st_mtim;
    return found;
}

int RunRecord::put_on_disk(const RunContent& content, const timespec& lease, int& fd_out) const
{
    const std::string copy = record_copy_name(dir_);
    const std::string text = format_record(content);
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int error = 0;
    for (std::size_t done = 0; error == 0 && done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            error = put < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(put);
    }
    const timespec times[2] = {lease, lease};
    if (error == 0 && ::futimens(fd, times) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0 && ::rename(copy.c_str(), path_.c_str()) != 0)
        error = errno;
    if (error == 0 && ::fsync(dir_fd_) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        ::unlink(copy.c_str());
        return error;
    }
    fd_out = fd;
    return 0;
}

int RunRecord::write()
{
    removed_ = false;
    int fd = -1;
    const timespec lease{now_coarse().tv_sec + lease_seconds, 0};
    if (const int error = put_on_disk(content_, lease, fd))
        return error;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    lease_end_ = lease;
    return 0;
}

int RunRecord::write_left(const LeftRecord& left)
{
    int fd = -1;
    if (const int error = put_on_disk(left.content, left.lease_end, fd))
        return error;
    ::close(fd);
    return 0;
}

int RunRecord::commit()
{
    content_.committed = true;
    const int error = write();
    if (error != 0)
        content_.committed = false;  // the record on disk has not committed: the way back is open
    return error;
}

int RunRecord::remove()
{
    removed_ = true;
    if (content_.carries()) {
        RunContent carried;
        carried.program = content_.program;
        carried.process = content_.process;
        carried.start = content_.start;
        carried.after_commit = content_.after_commit;
        carried.rest = content_.rest;
        content_ = carried;
        const int error = write();
        removed_ = true;
        return error;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
        return errno;
    return ::fsync(dir_fd_) == 0 ? 0 : errno;
}

bool RunRecord::renew()
{
    const timespec lease{now_coarse().tv_sec + lease_seconds, 0};
    const timespec times[2] = {lease, lease};
    if (::futimens(fd_, times) != 0)
        return false;
    lease_end_ = lease;
    return true;
}

void RunRecord::keep_alive()
{
    if (fd_ < 0)
        return;
    if (now_coarse().tv_sec + renew_before_seconds >= lease_end_.tv_sec)
        renew();  // should it fail, the next run finds a database changed late, and sets the snapshot aside
}

}  // namespace fendlow
