/*
 * Decides which inputs a run that is not strict leaves out, by nesting depth first and then by the
 * numbers in the parsed value.
 */
#include "fuzz/support/pendingMends.h"

#include <vector>

#include "foundation/jsonInput.h"
#include "fuzz/support/properties.h"

namespace qrx::fuzz {

bool nestsTooDeep(std::string_view text) { return !jsonDepthWithin(text); }

bool holdsUnconvertibleNumber(const nlohmann::json& value) {
    // Iterative: the value may come from a text that was never depth-checked.
    std::vector<const nlohmann::json*> pending{&value};
    while (!pending.empty()) {
        const nlohmann::json& next = *pending.back();
        pending.pop_back();
        if (next.is_number_float()) {
            const double number = next.get<double>();
            // Truncation drops the fraction, so 2147483647.9 still fits while 2147483648.0 does
            // not. The negated form also catches NaN, which fails both comparisons.
            if (!(number > -2147483649.0 && number < 2147483648.0)) return true;
        } else if (next.is_structured()) {
            for (const nlohmann::json& element : next) pending.push_back(&element);
        }
    }
    return false;
}

bool passOver(std::string_view jsonText) {
    if (strict()) return false;
    // Depth is checked on the raw text, before a deep value is ever built.
    if (nestsTooDeep(jsonText)) return true;
    const nlohmann::json value = nlohmann::json::parse(jsonText.begin(), jsonText.end(), nullptr, false);
    return !value.is_discarded() && holdsUnconvertibleNumber(value);
}

}  // namespace qrx::fuzz
