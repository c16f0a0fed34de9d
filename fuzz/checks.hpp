// The comparisons of the class with the reference: its answers, and the files its saves write.

#pragma once

#include <cstdint>
#include <halvet/halvet.hpp>
#include <string>

#include "reference_model.hpp"

namespace halvet::fuzz {

// The counts and names of the whole model, and every lookup by name of the names it holds.
void CompareQueries(const Halvet& doc, const Reference& ref);
// The queries of one section and key number and of one section and key name, with a fallback.
void CompareQueriesOf(const Halvet& doc, const Reference& ref, std::int32_t number,
                      const std::string& section, const std::string& key,
                      const std::string& fallback);
// A save writes exactly what the reference rebuilds; where each key line reads back as a key
// line, the file also reads back as the model.
void CheckSavedFile(const std::string& saved, const Reference& ref);
// The file a save wrote, read back by a new object, holds what the grammar makes of its lines
// and saves as the reference rebuilds that: the same bytes where its key lines read as such.
void CheckReadBack(const std::string& path, const std::string& saved, const Reference& ref,
                   bool keepLayout);

}  // namespace halvet::fuzz
