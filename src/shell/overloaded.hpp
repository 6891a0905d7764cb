#pragma once

namespace zelvo::shell {

// One visitor from several lambdas. Given to std::visit over a command
// variant with one lambda per alternative and no catch-all, it makes a new
// alternative fail to compile wherever it is not handled.
template<typename... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Clang before 17 deduces no aggregate's template arguments (the fuzz build
// uses clang 16); delete this guide once the fuzz build is on clang 17 or later.
template<typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace zelvo::shell
