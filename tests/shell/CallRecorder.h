// Records the calls that the frame driver, the race frame and the simulation step make through
// their call tables: Hook<"Name">(table.entry) puts a recorder in the entry. A call whose first
// argument is a car is recorded with the car's index, "Name(3)".
#pragma once

#include <algorithm>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "cars/AutoStruct.h"

namespace calltest {

inline std::vector<std::string> gCalls;

template <size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <Name N, typename R, typename... A>
void Hook(R (*&slot)(A...)) {
    slot = [](A... args) -> R {
        std::string entry = N.text;
        if constexpr (sizeof...(A) > 0) {
            using First = std::tuple_element_t<0, std::tuple<A...>>;
            if constexpr (std::is_same_v<First, AutoStruct*>)
                entry += "(" + std::to_string(CarIndexOf(std::get<0>(std::forward_as_tuple(args...)))) + ")";
        }
        ((void)args, ...);
        gCalls.push_back(entry);
        if constexpr (!std::is_void_v<R>) return R{};
    };
}

// The recorded calls that are among `names`, in their order.
inline std::vector<std::string> CallsNamed(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& c : gCalls)
        if (std::find(names.begin(), names.end(), c) != names.end()) out.push_back(c);
    return out;
}

inline int CountOf(const std::string& name) {
    return static_cast<int>(std::count(gCalls.begin(), gCalls.end(), name));
}

}  // namespace calltest
