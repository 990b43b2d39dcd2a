// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/gdbm_file.h"

#include <cstdlib>

namespace fendlow {

namespace {

datum as_datum(std::string_view bytes)
{
    return datum{const_cast<char*>(bytes.data()), static_cast<int>(bytes.size())};
}

std::optional<std::string> take(datum d)
{
    if (d.dptr == nullptr)
        return std::nullopt;
    std::string copy(d.dptr, static_cast<std::size_t>(d.dsize));
    std::free(d.dptr);
    return copy;
}

}  // namespace

GdbmFile& GdbmFile::operator=(GdbmFile&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

GdbmFile GdbmFile::open(const std::string& path, int flags)
{
    return GdbmFile(gdbm_open(path.c_str(), 1024, flags, 0664, nullptr));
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

bool GdbmFile::close()
{
    if (handle_ == nullptr)
        return true;
    GDBM_FILE handle = handle_;
    handle_ = nullptr;
    return gdbm_close(handle) == 0;
}

const char* gdbm_error_text()
{
    return gdbm_strerror(gdbm_errno);
}

}  // namespace fendlow
