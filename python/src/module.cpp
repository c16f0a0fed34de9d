// The extension halvet._halvet: one Halvet object and the lock it is read and saved under, with
// the members the package's Python layer builds its API from. Texts cross as UTF-8, undecodable
// bytes as surrogates (Python's surrogateescape), so that every byte of a file comes back as it
// was read. The calls that touch a file, wait for a lock or copy a large document run without the
// GIL; a document is one object of the class, used by one thread at a time, so a second call while
// one runs fails at once with RuntimeError.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <halvet/halvet.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Bytes of a str (UTF-8, surrogates back to the bytes they stand for) or of bytes as they are.
std::string BytesOf(const py::handle& text) {
    // The size goes along with the pointer, so zero bytes inside the text are kept.
    if (PyBytes_Check(text.ptr()) != 0) {
        return {PyBytes_AS_STRING(text.ptr()),
                static_cast<std::size_t>(PyBytes_GET_SIZE(text.ptr()))};
    }
    if (PyUnicode_Check(text.ptr()) == 0) {
        throw py::type_error("a text must be str (or bytes), not " +
                             std::string(Py_TYPE(text.ptr())->tp_name));
    }
    // The call returns a new reference, which reinterpret_steal takes over without counting it
    // again. The character U+DCE9 becomes the single byte E9 here; a surrogate outside U+DC80 to
    // U+DCFF has no byte to go back to, so Python raises UnicodeEncodeError and the result is
    // null.
    const auto encoded = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape"));
    if (!encoded) {
        throw py::error_already_set();
    }
    return {PyBytes_AS_STRING(encoded.ptr()),
            static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr()))};
}

// The way back from BytesOf: a byte E9 that is not part of valid UTF-8 becomes U+DCE9, and BytesOf
// turns that into E9 again. It makes a Python object, so the caller must hold the GIL.
py::str TextOf(std::string_view bytes) {
    PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                          "surrogateescape");
    if (text == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(text);
}

// The names go to Python as they are spelled here, so a changed spelling changes what the Python
// layer receives. The switch has no default, which lets a compiler warn when an enumerator has no
// case; the return after it serves values outside the enumeration.
const char* ReasonName(Halvet::Reason reason) {
    using R = Halvet::Reason;
    switch (reason) {
        case R::None:
            return "None";
        case R::NoPath:
            return "NoPath";
        case R::Missing:
            return "Missing";
        case R::Empty:
            return "Empty";
        case R::Denied:
            return "Denied";
        case R::Folder:
            return "Folder";
        case R::NotAFile:
            return "NotAFile";
        case R::KernelFile:
            return "KernelFile";
        case R::UnsafeLink:
            return "UnsafeLink";
        case R::Locked:
            return "Locked";
        case R::OwnLock:
            return "OwnLock";
        case R::Replaced:
            return "Replaced";
        case R::NotUtf16:
            return "NotUtf16";
        case R::TooLarge:
            return "TooLarge";
        case R::DiskFull:
            return "DiskFull";
        case R::OutOfMemory:
            return "OutOfMemory";
        case R::TextRefused:
            return "TextRefused";
        case R::NotFound:
            return "NotFound";
        case R::Ambiguous:
            return "Ambiguous";
        case R::Other:
            return "Other";
    }
    return "Other";
}

// An empty text, not None, tells that no argument is at fault.
const char* ArgumentName(Halvet::Argument argument) {
    switch (argument) {
        case Halvet::Argument::None:
            return "";
        case Halvet::Argument::SectionName:
            return "section";
        case Halvet::Argument::KeyName:
            return "key";
        case Halvet::Argument::Value:
            return "value";
    }
    return "";
}

