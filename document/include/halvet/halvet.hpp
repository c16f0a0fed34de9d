#pragma once

// Halvet: one settings file of the sectioned kind ("[section]" lines, "key=value" lines, ";"
// comments) held in memory, queried, edited and written back: header and key lines from the model,
// every other line kept in its order, those between the key lines of a section moved below its
// last key line.
//
// Texts are bytes, normally UTF-8, taken and given back unchanged; a file that begins with a UTF-16
// byte-order mark is read as UTF-16 and its texts are UTF-8. Lines are read by a grammar (see
// Grammar): the design's exact one, the default, where names are compared byte for byte,
// case-sensitive and untrimmed; the common one of real-world files; or the dialect of the program
// that owns the file. Section numbers and
// key numbers count from 0. No member throws; each reports its outcome through its result (and
// LastError tells why Read, ReadBytes, Save or an edit (SetValue, AddValue, SetAll, Delete,
// DeleteAll) failed), also when memory runs out: then they give false and leave the model as it
// was, SaveBytes and a query give "" (GetValue its Default) and Path becomes "". Only a copy of
// an object throws std::bad_alloc then, as a copy of any standard container does.

// The headers need C++20 (defaulted comparisons, std::span and the like): an older compiler is
// told so here, once, rather than in many errors deep inside them. MSVC says its standard in
// _MSVC_LANG, since its __cplusplus stays 199711L without /Zc:__cplusplus.
#if defined(_MSVC_LANG) ? _MSVC_LANG < 202002L : __cplusplus < 202002L
#error "Halvet needs C++20 or later: compile with -std=c++20 (MSVC: /std:c++20)"
#else

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvet/detail/line_store.hpp"
#include "halvet/detail/name_index.hpp"

namespace halvet::detail::grammar {
struct Dialect;
}  // namespace halvet::detail::grammar
namespace halvet::detail {
struct CutHeader;
struct HeldFileLock;
struct LineEndCounts;
// Which file a path named: its device (volume) and its number there; 0 and 0 when none is known.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    bool operator==(const FileStamp&) const = default;
};
}  // namespace halvet::detail

class Halvet {
public:
    // How lines are read.
    // Exact: the design's grammar. "[name]" from the first byte to the last is a header; a line
    //   that does not begin with ";" and holds "=" is a key line, its name everything before the
    //   first "=", its value everything after; nothing is trimmed. Key lines above the first
    //   header belong to no section. Of namesakes the first is in effect.
    // Common: as Python's configparser reads settings (its default reading without interpolation),
    //   with "=" alone as the delimiter and names compared as given (IgnoreCase asks for ASCII
    //   case); the tool's default. Blanks (space, tab) around names, values and a section name
    //   inside its brackets are no part of them, and lines may be indented; a line whose first
    //   non-blank is ";" or "#" is a comment; "[name]" at a line's start is a header whatever
    //   follows its last "]" ("[protocol] ; comment"); a non-blank line indented deeper than the
    //   key line above it continues that key's value, past comment lines (which are no part of
    //   it) and blank lines (which are, as empty lines, when a deeper line follows): GetValue
    //   joins the value's lines, each trimmed, with LF, and the key owns them and the lines
    //   between them (Delete removes them, SetValue replaces them and the key line with one
    //   line). Key lines above the first header form the section named "" (section 0), which
    //   every member reaches like any other. The sections of a name read as one (see KeyCount
    //   and GetKey); of namesakes the last is in effect (see FirstNamesake). SetValue of an
    //   existing key changes only the value's bytes (an empty value right after "=" gets the
    //   blanks before it), and Save always keeps the layout (see KeepLayout), since regrouping
    //   key lines could make one read as the value of the key above; where an edit brings a key
    //   line and a line that would read as its value's rest together (the line below a deleted
    //   section's header, say), Save puts a blank line between them.
    //
    // The dialects: each file kind read as the program that owns it reads it, and edited so that
    // this program reads every key that no edit named as before (docs/format.md gives each
    // dialect's rules). Python: configparser without interpolation, "=" and ":" (setup.cfg,
    // tox.ini, .flake8, ...). Git: git-config(1): indented key lines are keys, a trailing
    // backslash continues, "key" alone is true, "[remote \"origin\"]" the section
    // "remote.origin". Systemd: systemd.syntax(7) (units, .network, .link, the .conf files of
    // systemd's folders). Desktop: Desktop Entry files as GLib's GKeyFile reads them. Php:
    // php.ini and its conf.d files (a repeated section replaces the one before). Mysql: MariaDB
    // and MySQL option files. Samba: smb.conf. Windows: the Win32 profile functions (the first
    // section and key of a name in effect). Values are read and written as the program reads and
    // writes them (quotes, escapes, inline comments, which set keeps); a value holding LF is
    // written as the dialect continues values, and refused where it has no form. A dialect keeps
    // the layout as Common does, and the sections of a name read as one where its program merges
    // them. Generic: what the dialects agree on, for a file whose name says nothing: read as
    // Common, and an edit of a key whose lines they read differently (a line that continues its
    // value, a ";" or "#" in it, quotes, a trailing backslash) is refused (Reason::Ambiguous).
    enum class Grammar : std::uint8_t {
        Exact,
        Common,
        Python,
        Git,
        Systemd,
        Desktop,
        Php,
        Mysql,
        Samba,
        Windows,
        Generic,
    };

    // The grammar's name, as the tool's --dialect takes it: "exact", "common", "python", "git",
    // "systemd", "desktop", "php", "mysql", "samba", "windows", "generic".
    [[nodiscard]] static std::string_view GrammarName(Grammar grammar);
    // The grammar of that name (ASCII case ignored); false, leaving grammar alone, for none.
    [[nodiscard]] static bool GrammarNamed(std::string_view name, Grammar& grammar);

    // The dialect a file is read by, chosen from its path by the table of file names and folders
    // in docs/dialects.md, and the table's rule that chose it (for the generic dialect, the text
    // that no rule matched). Touches no file.
    struct GrammarChoice {
        Grammar grammar = Grammar::Generic;
        std::string_view rule;
        bool operator==(const GrammarChoice&) const = default;
    };
    [[nodiscard]] static GrammarChoice GrammarFor(std::string_view path);

