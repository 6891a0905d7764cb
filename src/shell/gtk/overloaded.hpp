#pragma once

namespace zelvo::shell::gtk {

// One visitor from several lambdas.
template<typename... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};

} // namespace zelvo::shell::gtk
