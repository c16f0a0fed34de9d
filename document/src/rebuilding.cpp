// RebuildLines merges the section model back into the raw lines, in one walk over the old lines
// into a fresh list: header and key lines come from the model, every other line stays in its
// order. Where the model's lines go is the one thing the two ways of saving differ in:
//
// - By design, model sections take the places of the old header lines by position, each with its
//   key lines right under its header; old key lines are left out, except those above the first
//   header, which belong to no section.
// - With the layout kept, every line stays where it stood. An old header or key line is written in
//   its place when a model line stands for it (its line id, the index of the old line), else it is
//   left out; new key lines follow the last key line of their section, new sections the end.
//
// The new list is allocated whole before the walk, for the most lines it can write, so that
// running out of memory throws while the lines are as they were. The walk reads the old list once
// from the front, and gives its memory back as it leaves it behind: a save holds little more than
// one list of a large file's lines.

#include <algorithm>
#include <new>
#include <vector>

#include "grammar/dialect.hpp"
#include "halvet/halvet.hpp"
#include "line_grammar_common.hpp"

namespace {

using halvet::detail::LineRef;

bool IsBlankText(std::string_view line) {
    return halvet::detail::common::IndentOf(line) == line.size();
}

constexpr std::size_t kNone = SIZE_MAX;
// How often the walk gives the old lines behind it back: every 512 KiB of them.
constexpr std::size_t kReleaseEvery = (std::size_t{512} << 10U) / sizeof(LineRef);
// The most lines between two headers that a rebuild by design copies at once.
constexpr std::size_t kPiece = 4096;

}  // namespace