    // Why the last Read, ReadBytes, Save or edit returned false (see LastError). The
    // system's error numbers named are POSIX's errno values and, in brackets, Windows's
    // GetLastError codes that give the reason.
    enum class Reason : std::uint8_t {
        None,         // it succeeded; also a new object's, and after Release
        NoPath,       // SetValue while Path is empty
        Missing,      // no file at Path, or a folder on the way is missing (ENOENT, ENOTDIR;
                      // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME); an empty
                      // Path too
        Empty,        // Read of a 0-byte file, ReadBytes of ""
        Denied,       // no right to read or to write the file or its folder (EACCES, EPERM,
                      // EROFS; ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT), or a file of another
                      // user's that Save must not write in place in a sticky folder
        Folder,       // Path names a folder (EISDIR; ERROR_DIRECTORY_NOT_SUPPORTED)
        NotAFile,     // a pipe, a device or a socket (ENXIO; ERROR_NOT_SUPPORTED)
        KernelFile,   // Save of a file of the kernel's: proc, sysfs and the like (EPERM)
        UnsafeLink,   // behind a symbolic link that is not followed (see Read; EACCES), or
                      // Save of a hard-linked file in a sticky folder that anyone may write,
                      // whose name it may not replace
        Locked,       // another process held a lock on the file for the whole wait (EWOULDBLOCK;
                      // ERROR_LOCK_VIOLATION, ERROR_SHARING_VIOLATION)
        OwnLock,      // Save while this process holds only a shared lock on the file (EDEADLK;
                      // ERROR_POSSIBLE_DEADLOCK)
        Replaced,     // Save in place, and Path no longer names the file last read or saved
                      // there (ESTALE; ERROR_FILE_INVALID)
        NotUtf16,     // the file begins with a UTF-16 byte-order mark but is not valid UTF-16
        TooLarge,     // more lines, a longer line or more text than the model holds (see
                      // Read; EOVERFLOW), or a section or the model full (2^31 - 1 keys or
                      // sections)
        DiskFull,     // no room on the disk, the user's quota or the file-size limit (ENOSPC,
                      // EDQUOT, EFBIG; ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL,
                      // ERROR_DISK_QUOTA_EXCEEDED, ERROR_FILE_TOO_LARGE)
        OutOfMemory,  // memory ran out (ENOMEM; ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY)
        TextRefused,  // SetValue refused a text: Error's argument and refusal say which and why
        NotFound,     // Delete or DeleteAll found nothing to remove (with Mode off)
        Ambiguous,    // an edit in the generic dialect of a key whose lines the dialects read
                      // differently (see Grammar), or in the git dialect of a key written on its
                      // section's header line ("[user] name = x"), or of that section whole:
                      // nothing changed
        Other,        // another failure of the system's: its error number says which
    };

    // Which text of SetValue (or CheckSetting) a refusal is about.
    enum class Argument : std::uint8_t { None, SectionName, KeyName, Value };

    // Why a text was refused: the line it would make would not read back as the texts given.
    enum class Refusal : std::uint8_t {
        None,
        LineBreak,    // a CR or LF, which would end the line there
        Blank,        // a blank (space, tab) at its start or end, which the common grammar trims
        EqualsInKey,  // a key that holds "=": the key would end at it
        CommentKey,   // a key that begins with ";" (or "#" in the common grammar): a comment line
        HeaderLine,   // a key that begins with "[" where the line would read as a header (a "]"
                      // in the key or the value; in the dialects but python, any such key)
        NotUtf8,      // not valid UTF-8, in a document read from UTF-16, which has no form for it
        TooLong,      // a line longer than Read takes (16 MiB - 1 bytes)
        // What a dialect's program cannot read back (the dialects but the exact and common ones):
        LineComment,        // a line of a value that begins with ";" or "#": a comment line
        LineBlank,          // a line of a value, or its last, that begins or ends with a blank
        TrailingBackslash,  // a value that ends with a backslash, which continues the line
        BlankRun,           // blanks in a row, which the program reads as one
        Utf8Only,           // not valid UTF-8, where the program reads only UTF-8
        DialectsDiffer,     // a text the dialects read differently (the generic dialect)
        NameChars,          // a name the program does not take (git: a section of letters,
                            // digits and "-", a key that begins with a letter)
    };

    struct Error {
        Reason reason = Reason::None;
        // The system's error number of the call that failed (errno; GetLastError on Windows),
        // for the system's own words on it; 0 where no call of the system's failed (Empty,
        // NotUtf16, the model's TooLarge, TextRefused, NotFound, NoPath).
        int system = 0;
        Argument argument = Argument::None;  // with TextRefused
        Refusal refusal = Refusal::None;     // with TextRefused
        bool operator==(const Error&) const = default;
    };

    // How a typed read went (GetBool, GetInt, GetDouble and the Parse members).
    enum class ValueStatus : std::uint8_t {
        Found,       // the value is of the type
        Missing,     // no section of the name holds the key
        NotOfType,   // the value is no text of the type
        OutOfRange,  // a number in the type's form, but beyond what the type holds
    };

    // A typed read's answer: value is what the text says when status is Found, else T{}.
    template <class T>
    struct Typed {
        T value{};
        ValueStatus status = ValueStatus::Missing;
        [[nodiscard]] bool Found() const { return status == ValueStatus::Found; }
        bool operator==(const Typed&) const = default;
    };

    Halvet() = default;
    Halvet(const Halvet&) = default;
    Halvet& operator=(const Halvet&) = default;
    // The moved-from object is left empty, as a new one.
    Halvet(Halvet&& other) noexcept;
    Halvet& operator=(Halvet&& other) noexcept;
    ~Halvet() = default;

    // The file that Read opens and Save writes, used as given (relative to the current directory).
    // Writing it touches no file and keeps the loaded model.
    [[nodiscard]] const std::string& Path() const;
    void Path(std::string_view nv);

    // The auto-save switch: when true, SetValue and Delete end with a Save and return its result.
    [[nodiscard]] bool Mode() const;
    void Mode(bool nv);

    // When true, Save writes every line that no edit touched as it was read and where it stood, a
    // replaced key line in its place and a new key after the last key line of its section; when
    // false (new objects, after Release), Save rebuilds the lines from the model, except in the
    // common grammar, which always keeps the layout. Writing it has no other effect.
    [[nodiscard]] bool KeepLayout() const;
    void KeepLayout(bool nv);

