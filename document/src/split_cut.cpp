#include "split_cut.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "line_grammar_common.hpp"
#include "line_sink.hpp"
#include "parts.hpp"

namespace halvet::detail {

namespace {

// A part's bytes, its region of the line list and what its cut found there.
struct Part {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t lineFrom = 0;   // its region of the list as sized by the count
    std::size_t lineCount = 0;  // the lines counted: the region's size
    std::size_t lineTo = 0;     // where its entries stand once the list is closed up
    std::size_t entries = 0;    // fewer than lineCount where lines joined a key line's value
    std::size_t keys = 0;
    std::size_t uncounted = 0;  // its first key lines, of no section (above the first header)
    std::size_t keyFrom = 0;    // the number among the sections' key lines of its first one
    std::size_t indexFrom = 0;  // where its entries of the key index begin
    std::size_t indexCount = 0;
    std::vector<CutHeader> headers;  // its own line numbers and key counts
    LineEndCounts counts;
    bool cut = false;
    bool outOfMemory = false;
};

// Past the next line end at or after at: after an LF, after CR LF, or after a CR alone.
std::size_t PastLineEnd(const char* data, std::size_t at, std::size_t end) {
    const char* const found =
        std::find_if(data + at, data + end, [](char c) { return c == '\r' || c == '\n'; });
    auto past = static_cast<std::size_t>(found - data);
    if (past == end) {
        return end;
    }
    ++past;
    if (found[0] == '\r' && past < end && data[past] == '\n') {
        ++past;
    }
    return past;
}

void CutPart(const char* data, Halvet::Grammar grammar, ScanForm form, LineList& lines,
             Part& part) {
    const auto onHeader = [&part](std::size_t at, std::size_t keys) HALVET_NEVER_INLINE {
        part.headers.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(keys)});
    };
    LineRef* const region = lines.data() + part.lineFrom;
    WithSink(grammar, region, region + part.lineCount, &onHeader, [&](auto sink) {
        part.cut = CutLines(data, part.begin, part.end, sink, part.counts, form);
        part.entries = static_cast<std::size_t>(sink.out - sink.first);
        part.keys = sink.keys;
        return part.cut;
    });
}

// The part's entries of the key index: every keyStep-th key line of the sections.
void IndexPart(const LineList& lines, std::size_t keyStep, const Part& part,
               std::vector<std::uint32_t>& keyIndex) {
    std::uint32_t* out = keyIndex.data() + part.indexFrom;
    std::uint32_t* const outEnd = out + part.indexCount;
    std::size_t skip = part.uncounted;
    std::size_t key = part.keyFrom;
    for (std::size_t i = part.lineTo; out != outEnd; ++i) {
        if (lines[i].Kind() != LineKind::Key) {
            continue;
        }
        if (skip > 0) {
            --skip;
            continue;
        }
        if (key % keyStep == 0) {
            *out++ = static_cast<std::uint32_t>(i);
        }
        ++key;
    }
}

// Closes up the parts' regions into one list (a dialect leaves room where lines joined),
// joins their headers, numbers their key lines among the sections' and sizes the key index.
void JoinParts(std::vector<Part>& parts, bool exact, std::size_t keyStep, SplitCut& cut) {
    std::size_t to = 0;
    for (Part& part : parts) {
        part.lineTo = to;
        if (to != part.lineFrom && part.entries > 0) {
            std::memmove(cut.lines.data() + to, cut.lines.data() + part.lineFrom,
                         part.entries * sizeof(LineRef));
        }
        to += part.entries;
        cut.endCounts.crLf += part.counts.crLf;
        cut.endCounts.lf += part.counts.lf;
        cut.endCounts.cr += part.counts.cr;
        cut.endCounts.none += part.counts.none;
    }
    cut.lines.resize(to);

    std::size_t headerCount = 0;
    for (const Part& part : parts) {
        headerCount += part.headers.size();
    }
    cut.headers.reserve(headerCount);
    std::size_t keyNumber = 0;
    std::size_t indexSize = 0;
    bool headerSeen = false;
    for (Part& part : parts) {
        // In the exact grammar the key lines above the first header belong to no section.
        if (exact && !headerSeen) {
            part.uncounted = part.headers.empty() ? part.keys : part.headers.front().keysBefore;
        }
        headerSeen = headerSeen || !part.headers.empty();
        part.keyFrom = keyNumber;
        for (const CutHeader& header : part.headers) {
            cut.headers.push_back(
                {static_cast<std::uint32_t>(part.lineTo + header.line),
                 static_cast<std::uint32_t>(keyNumber + header.keysBefore - part.uncounted)});
        }
        std::vector<CutHeader>().swap(part.headers);  // joined: its memory goes back at once
        keyNumber += part.keys - part.uncounted;
        const auto multiplesBelow = [keyStep](std::size_t n) {
            return (n + keyStep - 1) / keyStep;
        };
        part.indexFrom = indexSize;
        part.indexCount = multiplesBelow(keyNumber) - multiplesBelow(part.keyFrom);
        indexSize += part.indexCount;
    }
    cut.keys = keyNumber;
    cut.keyIndex.resize(indexSize);
}

