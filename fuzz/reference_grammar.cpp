/*
 * Turns a grammar value into the shared rules object that Reference::Rules() looks up afresh on
 * every call.
 */
#include "reference_grammar.hpp"

#include "fail.hpp"

namespace halvet::fuzz {

const ReferenceGrammar& ReferenceFor(Halvet::Grammar grammar) {
    switch (grammar) {
        case Halvet::Grammar::Exact:
            return ExactReference();
        case Halvet::Grammar::Common:
            return CommonReference();
        // A new enumerator without a case of its own shows up only here, at run time.
        default:
            Fail("reference: no reference of this grammar");
    }
}

}  // namespace halvet::fuzz
