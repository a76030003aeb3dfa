// A name interned on first use: interned<"size">() is the idstring of
// "size", made once, whatever the order of static initialisation.
#pragma once

#include <algorithm>
#include <cstddef>

#include "utility/text/idstring.h"

namespace kvr::script {

template <std::size_t N>
struct NameLiteral {
    char text[N];
    constexpr NameLiteral(const char (&literal)[N]) { std::copy_n(literal, N, text); }
};

template <NameLiteral name>
const idstring& interned() {
    static const idstring id(name.text);
    return id;
}

}  // namespace kvr::script
