// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/gdbm_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fendlow {

namespace {

// Wraps the GDBM calls so that keys and values go in as views and come out as owned strings.
// as_datum() lends the caller's bytes for one call, and take() copies a result and frees it.
// Opening repeats until the locked file is the one under the name. A failed open also leaves its
// errors in two file-level variables, from which gdbm_error_text() builds its message.
datum as_datum(std::string_view bytes)
{
    return datum{const_cast<char*>(bytes.data()), static_cast<int>(bytes.size())};
}

std::optional<std::string> take(datum d)
{
    if (d.dptr == nullptr)
        return std::nullopt;
    std::string copy(d.dptr, static_cast<std::size_t>(d.dsize));
    // The library allocates returned data with malloc() and leaves it to the caller, so free() is
    // the matching release.
    std::free(d.dptr);
    return copy;
}

}  // namespace

GdbmFile& GdbmFile::operator=(GdbmFile&& other) noexcept
{
    if (this != &other) {
        // The database held so far is closed first, as overwriting its handle would leave it open
        // and locked.
        close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = nullptr;
    }
    return *this;
}

namespace {

// Renames over a database are rare and quick; a name that keeps changing
// under us is given up on as a failed open.
constexpr int open_attempts = 10;

// The last failed open: the library's error and the system's (0 where the
// library names none).
gdbm_error failed_open_error = GDBM_NO_ERROR;
int failed_open_system_error = 0;

}  // namespace

GdbmFile GdbmFile::open(const std::string& path, int flags, int block_size)
{
    for (int attempt = 0; attempt < open_attempts; ++attempt) {
        // Cleared so that a value left by an earlier call is not recorded as the cause of this
        // open's failure.
        errno = 0;
        GdbmFile db(gdbm_open(path.c_str(), block_size, flags, 0664, nullptr), path);
        if (!db.is_open()) {
            failed_open_error = gdbm_errno;
            failed_open_system_error = gdbm_check_syserr(gdbm_errno) ? errno : 0;
        }
        // A real failure is returned at once. Only an open file that is no longer under the name
        // goes round again, and leaving the scope closes it before the next attempt.
        if (!db.is_open() || db.is_under_name(path))
            return db;
    }
    // Here each attempt opened a file but none matched the name, so the library has no error to
    // report and one is set for the caller.
    gdbm_errno = GDBM_FILE_OPEN_ERROR;
    failed_open_error = GDBM_FILE_OPEN_ERROR;
    failed_open_system_error = 0;
    return GdbmFile();
}

bool GdbmFile::is_under_name(const std::string& path) const
{
    struct stat held, named;
    // A name that has vanished counts as a mismatch too, so open() tries again.
    if (::fstat(gdbm_fdesc(handle_), &held) != 0 || ::stat(path.c_str(), &named) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool GdbmFile::set_cache_size(int buckets)
{
    int value = buckets;
    return gdbm_setopt(handle_, GDBM_CACHESIZE, &value, sizeof value) == 0;
}

std::optional<std::string> GdbmFile::fetch(std::string_view key) const
{
    return take(gdbm_fetch(handle_, as_datum(key)));
}

StoreResult GdbmFile::store(std::string_view key, std::string_view value, bool replace)
{
    switch (gdbm_store(handle_, as_datum(key), as_datum(value), replace ? GDBM_REPLACE : GDBM_INSERT)) {
    case 0:
        return StoreResult::stored;
    // The library returns 1 only for GDBM_INSERT with a key that exists; the old value then stays.
    case 1:
        return StoreResult::duplicate;
    default:
        return StoreResult::error;
    }
}

bool GdbmFile::remove(std::string_view key)
{
    return gdbm_delete(handle_, as_datum(key)) == 0;
}

std::optional<std::string> GdbmFile::first_key() const
{
    return take(gdbm_firstkey(handle_));
}

std::optional<std::string> GdbmFile::next_key(std::string_view key) const
{
    return take(gdbm_nextkey(handle_, as_datum(key)));
}

gdbm_error GdbmFile::last_error() const
{
    return handle_ != nullptr ? gdbm_last_errno(handle_) : gdbm_errno;
}

const char* GdbmFile::error_text() const
{
    return handle_ != nullptr ? gdbm_strerror(last_error()) : gdbm_error_text();
}

bool GdbmFile::needs_recovery() const
{
    return handle_ != nullptr && gdbm_needs_recovery(handle_) != 0;
}

bool GdbmFile::sync()
{
    if (handle_ == nullptr || gdbm_sync(handle_) != 0)
        return false;
    if (::fsync(gdbm_fdesc(handle_)) != 0) {
        gdbm_set_errno(handle_, GDBM_FILE_SYNC_ERROR, 0);
        return false;
    }
    return true;
}

bool GdbmFile::opens_sound() const
{
    if (handle_ == nullptr)
        return false;
    // Without a lock: this process holds the database's lock itself.
    GDBM_FILE fresh = gdbm_open(path_.c_str(), 0, GDBM_READER | GDBM_NOMMAP | GDBM_NOLOCK, 0, nullptr);
    if (fresh == nullptr)
        return false;
    const bool sound = gdbm_needs_recovery(fresh) == 0;
    gdbm_close(fresh);
    return sound;
}

bool GdbmFile::close()
{
    if (handle_ == nullptr)
        return true;
    GDBM_FILE handle = handle_;
    // Cleared before the close, so that the destructor or a second close() cannot hand the same
    // handle to the library again, even after an error.
    handle_ = nullptr;
    return gdbm_close(handle) == 0;
}

const char* gdbm_error_text()
{
    // The returned pointer refers to this one string, so the text holds only until the next call.
    static std::string text;
    text = gdbm_strerror(gdbm_errno);
    // The system's text is added only while gdbm_errno still equals the error of the last failed
    // open; a different later error gets the library's text alone.
    if (gdbm_errno == failed_open_error && failed_open_system_error != 0) {
        text += ": ";
        text += std::strerror(failed_open_system_error);
    }
    return text.c_str();
}

}  // namespace fendlow
