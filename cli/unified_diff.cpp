#include "unified_diff.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace halvet::cli {

namespace {

constexpr std::size_t kContext = 3;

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

// Each line as a number, one number for each distinct text of both sides, so that comparing two
// lines is comparing two numbers.
void NumberLines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                 std::vector<std::uint32_t>& aIds, std::vector<std::uint32_t>& bIds) {
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(a.size() + b.size());
    const auto number = [&](const std::vector<std::string_view>& lines,
                            std::vector<std::uint32_t>& out) {
        out.reserve(lines.size());
        for (const std::string_view line : lines) {
            out.push_back(ids.emplace(line, static_cast<std::uint32_t>(ids.size())).first->second);
        }
    };
    number(a, aIds);
    number(b, bIds);
}

// Myers' O(ND) difference in linear space: the shortest edit script between two ranges, found by
// splitting each at the middle of its shortest path, where the search from the start meets the
// one from the end. Past a budget of steps, a range that is left is given as removed and added
// whole: a sound diff, if not the shortest, in bounded time.
class ShortestEdit {
public:
    ShortestEdit(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
        : a_(a), b_(b) {}

    void Compare(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi) {
        while (aLo < aHi && bLo < bHi && a_[aLo] == b_[bLo]) {
            ++aLo;
            ++bLo;
        }
        while (aLo < aHi && bLo < bHi && a_[aHi - 1] == b_[bHi - 1]) {
            --aHi;
            --bHi;
        }
        if (aLo == aHi || bLo == bHi) {
            Add({aLo, aHi, bLo, bHi});
            return;
        }
        std::size_t x = 0;
        std::size_t y = 0;
        if (!MiddleOf(aLo, aHi, bLo, bHi, x, y) || (x == aLo && y == bLo) ||
            (x == aHi && y == bHi)) {
            Add({aLo, aHi, bLo, bHi});
            return;
        }
        Compare(aLo, x, bLo, y);
        Compare(x, aHi, y, bHi);
    }

    std::vector<Change>& Changes() { return changes_; }

private:
    // A budget of steps along the diagonals and lines compared on them, some hundred million: a
    // second or so.
    static constexpr std::uint64_t kBudget = std::uint64_t{1} << 28U;

    void Add(const Change& change) {
        if (change.oldBegin == change.oldEnd && change.newBegin == change.newEnd) {
            return;
        }
        if (!changes_.empty() && changes_.back().oldEnd == change.oldBegin &&
            changes_.back().newEnd == change.newBegin) {
            changes_.back().oldEnd = change.oldEnd;  // joins the run before it
            changes_.back().newEnd = change.newEnd;
            return;
        }
        changes_.push_back(change);
    }

    // A point on a shortest path from (aLo, bLo) to (aHi, bHi) where the searches from both ends
    // meet; false when the budget ran out first.
    bool MiddleOf(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi,
                  std::size_t& splitX, std::size_t& splitY) {
        using Index = std::ptrdiff_t;
        const auto n = static_cast<Index>(aHi - aLo);
        const auto m = static_cast<Index>(bHi - bLo);
        const Index most = (n + m + 1) / 2;
        const Index offset = most;
        const auto length = static_cast<std::size_t>(2 * most + 2);
        forward_.assign(length, -1);
        backward_.assign(length, -1);
        forward_[static_cast<std::size_t>(offset + 1)] = 0;
        backward_[static_cast<std::size_t>(offset + 1)] = 0;
        const Index delta = n - m;
        // With an odd delta the paths meet on a forward step, with an even one on a backward.
        const bool meetForward = (delta % 2) != 0;
        const auto at = [](std::vector<Index>& v, Index k) -> Index& {
            return v[static_cast<std::size_t>(k)];
        };
        const auto sameAt = [&](Index x, Index y) {
            return a_[aLo + static_cast<std::size_t>(x)] == b_[bLo + static_cast<std::size_t>(y)];
        };
        Index k1Start = 0;
        Index k1End = 0;
        Index k2Start = 0;
        Index k2End = 0;
        for (Index d = 0; d < most; ++d) {
            spent_ += static_cast<std::uint64_t>(2 * d + 1);
            if (spent_ > kBudget) {
                return false;
            }
            for (Index k1 = -d + k1Start; k1 <= d - k1End; k1 += 2) {
                const Index k1At = offset + k1;
                Index x1 =
                    (k1 == -d || (k1 != d && at(forward_, k1At - 1) < at(forward_, k1At + 1)))
                        ? at(forward_, k1At + 1)
                        : at(forward_, k1At - 1) + 1;
                Index y1 = x1 - k1;
                const Index from1 = x1;
                while (x1 < n && y1 < m && sameAt(x1, y1)) {
                    ++x1;
                    ++y1;
                }
                spent_ += static_cast<std::uint64_t>(x1 - from1);
                at(forward_, k1At) = x1;
                if (x1 > n) {
                    k1End += 2;  // off the right edge
                } else if (y1 > m) {
                    k1Start += 2;  // off the bottom edge
                } else if (meetForward) {
                    const Index k2At = offset + delta - k1;
                    if (k2At >= 0 && k2At < static_cast<Index>(length) &&
                        at(backward_, k2At) != -1 && x1 >= n - at(backward_, k2At)) {
                        splitX = aLo + static_cast<std::size_t>(x1);
                        splitY = bLo + static_cast<std::size_t>(y1);
                        return true;
                    }
                }
            }
            for (Index k2 = -d + k2Start; k2 <= d - k2End; k2 += 2) {
                const Index k2At = offset + k2;
                Index x2 =
                    (k2 == -d || (k2 != d && at(backward_, k2At - 1) < at(backward_, k2At + 1)))
                        ? at(backward_, k2At + 1)
                        : at(backward_, k2At - 1) + 1;
                Index y2 = x2 - k2;
                const Index from2 = x2;
                while (x2 < n && y2 < m && sameAt(n - x2 - 1, m - y2 - 1)) {
                    ++x2;
                    ++y2;
                }
                spent_ += static_cast<std::uint64_t>(x2 - from2);
                at(backward_, k2At) = x2;
                if (x2 > n) {
                    k2End += 2;
                } else if (y2 > m) {
                    k2Start += 2;
                } else if (!meetForward) {
                    const Index k1At = offset + delta - k2;
                    if (k1At >= 0 && k1At < static_cast<Index>(length) &&
                        at(forward_, k1At) != -1) {
                        const Index x1 = at(forward_, k1At);
                        const Index y1 = offset + x1 - k1At;
                        if (x1 >= n - x2) {
                            splitX = aLo + static_cast<std::size_t>(x1);
                            splitY = bLo + static_cast<std::size_t>(y1);
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    const std::vector<std::uint32_t>& a_;
    const std::vector<std::uint32_t>& b_;
    std::vector<Change> changes_;
    std::vector<std::ptrdiff_t> forward_;
    std::vector<std::ptrdiff_t> backward_;
    std::uint64_t spent_ = 0;
};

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
    std::vector<std::uint32_t> aIds;
    std::vector<std::uint32_t> bIds;
    NumberLines(a, b, aIds, bIds);
    ShortestEdit edit(aIds, bIds);
    edit.Compare(0, a.size(), 0, b.size());
    const std::vector<Change>& changes = edit.Changes();

    // As git writes them: a name with a blank ends its line with a tab, or GNU patch would take
    // what follows the blank for a time stamp.
    const std::string_view tab = name.find(' ') != std::string_view::npos ? "\t" : "";
    std::string out = "--- " + (existed ? HeaderName("a/", name) : std::string("/dev/null"));
    out.append(tab).append("\n+++ ").append(HeaderName("b/", name)).append(tab).append("\n");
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
