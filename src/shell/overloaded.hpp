#pragma once

namespace zelvo::shell {

// One visitor from several lambdas. Given to std::visit over a command
// variant with one lambda per alternative and no catch-all, it makes a new
// alternative fail to compile wherever it is not handled.
template<typename... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};

} // namespace zelvo::shell
