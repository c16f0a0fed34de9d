/*
 * Builds the benchmark's INI text in memory, byte for byte the same for a given size. GenerateIni
 * draws names, values and comment positions from Random and hands each line to Writer, which
 * refuses the first one that does not fit; from then on no more lines are added and Finish fills
 * the rest. Random starts anew in each call, so a smaller file, less its padding, is the beginning
 * of a larger one.
 */
#include "generator.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace halvet::bench {

namespace {

// A fixed-seed xorshift, so that every build and machine writes the same file.
class Random {
public:
    // bound must not be zero, as it divides. A xorshift started from a nonzero state never reaches
    // zero, where it would stay for good.
    std::uint32_t Below(std::uint32_t bound) {
        state_ ^= state_ << 13U;
        state_ ^= state_ >> 7U;
        state_ ^= state_ << 17U;
        return static_cast<std::uint32_t>(state_ % bound);
    }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

constexpr std::array<std::string_view, 8> kKeyStems = {
    "name", "path", "timeout", "retry_count", "colour", "font.size", "window width", "last_user"};
constexpr std::array<std::string_view, 6> kJapaneseKeys = {"表示名", "保存先", "文字コード",
                                                           "説明",   "作成者", "更新日"};
constexpr std::array<std::string_view, 8> kValues = {
    "enabled",   R"(C:\Program Files\Halvet\data)", "1500",      "#3A7BD5",
    "Helvetica", "/var/lib/halvet/cache",           "  spaced ", "a=b;not a comment"};
constexpr std::array<std::string_view, 6> kJapaneseValues = {
    "設定ファイルの読み込み", "ユーザー設定", "UTF-8", "既定値のまま使う", "山田太郎", "令和八年"};
constexpr std::array<std::string_view, 5> kComments = {
    "; the next keys tune the cache", "; kept for older readers", ";; disabled=true",
    "; 以下はウィンドウの設定", "; see the release notes before changing these"};

constexpr std::string_view kLineEnd = "\r\n";

class Writer {
public:
    // One reserve is enough for the whole build, since neither Add nor Finish takes text_ past
    // size_.
    explicit Writer(std::size_t size) : size_(size) { text_.reserve(size); }

    // Appends a line with its line end, unless it would leave no room for the padding line.
    bool Add(std::string_view line) {
        if (text_.size() + line.size() + kLineEnd.size() + kMinPadding > size_) {
            return false;
        }
        text_ += line;
        text_ += kLineEnd;
        return true;
    }

    // The room that Add kept free makes the last line whole: with 10 bytes left, ';', seven '-'
    // and CR LF fill them exactly. text_ is moved out, so a Writer can finish only once.
    std::string Finish() {
        const std::size_t left = size_ - text_.size();
        if (left >= kMinPadding) {
            text_ += ';';
            text_.append(left - kMinPadding, '-');
            text_ += kLineEnd;
        } else {
            text_.append(left, ';');  // only files of fewer than three bytes end here
        }
        return std::move(text_);
    }

private:
    static constexpr std::size_t kMinPadding = 3;  // ";" and CR LF
    std::size_t size_;
    std::string text_;
};

}  // namespace

std::string GenerateIni(std::size_t size) {
    Random random;
    Writer out(size);
    std::string line;
    bool room = out.Add("; Settings written by the Halvet benchmark generator") && out.Add("");
    for (std::uint32_t section = 0; room; ++section) {
        line = random.Below(10) == 0 ? "[ウィンドウ_" : "[section_";
        line += std::to_string(section);
        line += ']';
        room = out.Add(line);

        const std::uint32_t keys = 16 + random.Below(9);
        std::uint32_t untilComment = 3 + random.Below(4);
        for (std::uint32_t k = 0; k < keys && room; ++k) {
            // A countdown of 3 puts the first comment before the third key; each restart leaves
            // three to six keys until the next.
            if (--untilComment == 0) {
                room = out.Add(kComments[random.Below(kComments.size())]);
                untilComment = 3 + random.Below(4);
            }
            const bool japanese = random.Below(8) == 0;
            line = japanese ? kJapaneseKeys[random.Below(kJapaneseKeys.size())]
                            : kKeyStems[random.Below(kKeyStems.size())];
            line += '_';
            // The index keeps key names apart within a section, where a stem can come up more than
            // once.
            line += std::to_string(k);
            line += '=';
            line += japanese ? kJapaneseValues[random.Below(kJapaneseValues.size())]
                             : kValues[random.Below(kValues.size())];
            if (random.Below(3) == 0) {
                line += ' ';
                line += std::to_string(random.Below(100000));
            }
            // room is tested first: after a comment that did not fit, a shorter key line might
            // still fit and would be added in its place.
            room = room && out.Add(line);
        }
        room = room && out.Add("");
    }
    return out.Finish();
}

}  // namespace halvet::bench
