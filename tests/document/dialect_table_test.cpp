// The dialect chosen from a path: the real places of each program's files, the near misses that
// must stay generic, and the platform's separators and case.

#include <gtest/gtest.h>

#include <halvet/halvet.hpp>
#include <ostream>
#include <string_view>

namespace halvet::test {
namespace {

using Grammar = Halvet::Grammar;

// Gives each path to Halvet::GrammarFor and checks the grammar it picks together with the text of
// the rule that picked it, so the right grammar by the wrong rule fails too. The suites share one
// fixture and one test body and differ only in their rows. In the rule texts, name is the whole
// last part of the path, suffix is how that part ends, and folder is a part before it. Near misses
// sit beside the matches they resemble, so widening a rule shows up in the same suite.
struct PathCase {
    std::string_view path;
    Grammar grammar;
    std::string_view rule;
};

// Used by GoogleTest to show the row when a check fails; the quotes make the empty path and a
// trailing separator visible.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

// Holds no state. Each suite below instantiates it under its own prefix, which GoogleTest needs to
// keep their test names apart.
class DialectTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(DialectTable, ChoosesByThePathAlone) {
    const PathCase& c = GetParam();
    const Halvet::GrammarChoice choice = Halvet::GrammarFor(c.path);
    // Compared by name so that a failure prints the two grammars as words rather than as enum
    // values.
    EXPECT_EQ(Halvet::GrammarName(choice.grammar), Halvet::GrammarName(c.grammar));
    // Where several rules fit a path, this pins which one is reported: "/etc/mysql/my.cnf" fits
    // the name "my.cnf" and the folder "mysql/", and the name is expected.
    EXPECT_EQ(choice.rule, c.rule);
}

// The text that goes with Generic. Each Generic row expects it, so falling back can't be mistaken
// for a rule that chose Generic.
constexpr std::string_view kNone = "no rule matched";

// Names are matched whole and in the last part only. "my-tox.ini" and "setup.cfg.orig" merely
// contain a known name, and in "/src/tox.ini/x" the known name is a folder. The folders above
// don't matter: pip.conf matches under "/etc" and under ".config/pip" by the same rule.
INSTANTIATE_TEST_SUITE_P(
    Python, DialectTable,
    ::testing::Values(PathCase{"setup.cfg", Grammar::Python, R"(name "setup.cfg")"},
                      PathCase{"/src/proj/tox.ini", Grammar::Python, R"(name "tox.ini")"},
                      PathCase{"proj/.flake8", Grammar::Python, R"(name ".flake8")"},
                      PathCase{"/home/u/.pylintrc", Grammar::Python, R"(name ".pylintrc")"},
                      PathCase{"pylintrc", Grammar::Python, R"(name "pylintrc")"},
                      PathCase{"mypy.ini", Grammar::Python, R"(name "mypy.ini")"},
                      PathCase{".mypy.ini", Grammar::Python, R"(name ".mypy.ini")"},
                      PathCase{"pytest.ini", Grammar::Python, R"(name "pytest.ini")"},
                      PathCase{".coveragerc", Grammar::Python, R"(name ".coveragerc")"},
                      PathCase{"/etc/pip.conf", Grammar::Python, R"(name "pip.conf")"},
                      PathCase{"/home/u/.config/pip/pip.conf", Grammar::Python,
                               R"(name "pip.conf")"},
                      PathCase{"/home/u/.pypirc", Grammar::Python, R"(name ".pypirc")"},
                      PathCase{".isort.cfg", Grammar::Python, R"(name ".isort.cfg")"},
                      PathCase{".bumpversion.cfg", Grammar::Python, R"(name ".bumpversion.cfg")"},
                      PathCase{"db/alembic.ini", Grammar::Python, R"(name "alembic.ini")"},
                      // A name's near misses.
                      PathCase{"setup.cfg.orig", Grammar::Generic, kNone},
                      PathCase{"my-tox.ini", Grammar::Generic, kNone},
                      PathCase{"/src/tox.ini/x", Grammar::Generic, kNone}));

// "config" alone is too common a name, so it needs a folder. "*.git/" may stand at any height, as
// in ".git/modules/sub/config", and its star may be empty or a name, as in "project.git". "git/"
// must be the folder directly above: "/home/u/.config/git/config" matches, "/src/git/sub/config"
// doesn't. "repo.gitx" fails because the folder's name has to end in ".git". The trailing
// separator of ".git/config/" leaves no file name to match.
INSTANTIATE_TEST_SUITE_P(
    Git, DialectTable,
    ::testing::Values(
        PathCase{"/home/u/.gitconfig", Grammar::Git, R"(name ".gitconfig")"},
        PathCase{"/etc/gitconfig", Grammar::Git, R"(name "gitconfig")"},
        PathCase{"repo/.gitmodules", Grammar::Git, R"(name ".gitmodules")"},
        PathCase{"repo/.lfsconfig", Grammar::Git, R"(name ".lfsconfig")"},
        PathCase{".git/config", Grammar::Git, R"(folder "*.git/" and name "config")"},
        PathCase{"/src/repo/.git/config", Grammar::Git, R"(folder "*.git/" and name "config")"},
        PathCase{"/src/repo/.git/modules/sub/config", Grammar::Git,
                 R"(folder "*.git/" and name "config")"},
        PathCase{"/srv/git/project.git/config", Grammar::Git,
                 R"(folder "*.git/" and name "config")"},
        PathCase{"repo/.git/worktrees/w/config.worktree", Grammar::Git,
                 R"(folder "*.git/" and name "config.worktree")"},
        PathCase{"/home/u/.config/git/config", Grammar::Git, R"(folder "git/" and name "config")"},
        // Not git's: a config elsewhere, a folder that only holds "git" in its name.
        PathCase{"/home/u/.ssh/config", Grammar::Generic, kNone},
        PathCase{"/home/u/.config/git/ignore", Grammar::Generic, kNone},
        PathCase{"/src/git/sub/config", Grammar::Generic, kNone},
        PathCase{"/src/repo.gitx/config", Grammar::Generic, kNone},
        PathCase{".git/config/", Grammar::Generic, kNone}));

// A unit's suffix is enough in any folder, but ".conf" needs one that speaks for systemd.
// "systemd/" may be further up, as above "logind.conf.d", yet must be the whole folder name, so
// "systemd-x" fails. UNIT in the drop-in rule stands for a unit kind: "nginx.service.d" fits and
// "foo.d" doesn't. The drop-in below "/etc/php" has to keep this rule even though a PHP folder is
// above it. "x.service.bak" shows that the suffix must come last.
INSTANTIATE_TEST_SUITE_P(
    Systemd, DialectTable,
    ::testing::Values(
        PathCase{"/etc/systemd/system/nginx.service", Grammar::Systemd, R"(suffix ".service")"},
        PathCase{"getty@.service", Grammar::Systemd, R"(suffix ".service")"},
        PathCase{"x.socket", Grammar::Systemd, R"(suffix ".socket")"},
        PathCase{"dev-sda.device", Grammar::Systemd, R"(suffix ".device")"},
        PathCase{"home.mount", Grammar::Systemd, R"(suffix ".mount")"},
        PathCase{"proc-sys-fs-binfmt_misc.automount", Grammar::Systemd, R"(suffix ".automount")"},
        PathCase{"swapfile.swap", Grammar::Systemd, R"(suffix ".swap")"},
        PathCase{"multi-user.target", Grammar::Systemd, R"(suffix ".target")"},
        PathCase{"x.path", Grammar::Systemd, R"(suffix ".path")"},
        PathCase{"x.timer", Grammar::Systemd, R"(suffix ".timer")"},
        PathCase{"user.slice", Grammar::Systemd, R"(suffix ".slice")"},
        PathCase{"init.scope", Grammar::Systemd, R"(suffix ".scope")"},
        PathCase{"/etc/systemd/network/10-eth.network", Grammar::Systemd, R"(suffix ".network")"},
        PathCase{"br0.netdev", Grammar::Systemd, R"(suffix ".netdev")"},
        PathCase{"/usr/lib/systemd/network/99-default.link", Grammar::Systemd, R"(suffix ".link")"},
        PathCase{"/etc/systemd/nspawn/box.nspawn", Grammar::Systemd, R"(suffix ".nspawn")"},
        PathCase{"/etc/systemd/journald.conf", Grammar::Systemd,
                 R"(folder "systemd/" and suffix ".conf")"},
        PathCase{"/usr/lib/systemd/logind.conf.d/50-x.conf", Grammar::Systemd,
                 R"(folder "systemd/" and suffix ".conf")"},
        PathCase{"/home/u/.config/systemd/user.conf", Grammar::Systemd,
                 R"(folder "systemd/" and suffix ".conf")"},
        // A drop-in of any unit kind, wherever its folder is (also beside PHP's or Samba's files).
        PathCase{"/run/x/nginx.service.d/override.conf", Grammar::Systemd,
                 R"(folder "*.UNIT.d/" and suffix ".conf")"},
        PathCase{"/etc/php/8.2/fpm/php8.2-fpm.service.d/limits.conf", Grammar::Systemd,
                 R"(folder "*.UNIT.d/" and suffix ".conf")"},
        PathCase{"eth.network.d/mtu.conf", Grammar::Systemd,
                 R"(folder "*.UNIT.d/" and suffix ".conf")"},
        PathCase{"a.timer.d/b.conf", Grammar::Systemd, R"(folder "*.UNIT.d/" and suffix ".conf")"},
        // Not systemd's: other files of its folders, other .conf files, a drop-in that is no .conf.
        PathCase{"/etc/systemd/system/x.service.d/notes.txt", Grammar::Generic, kNone},
        PathCase{"/usr/lib/sysctl.d/50-default.conf", Grammar::Generic, kNone},
        PathCase{"/etc/foo.d/x.conf", Grammar::Generic, kNone},
        PathCase{"/etc/systemd-x/a.conf", Grammar::Generic, kNone},
        PathCase{"x.service.bak", Grammar::Generic, kNone}));

// A suffix may be the entire name, as for ".directory" in a music folder. "mimeapps.list" needs a
// name rule beside the suffix "-mimeapps.list", because it lacks the hyphen that
// "gnome-mimeapps.list" has. "apps.list" keeps ".list" from being enough by itself, and
// "x.desktop.in" is a template whose last suffix is another one.
INSTANTIATE_TEST_SUITE_P(
    Desktop, DialectTable,
    ::testing::Values(
        PathCase{"/usr/share/applications/org.gnome.Terminal.desktop", Grammar::Desktop,
                 R"(suffix ".desktop")"},
        PathCase{"/usr/share/desktop-directories/x.directory", Grammar::Desktop,
                 R"(suffix ".directory")"},
        PathCase{"/home/u/Music/.directory", Grammar::Desktop, R"(suffix ".directory")"},
        PathCase{"/home/u/.config/mimeapps.list", Grammar::Desktop, R"(name "mimeapps.list")"},
        PathCase{"/usr/share/applications/gnome-mimeapps.list", Grammar::Desktop,
                 R"(suffix "-mimeapps.list")"},
        PathCase{"/usr/share/applications/defaults.list", Grammar::Desktop,
                 R"(name "defaults.list")"},
        PathCase{"/usr/share/applications/mimeinfo.cache", Grammar::Desktop,
                 R"(name "mimeinfo.cache")"},
        PathCase{"/usr/share/icons/hicolor/index.theme", Grammar::Desktop, R"(name "index.theme")"},
        PathCase{"org.x.App.flatpakref", Grammar::Desktop, R"(suffix ".flatpakref")"},
        PathCase{"flathub.flatpakrepo", Grammar::Desktop, R"(suffix ".flatpakrepo")"},
        PathCase{"x.desktop.in", Grammar::Generic, kNone},
        PathCase{"apps.list", Grammar::Generic, kNone}));

INSTANTIATE_TEST_SUITE_P(
    Php, DialectTable,
    ::testing::Values(
        PathCase{"/etc/php/8.2/cli/php.ini", Grammar::Php, R"(name "php.ini")"},
        PathCase{"/usr/lib/php/8.2/php.ini-production", Grammar::Php, R"(name "php.ini-*")"},
        PathCase{"php.ini-development", Grammar::Php, R"(name "php.ini-*")"},
        PathCase{"/etc/php/8.2/fpm/php-fpm.conf", Grammar::Php, R"(name "php-fpm.conf")"},
        PathCase{"/var/www/site/.user.ini", Grammar::Php, R"(name ".user.ini")"},
        PathCase{"/etc/php/8.2/cli/conf.d/20-opcache.ini", Grammar::Php,
                 R"(folder "php*/" and suffix ".ini")"},
        PathCase{"/etc/php/8.2/mods-available/opcache.ini", Grammar::Php,
                 R"(folder "php*/" and suffix ".ini")"},
        PathCase{"/etc/php.d/10-opcache.ini", Grammar::Php, R"(folder "php*/" and suffix ".ini")"},
        PathCase{"/etc/php81/conf.d/00_ctype.ini", Grammar::Php,
                 R"(folder "php*/" and suffix ".ini")"},
        PathCase{"/usr/local/etc/php/conf.d/docker-php-ext-gd.ini", Grammar::Php,
                 R"(folder "php*/" and suffix ".ini")"},
        PathCase{"/etc/php/8.2/fpm/pool.d/www.conf", Grammar::Php,
                 R"(folder "php*/.../pool.d/" and suffix ".conf")"},
        PathCase{"/etc/php-fpm.d/www.conf", Grammar::Php,
                 R"(folder "php-fpm.d/" and suffix ".conf")"},
        PathCase{"/etc/php81/php-fpm.d/www.conf", Grammar::Php,
                 R"(folder "php-fpm.d/" and suffix ".conf")"},
        // Not PHP's: a folder that only begins with php, a pool.d of another program's.
        PathCase{"/src/php-src/tests/x.ini", Grammar::Generic, kNone},
        PathCase{"/src/phpunit/x.ini", Grammar::Generic, kNone},
        PathCase{"/etc/other/pool.d/www.conf", Grammar::Generic, kNone},
        PathCase{"/etc/php/8.2/fpm/notes.conf", Grammar::Generic, kNone}));

// ".cnf" and ".conf" count only below a known folder, which is why "/etc/ssl/openssl.cnf" and
// "/etc/app/settings.conf" stay generic. "50-server.cnf" matches through "mysql/" two levels up,
// since "mariadb.conf.d" is not the folder name "mariadb". Where a name rule fits as well as a
// folder rule, as for "/etc/samba/smb.conf", the name is reported. Windows files go by their full
// names, so a plain "settings.ini" isn't one of them. "" and "/" have no file name at all and must
// still give an answer.
INSTANTIATE_TEST_SUITE_P(
    MysqlSambaWindows, DialectTable,
    ::testing::Values(
        PathCase{"/etc/mysql/my.cnf", Grammar::Mysql, R"(name "my.cnf")"},
        PathCase{"/etc/my.cnf", Grammar::Mysql, R"(name "my.cnf")"},
        PathCase{"/home/u/.my.cnf", Grammar::Mysql, R"(name ".my.cnf")"},
        PathCase{"my.ini", Grammar::Mysql, R"(name "my.ini")"},
        PathCase{"/etc/mysql/mariadb.conf.d/50-server.cnf", Grammar::Mysql,
                 R"(folder "mysql/" and suffix ".cnf")"},
        PathCase{"/etc/mysql/debian.cnf", Grammar::Mysql, R"(folder "mysql/" and suffix ".cnf")"},
        PathCase{"/etc/mariadb/x.cnf", Grammar::Mysql, R"(folder "mariadb/" and suffix ".cnf")"},
        PathCase{"/etc/my.cnf.d/client.cnf", Grammar::Mysql,
                 R"(folder "my.cnf.d/" and suffix ".cnf")"},
        PathCase{"/etc/ssl/openssl.cnf", Grammar::Generic, kNone},
        PathCase{"/etc/samba/smb.conf", Grammar::Samba, R"(name "smb.conf")"},
        PathCase{"/usr/share/samba/smb.conf", Grammar::Samba, R"(name "smb.conf")"},
        PathCase{"/etc/samba/shares.conf", Grammar::Samba, R"(folder "samba/" and suffix ".conf")"},
        PathCase{"/etc/samba/smbusers", Grammar::Generic, kNone},
        PathCase{"win.ini", Grammar::Windows, R"(name "win.ini")"},
        PathCase{"system.ini", Grammar::Windows, R"(name "system.ini")"},
        PathCase{"Music/desktop.ini", Grammar::Windows, R"(name "desktop.ini")"},
        PathCase{"control.ini", Grammar::Windows, R"(name "control.ini")"},
        PathCase{"progman.ini", Grammar::Windows, R"(name "progman.ini")"},
        PathCase{"protocol.ini", Grammar::Windows, R"(name "protocol.ini")"},
        PathCase{"winfile.ini", Grammar::Windows, R"(name "winfile.ini")"},
        PathCase{"Favorites/Debian.url", Grammar::Windows, R"(suffix ".url")"},
        PathCase{"", Grammar::Generic, kNone}, PathCase{"/", Grammar::Generic, kNone},
        PathCase{"settings.ini", Grammar::Generic, kNone},
        PathCase{"/etc/app/settings.conf", Grammar::Generic, kNone}));

// The separators and the case of names are the platform's: Windows takes '\' too and ignores case,
// elsewhere '\' is a byte of a name and case counts.
#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Platform, DialectTable,
    ::testing::Values(PathCase{R"(C:\Windows\WIN.INI)", Grammar::Windows, R"(name "win.ini")"},
                      PathCase{R"(C:\src\repo\.GIT\Config)", Grammar::Git,
                               R"(folder "*.git/" and name "config")"},
                      PathCase{R"(C:\ProgramData\MySQL\MySQL Server 8.0\data\auto.CNF)",
                               Grammar::Mysql, R"(folder "mysql/" and suffix ".cnf")"},
                      PathCase{R"(C:\php\PHP.ini)", Grammar::Php, R"(name "php.ini")"},
                      PathCase{R"(C:\PHP8\ext\xdebug.ini)", Grammar::Php,
                               R"(folder "php*/" and suffix ".ini")"},
                      PathCase{R"(C:\Users\u/.config\git\config)", Grammar::Git,
                               R"(folder "git/" and name "config")"},
                      PathCase{R"(C:\src\tox.ini\)", Grammar::Generic, kNone}));
#else
// The same kinds of path that match on Windows must miss here. "C:\php\php.ini" is one single
// name, not "php.ini" inside a folder "php". In "/home/u/.config/git\config" the last part is
// "git\config" and its folder is ".config", so neither half of the git rule holds. "WIN.INI" and
// ".GIT" differ from the rules in case alone, which is enough to fail.
INSTANTIATE_TEST_SUITE_P(
    Platform, DialectTable,
    ::testing::Values(PathCase{"/etc/WIN.INI", Grammar::Generic, kNone},
                      PathCase{"/src/repo/.GIT/config", Grammar::Generic, kNone},
                      PathCase{"PHP.INI", Grammar::Generic, kNone},
                      PathCase{R"(C:\php\php.ini)", Grammar::Generic, kNone},
                      PathCase{R"(repo\.git\config)", Grammar::Generic, kNone},
                      PathCase{R"(/home/u/.config/git\config)", Grammar::Generic, kNone}));
#endif

}  // namespace
}  // namespace halvet::test
