// The TOML values the exposure's files are read into (toml11), their tables kept in key order
// so that messages about a table's keys come out the same every time.
#pragma once

#include <map>
#include <vector>

#include <toml.hpp>

namespace korv {

using TomlValue = toml::basic_value<toml::discard_comments, std::map, std::vector>;

}  // namespace korv