    // The grammar lines are read by: Exact for new objects and after Release. Writing it takes
    // effect at the next Read or ReadBytes, and at once on an object that holds no lines and no
    // sections; until then the model keeps the grammar it was read with.
    [[nodiscard]] Grammar LineGrammar() const;
    void LineGrammar(Grammar nv);

    // In the common grammar, when true, the first namesake is in effect as in the exact grammar
    // (as the Windows profile functions read): GetValue gives the first line of the key in the
    // first section of the name that holds one, SetValue changes the first section of the name
    // and in it the first line of the key, and the lookups by section name see the first section
    // of the name. When false (new objects, after Release), the last is: GetValue gives the last
    // line of the key in the last section of the name that holds one, SetValue replaces that line
    // or adds the key to the last section of the name, and the lookups by section name (FindSect,
    // KeyCount, GetKey) see the last section of the name. No effect in the exact grammar.
    [[nodiscard]] bool FirstNamesake() const;
    void FirstNamesake(bool nv);

    // When true, section and key names are compared ignoring the case of ASCII letters, in either
    // grammar; an edit keeps the spelling that the file holds. False for new objects, after
    // Release.
    [[nodiscard]] bool IgnoreCase() const;
    void IgnoreCase(bool nv);
    // When true and the layout is kept, a SetValue of a key that its section lacks, where that
    // section holds a commented-out line of the key (a ";" or "#", blanks allowed around it, then
    // a key line of that name: "#Storage=auto", "; Storage = auto"), replaces the last such line
    // whose value is Value (";extension=mysqli" among php.ini's hints), else the last such line,
    // in its place by the key line. In the common grammar the line keeps its indentation and what
    // stands around "=", and one that would then join a neighbouring key's value is left alone;
    // in the exact grammar, which reads "#Storage=auto" as the key "#Storage", the name is taken
    // without the mark and the blanks around it, and the line is composed as SetValue composes
    // it. False for new objects, after Release; no other member looks at it.
    [[nodiscard]] bool Uncomment() const;
    void Uncomment(bool nv);

    // How new lines end in a document whose file held no line end (nothing read, a 0-byte file, a
    // single line without one): CR LF when true (new objects, after Release), LF when false. A
    // file read with line ends ends new lines as most of its lines end, whatever this says. Lines
    // composed before it is written keep the end they were given.
    [[nodiscard]] bool CrLfWhenNoneRead() const;
    void CrLfWhenNoneRead(bool nv);

    // How many threads Read, ReadBytes, Save, SaveBytes and SaveWouldChange may run on, the
    // calling one included: 1 starts none, a larger count at most that many (16 at most). 0 (new
    // objects, after Release; a negative count too) as many as the processors this process may
    // run on. Whatever it says, small work stays on the calling thread: a file is read in parts
    // from 16 MiB, cut into lines in parts from 2 MiB, and its line ends settled before a save in
    // parts from a million lines. No result and no saved byte depends on it.
    [[nodiscard]] int Threads() const;
    void Threads(int nv);

    // The number of sections in the model; 0 before any Read and after Release.
    [[nodiscard]] std::int32_t SectCount() const;

    // With SectionNo >= 0: the key count of that section (0 when out of range); SectionName is
    // ignored. With a negative SectionNo and an empty SectionName: the key count of the whole
    // model. With a negative SectionNo and a name: the key count of the section FindSect finds,
    // or 0; where the sections of a name read as one (the common grammar and the dialects but
    // Php's and Windows'), the key lines of all the sections of the name.
    [[nodiscard]] std::int32_t KeyCount(std::int32_t SectionNo = -1,
                                        std::string_view SectionName = {}) const;

    // The name of section SectionNo, or "" when the number is out of range; git's
    // "[remote \"origin\"]" is "remote.origin".
    [[nodiscard]] std::string GetSect(std::int32_t SectionNo) const;

    // The number of the first section named SectionName (the last in the common grammar and the
    // dialects unless FirstNamesake, or the dialect's program takes the first), or -1 when no
    // section bears the name. Names compare as the dialect compares them.
    [[nodiscard]] std::int32_t FindSect(std::string_view SectionName) const;

    // The name of key KeyNo of the section FindSect finds for SectionName, or "" when that section
    // has no such key, no section bears the name, or KeyNo is negative; where the sections of a
    // name read as one, of key line KeyNo among those of all the sections of the name, in their
    // order (as KeyCount counts them).
    [[nodiscard]] std::string GetKey(std::string_view SectionName, std::int32_t KeyNo) const;

    // The name of key KeyNo of section SectionNo, or "" when either number is out of range. It
    // reaches the key directly, so walking a section's keys with it takes time in proportion to
    // those keys; by name, each call looks the section up again.
    [[nodiscard]] std::string GetKey(std::int32_t SectionNo, std::int32_t KeyNo) const;

    // The value of key KeyNo of section SectionNo, or "" when either number is out of range.
    [[nodiscard]] std::string GetValue(std::int32_t SectionNo, std::int32_t KeyNo) const;

    // Calls visit with each key line's section name, key name and value (as GetValue(SectionNo,
    // KeyNo) gives it), in model order, until it returns false: one walk of the lines that copies
    // no name, for reading every setting of a large model. The views last until visit returns.
    // False when memory for a value ran out or visit threw std::bad_alloc (the walk ends there),
    // else true. visit must not change the object.
    using SettingVisit =
        std::function<bool(std::string_view Section, std::string_view Key, std::string_view Value)>;
    [[nodiscard]] bool VisitSettings(const SettingVisit& visit) const;

    // The value of the first key line named KeyName in the sections named SectionName, searched in
    // model order (in the common grammar unless FirstNamesake: the last, searched from the end,
    // its lines joined with LF); Default when none holds it. An empty value is a value, not a
    // miss.
    [[nodiscard]] std::string GetValue(std::string_view SectionName, std::string_view KeyName,
                                       std::string_view Default = {}) const;

    // Typed reads of the value GetValue(SectionName, KeyName) gives, in git config's conventions
    // (see ParseBool, ParseInt, ParseDouble; typed_values.cpp). The forms with a Default give it
    // when the key is missing or its value is not of the type; the others say which it was.
    [[nodiscard]] bool GetBool(std::string_view SectionName, std::string_view KeyName,
                               bool Default) const;
    [[nodiscard]] Typed<bool> GetBool(std::string_view SectionName, std::string_view KeyName) const;
    [[nodiscard]] std::int64_t GetInt(std::string_view SectionName, std::string_view KeyName,
                                      std::int64_t Default) const;
    [[nodiscard]] Typed<std::int64_t> GetInt(std::string_view SectionName,
                                             std::string_view KeyName) const;
    [[nodiscard]] double GetDouble(std::string_view SectionName, std::string_view KeyName,
                                   double Default) const;
    [[nodiscard]] Typed<double> GetDouble(std::string_view SectionName,
                                          std::string_view KeyName) const;

