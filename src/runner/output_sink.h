// SPDX-License-Identifier: MIT
// OutputSink: where finished text goes. Each call is one line; the sink adds
// the line end.
#pragma once

#include <functional>
#include <string_view>

namespace kesp {

using OutputSink = std::function<void(std::string_view text)>;

}  // namespace kesp
