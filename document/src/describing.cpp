// Describe: the words for why a call failed, so that a program that uses the class tells its user
// what the tool would.

#include <new>
#include <string>
#include <system_error>

#include "halvet/halvet.hpp"

namespace {

// Builds the sentence for a refused text: error.argument chooses the subject and error.refusal the
// rest. Sentence calls it for Reason::TextRefused alone, the reason under which CheckSetting fills
// in both fields.
std::string RefusalSentence(const Halvet::Error& error, Halvet::Grammar grammar) {
    using Refusal = Halvet::Refusal;
    // The subject is a section name unless the argument is KeyName or Value. It stays in lower
    // case because some sentences place it in the middle, as in "the file is UTF-16 and a value is
    // not valid UTF-8".
    std::string text = "a section name";
    if (error.argument == Halvet::Argument::KeyName) {
        text = "a key name";
    } else if (error.argument == Halvet::Argument::Value) {
        text = "a value";
    }
    // Each case but None returns, so None and a number outside the enumeration both reach the
    // general sentence at the end.
    switch (error.refusal) {
        case Refusal::LineBreak:
            return text + " cannot hold a line break (CR or LF)";
        case Refusal::Blank:
            return text +
                   " cannot begin or end with a blank (it would read back without it; --exact "
                   "keeps blanks)";
        case Refusal::EqualsInKey:
            return "a key name cannot hold \"=\"";
        case Refusal::CommentKey:
            // For these three grammars the sentence names ";" alone; for the others it names "#"
            // as well.
            return grammar == Halvet::Grammar::Exact || grammar == Halvet::Grammar::Php ||
                           grammar == Halvet::Grammar::Windows
                       ? R"(a key name cannot begin with ";" (the line would be a comment))"
                       : R"(a key name cannot begin with ";" or "#" (the line would be a comment))";
        case Refusal::HeaderLine:
            return "a key name that begins with \"[\" would make a section line here";
        case Refusal::NotUtf8:
            return "the file is UTF-16 and " + text + " is not valid UTF-8";
        case Refusal::TooLong:
            // The limit is on the composed line, not on the value alone. CheckSetting takes the
            // key name and one more byte off it: with a key name of 10 bytes, 16777215 - 1 - 10
            // leaves 16777204 bytes for the value.
            return "the setting does not fit in one line (16 MiB - 1 bytes)";
        case Refusal::LineComment:
            return "a line of " + text +
                   R"( cannot begin with ";" or "#" (the file's program skips it as a comment))";
        case Refusal::LineBlank:
            // One refusal covers two conditions, a blank at either end of a line and an empty last
            // line, so the sentence has to state both.
            return "a line of " + text +
                   " cannot begin or end with a blank, nor the last be empty (the file's program "
                   "trims them)";
        case Refusal::TrailingBackslash:
            return text +
                   " cannot end with a backslash (the file's program would go on in the "
                   "next line)";
        case Refusal::BlankRun:
            return text + " cannot hold blanks in a row (the file's program reads them as one)";
        case Refusal::Utf8Only:
            return text + " must be valid UTF-8 (the file's program reads no other)";
        case Refusal::DialectsDiffer:
            return "the dialects read " + text +
                   " differently: name the file's dialect (--dialect) to write it";
        case Refusal::NameChars:
            return text +
                   " is no name the file's program takes (git: a section name of letters, digits "
                   "and \"-\", with a subsection after a \".\"; a key name of letters, digits "
                   "and \"-\" that begins with a letter)";
        case Refusal::None:
            break;
    }
    return "the setting cannot be stored";
}

// Chooses the words by error.reason. The grammar matters for TextRefused and Ambiguous alone; the
// other reasons read the same in every grammar.
std::string Sentence(const Halvet::Error& error, Halvet::Grammar grammar) {
    using Reason = Halvet::Reason;
    // The system's words, where a call of the system's failed; else the reason's own.
    const auto system = [&](const char* fallback) {
        // A code of 0 means that no system error was recorded, so the fallback is used. With
        // Reason::Missing, 0 gives "cannot be found", while 2 (ENOENT) on Linux gives the system's
        // "No such file or directory". Reasons that return plain text ignore the code.
        return error.system != 0 ? std::system_category().message(error.system)
                                 : std::string(fallback);
    };
    switch (error.reason) {
        case Reason::None:
            return "no error";
        case Reason::NoPath:
            return "no file was named (the path is empty)";
        case Reason::Missing:
            return system("cannot be found");
        case Reason::Empty:
            return "the file is empty";
        case Reason::Denied:
            return system("permission denied");
        case Reason::Folder:
            return "Is a directory";
        case Reason::NotAFile:
            // A device or a pipe could be read without end, or be written to as if it were a file.
            return "not a regular file";
        case Reason::KernelFile:
            return "not a settings file: a file of the kernel's own file system (proc, sysfs or "
                   "the like)";
        case Reason::UnsafeLink:
            return "not followed: a symbolic link in a sticky, world-writable folder that belongs "
                   "to another user (it may have been planted)";
        case Reason::Locked:
            return "locked by another process";
        case Reason::OwnLock:
            return system("this process holds only a shared lock on the file");
        case Reason::Replaced:
            return system("the path no longer names the file last read or saved there");
        case Reason::NotUtf16:
            return "not valid UTF-16 (an odd length or an unpaired surrogate)";
        case Reason::TooLarge:
            // The edits give this reason when a count of sections or key lines already stands at
            // its maximum. A single composed line that is too long is reported as TextRefused with
            // TooLong instead.
            return "too large for the model (2^31 - 1 lines, a line of 16 MiB - 1 bytes, 16 GiB "
                   "of text)";
        case Reason::DiskFull:
            return system("no space left on the disk");
        case Reason::OutOfMemory:
            return system("out of memory");
        case Reason::TextRefused:
            return RefusalSentence(error, grammar);
        case Reason::NotFound:
            // Delete and DeleteAll report this when the model has no sections; when it has some
            // but nothing matched, they do so only with Mode_ off, since otherwise they return the
            // result of Save.
            return "nothing to remove was found";
        case Reason::Ambiguous:
            if (grammar == Halvet::Grammar::Git) {
                return "git reads a key on this section's header line (\"[user] name = x\"), "
                       "which this edit would lose or double: move that key to a line of its own "
                       "first";
            }
            // For example, with "a = 1" above an indented "b = 2", git and systemd see two keys,
            // but python sees one value of two lines. An edit of a would have to touch different
            // lines for each, so a dialect must be named.
            return "the dialects read this key's lines differently (an indented line below it is "
                   "a key of its own for git and systemd and the value's rest for python; \";\" "
                   "or \"#\" after the value begins a comment for php, mysql and git; a quoted "
                   "value loses its quotes for php, mysql and git; a trailing backslash goes on "
                   "to the next line for systemd, samba and git): name the file's dialect with "
                   "--dialect (python, git, systemd, desktop, php, mysql, samba, windows)";
        case Reason::Other:
            break;
    }
    // Other ends here, as does any reason the switch does not list, so a caller gets a sentence
    // even for those.
    return system("the system's call failed");
}

}  // namespace

// Wraps Sentence so that running out of memory while building the text does not reach the caller
// as std::bad_alloc. An empty result therefore does not mean success, for which the text is "no
// error".
std::string Halvet::Describe(const Error& error, Grammar grammar) {
    try {
        return Sentence(error, grammar);
    } catch (const std::bad_alloc&) {
        // An empty string needs no allocation, so this return cannot fail in the same way again.
        return {};
    }
}