// As with ArgumentName, an empty text stands for no refusal and also for a value the switch does
// not know.
const char* RefusalName(Halvet::Refusal refusal) {
    using F = Halvet::Refusal;
    switch (refusal) {
        case F::None:
            return "";
        case F::LineBreak:
            return "LineBreak";
        case F::Blank:
            return "Blank";
        case F::EqualsInKey:
            return "EqualsInKey";
        case F::CommentKey:
            return "CommentKey";
        case F::HeaderLine:
            return "HeaderLine";
        case F::NotUtf8:
            return "NotUtf8";
        case F::TooLong:
            return "TooLong";
        case F::LineComment:
            return "LineComment";
        case F::LineBlank:
            return "LineBlank";
        case F::TrailingBackslash:
            return "TrailingBackslash";
        case F::BlankRun:
            return "BlankRun";
        case F::Utf8Only:
            return "Utf8Only";
        case F::DialectsDiffer:
            return "DialectsDiffer";
        case F::NameChars:
            return "NameChars";
    }
    return "";
}

// (reason, errno, argument, refusal, the tool's sentence) for the Python layer's exceptions.
py::tuple ErrorTuple(const Halvet::Error& error, Halvet::Grammar grammar) {
    // Describe gets the grammar too, so the callers pass the document's current one. All five
    // items are made as Python objects, which needs the GIL.
    return py::make_tuple(ReasonName(error.reason), error.system, ArgumentName(error.argument),
                          RefusalName(error.refusal), TextOf(Halvet::Describe(error, grammar)));
}

