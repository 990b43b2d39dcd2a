// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/database_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/runlog.h"
#include "db/file_identity.h"
#include "db/gdbm_file.h"
#include "db/run_files.h"

namespace fendlow {

DatabaseFile database_file(const std::string& path)
{
    DatabaseFile at{path, path, {}};
    const auto real = real_file(path);
    if (!real) {
        at.refusal = std::strerror(errno);
        return at;
    }
    at.file = *real;
    return at;
}

unsigned long other_names(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink < 2)
        return 0;
    return static_cast<unsigned long>(status.st_nlink - 1);
}

void log_other_names_keep_old(const std::string& path, unsigned long names)
{
    if (names == 0)
        return;
    log_printf("Die Datenbank %s ist jetzt eine neue Datei; ihre weiteren Namen (harte Links: %lu) behalten die "
               "alte Datei\n",
               path.c_str(), names);
}

std::string foreign_snapshot_message(const DatabaseFile& at)
{
    // Both by their real paths: the snapshot lies beside the file a link
    // leads to, not beside the link.
    return "\nNeben der Datenbank " + at.file + " liegt die Datei " + snapshot_name(at.file) +
           ", die kein Lauf angelegt hat: bitte pr\x81" "fen und entfernen, Abbruch\n";
}

std::string open_failure_text()
{
    return gdbm_error_text();
}

}  // namespace fendlow
