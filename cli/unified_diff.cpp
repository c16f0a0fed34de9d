#include "unified_diff.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace halvet::cli {

namespace {

constexpr std::size_t kContext = 3;
// Beyond so many differing lines the middle is shown as removed and added whole: a correct diff,
// if not the shortest, without the quadratic time and memory of the search.
constexpr std::ptrdiff_t kMostEdits = 2000;

std::vector<std::string_view> LinesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, size));
        text.remove_prefix(size);
    }
    return lines;
}

// A run of lines that differ: [oldBegin, oldEnd) of before became [newBegin, newEnd) of after.
struct Change {
    std::size_t oldBegin;
    std::size_t oldEnd;
    std::size_t newBegin;
    std::size_t newEnd;
};

// Myers' shortest edit script between a[0, n) and b[0, m), as runs of changes; false when it
// needs more than kMostEdits edits.
bool ShortestChanges(const std::vector<std::string_view>& a, std::size_t aFrom, std::size_t n,
                     const std::vector<std::string_view>& b, std::size_t bFrom, std::size_t m,
                     std::vector<Change>& changes) {
    const auto N = static_cast<std::ptrdiff_t>(n);
    const auto M = static_cast<std::ptrdiff_t>(m);
    const std::ptrdiff_t most = std::min(N + M, kMostEdits);
    const std::ptrdiff_t offset = most + 1;
    std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * most + 3), 0);
    std::vector<std::vector<std::ptrdiff_t>> trace;
    const auto at = [&](std::vector<std::ptrdiff_t>& row, std::ptrdiff_t k) -> std::ptrdiff_t& {
        return row[static_cast<std::size_t>(k + offset)];
    };
    const auto same = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
        return a[aFrom + static_cast<std::size_t>(x)] == b[bFrom + static_cast<std::size_t>(y)];
    };
    std::ptrdiff_t found = -1;
    for (std::ptrdiff_t d = 0; d <= most && found < 0; ++d) {
        trace.push_back(v);
        for (std::ptrdiff_t k = -d; k <= d; k += 2) {
            std::ptrdiff_t x = (k == -d || (k != d && at(v, k - 1) < at(v, k + 1)))
                                   ? at(v, k + 1)
                                   : at(v, k - 1) + 1;
            std::ptrdiff_t y = x - k;
            while (x < N && y < M && same(x, y)) {
                ++x;
                ++y;
            }
            at(v, k) = x;
            if (x >= N && y >= M) {
                found = d;
                break;
            }
        }
    }
    if (found < 0) {
        return false;
    }
    // Walked back from the end: each step is one removed or added line, after a diagonal of equal
    // ones.
    std::vector<Change> reversed;
    std::ptrdiff_t x = N;
    std::ptrdiff_t y = M;
    for (std::ptrdiff_t d = found; d > 0; --d) {
        std::vector<std::ptrdiff_t>& row = trace[static_cast<std::size_t>(d)];
        const std::ptrdiff_t k = x - y;
        const bool down = k == -d || (k != d && at(row, k - 1) < at(row, k + 1));
        const std::ptrdiff_t previousK = down ? k + 1 : k - 1;
        const std::ptrdiff_t previousX = at(row, previousK);
        const std::ptrdiff_t previousY = previousX - previousK;
        const std::ptrdiff_t stepX = down ? previousX : previousX + 1;  // after the one edit
        const std::ptrdiff_t stepY = down ? previousY + 1 : previousY;
        const auto oldAt = aFrom + static_cast<std::size_t>(previousX);
        const auto newAt = bFrom + static_cast<std::size_t>(previousY);
        const Change step{oldAt, aFrom + static_cast<std::size_t>(stepX), newAt,
                          bFrom + static_cast<std::size_t>(stepY)};
        if (!reversed.empty() && reversed.back().oldBegin == step.oldEnd &&
            reversed.back().newBegin == step.newEnd) {
            reversed.back().oldBegin = step.oldBegin;  // joins the run that follows it
            reversed.back().newBegin = step.newBegin;
        } else {
            reversed.push_back(step);
        }
        x = previousX;
        y = previousY;
    }
    changes.insert(changes.end(), reversed.rbegin(), reversed.rend());
    return true;
}

