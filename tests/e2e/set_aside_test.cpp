// SPDX-License-Identifier: GPL-3.0-or-later
// A snapshot that cannot go back safely is set aside beside its database,
// and the line says where, and what the sysop is to do with it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "db/records.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

class SetAside : public Night {
protected:
    SetAside() { dir.write_outfile(outfile_of(600, "\r\n", 10000)); }
    ProgramResult fendlow(const std::vector<std::string>& env = {}) { return run_night(fendlow_program, {}, env); }
    // A night killed after 200 stores: its record, its snapshot and the
    // half-written database stay.
    void killed_night()
    {
        ASSERT_EQ(fendlow(shim_env({"FENDLOW_SIGNAL_AFTER=gdbm_store:200"})).status, -1);
        ASSERT_TRUE(file_exists(dir / "db/fendlow.run"));
        ASSERT_TRUE(file_exists(dir / "db/fendlow.gdb.snap"));
    }
    // The run's last sign of life lies a minute back.
    void some_time_passes()
    {
        const timespec back{std::time(nullptr) - 60, 0};
        const timespec times[2] = {back, back};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "db/fendlow.run").c_str(), times, 0), 0);
    }
    // The database's real path, as the settling names it.
    std::string real(const std::string& name) const { return fs::canonical(dir.path()).string() + "/db/" + name; }
};

struct TextCase {
    const char* name;
    std::function<void(SetAside&)> leave;
    std::function<std::string(const SetAside&)> line;
};

class SetAsideText : public SetAside, public testing::WithParamInterface<TextCase> {
public:
    // For the cases, which are no members.
    void kill() { killed_night(); }
    void wait() { some_time_passes(); }
    const NightDir& night() const { return dir; }
    std::string real_path(const std::string& name) const { return real(name); }
};

const TextCase text_cases[] = {
    {"the database is gone since",
     [](SetAside& t) {
         auto& s = static_cast<SetAsideText&>(t);
         s.kill();
         fs::remove(s.night() / "db/fendlow.gdb");
     },
     [](const SetAside& t) {
         const auto& s = static_cast<const SetAsideText&>(t);
         return "\nDer letzte Lauf wurde unterbrochen, aber die Datenbank " + s.real_path("fendlow.gdb") +
                " fehlt seitdem: die Sicherungskopie des Laufs liegt jetzt unter " +
                s.real_path("fendlow.gdb.snap.aside") +
                "; bitte pr\x81" "fen, ob sie wieder die Datenbank werden soll, Abbruch\n";
     }},
    {"a settling cut short had set it aside already",
     [](SetAside& t) {
         auto& s = static_cast<SetAsideText&>(t);
         s.kill();
         s.wait();
         write_healthy_database(s.night() / "db/fendlow.gdb", id_db_version, 20);
         fs::rename(s.night() / "db/fendlow.gdb.snap", s.night() / "db/fendlow.gdb.snap.aside");
     },
     [](const SetAside& t) {
         const auto& s = static_cast<const SetAsideText&>(t);
         return "\nDer letzte Lauf wurde unterbrochen: seine Sicherungskopie von " + s.real_path("fendlow.gdb") +
                " liegt schon unter " + s.real_path("fendlow.gdb.snap.aside") + "; bitte beide vergleichen, Abbruch\n";
     }},
    {"a snapshot that no record names",
     [](SetAside& t) {
         auto& s = static_cast<SetAsideText&>(t);
         write_healthy_database(s.night() / "db/fendlow.gdb", id_db_version, 20);
         write_file(s.night() / "db/fendlow.gdb.snap", "whose?");
     },
     [](const SetAside& t) {
         const auto& s = static_cast<const SetAsideText&>(t);
         return "\nNeben der Datenbank " + s.real_path("fendlow.gdb") + " liegt die Datei " +
                s.real_path("fendlow.gdb.snap") +
                ", die kein Lauf angelegt hat: bitte pr\x81" "fen und entfernen, Abbruch\n";
     }},
    {"a record that is none",
     [](SetAside& t) { write_file(static_cast<SetAsideText&>(t).night() / "db/fendlow.run", "fendlow-run 1\nxyz\n"); },
     [](const SetAside&) {
         return std::string("\nDie Laufakte db/fendlow.run eines fr\x81heren Laufs ist nicht lesbar (ihr Inhalt ist "
                            "keine Laufakte): bitte pr\x81" "fen, Abbruch\n");
     }},
};

TEST_P(SetAsideText, TheLineSaysWhereAndWhat)
{
    GetParam().leave(*this);
    const ProgramResult result = fendlow();
    EXPECT_EQ(result.status, 2);
    const std::string log = Night::log(fendlow_program);
    EXPECT_NE(log.find(GetParam().line(*this)), std::string::npos) << log;
    EXPECT_EQ(log.find("bleibt, wie sie ist"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, SetAsideText, testing::ValuesIn(text_cases),
                         [](const testing::TestParamInfo<TextCase>& case_info) {
                             std::string name = case_info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Each good night names every snapshot set aside that is still on disk,
// in the order of their names, with its size; a file of another name is
// none of them; once they are gone, nothing is said.
TEST_F(SetAside, EachGoodNightNamesWhatLiesAside)
{
    killed_night();
    some_time_passes();
    write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 20);  // restored by hand
    ASSERT_EQ(fendlow().status, 2);
    ASSERT_TRUE(file_exists(dir / "db/fendlow.gdb.snap.aside"));
    fs::copy_file(dir / "db/fendlow.gdb.snap.aside", dir / "db/fendlow.gdb.snap.aside.3");
    write_file(dir / "db/fendlow.gdb.snap.aside.old", "the sysop's");
    const auto kb = std::to_string((fs::file_size(dir / "db/fendlow.gdb.snap.aside") + 1023) / 1024);

    dir.write_outfile(outfile_of(20, "\r\n", 30000));
    ASSERT_EQ(fendlow().status, 0) << Night::log(fendlow_program);
    const std::string tail = " (" + kb + " KB, seit heute): bitte vergleichen und entfernen\n";
    const std::string lines = "\nBeiseite liegt noch " + real("fendlow.gdb.snap.aside") + tail +
                              "\nBeiseite liegt noch " + real("fendlow.gdb.snap.aside.3") + tail + "\nEndzeit: ";
    const std::string log = Night::log(fendlow_program);
    EXPECT_NE(log.find(lines), std::string::npos) << log;
    EXPECT_EQ(log.find(".aside.old"), std::string::npos) << log;

    fs::remove(dir / "db/fendlow.gdb.snap.aside");
    fs::remove(dir / "db/fendlow.gdb.snap.aside.3");
    dir.write_outfile(outfile_of(20, "\r\n", 40000));
    ASSERT_EQ(fendlow().status, 0);
    EXPECT_EQ(Night::log(fendlow_program).find("Beiseite"), std::string::npos);
}

}  // namespace
}  // namespace fendlow::test