// Folds A to Z alone, whatever the locale: "Key" equals "KEY", but the UTF-8 bytes of an accented
// capital and its small letter stay different. FirstOfName folds the same way, and the two must
// stay in step, or Sections would merge names that GetAll keeps apart.
bool AsciiEqual(std::string_view a, std::string_view b, bool ignoreCase) {
    if (!ignoreCase) {
        return a == b;
    }
    // Folding never changes a length, so texts of different sizes cannot be equal, and the loop
    // below may index both by the same i.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Joins a Halvet object and a lock behind one busy flag. Each public method first makes a Use,
// then turns its Python arguments into C++ strings, calls the class, and turns the result back
// while the Use still stands. The flag is not reentrant: a public method that called another
// public one would get the RuntimeError itself. The private helpers therefore take no Use and
// count on their caller's.
class Document {
public:
    // Marks the document in use for the length of one call.
    class Use {
    public:
        explicit Use(Document& doc) : doc_(doc) {
            // Setting the flag and learning its old value is one atomic step, so of two threads
            // that arrive together just one sees false. The other throws out of the constructor;
            // its destructor then does not run, and the flag stays set for the thread that owns
            // it.
            if (doc_.busy_.exchange(true)) {
                throw std::runtime_error(
                    "halvet: a document is used by one thread at a time, and another thread is "
                    "using this one");
            }
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        // Runs also when the call leaves by an exception, so a failed call does not leave the
        // document marked as busy.
        ~Use() { doc_.busy_.store(false); }

    private:
        Document& doc_;
    };

    void Configure(const std::string& dialect, bool ignoreCase, bool first) {
        const Use use(*this);
        Halvet::Grammar grammar = Halvet::Grammar::Common;
        // Checked before any switch is touched: an unknown name raises ValueError and leaves the
        // document's settings as they were.
        if (!Halvet::GrammarNamed(dialect, grammar)) {
            throw py::value_error("unknown dialect " + dialect);
        }
        doc_.LineGrammar(grammar);
        doc_.IgnoreCase(ignoreCase);
        doc_.FirstNamesake(first);
        // An edit changes the lines it edits and no other; a new file ends its lines as this
        // system's text files do.
        doc_.KeepLayout(true);
#ifdef _WIN32
        doc_.CrLfWhenNoneRead(true);
#else
        doc_.CrLfWhenNoneRead(false);
#endif
    }

    bool Exact() {
        const Use use(*this);
        return doc_.LineGrammar() == Halvet::Grammar::Exact;
    }
    std::string Dialect() {
        const Use use(*this);
        return std::string(Halvet::GrammarName(doc_.LineGrammar()));
    }
    bool IgnoreCase() {
        const Use use(*this);
        return doc_.IgnoreCase();
    }
    void IgnoreCase(bool on) {
        const Use use(*this);
        doc_.IgnoreCase(on);
    }
    bool First() {
        const Use use(*this);
        return doc_.FirstNamesake();
    }
    void First(bool on) {
        const Use use(*this);
        doc_.FirstNamesake(on);
    }
    // Bytes and not str, since a file name on POSIX systems need not be valid UTF-8.
    py::bytes Path() {
        const Use use(*this);
        return {doc_.Path()};
    }
    void Path(const py::bytes& path) {
        const Use use(*this);
        doc_.Path(std::string(path));
    }

    // kind: 0 shared, 1 exclusive, 2 create; waitMs < 0 waits without end.
    bool Lock(const py::bytes& path, int kind, std::int64_t waitMs) {
        const Use use(*this);
        // Copied out of the Python object while the GIL is still held; after the release below no
        // Python object may be touched.
        const std::string name(path);
        // The longest duration stands for waiting without end, so a negative number does not reach
        // the lock. With waitMs 0 the wait is zero milliseconds, and 1500 gives a second and a
        // half.
        const auto wait =
            waitMs < 0 ? std::chrono::milliseconds::max() : std::chrono::milliseconds(waitMs);
        // Any kind other than 0 and 1 is taken as Create, negative numbers included.
        const HalvetLock::Kind how = kind == 0   ? HalvetLock::Kind::Shared
                                     : kind == 1 ? HalvetLock::Kind::Exclusive
                                                 : HalvetLock::Kind::Create;
        // Declared after the Use, so it is destroyed first: the GIL is taken back, and then the
        // document is marked free. During the wait other Python threads run, but their calls on
        // this document, Unlock among them, raise RuntimeError.
        const py::gil_scoped_release unlocked;
        return lock_.Lock(name, how, wait) == HalvetLock::Status::Held;
    }
    void Unlock() {
        const Use use(*this);
        lock_.Unlock();
    }
    bool LockHeld() {
        const Use use(*this);
        return lock_.Held();
    }
    bool LockCreated() {
        const Use use(*this);
        return lock_.Created();
    }
    py::tuple LockError() {
        const Use use(*this);
        // The sentence is worded for the document's grammar, though the error is the lock's own.
        return ErrorTuple(lock_.LastError(), doc_.LineGrammar());
    }
    py::tuple LastError() {
        const Use use(*this);
        // Tells of an earlier call, so it must be asked for before another call on the document
        // can replace the error.
        return ErrorTuple(doc_.LastError(), doc_.LineGrammar());
    }

    // Takes no lock by itself: a caller who wants the file unchanged from Read to Save calls Lock
    // first and Unlock after.
    bool Read() {
        const Use use(*this);
        const py::gil_scoped_release unlocked;
        return doc_.Read();
    }
    bool ReadBytes(const py::handle& text) {
        const Use use(*this);
        // An own copy, made under the GIL, so the bytes stay valid while other Python threads run
        // during the read.
        const std::string bytes = BytesOf(text);
        const py::gil_scoped_release unlocked;
        return doc_.ReadBytes(bytes);
    }
    bool Save() {
        const Use use(*this);
        const py::gil_scoped_release unlocked;
        return doc_.Save();
    }
    py::bytes SaveBytes() {
        const Use use(*this);
        std::string bytes;
        {
            // The block ends the release before the return line, because building the py::bytes
            // needs the GIL again. The string is declared outside so that it outlives the block.
            const py::gil_scoped_release unlocked;
            bytes = doc_.SaveBytes();
        }
        return {bytes};
    }
    bool SaveWouldChange() {
        const Use use(*this);
        const py::gil_scoped_release unlocked;
        return doc_.SaveWouldChange();
    }
    py::bytes BytesAsRead() {
        const Use use(*this);
        // A view, not a copy: it is turned into a Python object before the Use ends, so no other
        // call can change the document under it. The size is passed on, which keeps zero bytes.
        const std::string_view bytes = doc_.BytesAsRead();
        return {bytes.data(), bytes.size()};
    }
    bool IsUtf16() {
        const Use use(*this);
        return doc_.IsUtf16();
    }
    void Release() {
        const Use use(*this);
        doc_.Release();
    }

    // The value in effect, or None.
    py::object Get(const py::handle& section, const py::handle& key) {
        const Use use(*this);
        const std::string s = BytesOf(section);
        const std::string k = BytesOf(key);
        // No value holds a lone line end (lines end at them, and SetValue refuses them).
        constexpr std::string_view kMissing = "\n";
        // The line end is the default handed to GetValue, so getting it back means that no key was
        // found. A key with nothing after its "=" gives an empty str and not None.
        const std::string value = doc_.GetValue(s, k, kMissing);
        if (value == kMissing) {
            return py::none();
        }
        return TextOf(value);
    }

    // (status, value) of a typed read: 0 found, 1 missing, 2 not of the type, 3 out of range; and
    // the text read, for a message.
    py::tuple Typed(const py::handle& section, const py::handle& key, char type) {
        const Use use(*this);
        const std::string s = BytesOf(section);
        const std::string k = BytesOf(key);
        py::object value = py::none();
        // Each of the three branches below overwrites both the status and the value.
        Halvet::ValueStatus status = Halvet::ValueStatus::Missing;
        if (type == 'b') {
            const Halvet::Typed<bool> read = doc_.GetBool(s, k);
            status = read.status;
            value = py::bool_(read.value);
        } else if (type == 'i') {
            const Halvet::Typed<std::int64_t> read = doc_.GetInt(s, k);
            status = read.status;
            value = py::int_(read.value);
        } else {
            // Any letter other than 'b' and 'i' reads a double; the Python side names it 'f'.
            const Halvet::Typed<double> read = doc_.GetDouble(s, k);
            status = read.status;
            value = py::float_(read.value);
        }
        // The value is filled in whatever the status, so a caller must look at the status before
        // using it. The status crosses as the enumerator's number, which ties the Python side to
        // the order of Halvet::ValueStatus.
        return py::make_tuple(static_cast<int>(status), value);
    }

    bool HasSection(const py::handle& section) {
        const Use use(*this);
        // FindSect gives an index from 0 up, or a negative number when no section has the name.
        return doc_.FindSect(BytesOf(section)) >= 0;
    }

    // Whether any section of the name holds the key.
    bool HasKey(const py::handle& section, const py::handle& key) {
        const Use use(*this);
        // A typed read serves as the test for presence: a value such as "hello" is no bool, but
        // its status is then "not of the type" and not Missing, so the key counts as held.
        return doc_.GetBool(BytesOf(section), BytesOf(key)).status != Halvet::ValueStatus::Missing;
    }

    // Section names in file order, each once (names compared as the document compares them).
    std::vector<py::str> Sections() {
        const Use use(*this);
        std::vector<std::string> names;
        std::unordered_set<std::string> seen;
        for (std::int32_t i = 0; i < doc_.SectCount(); ++i) {
            std::string name = doc_.GetSect(i);
            // FirstOfName folds a copy, so name keeps its spelling and can still be moved. When
            // case is ignored, [Net] followed by [net] gives the one entry "Net", the first
            // spelling met.
            if (FirstOfName(seen, name)) {
                names.push_back(std::move(name));
            }
        }
        return Texts(names);
    }

    // The key names of the section of that name in effect, in file order, each once; None when no
    // section bears the name.
    std::optional<std::vector<py::str>> Keys(const py::handle& section) {
        const Use use(*this);
        const std::int32_t found = doc_.FindSect(BytesOf(section));
        // Keeps a section that is absent (None) apart from one that is there without keys (an
        // empty list).
        if (found < 0) {
            return std::nullopt;
        }
        std::vector<std::string> names;
        std::unordered_set<std::string> seen;
        // Counts the keys of the one section found; those of further sections with the same name
        // are not listed here, while GetAll walks through them all.
        const std::int32_t count = doc_.KeyCount(found);
        for (std::int32_t k = 0; k < count; ++k) {
            std::string name = doc_.GetKey(found, k);
            if (FirstOfName(seen, name)) {
                names.push_back(std::move(name));
            }
        }
        return Texts(names);
    }

    // Every value of the key in every section of the name, in file order.
    std::vector<py::str> GetAll(const py::handle& section, const py::handle& key) {
        const Use use(*this);
        const std::string s = BytesOf(section);
        const std::string k = BytesOf(key);
        std::vector<std::string> values;
        for (std::int32_t i = 0; i < doc_.SectCount(); ++i) {
            // Compares the names itself instead of asking FindSect, which gives one index only.
            // With k=1 and k=2 in one [a] and k=3 in a later [a], the result is 1, 2, 3, whichever
            // namesake is in effect; with no match it is an empty list.
            if (!AsciiEqual(doc_.GetSect(i), s, doc_.IgnoreCase())) {
                continue;
            }
            const std::int32_t count = doc_.KeyCount(i);
            for (std::int32_t n = 0; n < count; ++n) {
                if (AsciiEqual(doc_.GetKey(i, n), k, doc_.IgnoreCase())) {
                    values.push_back(doc_.GetValue(i, n));
                }
            }
        }
        return Texts(values);
    }

    // None when stored, else the error tuple of the refusal (checked first, as the tool does: a
    // text whose line would not read back as it is refused in either grammar).
    py::object Set(const py::handle& section, const py::handle& key, const py::handle& value) {
        const Use use(*this);
        const std::string s = BytesOf(section);
        const std::string k = BytesOf(key);
        const std::string v = BytesOf(value);
        // The refusal comes back as a value and not as an exception, and nothing has been stored
        // at this point.
        if (const Halvet::Error refused = doc_.CheckSetting(s, k, v);
            refused.reason != Halvet::Reason::None) {
            return ErrorTuple(refused, doc_.LineGrammar());
        }
        // A text that passed the check can still fail to be stored; the reason is then the
        // document's LastError, read under the same Use so that no other thread's call comes
        // between.
        if (!doc_.SetValue(s, k, v)) {
            return ErrorTuple(doc_.LastError(), doc_.LineGrammar());
        }
        return py::none();
    }

    bool Delete(const py::handle& section, const py::handle& key) {
        const Use use(*this);
        const std::string s = BytesOf(section);
        // None and an empty str make the same call. None has to be caught here, since BytesOf
        // would raise a TypeError for it.
        const std::string k = key.is_none() ? std::string() : BytesOf(key);
        return doc_.Delete(s, k);
    }

    std::int32_t KeyCount() {
        const Use use(*this);
        return doc_.KeyCount();
    }

private:
    // Whether name is new to seen, which it joins (in lower case when case is ignored).
    bool FirstOfName(std::unordered_set<std::string>& seen, std::string_view name) const {
        // The set holds folded names only, so the switch must not change while one set is being
        // filled; the caller's Use sees to that. With case ignored, "Port" and "PORT" both become
        // "port", and the second is not new.
        std::string folded(name);
        if (doc_.IgnoreCase()) {
            for (char& c : folded) {
                if (c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c + ('a' - 'A'));
                }
            }
        }
        // The second member of insert's result is true only when the name was not in the set yet.
        return seen.insert(std::move(folded)).second;
    }
    // Needs the GIL, as each entry becomes a Python str through TextOf; pybind11 then hands the
    // vector to Python as a list.
    static std::vector<py::str> Texts(const std::vector<std::string>& texts) {
        std::vector<py::str> out;
        out.reserve(texts.size());
        for (const std::string& text : texts) {
            out.push_back(TextOf(text));
        }
        return out;
    }

    Halvet doc_;
    // Separate from doc_: in this class only Lock and Unlock change its state, and Read and Save
    // do not look at it.
    HalvetLock lock_;
    // Atomic so that the test in Use holds by itself, without leaning on the GIL.
    std::atomic<bool> busy_{false};
};

}  // namespace