    // A boolean as git config --type=bool reads one: "true", "yes" and "on" are true, "false",
    // "no", "off" and "" false, ASCII case ignored; else an integer as ParseInt reads it, within
    // +-(2^31 - 1) as git's are, true unless 0. Found or NotOfType.
    [[nodiscard]] static Typed<bool> ParseBool(std::string_view text);
    // An integer as git config --type=int reads one: an optional sign, then decimal digits, "0x"
    // and hexadecimal ones or "0" and octal ones, then at most one unit, k, m or g in either case
    // (times 1024, 1024^2, 1024^3); no blanks. OutOfRange beyond +-(2^63 - 1).
    [[nodiscard]] static Typed<std::int64_t> ParseInt(std::string_view text);
    // A decimal number: an optional sign, digits with at most one "." among them, then an
    // optional exponent ("e" or "E", a sign, digits); no blanks, no "inf", "nan" or hexadecimal.
    // OutOfRange when a double cannot hold it: beyond about 1.8e308, or nearer 0 than about
    // 4.9e-324 and not 0.
    [[nodiscard]] static Typed<double> ParseDouble(std::string_view text);

    // Sets the key in the first section of that name (adding the key line after its last key line,
    // or a new section at the end). In the common grammar unless FirstNamesake: replaces the line
    // GetValue reads, or adds the key to the last section of the name; only the value's bytes of
    // the line change, a new key line copies the indentation and the blanks around "=" of the
    // section's last key line (of the document's when it has none; "key=value" when there is
    // none), and a key of the section "" goes above the first header. Returns false and changes
    // nothing when Path is empty, a text holds a CR or LF, a line it makes would be longer than
    // Read takes, or the document was read from UTF-16 and a text is not valid UTF-8; in the common
    // grammar also when the line would read back as something else: a name or value with blanks at
    // its ends, a key that holds "=" or begins with ";" or "#", or a key that begins with "[" with
    // a value that ends with "]". Otherwise true, or Save's result when Mode is on.
    bool SetValue(std::string_view SectionName, std::string_view KeyName, std::string_view Value);

    // With an empty Key: removes every section named Section. Otherwise removes every key line
    // named Key from the sections of that name, up to the first of them that holds no key lines
    // (in the common grammar from all of them, with their value's lines; the section "" goes
    // with its last key, since it has no header to stand for it).
    // Returns false on a model without sections (nothing runs); otherwise with Mode off, whether
    // anything was removed, and with Mode on, Save's result.
    bool Delete(std::string_view Section, std::string_view Key = {});

    // Which key lines SetAll and DeleteAll change: called with the value of each key line of the
    // name, as GetValue gives it, and true for those to change; an empty one takes every line. It
    // must not throw, nor change the object.
    using ValueMatch = std::function<bool(std::string_view Value)>;

    // Adds one more key line of the key, as SetValue adds a key that its section lacks, whether the
    // section holds the key or not (git config --add): after the last key line of the section
    // SetValue would set the key in, so after every line of the key there, styled as SetValue
    // styles a new line; a missing section is added at the end as SetValue adds it. Uncomment
    // plays no part. Returns false and changes nothing for what SetValue refuses (an empty Path,
    // a text SetValue refuses, a line longer than Read takes), when the section or the model holds
    // 2^31 - 1 key lines (TooLarge) or memory runs out; otherwise true, or Save's result when Mode
    // is on.
    bool AddValue(std::string_view SectionName, std::string_view KeyName, std::string_view Value);

    // Replaces every key line named KeyName whose value Matches accepts (every one when Matches
    // is empty) by one line of Value, as git config --replace-all does: of the sections that
    // Delete of the key walks, the last matching line has its value replaced as SetValue replaces
    // it, in its place, and the other matching lines go (with their value's lines). When no line
    // matches, the key is added as AddValue adds it. Returns false and changes nothing for what
    // AddValue refuses, a replaced line longer than Read takes (TextRefused, TooLong) or memory
    // running out; otherwise true, or Save's result when Mode is on.
    bool SetAll(std::string_view SectionName, std::string_view KeyName, std::string_view Value,
                const ValueMatch& Matches = {});

    // Removes the key lines named Key whose value Matches accepts (every one when Matches is
    // empty) from the sections that Delete of the key walks, as Delete removes them:
    // Delete(Section, Key) is DeleteAll(Section, Key). Returns false with NotFound on a model
    // without sections (nothing runs), false with OutOfMemory when memory runs out (nothing
    // removed); otherwise with Mode off, whether a line was removed (NotFound when none), and with
    // Mode on, Save's result.
    bool DeleteAll(std::string_view Section, std::string_view Key, const ValueMatch& Matches = {});

    // Loads the file at Path and builds the model. Returns false and changes nothing when the file
    // cannot be opened or read, is a pipe, a device or a socket (errno ENXIO; no open waits), is
    // 0 bytes long, begins with a UTF-16 byte-order mark but is not valid UTF-16, or holds more
    // lines or a longer line than the model can count (2^31 - 1 lines, a line of 16 MiB - 1
    // bytes, 16 GiB of text in UTF-8); true otherwise,
    // also for a file without sections. Reads under a shared HalvetLock, this process's own if it
    // holds one on the file, or else one that it waits for up to HalvetLock::kDefaultWait (false
    // when another process holds the file longer). Like Save, it follows no symbolic link that
    // stands in a sticky, world-writable folder (such as /tmp) unless the link belongs to the
    // effective user or to the folder's owner.
    bool Read();

    // Read of the given bytes instead of the file at Path, which stays as it is: the same results.
    bool ReadBytes(std::string_view bytes);

