#pragma once

// A stand-in for a system function that this test program imports, for as long as the patch
// lives: the program's import table slot for the function is pointed at the stand-in, so every
// call that the library linked into the program makes goes there, and nothing in the library
// itself needs a hook. The original stays callable through Original().

#include <windows.h>

#include <cstring>

namespace halvet::test {

class ImportPatch {
public:
    // dll as the program's import table names it (KERNEL32.dll for MinGW's kernel32 calls).
    ImportPatch(const char* dll, const char* function, void* standIn) {
        auto* const base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
        const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (const auto* entry =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             entry->Name != 0 && slot_ == nullptr; ++entry) {
            if (::_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) {
                continue;
            }
            // The names, and beside them the slots that the loader filled with the addresses.
            const auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(
                base +
                (entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk));
            auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
            for (; name->u1.AddressOfData != 0; ++name, ++slot) {
                if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) {
                    continue;
                }
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                    slot_ = reinterpret_cast<void**>(&slot->u1.Function);
                    break;
                }
            }
        }
        if (slot_ != nullptr) {
            original_ = *slot_;
            Write(standIn);
        }
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    ~ImportPatch() {
        if (slot_ != nullptr) {
            Write(original_);
        }
    }

    // False when the program does not import the function from dll.
    [[nodiscard]] bool Applied() const { return slot_ != nullptr; }

    template <typename Function>
    [[nodiscard]] Function* Original() const {
        return reinterpret_cast<Function*>(original_);
    }

private:
    void Write(void* address) {
        DWORD was = 0;
        ::VirtualProtect(static_cast<void*>(slot_), sizeof(void*), PAGE_READWRITE, &was);
        *slot_ = address;
        ::VirtualProtect(static_cast<void*>(slot_), sizeof(void*), was, &was);
    }

    void** slot_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace halvet::test
