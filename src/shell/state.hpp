#pragma once

// Application state looked up by type: one value per type, the first
// registration wins. Values live as long as the application.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace zelvo::shell {

class StateRegistry {
public:
    // False, and `value` discarded, when a value of this type is registered already.
    template<typename T> bool manage(std::shared_ptr<T> value)
    {
        std::unique_lock lock(m_mutex);
        return m_values.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)))
            .second;
    }

    template<typename T> T* try_get() const
    {
        std::shared_lock lock(m_mutex);
        auto found = m_values.find(std::type_index(typeid(T)));
        return found == m_values.end() ? nullptr : static_cast<T*>(found->second.get());
    }

    // Asking for a value that was never registered is a programming error: the
    // process stops.
    template<typename T> T& get() const
    {
        if (T* value = try_get<T>())
            return *value;
        missing(typeid(T).name());
    }

private:
    [[noreturn]] static void missing(std::string_view type_name);

    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

} // namespace zelvo::shell
