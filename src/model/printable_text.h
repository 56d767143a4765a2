// Text from the input as messages show it: control bytes and escape sequences made visible.
#pragma once

#include <string>
#include <string_view>

namespace korv {

// `text` with every byte that a terminal would act on instead of showing written as \xNN:
// the C0 controls (NUL, ESC, line ends, tabs ...), DEL, the C1 controls U+0080..U+009F in
// UTF-8, and every byte that is not part of a well-formed UTF-8 sequence (a lone 0x9B is
// a control sequence introducer to an 8-bit terminal). Other UTF-8 text is kept as it is.
std::string printableText(std::string_view text);

}  // namespace korv
