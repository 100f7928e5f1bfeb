// Outside text (a script's word, an option's value, a file name) as an error message shows it:
// only printable ASCII reaches the terminal, and a long word is cut short.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// At most this many bytes of the text are quoted; a longer text ends in "...".
constexpr size_t kExcerptLength = 40;

// The text in single quotes, every byte outside printable ASCII as '?', cut to kExcerptLength
// bytes with "..." after the cut.
std::string Excerpt(std::string_view text);

// The text cleaned the same way but neither quoted nor cut, for a file name that leads a message.
std::string PrintableText(std::string_view text);
