// Google Benchmark cases for the Halvet class on generated files of 1, 10 and 100 MiB.
//
// Save writes in place (open with truncation, one buffered stream, close): the figure holds the
// rebuild and the write into the page cache, no fsync.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <halvet/halvet.hpp>
#include <map>
#include <string>
#include <vector>

#include "generator.hpp"

namespace {

namespace fs = std::filesystem;

// A folder of its own under TMPDIR for the generated files and the saved copies, removed at exit.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "halvet-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = pattern;
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

BenchFolder& Folder() {
    static BenchFolder folder;
    return folder;
}

std::size_t SizeOf(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0)) << 20U;
}

// The generated file of the state's size, written once per size.
const std::string& FileOf(const benchmark::State& state) {
    static std::map<std::size_t, std::string> files;
    const std::size_t size = SizeOf(state);
    auto found = files.find(size);
    if (found == files.end()) {
        const std::string path =
            (Folder().Path() / ("generated-" + std::to_string(state.range(0)) + "M.ini")).string();
        const std::string text = halvet::bench::GenerateIni(size);
        std::ofstream(path, std::ios::binary)
            .write(text.data(), static_cast<std::streamsize>(text.size()));
        found = files.emplace(size, path).first;
    }
    return found->second;
}

// A document loaded from the state's file, loaded once per size and copied by the cases that
// change it.
const Halvet& LoadedOf(const benchmark::State& state) {
    static std::map<std::size_t, Halvet> loaded;
    const std::size_t size = SizeOf(state);
    auto found = loaded.find(size);
    if (found == loaded.end()) {
        Halvet document;
        document.Path(FileOf(state));
        if (!document.Read()) {
            (void)std::fprintf(stderr, "cannot read %s\n", FileOf(state).c_str());
            std::exit(1);
        }
        found = loaded.emplace(size, std::move(document)).first;
    }
    return found->second;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(SizeOf(state)));
}

void BM_Read(benchmark::State& state) {
    const std::string& file = FileOf(state);
    for (auto _ : state) {
        Halvet document;
        document.Path(file);
        benchmark::DoNotOptimize(document.Read());
    }
    SetBytes(state);
}

// The parse and the model alone, from bytes already in memory: no file, no lock, no read.
void BM_ReadBytes(benchmark::State& state) {
    const std::string text = halvet::bench::GenerateIni(SizeOf(state));
    for (auto _ : state) {
        Halvet document;
        benchmark::DoNotOptimize(document.ReadBytes(text));
    }
    SetBytes(state);
}

void BM_Save(benchmark::State& state) {
    Halvet document = LoadedOf(state);
    const std::string saved = (Folder().Path() / "saved.ini").string();
    document.Path(saved);
    for (auto _ : state) {
        if (!document.Save()) {
            state.SkipWithError("Save failed");
            return;
        }
    }
    SetBytes(state);

    // The saved file must read back as the model it was written from.
    Halvet check;
    check.Path(saved);
    if (!check.Read() || check.SectCount() != document.SectCount() ||
        check.KeyCount() != document.KeyCount()) {
        state.SkipWithError("the saved file reads back with other section or key counts");
    }
}

// Read and Save of the file in each grammar, side by side: the exact grammar with the rebuild and
// with the layout kept, the common one (which always keeps the layout).
void BM_ReadSave(benchmark::State& state) {
    const std::string& file = FileOf(state);
    const std::string saved = (Folder().Path() / "read-saved.ini").string();
    const bool common = state.range(1) == 2;
    for (auto _ : state) {
        Halvet document;
        document.LineGrammar(common ? Halvet::Grammar::Common : Halvet::Grammar::Exact);
        document.KeepLayout(state.range(1) == 1);
        document.Path(file);
        if (!document.Read()) {
            state.SkipWithError("Read failed");
            return;
        }
        document.Path(saved);
        if (!document.Save()) {
            state.SkipWithError("Save failed");
            return;
        }
    }
    SetBytes(state);
    state.SetLabel(common ? "common" : state.range(1) == 1 ? "exact, layout kept" : "exact");
}

void GrammarsAndSizes(benchmark::internal::Benchmark* bench) {
    for (const std::int64_t size : {1, 10, 100}) {
        for (const std::int64_t grammar : {0, 1, 2}) {
            bench->Args({size, grammar});
        }
    }
    bench->ArgNames({"MiB", "grammar"})->Unit(benchmark::kMillisecond);
}

void BM_GetValueOfLastKey(benchmark::State& state) {
    const Halvet& document = LoadedOf(state);
    const std::int32_t last = document.SectCount() - 1;
    const std::string section = document.GetSect(last);
    const std::string key = document.GetKey(section, document.KeyCount(last) - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(document.GetValue(section, key));
    }
}

void BM_SetValueOfNewKey(benchmark::State& state) {
    Halvet document = LoadedOf(state);
    const std::string section = document.GetSect(document.SectCount() - 1);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool set = document.SetValue(section, "added key", "a new value");
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        if (!set || !document.Delete(section, "added key")) {
            state.SkipWithError("SetValue or the Delete that undoes it failed");
            return;
        }
    }
}

void BM_DeleteOfMiddleSection(benchmark::State& state) {
    const Halvet& loaded = LoadedOf(state);
    // Sections from the middle outwards; each iteration deletes the next one, and a fresh copy of
    // the document replaces the edited one when a tenth of them are gone.
    std::vector<std::string> names;
    const std::int32_t count = loaded.SectCount();
    for (std::int32_t i = 0; i < std::max(count / 10, 1); ++i) {
        const std::int32_t offset = (i % 2 == 0) ? i / 2 : -(i / 2) - 1;
        names.push_back(loaded.GetSect(count / 2 + offset));
    }
    Halvet document = loaded;
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == names.size()) {
            document = loaded;
            next = 0;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool deleted = document.Delete(names[next]);
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        if (!deleted) {
            state.SkipWithError("Delete removed nothing");
            return;
        }
        ++next;
    }
}

void Sizes(benchmark::internal::Benchmark* bench) {
    bench->Arg(1)->Arg(10)->Arg(100)->ArgName("MiB")->Unit(benchmark::kMillisecond);
}

}  // namespace

// Wall time: a large read runs on many threads, whose processor time the calling thread's misses.
BENCHMARK(BM_Read)->Apply(Sizes)->UseRealTime();
BENCHMARK(BM_ReadBytes)->Apply(Sizes)->UseRealTime();
BENCHMARK(BM_Save)->Apply(Sizes);
BENCHMARK(BM_ReadSave)->Apply(GrammarsAndSizes)->UseRealTime();
BENCHMARK(BM_GetValueOfLastKey)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetValueOfNewKey)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteOfMiddleSection)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