// The name must match the extension module's file name, as Python looks for an init function made
// from it. pybind11 turns the C++ exceptions thrown above into Python's: runtime_error into
// RuntimeError, value_error into ValueError, type_error into TypeError.
PYBIND11_MODULE(_halvet, m) {
    m.doc() = "The Halvet class and its lock; the package halvet gives them a Python API.";
    // The properties below use overload_cast because getter and setter share one name, and the
    // argument list is what tells them apart.
    py::class_<Document>(m, "Document", "One Halvet object and the lock it holds.")
        .def(py::init<>())
        .def("configure", &Document::Configure, py::arg("dialect"), py::arg("ignore_case"),
             py::arg("first"), "Sets the grammar by its name and its switches, the layout kept.")
        .def_property_readonly("exact", &Document::Exact,
                               "Whether lines read by the exact grammar.")
        .def_property_readonly("dialect", &Document::Dialect, "The grammar's name.")
        .def_property("ignore_case", py::overload_cast<>(&Document::IgnoreCase),
                      py::overload_cast<bool>(&Document::IgnoreCase), "IgnoreCase.")
        .def_property("first", py::overload_cast<>(&Document::First),
                      py::overload_cast<bool>(&Document::First), "FirstNamesake.")
        .def_property("path", py::overload_cast<>(&Document::Path),
                      py::overload_cast<const py::bytes&>(&Document::Path), "Path, as bytes.")
        .def("lock", &Document::Lock, py::arg("path"), py::arg("kind"), py::arg("wait_ms"),
             "HalvetLock::Lock without the GIL; whether it is held.")
        .def("unlock", &Document::Unlock, "HalvetLock::Unlock.")
        .def("lock_held", &Document::LockHeld, "HalvetLock::Held.")
        .def("lock_created", &Document::LockCreated, "HalvetLock::Created.")
        .def("lock_error", &Document::LockError, "The lock's LastError as a tuple.")
        .def("last_error", &Document::LastError, "LastError as a tuple.")
        .def("read", &Document::Read, "Read without the GIL.")
        .def("read_bytes", &Document::ReadBytes, py::arg("text"), "ReadBytes without the GIL.")
        .def("save", &Document::Save, "Save without the GIL.")
        .def("save_bytes", &Document::SaveBytes, "SaveBytes without the GIL.")
        .def("save_would_change", &Document::SaveWouldChange, "SaveWouldChange without the GIL.")
        .def("bytes_as_read", &Document::BytesAsRead, "BytesAsRead.")
        .def("is_utf16", &Document::IsUtf16, "IsUtf16.")
        .def("release", &Document::Release, "Release.")
        .def("get", &Document::Get, py::arg("section"), py::arg("key"),
             "The value in effect, or None.")
        .def("typed", &Document::Typed, py::arg("section"), py::arg("key"), py::arg("type"),
             "(status, value) of GetBool ('b'), GetInt ('i') or GetDouble ('f').")
        .def("has_section", &Document::HasSection, py::arg("section"), "FindSect >= 0.")
        .def("has_key", &Document::HasKey, py::arg("section"), py::arg("key"),
             "Whether a section of the name holds the key.")
        .def("sections", &Document::Sections, "Distinct section names in file order.")
        .def("keys", &Document::Keys, py::arg("section"),
             "Distinct key names of the section in effect, or None.")
        .def("get_all", &Document::GetAll, py::arg("section"), py::arg("key"),
             "Every value of the key in the sections of the name.")
        .def("set", &Document::Set, py::arg("section"), py::arg("key"), py::arg("value"),
             "CheckSetting, then SetValue; None, or the refusal's error tuple.")
        .def("delete", &Document::Delete, py::arg("section"), py::arg("key") = py::none(),
             "Delete; whether anything was removed.")
        .def("key_count", &Document::KeyCount, "KeyCount of the whole model.");
    // A function of the module and not of Document: it needs no document and so takes no Use, and
    // it can be called while one is busy.
    m.def(
        "grammar_for",
        [](const py::bytes& path) {
            const Halvet::GrammarChoice choice = Halvet::GrammarFor(std::string(path));
            // Returns the pair (grammar name, rule). The name is the kind of text that configure
            // takes as its dialect.
            return py::make_tuple(py::str(std::string(Halvet::GrammarName(choice.grammar))),
                                  py::str(std::string(choice.rule)));
        },
        py::arg("path"), "GrammarFor of the path's bytes: the grammar's name and the rule.");
}