// Whether the line that begins at lineStart might continue the value of a key line above it, in
// the dialect of rules: then no part may begin there.
bool MayContinue(const char* data, std::size_t start, std::size_t end, std::size_t lineStart,
                 grammar::Continuation continuation, const grammar::LineRules& rules) {
    if (lineStart >= end) {
        return false;
    }
    if (continuation == grammar::Continuation::Indent) {
        // A line that begins with a blank, or one that the value's lines may pass over.
        const std::string_view rest(data + lineStart, end - lineStart);
        return common::IsBlank(data[lineStart]) ||
               (rules.commentsInside && rules.IsSkipped(rest.substr(0, common::LineEndIn(rest))));
    }
    if (continuation != grammar::Continuation::Backslash || lineStart == start) {
        return false;
    }
    // The line above: before its line end, back to its start.
    std::size_t aboveEnd = lineStart - 1;
    if (data[aboveEnd] == '\n' && aboveEnd > start && data[aboveEnd - 1] == '\r') {
        --aboveEnd;
    }
    std::size_t aboveStart = aboveEnd;
    while (aboveStart > start && data[aboveStart - 1] != '\n' && data[aboveStart - 1] != '\r') {
        --aboveStart;
    }
    const std::string_view above(data + aboveStart, aboveEnd - aboveStart);
    return grammar::EndsInBackslash(above) ||
           (rules.commentsInside && !common::TrimBlanks(above).empty() && rules.IsSkipped(above));
}

// Where part of parts begins: past the first line end at or after its even share of the bytes,
// in a dialect past every line that might continue a value too. Never less for a later part.
std::size_t PartStart(const char* data, std::size_t start, std::size_t end, std::size_t part,
                      std::size_t parts, Halvet::Grammar grammar) {
    if (part == 0) {
        return start;
    }
    if (part >= parts) {
        return end;
    }
    const bool exact = grammar == Halvet::Grammar::Exact;
    const grammar::Dialect& dialect = grammar::DialectFor(grammar);
    const grammar::LineRules rules = grammar::LineRules::Of(dialect);
    std::size_t at = start + (end - start) * part / parts;
    do {
        at = PastLineEnd(data, at, end);
    } while (!exact && MayContinue(data, start, end, at, dialect.continuation, rules));
    return at;
}

}  // namespace

CutSplit& CutSplitting() {
    static CutSplit split;
    return split;
}

std::size_t CutPartsFor(std::size_t bytes, std::size_t threads) {
    const CutSplit& split = CutSplitting();
    if (split.most == 0) {
        return PartsFor(bytes, split.minBytes, threads);
    }
    const std::size_t worth = split.minBytes == 0 ? bytes : bytes / split.minBytes;
    const std::size_t most = threads == 0 ? split.most : std::min(split.most, threads);
    return worth < 2 ? 1 : std::min(worth, most);
}

CutOutcome CutInParts(const char* source, char* data, std::size_t start, std::size_t end,
                      Halvet::Grammar grammar, std::size_t partCount, std::size_t maxLines,
                      std::size_t keyStep, SplitCut& cut) {
    std::vector<Part> parts(partCount);
    // Room for a header every few hundred bytes, taken here: memory that a part's thread takes
    // would stay with that thread's own heap once freed, and add to the peak of what follows.
    for (Part& part : parts) {
        part.headers.reserve((end - start) / partCount / 256);
    }
    std::size_t team = partCount;  // the parts, when threads for all could be had
    const ScanForm form = ScanFormFor(end - start);
    CutOutcome outcome = CutOutcome::Done;
    bool outOfMemory = false;
    bool stop = false;
    // The steps between the parts' phases, on the thread that arrives last: the list sized for the
    // lines counted, then the parts' cuts joined.
    std::size_t phase = 0;
    const auto between = [&]() noexcept {
        try {
            if (phase++ == 0) {
                parts.resize(team);
                std::size_t lineCount = 0;
                for (Part& part : parts) {
                    part.lineFrom = lineCount;
                    lineCount += part.lineCount;
                }
                if (lineCount > maxLines) {
                    outcome = CutOutcome::TooLarge;  // a cut in one pass stops at the same line
                    stop = true;
                    return;
                }
                cut.lines.resize(lineCount);
                return;
            }
            outOfMemory = std::any_of(parts.begin(), parts.end(),
                                      [](const Part& part) { return part.outOfMemory; });
            if (outOfMemory || std::any_of(parts.begin(), parts.end(),
                                           [](const Part& part) { return !part.cut; })) {
                outcome = CutOutcome::TooLarge;
                stop = true;
                return;
            }
            JoinParts(parts, grammar == Halvet::Grammar::Exact, keyStep, cut);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            stop = true;
        }
    };
    PhaseBarrier phases(partCount, between);
    RunTogether(partCount, [&](std::size_t i, std::size_t count) {
        if (i == 0) {
            team = count;
            for (std::size_t missing = count; missing < partCount; ++missing) {
                phases.ArriveAndDrop();  // no thread for that part: the others share its bytes
            }
        }
        Part& part = parts[i];
        part.begin = PartStart(source, start, end, i, count, grammar);
        part.end = PartStart(source, start, end, i + 1, count, grammar);
        // The copy and the count on one thread, while the part's bytes are in that core's cache;
        // the pages that the copy touches first then fault on many threads too.
        if (source != data) {
            const std::size_t from = i == 0 ? 0 : part.begin;
            std::memcpy(data + from, source + from, part.end - from);
        }
        part.lineCount = CountLines(data + part.begin, part.end - part.begin, form);
        phases.ArriveAndWait();
        if (stop) {
            return;
        }
        try {
            CutPart(data, grammar, form, cut.lines, part);
        } catch (const std::bad_alloc&) {
            part.outOfMemory = true;
        }
        phases.ArriveAndWait();
        if (stop || part.indexCount == 0) {
            return;
        }
        IndexPart(cut.lines, keyStep, part, cut.keyIndex);
    });
    if (outOfMemory) {
        throw std::bad_alloc();
    }
    return outcome;
}

std::vector<std::size_t> PartStarts(const char* data, std::size_t start, std::size_t end,
                                    std::size_t parts, Halvet::Grammar grammar) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 1; i < parts; ++i) {
        starts.push_back(PartStart(data, start, end, i, parts, grammar));
    }
    return starts;
}

}  // namespace halvet::detail
