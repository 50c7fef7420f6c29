#include "query/convert.h"

namespace convert {

std::optional<std::string> value_to_text(const SqiValue*, const Field&, SqiHostFunction,
                                         Failure&) {
    return std::nullopt;
}

int text_to_value(std::string_view, const Field&, int, int&, const Destination&) { return 3; }

}  // namespace convert