    // Merges the model into the lines and writes them to Path, each line ended as it was read, new
    // lines as most lines of the file were (CR LF when none was read), in the encoding read.
    // Returns false when the file cannot be opened, written or closed, is a pipe, a device or a
    // socket (ENXIO), is a file of the kernel's (proc, sysfs and the like), is reached through a
    // link that Read would not follow, or is larger than the file-size limit allows (EFBIG, before
    // a byte is written); also when it must be written in place and the path no
    // longer names the file that this object last read or saved there (ESTALE), or it is another
    // user's file in a sticky folder that anyone may write (EACCES), or it has further hard links
    // there and cannot be replaced (EACCES, UnsafeLink). A failed write in place puts the old
    // bytes back; on POSIX a journal beside the file lets the next access put them back after a
    // kill (see docs/saving.md). True when every byte is on disk. Writes under an exclusive
    // HalvetLock: this process's own if it holds one on the file (which then moves to the new
    // file), or else one that it waits for up to HalvetLock::kDefaultWait (false when another
    // process holds the file longer). A missing file is made first, empty, and locked, as
    // HalvetLock::Kind::Create does, so that no other process's save of it comes in between, and
    // removed again when the save fails (on Windows nothing locks a missing file before the new
    // one stands). False, touching nothing, when this process holds only a shared lock on the
    // file.
    bool Save();

    // Save without the file: merges the model into the lines and returns the bytes Save would
    // write; "" when memory for them runs out.
    std::string SaveBytes();

    // Merges the model into the lines, as Save does, and returns false when Save would write
    // exactly the bytes that the last Read or ReadBytes took in; true when they differ, when
    // nothing was read, after a Save (which may have written other bytes), and when memory runs
    // out. Touches no file.
    bool SaveWouldChange();

    // Whether a Save now would get as far as writing the file at Path: what Save meets before its
    // first byte, asked in Save's order without writing, making or renaming anything. The path is
    // followed as Save follows it; the exclusive lock that Save takes is taken and let go again
    // (this process's own covers it; another process's is waited for up to
    // HalvetLock::kDefaultWait); then a regular file that is no file of the kernel's, the right to
    // write it (which an immutable file and a read-only file system deny too) or, for a missing
    // file, a folder that is there and takes a new file, the right to read and write it where
    // Save would write it in place, and the file-size limit (POSIX; on Windows the folder, the
    // read-only attribute and an open for writing). False, with LastError as Save's would be,
    // where Save would fail at one of them; true otherwise. What only writing shows (a disk or a
    // quota that fills, an I/O error) and what changes between this and the Save it cannot tell.
    // Merges the model into the lines, as SaveWouldChange does.
    bool CheckSave();

    // The bytes that the last Read or ReadBytes that succeeded took in, which SaveWouldChange
    // compares with (a UTF-16 file's in the UTF-8 its lines are held in), whatever the file at
    // Path holds now; "" for a new object and after Release. A view into the object, valid until
    // its next successful Read or ReadBytes, Release, assignment or destruction: edits and saves
    // leave it as it is. Touches no file.
    [[nodiscard]] std::string_view BytesAsRead() const;

    // Why the last Read, ReadBytes, Save or edit (SetValue, AddValue, SetAll, Delete, DeleteAll)
    // returned false; Reason::None after one that succeeded, for a new object and after Release.
    // The other members leave it as it is, and it changes nothing that a member returns. With
    // Mode on, an edit that saved gives Save's reason.
    [[nodiscard]] const Error& LastError() const;

    // Whether get gives back what set stores: Reason::None when a SetValue of these texts would
    // store lines that read back as them, in the grammar and the encoding of the model; else
    // TextRefused, with the argument and the refusal that SetValue's LastError would give. In the
    // exact grammar SetValue refuses only a LineBreak, NotUtf8 or TooLong and stores the other
    // refusals' lines as composed ("a=b" and "c" make "a=b=c", the key "a" with the value "b=c"),
    // as the design has it; this tells them too. Touches nothing.
    [[nodiscard]] Error CheckSetting(std::string_view SectionName, std::string_view KeyName,
                                     std::string_view Value) const;

    // The sentence for error, as the tool prints it after "FILE: cannot read: " (or "cannot
    // write: "): the system's words (std::system_category's) for a reason that a system call gave,
    // else the reason's own ("not a regular file", "locked by another process"); for TextRefused
    // the refusal and the text it is about ("a key name cannot hold \"=\""), in grammar, whose
    // comment marks CommentKey names. "" only when memory runs out. Touches nothing.
    [[nodiscard]] static std::string Describe(const Error& error,
                                              Grammar grammar = Grammar::Common);

    // Whether the document was read from UTF-16 (and Save writes UTF-16).
    [[nodiscard]] bool IsUtf16() const;

    // Empties the object: it then behaves exactly as a new one. Touches no file.
    void Release();

private:
    using LineRef = halvet::detail::LineRef;
    using LineKind = halvet::detail::LineKind;
    using LineEnd = halvet::detail::LineEnd;
    using Encoding = halvet::detail::TextEncoding;

    // Which line of Lines a model line stands for: its index there as of the last Read or rebuild.
    // Lines between rebuilds never move, so an index names one line until the next rebuild.
    static constexpr std::uint32_t kNoLine = UINT32_MAX;
    static constexpr std::uint32_t kKeyIndexStep = 32;

    // A key line of an edited section: its text, the line of Lines it stands for (kNoLine for a
    // key added since the last rebuild), and whether an edit replaced that line's text.
    struct ModelKey {
        LineRef line;
        std::uint32_t id = kNoLine;
        bool replaced = false;
    };
    // What a section holds apart once an edit changed it: its key lines, and the header line of
    // a new section. Copies copy them.
    class EditedSection {
    public:
        EditedSection() = default;
        EditedSection(const EditedSection& other)
            : held_(other.held_ ? std::make_unique<Parts>(*other.held_) : nullptr) {}
        EditedSection& operator=(const EditedSection& other) {
            if (this != &other) {
                EditedSection copy(other);
                held_ = std::move(copy.held_);
            }
            return *this;
        }
        EditedSection(EditedSection&&) noexcept = default;
        EditedSection& operator=(EditedSection&&) noexcept = default;
        ~EditedSection() = default;

        [[nodiscard]] bool Held() const { return held_ != nullptr; }
        [[nodiscard]] std::vector<ModelKey>& Keys() const { return held_->keys; }
        [[nodiscard]] LineRef& Header() const { return held_->header; }
        void Hold(std::vector<ModelKey>&& keys, LineRef header = {}) {
            held_ = std::make_unique<Parts>(Parts{header, std::move(keys)});
        }
        void Drop() { held_.reset(); }

