// The dialect of a file, chosen from its path alone: the table of file names and folders that
// docs/dialects.md lists, row for row. The first row that matches wins, so names come before
// suffixes and both before the rows that ask about folders.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "halvet/halvet.hpp"

namespace {

using Grammar = Halvet::Grammar;

// File names compare as the platform's file system compares them: ignoring ASCII case on
// Windows, byte for byte elsewhere.
#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

char Folded(char c) {
    return kNamesIgnoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Folded(a[i]) != Folded(b[i])) {
            return false;
        }
    }
    return true;
}

bool StartsWith(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && Same(text.substr(0, start.size()), start);
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && Same(text.substr(text.size() - end.size()), end);
}

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The part of a path above its name: the folders, read one by one as needed, so that no choice
// allocates.
struct Folders {
    std::string_view text;
};

template <typename Test>
bool AnyFolder(Folders folders, Test test) {
    std::size_t start = 0;
    const std::string_view text = folders.text;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || IsSeparator(text[i])) {
            if (i > start && test(text.substr(start, i - start))) {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

// The folder the name stands in, "" for none.
std::string_view ParentOf(Folders folders) {
    std::string_view text = folders.text;
    while (!text.empty() && IsSeparator(text.back())) {
        text.remove_suffix(1);
    }
    std::size_t start = text.size();
    while (start > 0 && !IsSeparator(text[start - 1])) {
        --start;
    }
    return text.substr(start);
}

template <typename Test>
bool Parent(Folders folders, Test test) {
    const std::string_view parent = ParentOf(folders);
    return !parent.empty() && test(parent);
}

// PHP's own folders: /etc/php (Debian, Docker's /usr/local/etc/php), /etc/php.d (Red Hat), and
// php with its version (/etc/php81 on Alpine, /etc/php5 on old Debian).
bool IsPhpFolder(std::string_view folder) {
    if (Same(folder, "php.d")) {
        return true;
    }
    if (!StartsWith(folder, "php")) {
        return false;
    }
    folder.remove_prefix(3);
    return folder.find_first_not_of("0123456789.") == std::string_view::npos;
}

enum class Match : std::uint8_t { Name, Start, Suffix };

// Where the name must stand: anywhere; below a folder of that name (at any depth) or of a name
// that ends so; right in a folder of that name; right in a unit's drop-in folder; below one of
// PHP's folders, or right in a pool.d below one.
enum class Place : std::uint8_t { Anywhere, Below, BelowSuffix, In, InDropIn, BelowPhp, InPhpPool };

struct Row {
    Grammar grammar;
    Match match;
    std::string_view text;  // the whole name, its start, or its end
    Place place = Place::Anywhere;
    std::string_view folder;  // for Below, BelowSuffix and In
    std::string_view rule;
};

// A systemd unit (or network file) of each kind, and the .conf files of its drop-in folders
// (foo.service.d/).
constexpr std::array<std::string_view, 15> kUnitKinds{
    ".service", ".socket", ".device", ".mount",   ".automount", ".swap", ".target", ".path",
    ".timer",   ".slice",  ".scope",  ".network", ".netdev",    ".link", ".nspawn"};

bool InUnitDropIn(Folders folders) {
    return Parent(folders, [](std::string_view folder) {
        if (!EndsWith(folder, ".d")) {
            return false;
        }
        folder.remove_suffix(2);
        return std::ranges::any_of(kUnitKinds,
                                   [&](std::string_view kind) { return EndsWith(folder, kind); });
    });
}

// The rows, in the order they are tried.
constexpr std::array kRows{
    // Python's tools, which read their settings with configparser.
    Row{Grammar::Python, Match::Name, "setup.cfg", Place::Anywhere, "", R"(name "setup.cfg")"},
    Row{Grammar::Python, Match::Name, "tox.ini", Place::Anywhere, "", R"(name "tox.ini")"},
    Row{Grammar::Python, Match::Name, ".flake8", Place::Anywhere, "", R"(name ".flake8")"},
    Row{Grammar::Python, Match::Name, "pylintrc", Place::Anywhere, "", R"(name "pylintrc")"},
    Row{Grammar::Python, Match::Name, ".pylintrc", Place::Anywhere, "", R"(name ".pylintrc")"},
    Row{Grammar::Python, Match::Name, "mypy.ini", Place::Anywhere, "", R"(name "mypy.ini")"},
    Row{Grammar::Python, Match::Name, ".mypy.ini", Place::Anywhere, "", R"(name ".mypy.ini")"},
    Row{Grammar::Python, Match::Name, "pytest.ini", Place::Anywhere, "", R"(name "pytest.ini")"},
    Row{Grammar::Python, Match::Name, ".pytest.ini", Place::Anywhere, "", R"(name ".pytest.ini")"},
    Row{Grammar::Python, Match::Name, ".coveragerc", Place::Anywhere, "", R"(name ".coveragerc")"},
    Row{Grammar::Python, Match::Name, "pip.conf", Place::Anywhere, "", R"(name "pip.conf")"},
    Row{Grammar::Python, Match::Name, "pip.ini", Place::Anywhere, "", R"(name "pip.ini")"},
    Row{Grammar::Python, Match::Name, ".pypirc", Place::Anywhere, "", R"(name ".pypirc")"},
    Row{Grammar::Python, Match::Name, ".isort.cfg", Place::Anywhere, "", R"(name ".isort.cfg")"},
    Row{Grammar::Python, Match::Name, ".bumpversion.cfg", Place::Anywhere, "",
        R"(name ".bumpversion.cfg")"},
    Row{Grammar::Python, Match::Name, "alembic.ini", Place::Anywhere, "", R"(name "alembic.ini")"},
    // git's own files (/etc/gitconfig and its like elsewhere, ~/.gitconfig).
    Row{Grammar::Git, Match::Name, ".gitconfig", Place::Anywhere, "", R"(name ".gitconfig")"},
    Row{Grammar::Git, Match::Name, "gitconfig", Place::Anywhere, "", R"(name "gitconfig")"},
    Row{Grammar::Git, Match::Name, ".gitmodules", Place::Anywhere, "", R"(name ".gitmodules")"},
    Row{Grammar::Git, Match::Name, ".lfsconfig", Place::Anywhere, "", R"(name ".lfsconfig")"},
    // Freedesktop's key files, as GLib reads them.
    Row{Grammar::Desktop, Match::Name, "mimeapps.list", Place::Anywhere, "",
        R"(name "mimeapps.list")"},
    Row{Grammar::Desktop, Match::Name, "defaults.list", Place::Anywhere, "",
        R"(name "defaults.list")"},
    Row{Grammar::Desktop, Match::Name, "mimeinfo.cache", Place::Anywhere, "",
        R"(name "mimeinfo.cache")"},
    Row{Grammar::Desktop, Match::Name, "index.theme", Place::Anywhere, "", R"(name "index.theme")"},
    // PHP: php.ini and the templates beside it (php.ini-production), FPM's main file, and the
    // per-folder .user.ini.
    Row{Grammar::Php, Match::Name, "php.ini", Place::Anywhere, "", R"(name "php.ini")"},
    Row{Grammar::Php, Match::Start, "php.ini-", Place::Anywhere, "", R"(name "php.ini-*")"},
    Row{Grammar::Php, Match::Name, "php-fpm.conf", Place::Anywhere, "", R"(name "php-fpm.conf")"},
    Row{Grammar::Php, Match::Name, ".user.ini", Place::Anywhere, "", R"(name ".user.ini")"},
    // MariaDB and MySQL (my.ini on Windows).
    Row{Grammar::Mysql, Match::Name, "my.cnf", Place::Anywhere, "", R"(name "my.cnf")"},
    Row{Grammar::Mysql, Match::Name, ".my.cnf", Place::Anywhere, "", R"(name ".my.cnf")"},
    Row{Grammar::Mysql, Match::Name, "my.ini", Place::Anywhere, "", R"(name "my.ini")"},
    Row{Grammar::Samba, Match::Name, "smb.conf", Place::Anywhere, "", R"(name "smb.conf")"},
    // Windows's own profile files.
    Row{Grammar::Windows, Match::Name, "win.ini", Place::Anywhere, "", R"(name "win.ini")"},
    Row{Grammar::Windows, Match::Name, "system.ini", Place::Anywhere, "", R"(name "system.ini")"},
    Row{Grammar::Windows, Match::Name, "desktop.ini", Place::Anywhere, "", R"(name "desktop.ini")"},
    Row{Grammar::Windows, Match::Name, "control.ini", Place::Anywhere, "", R"(name "control.ini")"},
    Row{Grammar::Windows, Match::Name, "progman.ini", Place::Anywhere, "", R"(name "progman.ini")"},
    Row{Grammar::Windows, Match::Name, "protocol.ini", Place::Anywhere, "",
        R"(name "protocol.ini")"},
    Row{Grammar::Windows, Match::Name, "winfile.ini", Place::Anywhere, "", R"(name "winfile.ini")"},

    // systemd's units and network files, wherever they are.
    Row{Grammar::Systemd, Match::Suffix, ".service", Place::Anywhere, "", R"(suffix ".service")"},
    Row{Grammar::Systemd, Match::Suffix, ".socket", Place::Anywhere, "", R"(suffix ".socket")"},
    Row{Grammar::Systemd, Match::Suffix, ".device", Place::Anywhere, "", R"(suffix ".device")"},
    Row{Grammar::Systemd, Match::Suffix, ".mount", Place::Anywhere, "", R"(suffix ".mount")"},
    Row{Grammar::Systemd, Match::Suffix, ".automount", Place::Anywhere, "",
        R"(suffix ".automount")"},
    Row{Grammar::Systemd, Match::Suffix, ".swap", Place::Anywhere, "", R"(suffix ".swap")"},
    Row{Grammar::Systemd, Match::Suffix, ".target", Place::Anywhere, "", R"(suffix ".target")"},
    Row{Grammar::Systemd, Match::Suffix, ".path", Place::Anywhere, "", R"(suffix ".path")"},
    Row{Grammar::Systemd, Match::Suffix, ".timer", Place::Anywhere, "", R"(suffix ".timer")"},
    Row{Grammar::Systemd, Match::Suffix, ".slice", Place::Anywhere, "", R"(suffix ".slice")"},
    Row{Grammar::Systemd, Match::Suffix, ".scope", Place::Anywhere, "", R"(suffix ".scope")"},
    Row{Grammar::Systemd, Match::Suffix, ".network", Place::Anywhere, "", R"(suffix ".network")"},
    Row{Grammar::Systemd, Match::Suffix, ".netdev", Place::Anywhere, "", R"(suffix ".netdev")"},
    Row{Grammar::Systemd, Match::Suffix, ".link", Place::Anywhere, "", R"(suffix ".link")"},
    Row{Grammar::Systemd, Match::Suffix, ".nspawn", Place::Anywhere, "", R"(suffix ".nspawn")"},
    Row{Grammar::Desktop, Match::Suffix, ".desktop", Place::Anywhere, "", R"(suffix ".desktop")"},
    Row{Grammar::Desktop, Match::Suffix, ".directory", Place::Anywhere, "",
        R"(suffix ".directory")"},
    Row{Grammar::Desktop, Match::Suffix, "-mimeapps.list", Place::Anywhere, "",
        R"(suffix "-mimeapps.list")"},
    Row{Grammar::Desktop, Match::Suffix, ".flatpakref", Place::Anywhere, "",
        R"(suffix ".flatpakref")"},
    Row{Grammar::Desktop, Match::Suffix, ".flatpakrepo", Place::Anywhere, "",
        R"(suffix ".flatpakrepo")"},
    // Internet shortcuts, which Windows reads with its profile functions.
    Row{Grammar::Windows, Match::Suffix, ".url", Place::Anywhere, "", R"(suffix ".url")"},

    // A repository's config: .git/config, a submodule's .git/modules/NAME/config, a bare
    // repository's NAME.git/config; and git's own under a configuration folder
    // (~/.config/git/config).
    Row{Grammar::Git, Match::Name, "config", Place::BelowSuffix, ".git",
        R"(folder "*.git/" and name "config")"},
    Row{Grammar::Git, Match::Name, "config.worktree", Place::BelowSuffix, ".git",
        R"(folder "*.git/" and name "config.worktree")"},
    Row{Grammar::Git, Match::Name, "config", Place::In, "git",
        R"(folder "git/" and name "config")"},
    // systemd's drop-ins and the files of its own folders (/etc/systemd/journald.conf,
    // /etc/systemd/system/foo.service.d/override.conf, ~/.config/systemd/user/...).
    Row{Grammar::Systemd, Match::Suffix, ".conf", Place::InDropIn, "",
        R"(folder "*.UNIT.d/" and suffix ".conf")"},
    Row{Grammar::Systemd, Match::Suffix, ".conf", Place::Below, "systemd",
        R"(folder "systemd/" and suffix ".conf")"},
    // PHP's conf.d files (/etc/php/8.2/cli/conf.d/20-opcache.ini, /etc/php.d/...) and FPM's pools
    // (/etc/php/8.2/fpm/pool.d/www.conf, /etc/php-fpm.d/www.conf).
    Row{Grammar::Php, Match::Suffix, ".ini", Place::BelowPhp, "",
        R"(folder "php*/" and suffix ".ini")"},
    Row{Grammar::Php, Match::Suffix, ".conf", Place::InPhpPool, "",
        R"(folder "php*/.../pool.d/" and suffix ".conf")"},
    Row{Grammar::Php, Match::Suffix, ".conf", Place::Below, "php-fpm.d",
        R"(folder "php-fpm.d/" and suffix ".conf")"},
    // MariaDB's and MySQL's folders (/etc/mysql/mariadb.conf.d/50-server.cnf, /etc/my.cnf.d/).
    Row{Grammar::Mysql, Match::Suffix, ".cnf", Place::Below, "mysql",
        R"(folder "mysql/" and suffix ".cnf")"},
    Row{Grammar::Mysql, Match::Suffix, ".cnf", Place::Below, "mariadb",
        R"(folder "mariadb/" and suffix ".cnf")"},
    Row{Grammar::Mysql, Match::Suffix, ".cnf", Place::Below, "my.cnf.d",
        R"(folder "my.cnf.d/" and suffix ".cnf")"},
    // Samba's folders (/etc/samba/, Debian's /usr/share/samba/smb.conf template's).
    Row{Grammar::Samba, Match::Suffix, ".conf", Place::Below, "samba",
        R"(folder "samba/" and suffix ".conf")"},
};

bool Placed(const Row& row, Folders folders) {
    const std::string_view folder = row.folder;
    switch (row.place) {
        case Place::Anywhere:
            return true;
        case Place::Below:
            return AnyFolder(folders, [&](std::string_view d) { return Same(d, folder); });
        case Place::BelowSuffix:
            return AnyFolder(folders, [&](std::string_view d) { return EndsWith(d, folder); });
        case Place::In:
            return Parent(folders, [&](std::string_view d) { return Same(d, folder); });
        case Place::InDropIn:
            return InUnitDropIn(folders);
        case Place::BelowPhp:
            return AnyFolder(folders, IsPhpFolder);
        case Place::InPhpPool:
            return AnyFolder(folders, IsPhpFolder) &&
                   Parent(folders, [](std::string_view d) { return Same(d, "pool.d"); });
    }
    return false;
}

bool Matches(const Row& row, std::string_view name, Folders folders) {
    bool named = false;
    switch (row.match) {
        case Match::Name:
            named = Same(name, row.text);
            break;
        case Match::Start:
            named = StartsWith(name, row.text);
            break;
        case Match::Suffix:
            named = EndsWith(name, row.text);
            break;
    }
    return named && Placed(row, folders);
}

}  // namespace

Halvet::GrammarChoice Halvet::GrammarFor(std::string_view path) {
    // A path that ends in a separator names a folder, whose name is "" and matches no row.
    std::size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1])) {
        --start;
    }
    const std::string_view name = path.substr(start);
    const Folders folders{path.substr(0, start)};
    if (!name.empty()) {
        for (const Row& row : kRows) {
            if (Matches(row, name, folders)) {
                return {row.grammar, row.rule};
            }
        }
    }
    return {Grammar::Generic, "no rule matched"};
}
