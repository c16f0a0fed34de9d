// The simple properties, Release, and the helpers that every concern shares.

#include "halvet/halvet.hpp"

#include <new>

#include "file/io.hpp"
#include "grammar/dialect.hpp"

const std::string& Halvet::Path() const { return Path_; }

// A path equal to the present one keeps what pathFile_ holds; a different one resets it before the
// text is assigned, so that state about one path is not carried over to another.
void Halvet::Path(std::string_view nv) {
    if (nv != Path_) {
        pathFile_ = {};
    }
    try {
        Path_.assign(nv);
    } catch (const std::bad_alloc&) {
        Path_.clear();  // no path at all rather than the old one: nothing is saved to a wrong file
    }
}

bool Halvet::Mode() const { return Mode_; }

void Halvet::Mode(bool nv) { Mode_ = nv; }

bool Halvet::KeepLayout() const { return KeepLayout_; }

void Halvet::KeepLayout(bool nv) { KeepLayout_ = nv; }

Halvet::Grammar Halvet::LineGrammar() const { return grammar_; }

// grammar_ takes the new value at once, but Rules() goes by modelGrammar_, so a model that already
// holds lines or sections keeps being read by the grammar it had.
void Halvet::LineGrammar(Grammar nv) {
    grammar_ = nv;
    // A model read with one grammar is not taken apart with another; an empty one has nothing to
    // take apart.
    if (Lines.empty() && Sections.empty()) {
        modelGrammar_ = nv;
    }
}

bool Halvet::FirstNamesake() const { return FirstNamesake_; }

// LastInEffect() asks for this flag on each call, and it matters only in a dialect whose rules put
// the last namesake in effect: there, true makes lookups take the first.
void Halvet::FirstNamesake(bool nv) { FirstNamesake_ = nv; }

bool Halvet::IgnoreCase() const { return IgnoreCase_; }

void Halvet::IgnoreCase(bool nv) { IgnoreCase_ = nv; }
bool Halvet::Uncomment() const { return Uncomment_; }

void Halvet::Uncomment(bool nv) { Uncomment_ = nv; }

int Halvet::Threads() const { return threads_; }

// Zero and negative counts are all held as 0.
void Halvet::Threads(int nv) { threads_ = nv > 0 ? nv : 0; }

bool Halvet::CrLfWhenNoneRead() const { return crLfWhenNoneRead_; }

void Halvet::CrLfWhenNoneRead(bool nv) {
    crLfWhenNoneRead_ = nv;
    // Once line ends have been read, lineEnd_ stays as it is, and the new preference is only
    // remembered.
    if (!readLineEnds_) {
        lineEnd_ = nv ? LineEnd::CrLf : LineEnd::Lf;
    }
}

std::int32_t Halvet::SectCount() const { return SectCount_; }

Halvet::Halvet(Halvet&& other) noexcept { *this = std::move(other); }

// Members are taken over one by one, so a new member needs a line here and a reset in Release. The
// self-check matters because Release at the end would otherwise empty the object itself.
Halvet& Halvet::operator=(Halvet&& other) noexcept {
    if (this != &other) {
        Path_ = std::move(other.Path_);
        Mode_ = other.Mode_;
        SectCount_ = other.SectCount_;
        keyTotal_ = other.keyTotal_;
        Sections = std::move(other.Sections);
        Lines = std::move(other.Lines);
        store_ = std::move(other.store_);
        hadByteOrderMark_ = other.hadByteOrderMark_;
        KeepLayout_ = other.KeepLayout_;
        grammar_ = other.grammar_;
        modelGrammar_ = other.modelGrammar_;
        FirstNamesake_ = other.FirstNamesake_;
        IgnoreCase_ = other.IgnoreCase_;
        encoding_ = other.encoding_;
        lineEnd_ = other.lineEnd_;
        crLfWhenNoneRead_ = other.crLfWhenNoneRead_;
        Uncomment_ = other.Uncomment_;
        commentLikeKey_ = other.commentLikeKey_;
        threads_ = other.threads_;
        readLineEnds_ = other.readLineEnds_;
        bytesAsRead_ = other.bytesAsRead_;
        linesAsRead_ = other.linesAsRead_;
        keyIndex_ = std::move(other.keyIndex_);
        endlessKey_ = other.endlessKey_;
        compactEditsAt_ = other.compactEditsAt_;
        index_ = std::move(other.index_);
        pathFile_ = other.pathFile_;
        lastError_ = other.lastError_;
        // The plain members were only copied: without this, other would keep its old SectCount_
        // over an emptied Sections, and FindSect would index past the end.
        other.Release();
    }
    return *this;
}

// Resets the settings and the last error along with the contents.
void Halvet::Release() {
    Path_.clear();
    Mode_ = false;
    SectCount_ = 0;
    keyTotal_ = 0;
    Lines.clear();
    // clear() alone keeps the capacity; this asks for the memory back.
    Lines.shrink_to_fit();
    Sections.clear();
    Sections.shrink_to_fit();
    store_.Clear();
    hadByteOrderMark_ = false;
    KeepLayout_ = false;
    grammar_ = Grammar::Exact;
    modelGrammar_ = Grammar::Exact;
    FirstNamesake_ = false;
    IgnoreCase_ = false;
    encoding_ = Encoding::Utf8;
    // Agrees with crLfWhenNoneRead_ being true and readLineEnds_ false below, as the
    // CrLfWhenNoneRead setter would leave them.
    lineEnd_ = LineEnd::CrLf;
    crLfWhenNoneRead_ = true;
    Uncomment_ = false;
    commentLikeKey_ = false;
    threads_ = 0;
    readLineEnds_ = false;
    bytesAsRead_ = false;
    LinesChanged();
    keyIndex_.clear();
    keyIndex_.shrink_to_fit();
    endlessKey_ = kNoLine;
    compactEditsAt_ = kFirstEditCompaction;
    index_ = {};
    pathFile_ = {};
    lastError_ = {};
}

// The reference is to the member itself, so a later Fail, Succeed or Release changes what it
// shows; copy the error to keep it.
const Halvet::Error& Halvet::LastError() const { return lastError_; }

bool Halvet::IsUtf16() const { return encoding_ != Encoding::Utf8; }

std::string_view Halvet::BytesAsRead() const { return store_.FileView(); }

// Recounts from the sections instead of adjusting the old total: key line counts of 3, 0 and 2
// give 5. The 64-bit sum keeps the additions from overflowing before the narrowing.
void Halvet::CountKeys() {
    std::int64_t total = 0;
    for (const SectionEntry& section : Sections) {
        total += section.KeyLineCount;
    }
    keyTotal_ = static_cast<std::int32_t>(total);  // each edit that adds one keeps to the limit
}

// Returns false so that a caller can record the error and return in one statement. An
// out-of-memory error without a system number gets one here; a number already set is kept.
bool Halvet::Fail(const Error& error) {
    lastError_ = error;
    if (error.reason == Reason::OutOfMemory && error.system == 0) {
        lastError_.system = halvet::detail::NoMemoryErrorNumber();
    }
    return false;
}

bool Halvet::Succeed() {
    lastError_ = {};
    return true;
}

// A section without a header yields the empty name, as "[]" does in the exact grammar, so the name
// alone does not tell the two apart.
std::string_view Halvet::NameOf(const SectionEntry& section) const {
    if (Headless(section)) {
        return {};
    }
    const std::string_view header = Text(HeaderOf(section));
    // The exact grammar cuts off just the brackets: "[ a ]" is named " a ", blanks included.
    return InDialect() ? halvet::detail::grammar::SectionNameOf(Rules(), header)
                       : SectionNameOf(header);
}