    private:
        struct Parts {
            LineRef header;
            std::vector<ModelKey> keys;
        };
        std::unique_ptr<Parts> held_;
    };

    // A section of the model, in 24 bytes. Its header line is the line HeaderId of Lines, but for
    // a new section (kNoLine), whose header line Edited holds, and the section "" of the common
    // grammar, which has none. Until an edit changes its key lines they are not held apart either:
    // they are the key lines of Lines from its header on, numbered among all the key lines of the
    // sections of Lines from FirstKey, which a sparse index (keyIndex_) finds. That spares a
    // second reference to every line of a large file.
    //
    // IndexOwner is the number of the name index's table of its key names, 0 while it has none;
    // it takes room that would be padding.
    struct SectionEntry {
        std::uint32_t HeaderId = kNoLine;
        std::uint32_t FirstKey = 0;
        std::int32_t KeyLineCount = 0;
        mutable std::uint32_t IndexOwner = 0;
        EditedSection Edited;
    };

    // The line grammar. Each reads only its arguments; the views point into the argument.
    static bool IsSectionLine(std::string_view line);
    static bool IsKeyLine(std::string_view line);
    static std::string_view SectionNameOf(std::string_view line);
    static std::string_view KeyNameOf(std::string_view line);
    static std::string_view ValueOf(std::string_view line);
    static std::string MakeSectionLine(std::string_view name);
    static std::string MakeKeyLine(std::string_view key, std::string_view value);

    bool Load(halvet::detail::FileBytes&& read);
    // Load of bytes in UTF-8, copied first from copyFrom unless it is null.
    bool LoadUtf8(halvet::detail::FileBytes&& bytes, Encoding encoding, const char* copyFrom);
    // The cut of the bytes from start into lines, sections and key index, on this thread or in
    // parts on many (copying each part from copyFrom first unless it is null); false when a line
    // or the count of lines is beyond what the model holds.
    bool CutWhole(const halvet::detail::FileBytes& bytes, std::size_t start,
                  halvet::detail::LineList& lines, std::vector<SectionEntry>& sections,
                  std::vector<std::uint32_t>& keyIndex,
                  halvet::detail::LineEndCounts& endCounts) const;
    bool CutInParts(halvet::detail::FileBytes& bytes, const char* copyFrom, std::size_t start,
                    std::size_t parts, halvet::detail::LineList& lines,
                    std::vector<SectionEntry>& sections, std::vector<std::uint32_t>& keyIndex,
                    halvet::detail::LineEndCounts& endCounts) const;
    static void SectionsOfCut(const std::vector<halvet::detail::CutHeader>& headers,
                              std::size_t keys, std::vector<SectionEntry>& sections);
    static void IndexKeyLines(const halvet::detail::LineList& lines, bool fromTop, std::size_t keys,
                              std::vector<std::uint32_t>& index);
    void RebuildLines();
    // Whether Lines and the model are as the last read left them: no edit and no rebuild since.
    // A rebuild that keeps the layout gives such lines back unchanged, so a save may skip it.
    [[nodiscard]] bool LinesAsRead() const { return linesAsRead_; }
    void LinesChanged() { linesAsRead_ = false; }
    // Gives every line the end it is written with; returns the size of the file to write, whether
    // it begins with a byte-order mark, and whether any line's end changed.
    std::uint64_t SettleLineEnds(bool& mark, bool& changed);
    // Records why a member failed, and returns false for it to return.
    bool Fail(const Error& error);
    bool Fail(Reason reason) { return Fail(Error{reason}); }
    // Records a success, and returns true.
    bool Succeed();

    [[nodiscard]] std::string_view Text(LineRef line) const { return store_.View(line); }
    [[nodiscard]] std::string_view NameOf(const SectionEntry& section) const;

    // The grammar of the model, its names and values, and its namesake rule
    // (line_grammar_model.cpp): a dialect's, or the exact grammar's.
    [[nodiscard]] bool InDialect() const { return modelGrammar_ != Grammar::Exact; }
    [[nodiscard]] const halvet::detail::grammar::Dialect& Rules() const;
    [[nodiscard]] bool LastInEffect() const;
    // Whether the sections of a name read as one (all but the exact grammar's, PHP's and the
    // Windows profile functions').
    [[nodiscard]] bool Merges() const;
    [[nodiscard]] bool KeepsLayout() const { return KeepLayout_ || InDialect(); }
    // a is a header's inside, b a name asked for (or a header's inside where bothHeaders).
    [[nodiscard]] bool SectionNamesEqual(std::string_view a, std::string_view b,
                                         bool bothHeaders = false) const;
    [[nodiscard]] bool KeyNamesEqual(std::string_view a, std::string_view b) const;
    // header says name is a header's inside.
    [[nodiscard]] std::uint64_t SectionHash(std::string_view name, bool header = false) const;
    [[nodiscard]] std::uint64_t KeyHash(std::string_view name) const;
    // Whether the edits must refuse to change or remove the key unit (generic dialect).
    [[nodiscard]] bool Ambiguous(LineRef keyLine) const;
    // Whether a header of the section holds a key line too, as git reads "[user] name = x": the
    // key named (any, where KeyName is empty), which no edit may touch, since the model has no
    // key of it and would lose or double it.
    [[nodiscard]] bool HeaderHoldsKey(std::string_view SectionName, std::string_view KeyName) const;
    [[nodiscard]] std::string_view KeyOf(LineRef keyLine) const;
    [[nodiscard]] std::string ValueIn(LineRef keyLine) const;
    // Section 0 when it holds the key lines above the first header (common grammar).
    [[nodiscard]] static bool Headless(const SectionEntry& section) {
        return section.HeaderId == kNoLine &&
               !(section.Edited.Held() && section.Edited.Header().Kind() == LineKind::Section);
    }
    [[nodiscard]] LineRef HeaderOf(const SectionEntry& section) const {
        if (section.HeaderId != kNoLine) {
            return Lines[section.HeaderId];
        }
        return section.Edited.Held() ? section.Edited.Header() : LineRef();
    }
    // The key line GetValue reads: its section and its number there, or section -1.
    struct KeyPlace {
        std::int32_t section = -1;
        std::int32_t key = -1;
    };
    [[nodiscard]] KeyPlace FindKey(std::string_view SectionName, std::string_view KeyName) const;
    // Calls visit(number) for the sections of the name in their order until it returns true.
    template <class Visit>
    void VisitNamesakes(std::string_view SectionName, Visit visit) const {
        if (SectionsIndexed()) {
            for (std::int32_t i = IndexedSect(SectionName, false); i >= 0;
                 i = index_.nextNamesake[static_cast<std::size_t>(i)]) {
                if (visit(i)) {
                    return;
                }
            }
            return;
        }
        for (std::int32_t i = 0; i < SectCount_; ++i) {
            if (SectionNamesEqual(NameOf(Sections[static_cast<std::size_t>(i)]), SectionName) &&
                visit(i)) {
                return;
            }
        }
    }
    // The edits' steps (editing.cpp).
    // Where written is given, it takes Value as WrittenValue writes it on a line of its own when
    // the check computed that (the dialects whose programs continue values).
    [[nodiscard]] Error CheckEdit(std::string_view SectionName, std::string_view KeyName,
                                  std::string_view Value,
                                  std::optional<std::string>* written = nullptr) const;
    [[nodiscard]] Error CheckSetting(std::string_view SectionName, std::string_view KeyName,
                                     std::string_view Value,
                                     std::optional<std::string>* writtenOut) const;
    [[nodiscard]] KeyPlace SetTarget(std::string_view SectionName, std::string_view KeyName) const;
    [[nodiscard]] std::string ReplacedKeyLine(LineRef line, std::string_view Value) const;
    // The text of Value after the delimiter of a key line indented by indent, as the dialect's
    // program writes it; false, with why, where it has none (CheckSetting tells first).
    bool WrittenValue(std::string_view value, std::string_view indent, std::string& text,
                      Refusal& why) const;
    // AddValue's step, which SetAll takes where no line matches: one more key line, in the section
    // SetValue would set the key in.
    bool AddOneMore(std::string_view SectionName, std::string_view KeyName, std::string_view Value);
    bool AddKeyLine(std::int32_t target, std::string_view SectionName, std::string_view KeyName,
                    std::string_view Value, const std::optional<std::string>& written = {});
    bool EditMatching(std::string_view Section, std::string_view Key, const ValueMatch& Matches,
                      const std::string_view* Value, bool& matched);
    // The number of the first (or the last) key line named KeyName in section sectionNo, or -1.
    [[nodiscard]] std::int32_t FindKeyIn(std::int32_t sectionNo, std::string_view KeyName,
                                         bool last) const;

