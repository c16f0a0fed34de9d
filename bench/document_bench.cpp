// Google Benchmark cases for the Halvet class on generated files of 1, 10 and 100 MiB, and the
// lookups beside SimpleIni's and a hash map's on the same file.
//
// Save writes in place (open with truncation, one buffered stream, close): the figure holds the
// rebuild and the write into the page cache, no fsync.

#include <SimpleIni.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <halvet/halvet.hpp>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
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

// SetValue of a new key of the last section, which a Delete then takes out again.
void BM_SetValueAndDeleteOfNewKey(benchmark::State& state) {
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

// Settings spread evenly over the whole file, in an order that jumps about it: what the lookup
// cases ask for, one after another.
struct Setting {
    std::string section;
    std::string key;
};
const std::vector<Setting>& SettingsOf(const benchmark::State& state) {
    static std::map<std::size_t, std::vector<Setting>> all;
    auto found = all.find(SizeOf(state));
    if (found == all.end()) {
        const Halvet& document = LoadedOf(state);
        constexpr std::int32_t kCount = 4096;
        std::vector<Setting> settings;
        const std::int32_t sections = document.SectCount();
        for (std::int32_t i = 0; i < kCount; ++i) {
            // A stride prime to the count of sections visits them all over.
            const auto s = static_cast<std::int32_t>(
                (static_cast<std::int64_t>(i) * 7919 + sections / 2) % sections);
            const std::int32_t keys = document.KeyCount(s);
            settings.push_back({document.GetSect(s), document.GetKey(s, i % keys)});
        }
        found = all.emplace(SizeOf(state), std::move(settings)).first;
    }
    return found->second;
}

// SimpleIni (Debian's libsimpleini-dev: keys of one name all kept, no character conversion) on the
// state's file, loaded once per size.
CSimpleIniA& SimpleIniOf(const benchmark::State& state) {
    static std::map<std::size_t, std::unique_ptr<CSimpleIniA>> loaded;
    auto found = loaded.find(SizeOf(state));
    if (found == loaded.end()) {
        auto ini = std::make_unique<CSimpleIniA>(true, true);
        if (ini->LoadFile(FileOf(state).c_str()) < 0) {
            (void)std::fprintf(stderr, "SimpleIni cannot load %s\n", FileOf(state).c_str());
            std::exit(1);
        }
        found = loaded.emplace(SizeOf(state), std::move(ini)).first;
    }
    return *found->second;
}

// A hash map of hash maps of the same model, the first namesake in effect: the least a lookup
// costs. The cases that set existing keys change it in place, as SimpleIni's.
using HashModel = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;
HashModel& HashModelOf(const benchmark::State& state) {
    static std::map<std::size_t, HashModel> built;
    auto found = built.find(SizeOf(state));
    if (found == built.end()) {
        const Halvet& document = LoadedOf(state);
        HashModel model;
        for (std::int32_t s = 0; s < document.SectCount(); ++s) {
            auto& keys = model[document.GetSect(s)];
            for (std::int32_t k = 0; k < document.KeyCount(s); ++k) {
                keys.emplace(document.GetKey(s, k), document.GetValue(s, k));
            }
        }
        found = built.emplace(SizeOf(state), std::move(model)).first;
    }
    return found->second;
}

// The lookup cases: each iteration asks for the next setting, and gets its value as a string.
// peer 0: Halvet; 1: SimpleIni; 2: the hash map.
void BM_GetValue(benchmark::State& state) {
    const std::vector<Setting>& settings = SettingsOf(state);
    std::size_t next = 0;
    const auto advance = [&]() -> const Setting& {
        const Setting& setting = settings[next];
        next = next + 1 == settings.size() ? 0 : next + 1;
        return setting;
    };
    if (state.range(1) == 0) {
        const Halvet& document = LoadedOf(state);
        (void)document.GetValue(settings[0].section, settings[0].key);  // indexes its names
        for (auto _ : state) {
            const Setting& setting = advance();
            benchmark::DoNotOptimize(document.GetValue(setting.section, setting.key));
        }
        state.SetLabel("Halvet");
    } else if (state.range(1) == 1) {
        const CSimpleIniA& ini = SimpleIniOf(state);
        for (auto _ : state) {
            const Setting& setting = advance();
            const char* value = ini.GetValue(setting.section.c_str(), setting.key.c_str(), "");
            benchmark::DoNotOptimize(std::string(value));
        }
        state.SetLabel("SimpleIni");
    } else {
        const HashModel& model = HashModelOf(state);
        for (auto _ : state) {
            const Setting& setting = advance();
            const auto section = model.find(setting.section);
            std::string value;
            if (section != model.end()) {
                if (const auto key = section->second.find(setting.key);
                    key != section->second.end()) {
                    value = key->second;
                }
            }
            benchmark::DoNotOptimize(value);
        }
        state.SetLabel("hash map");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// SetValue of the next setting, a key that exists, to a value that alternates.
void BM_SetValueOfExistingKey(benchmark::State& state) {
    const std::vector<Setting>& settings = SettingsOf(state);
    std::size_t next = 0;
    std::uint64_t round = 0;
    const auto advance = [&]() -> const Setting& {
        const Setting& setting = settings[next];
        if (++next == settings.size()) {
            next = 0;
            ++round;
        }
        return setting;
    };
    const std::string values[] = {"value one", "value two"};  // NOLINT(modernize-avoid-c-arrays)
    if (state.range(1) == 0) {
        Halvet document = LoadedOf(state);
        (void)document.GetValue(settings[0].section, settings[0].key);
        for (auto _ : state) {
            const Setting& setting = advance();
            if (!document.SetValue(setting.section, setting.key, values[round % 2])) {
                state.SkipWithError("SetValue failed");
                return;
            }
        }
        state.SetLabel("Halvet");
    } else if (state.range(1) == 1) {
        CSimpleIniA& ini = SimpleIniOf(state);
        for (auto _ : state) {
            const Setting& setting = advance();
            if (ini.SetValue(setting.section.c_str(), setting.key.c_str(),
                             values[round % 2].c_str(), nullptr, true) < 0) {
                state.SkipWithError("SetValue failed");
                return;
            }
        }
        state.SetLabel("SimpleIni");
    } else {
        HashModel& model = HashModelOf(state);
        for (auto _ : state) {
            const Setting& setting = advance();
            const auto section = model.find(setting.section);
            if (section == model.end()) {
                state.SkipWithError("no such section");
                return;
            }
            section->second[setting.key] = values[round % 2];
        }
        state.SetLabel("hash map");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// SetValue of a key that the next setting's section lacks: each iteration adds one.
void BM_SetValueOfNewKey(benchmark::State& state) {
    const std::vector<Setting>& settings = SettingsOf(state);
    std::size_t next = 0;
    std::uint64_t added = 0;
    const auto advance = [&]() -> const Setting& {
        const Setting& setting = settings[next];
        next = next + 1 == settings.size() ? 0 : next + 1;
        return setting;
    };
    if (state.range(1) == 0) {
        Halvet document = LoadedOf(state);
        (void)document.GetValue(settings[0].section, settings[0].key);
        for (auto _ : state) {
            const Setting& setting = advance();
            if (!document.SetValue(setting.section, "added key " + std::to_string(++added),
                                   "a new value")) {
                state.SkipWithError("SetValue failed");
                return;
            }
        }
        state.SetLabel("Halvet");
    } else if (state.range(1) == 1) {
        // Loaded afresh: the keys added stay out of the other cases' model.
        CSimpleIniA ini(true, true);
        if (ini.LoadFile(FileOf(state).c_str()) < 0) {
            state.SkipWithError("LoadFile failed");
            return;
        }
        for (auto _ : state) {
            const Setting& setting = advance();
            const std::string key = "added key " + std::to_string(++added);
            if (ini.SetValue(setting.section.c_str(), key.c_str(), "a new value") < 0) {
                state.SkipWithError("SetValue failed");
                return;
            }
        }
        state.SetLabel("SimpleIni");
    } else {
        HashModel model = HashModelOf(state);  // a copy: the keys added stay out of the others'
        for (auto _ : state) {
            const Setting& setting = advance();
            const auto section = model.find(setting.section);
            if (section == model.end()) {
                state.SkipWithError("no such section");
                return;
            }
            section->second.emplace("added key " + std::to_string(++added), "a new value");
        }
        state.SetLabel("hash map");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Many new keys of one section in one object, as the tool's merge sets them: each iteration sets
// range(0) of them in a fresh document, in each grammar (range(1): 0 exact, 1 common).
void BM_SetValueManyNewKeys(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        keys.push_back("key_" + std::to_string(i));
    }
    const std::string path = (Folder().Path() / "many.ini").string();
    for (auto _ : state) {
        Halvet document;
        document.LineGrammar(state.range(1) == 1 ? Halvet::Grammar::Common
                                                 : Halvet::Grammar::Exact);
        document.Path(path);
        for (const std::string& key : keys) {
            if (!document.SetValue("section", key, "value")) {
                state.SkipWithError("SetValue failed");
                return;
            }
        }
        benchmark::DoNotOptimize(document.KeyCount());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(count));
    state.SetLabel(state.range(1) == 1 ? "common" : "exact");
}

void PeersAndSizes(benchmark::internal::Benchmark* bench, std::int64_t peers) {
    for (const std::int64_t size : {1, 10, 100}) {
        for (std::int64_t peer = 0; peer < peers; ++peer) {
            bench->Args({size, peer});
        }
    }
    bench->ArgNames({"MiB", "peer"})->Unit(benchmark::kMicrosecond);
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
BENCHMARK(BM_SetValueAndDeleteOfNewKey)
    ->Apply(Sizes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetValue)->Apply([](auto* bench) { PeersAndSizes(bench, 3); });
BENCHMARK(BM_SetValueOfExistingKey)->Apply([](auto* bench) { PeersAndSizes(bench, 3); });
BENCHMARK(BM_SetValueOfNewKey)->Apply([](auto* bench) { PeersAndSizes(bench, 3); });
BENCHMARK(BM_SetValueManyNewKeys)
    ->ArgsProduct({{10000, 40000, 200000}, {0, 1}})
    ->ArgNames({"keys", "common"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteOfMiddleSection)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
