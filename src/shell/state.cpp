/*
 * Logs which type was looked up before its registration, with the name demangled where the C++ ABI
 * can read it, then ends the process.
 */
#include "shell/state.hpp"

#include "os/log.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <string>

namespace zelvo::shell {

void StateRegistry::missing(std::string_view type_name)
{
    std::string name(type_name);
    int status = 0;
    if (char* readable = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status)) {
        name = readable;
        std::free(readable);
    }
    diagnostic("Zelvo: {} was asked for before it was registered", name);
    std::abort();
}

} // namespace zelvo::shell
