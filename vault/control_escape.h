#pragma once
// Text from outside the program (an address from the page, a path, a failure text that quotes
// one) as a console line may show it: no character of it can move the cursor, change colours,
// end the line or otherwise control the terminal.
#include <string>
#include <string_view>

namespace amberlocker {

// `text` with each control character written as the escape that JSON text uses for it, the form
// in which `amberlocker-vault check` shows an address: \b \t \n \f \r for those five, \u00XX (in
// lowercase hexadecimal) for every other one of U+0000..U+001F, U+007F and U+0080..U+009F. A byte
// that does not begin a well-formed UTF-8 sequence is written as \xNN. Everything else stays
// exactly as it is: printable ASCII (the backslash included) and every other character of
// well-formed UTF-8.
std::string escape_control_characters(std::string_view text);

}  // namespace amberlocker