    // The name index (name_lookup.cpp), which lookups by name go through: built when they first
    // need it and kept true by every edit, so that a lookup costs the same however many sections
    // and keys there are. Where memory for it runs out, the lookups walk the model instead.
    //
    // Whether the sections are indexed for the present comparison (building them if not).
    [[nodiscard]] bool SectionsIndexed() const;
    // The first or the last section of the name, or -1; once SectionsIndexed.
    [[nodiscard]] std::int32_t IndexedSect(std::string_view SectionName, bool last) const;
    // Whether the section's key names are indexed (indexing them if not).
    [[nodiscard]] bool KeysIndexed(const SectionEntry& section) const;
    // Drops what the index holds when it was built for another comparison than the present one.
    void FitIndex() const;
    void IndexSection(std::int32_t sectionNo) const;
    void IndexKey(halvet::detail::NameTable& table, const SectionEntry& section, std::int32_t key,
                  std::uint64_t hash) const;
    // The table of the section's key names, or nullptr while they are not indexed.
    [[nodiscard]] halvet::detail::NameTable* KeyTableOf(const SectionEntry& section) const;
    // What the edits tell the index; none allocates or fails.
    void IndexAddedKey(std::int32_t sectionNo);
    void IndexAddedSection();
    void SectionsMoved() { index_.sectionsBuilt = false; }
    // The section's key lines moved: its keys are indexed again when a lookup needs them.
    void KeysChanged(const SectionEntry& section) const;
    // The common grammar's new key line, styled as the section's last key line.
    // checked: value as CheckEdit wrote it, if it did.
    [[nodiscard]] std::string ComposeKeyLine(std::int32_t section, std::string_view key,
                                             std::string_view value,
                                             const std::optional<std::string>& checked = {}) const;
    // Whether a rebuild that puts line below under keyLine must put a blank line between them, as
    // below would read as the rest of the key's value (common grammar).
    [[nodiscard]] bool JoinsValue(LineRef keyLine, LineRef below) const;
    // The key lines of a section in their order: a line of Lines while the section is not edited.
    [[nodiscard]] std::uint32_t KeyLineOf(std::uint32_t number) const;
    [[nodiscard]] std::uint32_t NextKeyLine(std::uint32_t from) const {
        while (Lines[from].Kind() != LineKind::Key) {
            ++from;
        }
        return from;
    }
    // The first of them is the first key line under its header.
    [[nodiscard]] std::uint32_t FirstKeyLine(const SectionEntry& section) const {
        return section.HeaderId != kNoLine ? NextKeyLine(section.HeaderId + 1)
                                           : KeyLineOf(section.FirstKey);
    }
    [[nodiscard]] LineRef LineOfKey(std::uint32_t line) const;
    [[nodiscard]] LineRef KeyOfSection(const SectionEntry& section, std::int32_t key) const;
    // Holds the section's key lines apart, so that an edit can change them. Throws std::bad_alloc.
    std::vector<ModelKey>& EditKeys(SectionEntry& section) const;
    // Calls visit(number, line) for the section's key lines in their order until it returns true.
    template <class Visit>
    void VisitKeys(const SectionEntry& section, Visit visit) const {
        if (section.Edited.Held()) {
            const std::vector<ModelKey>& keys = section.Edited.Keys();
            for (std::int32_t k = 0; k < section.KeyLineCount; ++k) {
                if (visit(k, keys[static_cast<std::size_t>(k)].line)) {
                    return;
                }
            }
            return;
        }
        if (section.KeyLineCount == 0) {
            return;
        }
        std::uint32_t line = FirstKeyLine(section);
        for (std::int32_t k = 0;;) {
            if (visit(k, LineOfKey(line)) || ++k == section.KeyLineCount) {
                return;
            }
            line = NextKeyLine(line + 1);
        }
    }
    // The key line KeyNo of section SectionNo; false when either number is out of range.
    [[nodiscard]] bool KeyLineAt(std::int32_t SectionNo, std::int32_t KeyNo, LineRef& line) const;
    LineRef StoreEdit(std::string_view text, LineKind kind, LineEnd end);
    // SetValue's step for Uncomment: true when it put the key line in the place of a commented-out
    // line of the key in section sectionNo.
    bool UncommentKey(std::int32_t sectionNo, std::string_view KeyName, std::string_view Value);
    void IndexKeys();
    // Sets keyTotal_ from the sections' counts.
    void CountKeys();
    void CompactEditsIfWasteful();