void Halvet::RebuildLines() {
    const bool keep = KeepsLayout();
    const bool common = InDialect();

    // Each model section writes at most a blank line, its header and its key lines; in the common
    // grammar a key line may take a blank line after it.
    std::size_t modelLines = 0;
    std::size_t modelKeys = 0;
    for (const SectionEntry& section : Sections) {
        const auto keys = static_cast<std::size_t>(section.KeyLineCount);
        modelKeys += keys;
        modelLines += 2 + (common ? 2 * keys : keys);
    }
    const std::size_t oldSize = Lines.size();
    if (oldSize + modelLines + 1 >= kNoLine) {
        throw std::bad_alloc();  // beyond the line ids
    }
    halvet::detail::LineList merged;
    merged.reserve(oldSize + modelLines + 1);
    std::vector<std::uint32_t> index;
    index.reserve(modelKeys / kKeyIndexStep + 1);
    // Nothing below allocates.

    std::uint32_t keysWritten = 0;
    std::uint32_t endless = kNoLine;
    const auto lastWritten = [&] { return static_cast<std::uint32_t>(merged.size() - 1); };
    // A key line and a line that the rebuild brings under it which would read as its value's rest
    // stand apart by a blank line. Lines that were neighbours in the file read so already.
    const auto put = [&](LineRef line) {
        if (common && !merged.empty() && JoinsValue(merged.back(), line)) {
            merged.push_back(LineRef().WithEnd(lineEnd_));
        }
        merged.push_back(line);
    };
    // ownEndless: the model's own line has no line end (the file's last line had none).
    const auto putKey = [&](LineRef line, bool ownEndless) {
        put(line);
        if (keysWritten % kKeyIndexStep == 0) {
            index.push_back(lastWritten());
        }
        if (ownEndless) {
            endless = lastWritten();
        }
        ++keysWritten;
    };
    const auto putAllKeys = [&](const SectionEntry& section) {
        if (section.Edited.Held()) {
            for (const ModelKey& key : section.Edited.Keys()) {
                putKey(key.line, key.line.End() == LineEnd::None);
            }
        } else if (section.KeyLineCount > 0) {
            std::uint32_t line = FirstKeyLine(section);
            for (std::int32_t k = 0;;) {
                putKey(LineOfKey(line), line == endlessKey_);
                if (++k == section.KeyLineCount) {
                    break;
                }
                line = NextKeyLine(line + 1);
            }
        }
    };
    // Sections stand apart by one blank line.
    const auto writeSection = [&](std::size_t number) {
        SectionEntry& section = Sections[number];
        if (number > 0 && !merged.empty() && merged.back().Size() != 0) {
            put(LineRef().WithEnd(lineEnd_));
        }
        put(HeaderOf(section));
        const std::uint32_t header = lastWritten();
        const std::uint32_t firstKey = keysWritten;
        if (common || section.Edited.Held() || section.HeaderId == kNoLine) {
            putAllKeys(section);
        } else {
            // The key lines of Lines under its header, in one plain loop: most of a rebuild. Each
            // line is copied and the place moves on past a key line only, which spares a branch
            // on every line's kind.
            const LineRef* const from = Lines.data();
            const std::size_t base = merged.size();
            const auto count = static_cast<std::size_t>(section.KeyLineCount);
            merged.resize(base + count);  // within the room reserved
            LineRef* out = merged.data() + base;
            LineRef* const stop = out + count;
            for (std::uint32_t line = section.HeaderId + 1; out != stop; ++line) {
                const LineRef old = from[line];
                *out = old;
                const bool key = old.Kind() == LineKind::Key;
                if (line == endlessKey_ && key) {
                    *out = old.WithEnd(LineEnd::None);
                    endless = static_cast<std::uint32_t>(out - merged.data());
                }
                out += key ? 1 : 0;
            }
            const std::uint32_t firstIndexed =
                (keysWritten + kKeyIndexStep - 1) / kKeyIndexStep * kKeyIndexStep;
            for (std::uint32_t k = firstIndexed; k - keysWritten < count; k += kKeyIndexStep) {
                index.push_back(static_cast<std::uint32_t>(base + (k - keysWritten)));
            }
            keysWritten += static_cast<std::uint32_t>(count);
        }
        section.HeaderId = header;  // after its keys were read from the old lines
        section.FirstKey = firstKey;
    };

    std::size_t nextSection = 0;
    bool pastFirstHeader = false;
    // Kept layout: the section of the last header written, the number of its next key line, and
    // the old lines from deferredFrom on, which wait for its next key line: its other lines go
    // after it, and new key lines after the last one.
    SectionEntry* current = nullptr;
    std::int32_t nextKey = 0;
    bool keyWritten = false;
    std::size_t deferredFrom = kNone;

    const auto open = [&](SectionEntry& section) {
        current = &section;
        nextKey = 0;
        keyWritten = false;
        section.FirstKey = keysWritten;
    };
    const auto putDeferred = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (Lines[i].Kind() == LineKind::Other) {
                put(Lines[i]);
            }
        }
    };
    const auto close = [&](std::size_t end) {
        if (current == nullptr) {
            return;
        }
        const std::size_t from = deferredFrom == kNone ? end : deferredFrom;
        // New keys go after the last key line, and after the lines that continue its value for
        // other programs (an indented line, or any after a trailing backslash), so that they do
        // not take over that value's rest. A blank line ends a value: a Windows path that ends in
        // a backslash does not reach over it to the next section's lines. In the common grammar
        // those lines are the key line's own. The first keys of the section "" go right above the
        // first header, above the blank lines before it.
        std::size_t split = from;
        if (Headless(*current) && !keyWritten) {
            split = end;
            for (std::size_t i = end; i > from; --i) {
                const LineRef line = Lines[i - 1];
                if (line.Kind() != LineKind::Other) {
                    continue;
                }
                if (!IsBlankText(Text(line))) {
                    break;
                }
                split = i - 1;
            }
        } else if (common && !keyWritten &&
                   Rules().continuation == halvet::detail::grammar::Continuation::Indent) {
            // Under a header, an indented line would read as the rest of a new key's value, and a
            // blank line does not end a value that a deeper line goes on: the keys go below them.
            const auto rules = halvet::detail::grammar::LineRules::Of(Rules());
            for (std::size_t i = from; i < end; ++i) {
                const std::string_view line = Text(Lines[i]);
                if (Lines[i].Kind() == LineKind::Other && !rules.IsSkipped(line) &&
                    halvet::detail::common::IndentOf(line) > 0) {
                    split = i + 1;
                }
            }
        } else if (keyWritten && !common) {
            std::string_view previous = Text(merged.back());
            for (; split < end; ++split) {
                if (Lines[split].Kind() != LineKind::Other) {
                    continue;
                }
                const std::string_view line = Text(Lines[split]);
                const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
                const bool indented = line.starts_with(' ') || line.starts_with('\t');
                if (blank || (!indented && !previous.ends_with('\\'))) {
                    break;
                }
                previous = line;
            }
        }
        putDeferred(from, split);
        if (current->Edited.Held()) {
            const std::vector<ModelKey>& keys = current->Edited.Keys();
            for (; nextKey < current->KeyLineCount; ++nextKey) {
                const ModelKey& key = keys[static_cast<std::size_t>(nextKey)];
                putKey(key.line, key.line.End() == LineEnd::None);
            }
        }
        putDeferred(split, end);
        deferredFrom = kNone;
        current = nullptr;
    };

    // The section "" of the common grammar is the key lines above the first header: it is open
    // from the first line on.
    if (keep && common && SectCount_ > 0 && Headless(Sections.front())) {
        open(Sections.front());
        nextSection = 1;
    }

    std::size_t released = 0;
    for (std::size_t i = 0; i < oldSize; ++i) {
        if (i - released >= kReleaseEvery) {
            // Behind the walk, the lines waiting for a key line, and the next section to write
            // (whose key lines a rebuild by design reads from its header on).
            std::size_t needed = std::min(i, deferredFrom);
            if (nextSection < Sections.size() && Sections[nextSection].HeaderId != kNoLine) {
                needed = std::min<std::size_t>(needed, Sections[nextSection].HeaderId);
            }
            halvet::detail::ReleaseBlockFront(Lines.data(), Lines.capacity() * sizeof(LineRef),
                                              needed * sizeof(LineRef));
            released = i;
        }
        const LineRef old = Lines[i];
        if (!keep) {
            if (old.Kind() == LineKind::Section) {
                pastFirstHeader = true;
                // A header with no model section left (sections were deleted) is left out, so
                // that the file reads back as the model; the lines after it stay.
                if (nextSection < Sections.size()) {
                    writeSection(nextSection++);
                }
                continue;
            }
            // The lines up to the next header, a piece at a time, copied as above: the other
            // lines stay, and above the first header every line.
            const std::size_t end = std::min(oldSize, i + kPiece);
            std::size_t to = i + 1;
            while (to < end && Lines[to].Kind() != LineKind::Section) {
                ++to;
            }
            const std::size_t base = merged.size();
            merged.resize(base + (to - i));  // within the room reserved
            LineRef* out = merged.data() + base;
            for (std::size_t j = i; j < to; ++j) {
                const LineRef line = Lines[j];
                *out = line;
                out += !pastFirstHeader || line.Kind() == LineKind::Other ? 1 : 0;
            }
            merged.resize(static_cast<std::size_t>(out - merged.data()));
            i = to - 1;
            continue;
        }
        switch (old.Kind()) {
            case LineKind::Section:
                close(i);
                pastFirstHeader = true;
                if (nextSection < Sections.size() && Sections[nextSection].HeaderId == i) {
                    SectionEntry& section = Sections[nextSection++];
                    put(old);  // the old line's end, as the last save settled it
                    section.HeaderId = lastWritten();
                    open(section);
                }
                break;
            case LineKind::Key:
                if (!pastFirstHeader && !common) {
                    put(old);  // above the first header: no section's
                } else if (current != nullptr && nextKey < current->KeyLineCount) {
                    // Every key line under the header of a section that no edit changed is one of
                    // its own; an edited one names the lines it kept.
                    LineRef line = old;
                    bool ownEndless = i == endlessKey_;
                    if (current->Edited.Held()) {
                        const ModelKey& key =
                            current->Edited.Keys()[static_cast<std::size_t>(nextKey)];
                        if (key.id != i) {
                            break;  // deleted
                        }
                        line = key.replaced ? key.line : old;
                        ownEndless = key.line.End() == LineEnd::None;
                    }
                    if (deferredFrom != kNone) {
                        putDeferred(deferredFrom, i);
                        deferredFrom = kNone;
                    }
                    putKey(line, ownEndless);
                    ++nextKey;
                    keyWritten = true;
                }
                break;
            case LineKind::Other:
                if (current == nullptr) {
                    put(old);
                } else if (deferredFrom == kNone) {
                    deferredFrom = i;
                }
                break;
        }
    }
    close(oldSize);
    for (; nextSection < Sections.size(); ++nextSection) {
        writeSection(nextSection);
    }
    // Nothing left to keep is one empty line, since a 0-byte file would not read; with the layout
    // kept, a file of only a byte-order mark stays as it is.
    if (merged.empty() && !(keep && hadByteOrderMark_)) {
        merged.push_back(LineRef());
    }

    for (SectionEntry& section : Sections) {
        section.Edited.Drop();  // the key lines are those of the new lines now
    }
    Lines = std::move(merged);
    keyIndex_ = std::move(index);
    endlessKey_ = endless;
    LinesChanged();
}