void AppendLine(std::string& out, char mark, std::string_view line) {
    out.push_back(mark);
    out.append(line);
    if (!line.ends_with('\n')) {
        out.append("\n\\ No newline at end of file\n");
    }
}

// The start and length of a hunk's side as the header gives them: a side of no lines names the
// line before it.
std::string Range(std::size_t begin, std::size_t end) {
    const std::size_t count = end - begin;
    return std::to_string(count == 0 ? begin : begin + 1) + "," + std::to_string(count);
}

// A name as git writes it in a diff's header: as it is, or in double quotes with C escapes when a
// byte in it would end the header line or the name (a line end, a tab) or is a quote; patch and
// git apply read both. A backslash alone, a Windows path's separator, leaves the name plain.
std::string HeaderName(std::string_view prefix, std::string_view name) {
    std::string whole = std::string(prefix).append(name);
    const bool plain = std::none_of(whole.begin(), whole.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20U || byte == 0x7FU || c == '"';
    });
    if (plain) {
        return whole;
    }
    std::string quoted = "\"";
    for (const char c : whole) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n':
                quoted.append("\\n");
                break;
            case '\t':
                quoted.append("\\t");
                break;
            case '"':
                quoted.append("\\\"");
                break;
            case '\\':
                quoted.append("\\\\");
                break;
            default:
                if (byte < 0x20U || byte == 0x7FU) {
                    const std::string octal = std::to_string((byte >> 6U) & 7U) +
                                              std::to_string((byte >> 3U) & 7U) +
                                              std::to_string(byte & 7U);
                    quoted.append("\\").append(octal);
                } else {
                    quoted.push_back(c);
                }
        }
    }
    quoted.push_back('"');
    return quoted;
}

}  // namespace

std::string UnifiedDiff(std::string_view name, bool existed, std::string_view before,
                        std::string_view after) {
    if (before == after) {
        return {};
    }
    const std::vector<std::string_view> a = LinesOf(before);
    const std::vector<std::string_view> b = LinesOf(after);
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t n = a.size() - prefix - suffix;
    const std::size_t m = b.size() - prefix - suffix;
    std::vector<Change> changes;
    if (!ShortestChanges(a, prefix, n, b, prefix, m, changes)) {
        changes.assign(1, Change{prefix, prefix + n, prefix, prefix + m});
    }

    std::string out = "--- " + (existed ? HeaderName("a/", name) : std::string("/dev/null"));
    out.append("\n+++ ").append(HeaderName("b/", name)).append("\n");
    for (std::size_t first = 0; first < changes.size();) {
        // A hunk takes every change whose context touches the previous one's.
        std::size_t last = first;
        while (last + 1 < changes.size() &&
               changes[last + 1].oldBegin - changes[last].oldEnd <= 2 * kContext) {
            ++last;
        }
        const std::size_t oldBegin =
            changes[first].oldBegin - std::min(changes[first].oldBegin, kContext);
        const std::size_t lead = changes[first].oldBegin - oldBegin;
        const std::size_t newBegin = changes[first].newBegin - lead;
        const std::size_t trail = std::min(kContext, a.size() - changes[last].oldEnd);
        const std::size_t oldEnd = changes[last].oldEnd + trail;
        const std::size_t newEnd = changes[last].newEnd + trail;
        out.append("@@ -").append(Range(oldBegin, oldEnd)).append(" +");
        out.append(Range(newBegin, newEnd)).append(" @@\n");
        std::size_t at = oldBegin;
        for (std::size_t c = first; c <= last; ++c) {
            for (; at < changes[c].oldBegin; ++at) {
                AppendLine(out, ' ', a[at]);
            }
            for (std::size_t i = changes[c].oldBegin; i < changes[c].oldEnd; ++i) {
                AppendLine(out, '-', a[i]);
            }
            for (std::size_t i = changes[c].newBegin; i < changes[c].newEnd; ++i) {
                AppendLine(out, '+', b[i]);
            }
            at = changes[c].oldEnd;
        }
        for (; at < oldEnd; ++at) {
            AppendLine(out, ' ', a[at]);
        }
        first = last + 1;
    }
    return out;
}

}  // namespace halvet::cli