    std::string Path_;
    bool Mode_ = false;
    std::int32_t SectCount_ = 0;
    // The key lines of all sections, which may not pass what one section may hold either.
    std::int32_t keyTotal_ = 0;
    std::vector<SectionEntry> Sections;
    halvet::detail::LineList Lines;

    halvet::detail::LineStore store_;
    bool hadByteOrderMark_ = false;
    bool KeepLayout_ = false;
    Grammar grammar_ = Grammar::Exact;       // for the next read
    Grammar modelGrammar_ = Grammar::Exact;  // the model's, as last read
    bool FirstNamesake_ = false;
    bool IgnoreCase_ = false;
    Encoding encoding_ = Encoding::Utf8;
    LineEnd lineEnd_ = LineEnd::CrLf;  // for new lines: the most common line end of the file read
    bool crLfWhenNoneRead_ = true;
    bool Uncomment_ = false;
    // Whether an edit stored a key line that could read as commented out (its first non-blank a
    // ";" or "#"): only then may Uncomment find such a line among the edits' own.
    bool commentLikeKey_ = false;
    int threads_ = 0;            // Threads(): at least 0
    bool readLineEnds_ = false;  // whether the file read held a line end
    bool bytesAsRead_ = false;   // whether the store's file bytes are the file's: no Save since
    bool linesAsRead_ = false;   // LinesAsRead(): set by a read, cleared by LinesChanged()
    // Of every 32nd key line of the sections of Lines, its line: where the key lines of sections
    // that no edit changed are found.
    std::vector<std::uint32_t> keyIndex_;
    // The line of the key line that was the file's last line and had no line end, kNoLine for
    // none: the model's own line keeps none after a save gave the line in Lines one, and a
    // replacement takes that over.
    std::uint32_t endlessKey_ = kNoLine;
    std::size_t compactEditsAt_ = kFirstEditCompaction;
    // The names by their hashes (see SectionsIndexed); a cache that const lookups fill.
    mutable halvet::detail::NameIndex index_;
    // The file at Path that the last Read read or the last Save wrote: a save writes no other in
    // place.
    halvet::detail::FileStamp pathFile_;
    Error lastError_;
    static constexpr std::size_t kFirstEditCompaction = std::size_t{1} << 20U;
};

// An advisory lock on a settings file, held until Unlock, a new Lock or destruction. It is flock(2)
// on the file itself, so other programs can take part with flock, and the kernel drops it when its
// holder dies; on Windows it is LockFileEx on one byte far beyond the file's end, which keeps out
// other lockers only, never a program that just reads or writes the file. Hold an exclusive lock
// from before Read until after Save, and no other process that locks the file loses its update or
// reads a file half written, however many saves the holder makes. Read and Save run under the
// locks that this process holds, so a holder never waits for itself; within one process the lock
// does not keep threads apart. A child forked without exec holds none of its parent's locks and
// waits for them as another process would. No member throws.
class HalvetLock {
public:
    enum class Kind {
        Shared,     // for reading; many processes may hold one at once
        Exclusive,  // for editing an existing file
        Create,     // Exclusive, and a missing file is made (empty, 0666 less the umask) to lock
    };
    enum class Status {
        Held,
        Busy,        // another process held a lock in the way for the whole wait
        UnsafeLink,  // a link that Read and Save would not follow (see Read)
        NotAFile,    // a device, a pipe or a socket
        KernelFile,  // a file of proc, sysfs and the like, which holds no settings
        Failed,      // errno says why: ENOENT missing, EISDIR a folder, EDEADLK see Lock, ...
                     // (GetLastError on Windows: ERROR_POSSIBLE_DEADLOCK for EDEADLK)
    };
    // Long enough for a queue of a few hundred saves on a slow disk to pass, short enough that a
    // script stuck behind a holder that hangs hears of it.
    static constexpr std::chrono::milliseconds kDefaultWait{10000};

    HalvetLock();
    HalvetLock(const HalvetLock&) = delete;
    HalvetLock& operator=(const HalvetLock&) = delete;
    HalvetLock(HalvetLock&& other) noexcept;
    HalvetLock& operator=(HalvetLock&& other) noexcept;
    ~HalvetLock();

    // Releases what this object held, then locks the file at path (through links as Read follows
    // them), waiting up to wait (0: one try; milliseconds::max(), or any wait longer than the
    // clock counts, without end) for other processes' locks, and taking the lock the moment it is
    // free (on Windows within a few tens of milliseconds; on POSIX the first wait takes the
    // highest real-time signal that nobody has taken, to end its helper thread's wait). A writer
    // that waited may find that the path names a new file, renamed over the old one: it then locks
    // that one. Held on success. Failed with EDEADLK at once when this process holds a lock on the
    // file already and either lock is not Shared. With Create, a file that the lock made is removed
    // again by Unlock while it is still empty.
    Status Lock(std::string_view path, Kind kind, std::chrono::milliseconds wait = kDefaultWait);

    // Releases the lock; does nothing when none is held.
    void Unlock();

    [[nodiscard]] bool Held() const;

    // Whether the lock held is on a file that its Lock made (Create, on a missing file).
    [[nodiscard]] bool Created() const;

    // Why the last Lock did not hold the file, in the reasons of Halvet::LastError: Missing,
    // Denied, Folder, NotAFile, KernelFile, UnsafeLink, Locked (Busy), OwnLock (EDEADLK),
    // OutOfMemory or Other. With Create, a missing file that could not be made is Missing, with
    // the system's error of the making (EACCES for a folder that may not be written, say).
    // Reason::None after a Lock that held the file, and for a new object.
    [[nodiscard]] const Halvet::Error& LastError() const;

private:
    Status LockFile(std::string_view path, Kind kind, std::chrono::milliseconds wait);

    std::unique_ptr<halvet::detail::HeldFileLock> held_;
    Halvet::Error error_;
};

#endif  // C++20