// Two lines that stood apart in the file can meet in a rebuild: a key line and the line that
// followed a deleted section's header, or a new key line and the line below its header. Where the
// lower one would read as the rest of the key's value, a blank line keeps them apart.
bool Halvet::JoinsValue(LineRef keyLine, LineRef below) const {
    if (keyLine.Kind() != LineKind::Key) {
        return false;
    }
    if (!keyLine.InEditStore() && !below.InEditStore() &&
        below.Offset() ==
            keyLine.Offset() + keyLine.Size() + halvet::detail::LineEndSize(keyLine.End())) {
        return false;
    }
    std::string_view unit = Text(keyLine);
    // Comment lines inside a value are skipped: whether it goes on is its last other line's say.
    const auto rules = halvet::detail::grammar::LineRules::Of(Rules());
    std::string_view last = halvet::detail::grammar::LastLineOf(unit);
    while (Rules().commentsInsideValues && last.size() < unit.size() && rules.IsSkipped(last)) {
        unit = unit.substr(0, unit.find_last_of("\r\n", unit.size() - last.size() - 1));
        if (!unit.empty() && unit.back() == '\r') {
            unit.remove_suffix(1);
        }
        last = halvet::detail::grammar::LastLineOf(unit);
    }
    return halvet::detail::grammar::Continues(Rules(), halvet::detail::grammar::FirstLineOf(unit),
                                              last,
                                              halvet::detail::grammar::FirstLineOf(Text(below)));
}
